#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Commodore {

struct Vic20Target : public Analyser::Static::Target, public Reflection::StructImpl<Vic20Target> {
	enum class Region : int32_t { American, Danish, Japanese, European, Swedish };

	// Expansion RAM by bank; the machine has no bank 4 to expand.
	struct {
		bool bank0 = false; // 0x0400 to 0x0fff
		bool bank1 = false; // 0x2000 to 0x3fff
		bool bank2 = false; // 0x4000 to 0x5fff
		bool bank3 = false; // 0x6000 to 0x7fff
		bool bank5 = false; // 0xa000 to 0xbfff
	} enabled_ram;
	Region region = Region::European;
	bool has_c1540 = false;
	std::wstring load_command;

	Vic20Target() : Analyser::Static::Target(Analyser::Machine::Vic20) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Vic20Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(enabled_ram.bank0, "enabled_ram.bank0");
		declare.declare_field(enabled_ram.bank1, "enabled_ram.bank1");
		declare.declare_field(enabled_ram.bank2, "enabled_ram.bank2");
		declare.declare_field(enabled_ram.bank3, "enabled_ram.bank3");
		declare.declare_field(enabled_ram.bank5, "enabled_ram.bank5");
		declare.declare_field(region, "region");
		declare.declare_field(has_c1540, "has_c1540");
		Reflection::Enum::declare<Region>("Region", "American, Danish, Japanese, European, Swedish");
	}
};

} // namespace Analyser::Static::Commodore
