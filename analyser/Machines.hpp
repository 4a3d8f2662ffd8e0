#pragma once

#include <cstdint>

namespace Analyser {

// The machine families. The values are stored in targets and in the core catalogue, and the machine
// factory switches on them; they must not be renumbered.
enum class Machine : int32_t {
	AmstradCPC = 0,
	AppleII = 1,
	AppleIIgs = 2,
	Atari2600 = 3,
	AtariST = 4,
	Amiga = 5,
	Archimedes = 6,
	BBCMicro = 7,
	ColecoVision = 8,
	Electron = 9,
	Enterprise = 10,
	Macintosh = 11,
	MasterSystem = 12,
	MSX = 13,
	Oric = 14,
	Plus4 = 15,
	PCCompatible = 16,
	CoCo = 17,
	ThomsonMO = 18,
	Vic20 = 19,
	ZX8081 = 20,
	ZXSpectrum = 21,
};

} // namespace Analyser
