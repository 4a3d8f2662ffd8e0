#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::ZXSpectrum {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { SixteenK, FortyEightK, OneTwoEightK, Plus2, Plus2a, Plus3 };

	Model model = Model::Plus2;
	// The 128K family holds Enter for a while from power-on, which takes its menu's default: load from tape.
	bool boot_holding_enter = false;
	// Typed by the 16K and 48K models, which have no such menu.
	std::wstring load_command;

	Target() : Analyser::Static::Target(Analyser::Machine::ZXSpectrum) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(model, "model");
		Reflection::Enum::declare<Model>("Model", "SixteenK, FortyEightK, OneTwoEightK, Plus2, Plus2a, Plus3,");
	}
};

} // namespace Analyser::Static::ZXSpectrum
