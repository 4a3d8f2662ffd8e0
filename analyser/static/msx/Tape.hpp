#pragma once

#include "storage/tape/Tape.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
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

// An hour of the MSX's 2400 baud recording, whose tone and 1 bits are 9600 pulses a second: the most
// that a cassette side holds.
constexpr uint64_t HourOfPulses = 60ull * 60ull * 9600ull;

// The densest byte the BIOS records: a 0 start bit of two pulses, then eight 1 bits and two 1 stop bits
// of four pulses each.
constexpr uint64_t PulsesPerByte = 2 + 10 * 4;

// The longest first file, in bytes of that density: a BASIC program or binary fills at most the 32KB
// above the BIOS, and an ASCII listing of one comes in blocks of 256 bytes, each after a short header
// tone of 15,872 pulses (the length of 378 such bytes); 96KB covers a listing of over 36KB.
constexpr uint64_t LongestFirstFile = 96 * 1024;

// The files on a tape, in tape order, found by listening to it as the BIOS's cassette routines do.
// Files that can't be read completely are left out. Listening stops after `pulse_budget` pulses: by
// default an hour of tape, the most a cassette side holds; or once `file_limit` files have been found.
std::vector<File> GetFiles(const std::shared_ptr<Storage::Tape::Tape> &tape, uint64_t pulse_budget = HourOfPulses,
                           size_t file_limit = std::numeric_limits<size_t>::max());

} // namespace Analyser::Static::MSX
