#include "storage/disk/formats/Disk2MG.hpp"

#include "storage/FileHolder.hpp"
#include "storage/MassStorage/formats/HDV.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AppleDSK.hpp"
#include "storage/disk/formats/FileRange.hpp"
#include "storage/disk/formats/MacintoshIMG.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace Storage::Disk;

namespace {

// A 2MG file of a floppy holds its header, the disk (at most an 800K 3.5-inch one) and perhaps a comment
// and its creator's data, which are a few kilobytes where present at all. The allowance is generous; a
// file larger still is not a floppy's container, and saving a track would copy all of it.
constexpr int64_t LargestFloppyContainer = 2 * 1024 * 1024;
constexpr uint32_t FloppySizes[] = {143'360, 409'600, 819'200};

} // namespace

Disk2MG::Result Disk2MG::open(const std::string &file_name) {
	uint8_t header[32]{};
	int64_t file_size;
	{
		FileHolder file(file_name, FileHolder::FileMode::Read);
		file_size = file.stats().st_size;
		if(file.read(header, sizeof(header)) != sizeof(header) || std::memcmp(header, "2IMG", 4)) {
			throw Error::InvalidFormat;
		}
	}
	const uint32_t header_size = little_endian(&header[8], 2);
	const uint32_t version = little_endian(&header[10], 2);
	const uint32_t image_format = little_endian(&header[12], 4);
	const uint32_t data_offset = little_endian(&header[24], 4);
	uint32_t data_length = little_endian(&header[28], 4);

	if(header_size < 64 || int64_t(header_size) >= file_size || version >= 2 || image_format != 1) {
		throw Error::InvalidFormat;
	}
	// One creator's images leave the length to the file.
	if(!data_length && !std::memcmp(&header[4], "WOOF", 4)) {
		data_length = uint32_t(std::min<int64_t>(file_size - header_size, UINT32_MAX));
	}

	// A payload of a floppy's size is a floppy; anything else is a hard disk's volume, which is read and
	// written in place, block by block.
	if(std::find(std::begin(FloppySizes), std::end(FloppySizes), data_length) != std::end(FloppySizes)) {
		refuse_larger_than(LargestFloppyContainer, uintmax_t(file_size), "2MG image of a floppy disk", true);
	}

	try {
		return std::shared_ptr<Disk>(std::make_shared<DiskImageHolder<MacintoshIMG>>(
		    file_name, MacintoshIMG::FixedType::GCR, size_t(data_offset), size_t(data_length)));
	} catch(...) {
	}
	try {
		return std::shared_ptr<Disk>(
		    std::make_shared<DiskImageHolder<AppleDSK>>(file_name, size_t(data_offset), size_t(data_length)));
	} catch(...) {
	}
	return std::shared_ptr<Storage::MassStorage::MassStorageDevice>(
	    std::make_shared<Storage::MassStorage::HDV>(file_name, int64_t(data_offset), int64_t(data_length)));
}
