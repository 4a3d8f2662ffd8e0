// The cores the library offers: for each, its media bays, the ROM files it looks for and its options.
// Every text here is shown to users by the host or matched by the session (bay ids, option keys and
// values), so each is kept exactly as hosts and saved settings know it. Order matters throughout: it is
// the order of the catalogue, of each options schema and of each session's bays.

#include "plugin/CoreCatalogueData.hpp"

// clang-format off: one row per line reads as the table it is.

namespace vy_brm {

namespace {

constexpr auto Floppy = MediaBayKind::Floppy;
constexpr auto HDD = MediaBayKind::HDD;
constexpr auto Cartridge = MediaBayKind::Cartridge;
constexpr auto Tape = MediaBayKind::Tape;
constexpr auto HostDirectory = MediaBayKind::HostDirectory;

constexpr auto Bool = OptionType::Bool;
constexpr auto Enum = OptionType::Enum;
constexpr auto Int = OptionType::Int;

constexpr int32_t Reset = 1;
constexpr int32_t Live = 0;

// MARK: - The rows that end every core's options, in this order.

constexpr OptionChoice output_resolution_choices[] = {
	{"native", "Native CRT (640x480 / 768x576)"},
	{"720p", "HD 720p (960x720)"},
	{"1080p", "Full HD (1280x960)"},
};
constexpr OptionInfo output_resolution_row = {"output_resolution", "Output Resolution",
	"Internal CRT scan-target render resolution.",
	"Video & CRT", Enum, "native", 0, 0, 0, Live, output_resolution_choices, std::size(output_resolution_choices)};

constexpr OptionChoice aspect_mode_choices[] = {
	{"auto", "Auto (System DAR)"},
	{"4:3", "4:3 CRT"},
	{"1:1", "1:1 Square Pixels"},
	{"stretch", "Stretch to Fill"},
};
constexpr OptionInfo aspect_mode_row = {"aspect_mode", "Aspect Ratio",
	"Presentation aspect ratio override.",
	"Video & CRT", Enum, "auto", 0, 0, 0, Live, aspect_mode_choices, std::size(aspect_mode_choices)};

constexpr OptionInfo crt_brightness_row = {"crt_brightness", "CRT Brightness",
	"CRT beam brightness percentage (50-150%).",
	"Video & CRT", Int, "100", 50, 150, 5, Live, nullptr, 0};

constexpr OptionChoice crt_gamma_choices[] = {
	{"1.8", "1.8 (Bright)"},
	{"2.0", "2.0"},
	{"2.2", "2.2 (Standard CRT)"},
	{"2.4", "2.4 (Deep)"},
};
constexpr OptionInfo crt_gamma_row = {"crt_gamma", "CRT Gamma",
	"Target CRT output gamma curve.",
	"Video & CRT", Enum, "2.2", 0, 0, 0, Live, crt_gamma_choices, std::size(crt_gamma_choices)};

constexpr OptionChoice sample_rate_choices[] = {
	{"22050", "22050 Hz"},
	{"44100", "44100 Hz"},
	{"48000", "48000 Hz"},
};
constexpr OptionInfo sample_rate_row = {"sample_rate", "Audio Sample Rate",
	"Audio synthesis output sample rate.",
	"Audio", Enum, "44100", 0, 0, 0, Reset, sample_rate_choices, std::size(sample_rate_choices)};

// MARK: - Acorn Electron

constexpr MediaBayInfo electron_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "uef|csw"},
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "ssd|dsd|adf|adl|hfe"},
	{"cart0", "Plus 1 Cartridge", Cartridge, 0, 0, 0, "rom"},
	{"hdd0", "IDE Hard Disk", HDD, 0, 0, 0, "dat"},
};
constexpr RomInfo electron_roms[] = {
	{"os.rom", "Electron MOS 1.00",
		"Required Acorn Electron MOS ROM (16 KB).", "bios", 1, {}},
	{"basic.rom", "Acorn BASIC II",
		"Required Acorn BASIC II ROM (16 KB).", "bios", 1, {}},
	{"adfs.rom", "Acorn ADFS ROM",
		"Optional Acorn Plus 3 ADFS ROM (16 KB).", "rom", 0, {}},
	{"ADFS-E00_1.rom", "PRES ADFS E00 Slot 1",
		"Optional PRES E00 ADFS ROM part 1 (16 KB).", "rom", 0, {}},
	{"ADFS-E00_2.rom", "PRES ADFS E00 Slot 2",
		"Optional PRES E00 ADFS ROM part 2 (16 KB).", "rom", 0, {}},
	{"DFS-1770-2.20.rom", "1770 DFS 2.20 ROM",
		"Optional Acorn 1770 DFS ROM (16 KB).", "rom", 0, {}},
	{"ELK130E.rom", "IDE ADFS 1.03 ROM",
		"Optional IDE-modified ADFS 1.03 ROM (16 KB).", "rom", 0, {}},
	{"AP6v133.rom", "PRES Advanced Plus 6",
		"Optional PRES AP6 utility ROM (8 KB).", "rom", 0, {}},
	{"plus1.rom", "Acorn Plus 1 ROM",
		"Optional Acorn Plus 1 interface ROM (8 KB).", "rom", 0, {}},
};
constexpr OptionChoice display_choices[] = {
	{"rgb", "RGB (Sharp)"},
	{"composite_colour", "Composite Colour"},
	{"composite_mono", "Composite Monochrome"},
};
constexpr OptionInfo electron_options[] = {
	{"has_acorn_adfs", "Acorn ADFS (Plus 3)",
		"Install Acorn ADFS floppy controller & ROM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_pres_adfs", "PRES E00 ADFS",
		"Install PRES E00 ADFS controller & ROMs.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_dfs", "1770 DFS Controller",
		"Install 1770 DFS floppy controller & ROM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_ap6_rom", "PRES Advanced Plus 6",
		"Install PRES AP6 ROM in slot 15.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_sideways_ram", "Sideways RAM",
		"Enable writable sideways RAM banks.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"Video signal path (RGB, Composite Colour, Mono).",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices, std::size(display_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes automatically.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Amstrad CPC

constexpr MediaBayInfo cpc_bays[] = {
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|hfe|ipf"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cdt|csw"},
};
constexpr RomInfo cpc_roms[] = {
	{"os464.rom", "CPC 464 OS ROM",
		"Amstrad CPC 464 firmware ROM (16 KB).", "bios", 0, {}},
	{"basic464.rom", "CPC 464 BASIC ROM",
		"Amstrad CPC 464 Locomotive BASIC (16 KB).", "bios", 0, {}},
	{"os664.rom", "CPC 664 OS ROM",
		"Amstrad CPC 664 firmware ROM (16 KB).", "bios", 0, {}},
	{"basic664.rom", "CPC 664 BASIC ROM",
		"Amstrad CPC 664 Locomotive BASIC (16 KB).", "bios", 0, {}},
	{"os6128.rom", "CPC 6128 OS ROM",
		"Amstrad CPC 6128 firmware ROM (16 KB).", "bios", 1, {}},
	{"basic6128.rom", "CPC 6128 BASIC ROM",
		"Amstrad CPC 6128 Locomotive BASIC (16 KB).", "bios", 1, {}},
	{"amsdos.rom", "AMSDOS ROM",
		"Required for CPC 664/6128 disk drive (16 KB).", "rom", 1, {}},
};
constexpr OptionChoice model_choices[] = {
	{"CPC464", "Amstrad CPC 464 (64 KB, Tape)"},
	{"CPC664", "Amstrad CPC 664 (64 KB, Disk)"},
	{"CPC6128", "Amstrad CPC 6128 (128 KB, Disk)"},
};
constexpr OptionChoice display_choices_cpc[] = {
	{"rgb", "RGB (Sharp)"},
	{"composite_colour", "Composite Colour"},
};
constexpr OptionInfo cpc_options[] = {
	{"model", "CPC Model",
		"Hardware revision and RAM configuration.",
		"Hardware", Enum, "CPC6128", 0, 0, 0, Reset, model_choices, std::size(model_choices)},
	{"display", "Video Output",
		"RGB monitor or composite colour modulator.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_cpc, std::size(display_choices_cpc)},
	{"select_visible_area_dynamically", "Dynamic Visible Area Crop",
		"Automatically frame overscan borders.",
		"Video & CRT", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Apple II / II+ / IIe

constexpr MediaBayInfo apple2_bays[] = {
	{"fdd0", "Disk II Drive 1", Floppy, 1, 1, 0, "do|po|dsk|nib|woz|2mg"},
	{"fdd1", "Disk II Drive 2", Floppy, 1, 1, 0, "do|po|dsk|nib|woz|2mg"},
	{"hdd0", "Apple SCSI HDD", HDD, 0, 0, 0, "hdv|2mg"},
};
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

// MARK: - Apple IIgs

constexpr MediaBayInfo apple2gs_bays[] = {
	{"fdd0", "3.5\" / 5.25\" Drive 1", Floppy, 1, 1, 0, "2mg|po|woz|dsk|do|nib"},
	{"fdd1", "3.5\" / 5.25\" Drive 2", Floppy, 1, 1, 0, "2mg|po|woz|dsk|do|nib"},
};
constexpr RomInfo apple2gs_roms[] = {
	{"apple2gs.rom2", "Apple IIgs ROM 03",
		"Apple IIgs ROM 03 system ROM (256 KB).", "bios", 1, {}},
	{"341s0632-2", "IIgs ROM 03 ADB MCU",
		"Apple IIgs ROM 03 ADB microcontroller (4 KB).", "bios", 1, {}},
	{"apple2e-character.rom", "IIe/IIgs Character ROM",
		"Enhanced IIe/IIgs character ROM (4 KB).", "font", 1, {}},
	{"apple2gs.rom", "Apple IIgs ROM 01",
		"Optional Apple IIgs ROM 01 (128 KB).", "bios", 0, {}},
	{"342-0077-a", "Apple IIgs ROM 00",
		"Optional Apple IIgs ROM 00 (128 KB).", "bios", 0, {}},
};
constexpr OptionChoice model_choices_apple2gs[] = {
	{"ROM03", "Apple IIgs ROM 03"},
	{"ROM01", "Apple IIgs ROM 01"},
	{"ROM00", "Apple IIgs ROM 00"},
};
constexpr OptionChoice memory_model_choices[] = {
	{"256KB", "256 KB"},
	{"1MB", "1 MB"},
	{"8MB", "8 MB"},
};
constexpr OptionInfo apple2gs_options[] = {
	{"model", "ROM Revision",
		"Apple IIgs motherboard ROM revision.",
		"Hardware", Enum, "ROM03", 0, 0, 0, Reset, model_choices_apple2gs, std::size(model_choices_apple2gs)},
	{"memory_model", "Memory Size",
		"Expansion RAM capacity.",
		"Hardware", Enum, "8MB", 0, 0, 0, Reset, memory_model_choices, std::size(memory_model_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Speed up floppy transfers.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Atari 2600

constexpr MediaBayInfo atari2600_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "a26|bin"},
};
constexpr OptionChoice paging_model_choices[] = {
	{"Auto", "Auto-Detect Mapper"},
	{"None", "Standard 2K / 4K"},
	{"Atari8k", "Atari 8K (F8)"},
	{"Atari16k", "Atari 16K (F6)"},
	{"Atari32k", "Atari 32K (F4)"},
	{"ActivisionStack", "Activision FE"},
	{"ParkerBros", "Parker Bros E0"},
	{"Tigervision", "Tigervision 3F"},
	{"CBSRamPlus", "CBS RAM Plus FA"},
	{"MNetwork", "M-Network E7"},
	{"CommaVid", "CommaVid CV"},
	{"MegaBoy", "MegaBoy"},
	{"Pitfall2", "Pitfall II (DPC)"},
};
constexpr OptionChoice switch_left_difficulty_choices[] = {
	{"B", "B (Beginner / Standard)"},
	{"A", "A (Expert / Pro)"},
};
constexpr OptionInfo atari2600_options[] = {
	{"paging_model", "Cartridge Mapper",
		"Bank-switching mapper override (or Auto).",
		"Hardware", Enum, "Auto", 0, 0, 0, Reset, paging_model_choices, std::size(paging_model_choices)},
	{"uses_superchip", "Atari SuperChip RAM",
		"Enable 128-byte on-cartridge SuperChip RAM.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"switch_tv_color", "TV Type: Colour",
		"Console TV Type switch (ON=Colour, OFF=B&W).",
		"Console Switches", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"switch_left_difficulty", "Left Difficulty Switch",
		"Player 1 difficulty toggle (A/B).",
		"Console Switches", Enum, "B", 0, 0, 0, Live, switch_left_difficulty_choices, std::size(switch_left_difficulty_choices)},
	{"switch_right_difficulty", "Right Difficulty Switch",
		"Player 2 difficulty toggle (A/B).",
		"Console Switches", Enum, "B", 0, 0, 0, Live, switch_left_difficulty_choices, std::size(switch_left_difficulty_choices)},
	{"switch_select", "Game Select Switch",
		"Hold/release console Game Select switch.",
		"Console Switches", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	{"switch_reset", "Game Reset Switch",
		"Hold/release console Game Reset switch.",
		"Console Switches", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Atari ST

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
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_cpc, std::size(display_choices_cpc)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - BBC Micro

constexpr MediaBayInfo bbcmicro_bays[] = {
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "ssd|dsd|adf|adl|hfe"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "uef|csw"},
};
constexpr RomInfo bbcmicro_roms[] = {
	{"os12.rom", "BBC Micro MOS 1.20",
		"Required BBC Model B OS 1.20 ROM (16 KB).", "bios", 1, {}},
	{"basic.rom", "Acorn BASIC II",
		"Required Acorn BASIC II ROM (16 KB).", "bios", 1, {}},
	{"dfs-2.26.rom", "Acorn 1770 DFS 2.26",
		"Optional 1770 DFS filing system (16 KB).", "rom", 0, {}},
	{"adfs-1.30.rom", "Acorn ADFS 1.30",
		"Optional ADFS filing system (16 KB).", "rom", 0, {}},
	{"ADT-1.40.rom", "Advanced Disc Toolkit 1.40",
		"Optional ADT utility ROM (16 KB).", "rom", 0, {}},
	{"TUBE110.rom", "6502 Tube Co-Processor ROM",
		"Optional 6502 second processor ROM (2 KB).", "rom", 0, {}},
	{"Z80_122.rom", "Z80 Tube Co-Processor ROM",
		"Optional Z80 second processor ROM (4 KB).", "rom", 0, {}},
};
constexpr OptionChoice tube_processor_choices[] = {
	{"None", "None"},
	{"WDC65C02", "Acorn 6502 Second Processor (3 MHz)"},
	{"Z80", "Acorn Z80 Second Processor (6 MHz)"},
};
constexpr OptionInfo bbcmicro_options[] = {
	{"has_1770dfs", "1770 DFS Controller",
		"Install Acorn 1770 DFS controller & ROM.",
		"Storage", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"has_adfs", "ADFS Controller",
		"Install Acorn ADFS ROM.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_sideways_ram", "Sideways RAM",
		"Enable writable sideways RAM banks.",
		"Hardware", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"has_beebsid", "BeebSID Sound Card",
		"Install MOS SID synthesizer expansion.",
		"Audio", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"tube_processor", "Tube Second Processor",
		"Attach external Tube co-processor.",
		"Hardware", Enum, "None", 0, 0, 0, Reset, tube_processor_choices, std::size(tube_processor_choices)},
	{"select_visible_area_dynamically", "Dynamic Visible Area Crop",
		"Automatically crop CRT borders.",
		"Video & CRT", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - ColecoVision

constexpr MediaBayInfo colecovision_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "col|rom|bin"},
};
constexpr RomInfo colecovision_roms[] = {
	{"coleco.rom", "ColecoVision BIOS",
		"Required ColecoVision 8 KB system BIOS ROM.", "bios", 1, {}},
};
constexpr OptionChoice display_choices_colecovision[] = {
	{"svideo", "S-Video"},
	{"composite_colour", "Composite Colour"},
};
constexpr OptionInfo colecovision_options[] = {
	{"display", "Video Output",
		"S-Video or NTSC composite colour output.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_choices_colecovision, std::size(display_choices_colecovision)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Commodore Plus/4

constexpr MediaBayInfo plus4_bays[] = {
	{"tape0", "Datasette 1531", Tape, 1, 0, 0, "tap|csw|prg"},
	{"fdd0", "1541 Disk Drive", Floppy, 1, 1, 0, "d64|g64|hfe"},
};
constexpr RomInfo plus4_roms[] = {
	{"basic.318006-01.bin", "Plus/4 BASIC 3.5 ROM",
		"Required Commodore Plus/4 BASIC ROM (16 KB).", "bios", 1, {}},
	{"kernal.318004-05.bin", "Plus/4 PAL KERNAL v5",
		"Required Commodore Plus/4 KERNAL ROM (16 KB).", "bios", 1, {}},
	{"1541.bin", "Commodore 1541 ROM",
		"Optional 1541 floppy drive DOS ROM (16 KB).", "rom", 0, {}},
};
constexpr OptionInfo plus4_options[] = {
	{"has_c1541", "Attach 1541 Disk Drive",
		"Connect Commodore 1541 IEC floppy drive.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"S-Video or PAL composite colour output.",
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_choices_colecovision, std::size(display_choices_colecovision)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load tapes & disks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Commodore VIC-20

constexpr MediaBayInfo vic20_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "prg|bin"},
	{"tape0", "Datasette 1530", Tape, 1, 0, 0, "tap|prg|csw"},
	{"fdd0", "1540 Disk Drive", Floppy, 1, 1, 0, "d64|g64|hfe"},
};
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
constexpr OptionChoice region_choices[] = {
	{"European", "Europe (PAL)"},
	{"American", "USA (NTSC)"},
	{"Danish", "Denmark (PAL)"},
	{"Japanese", "Japan (NTSC)"},
	{"Swedish", "Sweden (PAL)"},
};
constexpr OptionChoice ram_preset_choices[] = {
	{"Unexpanded", "Unexpanded (5 KB)"},
	{"8KB", "+3 KB (Bank 0)"},
	{"32KB", "Full Expansion (+35 KB)"},
	{"Custom", "Custom Per-Bank Switches"},
};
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
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_choices_colecovision, std::size(display_choices_colecovision)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load tapes & disks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Enterprise 64/128

constexpr MediaBayInfo enterprise_bays[] = {
	{"fdd0", "EXDOS Floppy Drive", Floppy, 1, 1, 0, "dsk|img"},
	{"hostfs0", "HostFS File Bundle", HostDirectory, 0, 0, 0, "com|bas"},
};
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
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices, std::size(display_choices)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Apple Macintosh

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

// MARK: - MSX 1 & 2

constexpr MediaBayInfo msx_bays[] = {
	{"cart0", "Cartridge Slot 1", Cartridge, 0, 0, 0, "rom|mx2|bin"},
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|dmk|img"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cas|tsx|csw"},
};
constexpr RomInfo msx_roms[] = {
	{"msx2.rom", "MSX2 Main BIOS",
		"MSX2 BIOS+BASIC ROM (32 KB).", "bios", 1, {}},
	{"msx2ext.rom", "MSX2 Sub-ROM",
		"MSX2 Sub-ROM extension (16 KB).", "bios", 1, {}},
	{"msx.rom", "MSX1 Generic BIOS",
		"MSX1 BIOS+BASIC ROM (32 KB).", "bios", 0, {}},
	{"msx-japanese.rom", "MSX1 Japanese BIOS",
		"Optional MSX1 Japanese BIOS (32 KB).", "bios", 0, {}},
	{"msx-american.rom", "MSX1 American BIOS",
		"Optional MSX1 US BIOS (32 KB).", "bios", 0, {}},
	{"msx-european.rom", "MSX1 European BIOS",
		"Optional MSX1 European BIOS (32 KB).", "bios", 0, {}},
	{"disk.rom", "MSX-DOS Disk ROM",
		"Optional MSX floppy controller ROM (16 KB).", "rom", 0, {}},
	{"fmpac.rom", "MSX-MUSIC FM-PAC ROM",
		"Optional YM2413 MSX-MUSIC ROM (64 KB).", "rom", 0, {}},
};
constexpr OptionChoice model_choices_msx[] = {
	{"MSX2", "MSX 2 (V9938, 128 KB)"},
	{"MSX1", "MSX 1 (TMS9918A, 64 KB)"},
};
constexpr OptionChoice region_choices_msx[] = {
	{"USA", "USA (NTSC 60 Hz)"},
	{"Japan", "Japan (NTSC 60 Hz)"},
	{"Europe", "Europe (PAL 50 Hz)"},
};
constexpr OptionChoice display_choices_msx[] = {
	{"rgb", "RGB (Sharp)"},
	{"svideo", "S-Video"},
	{"composite_colour", "Composite Colour"},
	{"composite_mono", "Composite Monochrome"},
};
constexpr OptionInfo msx_options[] = {
	{"model", "MSX Generation",
		"MSX 1 or MSX 2 hardware.",
		"Hardware", Enum, "MSX2", 0, 0, 0, Reset, model_choices_msx, std::size(model_choices_msx)},
	{"region", "Region",
		"Video timing (60Hz/50Hz) and keyboard/BIOS.",
		"Hardware", Enum, "USA", 0, 0, 0, Reset, region_choices_msx, std::size(region_choices_msx)},
	{"has_disk_drive", "Floppy Disk Drive",
		"Install MSX-DOS floppy controller & drive.",
		"Storage", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"has_msx_music", "MSX-MUSIC (YM2413)",
		"Install FM-PAC OPLL synthesizer expansion.",
		"Audio", Bool, "true", 0, 0, 0, Reset, nullptr, 0},
	{"display", "Video Output",
		"RGB, S-Video, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_msx, std::size(display_choices_msx)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Oric 1 / Atmos

constexpr MediaBayInfo oric_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "tap|csw"},
	{"fdd0", "Floppy Drive A", Floppy, 1, 1, 0, "dsk|hfe"},
};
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
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_msx, std::size(display_choices_msx)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Sega Master System

constexpr MediaBayInfo sms_bays[] = {
	{"cart0", "Cartridge Slot", Cartridge, 0, 0, 0, "sms|sg|bin"},
};
constexpr RomInfo sms_roms[] = {
	{"bios.sms", "Master System Western BIOS",
		"Optional US/EU BIOS ROM (8 KB). Boots cartridges without BIOS.", "bios", 0, {}},
	{"japanese-bios.sms", "Master System Japanese BIOS",
		"Optional JP BIOS ROM (8 KB).", "bios", 0, {}},
};
constexpr OptionChoice model_choices_sms[] = {
	{"MasterSystem", "Sega Master System"},
	{"MasterSystem2", "Sega Master System II"},
	{"SG1000", "Sega SG-1000"},
};
constexpr OptionChoice region_choices_sms[] = {
	{"USA", "USA (NTSC 60 Hz)"},
	{"Europe", "Europe (PAL 50 Hz)"},
	{"Japan", "Japan (NTSC 60 Hz + FM)"},
	{"Brazil", "Brazil (PAL-M 60 Hz)"},
};
constexpr OptionChoice paging_scheme_choices[] = {
	{"Auto", "Auto-Detect"},
	{"Sega", "Sega Standard Mapper"},
	{"Codemasters", "Codemasters Mapper"},
};
constexpr OptionInfo sms_options[] = {
	{"model", "Console Model",
		"Master System, Master System II, or SG-1000.",
		"Hardware", Enum, "MasterSystem", 0, 0, 0, Reset, model_choices_sms, std::size(model_choices_sms)},
	{"region", "Region",
		"Video timing & YM2413 FM region.",
		"Hardware", Enum, "USA", 0, 0, 0, Reset, region_choices_sms, std::size(region_choices_sms)},
	{"paging_scheme", "Cartridge Mapper",
		"Bank-switching mapper (Auto / Sega / Codemasters).",
		"Hardware", Enum, "Auto", 0, 0, 0, Reset, paging_scheme_choices, std::size(paging_scheme_choices)},
	{"display", "Video Output",
		"RGB, S-Video, Composite Colour, or Mono.",
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_msx, std::size(display_choices_msx)},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Sinclair ZX80 / ZX81

constexpr MediaBayInfo zx8081_bays[] = {
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "p|o|81|80|p81|tzx|csw"},
};
constexpr RomInfo zx8081_roms[] = {
	{"zx81.rom", "Sinclair ZX81 ROM",
		"Sinclair ZX81 8 KB BASIC ROM.", "bios", 1, {}},
	{"zx80.rom", "Sinclair ZX80 ROM",
		"Optional Sinclair ZX80 4 KB BASIC ROM.", "bios", 0, {}},
};
constexpr OptionChoice machine_model_choices[] = {
	{"ZX81", "Sinclair ZX81"},
	{"ZX80", "Sinclair ZX80"},
};
constexpr OptionChoice memory_model_choices_zx8081[] = {
	{"Unexpanded", "1 KB (Unexpanded)"},
	{"16KB", "16 KB RAM Pack"},
	{"64KB", "64 KB RAM Pack"},
};
constexpr OptionInfo zx8081_options[] = {
	{"machine_model", "Sinclair Model",
		"Sinclair ZX81 or ZX80 hardware.",
		"Hardware", Enum, "ZX81", 0, 0, 0, Reset, machine_model_choices, std::size(machine_model_choices)},
	{"memory_model", "RAM Pack",
		"Internal 1 KB or 16 KB / 64 KB RAM pack.",
		"Memory", Enum, "16KB", 0, 0, 0, Reset, memory_model_choices_zx8081, std::size(memory_model_choices_zx8081)},
	{"zx80_uses_zx81_rom", "ZX80 Uses 8K ZX81 ROM",
		"Install upgraded 8 KB ZX81 ROM in a ZX80.",
		"Hardware", Bool, "false", 0, 0, 0, Reset, nullptr, 0},
	{"automatic_tape_motor_control", "Automatic Tape Motor",
		"Auto-start/stop cassette deck on LOAD.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	{"tape_playing", "Cassette Play",
		"Manual tape transport Play / Stop.",
		"Storage", Bool, "false", 0, 0, 0, Live, nullptr, 0},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Instant-load compatible tape blocks.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Sinclair ZX Spectrum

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
		"Video & CRT", Enum, "rgb", 0, 0, 0, Live, display_choices_cpc, std::size(display_choices_cpc)},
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

// MARK: - Tandy CoCo 1/2 & Dragon

constexpr MediaBayInfo coco_bays[] = {
	{"cart0", "Program Pak Slot", Cartridge, 0, 0, 0, "ccc|rom|bin"},
	{"fdd0", "Floppy Drive 0", Floppy, 1, 1, 0, "dsk"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "cas|csw"},
};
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
constexpr OptionChoice rom_version_choices[] = {
	{"Any", "Any Available"},
	{"V11OrAbove", "v1.1 or Above"},
	{"V10", "Color BASIC 1.0"},
	{"V11", "Color BASIC 1.1"},
	{"V12", "Color BASIC 1.2"},
	{"V13", "Color BASIC 1.3"},
};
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
		"Video & CRT", Enum, "composite_colour", 0, 0, 0, Live, display_choices_msx, std::size(display_choices_msx)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load cassette tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Thomson MO5 / MO6

constexpr MediaBayInfo thomson_mo_bays[] = {
	{"cart0", "MEMO5 Cartridge", Cartridge, 0, 0, 0, "m5|rom"},
	{"tape0", "Cassette Deck", Tape, 1, 0, 0, "k5|k7|lep|csw"},
	{"fdd0", "CD90-640 Floppy", Floppy, 1, 1, 0, "fd|sap"},
};
constexpr RomInfo thomson_mo_roms[] = {
	{"mo6-v3.rom", "Thomson MO6 v3 ROM",
		"Thomson MO6 v3 ROM (64 KB).", "bios", 1, {}},
	{"mo6-v2.rom", "Thomson MO6 v2 ROM",
		"Optional Thomson MO6 v2 ROM (64 KB).", "bios", 0, {}},
	{"mo6-v1.rom", "Thomson MO6 v1 ROM",
		"Optional Thomson MO6 v1 ROM (64 KB).", "bios", 0, {}},
	{"mo5-v1.1.rom", "Thomson MO5 v1.1 ROM",
		"Optional Thomson MO5 v1.1 ROM (16 KB).", "bios", 0, {}},
	{"mo5-v1.0.rom", "Thomson MO5 v1.0 ROM",
		"Optional Thomson MO5 v1.0 ROM (16 KB).", "bios", 0, {}},
	{"pc128.rom", "Olivetti Prodest 128",
		"Optional Olivetti Prodest 128 ROM (64 KB).", "bios", 0, {}},
	{"cd90-640.rom", "CD90-640 Floppy ROM",
		"Optional CD90-640 disk controller ROM.", "rom", 0, {}},
};
constexpr OptionChoice model_choices_thomson_mo[] = {
	{"MO6v3", "Thomson MO6 (v3, 128 KB)"},
	{"MO6v2", "Thomson MO6 (v2, 128 KB)"},
	{"MO6v1", "Thomson MO6 (v1, 128 KB)"},
	{"MO5v11", "Thomson MO5 (v1.1, 48 KB)"},
	{"MO5v1", "Thomson MO5 (v1.0, 48 KB)"},
	{"Prodest128", "Olivetti Prodest PC 128"},
};
constexpr OptionChoice floppy_choices[] = {
	{"None", "None"},
	{"CD90_640", "CD90-640 Floppy Controller"},
};
constexpr OptionInfo thomson_mo_options[] = {
	{"model", "Thomson Model",
		"MO5, MO6, or Olivetti Prodest PC 128.",
		"Hardware", Enum, "MO6v3", 0, 0, 0, Reset, model_choices_thomson_mo, std::size(model_choices_thomson_mo)},
	{"floppy", "Floppy Interface",
		"Attach Thomson CD90-640 floppy controller.",
		"Storage", Enum, "None", 0, 0, 0, Reset, floppy_choices, std::size(floppy_choices)},
	{"accelerate_media_loading", "Accelerate Media Loading",
		"Fast-load K5/K7 tapes.",
		"Storage", Bool, "true", 0, 0, 0, Live, nullptr, 0},
	output_resolution_row, aspect_mode_row, crt_brightness_row, crt_gamma_row, sample_rate_row,
};

// MARK: - Acorn Archimedes

constexpr MediaBayInfo archimedes_bays[] = {
	{"fdd0", "3.5\" ADFS Floppy", Floppy, 1, 1, 0, "adf|adl|jfd"},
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

// MARK: - Commodore Amiga

constexpr MediaBayInfo amiga_bays[] = {
	{"fdd0", "DF0: Internal Floppy", Floppy, 1, 1, 0, "adf|ipf"},
	{"fdd1", "DF1: External Floppy", Floppy, 1, 1, 0, "adf|ipf"},
};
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

}  // namespace

const CoreDefinition core_definitions[CoreCount] = {
	{"brm_electron", "Acorn Electron", Analyser::Machine::Electron, 0x001, 50.0, 4.0 / 3.0,
		electron_bays, std::size(electron_bays), electron_roms, std::size(electron_roms), electron_options, std::size(electron_options)},
	{"brm_cpc", "Amstrad CPC", Analyser::Machine::AmstradCPC, 0x005, 50.0, 4.0 / 3.0,
		cpc_bays, std::size(cpc_bays), cpc_roms, std::size(cpc_roms), cpc_options, std::size(cpc_options)},
	{"brm_apple2", "Apple II / II+ / IIe", Analyser::Machine::AppleII, 0x009, 59.92, 4.0 / 3.0,
		apple2_bays, std::size(apple2_bays), apple2_roms, std::size(apple2_roms), apple2_options, std::size(apple2_options)},
	{"brm_apple2gs", "Apple IIgs", Analyser::Machine::AppleIIgs, 0x00b, 59.92, 4.0 / 3.0,
		apple2gs_bays, std::size(apple2gs_bays), apple2gs_roms, std::size(apple2gs_roms), apple2gs_options, std::size(apple2gs_options)},
	{"brm_atari2600", "Atari 2600", Analyser::Machine::Atari2600, 0x344, 60.0, 4.0 / 3.0,
		atari2600_bays, std::size(atari2600_bays), nullptr, 0, atari2600_options, std::size(atari2600_options)},
	{"brm_atarist", "Atari ST", Analyser::Machine::AtariST, 0x007, 50.0, 4.0 / 3.0,
		atarist_bays, std::size(atarist_bays), atarist_roms, std::size(atarist_roms), atarist_options, std::size(atarist_options)},
	{"brm_bbcmicro", "BBC Micro", Analyser::Machine::BBCMicro, 0x009, 50.0, 4.0 / 3.0,
		bbcmicro_bays, std::size(bbcmicro_bays), bbcmicro_roms, std::size(bbcmicro_roms), bbcmicro_options, std::size(bbcmicro_options)},
	{"brm_colecovision", "ColecoVision", Analyser::Machine::ColecoVision, 0x124, 59.94, 4.0 / 3.0,
		colecovision_bays, std::size(colecovision_bays), colecovision_roms, std::size(colecovision_roms), colecovision_options, std::size(colecovision_options)},
	{"brm_plus4", "Commodore Plus/4", Analyser::Machine::Plus4, 0x005, 50.0, 4.0 / 3.0,
		plus4_bays, std::size(plus4_bays), plus4_roms, std::size(plus4_roms), plus4_options, std::size(plus4_options)},
	{"brm_vic20", "Commodore VIC-20", Analyser::Machine::Vic20, 0x005, 50.0, 4.0 / 3.0,
		vic20_bays, std::size(vic20_bays), vic20_roms, std::size(vic20_roms), vic20_options, std::size(vic20_options)},
	{"brm_enterprise", "Enterprise 64/128", Analyser::Machine::Enterprise, 0x001, 50.0, 4.0 / 3.0,
		enterprise_bays, std::size(enterprise_bays), enterprise_roms, std::size(enterprise_roms), enterprise_options, std::size(enterprise_options)},
	{"brm_macintosh", "Apple Macintosh", Analyser::Machine::Macintosh, 0x003, 60.15, 512.0 / 342.0,
		macintosh_bays, std::size(macintosh_bays), macintosh_roms, std::size(macintosh_roms), macintosh_options, std::size(macintosh_options)},
	{"brm_msx", "MSX 1 & 2", Analyser::Machine::MSX, 0x005, 59.94, 4.0 / 3.0,
		msx_bays, std::size(msx_bays), msx_roms, std::size(msx_roms), msx_options, std::size(msx_options)},
	{"brm_oric", "Oric 1 / Atmos", Analyser::Machine::Oric, 0x005, 50.0, 4.0 / 3.0,
		oric_bays, std::size(oric_bays), oric_roms, std::size(oric_roms), oric_options, std::size(oric_options)},
	{"brm_sms", "Sega Master System", Analyser::Machine::MasterSystem, 0x304, 59.94, 4.0 / 3.0,
		sms_bays, std::size(sms_bays), sms_roms, std::size(sms_roms), sms_options, std::size(sms_options)},
	{"brm_zx8081", "Sinclair ZX80 / ZX81", Analyser::Machine::ZX8081, 0x081, 50.0, 4.0 / 3.0,
		zx8081_bays, std::size(zx8081_bays), zx8081_roms, std::size(zx8081_roms), zx8081_options, std::size(zx8081_options)},
	{"brm_zxspectrum", "Sinclair ZX Spectrum", Analyser::Machine::ZXSpectrum, 0x085, 50.0, 4.0 / 3.0,
		zxspectrum_bays, std::size(zxspectrum_bays), zxspectrum_roms, std::size(zxspectrum_roms), zxspectrum_options, std::size(zxspectrum_options)},
	{"brm_coco", "Tandy CoCo 1/2 & Dragon", Analyser::Machine::CoCo, 0x009, 59.94, 4.0 / 3.0,
		coco_bays, std::size(coco_bays), coco_roms, std::size(coco_roms), coco_options, std::size(coco_options)},
	{"brm_thomson_mo", "Thomson MO5 / MO6", Analyser::Machine::ThomsonMO, 0x005, 50.0, 4.0 / 3.0,
		thomson_mo_bays, std::size(thomson_mo_bays), thomson_mo_roms, std::size(thomson_mo_roms), thomson_mo_options, std::size(thomson_mo_options)},
	{"brm_archimedes", "Acorn Archimedes", Analyser::Machine::Archimedes, 0x403, 50.0, 4.0 / 3.0,
		archimedes_bays, std::size(archimedes_bays), archimedes_roms, std::size(archimedes_roms), archimedes_options, std::size(archimedes_options)},
	{"brm_amiga", "Commodore Amiga", Analyser::Machine::Amiga, 0x407, 50.0, 4.0 / 3.0,
		amiga_bays, std::size(amiga_bays), amiga_roms, std::size(amiga_roms), amiga_options, std::size(amiga_options)},
};

}  // namespace vy_brm

// clang-format on
