// The Commodore VIC-20 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "utility/TrueText.hpp"

#include <algorithm>
#include <iterator>
#include <string>

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Commodore::Vic20Target;

// The cartridge slot and the datasette both take "prg", so that extension alone doesn't settle
// which bay a file belongs in.
constexpr MediaBayInfo vic20_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "prg|bin"},
	{"tape0", "Datasette 1530", Tape, 1, 0, 0, "tap|prg|csw"},
	{"fdd0", "1540 Disk Drive", Floppy, 1, 1, 0, "d64|g64|hfe"},
};
// The ROMs with 1 in the fifth column are BASIC and the pair for the default European region. The
// KERNAL and character ROMs of other regions have 0, as does the 1540's own ROM, which matters
// only with the drive attached.
constexpr RomInfo vic20_roms[] = {
	{"basic.bin", "VIC-20 BASIC v2",
		"Required VIC-20 BASIC ROM (8 KB).", "bios", 1, {}},
	{"kernel-pal.bin", "VIC-20 PAL KERNAL",
		"European PAL KERNAL ROM (8 KB).", "bios", 1, {}},
	{"characters-english.bin", "VIC-20 English Char",
		"English/International character ROM (4 KB).", "font", 1, {}},
	{"kernel-ntsc.bin", "VIC-20 NTSC KERNAL",
		"American NTSC KERNAL ROM (8 KB).", "bios", 0, {}},
	{"kernel-danish.bin", "VIC-20 Danish KERNAL",
		"Optional Danish KERNAL ROM (8 KB).", "bios", 0, {}},
	{"characters-danish.bin", "VIC-20 Danish Char",
		"Optional Danish character ROM (4 KB).", "font", 0, {}},
	{"kernel-japanese.bin", "VIC-20 Japanese KERNAL",
		"Optional Japanese KERNAL ROM (8 KB).", "bios", 0, {}},
	{"characters-japanese.bin", "VIC-20 Japanese Char",
		"Optional Japanese character ROM (4 KB).", "font", 0, {}},
	{"kernel-swedish.bin", "VIC-20 Swedish KERNAL",
		"Optional Swedish KERNAL ROM (8 KB).", "bios", 0, {}},
	{"characters-swedish.bin", "VIC-20 Swedish Char",
		"Optional Swedish character ROM (4 KB).", "font", 0, {}},
	{"1540.bin", "Commodore 1540 ROM",
		"Optional 1540 IEC floppy drive ROM (16 KB).", "rom", 0, {}},
};
// The first strings must match the spellings in the regions table below, apart from European,
// which is the fallback of the "region" rule.
constexpr OptionChoice region_choices[] = {
	{"European", "Europe (PAL)"},
	{"American", "USA (NTSC)"},
	{"Danish", "Denmark (PAL)"},
	{"Japanese", "Japan (NTSC)"},
	{"Swedish", "Sweden (PAL)"},
};
// "8KB" is the total with bank 0 fitted: 5 KB built in plus 3 KB. "32KB" fits all five banks,
// adding 3 + 4 * 8 = 35 KB. The strings are compared exactly in set_ram, so a spelling changed
// here must change there too.
constexpr OptionChoice ram_preset_choices[] = {
	{"Unexpanded", "Unexpanded (5 KB)"},
	{"8KB", "+3 KB (Bank 0)"},
	{"32KB", "Full Expansion (+35 KB)"},
	{"Custom", "Custom Per-Bank Switches"},
};
// Options that reach the target are marked Reset: the region, the RAM preset with its five banks,
// and the drive. The display and accelerated loading have no row in target_rows and are marked
// Live.
constexpr OptionInfo vic20_options[] = {
	{"region", "Region & Video Standard",
		"Selects PAL/NTSC VIC timing and KERNAL/Char ROM.",
		"Hardware", Enum, "European", 0, 0, 0, Reset, region_choices, std::size(region_choices)},
	{"ram_preset", "Memory Expansion Preset",
		"Quick RAM configuration (or Custom banks below).",
		"Memory", Enum, "Unexpanded", 0, 0, 0, Reset, ram_preset_choices, std::size(ram_preset_choices)},
	{"ram_bank0", "RAM Bank 0 (+3 KB)",
		"Enable 3 KB expansion at $0400-$0FFF (Custom).",
		"Memory", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"ram_bank1", "RAM Bank 1 (+8 KB)",
		"Enable 8 KB expansion at $2000-$3FFF (Custom).",
		"Memory", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"ram_bank2", "RAM Bank 2 (+8 KB)",
		"Enable 8 KB expansion at $4000-$5FFF (Custom).",
		"Memory", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"ram_bank3", "RAM Bank 3 (+8 KB)",
		"Enable 8 KB expansion at $6000-$7FFF (Custom).",
		"Memory", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"ram_bank5", "RAM Bank 5 (+8 KB)",
		"Enable 8 KB expansion at $A000-$BFFF (Custom).",
		"Memory", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_c1540", "Attach 1540 Disk Drive",
		"Connect Commodore 1540 IEC floppy drive.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"S-Video or Composite Colour.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_svideo_composite_choices, std::size(display_svideo_composite_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load tapes & disks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling regions[] = {
	{"American", T::Region::American}, {"Danish", T::Region::Danish}, {"Japanese", T::Region::Japanese}, {"Swedish", T::Region::Swedish},
};

// The RAM banks are set together, from the preset: without an analysed target, or when the host set
// the preset or any bank. Only the "Custom" preset reads the banks' own options.
void set_ram(Analyser::Static::Target &target, const OptionSource &options, bool analysed) {
	// The preset comes first, then the banks in the same order as the banks array below, so bank
	// index n has its key at n + 1. Index 4, for example, pairs "ram_bank5" with ram.bank5. A bank
	// added to one array must be added at the matching place in the other.
	static constexpr const char *keys[] = {"ram_preset", "ram_bank0", "ram_bank1", "ram_bank2", "ram_bank3", "ram_bank5"};
	const bool set = std::any_of(std::begin(keys), std::end(keys), [&](const char *key) { return options.has_option(key); });
	// With an analysed target and none of the six options set, the RAM that the analysis chose
	// stays as it is.
	if(analysed && !set) return;

	// The cast isn't checked, so the target passed in must be a Vic20Target; this function belongs
	// only in this core's rules.
	auto &ram = static_cast<T &>(target).enabled_ram;
	bool *const banks[] = {&ram.bank0, &ram.bank1, &ram.bank2, &ram.bank3, &ram.bank5};
	// A bank option set without a preset gets past the test above, but the preset then reads as
	// Unexpanded and the bank's option isn't looked at.
	const std::string preset = options.option_value("ram_preset", "Unexpanded");
	// Each bank is assigned on each call, whichever preset applies, so no bank keeps a value from
	// the analysis or an earlier setting.
	for(size_t bank = 0; bank < std::size(banks); ++bank) {
		// "8KB" turns on index 0 and turns off the other four. A preset that matches none of the
		// three names, "Unexpanded" among them, ends in the last branch and turns all five off.
		if(preset == "8KB") {
			*banks[bank] = bank == 0;
		} else if(preset == "32KB") {
			*banks[bank] = true;
		} else if(preset == "Custom") {
			*banks[bank] = Utility::text_is_true(options.option_value(keys[bank + 1], "false"), Utility::TrueText::AnyCase);
		} else {
			*banks[bank] = false;
		}
	}
}

// One custom row stands for all six RAM options, because a bank can't be worked out without the
// preset; the banks therefore have no rows of their own.
constexpr OptionRow target_rows[] = {
	choice<&T::region>("region", "European", regions, T::Region::European),
	{.key = "ram_preset", .applies = OptionRow::Applies::Custom, .custom = set_ram},
	floppy_rule<&T::has_c1540>("has_c1540", false, true),
};

// The 1540 is a drive of its own on the serial bus, attached or not.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// A target of another type casts to null and raises no objection.
	const auto *const vic20 = dynamic_cast<const T *>(&target);
	// The bay's kind is tested first, so a cartridge or tape passes whether or not the drive is
	// attached; a disk needs has_c1540 to be true.
	if(kind == Floppy && vic20 && !vic20->has_c1540) return "no 1540 disk drive is attached: set has_c1540 to true";
	return nullptr;
}

// The rules tie this core's target type to its rows. The same T must be used in make_default, the
// rows and the cast in set_ram.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	// The Vic-20's datasette reads the C64's recordings, whose TAP files are played at the same clock.
	.media = {.platforms = TargetPlatform::Vic20 | TargetPlatform::Commodore64, .unmarked_extensions = "bin",
	           .unreadable_because = unreadable_because},
};

} // namespace

// The arrays named here have static storage and so outlive any use of the definition. Their
// lengths come from std::size, so rows can be added without touching this block, but its members
// must keep CoreDefinition's declaration order.
const CoreDefinition cores::vic20 = {
	.id = "brm_vic20",
	.display_name = "Commodore VIC-20",
	.machine = Analyser::Machine::Vic20,
	.capabilities = 0x005,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = vic20_bays,
	.bay_count = std::size(vic20_bays),
	.roms = vic20_roms,
	.rom_count = std::size(vic20_roms),
	.options = vic20_options,
	.option_count = std::size(vic20_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
