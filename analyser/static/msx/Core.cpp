// The MSX 1 & 2 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/msx/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::MSX::Target;

constexpr MediaBayInfo msx_bays[] = {
	{"cart0", "Cartridge Slot 1", Cartridge, 0, 0, 0, "rom|mx2|bin"},
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|dmk|img"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cas|tsx|csw"},
};
constexpr RomInfo msx_roms[] = {
	{"msx2.rom", "MSX2 Main BIOS",
		"MSX2 BIOS+BASIC ROM (32 KB).", "bios", 1, {}},
	{"msx2ext.rom", "MSX2 Sub-ROM",
		"MSX2 Sub-ROM extension (16 KB).", "bios", 1, {}},
	{"msx.rom", "MSX1 Generic BIOS",
		"MSX1 BIOS+BASIC ROM (32 KB).", "bios", 0, {}},
	{"msx-japanese.rom", "MSX1 Japanese BIOS",
		"Optional MSX1 Japanese BIOS (32 KB).", "bios", 0, {}},
	{"msx-american.rom", "MSX1 American BIOS",
		"Optional MSX1 US BIOS (32 KB).", "bios", 0, {}},
	{"msx-european.rom", "MSX1 European BIOS",
		"Optional MSX1 European BIOS (32 KB).", "bios", 0, {}},
	{"disk.rom", "MSX-DOS Disk ROM",
		"Optional MSX floppy controller ROM (16 KB).", "rom", 0, {}},
	{"fmpac.rom", "MSX-MUSIC FM-PAC ROM",
		"Optional YM2413 MSX-MUSIC ROM (64 KB).", "rom", 0, {}},
};
constexpr OptionChoice model_choices_msx[] = {
	{"MSX2", "MSX 2 (V9938, 128 KB)"},
	{"MSX1", "MSX 1 (TMS9918A, 64 KB)"},
};
constexpr OptionChoice region_choices_msx[] = {
	{"USA", "USA (NTSC 60 Hz)"},
	{"Japan", "Japan (NTSC 60 Hz)"},
	{"Europe", "Europe (PAL 50 Hz)"},
};
constexpr OptionInfo msx_options[] = {
	{"model", "MSX Generation",
		"MSX 1 or MSX 2 hardware.",
		"Hardware", Enum, "MSX2", 0, 0, 0, Reset, model_choices_msx, std::size(model_choices_msx)},
	{"region", "Region",
		"Video timing (60Hz/50Hz) and keyboard/BIOS.",
		"Hardware", Enum, "USA", 0, 0, 0, Reset, region_choices_msx, std::size(region_choices_msx)},
	{"has_disk_drive", "Floppy Disk Drive",
		"Install MSX-DOS floppy controller & drive.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_msx_music", "MSX-MUSIC (YM2413)",
		"Install FM-PAC OPLL synthesizer expansion.",
		"Audio", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"RGB, S-Video, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_any_choices, std::size(display_any_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"MSX1", T::Model::MSX1}};
constexpr OptionSpelling regions[] = {{"Japan", T::Region::Japan}, {"Europe", T::Region::Europe}};
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "MSX2", models, T::Model::MSX2),
	choice<&T::region>("region", "USA", regions, T::Region::USA),
	floppy_rule<&T::has_disk_drive>("has_disk_drive", false, true),
	flag<&T::has_msx_music>("has_msx_music", "true"),
};

// The disk drive is an extra with its own ROM.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const msx = dynamic_cast<const T *>(&target);
	if(kind == Floppy && msx && !msx->has_disk_drive) return "this MSX has no disk drive: set has_disk_drive to true";
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	// MSX ".rom" files are as often plain cartridge dumps for other machines; the BIOS starts a cartridge
	// only by the "AB" that opens it.
	.media = {.platforms = TargetPlatform::MSX | TargetPlatform::FAT12,
	           .unreadable_because = unreadable_because,
	           .marked_cartridges = true,
	           .capped_extensions = "rom", .confidence_cap = 0.85f},
};

} // namespace

const CoreDefinition cores::msx = {
	.id = "brm_msx",
	.display_name = "MSX 1 & 2",
	.machine = Analyser::Machine::MSX,
	.capabilities = 0x005,
	.fps = 59.94,
	.aspect = 4.0 / 3.0,
	.bays = msx_bays,
	.bay_count = std::size(msx_bays),
	.roms = msx_roms,
	.rom_count = std::size(msx_roms),
	.options = msx_options,
	.option_count = std::size(msx_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
