#pragma once

#include "storage/tape/Tape.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace Analyser::Static::Oric {

// One file found on an Oric tape.
struct File {
	enum class ProgramType : int32_t { BASIC, MachineCode, None };

	std::string name; // Up to 16 characters.
	uint16_t starting_address = 0;
	uint16_t ending_address = 0;
	ProgramType data_type = ProgramType::None;   // What the file holds.
	ProgramType launch_type = ProgramType::None; // How it runs itself once loaded.
	std::vector<uint8_t> data;
};

// The files on a tape, in tape order, at whichever speed each was saved. A file whose last byte ends
// the tape, or whose header states no sensible length, is left out.
std::vector<File> GetFiles(Storage::Tape::TapeSerialiser &serialiser);

} // namespace Analyser::Static::Oric
