#pragma once

// A 35-track D64 image made in the test: every sector filled from its track and sector numbers unless
// given contents of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace D64Image {

constexpr int sectors_on_track(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

inline uint8_t filler(int track, int sector, int index) { return uint8_t(track * 13 + sector * 7 + index * 3); }

class Image {
public:
	Image() {
		for(int track = 1; track <= 35; track++)
			for(int sector = 0; sector < sectors_on_track(track); sector++)
				for(int index = 0; index < 256; index++)
					bytes_.push_back(filler(track, sector, index));
	}

	uint8_t *sector(int track, int sector) {
		size_t offset = 0;
		for(int t = 1; t < track; t++)
			offset += size_t(sectors_on_track(t)) * 256;
		return &bytes_[offset + size_t(sector) * 256];
	}

	// Makes the directory (track 18 sector 1) a single entry: a program called `name` whose first sector is
	// at `track` and `sector`, the rest of the entry padded as the drive pads names.
	void set_only_program(const std::string &name, int track, int sector) {
		uint8_t *const directory = this->sector(18, 1);
		std::memset(directory, 0, 256);
		directory[1] = 0xff;
		directory[2] = 0x82;
		directory[3] = uint8_t(track);
		directory[4] = uint8_t(sector);
		std::memset(&directory[5], 0xa0, 16);
		std::memcpy(&directory[5], name.data(), std::min(name.size(), size_t(16)));
	}

	const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
	std::vector<uint8_t> bytes_;
};

} // namespace D64Image
