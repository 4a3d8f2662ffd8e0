/*
 * Describes the Oric to be built: its ROM, disk interface and processor, and what to type once it
 * runs. Constructing one sets the defaults and calls declare_fields_once, which registers rom,
 * disk_interface and processor by name; load_command and autoboot_jasmin are plain members outside
 * that registration.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Oric {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class ROM : int32_t { BASIC10, BASIC11, Pravetz };
	enum class DiskInterface : int32_t { None, Microdisc, Pravetz, Jasmin, BD500 };
	enum class Processor : int32_t { MOS6502, WDC65816 };

	ROM rom = ROM::BASIC11;
	DiskInterface disk_interface = DiskInterface::None;
	Processor processor = Processor::MOS6502;
	std::wstring load_command;
	// Set together with a Jasmin interface: the machine starts the Jasmin's boot by itself.
	bool autoboot_jasmin = false;

	Target() : Analyser::Static::Target(Analyser::Machine::Oric) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(rom, "rom");
		declare.declare_field(disk_interface, "disk_interface");
		declare.declare_field(processor, "processor");
		// Each list repeats its enum's names in declaration order, so a new enumerator needs its
		// name at the same place here.
		Reflection::Enum::declare<ROM>("ROM", "BASIC10, BASIC11, Pravetz");
		Reflection::Enum::declare<DiskInterface>("DiskInterface", "None, Microdisc, Pravetz, Jasmin, BD500");
		Reflection::Enum::declare<Processor>("Processor", "MOS6502, WDC65816");
	}
};

} // namespace Analyser::Static::Oric
