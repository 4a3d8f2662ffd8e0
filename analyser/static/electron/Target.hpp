#pragma once

#include "analyser/static/Target.hpp"

#include <string>

namespace Analyser::Static::Acorn {

struct ElectronTarget : public Analyser::Static::Target, public Reflection::StructImpl<ElectronTarget> {
	bool has_acorn_adfs = false;
	bool has_pres_adfs = false;
	bool has_dfs = false;
	bool has_ap6_rom = false;
	bool has_sideways_ram = false;

	// Not reflected: set by media analysis and read by the machine alone.
	bool boot_holding_shift = false; // boot once with Shift held, shortly after power-on
	std::wstring load_command;       // typed once the machine has started, e.g. "*RUN\n"

	ElectronTarget() : Analyser::Static::Target(Analyser::Machine::Electron) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<ElectronTarget>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(has_pres_adfs, "has_pres_adfs");
		declare.declare_field(has_acorn_adfs, "has_acorn_adfs");
		declare.declare_field(has_dfs, "has_dfs");
		declare.declare_field(has_ap6_rom, "has_ap6_rom");
		declare.declare_field(has_sideways_ram, "has_sideways_ram");
	}
};

} // namespace Analyser::Static::Acorn
