// The Thomson MO5 / MO6 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/thomsonmo/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Thomson::MOTarget;

constexpr MediaBayInfo thomson_mo_bays[] = {
	{"cart0", "MEMO5 Cartridge", Cartridge, 0, 0, 0, "m5|rom"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "k5|k7|lep|csw"},
	{"fdd0", "CD90-640 Floppy", Floppy, 1, 1, 0, "fd|sap"},
};
// The default model, MO6v3, is the one whose ROM has 1 in the fifth column; the rows described as
// optional have 0. A change of default model would have to move that 1 as well.
constexpr RomInfo thomson_mo_roms[] = {
	{"mo6-v3.rom", "Thomson MO6 v3 ROM",
		"Thomson MO6 v3 ROM (64 KB).", "bios", 1, {}},
	{"mo6-v2.rom", "Thomson MO6 v2 ROM",
		"Optional Thomson MO6 v2 ROM (64 KB).", "bios", 0, {}},
	{"mo6-v1.rom", "Thomson MO6 v1 ROM",
		"Optional Thomson MO6 v1 ROM (64 KB).", "bios", 0, {}},
	{"mo5-v1.1.rom", "Thomson MO5 v1.1 ROM",
		"Optional Thomson MO5 v1.1 ROM (16 KB).", "bios", 0, {}},
	{"mo5-v1.0.rom", "Thomson MO5 v1.0 ROM",
		"Optional Thomson MO5 v1.0 ROM (16 KB).", "bios", 0, {}},
	{"pc128.rom", "Olivetti Prodest 128",
		"Optional Olivetti Prodest 128 ROM (64 KB).", "bios", 0, {}},
	{"cd90-640.rom", "CD90-640 Floppy ROM",
		"Optional CD90-640 disk controller ROM.", "rom", 0, {}},
};
// The first string of each row is the spelling that the models table below turns into an
// enumerator. MO6v3 has no row there, because it is the fallback of the "model" rule.
constexpr OptionChoice model_choices_thomson_mo[] = {
	{"MO6v3", "Thomson MO6 (v3, 128 KB)"},
	{"MO6v2", "Thomson MO6 (v2, 128 KB)"},
	{"MO6v1", "Thomson MO6 (v1, 128 KB)"},
	{"MO5v11", "Thomson MO5 (v1.1, 48 KB)"},
	{"MO5v1", "Thomson MO5 (v1.0, 48 KB)"},
	{"Prodest128", "Olivetti Prodest PC 128"},
};
constexpr OptionChoice floppy_choices[] = {
	{"None", "None"},
	{"CD90_640", "CD90-640 Floppy Controller"},
};
// The two options that shape the target, model and floppy, are marked Reset. Accelerated loading
// has no row in target_rows and is marked Live.
constexpr OptionInfo thomson_mo_options[] = {
	{"model", "Thomson Model",
		"MO5, MO6, or Olivetti Prodest PC 128.",
		"Hardware", Enum, "MO6v3", 0, 0, 0, Reset, model_choices_thomson_mo, std::size(model_choices_thomson_mo)},
	{"floppy", "Floppy Interface",
		"Attach Thomson CD90-640 floppy controller.",
		"Storage", Enum, "None", 0, 0, 0, Reset, floppy_choices, std::size(floppy_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load K5/K7 tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {
	{"MO5v1", T::Model::MO5v1}, {"MO5v11", T::Model::MO5v11}, {"MO6v1", T::Model::MO6v1}, {"MO6v2", T::Model::MO6v2}, {"Prodest128", T::Model::Prodest128},
};
// "None" needs no spelling of its own, since the rule below names T::Floppy::None directly.
constexpr OptionSpelling floppies[] = {{"CD90_640", T::Floppy::CD90_640}};
// The keys and default spellings here must agree with thomson_mo_options: "MO6v3" stands there, in
// this rule and, as an enumerator, in MOTarget's own default.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "MO6v3", models, T::Model::MO6v3),
	floppy_rule<&T::floppy>("floppy", T::Floppy::None, T::Floppy::CD90_640, floppies),
};

// The drives come with the CD90-640 controller.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// The cast gives null for a target of another type, which then raises no objection.
	const auto *const mo = dynamic_cast<const T *>(&target);
	// With floppy at None, a disk bay gets this message; with CD90_640 it gets null, meaning
	// nothing stands in the way. Cartridge and tape bays get null whatever the controller.
	if(kind == Floppy && mo && mo->floppy == T::Floppy::None) return "no floppy controller is fitted: set floppy to CD90_640";
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::ThomsonMO, .unreadable_because = unreadable_because},
};

} // namespace

// The tables are namespace-scope arrays, so they last as long as this definition does. Counts come
// from std::size, so adding a row needs no second edit. The named members have to stay in the
// order in which CoreDefinition declares them.
const CoreDefinition cores::thomson_mo = {
	.id = "brm_thomson_mo",
	.display_name = "Thomson MO5 / MO6",
	.machine = Analyser::Machine::ThomsonMO,
	.capabilities = 0x005,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = thomson_mo_bays,
	.bay_count = std::size(thomson_mo_bays),
	.roms = thomson_mo_roms,
	.rom_count = std::size(thomson_mo_roms),
	.options = thomson_mo_options,
	.option_count = std::size(thomson_mo_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
