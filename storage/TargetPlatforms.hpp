#pragma once

#include <cstdint>

// The platform bits: which machines a medium may be for. Formats claim them when a file opens, tapes
// are told them when they play, media gathering collects them to choose which machine analysers look
// at a file, and machines name the ones they are. Several bits may share an analyser (the Acorn
// family); the named unions below are the sets that formats and analysers use together.
namespace TargetPlatform {

// A union of platform bits; all bits set means "any platform".
using IntType = uint32_t;

enum Type : IntType {
	AcornAtom = 1u << 0,
	AcornElectron = 1u << 1,
	Amiga = 1u << 2,
	AmstradCPC = 1u << 3,
	AppleII = 1u << 4,
	AppleIIgs = 1u << 5,
	Archimedes = 1u << 6,
	Atari2600 = 1u << 7,
	AtariST = 1u << 8,
	BBCMaster = 1u << 9,
	BBCModelA = 1u << 10,
	BBCModelB = 1u << 11,
	Commodore64 = 1u << 12,
	ColecoVision = 1u << 13,
	DiskII = 1u << 14,
	Enterprise = 1u << 15,
	FAT12 = 1u << 16,
	Macintosh = 1u << 17,
	MSX = 1u << 18,
	Oric = 1u << 19,
	PCCompatible = 1u << 20,
	Plus4 = 1u << 21,
	Sega = 1u << 22,
	CoCo = 1u << 23,
	ThomsonMO = 1u << 24,
	ThomsonTO = 1u << 25,
	Vic20 = 1u << 26,
	ZX80 = 1u << 27,
	ZX81 = 1u << 28,
	ZXSpectrum = 1u << 29,

	Acorn = AcornAtom | AcornElectron | Archimedes | BBCMaster | BBCModelA | BBCModelB,
	Commodore = Commodore64 | Plus4 | Vic20,
	Thomson = ThomsonMO | ThomsonTO,
	ZX8081 = ZX80 | ZX81,
};

static_assert(Acorn == 0xe43 && Commodore == 0x4201000 && Thomson == 0x3000000 && ZX8081 == 0x18000000,
              "stored platform sets and format masks are written in terms of these values");

// A medium that can tell which of the platforms its format allows it actually suits (a tape whose
// header names its machine, for instance). Media gathering narrows the candidates by its answer.
class Distinguisher {
public:
	virtual IntType target_platforms() = 0;

protected:
	~Distinguisher() = default;
};

// A tape serialiser whose pulses depend on the machine it plays for (the same file can encode its
// bytes differently for two machines of one family).
class Recipient {
public:
	// Called before the first pulse is read.
	virtual void set_target_platforms(IntType platforms) = 0;

protected:
	~Recipient() = default;
};

// Whether a set names exactly one platform.
constexpr bool is_single(IntType platforms) { return platforms && !(platforms & (platforms - 1)); }

} // namespace TargetPlatform
