// The Apple Macintosh core: its media bays, the ROM files it looks for and its options, as the catalogue
// shows them, and how its options make the machine's target.

#include "analyser/static/CoreRows.hpp"
#include "analyser/static/Cores.hpp"
#include "analyser/static/macintosh/Target.hpp"

#include <filesystem>
#include <fstream>
#include <string>

// One row per line reads as the table it is.
// clang-format off

namespace vy_brm {

namespace {

using namespace core_rows;
using namespace Analyser::Static;
using T = Analyser::Static::Macintosh::Target;

constexpr MediaBayInfo macintosh_bays[] = {
	{"fdd0", "Internal Sony Floppy", Floppy, 1, 1, 0, "img|image|dsk|moof"},
	{"fdd1", "External Sony Floppy", Floppy, 1, 1, 0, "img|image|dsk|moof"},
	{"hdd0", "SCSI Hard Disk (Plus)", HDD, 0, 0, 0, "dsk|hfv"},
};
constexpr RomInfo macintosh_roms[] = {
	{"macplus.rom", "Macintosh Plus ROM",
		"Macintosh Plus / 512Ke 128 KB ROM.", "bios", 1, {}},
	{"mac512k.rom", "Macintosh 512K ROM",
		"Optional Macintosh 512K 64 KB ROM.", "bios", 0, {}},
	{"mac128k.rom", "Macintosh 128K ROM",
		"Optional Macintosh 128K 64 KB ROM.", "bios", 0, {}},
};
constexpr OptionChoice model_choices_macintosh[] = {
	{"MacPlus", "Macintosh Plus (4 MB, 800K, SCSI)"},
	{"Mac512ke", "Macintosh 512Ke (512 KB, 800K)"},
	{"Mac512k", "Macintosh 512K (512 KB, 400K)"},
	{"Mac128k", "Macintosh 128K (128 KB, 400K)"},
};
constexpr OptionInfo macintosh_options[] = {
	{"model", "Macintosh Model",
		"Compact Mac model & memory configuration.",
		"Hardware", Enum, "MacPlus", 0, 0, 0, Reset, model_choices_macintosh, std::size(model_choices_macintosh)},
	{"shorten_machine_startup", "Quick Boot",
		"Accelerate startup memory checks.",
		"Hardware", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - How the options make the target.

constexpr OptionSpelling models[] = {{"Mac128k", T::Model::Mac128k}, {"Mac512k", T::Model::Mac512k}, {"Mac512ke", T::Model::Mac512ke}};
constexpr OptionRow target_rows[] = {
	choice<&T::model>("model", "MacPlus", models, T::Model::MacPlus),
};

// MARK: - What it asks of its media.

// clang-format on

// A bare HFS volume larger than an 800K disk goes on the SCSI bus only as a disk that the Macintosh can
// start from, which begins with boot blocks ("LK"). A blank volume, as formatting tools leave it, has its
// master directory block, signed "BD", at byte 1024 and nothing before it.
std::string unbootable_volume(const std::filesystem::path &file) {
	constexpr uintmax_t LargestFloppy = 819'200;
	std::error_code error;
	const uintmax_t size = std::filesystem::file_size(file, error);
	if(error || size <= LargestFloppy || size % 512) return {};
	std::ifstream stream(file, std::ios::binary);
	char head[1026] = {};
	if(!stream.read(head, sizeof(head))) return {};
	if((head[0] == 'L' && head[1] == 'K') || head[1024] != 'B' || head[1025] != 'D') return {};
	return "it is an HFS volume without boot blocks: not bootable, and Apple Macintosh takes a bare volume only "
	       "as the disk it starts from";
}

// Every file the Macintosh can use is one its analyser recognises or one that opens as its medium; the
// check only says why an unbootable volume is not.
bool refuse_with_reason(const std::filesystem::path &file, bool, std::string *error) {
	const std::string reason = unbootable_volume(file);
	if(error && !reason.empty()) *error = reason;
	return false;
}

// clang-format off

// The Plus is the one model with a SCSI port.
const char *unreadable_because(const Target &target, MediaBayKind kind, size_t) {
	const auto *const mac = dynamic_cast<const T *>(&target);
	if(kind == HDD && mac && mac->model != T::Model::MacPlus) {
		return "only the Macintosh Plus has a SCSI port: set model to MacPlus";
	}
	return nullptr;
}

constexpr TargetRules target_rules = {
	.make_default = make_default<T>,
	.rows = target_rows,
	.media = {.platforms = TargetPlatform::Macintosh, .passes = refuse_with_reason,
	          .unusable_because = unbootable_volume, .unreadable_because = unreadable_because},
};

} // namespace

const CoreDefinition cores::macintosh = {
	.id = "brm_macintosh",
	.display_name = "Apple Macintosh",
	.machine = Analyser::Machine::Macintosh,
	.capabilities = 0x003,
	.fps = 60.15,
	.aspect = 512.0 / 342.0,
	.bays = macintosh_bays,
	.bay_count = std::size(macintosh_bays),
	.roms = macintosh_roms,
	.rom_count = std::size(macintosh_roms),
	.options = macintosh_options,
	.option_count = std::size(macintosh_options),
	.target_rules = &target_rules,
	// The renderer draws the Macintosh's 512 x 342 screen at its own size.
	.output_width = 512,
	.output_height = 342,
};

} // namespace vy_brm

// clang-format on
