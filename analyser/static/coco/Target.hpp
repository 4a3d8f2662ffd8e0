#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::TandyCoCo {

// Serves the Tandy Color Computer and the Dragon alike.
struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { TandyCoCo, Dragon };
	enum class MemorySize : int32_t { ThirtyTwoKB, SixtyFourKB };
	// V10 to V13 name Colour BASIC 1.0 to 1.3; Any and V11OrAbove let the machine take any of several.
	enum class ROMVersion : int32_t { V10, V11, V12, V13, Any, V11OrAbove };

	std::wstring load_command;
	MemorySize memory_size = MemorySize::SixtyFourKB;
	Model model = Model::TandyCoCo;
	ROMVersion rom_version = ROMVersion::Any;
	bool has_disk_drive = false;

	Target() : Analyser::Static::Target(Analyser::Machine::CoCo) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<Model>("Model", "TandyCoCo, Dragon,");
		Reflection::Enum::declare<MemorySize>("MemorySize", "ThirtyTwoKB, SixtyFourKB,");
		Reflection::Enum::declare<ROMVersion>("ROMVersion", "V10, V11, V12, V13, Any, V11OrAbove,");
		declare.declare_field(model, "model");
		declare.declare_field(memory_size, "memory_size");
		declare.declare_field(has_disk_drive, "has_disk_drive");
		declare.declare_field(rom_version, "rom_version");
	}
};

} // namespace Analyser::Static::TandyCoCo
