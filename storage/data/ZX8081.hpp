#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Storage::Data::ZX8081 {

// A ZX80 or ZX81 program as saved to tape. A ZX81 file starts with its name, in the ZX81's own
// character set with bit 7 set on the last character, then the system variables from 0x4009 on; a
// ZX80 file has no name and starts with the system variables from 0x4000.
struct File {
	std::vector<uint8_t> data; // Everything, name included.
	std::wstring name;
	bool is_zx81 = false;
};

// Decides whether `data` is a ZX81 or ZX80 program by checking that its system variables point
// within it; nothing when it is neither.
std::optional<File> file_from_data(const std::vector<uint8_t> &data);

} // namespace Storage::Data::ZX8081
