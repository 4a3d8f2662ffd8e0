#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Analyser::Static::Commodore {

// A file found on a Commodore disk or tape.
struct File {
	std::wstring name;
	std::vector<uint8_t> raw_name; // The 16 name bytes as recorded.
	uint16_t starting_address = 0; // Where it loads.
	uint16_t ending_address = 0;   // The address after its last byte.
	enum Type : int32_t {
		RelocatableProgram,
		NonRelocatableProgram,
		DataSequence,
		User,
		Relative,
	} type = RelocatableProgram;
	std::vector<uint8_t> data; // Its contents, without the load address.
};

} // namespace Analyser::Static::Commodore
