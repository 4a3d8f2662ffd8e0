// The BBC Micro core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/bbcmicro/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Acorn::BBCMicroTarget;

// The cassette bay is listed, yet unreadable_because turns down every tape whatever the options
// say. Discs depend on the two filing system options.
constexpr MediaBayInfo bbcmicro_bays[] = {
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "ssd|dsd|adf|adl|hfe"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "uef|csw"},
};
// The number after the kind is 1 for the two images the machine cannot do without, the OS and
// BASIC, and 0 for the optional ones.
constexpr RomInfo bbcmicro_roms[] = {
	{"os12.rom", "BBC Micro MOS 1.20",
		"Required BBC Model B OS 1.20 ROM (16 KB).", "bios", 1, {}},
	{"basic.rom", "Acorn BASIC II",
		"Required Acorn BASIC II ROM (16 KB).", "bios", 1, {}},
	{"dfs-2.26.rom", "Acorn 1770 DFS 2.26",
		"Optional 1770 DFS filing system (16 KB).", "rom", 0, {}},
	{"adfs-1.30.rom", "Acorn ADFS 1.30",
		"Optional ADFS filing system (16 KB).", "rom", 0, {}},
	{"ADT-1.40.rom", "Advanced Disc Toolkit 1.40",
		"Optional ADT utility ROM (16 KB).", "rom", 0, {}},
	{"TUBE110.rom", "6502 Tube Co-Processor ROM",
		"Optional 6502 second processor ROM (2 KB).", "rom", 0, {}},
	{"Z80_122.rom", "Z80 Tube Co-Processor ROM",
		"Optional Z80 second processor ROM (4 KB).", "rom", 0, {}},
};
// "None" has no spelling in tube_processors; it reaches TubeProcessor::None as the fallback of its
// row in target_rows.
constexpr OptionChoice tube_processor_choices[] = {
	{"None", "None"},
	{"WDC65C02", "Acorn 6502 Second Processor (3 MHz)"},
	{"Z80", "Acorn Z80 Second Processor (6 MHz)"},
};
// Defaults are written twice, here and in target_rows, and the two must agree: has_1770dfs is
// "true" in both. The dynamic crop option is Live and has no row there, so it plays no part in
// making the target.
constexpr OptionInfo bbcmicro_options[] = {
	{"has_1770dfs", "1770 DFS Controller",
		"Install Acorn 1770 DFS controller & ROM.",
		"Storage", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"has_adfs", "ADFS Controller",
		"Install Acorn ADFS ROM.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_sideways_ram", "Sideways RAM",
		"Enable writable sideways RAM banks.",
		"Hardware", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"has_beebsid", "BeebSID Sound Card",
		"Install MOS SID synthesizer expansion.",
		"Audio", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"tube_processor", "Tube Second Processor",
		"Attach external Tube co-processor.",
		"Hardware", Enum, "None", 0, 0, 0, Reset, tube_processor_choices, std::size(tube_processor_choices)},
	{"select_visible_area_dynamically", "Dynamic Visible Area Crop",
		"Automatically crop CRT borders.",
		"Video & CRT", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling tube_processors[] = {{"WDC65C02", T::TubeProcessor::WDC65C02}, {"Z80", T::TubeProcessor::Z80}};
// The text after each key is the default. For has_1770dfs it is "true" although the target's own
// field starts as false, so a machine made from untouched options has a disc interface. In the
// last row "Z80" gives TubeProcessor::Z80, and a value without a spelling gives None.
constexpr OptionRow target_rows[] = {
	flag<&T::has_1770dfs>("has_1770dfs", "true"),
	flag<&T::has_adfs>("has_adfs", "false"),
	flag<&T::has_sideways_ram>("has_sideways_ram", "true"),
	flag<&T::has_beebsid>("has_beebsid", "false"),
	choice<&T::tube_processor>("tube_processor", "None", tube_processors, T::TubeProcessor::None),
};

// Nothing is attached to the 6850, so no tape is ever read; a disc needs the 1770 interface that a disc
// filing system brings.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// Tested before the target is looked at, because no setting changes the answer.
	if(kind == Tape) return "the BBC Micro has no cassette interface (nothing is attached to its 6850)";
	// The rule receives the base type, so the cast yields null for a target of another machine,
	// and the disc test below is then skipped.
	const auto *const bbc = dynamic_cast<const T *>(&target);
	// Either filing system is enough, so both must be off for a refusal. With the defaults, DFS on
	// and ADFS off, a floppy passes; turning DFS off without turning ADFS on brings the message.
	if(kind == Floppy && bbc && !bbc->has_1770dfs && !bbc->has_adfs) {
		return "this BBC Micro has no disc interface: set has_1770dfs or has_adfs to true";
	}
	// Null means there is no objection to the medium.
	return nullptr;
}

// Media marked for the Model A, the Model B or the Master all lead to this one core, so the
// platform bits are combined.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::BBCModelA | TargetPlatform::BBCModelB | TargetPlatform::BBCMaster,
	           .unreadable_because = unreadable_because},
};

} // namespace

// Both tables and their counts come from the arrays above, so new rows are picked up without a
// change here. The 50 frames a second are the PAL rate.
const CoreDefinition cores::bbcmicro = {
	.id = "brm_bbcmicro",
	.display_name = "BBC Micro",
	.machine = Analyser::Machine::BBCMicro,
	.capabilities = 0x009,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = bbcmicro_bays,
	.bay_count = std::size(bbcmicro_bays),
	.roms = bbcmicro_roms,
	.rom_count = std::size(bbcmicro_roms),
	.options = bbcmicro_options,
	.option_count = std::size(bbcmicro_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
