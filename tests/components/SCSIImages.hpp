#pragma once

#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/MassStorage/formats/DAT.hpp"
#include "storage/MassStorage/formats/DSK.hpp"
#include "storage/MassStorage/formats/HDV.hpp"

#include "TemporaryDirectory.hpp"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One small image file of each mass-storage format, with where each of the device's blocks lies in
// the file, for tests that drive a SCSI disk over them.
struct SCSIImage {
	const char *name;
	const char *file_name;
	std::vector<uint8_t> contents;
	std::function<std::shared_ptr<Storage::MassStorage::MassStorageDevice>(const std::string &)> open;
	size_t block_size;
	size_t blocks;
	// The file offset of a device block, or -1 for a block that the device makes up itself.
	std::function<long(size_t)> offset_of;
};

// Bytes that differ from block to block and within each block.
inline std::vector<uint8_t> patterned(size_t size, uint8_t seed = 0) {
	std::vector<uint8_t> bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t((c * 131) ^ (c >> 8) * 7 ^ seed);
	return bytes;
}

inline std::vector<SCSIImage> scsi_images() {
	using namespace Storage::MassStorage;
	std::vector<SCSIImage> images;

	// An Acorn hard disc: 48 sectors, the root directory's marker in sector 2.
	auto dat = patterned(48 * 256);
	std::memcpy(&dat[513], "Hugo", 4);
	images.push_back({"DAT", "disc.dat", dat, [](const std::string &file) { return std::make_shared<DAT>(file); }, 256,
	                  48, [](size_t block) { return long(block * 256); }});

	// A Macintosh hard disk with its own driver descriptor map: 24 blocks.
	auto dsk = patterned(24 * 512, 0x5a);
	const uint8_t map[] = {'E', 'R', 0x02, 0x00};
	std::memcpy(dsk.data(), map, 4);
	images.push_back({"DSK", "disk.dsk", dsk, [](const std::string &file) { return std::make_shared<DSK>(file); }, 512,
	                  24, [](size_t block) { return long(block * 512); }});

	// A ProDOS volume of 16 blocks behind its 64-block partition map.
	images.push_back({"HDV", "volume.hdv", patterned(16 * 512, 0xa5),
	                  [](const std::string &file) { return std::make_shared<HDV>(file); }, 512, 80,
	                  [](size_t block) { return block < 64 ? -1 : long((block - 64) * 512); }});
	return images;
}
