#pragma once

// What every unit of the Amiga's chipset that reads chip RAM by DMA has in common: its owner (to raise
// interrupts through), chip RAM as 16-bit words and the mask that wraps a word address into it, and its
// address registers.
//
// Chip RAM is held as big-endian words: word n is bus bytes 2n (high half) and 2n + 1 (low half), as the
// 68000 sees them. Address registers are written by the 68000 or the Copper in two halves, the high
// register (the lower offset) replacing bits 31..16 of a 32-bit byte-address image and the low register
// bits 15..0; the unit works with the image halved, a word address. Neither the image nor the word
// address is masked: the mask applies at each access, so a pointer that runs past the end of chip RAM
// keeps counting while its fetches wrap.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Amiga {

class Chipset;

// The bits of INTREQ and INTENA. The 68000 level each raises is in the comment.
enum class InterruptFlag : uint16_t {
	SerialPortTransmit = 1 << 0, // TBE, level 1
	DiskBlock = 1 << 1,          // DSKBLK, level 1
	Software = 1 << 2,           // SOFT, level 1
	IOPortsAndTimers = 1 << 3,   // PORTS (CIA-A), level 2
	Copper = 1 << 4,             // COPER, level 3
	VerticalBlank = 1 << 5,      // VERTB, level 3
	Blitter = 1 << 6,            // BLIT, level 3
	AudioChannel0 = 1 << 7,      // AUD0..3, level 4
	AudioChannel1 = 1 << 8,
	AudioChannel2 = 1 << 9,
	AudioChannel3 = 1 << 10,
	SerialPortReceive = 1 << 11, // RBF, level 5
	DiskSyncMatch = 1 << 12,     // DSKSYN, level 5
	External = 1 << 13,          // EXTER (CIA-B), level 6
};

class DMADeviceBase {
public:
	DMADeviceBase(Chipset &chipset, uint16_t *ram, uint32_t ram_mask)
	    : chipset_(chipset), ram_(ram), ram_mask_(ram_mask) {}

	// Raises `flag` in the owner's INTREQ.
	void post_interrupt(InterruptFlag flag);

protected:
	uint16_t read_ram(uint32_t address) const { return ram_[address & ram_mask_]; }
	void write_ram(uint32_t address, uint16_t value) { ram_[address & ram_mask_] = value; }

	Chipset &chipset_;
	uint16_t *const ram_;
	const uint32_t ram_mask_;
};

// A unit with `Addresses` address registers and `Modulos` modulo registers.
template <int Addresses, int Modulos> class DMADevice : public DMADeviceBase {
public:
	using DMADeviceBase::DMADeviceBase;

	// A write to the high (`high` true) or low half of address register `index`.
	void set_pointer(int index, bool high, uint16_t value) {
		uint32_t &image = pointer_images_[size_t(index)];
		image = high ? (image & 0x0000'ffff) | (uint32_t(value) << 16) : (image & 0xffff'0000) | value;
		pointers_[size_t(index)] = image >> 1;
	}

	// A modulo register counts bytes; the unit steps in words, so bit 0 is dropped, keeping the sign.
	void set_modulo(int index, uint16_t value) { modulos_[size_t(index)] = int16_t(value) >> 1; }

	uint32_t pointer(int index) const { return pointers_[size_t(index)]; }
	uint32_t pointer_image(int index) const { return pointer_images_[size_t(index)]; }
	int32_t modulo(int index) const { return modulos_[size_t(index)]; }

protected:
	std::array<uint32_t, Addresses> pointers_{};
	std::array<uint32_t, Addresses> pointer_images_{};
	std::array<int32_t, Modulos> modulos_{};
};

} // namespace Amiga
