// The Sega Master System core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/mastersystem/Cartridge.hpp"
#include "analyser/static/mastersystem/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Sega::Target;

// Other consoles' dumps can bear these extensions too, so an extension alone doesn't settle what a
// file is; target_rules adds the header check.
constexpr MediaBayInfo sms_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "sms|sg|bin"},
};
// A cartridge can start without either file. With the slot empty, the console needs the one that
// bios_for picks: the Japanese BIOS for Japan, the Western one for USA, Europe and Brazil.
constexpr RomInfo sms_roms[] = {
	{"bios.sms", "Master System Western BIOS",
		"Optional US/EU BIOS ROM (8 KB). Boots cartridges without BIOS.", "bios", 0, {}},
	{"japanese-bios.sms", "Master System Japanese BIOS",
		"Optional JP BIOS ROM (8 KB).", "bios", 0, {}},
};
// The first text of each choice is the value that the spelling tables below match, so a renamed
// choice must be renamed there as well. "MasterSystem" has no spelling, because it is the fallback
// of its row.
constexpr OptionChoice model_choices_sms[] = {
	{"MasterSystem", "Sega Master System"},
	{"MasterSystem2", "Sega Master System II"},
	{"SG1000", "Sega SG-1000"},
};
constexpr OptionChoice region_choices_sms[] = {
	{"USA", "USA (NTSC 60 Hz)"},
	{"Europe", "Europe (PAL 50 Hz)"},
	{"Japan", "Japan (NTSC 60 Hz + FM)"},
	{"Brazil", "Brazil (PAL-M 60 Hz)"},
};
constexpr OptionChoice paging_scheme_choices[] = {
	{"Auto", "Auto-Detect"},
	{"Sega", "Sega Standard Mapper"},
	{"Codemasters", "Codemasters Mapper"},
};
// The keys "model", "region" and "paging_scheme" recur in target_rows, where their values shape
// the target; these three are marked Reset, while "display" is marked Live. Each default must be
// the value of one of the row's choices.
constexpr OptionInfo sms_options[] = {
	{"model", "Console Model",
		"Master System, Master System II, or SG-1000.",
		"Hardware", Enum, "MasterSystem", 0, 0, 0, Reset, model_choices_sms, std::size(model_choices_sms)},
	{"region", "Region",
		"Video timing & YM2413 FM region.",
		"Hardware", Enum, "USA", 0, 0, 0, Reset, region_choices_sms, std::size(region_choices_sms)},
	{"paging_scheme", "Cartridge Mapper",
		"Bank-switching mapper (Auto / Sega / Codemasters).",
		"Hardware", Enum, "Auto", 0, 0, 0, Reset, paging_scheme_choices, std::size(paging_scheme_choices)},
	{"display", "Video Output",
		"RGB, S-Video, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_any_choices, std::size(display_any_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"SG1000", T::Model::SG1000}, {"MasterSystem2", T::Model::MasterSystem2}};
// "USA" is left out because the region row falls back on it, as it does for a value that matches
// no spelling. Entries are found by their text, so their order need not follow the choices above.
constexpr OptionSpelling regions[] = {{"Japan", T::Region::Japan}, {"Europe", T::Region::Europe}, {"Brazil", T::Region::Brazil}};
// Giving "Auto" an entry here would tie it to one scheme and override what the cartridge's header
// showed.
constexpr OptionSpelling paging_schemes[] = {{"Sega", T::PagingScheme::Sega}, {"Codemasters", T::PagingScheme::Codemasters}};
// "Auto", or anything else, keeps the paging scheme that analysis found.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "MasterSystem", models, T::Model::MasterSystem),
	choice<&T::region>("region", "USA", regions, T::Region::USA),
	choice<&T::paging_scheme>("paging_scheme", "", paging_schemes, KeepField, OptionRow::Applies::WhenHeld),
};

// Files are screened by the cartridge header. For an empty slot,
// master_system_runs_without_cartridge decides: an SG-1000 can't go on, and a Master System can
// only if the BIOS for its region is found.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Sega,
	           .passes = has_master_system_header,
	           .no_medium = "No Sega Master System cartridge mounted.",
	           .runs_without_medium = master_system_runs_without_cartridge,
	           .checks_raw_dumps = true},
};

} // namespace

// Each count is taken from the same array as its pointer, so rows can be added above without
// touching this definition. The arrays and the rules have static storage, which keeps these
// pointers valid for the whole run.
const CoreDefinition cores::sms = {
	.id = "brm_sms",
	.display_name = "Sega Master System",
	.machine = Analyser::Machine::MasterSystem,
	.capabilities = 0x304,
	.fps = 59.94,
	.aspect = 4.0 / 3.0,
	.bays = sms_bays,
	.bay_count = std::size(sms_bays),
	.roms = sms_roms,
	.rom_count = std::size(sms_roms),
	.options = sms_options,
	.option_count = std::size(sms_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
