// The Apple IIgs core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/appleiigs/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::AppleIIgs::Target;

// Both drives take the same list, which mixes 3.5-inch and 5.25-inch formats, so neither bay is
// reserved for one disk size.
constexpr MediaBayInfo apple2gs_bays[] = {
	{"fdd0", "3.5\" / 5.25\" Drive 1", Floppy, 1, 1, 0, "2mg|po|woz|dsk|do|nib|img|image|moof"},
	{"fdd1", "3.5\" / 5.25\" Drive 2", Floppy, 1, 1, 0, "2mg|po|woz|dsk|do|nib|img|image|moof"},
};
// File names don't follow the revision numbers: apple2gs.rom2 is ROM 03 and apple2gs.rom is ROM
// 01. The rows flagged 1 are the ROM 03 pair, matching the default model, and the character ROM,
// which has the same file name as the Enhanced IIe's in the Apple II core.
constexpr RomInfo apple2gs_roms[] = {
	{"apple2gs.rom2", "Apple IIgs ROM 03",
		"Apple IIgs ROM 03 system ROM (256 KB).", "bios", 1, {}},
	{"341s0632-2", "IIgs ROM 03 ADB MCU",
		"Apple IIgs ROM 03 ADB microcontroller (4 KB).", "bios", 1, {}},
	{"apple2e-character.rom", "IIe/IIgs Character ROM",
		"Enhanced IIe/IIgs character ROM (4 KB).", "font", 1, {}},
	{"apple2gs.rom", "Apple IIgs ROM 01",
		"Optional Apple IIgs ROM 01 (128 KB).", "bios", 0, {}},
	{"342-0077-a", "Apple IIgs ROM 00",
		"Optional Apple IIgs ROM 00 (128 KB).", "bios", 0, {}},
};
constexpr OptionChoice model_choices_apple2gs[] = {
	{"ROM03", "Apple IIgs ROM 03"},
	{"ROM01", "Apple IIgs ROM 01"},
	{"ROM00", "Apple IIgs ROM 00"},
};
constexpr OptionChoice memory_model_choices[] = {
	{"256KB", "256 KB"},
	{"1MB", "1 MB"},
	{"8MB", "8 MB"},
};
// The model and memory size are Reset options and have rows in target_rows.
// accelerate_media_loading is Live and has none, so it isn't part of the target.
constexpr OptionInfo apple2gs_options[] = {
	{"model", "ROM Revision",
		"Apple IIgs motherboard ROM revision.",
		"Hardware", Enum, "ROM03", 0, 0, 0, Reset, model_choices_apple2gs, std::size(model_choices_apple2gs)},
	{"memory_model", "Memory Size",
		"Expansion RAM capacity.",
		"Hardware", Enum, "8MB", 0, 0, 0, Reset, memory_model_choices, std::size(memory_model_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Speed up floppy transfers.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"ROM00", T::Model::ROM00}, {"ROM01", T::Model::ROM01}};
// 8MB is missing because its row passes EightMB as the last argument. The strings have to match
// the values in memory_model_choices exactly.
constexpr OptionSpelling memory_models[] = {{"256KB", T::MemoryModel::TwoHundredAndFiftySixKB}, {"1MB", T::MemoryModel::OneMB}};
// The defaults given here, ROM03 and 8MB, agree with both apple2gs_options and the target's own
// initial values; a change to one means changing all three.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "ROM03", models, T::Model::ROM03),
	choice<&T::memory_model>("memory_model", "8MB", memory_models, T::MemoryModel::EightMB),
};

// No unreadable_because is given: the target has no drive controller setting that could leave a
// bay without its card.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::AppleIIgs | TargetPlatform::DiskII},
};

} // namespace

const CoreDefinition cores::apple2gs = {
	.id = "brm_apple2gs",
	.display_name = "Apple IIgs",
	.machine = Analyser::Machine::AppleIIgs,
	.capabilities = 0x00b,
	.fps = 59.92,
	.aspect = 4.0 / 3.0,
	.bays = apple2gs_bays,
	.bay_count = std::size(apple2gs_bays),
	.roms = apple2gs_roms,
	.rom_count = std::size(apple2gs_roms),
	.options = apple2gs_options,
	.option_count = std::size(apple2gs_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
