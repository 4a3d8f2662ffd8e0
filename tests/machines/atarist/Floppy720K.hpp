#pragma once

// A double-sided 720 KB ST floppy image's size, and the parameter block its boot sector carries as TOS
// formats it: 512-byte sectors, two to a cluster, one reserved, two FATs of three sectors, 112 root
// directory entries, 1,440 sectors, media byte F9, nine sectors to a track and two sides.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t Floppy720KBytes = 80 * 2 * 9 * 512;

inline void put_720k_boot_parameters(std::vector<uint8_t> &image) {
	const auto put16 = [&](size_t offset, int value) {
		image[offset] = uint8_t(value);
		image[offset + 1] = uint8_t(value >> 8);
	};
	put16(11, 512);
	image[13] = 2;
	put16(14, 1);
	image[16] = 2;
	put16(17, 112);
	put16(19, 1440);
	image[21] = 0xf9;
	put16(22, 3);
	put16(24, 9);
	put16(26, 2);
}
