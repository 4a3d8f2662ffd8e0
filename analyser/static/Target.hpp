#pragma once

#include "analyser/Machines.hpp"
#include "analyser/static/Media.hpp"
#include "reflection/Struct.hpp"

#include <memory>

namespace Analyser::Static {

// The base of every machine's target: which family to build, what to insert, an optional saved state
// to start from and how sure media analysis is that it fits. Family targets derive from this first,
// then (where reflected) from Reflection::StructImpl of themselves, and add their own fields.
struct Target {
	// A saved state to start the machine from; owned by the target alone, may be null.
	std::unique_ptr<Reflection::Struct> state;
	Analyser::Machine machine;
	Media media;
	float confidence = 0.5f;

	explicit Target(Analyser::Machine machine) : machine(machine) {}
	Target(Target &&) = default;
	Target &operator=(Target &&) = default;

	// Members go in reverse order: the media are released before the saved state is destroyed.
	virtual ~Target() = default;
};

// Load commands are typed into machines character by character as 32-bit code points.
static_assert(sizeof(wchar_t) == 4, "load commands hold 32-bit characters");

} // namespace Analyser::Static
