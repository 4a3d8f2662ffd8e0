/*
 * Holds the settings of a Plus/4: the constructor registers has_c1541 by name, while load_command
 * is a plain member that code sets directly.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <string>

namespace Analyser::Static::Commodore {

struct Plus4Target : public Analyser::Static::Target, public Reflection::StructImpl<Plus4Target> {
	std::wstring load_command;
	bool has_c1541 = false;

	Plus4Target() : Analyser::Static::Target(Analyser::Machine::Plus4) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Plus4Target>;
	void declare_fields(Declarer &declare) { declare.declare_field(has_c1541, "has_c1541"); }
};

} // namespace Analyser::Static::Commodore
