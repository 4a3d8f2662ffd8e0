// The Sinclair ZX Spectrum core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/zxspectrum/Target.hpp"

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::ZXSpectrum::Target;

constexpr MediaBayInfo zxspectrum_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "tap|tzx|csw"},
	{"fdd0", "+3 Floppy Drive", Floppy, 1, 1, 0, "dsk|hfe|ipf"},
	{"snap0", "Snapshot Image", Cartridge, 0, 0, 0, "sna|z80|szx"},
};
constexpr RomInfo zxspectrum_roms[] = {
	{"plus2.rom", "ZX Spectrum +2 ROM",
		"Spectrum +2 ROM (32 KB).", "bios", 1, {}},
	{"48.rom", "ZX Spectrum 48K ROM",
		"Optional Spectrum 16K/48K ROM (16 KB).", "bios", 0, {}},
	{"128.rom", "ZX Spectrum 128K ROM",
		"Optional Spectrum 128K ROM (32 KB).", "bios", 0, {}},
	{"plus3.rom", "ZX Spectrum +2A/+3",
		"Optional Spectrum +2A/+3 ROM (64 KB).", "bios", 0, {}},
};
constexpr OptionChoice model_choices_zxspectrum[] = {
	{"16K", "ZX Spectrum 16K"},
	{"48K", "ZX Spectrum 48K"},
	{"128K", "ZX Spectrum 128K (AY-3-8912)"},
	{"Plus2", "ZX Spectrum +2 (AY-3-8912)"},
	{"Plus2a", "ZX Spectrum +2A"},
	{"Plus3", "ZX Spectrum +3 (3\" Disk Drive)"},
};
constexpr OptionInfo zxspectrum_options[] = {
	{"model", "Spectrum Model",
		"Hardware revision, RAM, AY sound, and +3 FDD.",
		"Hardware", Enum, "Plus2", 0, 0, 0, Reset, model_choices_zxspectrum, std::size(model_choices_zxspectrum)},
	{"display", "Video Output",
		"RGB or PAL composite colour.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_rgb_composite_choices, std::size(display_rgb_composite_choices)},
	{"automatic_tape_motor_control", "Automatic Tape Motor",
		"Auto-control cassette playback.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"tape_playing", "Cassette Play",
		"Manual tape transport Play / Stop.",
		"Storage", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load standard tape loaders.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {
	{"16K", T::Model::SixteenK}, {"48K", T::Model::FortyEightK}, {"128K", T::Model::OneTwoEightK}, {"Plus2a", T::Model::Plus2a}, {"Plus3", T::Model::Plus3},
};
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "Plus2", models, T::Model::Plus2),
};

// Of the Spectrums only the +3 has a disk drive; the +2A has the board without its controller.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const spectrum = dynamic_cast<const T *>(&target);
	if(kind == Floppy && spectrum && spectrum->model != T::Model::Plus3) {
		return "only the +3 has a disk drive: set model to Plus3";
	}
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::ZXSpectrum, .unreadable_because = unreadable_because},
};

} // namespace

const CoreDefinition cores::zxspectrum = {
	.id = "brm_zxspectrum",
	.display_name = "Sinclair ZX Spectrum",
	.machine = Analyser::Machine::ZXSpectrum,
	.capabilities = 0x085,
	.fps = 50.0,
	.aspect = 4.0 / 3.0,
	.bays = zxspectrum_bays,
	.bay_count = std::size(zxspectrum_bays),
	.roms = zxspectrum_roms,
	.rom_count = std::size(zxspectrum_roms),
	.options = zxspectrum_options,
	.option_count = std::size(zxspectrum_options),
	.target_rules = &target_rules,
};

} // namespace vy_brm

// clang-format on
