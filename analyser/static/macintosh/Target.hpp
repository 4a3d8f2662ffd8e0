/*
 * Describes the Macintosh to emulate, with the model as its one setting; the constructor names the
 * machine and registers that setting for reflection.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::Macintosh {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { Mac128k, Mac512k, Mac512ke, MacPlus };

	Model model = Model::MacPlus;

	Target() : Analyser::Static::Target(Analyser::Machine::Macintosh) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(model, "model");
		// These names must keep the enumerators' order, from Mac128k at 0 to MacPlus at 3.
		Reflection::Enum::declare<Model>("Model", "Mac128k, Mac512k, Mac512ke, MacPlus");
	}
};

} // namespace Analyser::Static::Macintosh
