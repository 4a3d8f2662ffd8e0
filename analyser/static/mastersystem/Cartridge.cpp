/*
 * Answers two questions about Master System media: whether a file is a cartridge, by its header,
 * and whether a console can start with its slot empty, by its BIOS.
 */
#include "analyser/static/mastersystem/Cartridge.hpp"

#include <cstring>
#include <fstream>

namespace vy_brm {

// A Master System cartridge carries "TMR SEGA" in its header at the end of its first 8, 16 or 32 KB.
bool has_master_system_header(const std::filesystem::path &file, bool, std::string *) {
	namespace fs = std::filesystem;
	std::error_code error;
	const uintmax_t size = fs::file_size(file, error);
	// The lower bound also guarantees that the first signature, which ends at 0x1ff8, lies inside
	// the file.
	if(error || size < 8192 || size > 4194304) return false;
	std::ifstream stream(file, std::ios::binary);
	if(!stream) return false;

	const auto holds_signature = [&](std::streamoff offset) {
		char text[8];
		// A failed read leaves its error state on the stream, which would make the next seek fail
		// too.
		stream.clear();
		return stream.seekg(offset) && stream.read(text, sizeof(text)) && !memcmp(text, "TMR SEGA", 8);
	};
	return holds_signature(0x1ff0) || (size >= 0x3ff8 && holds_signature(0x3ff0)) ||
	       (size >= 0x7ff8 && holds_signature(0x7ff0));
}

bool master_system_runs_without_cartridge(const Analyser::Static::Target &target,
                                          const ROMMachine::ROMFetcher &fetcher) {
	using Analyser::Static::Sega::Target;
	// The cast is unchecked, so the caller must pass a Sega target.
	const auto &console = static_cast<const Target &>(target);
	if(console.model == Target::Model::SG1000) return false;
	const ROM::Name bios = Analyser::Static::Sega::bios_for(console.region);
	return fetcher(ROM::Request(bios)).count(bios) > 0;
}

} // namespace vy_brm
