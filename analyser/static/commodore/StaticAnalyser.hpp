#pragma once

#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/commodore/File.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Analyser::Static::Commodore {

// Targets for the Vic-20 and the C16/Plus/4, in that order, for those of the two among the potential
// platforms: each lists the programs on the media and types the command that loads and runs the
// first. The Vic-20's memory expansion follows the first program's load address and tags in the file
// name; the Vic-20 is left out for a program it can't hold or one that uses the Plus/4's hardware.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

// Where a program's machine code starts: the numbers after each SYS in its BASIC listing, or its load
// address when it isn't BASIC.
struct BASICAnalysis {
	std::vector<uint16_t> machine_code_addresses;
};

// No value for a file that isn't a program.
std::optional<BASICAnalysis> analyse_program(const File &file);

// LOAD with the first file's name pattern from that device (",1" when its machine code is to load
// where it was saved from), then RUN.
std::wstring loading_command(int device, const std::vector<File> &files, bool from_disk);

} // namespace Analyser::Static::Commodore
