/*
 * Builds the region table through which 68000 addresses reach chip RAM, fast RAM and the Kickstart
 * image, and changes it as the overlay switches or the autoconfig board is given a base. Regions
 * hold raw pointers into the memory arrays, so the vectors must not be resized once mapped.
 */
#include "machines/amiga/MemoryMap.hpp"

#include "processors/68000/68000.hpp"

#include <algorithm>

using namespace Amiga;

namespace {
using Microcycle = CPU::MC68000::Microcycle;
}

MemoryMap::MemoryMap(ChipRAM chip_ram_size, FastRAM fast_ram_size) {
	map(63, 64, kickstart.data(), 0xfc'0000, RegionReadable);

	const uint32_t chip_bytes = chip_ram_size == ChipRAM::OneMegabyte    ? 1024 * 1024
	                            : chip_ram_size == ChipRAM::TwoMegabytes ? 2 * 1024 * 1024
	                                                                     : 512 * 1024;
	chip_ram.resize(chip_bytes / 2);

	// The board's size code, as its autoconfig nibble gives it.
	uint32_t fast_bytes = 0;
	switch(fast_ram_size) {
	case FastRAM::OneMegabyte:
		fast_bytes = 1024 * 1024;
		fast_ram_size_code_ = 5;
		break;
	case FastRAM::TwoMegabytes:
		fast_bytes = 2 * 1024 * 1024;
		fast_ram_size_code_ = 6;
		break;
	case FastRAM::FourMegabytes:
		fast_bytes = 4 * 1024 * 1024;
		fast_ram_size_code_ = 7;
		break;
	case FastRAM::EightMegabytes:
		fast_bytes = 8 * 1024 * 1024;
		fast_ram_size_code_ = 0;
		break;
	default:
		break;
	}
	fast_ram.resize(fast_bytes / 2);
	autoconfig_pending_ = fast_bytes != 0;

	// This must follow the chip RAM resize, as it maps that vector's storage. The overlay flag
	// starts false, so the call is not taken for a repeat.
	set_overlay(true);
}

// Every region in the range gets the same data and origin, so an access is found at its address
// minus the origin, not at its offset within the region.
void MemoryMap::map(int first, int end, uint16_t *data, uint32_t origin, uint8_t flags) {
	for(int index = std::max(first, 0); index < std::min(end, RegionCount); ++index) {
		regions_[size_t(index)] = {data, origin, flags};
	}
}

void MemoryMap::set_overlay(bool enabled) {
	if(enabled == overlay_) return;
	overlay_ = enabled;
	// Chip RAM goes in first and the ROM then covers regions 0 and 1, so switching the overlay off
	// needs only the first step.
	map(0, int(chip_ram.size() * 2 / RegionSize), chip_ram.data(), 0, RegionReadable | RegionWritable);
	if(enabled) map(0, 2, kickstart.data(), 0, RegionReadable);
}

// Region 63 is mapped again as well, since its origin moves to 0xf80000 and it now shows the
// image's second half.
void MemoryMap::map_large_kickstart() { map(62, 64, kickstart.data(), 0xf8'0000, RegionReadable); }

void MemoryMap::perform_autoconfig(uint32_t address, uint32_t operation, uint16_t &value) {
	if(!autoconfig_pending_) return;
	const bool is_word = operation & Microcycle::SelectWord;

	if(operation & Microcycle::Read) {
		// The board's identity in the high nibble of each word: type and size, then the inverted
		// manufacturer number; every other nibble reads all ones.
		uint16_t word = 0xffff;
		switch((address & 0xfe) >> 1) {
		case 0:
			word = 0xefff;
			break;
		case 1:
			word = uint16_t((fast_ram_size_code_ << 12) | 0x0fff);
			break;
		case 8:
		case 9:
			word = 0xafff;
			break;
		case 10:
		case 11:
			word = 0xbfff;
			break;
		default:
			break;
		}
		if(is_word) {
			value = word;
		} else {
			// A byte read replaces only the low half of the value and keeps the high half.
			value = uint16_t((value & 0xff00) | ((address & 1) ? word & 0xff : word >> 8));
		}
		return;
	}

	if((address & 0xfc) == 0x4c) autoconfig_pending_ = false;
	if((address & 0xfe) == 0x48) {
		// A base byte of 0x23 aligns down to 0x200000; a 2 MB board then fills regions 8 to 15.
		const uint32_t byte = is_word ? value >> 8 : value & 0xff;
		// Aligned down to a whole region, and mapped no further than the top of the address space.
		const uint32_t base = (byte << 16) & ~(RegionSize - 1);
		const uint32_t end = std::min<uint32_t>(base + uint32_t(fast_ram.size() * 2), 0x100'0000);
		map(int(base / RegionSize), int(end / RegionSize), fast_ram.data(), base, RegionReadable | RegionWritable);
		autoconfig_pending_ = false;
	}
}
