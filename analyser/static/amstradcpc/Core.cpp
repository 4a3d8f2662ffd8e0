// The Amstrad CPC core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/amstradcpc/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::AmstradCPC::Target;

constexpr MediaBayInfo cpc_bays[] = {
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|hfe|ipf"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cdt|csw"},
};
constexpr RomInfo cpc_roms[] = {
	{"os464.rom", "CPC 464 OS ROM",
		"Amstrad CPC 464 firmware ROM (16 KB).", "bios", 0, {}},
	{"basic464.rom", "CPC 464 BASIC ROM",
		"Amstrad CPC 464 Locomotive BASIC (16 KB).", "bios", 0, {}},
	{"os664.rom", "CPC 664 OS ROM",
		"Amstrad CPC 664 firmware ROM (16 KB).", "bios", 0, {}},
	{"basic664.rom", "CPC 664 BASIC ROM",
		"Amstrad CPC 664 Locomotive BASIC (16 KB).", "bios", 0, {}},
	{"os6128.rom", "CPC 6128 OS ROM",
		"Amstrad CPC 6128 firmware ROM (16 KB).", "bios", 1, {}},
	{"basic6128.rom", "CPC 6128 BASIC ROM",
		"Amstrad CPC 6128 Locomotive BASIC (16 KB).", "bios", 1, {}},
	{"amsdos.rom", "AMSDOS ROM",
		"Required for CPC 664/6128 disk drive (16 KB).", "rom", 1, {}},
};
constexpr OptionChoice model_choices[] = {
	{"CPC464", "Amstrad CPC 464 (64 KB, Tape)"},
	{"CPC664", "Amstrad CPC 664 (64 KB, Disk)"},
	{"CPC6128", "Amstrad CPC 6128 (128 KB, Disk)"},
};
constexpr OptionInfo cpc_options[] = {
	{"model", "CPC Model",
		"Hardware revision and RAM configuration.",
		"Hardware", Enum, "CPC6128", 0, 0, 0, Reset, model_choices, std::size(model_choices)},
	{"display", "Video Output",
		"RGB monitor or composite colour modulator.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_rgb_composite_choices, std::size(display_rgb_composite_choices)},
	{"select_visible_area_dynamically", "Dynamic Visible Area Crop",
		"Automatically frame overscan borders.",
		"Video & CRT", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"CPC464", T::Model::CPC464}, {"CPC664", T::Model::CPC664}};
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "CPC6128", models, T::Model::CPC6128),
};

// The 464 is the tape machine: it has no disc controller and no drive.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const cpc = dynamic_cast<const T *>(&target);
	if(kind == Floppy && cpc && cpc->model == T::Model::CPC464) {
		return "the CPC 464 has no disc drive: set model to CPC664 or CPC6128";
	}
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::AmstradCPC, .unreadable_because = unreadable_because},
};

} // namespace

const CoreDefinition cores::cpc = {
	.id = "brm_cpc",
	.display_name = "Amstrad CPC",
	.machine = Analyser::Machine::AmstradCPC,
	.capabilities = 0x005,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = cpc_bays,
	.bay_count = std::size(cpc_bays),
	.roms = cpc_roms,
	.rom_count = std::size(cpc_roms),
	.options = cpc_options,
	.option_count = std::size(cpc_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
