/*
 * Turns a program file into one cartridge segment: the constructor checks the two-byte load
 * address and the length, zero-pads what follows, and throws unless the padded bytes pass the
 * autostart test.
 */
#include "storage/cartridge/formats/PRG.hpp"

#include "storage/FileHolder.hpp"

#include <algorithm>
#include <array>
#include <bit>

using namespace Storage::Cartridge;

namespace {

constexpr uint16_t LoadAddress = 0xa000;
constexpr size_t MaximumContents = 8192;

} // namespace

bool Storage::Cartridge::is_vic20_autostart(const std::vector<uint8_t> &data) {
	if(data.size() != 1024 && data.size() != 2048 && data.size() != 4096 && data.size() != 8192) return false;
	static constexpr std::array<uint8_t, 5> signature = {0x41, 0x30, 0xc3, 0xc2, 0xcd};
	// The size test above guarantees that bytes 4 to 8 exist.
	return std::equal(signature.begin(), signature.end(), data.begin() + 4);
}

PRG::PRG(const std::string &file_name) {
	FileHolder file(file_name, FileHolder::FileMode::Read);
	const auto size = file.stats().st_size;

	if(file.get_le<uint16_t>() != LoadAddress || file.eof()) throw NotCartridge;
	if(size < 2 || size > off_t(MaximumContents + 2)) throw NotCartridge;

	// The cartridge's ROM sockets take powers of two; the contents are padded up to one.
	const size_t contents = size_t(size) - 2;
	auto data = file.read(contents);
	if(data.size() != contents) throw NotCartridge;
	// 3000 bytes of contents become 4096; 512 or fewer stay below 1024, so the size test in
	// is_vic20_autostart rejects them.
	data.resize(std::bit_ceil(std::max<size_t>(contents, 1)), 0);
	if(!is_vic20_autostart(data)) throw NotCartridge;

	// The end address counts the contents before padding: 3000 bytes end at 0xabb8, though data
	// holds 4096.
	segments_.emplace_back(LoadAddress, LoadAddress + int64_t(contents), std::move(data));
}
