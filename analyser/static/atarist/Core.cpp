// The Atari ST core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/atarist/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::AtariST::Target;

constexpr MediaBayInfo atarist_bays[] = {
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "st|msa|stx|ipf"},
	{"fdd1", "Floppy Drive B", Floppy, 1, 1, 0, "st|msa|stx|ipf"},
};
constexpr RomInfo atarist_roms[] = {
	{"tos100.img", "Atari ST TOS 1.00",
		"Atari ST TOS 1.00 ROM image (192 KB).", "bios", 1, {}},
	{"tos104.img", "Atari ST TOS 1.04",
		"Optional Rainbow TOS 1.04 ROM image (192 KB).", "bios", 0, {}},
};
constexpr OptionChoice memory_size_choices[] = {
	{"512KB", "512 KB (520ST)"},
	{"1MB", "1 MB (1040ST)"},
	{"4MB", "4 MB (Mega ST 4)"},
};
constexpr OptionChoice tos_version_choices[] = {
	{"TOS100", "TOS 1.00"},
	{"TOS104", "TOS 1.04 (Rainbow TOS)"},
};
constexpr OptionInfo atarist_options[] = {
	{"memory_size", "RAM Size",
		"Atari ST system memory.",
		"Hardware", Enum, "1MB", 0, 0, 0, Reset, memory_size_choices, std::size(memory_size_choices)},
	{"tos_version", "TOS Revision",
		"Atari TOS ROM image to boot.",
		"Hardware", Enum, "TOS100", 0, 0, 0, Reset, tos_version_choices, std::size(tos_version_choices)},
	{"display", "Video Output",
		"RGB colour monitor or composite.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_rgb_composite_choices, std::size(display_rgb_composite_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling memory_sizes[] = {{"512KB", T::MemorySize::FiveHundredAndTwelveKilobytes}, {"4MB", T::MemorySize::FourMegabytes}};
constexpr OptionSpelling tos_versions[] = {{"TOS104", T::TOSVersion::TOS104}};
constexpr OptionRow target_rows[] = {
	choice<&T::memory_size>("memory_size", "1MB", memory_sizes, T::MemorySize::OneMegabyte),
	choice<&T::tos_version>("tos_version", "TOS100", tos_versions, T::TOSVersion::TOS100),
};

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::AtariST},
};

} // namespace

const CoreDefinition cores::atarist = {
	.id = "brm_atarist",
	.display_name = "Atari ST",
	.machine = Analyser::Machine::AtariST,
	.capabilities = 0x007,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = atarist_bays,
	.bay_count = std::size(atarist_bays),
	.roms = atarist_roms,
	.rom_count = std::size(atarist_roms),
	.options = atarist_options,
	.option_count = std::size(atarist_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
