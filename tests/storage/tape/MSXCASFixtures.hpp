#pragma once

#include "ByteRuns.hpp"

#include <cstdint>
#include <string>
#include <vector>

// MSX CAS files as the BIOS's cassette routines would have written them, block header by block header.
namespace MSXCASFixtures {

using Bytes = std::vector<uint8_t>;

inline const Bytes &block_header() {
	static const Bytes header = {0x1f, 0xa6, 0xde, 0xba, 0xcc, 0x13, 0x7d, 0x74};
	return header;
}

using TapeBytes::operator+;

// A block: the header, then the bytes.
inline Bytes block(const Bytes &contents) { return block_header() + contents; }

// A file's first block: ten bytes of its type, then its six-byte name, space-padded.
inline Bytes name_block(uint8_t type, std::string name) {
	name.resize(6, ' ');
	return block(Bytes(10, type) + Bytes(name.begin(), name.end()));
}

inline Bytes word(uint16_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }

inline Bytes binary_file(const std::string &name, uint16_t start, const Bytes &contents, uint16_t entry) {
	return name_block(0xd0, name) +
	       block(word(start) + word(uint16_t(start + contents.size() - 1)) + word(entry) + contents);
}

// A tokenised program of `lines`, each given as its bytes after the link; the chain starts at 0x8001.
inline Bytes basic_file(const std::string &name, const std::vector<Bytes> &lines) {
	Bytes program;
	uint16_t address = 0x8001;
	for(const auto &line : lines) {
		address = uint16_t(address + 2 + line.size());
		program = program + word(address) + line;
	}
	return name_block(0xd3, name) + block(program + word(0));
}

// Text in blocks of 256 bytes, ended by 0x1A and padded with it.
inline Bytes ascii_file(const std::string &name, const std::string &text) {
	Bytes contents(text.begin(), text.end());
	contents.push_back(0x1a);
	contents.resize((contents.size() + 255) / 256 * 256, 0x1a);
	Bytes file = name_block(0xea, name);
	for(size_t start = 0; start < contents.size(); start += 256) {
		file = file +
		       block(Bytes(contents.begin() + std::ptrdiff_t(start), contents.begin() + std::ptrdiff_t(start + 256)));
	}
	return file;
}

} // namespace MSXCASFixtures
