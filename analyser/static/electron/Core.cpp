// The Acorn Electron core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/electron/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Acorn::ElectronTarget;

constexpr MediaBayInfo electron_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "uef|csw"},
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "ssd|dsd|adf|adl|hfe"},
	{"cart0", "Plus 1 Cartridge", Cartridge, 0, 0, 0, "rom"},
	{"hdd0", "IDE Hard Disk", HDD, 0, 0, 0, "dat"},
};
constexpr RomInfo electron_roms[] = {
	{"os.rom", "Electron MOS 1.00",
		"Required Acorn Electron MOS ROM (16 KB).", "bios", 1, {}},
	{"basic.rom", "Acorn BASIC II",
		"Required Acorn BASIC II ROM (16 KB).", "bios", 1, {}},
	{"adfs.rom", "Acorn ADFS ROM",
		"Optional Acorn Plus 3 ADFS ROM (16 KB).", "rom", 0, {}},
	{"ADFS-E00_1.rom", "PRES ADFS E00 Slot 1",
		"Optional PRES E00 ADFS ROM part 1 (16 KB).", "rom", 0, {}},
	{"ADFS-E00_2.rom", "PRES ADFS E00 Slot 2",
		"Optional PRES E00 ADFS ROM part 2 (16 KB).", "rom", 0, {}},
	{"DFS-1770-2.20.rom", "1770 DFS 2.20 ROM",
		"Optional Acorn 1770 DFS ROM (16 KB).", "rom", 0, {}},
	{"ELK130E.rom", "IDE ADFS 1.03 ROM",
		"Optional IDE-modified ADFS 1.03 ROM (16 KB).", "rom", 0, {}},
	{"AP6v133.rom", "PRES Advanced Plus 6",
		"Optional PRES AP6 utility ROM (8 KB).", "rom", 0, {}},
	{"plus1.rom", "Acorn Plus 1 ROM",
		"Optional Acorn Plus 1 interface ROM (8 KB).", "rom", 0, {}},
};
constexpr OptionInfo electron_options[] = {
	{"has_acorn_adfs", "Acorn ADFS (Plus 3)",
		"Install Acorn ADFS floppy controller & ROM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_pres_adfs", "PRES E00 ADFS",
		"Install PRES E00 ADFS controller & ROMs.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_dfs", "1770 DFS Controller",
		"Install 1770 DFS floppy controller & ROM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_ap6_rom", "PRES Advanced Plus 6",
		"Install PRES AP6 ROM in slot 15.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_sideways_ram", "Sideways RAM",
		"Enable writable sideways RAM banks.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"Video signal path (RGB, Composite Colour, Mono).",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_rgb_composite_mono_choices, std::size(display_rgb_composite_mono_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes automatically.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionRow target_rows[] = {
	flag<&T::has_acorn_adfs>("has_acorn_adfs", "false"),
	flag<&T::has_pres_adfs>("has_pres_adfs", "false"),
	flag<&T::has_dfs>("has_dfs", "false"),
	flag<&T::has_ap6_rom>("has_ap6_rom", "false"),
	flag<&T::has_sideways_ram>("has_sideways_ram", "false"),
};

// A disc filing system brings the Plus 3's disc interface; without one, nothing reads a disc.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const electron = dynamic_cast<const T *>(&target);
	if(kind == Floppy && electron && !electron->has_dfs && !electron->has_acorn_adfs && !electron->has_pres_adfs) {
		return "this Electron has no disc interface: set has_dfs, has_acorn_adfs or has_pres_adfs to true";
	}
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	// A Plus 1 cartridge is a sideways ROM, which the MOS enters only by its header.
	.media = {.platforms = TargetPlatform::AcornElectron, .unreadable_because = unreadable_because, .marked_cartridges = true},
};

} // namespace

const CoreDefinition cores::electron = {
	.id = "brm_electron",
	.display_name = "Acorn Electron",
	.machine = Analyser::Machine::Electron,
	.capabilities = 0x001,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = electron_bays,
	.bay_count = std::size(electron_bays),
	.roms = electron_roms,
	.rom_count = std::size(electron_roms),
	.options = electron_options,
	.option_count = std::size(electron_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
