// The Apple II / II+ / IIe core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/appleii/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::AppleII::Target;

// The last string lists the extensions a bay takes, separated by bars. 2mg is in the floppy bays
// and the hard disk's alike, so the extension alone doesn't settle where a file goes.
constexpr MediaBayInfo apple2_bays[] = {
	{"fdd0", "Disk II Drive 1", Floppy, 1, 1, 0, "do|po|dsk|nib|woz|2mg"},
	{"fdd1", "Disk II Drive 2", Floppy, 1, 1, 0, "do|po|dsk|nib|woz|2mg"},
	{"hdd0", "Apple SCSI HDD", HDD, 0, 0, 0, "hdv|2mg"},
};
// The rows flagged 1 are the Enhanced IIe's pair, matching the model option's default. The Disk II
// files also come in pairs, boot ROM and sequencer, one pair for each sector format that
// disk_controller offers.
constexpr RomInfo apple2_roms[] = {
	{"apple2e.rom", "Enhanced IIe ROM",
		"Apple IIe Enhanced system ROM (32 KB).", "bios", 1, {}},
	{"apple2e-character.rom", "Enhanced IIe Char ROM",
		"Enhanced IIe character generator (4 KB).", "font", 1, {}},
	{"apple2eu.rom", "Apple IIe ROM",
		"Unenhanced Apple IIe ROM (32 KB).", "bios", 0, {}},
	{"apple2eu-character.rom", "Apple IIe Char ROM",
		"Unenhanced Apple IIe char ROM (4 KB).", "font", 0, {}},
	{"apple2.rom", "Apple II+ ROM",
		"Apple II+ Autostart ROM (12 KB).", "bios", 0, {}},
	{"apple2o.rom", "Apple II Original ROM",
		"Original Apple II Integer BASIC ROM (12 KB).", "bios", 0, {}},
	{"apple2-character.rom", "Apple II/II+ Char ROM",
		"Apple II/II+ character ROM (2 KB).", "font", 0, {}},
	{"boot-16.rom", "Disk II 16-Sector Boot",
		"Disk II P5 16-sector boot ROM (256 B).", "rom", 0, {}},
	{"state-machine-16.rom", "Disk II 16-Sector P6",
		"Disk II P6 16-sector sequencer (256 B).", "rom", 0, {}},
	{"boot-13.rom", "Disk II 13-Sector Boot",
		"Disk II P5 13-sector boot ROM (256 B).", "rom", 0, {}},
	{"state-machine-13.rom", "Disk II 13-Sector P6",
		"Disk II P6 13-sector sequencer (256 B).", "rom", 0, {}},
	{"scsi.rom", "Apple SCSI Card ROM",
		"Apple II SCSI interface card ROM (16 KB).", "rom", 0, {}},
};
// The first string is the option's value, the second its label. Each value has to be matched
// below, in models or as the last argument of the model row, so a new model needs an entry in both
// places.
constexpr OptionChoice model_choices_apple2[] = {
	{"II", "Apple II (48 KB, Integer BASIC)"},
	{"IIplus", "Apple II+ (64 KB Language Card)"},
	{"IIe", "Apple IIe (128 KB)"},
	{"EnhancedIIe", "Apple IIe Enhanced (65C02, 128 KB)"},
};
constexpr OptionChoice disk_controller_choices[] = {
	{"SixteenSector", "Disk II 16-Sector (DOS 3.3 / ProDOS)"},
	{"ThirteenSector", "Disk II 13-Sector (DOS 3.2)"},
	{"None", "None"},
};
constexpr OptionChoice scsi_controller_choices[] = {
	{"None", "None"},
	{"AppleSCSI", "Apple II SCSI Card (Slot 7)"},
};
constexpr OptionChoice display_choices_apple2[] = {
	{"composite_colour", "Composite Colour"},
	{"composite_mono", "Composite Monochrome"},
};
// Defaults are text, even for Bool, and an Enum's default has to be a value from its choice table.
// The four Reset rows written out here are those with a counterpart in target_rows; display and
// use_square_pixels are Live and have none, so they don't shape the target.
constexpr OptionInfo apple2_options[] = {
	{"model", "Apple II Model",
		"Motherboard revision & CPU/ROM.",
		"Hardware", Enum, "EnhancedIIe", 0, 0, 0, Reset, model_choices_apple2, std::size(model_choices_apple2)},
	{"disk_controller", "Disk II Controller",
		"Slot 6 floppy controller type.",
		"Storage", Enum, "SixteenSector", 0, 0, 0, Reset, disk_controller_choices, std::size(disk_controller_choices)},
	{"scsi_controller", "SCSI Controller",
		"Slot 7 Apple SCSI hard disk interface.",
		"Storage", Enum, "None", 0, 0, 0, Reset, scsi_controller_choices, std::size(scsi_controller_choices)},
	{"has_mockingboard", "Mockingboard Sound",
		"Install dual AY-3-8910 Mockingboard in Slot 4.",
		"Audio", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Monitor",
		"NTSC artifact composite colour or monochrome.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_choices_apple2, std::size(display_choices_apple2)},
	{"use_square_pixels", "Square Pixels",
		"Disable composite chroma bleed for crisp square pixels.",
		"Video & CRT", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"II", T::Model::II}, {"IIplus", T::Model::IIplus}, {"IIe", T::Model::IIe}};
// SixteenSector is left out because the row below passes it as its last argument. None has to be
// listed here, while scsi_controllers omits it, as that row ends in None.
constexpr OptionSpelling disk_controllers[] = {{"None", T::DiskController::None}, {"ThirteenSector", T::DiskController::ThirteenSector}};
constexpr OptionSpelling scsi_controllers[] = {{"AppleSCSI", T::SCSIController::AppleSCSI}};
// The second argument repeats the default in apple2_options, so the two change together. They
// differ from the target's own initial values: a fresh T is an IIe without a disk controller,
// while the options ask for an EnhancedIIe with SixteenSector.
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "EnhancedIIe", models, T::Model::EnhancedIIe),
	choice<&T::disk_controller>("disk_controller", "SixteenSector", disk_controllers, T::DiskController::SixteenSector),
	choice<&T::scsi_controller>("scsi_controller", "None", scsi_controllers, T::SCSIController::None),
	flag<&T::has_mockingboard>("has_mockingboard", "true"),
};

// The drives hang off the Disk II card, the hard disk off the SCSI card; either card may be left out.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	// A target of another type gets nullptr, the same answer as media with nothing against it. The
	// bay's index is ignored because both floppy drives depend on the one card.
	const auto *const apple = dynamic_cast<const T *>(&target);
	if(!apple) return nullptr;
	if(kind == Floppy && apple->disk_controller == T::DiskController::None) {
		return "no Disk II card is fitted: set disk_controller to SixteenSector or ThirteenSector";
	}
	// With the options at their defaults a hard disk gets this message, as scsi_controller is
	// None, while a floppy passes the test above because SixteenSector is set.
	if(kind == HDD && apple->scsi_controller == T::SCSIController::None) {
		return "no SCSI card is fitted: set scsi_controller to AppleSCSI";
	}
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::AppleII | TargetPlatform::DiskII, .unreadable_because = unreadable_because},
};

} // namespace

// The definition holds pointers into the tables above, which is sound because namespace-scope
// constants last as long as the program. Counts come from std::size, so adding a row needs no
// change here.
const CoreDefinition cores::apple2 = {
	.id = "brm_apple2",
	.display_name = "Apple II / II+ / IIe",
	.machine = Analyser::Machine::AppleII,
	.capabilities = 0x009,
	.fps = 59.92,
	.aspect = 4.0 / 3.0,
	.bays = apple2_bays,
	.bay_count = std::size(apple2_bays),
	.roms = apple2_roms,
	.rom_count = std::size(apple2_roms),
	.options = apple2_options,
	.option_count = std::size(apple2_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
