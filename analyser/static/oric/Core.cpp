// The Oric 1 / Atmos core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/oric/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Oric::Target;

constexpr MediaBayInfo oric_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "tap|csw"},
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|hfe"},
};
// Only basic11.rom has 1 in the column before the braces, and only its description doesn't say
// "Optional": it belongs to BASIC11, the default model below.
constexpr RomInfo oric_roms[] = {
	{"basic11.rom", "Oric Atmos BASIC 1.1",
		"Oric Atmos system ROM (16 KB).", "bios", 1, {}},
	{"basic10.rom", "Oric-1 BASIC 1.0",
		"Optional Oric-1 system ROM (16 KB).", "bios", 0, {}},
	{"pravetz.rom", "Pravetz 8D BASIC",
		"Optional Pravetz 8D ROM (16 KB).", "bios", 0, {}},
	{"colour.rom", "Oric Colour PROM",
		"Optional composite colour PROM (128/256 B).", "rom", 0, {}},
	{"microdisc.rom", "Microdisc ROM",
		"Optional Microdisc FDC ROM (8 KB).", "rom", 0, {}},
	{"jasmin.rom", "Jasmin ROM",
		"Optional Jasmin FDC ROM (2 KB).", "rom", 0, {}},
	{"bd500.rom", "Byte Drive 500 ROM",
		"Optional BD500 FDC ROM (8 KB).", "rom", 0, {}},
	{"8dos.rom", "Pravetz 8DOS Boot ROM",
		"Optional Pravetz 8D FDC ROM (512 B).", "rom", 0, {}},
};
constexpr OptionChoice rom_choices[] = {
	{"BASIC11", "Oric Atmos (BASIC 1.1)"},
	{"BASIC10", "Oric-1 (BASIC 1.0)"},
	{"Pravetz", "Pravetz 8D"},
};
constexpr OptionChoice disk_interface_choices[] = {
	{"None", "None"},
	{"Microdisc", "Microdisc"},
	{"Jasmin", "Jasmin"},
	{"BD500", "Byte Drive 500"},
	{"Pravetz", "Pravetz 8DOS"},
};
constexpr OptionChoice processor_choices[] = {
	{"MOS6502", "MOS 6502 (Standard)"},
	{"WDC65816", "WDC 65816 (16-bit Upgrade)"},
};
// The keys rom, disk_interface and processor recur in target_rows, so renaming one here means
// renaming it there. Those three are marked Reset; display and accelerate_media_loading are marked
// Live and have no row in target_rows.
constexpr OptionInfo oric_options[] = {
	{"rom", "Oric Model / ROM",
		"Oric-1, Atmos, or Pravetz 8D firmware.",
		"Hardware", Enum, "BASIC11", 0, 0, 0, Reset, rom_choices, std::size(rom_choices)},
	{"disk_interface", "Disk Controller",
		"Floppy disk controller interface.",
		"Storage", Enum, "None", 0, 0, 0, Reset, disk_interface_choices, std::size(disk_interface_choices)},
	{"processor", "CPU",
		"MOS 6502 or WDC 65816 accelerator.",
		"Hardware", Enum, "MOS6502", 0, 0, 0, Reset, processor_choices, std::size(processor_choices)},
	{"display", "Video Output",
		"RGB, S-Video, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_any_choices, std::size(display_any_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling roms[] = {{"BASIC10", T::ROM::BASIC10}, {"Pravetz", T::ROM::Pravetz}};
// None has no spelling here because target_rows hands it to floppy_rule directly. The other four
// must match the first column of disk_interface_choices letter for letter.
constexpr OptionSpelling disk_interfaces[] = {
	{"Microdisc", T::DiskInterface::Microdisc}, {"Jasmin", T::DiskInterface::Jasmin}, {"BD500", T::DiskInterface::BD500}, {"Pravetz", T::DiskInterface::Pravetz},
};
constexpr OptionSpelling processors[] = {{"WDC65816", T::Processor::WDC65816}};
// Each row ties an option's key to the Target member named in its template argument. The default
// is given twice to choice, as text and as an enumerator, and the two must agree: "BASIC11" with
// T::ROM::BASIC11, "MOS6502" with T::Processor::MOS6502. That is why neither appears in the
// spelling tables above.
constexpr OptionRow target_rows[] = {
	choice<&T::rom>("rom", "BASIC11", roms, T::ROM::BASIC11),
	floppy_rule<&T::disk_interface>("disk_interface", T::DiskInterface::None, T::DiskInterface::Microdisc, disk_interfaces),
	choice<&T::processor>("processor", "MOS6502", processors, T::Processor::MOS6502),
};

// Every disk drive comes with one of the disk interfaces.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// The cast gives null for a target of another machine, which then falls through to the null
	// return: no reason to refuse.
	const auto *const oric = dynamic_cast<const T *>(&target);
	// With the interface at None, a floppy gets the message while a tape gets null. The message
	// lists the spellings a user can set, so a new interface needs adding to it as well.
	if(kind == Floppy && oric && oric->disk_interface == T::DiskInterface::None) {
		return "this Oric has no disk interface: set disk_interface to Microdisc, Jasmin, BD500 or Pravetz";
	}
	return nullptr;
}

// Media fields that aren't named here keep their default values; no cartridge rules are set, as
// the Oric has no cartridge bay above.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Oric, .unreadable_because = unreadable_because},
};

} // namespace

// The definition points into the tables above, which last as long as the program does. The counts
// come from std::size, so adding a row to a table needs no change here.
const CoreDefinition cores::oric = {
	.id = "brm_oric",
	.display_name = "Oric 1 / Atmos",
	.machine = Analyser::Machine::Oric,
	.capabilities = 0x005,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = oric_bays,
	.bay_count = std::size(oric_bays),
	.roms = oric_roms,
	.rom_count = std::size(oric_roms),
	.options = oric_options,
	.option_count = std::size(oric_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
