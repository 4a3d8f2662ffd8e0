#pragma once

#include <cstdint>
#include <vector>

// One run of bytes after another: how the tape fixtures put files together from their blocks. A single
// definition that each fixture's namespace takes in, so that a test drawing on several fixtures at once
// still meets only one `+`.
namespace TapeBytes {

inline std::vector<uint8_t> operator+(std::vector<uint8_t> lhs, const std::vector<uint8_t> &rhs) {
	lhs.insert(lhs.end(), rhs.begin(), rhs.end());
	return lhs;
}

} // namespace TapeBytes
