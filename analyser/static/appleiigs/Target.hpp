/*
 * Describes one Apple IIgs by ROM revision and memory size, and declares both for reflection as it
 * is constructed.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::AppleIIgs {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { ROM00, ROM01, ROM03 };
	// An enumerator can't begin with a digit, so these names differ from the option values: 256KB
	// becomes TwoHundredAndFiftySixKB through the table in Core.cpp.
	enum class MemoryModel : int32_t { TwoHundredAndFiftySixKB, OneMB, EightMB };

	Model model = Model::ROM03;
	MemoryModel memory_model = MemoryModel::EightMB;

	Target() : Analyser::Static::Target(Analyser::Machine::AppleIIgs) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		Reflection::Enum::declare<Model>("Model", "ROM00, ROM01, ROM03");
		Reflection::Enum::declare<MemoryModel>("MemoryModel", "TwoHundredAndFiftySixKB, OneMB, EightMB");
		declare.declare_field(model, "model");
		declare.declare_field(memory_model, "memory_model");
	}
};

} // namespace Analyser::Static::AppleIIgs
