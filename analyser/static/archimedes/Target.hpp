#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Acorn {

struct ArchimedesTarget : public Analyser::Static::Target, public Reflection::StructImpl<ArchimedesTarget> {
	enum class ROMVersion : int32_t { Arthur030, RISCOS200, RISCOS311, RISCOS319 };

	ROMVersion rom_version = ROMVersion::RISCOS311;
	// The application on the inserted disk to start once booted; taken only when a disk is inserted.
	std::string main_program;

	ArchimedesTarget() : Analyser::Static::Target(Analyser::Machine::Archimedes) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<ArchimedesTarget>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<ROMVersion>("ROMVersion", "Arthur030, RISCOS200, RISCOS311, RISCOS319");
		declare.declare_field(rom_version, "rom_version");
	}
};

} // namespace Analyser::Static::Acorn
