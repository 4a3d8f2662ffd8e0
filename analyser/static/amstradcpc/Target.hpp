#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::AmstradCPC {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { CPC464, CPC664, CPC6128 };

	Model model = Model::CPC464;
	std::wstring load_command;
	// Builds the variant that reports fetches of ED-prefixed instructions to a trap delegate.
	bool has_ed_trap_hook = false;

	Target() : Analyser::Static::Target(Analyser::Machine::AmstradCPC) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<Model>("Model", "CPC464, CPC664, CPC6128");
		declare.declare_field(model, "model");
	}
};

} // namespace Analyser::Static::AmstradCPC
