#pragma once

#include "processors/6502/MOS6502Esque.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The cartridge paging schemes. The console gives a cartridge 4 KB of address space, every address with
// A12 set (address bits 13..15 reach nothing); a larger cartridge, or one with RAM, decides with logic of
// its own what answers there. Each scheme here is the type argument of Cartridge<T> (Cartridge.hpp), which
// compiles it into the processor's bus handler. Every scheme offers:
//
//	static constexpr size_t image_extent;   how much image the scheme's windows can reach; Cartridge<T>
//	                                        pads a shorter image to it, by repeating the image, as a
//	                                        cartridge whose high address lines are unconnected would
//	Scheme(const uint8_t *image, size_t size);
//	void advance(int cycles);               every bus cycle, with the processor cycles it takes
//	void perform_bus_cycle(BusOperation, uint16_t address, uint8_t *value);
//	                                        every access, before the console decodes it; a read arrives
//	                                        with *value preset to 0xFF and gets the byte the cartridge
//	                                        drives, if any
//
// Common rules: the logic sees the low 13 address bits, so hot spots hold in every mirror; a hot spot reacts
// to any access, a read or a write, opcode fetches among them, and switches before the same access's read.
// RAM has separate write and read windows: any access to the write window stores the byte on the bus there
// (a read's being what the ROM drives at that address, or the preset 0xFF where nothing does), and a write
// to the read window changes nothing.
namespace Atari2600::Cartridge {

using BusOperation = CPU::MOS6502Esque::BusOperation;
using CPU::MOS6502Esque::is_read; // Schemes see access cycles only: reads, opcode fetches and writes.

// The image every scheme starts from.
struct Image {
	Image(const uint8_t *base, size_t size) : rom_base(base), rom_size(size) {}
	const uint8_t *rom_base;
	size_t rom_size;
};

// 2 or 4 KB answering in the whole window, a smaller image mirrored within it.
class Unpaged : Image {
public:
	static constexpr size_t image_extent = 0; // any image: addresses are masked by its size
	using Image::Image;

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(is_read(operation) && (address & 0x1000)) *value = rom_base[address & (rom_size - 1)];
	}
};

// Atari's own schemes: 4 KB banks chosen by hot spots at the top of the window, `banks` of them from
// `first_hot_spot`; with `ram_size` bytes of RAM (the Super Chip's 128, CBS's RAM Plus's 256) written through
// the bottom of the window and read back just above.
template <uint16_t first_hot_spot, int banks, size_t ram_size> class AtariBanked : Image {
public:
	static constexpr size_t image_extent = size_t(banks) * 4096;
	AtariBanked(const uint8_t *base, size_t size) : Image(base, size), current_bank_(base) {}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		const int offset = address & 0xfff;
		const int bank = (address & 0x1fff) - first_hot_spot;
		if(bank >= 0 && bank < banks) current_bank_ = rom_base + bank * 4096;
		if(is_read(operation)) *value = current_bank_[offset];

		if constexpr(ram_size > 0) {
			if(offset < int(ram_size)) {
				ram_[size_t(offset)] = *value;
			} else if(offset < int(2 * ram_size) && is_read(operation)) {
				*value = ram_[size_t(offset) - ram_size];
			}
		}
	}

private:
	const uint8_t *current_bank_;
	std::array<uint8_t, ram_size> ram_{};
};

using Atari8k = AtariBanked<0x1ff8, 2, 0>;
using Atari8kSuperChip = AtariBanked<0x1ff8, 2, 128>;
using Atari16k = AtariBanked<0x1ff6, 4, 0>;
using Atari16kSuperChip = AtariBanked<0x1ff6, 4, 128>;
using Atari32k = AtariBanked<0x1ff4, 8, 0>;
using Atari32kSuperChip = AtariBanked<0x1ff4, 8, 128>;
using CBSRAMPlus = AtariBanked<0x1ff8, 3, 256>;

// CommaVid: 2 KB of ROM in the top half of the window; 1 KB of RAM below, read in its first quarter and
// written in its second.
class CommaVid : Image {
public:
	static constexpr size_t image_extent = 2048;
	using Image::Image;

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		if(address & 0x800) {
			if(is_read(operation)) *value = rom_base[address & 0x7ff];
		} else if(address & 0x400) {
			ram_[address & 0x3ff] = *value;
		} else if(is_read(operation)) {
			*value = ram_[address & 0x3ff];
		}
	}

private:
	std::array<uint8_t, 1024> ram_{};
};

// Activision's: two 4 KB banks and no hot spot. The opcode fetched after a JSR or RTS, that is the first
// instruction of a subroutine or the one returned to, chooses the bank by its address: 0xF000..0xFFFF (A13 set)
// the first 4 KB of the image, 0xD000..0xDFFF the second.
class ActivisionStack : Image {
public:
	static constexpr size_t image_extent = 8192;
	ActivisionStack(const uint8_t *base, size_t size) : Image(base, size), current_bank_(base) {}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000) || !is_read(operation)) return;
		if(operation == BusOperation::OpcodeFetch) {
			if((last_opcode_ | 0x40) == 0x60) current_bank_ = (address & 0x2000) ? rom_base : rom_base + 0x1000;
			*value = last_opcode_ = current_bank_[address & 0xfff];
			return;
		}
		*value = current_bank_[address & 0xfff];
	}

private:
	const uint8_t *current_bank_;
	uint8_t last_opcode_ = 0;
};

// Parker Brothers': the window is four 1 KB slices; hot spots choose which of the image's eight 1 KB slices
// each of the first three shows, the last always showing the final slice.
class ParkerBros : Image {
public:
	static constexpr size_t image_extent = 8192;
	ParkerBros(const uint8_t *base, size_t size)
	    : Image(base, size), slices_{base + 4096, base + 5120, base + 6144, base + 7168} {}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		const int offset = address & 0x1fff;
		if(offset >= 0x1fe0 && offset < 0x1ff8) slices_[size_t((offset >> 3) & 3)] = rom_base + (offset & 7) * 1024;
		if(is_read(operation)) *value = slices_[size_t((offset >> 10) & 3)][offset & 0x3ff];
	}

private:
	std::array<const uint8_t *, 4> slices_;
};

// Tigervision's: the lower 2 KB of the window switchable, by a write of the bank number to 0x3F (down in the
// TIA's address space, which sees the write too); the upper 2 KB the image's last.
class Tigervision : Image {
public:
	static constexpr size_t image_extent = 4096;
	Tigervision(const uint8_t *base, size_t size)
	    : Image(base, size), lower_bank_(base + size - 4096), upper_bank_(base + size - 2048) {}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if((address & 0x1fff) == 0x003f) {
			// A read carries the preset 0xFF, and so maps the last bank of an image whose size is a power of two.
			lower_bank_ = rom_base + ((uint32_t(*value) * 2048) & uint32_t(rom_size - 1));
		}
		if((address & 0x1000) && is_read(operation)) {
			*value = ((address & 0x800) ? upper_bank_ : lower_bank_)[address & 0x7ff];
		}
	}

private:
	const uint8_t *lower_bank_, *upper_bank_;
};

// M Network's: the lower 2 KB of the window is one of the first seven 2 KB ROM banks or 1 KB of RAM; above
// it, 256 bytes of a second RAM in four banks; the rest the image's last 2 KB.
class MNetwork : Image {
public:
	static constexpr size_t image_extent = 16384;
	MNetwork(const uint8_t *base, size_t size)
	    : Image(base, size), lower_bank_(base + size - 4096), upper_bank_(base + size - 2048) {
		ram_bank_ = banked_ram_[0].data();
	}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		const int offset = address & 0x1fff;
		if(offset >= 0x1fe0 && offset <= 0x1fe6) {
			lower_bank_ = rom_base + (offset - 0x1fe0) * 2048;
		} else if(offset == 0x1fe7) {
			lower_bank_ = nullptr;
		} else if((offset & 0x1ffc) == 0x1ff8) {
			ram_bank_ = banked_ram_[size_t(offset & 3)].data();
		}

		if(offset & 0x800) {
			if(offset < 0x1900) {
				ram_bank_[offset & 0xff] = *value;
			} else if(is_read(operation)) {
				*value = offset < 0x1a00 ? ram_bank_[offset & 0xff] : upper_bank_[offset & 0x7ff];
			}
		} else if(!lower_bank_) {
			if(offset < 0x1400) {
				ram_[size_t(offset & 0x3ff)] = *value;
			} else if(is_read(operation)) {
				*value = ram_[size_t(offset & 0x3ff)];
			}
		} else if(is_read(operation)) {
			*value = lower_bank_[offset & 0x7ff];
		}
	}

private:
	const uint8_t *lower_bank_, *upper_bank_;
	uint8_t *ram_bank_ = nullptr;
	std::array<uint8_t, 1024> ram_{};
	std::array<std::array<uint8_t, 256>, 4> banked_ram_{};
};

// MegaBoy's: sixteen 4 KB banks, stepped through one at a time by any access to 0x1FF0.
class MegaBoy : Image {
public:
	static constexpr size_t image_extent = 65536;
	MegaBoy(const uint8_t *base, size_t size) : Image(base, size), current_bank_(base) {}

	void advance(int) {}
	void perform_bus_cycle(BusOperation operation, uint16_t address, uint8_t *value) {
		if(!(address & 0x1000)) return;
		if((address & 0x1fff) == 0x1ff0) {
			bank_number_ = (bank_number_ + 1) & 15;
			current_bank_ = rom_base + bank_number_ * 4096;
		}
		if(is_read(operation)) *value = current_bank_[address & 0xfff];
	}

private:
	const uint8_t *current_bank_;
	int bank_number_ = 0;
};

} // namespace Atari2600::Cartridge
