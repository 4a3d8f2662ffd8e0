#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// The least of the ROM catalogue that machine factories need to name: the fetcher every factory is
// handed and what a constructor throws when its ROMs are missing. The catalogue and requests
// themselves live in rom/.
namespace ROM {
enum Name : int;  // the catalogue names; 0 is None
struct Request;

// The images handed to a machine, by catalogue name; each the whole content of the file found.
using Map = std::map<Name, std::vector<uint8_t>>;
} // namespace ROM

namespace ROMMachine {

// Asked with what the machine needs; answers with every image it found and nothing for the others.
using ROMFetcher = std::function<ROM::Map(const ROM::Request &)>;

// Thrown by value from a machine's constructor.
enum class Error : int32_t {
	MissingROMs = 0, // the fetched images do not satisfy the machine's request
};

} // namespace ROMMachine
