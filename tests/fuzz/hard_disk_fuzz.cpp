// Bare Macintosh HFS volumes (".hfv", and ".dsk" files that are one) against arbitrary input, as media
// analysis opens them and as a SCSI initiator then reads and writes their blocks.
//
// The first byte's bit 0 says whether the rest is shaped into a file the format takes: "LK" put first and
// the file padded with zeros to whole blocks, one block more than an 800K floppy at least; otherwise the
// bytes are the file as they stand, which the format nearly always refuses. Bit 1 picks ".dsk" (where
// every other ".dsk" reader sees the file too) over ".hfv". The input's bytes, from the third on, are
// also read as block operations, three bytes each: a block address near one of the places that matter
// (the map, the driver, the volume's start and end, past the end) and whether to read or write it.
// The device must answer whole blocks or, past the end, none; writes must never change the file's size,
// and a block written must read back as written.
//
// The work follows the input: a shaped file is at most some 820 KB of mostly zeros, and the operations
// are capped at 256.

#include "FuzzFiles.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/MassStorage/formats/HFV.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr size_t SmallestVolume = 819'200 + 512;

off_t file_size(const std::string &file) {
	struct stat status {};
	return stat(file.c_str(), &status) ? -1 : status.st_size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if(!size) return 0;
	const uint8_t control = data[0];
	std::vector<uint8_t> bytes(data + 1, data + size);
	if(control & 1) {
		if(bytes.size() < 2) bytes.resize(2);
		bytes[0] = 'L';
		bytes[1] = 'K';
		bytes.resize(std::max(SmallestVolume, (bytes.size() + 511) & ~size_t(511)));
	}
	const std::string file = FuzzFiles::write((control & 2) ? ".dsk" : ".hfv", bytes.data(), bytes.size());

	const auto media = Analyser::Static::GetMedia(file);
	std::shared_ptr<Storage::MassStorage::MassStorageDevice> device;
	for(const auto &candidate : media.mass_storage_devices) {
		if(candidate->get_volume()) device = candidate;
	}
	if(!device) return 0;
	device->get_volume()->set_drive_type(Storage::MassStorage::Encodings::Macintosh::DriveType::SCSI);

	const off_t original_size = file_size(file);
	const size_t blocks = device->get_number_of_blocks();
	const size_t places[] = {0, 1, 4, 63, 64, 73, 74, blocks - 1, blocks, blocks + 1000};
	size_t operations = 0;
	for(size_t index = 2; index + 3 <= size && operations < 256; index += 3, ++operations) {
		const size_t address = places[data[index] % std::size(places)] + data[index + 1] % 8;
		const bool write = data[index + 2] & 1;
		if(write) {
			const std::vector<uint8_t> block(512, data[index + 2]);
			device->set_block(address, block);
			const auto read = device->get_block(address);
			if(address < blocks && read != block) std::abort();
		} else {
			const auto read = device->get_block(address);
			if(read.size() != (address < blocks ? 512u : 0u)) std::abort();
		}
	}
	if(file_size(file) != original_size) std::abort();
	return 0;
}
