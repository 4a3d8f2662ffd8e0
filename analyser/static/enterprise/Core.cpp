// The Enterprise 64/128 core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/enterprise/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Enterprise::Target;

constexpr MediaBayInfo enterprise_bays[] = {
	{"fdd0", "EXDOS Floppy Drive", Floppy, 1, 1, 0, "dsk|img"},
	{"hostfs0", "HostFS File Bundle", HostDirectory, 0, 0, 0, "com|bas"},
};
// The 1 or 0 after the folder name tells a required ROM from an optional one: only EXOS 2.1 is
// required here, and the others may be absent.
constexpr RomInfo enterprise_roms[] = {
	{"exos21.bin", "EXOS v2.1 ROM",
		"Enterprise EXOS 2.1 OS ROM (32 KB).", "bios", 1, {}},
	{"exos20.bin", "EXOS v2.0 ROM",
		"Optional EXOS 2.0 ROM (32 KB).", "bios", 0, {}},
	{"exos23.bin", "EXOS v2.3 ROM",
		"Optional EXOS 2.3 ROM (64 KB).", "bios", 0, {}},
	{"exos10.bin", "EXOS v1.0 ROM",
		"Optional EXOS 1.0 ROM (32 KB).", "bios", 0, {}},
	{"basic21.bin", "IS-BASIC v2.1",
		"Optional IS-BASIC 2.1 ROM (16 KB).", "rom", 0, {}},
	{"basic11.bin", "IS-BASIC v1.1",
		"Optional IS-BASIC 1.1 ROM (16 KB).", "rom", 0, {}},
	{"basic10.bin", "IS-BASIC v1.0",
		"Optional IS-BASIC 1.0 ROM (16 KB).", "rom", 0, {}},
	{"exdos.bin", "EXDOS ROM",
		"Optional EXDOS floppy controller (16 KB).", "rom", 0, {}},
	{"epdos.bin", "EPDOS ROM",
		"Optional EPDOS extension ROM (32 KB).", "rom", 0, {}},
};
// The first string of each choice is the value that the option takes, and the second is the label
// shown. The spellings further down must use the same first strings, or a choice offered here
// would not select its own model.
constexpr OptionChoice model_choices_enterprise[] = {
	{"Enterprise64", "Enterprise 64 (64 KB)"},
	{"Enterprise128", "Enterprise 128 (128 KB)"},
	{"Enterprise256", "Enterprise 256 (256 KB)"},
};
constexpr OptionChoice exos_version_choices[] = {
	{"Any", "Auto / Any Available"},
	{"v10", "EXOS 1.0"},
	{"v20", "EXOS 2.0"},
	{"v21", "EXOS 2.1"},
	{"v23", "EXOS 2.3"},
};
// "None" and "Any" are different answers: "None" has its own spelling below and asks for no BASIC,
// while "Any" has none and is reached as the fallback.
constexpr OptionChoice basic_version_choices[] = {
	{"Any", "Auto / Any Available"},
	{"None", "None"},
	{"v10", "IS-BASIC 1.0"},
	{"v11", "IS-BASIC 1.1"},
	{"v21", "IS-BASIC 2.1"},
};
constexpr OptionChoice dos_choices[] = {
	{"None", "None"},
	{"EXDOS", "EXDOS Floppy Controller"},
};
constexpr OptionChoice speed_choices[] = {
	{"4MHz", "4 MHz (Standard Z80)"},
	{"6MHz", "6 MHz (Turbo Z80)"},
};
// The defaults of model, exos_version, basic_version, dos and speed are written again in
// target_rows, so a change to one must be made in both places. Those five are marked Reset and
// shape the target; display is marked Live and has no row there.
constexpr OptionInfo enterprise_options[] = {
	{"model", "Enterprise Model",
		"RAM size (64K / 128K / 256K).",
		"Hardware", Enum, "Enterprise128", 0, 0, 0, Reset, model_choices_enterprise, std::size(model_choices_enterprise)},
	{"exos_version", "EXOS ROM Version",
		"System EXOS ROM revision.",
		"Hardware", Enum, "Any", 0, 0, 0, Reset, exos_version_choices, std::size(exos_version_choices)},
	{"basic_version", "IS-BASIC ROM",
		"Installed IS-BASIC cartridge ROM.",
		"Hardware", Enum, "Any", 0, 0, 0, Reset, basic_version_choices, std::size(basic_version_choices)},
	{"dos", "Disk Interface",
		"Install EXDOS floppy controller.",
		"Storage", Enum, "None", 0, 0, 0, Reset, dos_choices, std::size(dos_choices)},
	{"speed", "CPU Clock Speed",
		"Z80 clock frequency (4 MHz / 6 MHz).",
		"Hardware", Enum, "4MHz", 0, 0, 0, Reset, speed_choices, std::size(speed_choices)},
	{"display", "Video Output",
		"RGB, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_rgb_composite_mono_choices, std::size(display_rgb_composite_mono_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"Enterprise64", T::Model::Enterprise64}, {"Enterprise256", T::Model::Enterprise256}};
// "Any" is left out on purpose from this list: it is the fallback value that the exos_version row
// names as its last argument. A new EXOS version needs an entry both here and in
// exos_version_choices.
constexpr OptionSpelling exos_versions[] = {{"v10", T::EXOSVersion::v10}, {"v20", T::EXOSVersion::v20}, {"v21", T::EXOSVersion::v21}, {"v23", T::EXOSVersion::v23}};
constexpr OptionSpelling basic_versions[] = {{"None", T::BASICVersion::None}, {"v10", T::BASICVersion::v10}, {"v11", T::BASICVersion::v11}, {"v21", T::BASICVersion::v21}};
constexpr OptionSpelling dos_spellings[] = {{"EXDOS", T::DOS::EXDOS}};
// Only the faster clock is spelled out. "4MHz" matches nothing here and so gives the row's
// fallback, FourMHz.
constexpr OptionSpelling speeds[] = {{"6MHz", T::Speed::SixMHz}};
// Each choice row ties an option's name to a field of the target, with the default text, the
// spellings and the value used when no spelling matches. For model, "Enterprise256" matches the
// second spelling, while "Enterprise128" matches neither and yields the last argument. The dos row
// goes through floppy_rule instead, which is given both the value without an interface and the one
// with it.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "Enterprise128", models, T::Model::Enterprise128),
	choice<&T::exos_version>("exos_version", "Any", exos_versions, T::EXOSVersion::Any),
	choice<&T::basic_version>("basic_version", "Any", basic_versions, T::BASICVersion::Any),
	floppy_rule<&T::dos>("dos", T::DOS::None, T::DOS::EXDOS, dos_spellings),
	choice<&T::speed>("speed", "4MHz", speeds, T::Speed::FourMHz),
};

// The drives come with the EXDOS interface.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// The cast gives null when the target is not an Enterprise one, so the pointer is tested
	// before dos is read.
	const auto *const enterprise = dynamic_cast<const T *>(&target);
	// The text names the option and value exactly as enterprise_options and dos_choices spell
	// them, so renaming either means changing it too. A floppy with dos at None gets this message;
	// with dos at EXDOS, or for a host directory, the result is null, meaning no objection.
	if(kind == Floppy && enterprise && enterprise->dos == T::DOS::None) return "no disk interface is fitted: set dos to EXDOS";
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Enterprise | TargetPlatform::FAT12, .unmarked_extensions = "dsk",
	           .unreadable_because = unreadable_because},
};

} // namespace

// The counts are taken from the arrays themselves, so adding a row to a table needs no change
// here. The tables are held by pointer, which works because they are namespace-scope constants
// that last as long as the program.
const CoreDefinition cores::enterprise = {
	.id = "brm_enterprise",
	.display_name = "Enterprise 64/128",
	.machine = Analyser::Machine::Enterprise,
	.capabilities = 0x001,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = enterprise_bays,
	.bay_count = std::size(enterprise_bays),
	.roms = enterprise_roms,
	.rom_count = std::size(enterprise_roms),
	.options = enterprise_options,
	.option_count = std::size(enterprise_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
