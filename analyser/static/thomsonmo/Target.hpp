/*
 * Holds the settings of an MO machine: the constructor registers floppy and model by name, while
 * load_command stays a plain member for code to fill.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::Thomson {

struct MOTarget : public Analyser::Static::Target, public Reflection::StructImpl<MOTarget> {
	enum class Floppy : int32_t { None, CD90_640 };
	// The order matters: GetTargets treats each model above MO5v11 as one with the start-up menu,
	// so the MO5 versions must stay first.
	enum class Model : int32_t { MO5v1, MO5v11, MO6v1, MO6v2, MO6v3, Prodest128 };

	std::wstring load_command;
	Floppy floppy = Floppy::None;
	Model model = Model::MO6v3;

	MOTarget() : Analyser::Static::Target(Analyser::Machine::ThomsonMO) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<MOTarget>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<Floppy>("Floppy", "None, CD90_640");
		declare.declare_field(floppy, "floppy");
		Reflection::Enum::declare<Model>("Model", "MO5v1, MO5v11, MO6v1, MO6v2, MO6v3, Prodest128");
		declare.declare_field(model, "model");
	}
};

} // namespace Analyser::Static::Thomson
