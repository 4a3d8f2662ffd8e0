/*
 * Holds the settings that tell one Atari ST from another, and registers them by name so that
 * generic code can reach them through reflection.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::AtariST {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class MemorySize : int32_t { FiveHundredAndTwelveKilobytes, OneMegabyte, FourMegabytes };
	enum class TOSVersion : int32_t { TOS100, TOS104 };

	MemorySize memory_size = MemorySize::OneMegabyte;
	TOSVersion tos_version = TOSVersion::TOS100;

	// Each construction asks for the declaration; the helper's name limits it to once.
	Target() : Analyser::Static::Target(Analyser::Machine::AtariST) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		// The text repeats the enumerators in their declared order, so both must be changed
		// together.
		Reflection::Enum::declare<MemorySize>("MemorySize",
		                                      "FiveHundredAndTwelveKilobytes, OneMegabyte, FourMegabytes");
		Reflection::Enum::declare<TOSVersion>("TOSVersion", "TOS100, TOS104");
		declare.declare_field(memory_size, "memory_size");
		declare.declare_field(tos_version, "tos_version");
	}
};

} // namespace Analyser::Static::AtariST
