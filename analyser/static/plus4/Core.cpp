// The Commodore Plus/4 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/plus4/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Commodore::Plus4Target;

constexpr MediaBayInfo plus4_bays[] = {
	{"tape0", "Datasette 1531", Tape, 1, 0, 0, "tap|csw|prg"},
	{"fdd0", "1541 Disk Drive", Floppy, 1, 1, 0, "d64|g64|hfe"},
};
constexpr RomInfo plus4_roms[] = {
	{"basic.318006-01.bin", "Plus/4 BASIC 3.5 ROM",
		"Required Commodore Plus/4 BASIC ROM (16 KB).", "bios", 1, {}},
	{"kernal.318004-05.bin", "Plus/4 PAL KERNAL v5",
		"Required Commodore Plus/4 KERNAL ROM (16 KB).", "bios", 1, {}},
	{"1541.bin", "Commodore 1541 ROM",
		"Optional 1541 floppy drive DOS ROM (16 KB).", "rom", 0, {}},
};
constexpr OptionInfo plus4_options[] = {
	{"has_c1541", "Attach 1541 Disk Drive",
		"Connect Commodore 1541 IEC floppy drive.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"S-Video or PAL composite colour output.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_svideo_composite_choices, std::size(display_svideo_composite_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load tapes & disks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionRow target_rows[] = {
	floppy_rule<&T::has_c1541>("has_c1541", false, true),
};

// The 1541 is a drive of its own on the serial bus, attached or not.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const plus4 = dynamic_cast<const T *>(&target);
	if(kind == Floppy && plus4 && !plus4->has_c1541) return "no 1541 disk drive is attached: set has_c1541 to true";
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Plus4, .unmarked_extensions = "prg", .unreadable_because = unreadable_because},
};

} // namespace

const CoreDefinition cores::plus4 = {
	.id = "brm_plus4",
	.display_name = "Commodore Plus/4",
	.machine = Analyser::Machine::Plus4,
	.capabilities = 0x005,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = plus4_bays,
	.bay_count = std::size(plus4_bays),
	.roms = plus4_roms,
	.rom_count = std::size(plus4_roms),
	.options = plus4_options,
	.option_count = std::size(plus4_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
