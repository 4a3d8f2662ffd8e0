// The Tandy CoCo 1/2 & Dragon core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/coco/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::TandyCoCo::Target;

// The cartridge and floppy bays exclude each other: has_disk_drive decides which of them
// unreadable_because lets through. The cassette bay is open either way.
constexpr MediaBayInfo coco_bays[] = {
	{"cart0", "Program Pak Slot", Cartridge, 0, 0, 0, "ccc|rom|bin"},
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "dsk"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cas|csw"},
};
// Only the Color BASIC image is marked 1, as required; the rest are marked 0, the Dragon images
// included.
constexpr RomInfo coco_roms[] = {
	{"Color Basic v1.3 (1982) (Tandy).rom", "Tandy Color BASIC 1.3",
		"CoCo Color BASIC ROM (8 KB; 1.0-1.4 supported).", "bios", 1, {}},
	{"extbas11.rom", "Extended Color BASIC 1.1",
		"Optional CoCo Extended BASIC (8 KB).", "bios", 0, {}},
	{"disk11.rom", "CoCo Disk BASIC 1.1",
		"Optional CoCo Disk Extended BASIC (8 KB).", "rom", 0, {}},
	{"d32.rom", "Dragon 32 ROM",
		"Optional Dragon 32 BASIC ROM (16 KB).", "bios", 0, {}},
	{"d64rom1.rom", "Dragon 64 ROM 1",
		"Optional Dragon 64 32K mode ROM (16 KB).", "bios", 0, {}},
	{"d64rom2.rom", "Dragon 64 ROM 2",
		"Optional Dragon 64 64K mode ROM (16 KB).", "bios", 0, {}},
};
constexpr OptionChoice model_choices_coco[] = {
	{"TandyCoCo", "Tandy Color Computer 1/2 (NTSC)"},
	{"Dragon", "Dragon 32 / 64 (PAL)"},
};
constexpr OptionChoice memory_size_choices_coco[] = {
	{"32KB", "32 KB"},
	{"64KB", "64 KB"},
};
// Apart from "Any", each value needs the same spelling in rom_versions. V11OrAbove is also what
// the static analyser picks for a disk with a boot track, which it starts with the DOS command.
constexpr OptionChoice rom_version_choices[] = {
	{"Any", "Any Available"},
	{"V11OrAbove", "v1.1 or Above"},
	{"V10", "Color BASIC 1.0"},
	{"V11", "Color BASIC 1.1"},
	{"V12", "Color BASIC 1.2"},
	{"V13", "Color BASIC 1.3"},
};
// The first four rows have partners in target_rows under the same keys, and their defaults must
// match those given there. The display and media loading rows are Live and have none, so they do
// not shape the target.
constexpr OptionInfo coco_options[] = {
	{"model", "Machine Family",
		"Tandy CoCo (NTSC) or Dragon 32/64 (PAL).",
		"Hardware", Enum, "TandyCoCo", 0, 0, 0, Reset, model_choices_coco, std::size(model_choices_coco)},
	{"memory_size", "RAM Size",
		"32 KB or 64 KB system memory.",
		"Memory", Enum, "64KB", 0, 0, 0, Reset, memory_size_choices_coco, std::size(memory_size_choices_coco)},
	{"rom_version", "BASIC ROM Version",
		"Required Color BASIC revision.",
		"Hardware", Enum, "Any", 0, 0, 0, Reset, rom_version_choices, std::size(rom_version_choices)},
	{"has_disk_drive", "Floppy Controller",
		"Attach Disk BASIC floppy controller.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"Composite Colour (artifact colours!), S-Video, RGB, Mono.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_any_choices, std::size(display_any_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"Dragon", T::Model::Dragon}};
// Only the value that differs from the default is spelled out: "32KB" gives ThirtyTwoKB, while
// "64KB" is not found and takes the fallback, SixtyFourKB. The models table works the same way for
// "TandyCoCo".
constexpr OptionSpelling memory_sizes[] = {{"32KB", T::MemorySize::ThirtyTwoKB}};
// The order here does not follow the menu's; values are matched by their text, so only the
// spelling counts.
constexpr OptionSpelling rom_versions[] = {
	{"V10", T::ROMVersion::V10}, {"V11", T::ROMVersion::V11}, {"V12", T::ROMVersion::V12}, {"V13", T::ROMVersion::V13}, {"V11OrAbove", T::ROMVersion::V11OrAbove},
};
// The last argument of each choice is the fallback for text without a spelling, so it has to stand
// for the same setting as the default text before it, as "Any" does with ROMVersion::Any.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "TandyCoCo", models, T::Model::TandyCoCo),
	choice<&T::memory_size>("memory_size", "64KB", memory_sizes, T::MemorySize::SixtyFourKB),
	choice<&T::rom_version>("rom_version", "Any", rom_versions, T::ROMVersion::Any),
	floppy_rule<&T::has_disk_drive>("has_disk_drive", false, true),
};

// The disk interface is a cartridge: it brings the drives and Disk BASIC, and fills the slot that a
// Program Pak would go in.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// Both refusals depend on has_disk_drive, which the base type lacks, so a target of another
	// type gets no objection.
	const auto *const coco = dynamic_cast<const T *>(&target);
	if(!coco) return nullptr;
	if(kind == Floppy && !coco->has_disk_drive) return "this machine has no disk interface: set has_disk_drive to true";
	// With has_disk_drive true, a floppy passes the test above and a cartridge is refused here;
	// with it false, the floppy is refused and the cartridge passes. The message also asks for no
	// mounted disk, since a disk needs the interface that fills the slot.
	if(kind == Cartridge && coco->has_disk_drive) {
		return "the disk interface fills the cartridge slot: set has_disk_drive to false, with no disk mounted";
	}
	// Tapes always end up here, as neither test concerns them.
	return nullptr;
}

// The extensions listed as unmarked are ones that do not point to this machine alone: "bin" is
// also taken by the Atari 2600's slot and "csw" by the BBC Micro's cassette deck. The bays' other
// extensions, ccc, dsk and cas, are left out of the list.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::CoCo, .unmarked_extensions = "rom|bin|csw", .unreadable_because = unreadable_because},
};

} // namespace

// One definition serves both machine families, so its figures are fixed for the core: 59.94 is the
// NTSC rate, in line with the default model, and choosing Dragon does not alter this field.
const CoreDefinition cores::coco = {
	.id = "brm_coco",
	.display_name = "Tandy CoCo 1/2 & Dragon",
	.machine = Analyser::Machine::CoCo,
	.capabilities = 0x009,
	.fps = 59.94,
	.aspect = 4.0 / 3.0,
	.bays = coco_bays,
	.bay_count = std::size(coco_bays),
	.roms = coco_roms,
	.rom_count = std::size(coco_roms),
	.options = coco_options,
	.option_count = std::size(coco_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
