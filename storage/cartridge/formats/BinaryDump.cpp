#include "storage/cartridge/formats/BinaryDump.hpp"

#include "storage/FileHolder.hpp"

using namespace Storage::Cartridge;

BinaryDump::BinaryDump(const std::string &file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	const auto &stats = file.stats();
	if(!S_ISREG(stats.st_mode) || stats.st_size <= 0 || stats.st_size > MaximumSize) throw NotCartridge;

	// The size is known before reading, so nothing beyond it is ever allocated; a file that shrank since
	// its size was taken gives what it still holds.
	auto data = file.read(size_t(stats.st_size));
	if(data.empty()) throw NotCartridge;
	segments_.emplace_back(Segment::UnknownAddress, Segment::UnknownAddress, std::move(data));
}
