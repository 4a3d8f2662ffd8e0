#pragma once

// What the Amiga's 68000 finds in its 16 MB: chip RAM (shared with the chipset's DMA), the optional
// autoconfig fast-RAM board and the Kickstart ROM, by 256 KB region; everything else (the CIAs, the custom
// registers, the autoconfig space) is decoded by the bus only where no region is mapped.
//
// Overlay. At power-on, and after a RESET instruction, the first 512 KB show the Kickstart image so that
// the 68000 finds its reset vectors; CIA-A's port A bit 0 (OVL) going low uncovers chip RAM.
//
// Autoconfig. A fast-RAM board answers in 0xE80000..0xE8FFFF until the guest either gives it a base
// (a write to 0x48) or tells it to shut up (0x4C). The base byte is the guest's choice: it is aligned down
// to the 256 KB granularity of the region table and mapped only as far as the 16 MB address space reaches,
// so no choice can map an entry outside the board's RAM or outside the table.
//
// Arrays hold big-endian words: the byte at an even address is the high half.

#include "analyser/static/amiga/Target.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace Amiga {

class MemoryMap {
public:
	static constexpr uint8_t RegionReadable = 0x08;
	static constexpr uint8_t RegionWritable = 0x10;
	static constexpr uint32_t RegionSize = 256 * 1024;
	static constexpr int RegionCount = 64;

	struct Region {
		uint16_t *data = nullptr; // the word at the region's origin
		uint32_t origin = 0;      // the byte address that `data` holds
		uint8_t flags = 0;        // 0: nothing mapped
	};

	using ChipRAM = Analyser::Static::Amiga::Target::ChipRAM;
	using FastRAM = Analyser::Static::Amiga::Target::FastRAM;

	MemoryMap(ChipRAM chip_ram_size, FastRAM fast_ram_size);
	MemoryMap(const MemoryMap &) = delete;
	MemoryMap &operator=(const MemoryMap &) = delete;

	// Switches the ROM overlay of 0x000000..0x07FFFF on or off.
	void set_overlay(bool enabled);
	bool overlay() const { return overlay_; }

	// Maps the whole 512 KB image at 0xF80000 rather than its first half at 0xFC0000: for a 512 KB ROM.
	void map_large_kickstart();

	// An access to the autoconfig space; `operation` holds the 68000's select and read flags.
	void perform_autoconfig(uint32_t address, uint32_t operation, uint16_t &value);
	bool autoconfig_pending() const { return autoconfig_pending_; }

	const Region &region(uint32_t address) const { return regions_[(address >> 18) & 0x3f]; }

	std::vector<uint16_t> chip_ram;
	std::vector<uint16_t> fast_ram;
	std::array<uint16_t, 256 * 1024> kickstart{}; // 512 KB

private:
	void map(int first, int end, uint16_t *data, uint32_t origin, uint8_t flags);

	std::array<Region, RegionCount> regions_{};
	int fast_ram_size_code_ = 0;
	bool autoconfig_pending_ = true;
	bool overlay_ = false;
};

} // namespace Amiga
