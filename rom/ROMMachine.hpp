#pragma once

#include "rom/ROMRequest.hpp"

#include <cstdint>
#include <functional>

namespace ROMMachine {

// Thrown by value from a machine's constructor.
enum class Error : int32_t {
	// The fetched images did not satisfy the machine's request.
	MissingROMs = 0,
};

// Given to every machine factory and passed on to the machine's constructor: answers a request with
// the images it could find, under their names, and nothing for the rest.
using ROMFetcher = std::function<ROM::Map(const ROM::Request &)>;

} // namespace ROMMachine
