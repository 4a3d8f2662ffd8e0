/*
 * Holds the settings that describe one MSX, defaulting to an MSX 2 in the USA with no disk drive,
 * and registers all of them except the loading command by name for reflection.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>
#include <string>

namespace Analyser::Static::MSX {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { MSX1, MSX2 };
	enum class Region : int32_t { Japan, USA, Europe };

	bool has_disk_drive = false;
	bool has_msx_music = true; // the FM sound extension
	std::wstring load_command;
	Model model = Model::MSX2;
	Region region = Region::USA;

	Target() : Analyser::Static::Target(Analyser::Machine::MSX) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(has_disk_drive, "has_disk_drive");
		declare.declare_field(has_msx_music, "has_msx_music");
		declare.declare_field(region, "region");
		// The names stand in the enumerators' own order, so Japan is 0, USA 1 and Europe 2 in both
		// lists.
		Reflection::Enum::declare<Region>("Region", "Japan, USA, Europe");
		declare.declare_field(model, "model");
		Reflection::Enum::declare<Model>("Model", "MSX1, MSX2");
	}
};

} // namespace Analyser::Static::MSX
