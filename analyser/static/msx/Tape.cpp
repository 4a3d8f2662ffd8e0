#include "analyser/static/msx/Tape.hpp"

#include "storage/TargetPlatforms.hpp"
#include "storage/tape/parsers/MSX.hpp"

#include <algorithm>
#include <optional>

using namespace Analyser::Static::MSX;
using Parser = Storage::Tape::MSX::Parser;
using Storage::Tape::MSX::PulseReader;

namespace {

// Reads bytes at one speed; any failure is remembered.
class Reader {
public:
	Reader(const Parser::FileSpeed &speed, PulseReader &tape) : speed_(speed), tape_(tape) {}

	std::optional<uint8_t> byte() {
		const int value = Parser::get_byte(speed_, tape_);
		if(value < 0) return std::nullopt;
		return uint8_t(value);
	}

	// Appends `count` bytes to `data`; false at the first that can't be read.
	bool append(std::vector<uint8_t> &data, size_t count) {
		while(count--) {
			const auto value = byte();
			if(!value) return false;
			data.push_back(*value);
		}
		return true;
	}

private:
	Parser::FileSpeed speed_;
	PulseReader &tape_;
};

uint16_t word(const std::vector<uint8_t> &bytes, size_t offset) {
	return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

// The body of a file whose name block has been read, from the block headers that follow; nothing if
// it can't be read to its end.
bool read_body(File &file, PulseReader &tape) {
	switch(file.type) {
	case File::Type::ASCII:
		// Blocks of 256 bytes until one holds the end-of-file character.
		while(true) {
			const auto speed = Parser::find_header(tape);
			if(!speed) return false;
			Reader reader(*speed, tape);
			const size_t start = file.data.size();
			if(!reader.append(file.data, 256)) return false;
			if(std::find(file.data.begin() + std::ptrdiff_t(start), file.data.end(), 0x1a) != file.data.end()) {
				return true;
			}
		}

	case File::Type::TokenisedBASIC: {
		const auto speed = Parser::find_header(tape);
		if(!speed) return false;
		Reader reader(*speed, tape);

		// A chain of lines, each led by the address of the next, ended by a zero link.
		uint16_t line = 0x8001;
		while(true) {
			if(!reader.append(file.data, 2)) return false;
			const uint16_t link = word(file.data, file.data.size() - 2);
			if(!link) return true;
			if(link < line + 2) return false;
			if(!reader.append(file.data, size_t(link - line - 2))) return false;
			line = link;
		}
	}

	case File::Type::Binary: {
		const auto speed = Parser::find_header(tape);
		if(!speed) return false;
		Reader reader(*speed, tape);

		std::vector<uint8_t> addresses;
		if(!reader.append(addresses, 6)) return false;
		file.starting_address = word(addresses, 0);
		const uint16_t end = word(addresses, 2);
		file.entry_address = word(addresses, 4);
		if(end < file.starting_address) return false;

		// Bytes that can't be read are left out, and reading goes on: to the end of the tape, past which
		// none can be.
		for(int count = end - file.starting_address + 1; count && !tape.is_at_end(); --count) {
			if(const auto value = reader.byte()) file.data.push_back(*value);
		}
		return true;
	}
	}
	return false;
}

} // namespace

std::vector<File> Analyser::Static::MSX::GetFiles(const std::shared_ptr<Storage::Tape::Tape> &tape,
                                                  uint64_t pulse_budget, size_t file_limit) {
	std::vector<File> files;

	// The pulses are taken as fast as they come, timed in microseconds.
	PulseReader listener(*tape, pulse_budget, TargetPlatform::MSX);
	while(files.size() < file_limit && !listener.is_at_end()) {
		const auto speed = Parser::find_header(listener);
		if(!speed) continue;
		Reader reader(*speed, listener);

		// Ten equal bytes give the file's type; a byte that fails, and those after it, count as 0xff.
		uint8_t leader[10];
		std::fill(std::begin(leader), std::end(leader), 0xff);
		for(auto &byte : leader) {
			const auto value = reader.byte();
			if(!value) break;
			byte = *value;
		}
		if(!std::all_of(std::begin(leader), std::end(leader), [&](uint8_t byte) { return byte == leader[0]; })) {
			continue;
		}

		File file;
		switch(leader[0]) {
		case 0xd0:
			file.type = File::Type::Binary;
			break;
		case 0xd3:
			file.type = File::Type::TokenisedBASIC;
			break;
		case 0xea:
			file.type = File::Type::ASCII;
			break;
		default:
			continue;
		}

		// The name: six bytes, up to the first zero.
		bool name_ended = false;
		for(int c = 0; c < 6; c++) {
			const auto value = reader.byte();
			if(!value || !*value) name_ended = true;
			if(!name_ended) file.name.push_back(char(*value));
		}

		if(read_body(file, listener)) files.push_back(std::move(file));
	}
	return files;
}
