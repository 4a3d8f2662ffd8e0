// The Atari 2600 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/atari2600/Cartridge.hpp"
#include "analyser/static/atari2600/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Atari2600::Target;

// Both extensions fit the slot, but they carry different weight: target_rules names only a26 as
// the core's own, while a ".bin" file has to get through the strict form of
// check_atari2600_cartridge.
constexpr MediaBayInfo atari2600_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "a26|bin"},
};
// The first string of each entry is the option's stored value and must match a spelling in
// paging_models letter for letter. "Atari8k" is found there and gives PagingModel::Atari8k; "Auto"
// has no spelling on purpose, so it falls to KeepField. A new mapper therefore needs an entry in
// both tables, or choosing it would act like "Auto".
constexpr OptionChoice paging_model_choices[] = {
	{"Auto", "Auto-Detect Mapper"},
	{"None", "Standard 2K / 4K"},
	{"Atari8k", "Atari 8K (F8)"},
	{"Atari16k", "Atari 16K (F6)"},
	{"Atari32k", "Atari 32K (F4)"},
	{"ActivisionStack", "Activision FE"},
	{"ParkerBros", "Parker Bros E0"},
	{"Tigervision", "Tigervision 3F"},
	{"CBSRamPlus", "CBS RAM Plus FA"},
	{"MNetwork", "M-Network E7"},
	{"CommaVid", "CommaVid CV"},
	{"MegaBoy", "MegaBoy"},
	{"Pitfall2", "Pitfall II (DPC)"},
};
// Both difficulty switches use this list, the right one too, so a change here shows in both rows.
constexpr OptionChoice switch_left_difficulty_choices[] = {
	{"B", "B (Beginner / Standard)"},
	{"A", "A (Expert / Pro)"},
};
// Only the two Reset rows, paging_model and uses_superchip, have partners in target_rows and so
// shape the target; the Live console switches have none. Their keys must stay the same in both
// tables. Enum rows pass their choices with std::size of the same array, and Bool rows pass
// nullptr and 0.
constexpr OptionInfo atari2600_options[] = {
	{"paging_model", "Cartridge Mapper",
		"Bank-switching mapper override (or Auto).",
		"Hardware", Enum, "Auto", 0, 0, 0, Reset, paging_model_choices, std::size(paging_model_choices)},
	{"uses_superchip", "Atari SuperChip RAM",
		"Enable 128-byte on-cartridge SuperChip RAM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"switch_tv_color", "TV Type: Colour",
		"Console TV Type switch (ON=Colour, OFF=B&W).",
		"Console Switches", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"switch_left_difficulty", "Left Difficulty Switch",
		"Player 1 difficulty toggle (A/B).",
		"Console Switches", Enum, "B", 0, 0, 0, Live, switch_left_difficulty_choices, std::size(switch_left_difficulty_choices)},
	{"switch_right_difficulty", "Right Difficulty Switch",
		"Player 2 difficulty toggle (A/B).",
		"Console Switches", Enum, "B", 0, 0, 0, Live, switch_left_difficulty_choices, std::size(switch_left_difficulty_choices)},
	{"switch_select", "Game Select Switch",
		"Hold/release console Game Select switch.",
		"Console Switches", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	{"switch_reset", "Game Reset Switch",
		"Hold/release console Game Reset switch.",
		"Console Switches", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling paging_models[] = {
	{"None", T::PagingModel::None}, {"CommaVid", T::PagingModel::CommaVid}, {"Atari8k", T::PagingModel::Atari8k},
	{"Atari16k", T::PagingModel::Atari16k}, {"Atari32k", T::PagingModel::Atari32k},
	{"ActivisionStack", T::PagingModel::ActivisionStack}, {"ParkerBros", T::PagingModel::ParkerBros},
	{"Tigervision", T::PagingModel::Tigervision}, {"CBSRamPlus", T::PagingModel::CBSRamPlus},
	{"MNetwork", T::PagingModel::MNetwork}, {"MegaBoy", T::PagingModel::MegaBoy}, {"Pitfall2", T::PagingModel::Pitfall2},
};
// "Auto", or anything else, keeps the paging model that analysis found.
constexpr OptionRow target_rows[] = {
	choice<&T::paging_model>("paging_model", "", paging_models, KeepField, OptionRow::Applies::WhenSet),
	flag<&T::uses_superchip>("uses_superchip", "false", OptionRow::Applies::WhenSet),
};

// The check is passed as a plain function pointer, so its signature has to keep matching the one
// that the media rules expect: file, strictness, then an optional error text.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Atari2600,
	           .passes = check_atari2600_cartridge,
	           .session_needs_medium = true,
	           .no_medium = "No Atari 2600 cartridge mounted.",
	           .invalid_medium = "Invalid Atari 2600 cartridge image.",
	           .own_extensions = "a26",
	           .checks_raw_dumps = true},
};

} // namespace

// The counts are taken from the arrays themselves, so adding a row needs no edit here. There is no
// ROM table, hence the null pointer paired with a count of 0. The tables are namespace-scope
// constants, so the pointers stay valid for the whole run.
const CoreDefinition cores::atari2600 = {
	.id = "brm_atari2600",
	.display_name = "Atari 2600",
	.machine = Analyser::Machine::Atari2600,
	.capabilities = 0x344,
	.fps = 60.0,
	.aspect = 4.0 / 3.0,
	.bays = atari2600_bays,
	.bay_count = std::size(atari2600_bays),
	.roms = nullptr,
	.rom_count = 0,
	.options = atari2600_options,
	.option_count = std::size(atari2600_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
