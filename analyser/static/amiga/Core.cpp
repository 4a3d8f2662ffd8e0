// The Commodore Amiga core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/amiga/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Amiga::Target;

// Both drives accept the same three image types, their extensions joined by bars in one string.
constexpr MediaBayInfo amiga_bays[] = {
	{"fdd0", "DF0: Internal Floppy", Floppy, 1, 1, 0, "adf|ipf|hfe"},
	{"fdd1", "DF1: External Floppy", Floppy, 1, 1, 0, "adf|ipf|hfe"},
};
// Only the 1.3 ROM is marked 1, for required: it is the one behind KS13_A500, the default
// kickstart_version. The rest are marked 0, for optional.
constexpr RomInfo amiga_roms[] = {
	{"Kickstart-v1.3-rev34.5-1987-Commodore-A500-A1000-A2000-CDTV.rom", "Kickstart 1.3 (A500)",
		"Required Amiga 500 Kickstart 1.3 ROM (256 KB; matched by CRC32 or name).", "bios", 1, {}},
	{"Kickstart-v1.2-rev33.166-1986-Commodore-A1000.rom", "Kickstart 1.2",
		"Optional Kickstart 1.2 ROM (256 KB).", "bios", 0, {}},
	{"Kickstart-v2.04-rev37.175-1991-Commodore-A500plus.rom", "Kickstart 2.04 (A500+)",
		"Optional Kickstart 2.04 ROM (512 KB).", "bios", 0, {}},
	{"Kickstart-v3.1-rev40.63-1993-Commodore-A500-A600-A2000.rom", "Kickstart 3.1",
		"Optional Kickstart 3.1 ROM (512 KB).", "bios", 0, {}},
	{"16bit.bin", "DiagROM 1.2.1",
		"Optional Amiga DiagROM 1.2.1 (512 KB).", "bios", 0, {}},
};
// The left-hand strings are the option's values and have to match the spellings used for the
// target further down; the right-hand ones are labels.
constexpr OptionChoice chip_ram_choices[] = {
	{"512KB", "512 KB (A500 Standard)"},
	{"1MB", "1 MB (ECS Agnus)"},
	{"2MB", "2 MB (ECS Extended)"},
};
constexpr OptionChoice fast_ram_choices[] = {
	{"None", "None"},
	{"1MB", "1 MB Fast RAM"},
	{"2MB", "2 MB Fast RAM"},
	{"4MB", "4 MB Fast RAM"},
	{"8MB", "8 MB Fast RAM"},
};
// Kickstart 1.3 is offered twice, for the A500 and the A3000, and each value has its own
// enumerator in the target.
constexpr OptionChoice kickstart_version_choices[] = {
	{"KS13_A500", "Kickstart 1.3 (A500/A2000)"},
	{"KS12", "Kickstart 1.2"},
	{"KS11", "Kickstart 1.1"},
	{"KS10", "Kickstart 1.0"},
	{"KS13_A3000", "Kickstart 1.3 (A3000)"},
	{"KS20", "Kickstart 2.0"},
	{"KS204", "Kickstart 2.04 (A500+)"},
	{"KS205", "Kickstart 2.05 (A600)"},
	{"KS31", "Kickstart 3.1"},
	{"DiagROM121", "DiagROM 1.2.1"},
};
// Each default is one of the option's own choices, and target_rows repeats it, so change the two
// together.
constexpr OptionInfo amiga_options[] = {
	{"chip_ram", "Chip RAM",
		"Custom-chip accessible Chip RAM.",
		"Memory", Enum, "512KB", 0, 0, 0, Reset, chip_ram_choices, std::size(chip_ram_choices)},
	{"fast_ram", "Fast RAM (Zorro II)",
		"Autoconfig Fast RAM expansion.",
		"Memory", Enum, "8MB", 0, 0, 0, Reset, fast_ram_choices, std::size(fast_ram_choices)},
	{"kickstart_version", "Kickstart ROM",
		"Amiga Kickstart ROM revision.",
		"Hardware", Enum, "KS13_A500", 0, 0, 0, Reset, kickstart_version_choices, std::size(kickstart_version_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling chip_rams[] = {{"1MB", T::ChipRAM::OneMegabyte}, {"2MB", T::ChipRAM::TwoMegabytes}};
// 8MB isn't listed, because target_rows names it as the row's default and pairs it with
// EightMegabytes; 4MB, for example, gets FourMegabytes from this table. chip_rams leaves out 512KB
// in the same way.
constexpr OptionSpelling fast_rams[] = {
	{"None", T::FastRAM::None}, {"1MB", T::FastRAM::OneMegabyte}, {"2MB", T::FastRAM::TwoMegabytes}, {"4MB", T::FastRAM::FourMegabytes},
};
// KS13_A500 is the one choice left out, being the default in target_rows. A value added to
// kickstart_version_choices needs its enumerator paired with it here.
constexpr OptionSpelling kickstarts[] = {
	{"KS10", T::KickstartVersion::KS10}, {"KS11", T::KickstartVersion::KS11}, {"KS12", T::KickstartVersion::KS12},
	{"KS13_A3000", T::KickstartVersion::KS13_A3000}, {"KS20", T::KickstartVersion::KS20}, {"KS204", T::KickstartVersion::KS204},
	{"KS205", T::KickstartVersion::KS205}, {"KS31", T::KickstartVersion::KS31}, {"DiagROM121", T::KickstartVersion::DiagROM121},
};
// The member pointer says which Target field a row sets, and the key has to equal the one in
// amiga_options. The video and sample rate options have no row, as Target has no field for them.
constexpr OptionRow target_rows[] = {
	choice<&T::chip_ram>("chip_ram", "512KB", chip_rams, T::ChipRAM::FiveHundredAndTwelveKilobytes),
	choice<&T::fast_ram>("fast_ram", "8MB", fast_rams, T::FastRAM::EightMegabytes),
	choice<&T::kickstart>("kickstart_version", "KS13_A500", kickstarts, T::KickstartVersion::KS13_A500),
};

// No unreadable_because is given: the options here change memory and ROM but not the drives, so no
// choice leaves a bay without its hardware.
constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Amiga},
};

} // namespace

// The tables are held as pointers with separate counts, so each count has to be taken from the
// same array as its pointer.
const CoreDefinition cores::amiga = {
	.id = "brm_amiga",
	.display_name = "Commodore Amiga",
	.machine = Analyser::Machine::Amiga,
	.capabilities = 0x407,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = amiga_bays,
	.bay_count = std::size(amiga_bays),
	.roms = amiga_roms,
	.rom_count = std::size(amiga_roms),
	.options = amiga_options,
	.option_count = std::size(amiga_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
