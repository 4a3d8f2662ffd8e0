/*
 * Holds the known ROM images as a constant table and turns it, once per process, into Description
 * objects. build_catalogue reads each row, drops the unused slots and passes the rest to the full
 * Description constructor; all_descriptions keeps the resulting vector and hands out a reference
 * to it. The constructor that takes only a Name searches that vector and copies the matching
 * entry. Building must go through the full constructor, because the lookup constructor calls
 * all_descriptions and would re-enter a static that is still being initialised.
 */
#include "rom/ROMCatalogue.hpp"

#include <array>
#include <iterator>
#include <utility>

using namespace ROM;

// Takes its strings and containers by value and moves them into the members, so a caller that
// passes temporaries or moved objects pays for no second copy. By the time the body runs,
// entry_crc32s has been moved from, so the check has to look at the member crc32s. Only a set
// holding exactly {0} is emptied; a set such as {0, 0x94ee12f3} has two elements and stays as it
// is, zero included.
Description::Description(Name entry_name, std::string entry_machine_name, std::string entry_descriptive_name,
                         std::vector<std::string> entry_file_names, size_t entry_size, std::set<uint32_t> entry_crc32s)
    : name(entry_name), machine_name(std::move(entry_machine_name)),
      descriptive_name(std::move(entry_descriptive_name)), file_names(std::move(entry_file_names)), size(entry_size),
      crc32s(std::move(entry_crc32s)) {
	// A lone zero marks a ROM whose CRC nobody has recorded; it must not match an image whose CRC
	// happens to be zero.
	if(crc32s.size() == 1 && *crc32s.begin() == 0) crc32s.clear();
}

// Fills the object by a linear search that compares names only. When no entry carries the name,
// the loop ends without assigning anything: the members keep what their own default initialisation
// gave them, and no exception is thrown.
Description::Description(Name lookup) {
	// The first call to all_descriptions in the process builds the whole catalogue, so the first
	// lookup can cost more than later ones, which only walk the vector. The loop goes by reference
	// because a copy of each entry passed over would duplicate its texts, file names and CRC set.
	for(const auto &entry : all_descriptions()) {
		// If a name were entered in the table twice, the row listed first would be the one found
		// here, and the later one could be reached only by walking all_descriptions.
		if(entry.name == lookup) {
			*this = entry;
			// The assignment above copied the entry, so this object can be changed without
			// touching the shared catalogue, which is const.
			return;
		}
	}
}

namespace {

// One catalogue entry as plain data: a constant table compiles in a moment, where building the
// descriptions' strings, vectors and sets row by row in code took seconds. Unused file-name slots are
// null and unused CRC slots zero (no accepted image has a CRC of zero).
struct Row {
	// The key that the lookup constructor compares. Row is an aggregate filled by position, so the
	// order of these fields is also the order of the values in each row below. Swapping the two
	// text fields that follow would still compile and would exchange machine and descriptive names
	// without any diagnostic.
	Name name;
	// Groups the images, and several rows share one text. It cannot be derived from the row's
	// Name: Commodore1541 is filed under "Commodore1540" beside Commodore1540 itself. It must not
	// be null, because build_catalogue passes it where a std::string is constructed, and
	// constructing one from a null pointer is undefined.
	const char *machine_name;
	// Many of these texts bring their own article, as in "the 1540 ROM" or "a generic MSX BIOS",
	// while others, such as "Oric BASIC 1.0", have none. A sentence built around one should
	// therefore not add an article itself. Like the machine name, it must not be null.
	const char *descriptive_name;
	// A row may list fewer than three names, and the language then sets the remaining slots to
	// null: {"ROM030"} gives one name and two nulls. Dragon64ROM2 uses all three slots. A fourth
	// name does not compile until the array is made larger, and nothing else needs to change,
	// since build_catalogue loops over whatever length the array has.
	std::array<const char *, 3> file_names;
	// The length of the image in bytes; the 196608 of the TOS rows is 192 * 1024. It need not be a
	// power of two: ThomsonCD90640 has 1984. One size covers every CRC in the row, so a dump of
	// another length needs its own row and its own Name, as EnterpriseBASIC11WithTrailingByte has
	// with 16385 against the 16384 of EnterpriseBASIC11.
	size_t size;
	// The CRCs of the alternative images for this entry; AcornElectronMOS100 fills all five slots.
	// A CRC does not identify a single row: 0x8640fb3f is listed for both AtariSTTOS100 and
	// AtariSTTOS104, and 0x683cf455 for both EnterpriseBASIC11 and EnterpriseBASIC21. Code that
	// searches by CRC must therefore expect more than one entry to match.
	std::array<uint32_t, 5> crc32s;
};

// Descriptive names appear in missing-ROM messages as written here. The free replacements for firmware
// that is not free are found as they are distributed, by their own names and contents, beside the
// images they stand in for: C-BIOS for the MSX's BIOS and sub-ROM, EmuTOS (its 192 KB build, which
// either TOS of this size can be replaced by) for the Atari ST's TOS.
// clang-format off
constexpr Row rows[] = {
	{Name::AcornArthur030, "Archimedes", "Arthur v0.30", {"ROM030"}, 524288, {0x5df8ed42}},
	{Name::AcornRISCOS200, "Archimedes", "RISC OS v2.00", {"ROM200"}, 524288, {0x89c4ad36}},
	{Name::AcornRISCOS311, "Archimedes", "RISC OS v3.11", {"ROM311"}, 2097152, {0x54c0c963}},
	{Name::AcornRISCOS319, "Archimedes", "RISC OS v3.19", {"ROM319"}, 2097152, {0x00c7a3d3}},
	{Name::AcornBASICII, "Acorn", "the Acorn BASIC II ROM", {"basic.rom", "basic2.rom"}, 16384, {0x79434781}},
	{Name::AcornElectronMOS100, "Electron", "the Electron MOS ROM v1.00", {"os.rom"}, 16384, {0x0886741b, 0x406a42ce, 0x6fea0978, 0xbf63fb1f, 0xd61135d7}},
	{Name::AcornADFS, "Electron", "the Acorn ADFS ROM", {"adfs.rom"}, 16384, {0x3289bdc6}},
	{Name::Acorn1770DFS, "Electron", "the 1770 DFS ROM", {"DFS-1770-2.20.rom"}, 16384, {0xf3dc9bc5}},
	{Name::AcornIDEADFS103, "Electron", "the IDE-modified ADFS 1.03 ROM", {"ELK130E.rom"}, 16384, {0xa923368d}},
	{Name::AcornPlus1, "Electron", "the Acorn Plus 1 ROM", {"plus1.rom"}, 8192, {0xcff09d2b}},
	{Name::AcornE00ADFSSlot1, "Electron", "the E00 ADFS ROM, first slot", {"ADFS-E00_1.rom"}, 16384, {0x51523993}},
	{Name::AcornE00ADFSSlot2, "Electron", "the E00 ADFS ROM, second slot", {"ADFS-E00_2.rom"}, 16384, {0x8d17de0e}},
	{Name::AcornAdvancedPlus6, "Electron", "the 8kb Advanced Plus 6 ROM", {"AP6v133.rom"}, 8192, {0xe0013cfc}},
	{Name::AmigaKickstart10, "Amiga", "the Kickstart 1.0 ROM", {"Kickstart-v1.0-1985-Commodore-A1000-NTSC.rom"}, 262144, {0x299790ff}},
	{Name::AmigaKickstart11, "Amiga", "the Kickstart 1.1 ROM", {"Kickstart-v1.1-rev31.34-1985-Commodore-A1000.NTSC.rom"}, 262144, {0xd060572a}},
	{Name::AmigaKickstart12, "Amiga", "the Kickstart 1.2 ROM", {"Kickstart-v1.2-rev33.166-1986-Commodore-A1000.rom"}, 262144, {0x9ed783d0}},
	{Name::AmigaA500Kickstart13, "Amiga", "the A500/A1000/A2000/CDTV Kickstart 1.3 ROM", {"Kickstart-v1.3-rev34.5-1987-Commodore-A500-A1000-A2000-CDTV.rom"}, 262144, {0xc4f0f55f}},
	{Name::AmigaA3000Kickstart13, "Amiga", "the A3000 Kickstart 1.3 ROM", {"Kickstart-v1.3-rev34.5-1987-Commodore-A3000.rom"}, 262144, {0xe0f37258}},
	{Name::AmigaKickstart20, "Amiga", "the Kickstart 2.0 ROM", {"Kickstart-v2.0-rev36.143-1990-Commodore-A3000.rom"}, 524288, {0xb333d3c6}},
	{Name::AmigaA500PlusKickstart204, "Amiga", "the A500+ Kickstart 2.04 ROM", {"Kickstart-v2.04-rev37.175-1991-Commodore-A500plus.rom"}, 524288, {0xc3bdb240}},
	{Name::AmigaKickstart205, "Amiga", "the Kickstart 2.05 ROM", {"Kickstart-v2.05-rev37.299-1991-Commodore-A600.rom"}, 524288, {0x83028fb5}},
	{Name::AmigaA500A600A2000Kickstart31, "Amiga", "the A500/A600/A2000 Kickstart 3.1 ROM", {"Kickstart-v3.1-rev40.63-1993-Commodore-A500-A600-A2000.rom"}, 524288, {0xfc24ae0d}},
	{Name::AmigaDiagROM121, "Amiga", "DiagROM 1.2.1", {"16bit.bin"}, 524288, {0xf2ac0a3b}},
	{Name::AMSDOS, "AmstradCPC", "the Amstrad Disk Operating System", {"amsdos.rom"}, 16384, {0x1fe22ecd}},
	{Name::CPC464Firmware, "AmstradCPC", "the CPC 464 firmware", {"os464.rom"}, 16384, {0x815752df}},
	{Name::CPC464BASIC, "AmstradCPC", "the CPC 464 BASIC ROM", {"basic464.rom"}, 16384, {0x7d9a3bac}},
	{Name::CPC664Firmware, "AmstradCPC", "the CPC 664 firmware", {"os664.rom"}, 16384, {0x3f5a6dc4}},
	{Name::CPC664BASIC, "AmstradCPC", "the CPC 664 BASIC ROM", {"basic664.rom"}, 16384, {0x32fee492}},
	{Name::CPC6128Firmware, "AmstradCPC", "the CPC 6128 firmware", {"os6128.rom"}, 16384, {0x0219bb74}},
	{Name::CPC6128BASIC, "AmstradCPC", "the CPC 6128 BASIC ROM", {"basic6128.rom"}, 16384, {0xca6af63d}},
	{Name::AppleIIOriginal, "AppleII", "the original Apple II ROM", {"apple2o.rom"}, 12288, {0xba210588}},
	{Name::AppleIIPlus, "AppleII", "the Apple II+ ROM", {"apple2.rom"}, 12288, {0xf66f9c26}},
	{Name::AppleIICharacter, "AppleII", "the basic Apple II character ROM", {"apple2-character.rom"}, 2048, {0x64f415c6}},
	{Name::AppleIIe, "AppleII", "the Apple IIe ROM", {"apple2eu.rom"}, 32768, {0xe12be18d}},
	{Name::AppleIIeCharacter, "AppleII", "the Apple IIe character ROM", {"apple2eu-character.rom"}, 4096, {0x816a86f1}},
	{Name::AppleIIEnhancedE, "AppleII", "the Enhanced Apple IIe ROM", {"apple2e.rom"}, 32768, {0x65989942}},
	{Name::AppleIIEnhancedECharacter, "AppleII", "the Enhanced Apple IIe character ROM", {"apple2e-character.rom"}, 4096, {0x2651014d}},
	{Name::AppleIISCSICard, "AppleII", "the Apple II SCSI card ROM", {"scsi.rom"}, 16384, {0x5aff85d3}},
	{Name::AppleIIgsROM00, "AppleIIgs", "the Apple IIgs ROM00", {"342-0077-a"}, 131072, {0xdfbdd97b}},
	{Name::AppleIIgsROM01, "AppleIIgs", "the Apple IIgs ROM01", {"apple2gs.rom", "342-0077-b"}, 131072, {0x42f124b0}},
	{Name::AppleIIgsROM03, "AppleIIgs", "the Apple IIgs ROM03", {"apple2gs.rom2"}, 262144, {0xde7ddf29}},
	{Name::AppleIIgsMicrocontrollerROM03, "AppleIIgs", "the Apple IIgs ROM03 ADB microcontroller ROM", {"341s0632-2"}, 4096, {0xe1c11fb0}},
	{Name::AppleIIgsCharacter, "AppleIIgs", "the Apple IIgs character ROM", {"apple2gs.chr"}, 4096, {0x91e53cd8}},
	{Name::AtariSTTOS100, "AtariST", "the UK TOS 1.00 ROM", {"tos100.img", "etos192us.img"}, 196608, {0x1a586c64, 0x8640fb3f}},
	{Name::AtariSTTOS104, "AtariST", "the UK TOS 1.04 ROM", {"tos104.img"}, 196608, {0xa50d1d43, 0x8640fb3f}},
	{Name::BBCMicroMOS12, "BBCMicro", "the BBC MOS v1.2", {"os12.rom"}, 16384, {0x3c14fc70}},
	{Name::BBCMicroDFS09, "BBCMicro", "the Acorn 8271 DFS 0.9 ROM", {"dfs09.rom"}, 8192, {0x3ce609cf}},
	{Name::BBCMicroDFS226, "BBCMicro", "the Acorn 1770 DFS 2.26 ROM", {"dfs-2.26.rom"}, 16384, {0x5ae33e94}},
	{Name::BBCMicroADFS130, "BBCMicro", "the Acorn ADFS 1.30 ROM", {"adfs-1.30.rom"}, 16384, {0xd3855588}},
	{Name::BBCMicroAdvancedDiscToolkit140, "BBCMicro", "the Advanced Disc Toolkit 1.40 ROM", {"ADT-1.40.rom"}, 16384, {0x8314fed0}},
	{Name::BBCMicro6502Tube110, "BBCMicro", "the 6502 Tube 1.10 Boot ROM", {"TUBE110.rom"}, 2048, {0x9ec2dbd0}},
	{Name::BBCMicroZ80Tube122, "BBCMicro", "the Z80 Tube 1.22 Boot ROM", {"Z80_122.rom"}, 4096, {0xb5851efc}},
	{Name::ColecoVisionBIOS, "ColecoVision", "the ColecoVision BIOS", {"coleco.rom"}, 8192, {0x3aa93ef3}},
	{Name::Commodore1540, "Commodore1540", "the 1540 ROM", {"1540.bin"}, 16384, {0x718d42b1}},
	{Name::Commodore1541, "Commodore1540", "the 1541 ROM", {"1541.bin"}, 16384, {0x57224cde, 0x899fa3c5, 0xfb760019}},
	{Name::DiskIIStateMachine16Sector, "DiskII", "the Disk II 16-sector state machine ROM", {"state-machine-16.rom"}, 256, {0x9796a238, 0xb72a2c70}},
	{Name::DiskIIBoot16Sector, "DiskII", "the Disk II 16-sector boot ROM", {"boot-16.rom"}, 256, {0xce7144f6}},
	{Name::DiskIIStateMachine13Sector, "DiskII", "the Disk II 13-sector state machine ROM", {"state-machine-13.rom"}, 256, {0x62e22620}},
	{Name::DiskIIBoot13Sector, "DiskII", "the Disk II 13-sector boot ROM", {"boot-13.rom"}, 256, {0xd34eb2ff}},
	{Name::Dragon32BASIC, "Dragon", "the Dragon 32 BASIC ROM", {"d32.rom"}, 16384, {0xe3879310}},
	{Name::Dragon64ROM1, "Dragon", "the Dragon 64 ROM 1", {"d64rom1.rom"}, 16384, {0x60a4634c}},
	{Name::TanoDragon64ROM1, "Dragon", "the Tano Dragon 64 ROM 1", {"d64tano.rom", "d200rom1.rom"}, 16384, {0x84f68bf9}},
	{Name::Dragon64ROM2, "Dragon", "the Dragon 64 ROM 2", {"d64rom2.rom", "d64tano2.rom", "d200rom2.rom"}, 16384, {0x17893a42}},
	{Name::EnterpriseEXOS10, "Enterprise", "the Enterprise EXOS ROM v1.0", {"exos10.bin", "Exos (198x)(Enterprise).bin"}, 32768, {0x30b26387}},
	{Name::EnterpriseEXOS20, "Enterprise", "the Enterprise EXOS ROM v2.0", {"exos20.bin", "Expandible OS v2.0 (1984)(Intelligent Software).bin"}, 32768, {0xd421795f}},
	{Name::EnterpriseEXOS21, "Enterprise", "the Enterprise EXOS ROM v2.1", {"exos21.bin", "Expandible OS v2.1 (1985)(Intelligent Software).bin"}, 32768, {0x982a3b44}},
	{Name::EnterpriseEXOS23, "Enterprise", "the Enterprise EXOS ROM v2.3", {"exos23.bin", "Expandible OS v2.3 (1987)(Intelligent Software).bin"}, 65536, {0x24838410}},
	{Name::EnterpriseBASIC10, "Enterprise", "the Enterprise BASIC ROM v1.0", {"basic10.bin"}, 16384, {0xd62e4fb7}},
	{Name::EnterpriseBASIC10Part1, "Enterprise", "the Enterprise BASIC ROM v1.0, Part 1", {"BASIC 1.0 - EPROM 1-2 (198x)(Enterprise).bin"}, 8193, {0x37bf48e1}},
	{Name::EnterpriseBASIC10Part2, "Enterprise", "the Enterprise BASIC ROM v1.0, Part 2", {"BASIC 1.0 - EPROM 2-2 (198x)(Enterprise).bin"}, 8193, {0xc5298c79}},
	{Name::EnterpriseBASIC11, "Enterprise", "the Enterprise BASIC ROM v1.1", {"basic11.bin"}, 16384, {0x683cf455}},
	{Name::EnterpriseBASIC11WithTrailingByte, "Enterprise", "the Enterprise BASIC ROM v1.1, with trailing byte", {"BASIC 1.1 - EPROM 1.1 (198x)(Enterprise).bin"}, 16385, {0xc96b7602}},
	{Name::EnterpriseBASIC21, "Enterprise", "the Enterprise BASIC ROM v2.1", {"basic21.bin", "BASIC Interpreter v2.1 (1985)(Intelligent Software).bin", "BASIC Interpreter v2.1 (1985)(Intelligent Software)[a].bin"}, 16384, {0x55f96251, 0x683cf455}},
	{Name::EnterpriseEPDOS, "Enterprise", "the Enterprise EPDOS ROM", {"epdos.bin", "EPDOS v1.7 (19xx)(Tobrenk, Quenor).bin"}, 32768, {0x201319eb}},
	{Name::EnterpriseEXDOS, "Enterprise", "the Enterprise EXDOS ROM", {"exdos.bin", "EX-DOS EPROM (198x)(Enterprise).bin"}, 16384, {0xe6daa0e9}},
	{Name::Macintosh128k, "Macintosh", "the Macintosh 128k ROM", {"mac128k.rom"}, 65536, {0x6d0c8a28}},
	{Name::Macintosh512k, "Macintosh", "the Macintosh 512k ROM", {"mac512k.rom"}, 65536, {0xcf759e0d}},
	{Name::MacintoshPlus, "Macintosh", "the Macintosh Plus ROM", {"macplus.rom"}, 131072, {0x4fa5b399, 0x7cacd18f, 0xb2102e8e}},
	{Name::MasterSystemJapaneseBIOS, "MasterSystem", "the Japanese Master System BIOS", {"japanese-bios.sms"}, 8192, {0x48d44a13}},
	{Name::MasterSystemWesternBIOS, "MasterSystem", "the European/US Master System BIOS", {"bios.sms"}, 8192, {0x0072ed54}},
	{Name::MSXGenericBIOS, "MSX", "a generic MSX BIOS", {"msx.rom", "cbios_main_msx1.rom"}, 32768, {0x94ee12f3, 0xed9b4932}},
	{Name::MSXJapaneseBIOS, "MSX", "a Japanese MSX BIOS", {"msx-japanese.rom"}, 32768, {0xee229390}},
	{Name::MSXAmericanBIOS, "MSX", "an American MSX BIOS", {"msx-american.rom"}, 32768, {0}},
	{Name::MSXEuropeanBIOS, "MSX", "a European MSX BIOS", {"msx-european.rom"}, 32768, {0}},
	{Name::MSXDOS, "MSX", "the MSX-DOS ROM", {"disk.rom"}, 16384, {0x721f61df}},
	{Name::MSX2GenericBIOS, "MSX", "a generic MSX2 BIOS", {"msx2.rom", "cbios_main_msx2.rom"}, 32768, {0x6cdaf3a5, 0xe2acf5a2}},
	{Name::MSX2Extension, "MSX", "the MSX2 extension ROM", {"msx2ext.rom", "cbios_sub.rom"}, 16384, {0x66237ecf, 0x5466ccb6}},
	{Name::MSXMusic, "MSX", "the MSX-MUSIC / FM-PAC ROM", {"fmpac.rom"}, 65536, {0x0e84505d}},
	{Name::OricColour128, "Oric", "the Oric colour ROM (128-byte version)", {"colour.rom"}, 128, {0xd50fca65}},
	{Name::OricColour256, "Oric", "the Oric colour ROM (256-byte version)", {"ORIC.PAL-PROM-TBP24S10-1ab9b572.bin"}, 256, {0x1ab9b572}},
	{Name::PravetzColour, "Oric", "the Pravetz 8D colour ROM", {"PRAVETZ-8D.PAL-PROM-82S129-1576a69b.bin"}, 256, {0x1576a69b}},
	{Name::OricBASIC10, "Oric", "Oric BASIC 1.0", {"basic10.rom"}, 16384, {0xf18710b4}},
	{Name::OricBASIC11, "Oric", "Oric BASIC 1.1", {"basic11.rom"}, 16384, {0xc3a92bef}},
	{Name::PravetzBASIC, "Oric", "Pravetz BASIC", {"pravetz.rom"}, 16384, {0x58079502}},
	{Name::OricByteDrive500, "Oric", "the Oric Byte Drive 500 ROM", {"bd500.rom"}, 8192, {0x61952e34}},
	{Name::OricJasmin, "Oric", "the Oric Jasmin ROM", {"jasmin.rom"}, 2048, {0x37220e89}},
	{Name::OricMicrodisc, "Oric", "the Oric Microdisc ROM", {"microdisc.rom"}, 8192, {0xa9664a9c}},
	{Name::Oric8DOSBoot, "Oric", "the 8DOS boot ROM", {"8dos.rom"}, 512, {0x49a74c06}},
	{Name::PCCompatibleGLaBIOS, "PCCompatible", "8088 GLaBIOS 0.2.5", {"GLABIOS_0.2.5_8T.ROM"}, 8192, {0x9576944c}},
	{Name::PCCompatibleGLaTICK, "PCCompatible", "AT GLaTICK 0.8.5", {"GLaTICK_0.8.5_AT.ROM"}, 2048, {0x371ea3f1}},
	{Name::PCCompatiblePhoenix80286BIOS, "PCCompatible", "Phoenix 80286 BIOS 3.05", {"Phoenix 80286 ROM BIOS Version 3.05.bin"}, 32768, {0x8d0d318a}},
	{Name::PCCompatibleIBMATBIOS, "PCCompatible", "IBM PC AT BIOS v3", {"at-bios.bin"}, 65536, {0x674426be}},
	{Name::PCCompatibleIBMATBIOSNov85U27, "PCCompatible", "IBM PC AT BIOS; 15th Nov 1985; U27", {"BIOS_5170_15NOV85_U27_61X9266_27256.BIN"}, 32768, {0x4995be7a}},
	{Name::PCCompatibleIBMATBIOSNov85U47, "PCCompatible", "IBM PC AT BIOS; 15th Nov 1985; U47", {"BIOS_5170_15NOV85_U47_61X9265_27256.BIN"}, 32768, {0xc32713e4}},
	{Name::PCCompatibleMDAFont, "PCCompatible", "IBM's MDA font", {"EUMDA9.F14"}, 3584, {0x7754882a}},
	{Name::PCCompatibleCGAFont, "PCCompatible", "IBM's CGA font", {"CGA.F08"}, 2048, {0xa362ffe6}},
	{Name::PCCompatibleEGABIOS, "PCCompatible", "IBM's EGA BIOS", {"ibm_6277356_ega_card_u44_27128.bin"}, 16384, {0x2f2fbc40}},
	{Name::PCCompatibleVGABIOS, "PCCompatible", "IBM's VGA BIOS", {"ibm_vga.bin"}, 32768, {0x03b3f90d}},
	{Name::PCCompatibleIBMBASIC110, "PCCompatible", "IBM ROM BASIC 1.10", {"ibm-basic-1.10.rom"}, 32768, {0xebacb791}},
	{Name::Plus4KernelPALv3, "Plus4", "the C16+4 kernel, PAL-G revision 3", {"kernal.318004-03.bin"}, 16384, {0x77bab934}},
	{Name::Plus4KernelPALv4, "Plus4", "the C16+4 kernel, PAL-G revision 4", {"kernal.318004-04.bin"}, 16384, {0xbe54ed79}},
	{Name::Plus4KernelPALv5, "Plus4", "the C16+4 kernel, PAL-G revision 5", {"kernal.318004-05.bin"}, 16384, {0x71c07bd4}},
	{Name::Plus4BASIC, "Plus4", "the C16+4 BASIC ROM", {"basic.318006-01.bin"}, 16384, {0x74eaae87}},
	{Name::SinclairQLJS, "SinclairQL", "the Sinclair QL 'JS' ROM", {"js.rom"}, 49152, {0x0f95aab5}},
	{Name::CoCoColourBASIC10, "TandyCoCo", "Colour BASIC 1.0", {"Color Basic v1.0 (1980) (Tandy).rom"}, 8192, {0x00b50aaa}},
	{Name::CoCoColourBASIC11, "TandyCoCo", "Colour BASIC 1.1", {"Color Basic v1.1 (1980) (Tandy).rom"}, 8192, {0x6270955a}},
	{Name::CoCoColourBASIC12, "TandyCoCo", "Colour BASIC 1.2", {"Color Basic v1.2 (1982) (Tandy).rom"}, 8192, {0x54368805}},
	{Name::CoCoColourBASIC13, "TandyCoCo", "Colour BASIC 1.3", {"Color Basic v1.3 (1982) (Tandy).rom"}, 8192, {0xd8f4d15e}},
	{Name::CoCoColourBASIC14, "TandyCoCo", "Colour BASIC 1.4", {"Color Basic v1.4 (1985) (Tandy).rom"}, 8192, {0xcbdc1ba2}},
	{Name::CoCoExtendedBASIC10, "TandyCoCo", "Extended BASIC 1.0", {"extbas10.rom"}, 8192, {0xe031d076}},
	{Name::CoCoExtendedBASIC11, "TandyCoCo", "Extended BASIC 1.1", {"extbas11.rom"}, 8192, {0xa82a6254}},
	{Name::CoCoDiskBASIC10, "TandyCoCo", "Disk BASIC 1.0", {"disk10.rom"}, 8192, {0xb4f9968e}},
	{Name::CoCoDiskBASIC11, "TandyCoCo", "Disk BASIC 1.1", {"disk11.rom"}, 8192, {0x0b9c5415}},
	{Name::CoCoDiskBASIC21, "TandyCoCo", "Disk BASIC 2.1", {"Disk21.bin", "DISK21.ROM"}, 16384, {0xdf9dd220}},
	{Name::ThomsonMO5v1, "Thomson", "the Thomson MO5 ROM, version 1", {"mo5-v1.0.rom"}, 16384, {0xf62d2f3a}},
	{Name::ThomsonMO5v11, "Thomson", "the Thomson MO5 ROM, version 1.1", {"mo5-v1.1.rom"}, 16384, {0x237c60bf}},
	{Name::ThomsonMO6v1, "Thomson", "the Thomson MO6 ROM, version 1", {"mo6-v1.rom"}, 65536, {0x45e859c6}},
	{Name::ThomsonMO6v2, "Thomson", "the Thomson MO6 ROM, version 2", {"mo6-v2.rom"}, 65536, {0xb4430a3b}},
	{Name::ThomsonMO6v3, "Thomson", "the Thomson MO6 ROM, version 3", {"mo6-v3.rom"}, 65536, {0x7a012322}},
	{Name::ThomsonProdest128, "Thomson", "the Olivetti Prodest 128 ROM", {"pc128.rom"}, 65536, {0xfc173504}},
	{Name::ThomsonCD90640, "Thomson", "the Thomson CD90-640 ROM", {"cd90-640.rom"}, 1984, {0x5114c0a5}},
	{Name::Vic20BASIC, "Vic20", "the VIC-20 BASIC ROM", {"basic.bin"}, 8192, {0xdb4c43c1}},
	{Name::Vic20EnglishCharacters, "Vic20", "the English-language VIC-20 character ROM", {"characters-english.bin"}, 4096, {0x83e032a6}},
	{Name::Vic20EnglishPALKernel, "Vic20", "the English-language PAL VIC-20 kernel ROM", {"kernel-pal.bin"}, 8192, {0x4be07cb4}},
	{Name::Vic20EnglishNTSCKernel, "Vic20", "the English-language NTSC VIC-20 kernel ROM", {"kernel-ntsc.bin"}, 8192, {0xe5e7c174}},
	{Name::Vic20DanishCharacters, "Vic20", "the Danish VIC-20 character ROM", {"characters-danish.bin"}, 4096, {0x7fc11454}},
	{Name::Vic20DanishKernel, "Vic20", "the Danish VIC-20 kernel ROM", {"kernel-danish.bin"}, 8192, {0x02adaf16}},
	{Name::Vic20JapaneseCharacters, "Vic20", "the Japanese VIC-20 character ROM", {"characters-japanese.bin"}, 4096, {0xfcfd8a4b}},
	{Name::Vic20JapaneseKernel, "Vic20", "the Japanese VIC-20 kernel ROM", {"kernel-japanese.bin"}, 8192, {0x336900d7}},
	{Name::Vic20SwedishCharacters, "Vic20", "the Swedish VIC-20 character ROM", {"characters-swedish.bin"}, 4096, {0xd808551d}},
	{Name::Vic20SwedishKernel, "Vic20", "the Swedish VIC-20 kernel ROM", {"kernel-swedish.bin"}, 8192, {0xb2a60662}},
	{Name::ZX80BASIC, "ZX8081", "the ZX80 BASIC ROM", {"zx80.rom"}, 4096, {0x4c7fc597}},
	{Name::ZX81BASIC, "ZX8081", "the ZX81 BASIC ROM", {"zx81.rom"}, 8192, {0x4b1dd6eb}},
	{Name::Spectrum48k, "ZXSpectrum", "the 48kb ROM", {"48.rom"}, 16384, {0xddee531f}},
	{Name::Spectrum128k, "ZXSpectrum", "the 128kb ROM", {"128.rom"}, 32768, {0x2cbe8995}},
	{Name::SpectrumPlus2, "ZXSpectrum", "the +2 ROM", {"plus2.rom"}, 32768, {0xe7a517dc}},
	{Name::SpectrumPlus3, "ZXSpectrum", "the +2a/+3 ROM", {"plus3.rom"}, 65536, {0x96e3c17a, 0xbe0d9ec4}},
};
// clang-format on

std::vector<Description> build_catalogue() {
	std::vector<Description> catalogue;
	// With room for every row set aside, the emplace_back calls below do not reallocate, so
	// finished descriptions are not moved or copied as the vector grows. The count comes from the
	// table itself, and adding a row needs no change here.
	catalogue.reserve(std::size(rows));
	// Entries are appended in table order, so the order of the rows is the order in which callers
	// of all_descriptions meet them.
	for(const Row &row : rows) {
		// Made anew for each row because the vector is moved away at the end of the pass. Declared
		// outside the loop, it would start the next row in an unspecified state.
		std::vector<std::string> file_names;
		for(const char *file_name : row.file_names) {
			// The null test is required, as building a std::string from a null pointer is
			// undefined. Names keep the order written in the row: MSXGenericBIOS yields "msx.rom"
			// and then "cbios_main_msx1.rom", and its third slot is skipped.
			if(file_name) file_names.emplace_back(file_name);
		}
		// A set sorts its values and drops repeats, so the order of the CRCs within a row carries
		// no meaning. Commodore1541 lists three values, and its set has three elements once the
		// two unused slots are passed over.
		std::set<uint32_t> crc32s;
		for(const uint32_t crc32 : row.crc32s) {
			// Without this test, a row with fewer than five CRCs would gain a zero. The
			// constructor would not remove it: AcornArthur030 would arrive as {0, 0x5df8ed42},
			// which has two elements, and only a lone zero is cleared there. MSXAmericanBIOS is
			// written as {0}, so all its slots are zero and its set is already empty when the
			// constructor receives it. An empty set thus means that no CRC is known, not that the
			// row is invalid.
			if(crc32) crc32s.insert(crc32);
		}
		// Constructs the description in place. The arguments follow the full constructor's
		// parameter order, and the two C strings become std::string objects in this call. Both
		// containers are given up here, so nothing may read them afterwards in this pass.
		catalogue.emplace_back(row.name, row.machine_name, row.descriptive_name, std::move(file_names), row.size,
		                       std::move(crc32s));
	}
	// Returning the local by value hands its storage on to the static in all_descriptions, without
	// copying the entries.
	return catalogue;
}

} // namespace

// Returns a reference to the one shared vector, so callers should bind it by reference to avoid
// copying the catalogue. The vector is const once built, and threads may read it together without
// a lock. It is destroyed with the other statics at normal exit, so code that runs later than that
// must not use the reference. If building throws, for instance when memory runs out, the static
// stays uninitialised and the next call tries again.
const std::vector<Description> &Description::all_descriptions() {
	// A function-local static: built by the first caller while any racing callers wait.
	static const std::vector<Description> catalogue = build_catalogue();
	// Construction has finished by this point, whichever thread did it, so no caller sees a partly
	// filled vector.
	return catalogue;
}
