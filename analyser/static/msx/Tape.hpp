#pragma once

#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static::MSX {

// One file that the BIOS would find on a tape.
struct File {
	std::string name; // up to the first zero byte
	enum class Type : int32_t {
		Binary = 0,
		TokenisedBASIC = 1,
		ASCII = 2,
	} type = Type::Binary;
	std::vector<uint8_t> data;
	// Binary files only: where the data loads and where it starts.
	uint16_t starting_address = 0;
	uint16_t entry_address = 0;
};

// The files on a tape, in tape order, found by listening to it as the BIOS's cassette routines do.
// Files that can't be read completely are left out. Listening stops after an hour of tape at the MSX's
// fastest rate, the most a cassette side holds.
std::vector<File> GetFiles(const std::shared_ptr<Storage::Tape::Tape> &tape);

} // namespace Analyser::Static::MSX
