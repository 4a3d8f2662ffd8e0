// The Acorn Archimedes core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/archimedes/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Acorn::ArchimedesTarget;

constexpr MediaBayInfo archimedes_bays[] = {
	{"fdd0", "3.5\" ADFS Floppy", Floppy, 1, 1, 0, "adf|adl|jfd|hfe"},
};
constexpr RomInfo archimedes_roms[] = {
	{"ROM311", "RISC OS 3.11 ROM",
		"Required Acorn RISC OS 3.11 ROM (2 MB).", "bios", 1, {}},
	{"ROM319", "RISC OS 3.19 ROM",
		"Optional Acorn RISC OS 3.19 ROM (2 MB).", "bios", 0, {}},
	{"ROM200", "RISC OS 2.00 ROM",
		"Optional Acorn RISC OS 2.00 ROM (512 KB).", "bios", 0, {}},
	{"ROM030", "Arthur 0.30 ROM",
		"Optional Acorn Arthur 0.30 ROM (512 KB).", "bios", 0, {}},
};
constexpr OptionChoice rom_version_choices_archimedes[] = {
	{"RISCOS311", "RISC OS 3.11 (Recommended)"},
	{"RISCOS319", "RISC OS 3.19"},
	{"RISCOS200", "RISC OS 2.00"},
	{"Arthur030", "Arthur 0.30"},
};
constexpr OptionInfo archimedes_options[] = {
	{"rom_version", "OS ROM Version",
		"RISC OS / Arthur ROM image to boot.",
		"Hardware", Enum, "RISCOS311", 0, 0, 0, Reset, rom_version_choices_archimedes, std::size(rom_version_choices_archimedes)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Accelerate ADFS disk loading.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling rom_versions[] = {
	{"Arthur030", T::ROMVersion::Arthur030}, {"RISCOS200", T::ROMVersion::RISCOS200}, {"RISCOS319", T::ROMVersion::RISCOS319},
};
constexpr OptionRow target_rows[] = {
	choice<&T::rom_version>("rom_version", "RISCOS311", rom_versions, T::ROMVersion::RISCOS311),
};

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Archimedes},
};

} // namespace

const CoreDefinition cores::archimedes = {
	.id = "brm_archimedes",
	.display_name = "Acorn Archimedes",
	.machine = Analyser::Machine::Archimedes,
	.capabilities = 0x403,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = archimedes_bays,
	.bay_count = std::size(archimedes_bays),
	.roms = archimedes_roms,
	.rom_count = std::size(archimedes_roms),
	.options = archimedes_options,
	.option_count = std::size(archimedes_options),
	.target_rules = &target_rules,
	// A column for each cycle of the 24 MHz clock that the framing shows of a line (1,301.3 of them):
	// a pixel of the 24 MHz modes, the widest (132 columns of text, 1,056 pixels), then has a column of
	// its own, a 16 MHz pixel one and a half, 12 MHz two and 8 MHz three. At fewer, pixel columns are
	// left out of the picture. The height is the PAL picture's two rows a line.
	.output_width = 1302,
	.output_height = 576,
};

} // namespace vy_brm

// clang-format on
