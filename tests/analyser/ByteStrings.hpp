#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The helpers with which the analyser tests build the files and tapes they analyse, defined once for every
// test of this folder.

// One run of bytes after another.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> lhs, const std::vector<uint8_t> &rhs) {
	lhs.insert(lhs.end(), rhs.begin(), rhs.end());
	return lhs;
}

// The bytes of some text, as a file or a block would hold them.
inline std::vector<uint8_t> bytes_of(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }
