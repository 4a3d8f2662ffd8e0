// The Sinclair ZX80 / ZX81 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/zx8081/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::ZX8081::Target;

// Programs for both machines share the one bay: "p" and "81" files are for the ZX81, "o" and "80"
// files for the ZX80.
constexpr MediaBayInfo zx8081_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "p|o|81|80|p81|tzx|csw"},
};
// The ROM with 1 in the fifth column is that of the default model, the ZX81. The same 8 KB ROM
// serves a ZX80 when zx80_uses_zx81_rom is on.
constexpr RomInfo zx8081_roms[] = {
	{"zx81.rom", "Sinclair ZX81 ROM",
		"Sinclair ZX81 8 KB BASIC ROM.", "bios", 1, {}},
	{"zx80.rom", "Sinclair ZX80 ROM",
		"Optional Sinclair ZX80 4 KB BASIC ROM.", "bios", 0, {}},
};
constexpr OptionChoice machine_model_choices[] = {
	{"ZX81", "Sinclair ZX81"},
	{"ZX80", "Sinclair ZX80"},
};
// "16KB" is the default and has no row in memory_models below; the other two spellings must match
// their rows there exactly.
constexpr OptionChoice memory_model_choices_zx8081[] = {
	{"Unexpanded", "1 KB (Unexpanded)"},
	{"16KB", "16 KB RAM Pack"},
	{"64KB", "64 KB RAM Pack"},
};
// The first three options shape the target and are marked Reset. The tape motor, play and
// accelerated loading options have no row in target_rows and are marked Live, as they concern a
// running machine.
constexpr OptionInfo zx8081_options[] = {
	{"machine_model", "Sinclair Model",
		"Sinclair ZX81 or ZX80 hardware.",
		"Hardware", Enum, "ZX81", 0, 0, 0, Reset, machine_model_choices, std::size(machine_model_choices)},
	{"memory_model", "RAM Pack",
		"Internal 1 KB or 16 KB / 64 KB RAM pack.",
		"Memory", Enum, "16KB", 0, 0, 0, Reset, memory_model_choices_zx8081, std::size(memory_model_choices_zx8081)},
	{"zx80_uses_zx81_rom", "ZX80 Uses 8K ZX81 ROM",
		"Install upgraded 8 KB ZX81 ROM in a ZX80.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"automatic_tape_motor_control", "Automatic Tape Motor",
		"Auto-start/stop cassette deck on LOAD.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"tape_playing", "Cassette Play",
		"Manual tape transport Play / Stop.",
		"Storage", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Instant-load compatible tape blocks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling machine_models[] = {{"ZX80", false}};
constexpr OptionSpelling memory_models[] = {{"Unexpanded", T::MemoryModel::Unexpanded}, {"64KB", T::MemoryModel::SixtyFourKB}};
// The model becomes a bool: "ZX80" gives false through machine_models, and the default "ZX81"
// gives true. The defaults written here repeat those in zx8081_options, so the two must change
// together.
constexpr OptionRow target_rows[] = {
	choice<&T::is_ZX81>("machine_model", "ZX81", machine_models, true),
	choice<&T::memory_model>("memory_model", "16KB", memory_models, T::MemoryModel::SixteenKB),
	flag<&T::ZX80_uses_ZX81_ROM>("zx80_uses_zx81_rom", "false"),
};

// There is no unreadable_because, since the only bay is the cassette deck and no option takes it
// away.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::ZX8081},
};

} // namespace

// Each count is taken from its array, so a new row is picked up without an edit here. The arrays
// are static and last as long as the definition.
const CoreDefinition cores::zx8081 = {
	.id = "brm_zx8081",
	.display_name = "Sinclair ZX80 / ZX81",
	.machine = Analyser::Machine::ZX8081,
	.capabilities = 0x081,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = zx8081_bays,
	.bay_count = std::size(zx8081_bays),
	.roms = zx8081_roms,
	.rom_count = std::size(zx8081_roms),
	.options = zx8081_options,
	.option_count = std::size(zx8081_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
