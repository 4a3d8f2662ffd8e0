/*
 * Describes one BBC Micro: how to start its software, and which interfaces, sound card and second
 * processor are fitted. The hardware settings are registered for reflection when a target is
 * constructed.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Acorn {

struct BBCMicroTarget : public Analyser::Static::Target, public Reflection::StructImpl<BBCMicroTarget> {
	enum class TubeProcessor : int32_t { None, WDC65C02, Z80 };

	// This and boot_holding_shift are left out of declare_fields, so reflection does not list
	// them.
	std::wstring load_command;
	bool boot_holding_shift = false;

	// Both disc interfaces start absent; whoever builds the target must turn one on before a
	// floppy can be read.
	bool has_1770dfs = false;
	bool has_adfs = false;
	bool has_sideways_ram = true;
	bool has_beebsid = false;
	TubeProcessor tube_processor = TubeProcessor::None;

	BBCMicroTarget() : Analyser::Static::Target(Analyser::Machine::BBCMicro) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<BBCMicroTarget>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(has_1770dfs, "has_1770dfs");
		declare.declare_field(has_adfs, "has_adfs");
		declare.declare_field(has_sideways_ram, "has_sideways_ram");
		declare.declare_field(has_beebsid, "has_beebsid");
		// The names must follow the enumerators' order.
		Reflection::Enum::declare<TubeProcessor>("TubeProcessor", "None, WDC65C02, Z80");
		declare.declare_field(tube_processor, "tube_processor");
	}
};

} // namespace Analyser::Static::Acorn
