// The ColecoVision core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;

constexpr MediaBayInfo colecovision_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "col|rom|bin"},
};
constexpr RomInfo colecovision_roms[] = {
	{"coleco.rom", "ColecoVision BIOS",
		"Required ColecoVision 8 KB system BIOS ROM.", "bios", 1, {}},
};
constexpr OptionInfo colecovision_options[] = {
	{"display", "Video Output",
		"S-Video or NTSC composite colour output.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_svideo_composite_choices, std::size(display_svideo_composite_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

// The ColecoVision has no options that reach its target: the plain target of its family.
std::unique_ptr<Analyser::Static::Target> make_target() {
	return std::make_unique<Analyser::Static::Target>(Analyser::Machine::ColecoVision);
}

constexpr TargetRules target_rules = {
	.make_default = make_target,
	.media = {.platforms = TargetPlatform::ColecoVision},
};

} // namespace

const CoreDefinition cores::colecovision = {
	.id = "brm_colecovision",
	.display_name = "ColecoVision",
	.machine = Analyser::Machine::ColecoVision,
	.capabilities = 0x124,
	.fps = 59.94,
	.aspect = 4.0 / 3.0,
	.bays = colecovision_bays,
	.bay_count = std::size(colecovision_bays),
	.roms = colecovision_roms,
	.rom_count = std::size(colecovision_roms),
	.options = colecovision_options,
	.option_count = std::size(colecovision_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
