#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ROM {

// Every system ROM the library knows. Machines ask for ROMs by these names, never by file; the values
// are fixed, one catalogue entry each.
enum class Name : int32_t {
	None = 0,

	AcornArthur030 = 1,
	AcornRISCOS200 = 2,
	AcornRISCOS311 = 3,
	AcornRISCOS319 = 4,
	AcornBASICII = 5,
	AcornElectronMOS100 = 6,
	AcornADFS = 7,
	Acorn1770DFS = 8,
	AcornIDEADFS103 = 9,
	AcornPlus1 = 10,
	AcornE00ADFSSlot1 = 11,
	AcornE00ADFSSlot2 = 12,
	AcornAdvancedPlus6 = 13,
	AmigaKickstart10 = 14,
	AmigaKickstart11 = 15,
	AmigaKickstart12 = 16,
	AmigaA500Kickstart13 = 17,
	AmigaA3000Kickstart13 = 18,
	AmigaKickstart20 = 19,
	AmigaA500PlusKickstart204 = 20,
	AmigaKickstart205 = 21,
	AmigaA500A600A2000Kickstart31 = 22,
	AmigaDiagROM121 = 23,
	AMSDOS = 24,
	CPC464Firmware = 25,
	CPC464BASIC = 26,
	CPC664Firmware = 27,
	CPC664BASIC = 28,
	CPC6128Firmware = 29,
	CPC6128BASIC = 30,
	AppleIIOriginal = 31,
	AppleIIPlus = 32,
	AppleIICharacter = 33,
	AppleIIe = 34,
	AppleIIeCharacter = 35,
	AppleIIEnhancedE = 36,
	AppleIIEnhancedECharacter = 37,
	AppleIISCSICard = 38,
	AppleIIgsROM00 = 39,
	AppleIIgsROM01 = 40,
	AppleIIgsROM03 = 41,
	AppleIIgsMicrocontrollerROM03 = 42,
	AppleIIgsCharacter = 43,
	AtariSTTOS100 = 44,
	AtariSTTOS104 = 45,
	BBCMicroMOS12 = 46,
	BBCMicroDFS09 = 47,
	BBCMicroDFS226 = 48,
	BBCMicroADFS130 = 49,
	BBCMicroAdvancedDiscToolkit140 = 50,
	BBCMicro6502Tube110 = 51,
	BBCMicroZ80Tube122 = 52,
	ColecoVisionBIOS = 53,
	Commodore1540 = 54,
	Commodore1541 = 55,
	DiskIIStateMachine16Sector = 56,
	DiskIIBoot16Sector = 57,
	DiskIIStateMachine13Sector = 58,
	DiskIIBoot13Sector = 59,
	Dragon32BASIC = 60,
	Dragon64ROM1 = 61,
	TanoDragon64ROM1 = 62,
	Dragon64ROM2 = 63,
	EnterpriseEXOS10 = 64,
	EnterpriseEXOS20 = 65,
	EnterpriseEXOS21 = 66,
	EnterpriseEXOS23 = 67,
	EnterpriseBASIC10 = 68,
	EnterpriseBASIC10Part1 = 69,
	EnterpriseBASIC10Part2 = 70,
	EnterpriseBASIC11 = 71,
	EnterpriseBASIC11WithTrailingByte = 72,
	EnterpriseBASIC21 = 73,
	EnterpriseEPDOS = 74,
	EnterpriseEXDOS = 75,
	Macintosh128k = 76,
	Macintosh512k = 77,
	MacintoshPlus = 78,
	MasterSystemJapaneseBIOS = 79,
	MasterSystemWesternBIOS = 80,
	MSXGenericBIOS = 81,
	MSXJapaneseBIOS = 82,
	MSXAmericanBIOS = 83,
	MSXEuropeanBIOS = 84,
	MSXDOS = 85,
	MSX2GenericBIOS = 86,
	MSX2Extension = 87,
	MSXMusic = 88,
	OricColour128 = 89,
	OricColour256 = 90,
	PravetzColour = 91,
	OricBASIC10 = 92,
	OricBASIC11 = 93,
	PravetzBASIC = 94,
	OricByteDrive500 = 95,
	OricJasmin = 96,
	OricMicrodisc = 97,
	Oric8DOSBoot = 98,
	PCCompatibleGLaBIOS = 99,
	PCCompatibleGLaTICK = 100,
	PCCompatiblePhoenix80286BIOS = 101,
	PCCompatibleIBMATBIOS = 102,
	PCCompatibleIBMATBIOSNov85U27 = 103,
	PCCompatibleIBMATBIOSNov85U47 = 104,
	PCCompatibleMDAFont = 105,
	PCCompatibleCGAFont = 106,
	PCCompatibleEGABIOS = 107,
	PCCompatibleVGABIOS = 108,
	PCCompatibleIBMBASIC110 = 109,
	Plus4KernelPALv3 = 110,
	Plus4KernelPALv4 = 111,
	Plus4KernelPALv5 = 112,
	Plus4BASIC = 113,
	SinclairQLJS = 114,
	CoCoColourBASIC10 = 115,
	CoCoColourBASIC11 = 116,
	CoCoColourBASIC12 = 117,
	CoCoColourBASIC13 = 118,
	CoCoColourBASIC14 = 119,
	CoCoExtendedBASIC10 = 120,
	CoCoExtendedBASIC11 = 121,
	CoCoDiskBASIC10 = 122,
	CoCoDiskBASIC11 = 123,
	CoCoDiskBASIC21 = 124,
	ThomsonMO5v1 = 125,
	ThomsonMO5v11 = 126,
	ThomsonMO6v1 = 127,
	ThomsonMO6v2 = 128,
	ThomsonMO6v3 = 129,
	ThomsonProdest128 = 130,
	ThomsonCD90640 = 131,
	Vic20BASIC = 132,
	Vic20EnglishCharacters = 133,
	Vic20EnglishPALKernel = 134,
	Vic20EnglishNTSCKernel = 135,
	Vic20DanishCharacters = 136,
	Vic20DanishKernel = 137,
	Vic20JapaneseCharacters = 138,
	Vic20JapaneseKernel = 139,
	Vic20SwedishCharacters = 140,
	Vic20SwedishKernel = 141,
	ZX80BASIC = 142,
	ZX81BASIC = 143,
	Spectrum48k = 144,
	Spectrum128k = 145,
	SpectrumPlus2 = 146,
	SpectrumPlus3 = 147,
};

// One catalogue entry: what a ROM is called, where it is usually found and how to recognise it.
struct Description {
	Name name = Name::None;
	std::string machine_name;            // the family it belongs to; informative only
	std::string descriptive_name;        // names the ROM for people, e.g. in a missing-ROM message
	std::vector<std::string> file_names; // usual file names, most likely first
	size_t size = 0;                     // the exact image size the machine expects
	std::set<uint32_t> crc32s;           // CRC-32s of every accepted image; empty when only file names identify it

	// The empty description.
	Description() = default;

	// A catalogue entry. A single CRC of 0 stands for "none known" and leaves `crc32s` empty.
	Description(Name name, std::string machine_name, std::string descriptive_name, std::vector<std::string> file_names,
	            size_t size, std::set<uint32_t> crc32s);

	// A copy of the catalogue entry for `name`; the empty description for Name::None.
	explicit Description(Name name);

	// The whole catalogue, built on first use (safely from any thread) and never changed.
	static const std::vector<Description> &all_descriptions();
};

} // namespace ROM
