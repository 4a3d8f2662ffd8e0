/*
 * Holds the machine choice, memory size and load command that the analyser fills in for one ZX80
 * or ZX81, with the settings declared by name for reflection.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::ZX8081 {

// One record serves the ZX80 and the ZX81.
struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	// A 1024-byte program stays Unexpanded; 1025 bytes selects SixteenKB. GetTargets doesn't pick
	// SixtyFourKB.
	enum class MemoryModel : int32_t { Unexpanded, SixteenKB, SixtyFourKB };

	MemoryModel memory_model = MemoryModel::Unexpanded;
	bool is_ZX81 = false;
	bool ZX80_uses_ZX81_ROM = false;
	// Not declared for reflection below, unlike the other fields.
	std::wstring load_command;

	Target() : Analyser::Static::Target(Analyser::Machine::ZX8081) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(memory_model, "memory_model");
		declare.declare_field(is_ZX81, "is_ZX81");
		declare.declare_field(ZX80_uses_ZX81_ROM, "ZX80_uses_ZX81_ROM");
		// Keep these names in step with the enumerators and their order.
		Reflection::Enum::declare<MemoryModel>("MemoryModel", "Unexpanded, SixteenKB, SixtyFourKB");
	}
};

} // namespace Analyser::Static::ZX8081
