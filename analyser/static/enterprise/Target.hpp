/*
 * Describes the Enterprise to emulate: its model, the system software it holds, its clock speed
 * and a command to start a program. The constructor tells the base class which machine this is,
 * then calls declare_fields_once. The friend declaration lets the reflection base reach the
 * private declare_fields, which publishes the enums and fields by name.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Enterprise {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { Enterprise64, Enterprise128, Enterprise256 };
	enum class EXOSVersion : int32_t { v10, v20, v21, v23, Any };
	// None comes last here and in DOS, so a zeroed value selects a real ROM.
	enum class BASICVersion : int32_t { v10, v11, v21, Any, None };
	enum class DOS : int32_t { EXDOS, None };
	enum class Speed : int32_t { FourMHz, SixMHz };

	Model model = Model::Enterprise128;
	EXOSVersion exos_version = EXOSVersion::Any;
	BASICVersion basic_version = BASICVersion::None;
	DOS dos = DOS::None;
	Speed speed = Speed::FourMHz;
	// Not declared as a field below, so reflection doesn't see it, unlike the five settings above.
	std::wstring load_command;

	Target() : Analyser::Static::Target(Analyser::Machine::Enterprise) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		// The names follow the order of the enumerators, so Enterprise64 stands first for value 0.
		// A change to any of these enums needs the same change in its text.
		Reflection::Enum::declare<Model>("Model", "Enterprise64, Enterprise128, Enterprise256");
		Reflection::Enum::declare<EXOSVersion>("EXOSVersion", "v10, v20, v21, v23, Any");
		Reflection::Enum::declare<BASICVersion>("BASICVersion", "v10, v11, v21, Any, None");
		Reflection::Enum::declare<DOS>("DOS", "EXDOS, None");
		Reflection::Enum::declare<Speed>("Speed", "FourMHz, SixMHz");
		declare.declare_field(model, "model");
		declare.declare_field(exos_version, "exos_version");
		declare.declare_field(basic_version, "basic_version");
		declare.declare_field(dos, "dos");
		declare.declare_field(speed, "speed");
	}
};

} // namespace Analyser::Static::Enterprise
