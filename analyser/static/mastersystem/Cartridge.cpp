#include "analyser/static/mastersystem/Cartridge.hpp"

#include <cstring>
#include <fstream>

namespace vy_brm {

// A Master System cartridge carries "TMR SEGA" in its header at the end of its first 8, 16 or 32 KB.
bool has_master_system_header(const std::filesystem::path &file, bool, std::string *) {
	namespace fs = std::filesystem;
	std::error_code error;
	const uintmax_t size = fs::file_size(file, error);
	if(error || size < 8192 || size > 4194304) return false;
	std::ifstream stream(file, std::ios::binary);
	if(!stream) return false;

	const auto holds_signature = [&](std::streamoff offset) {
		char text[8];
		stream.clear();
		return stream.seekg(offset) && stream.read(text, sizeof(text)) && !memcmp(text, "TMR SEGA", 8);
	};
	return holds_signature(0x1ff0) || (size >= 0x3ff8 && holds_signature(0x3ff0)) ||
	       (size >= 0x7ff8 && holds_signature(0x7ff0));
}

} // namespace vy_brm
