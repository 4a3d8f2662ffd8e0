#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZX8081Programs {

// A ZX81 program as a ".p" file holds it: the system variables from 0x4009 on, E_LINE (0x4014)
// pointing `size - 1` bytes in, so that the program reaches the edit line.
inline std::vector<uint8_t> zx81_program(size_t size) {
	std::vector<uint8_t> bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c * 7 + 3);
	const uint16_t e_line = uint16_t(0x4009 + size - 1);
	bytes[0x4014 - 0x4009] = uint8_t(e_line);
	bytes[0x4015 - 0x4009] = uint8_t(e_line >> 8);
	return bytes;
}

// A ZX80 program: system variables from 0x4000, with VARS, E_LINE and D_FILE (at 8, 10 and 12) in
// order and the edit line at the end of the file.
inline std::vector<uint8_t> zx80_program(size_t size) {
	std::vector<uint8_t> bytes(size, 0x11);
	const uint16_t e_line = uint16_t(0x4000 + size);
	bytes[8] = uint8_t(e_line - 2);
	bytes[9] = uint8_t((e_line - 2) >> 8);
	bytes[10] = uint8_t(e_line);
	bytes[11] = uint8_t(e_line >> 8);
	bytes[12] = uint8_t(e_line + 1);
	bytes[13] = uint8_t((e_line + 1) >> 8);
	return bytes;
}

} // namespace ZX8081Programs
