#include "analyser/static/atari2600/Cartridge.hpp"

#include "analyser/static/MediaHeuristics.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <vector>

namespace vy_brm {

namespace fs = std::filesystem;

bool check_atari2600_cartridge(const fs::path &file, bool strict, std::string *error) {
	const auto fail = [error](std::string text) {
		if(error) *error = std::move(text);
		return false;
	};

	std::error_code code;
	if(!fs::is_regular_file(file, code)) return fail("Atari 2600 cartridge file does not exist.");

	uintmax_t size = fs::file_size(file, code);
	if(code) size = std::numeric_limits<uintmax_t>::max();
	// Real cartridges come in these sizes; 10,495 and 10,496 bytes are images of Pitfall II, which carry
	// the data of its display processor chip beside the 8 KB of program.
	static constexpr std::array<uintmax_t, 9> cartridge_sizes = {2048,  4096,  8192,  10495, 10496,
	                                                             12288, 16384, 32768, 65536};
	const bool size_ok = strict
	                         ? std::find(cartridge_sizes.begin(), cartridge_sizes.end(), size) != cartridge_sizes.end()
	                         : (size >= 2048 && size <= 524288 && (!(size % 2048) || size == 10495 || size == 10496));
	if(!size_ok) {
		return fail("Invalid Atari 2600 cartridge image (" + std::to_string(size) +
		            " bytes). Valid Atari 2600 ROMs are 2 KB to 512 KB.");
	}

	if(strict &&
	   (is_package_file_name(lower_ascii(file.filename().string())) || is_package_directory(file.parent_path()))) {
		return fail("File is part of a PC/installer or optical disc package, not an Atari 2600 ROM.");
	}
	if(!strict && lower_extension(file) != "bin") return true;

	std::ifstream stream(file, std::ios::binary);
	if(!stream) return fail("Unable to read Atari 2600 cartridge image.");
	std::vector<uint8_t> contents(static_cast<size_t>(size));
	if(!stream.read(reinterpret_cast<char *>(contents.data()), std::streamsize(contents.size()))) {
		return fail("Failed to read Atari 2600 cartridge image.");
	}
	if(has_foreign_signature(contents)) return fail("File header does not match an Atari 2600 cartridge image.");
	if(!strict) return true;

	// Blank or erased images are not programs.
	if(std::all_of(contents.begin(), contents.end(), [&](uint8_t byte) { return byte == contents.front(); })) {
		return false;
	}

	// Nor is anything that starts as text.
	const size_t sample = std::min<size_t>(contents.size(), 256);
	const auto printable =
	    size_t(std::count_if(contents.begin(), contents.begin() + ptrdiff_t(sample), [](uint8_t byte) {
		    return (byte >= 0x20 && byte <= 0x7e) || byte == 0x09 || byte == 0x0a || byte == 0x0d;
	    }));
	if(printable * 100 > sample * 85) return false;

	// The 6507 starts at the reset vector in the image's last bank; a real cartridge points it into the
	// cartridge window, so the vector's high byte has bit 4 (A12, the cartridge select) set.
	if(contents[contents.size() - 3] & 0x10) return true;

	// Some 8 KB images keep their vectors at the end of the first bank instead.
	return size == 8192 && contents[0] == 0x78 && contents[0xffc] == 0x00 && contents[0xffd] == 0xf0 &&
	       contents[0xffe] == 0x00 && contents[0xfff] == 0xf0;
}

} // namespace vy_brm
