#pragma once

// The display DMA channels and their shift registers: the bitplane fetch (up to six planes, a word of each
// per fetch unit), the eight sprite channels, and the four sprite pair shifters.
//
// Pixel bytes. The bitplane shifter holds one byte per pixel, planes interleaved so that each playfield's
// colour number is a contiguous field:
//
//	bit  5       4       3       2       1       0
//	     plane 6 plane 4 plane 2 plane 5 plane 3 plane 1
//	     \---- playfield 2 ----/ \---- playfield 1 ----/
//
// Sprite nibbles. Each pair shifter holds one nibble per low-resolution pixel, the next pixel in the top
// nibble: bits 1..0 the even sprite's colour number, bits 3..2 the odd sprite's.
//
// Each sprite's DMA takes two slots a line: on its first line of DMA and on its stop line the position
// and control words, on the lines between its start and stop lines its two image words, the first being
// DATA (colour bit 0) and the second DATB (colour bit 1).

#include "machines/amiga/DMADevice.hpp"

#include <array>
#include <cstdint>

namespace Amiga {

// Spreads the eight bits of `byte` over eight bytes, bit i to bit 0 of byte i.
constexpr uint64_t spread_bits(uint8_t byte) {
	return ((((uint64_t(byte) * 0x0101'0101'0101'0101) & 0x8040'2010'0804'0201) + 0x7f7f'7f7f'7f7f'7f7f) >> 7) &
	       0x0101'0101'0101'0101;
}

// `spread_bits` of every byte taken in display order, for the loads of the bitplane shifter: bit 7, the
// leftmost pixel, to byte 0, so that the bytes stored little-endian are the pixels left to right.
inline constexpr std::array<uint64_t, 256> spread_bytes = [] {
	std::array<uint64_t, 256> table{};
	for(int byte = 0; byte < 256; byte++) {
		int reversed = 0;
		for(int bit = 0; bit < 8; bit++)
			reversed |= ((byte >> bit) & 1) << (7 - bit);
		table[size_t(byte)] = spread_bits(uint8_t(reversed));
	}
	return table;
}();

class Bitplanes : public DMADevice<6, 2> {
public:
	using DMADevice::DMADevice;

	// BPLCON0: resolution and plane count.
	void set_control(uint16_t value);

	// A slot in which the plan says `plane` (0 = plane 1) is fetched. Plane 1 is the last fetch of every
	// unit; `post` then takes the unit's words.
	template <typename PostFunction> void fetch(int plane, PostFunction &&post) {
		fetched_[size_t(plane)] = read_ram(pointers_[size_t(plane)]++);
		if(!plane) post(fetched_);
	}
	// The plane fetched `offset` slots into a fetch unit, -1 for none.
	int plane_at(int offset) const { return fetch_plane_[size_t(offset & 7)]; }

	// The end of a line on which something was fetched: odd planes add BPL1MOD, even planes BPL2MOD.
	void do_end_of_line() {
		for(size_t plane = 0; plane < 6; plane++)
			pointers_[plane] += uint32_t(modulos_[plane & 1]);
	}

	// MARK: - Inspection.
	bool is_high_resolution() const { return is_high_resolution_; }
	int plane_count() const { return plane_count_; }
	const std::array<uint16_t, 6> &fetched() const { return fetched_; }

private:
	bool is_high_resolution_ = false;
	int plane_count_ = 0;
	std::array<uint16_t, 6> fetched_{};

	// The plane (0 = plane 1) fetched at each position of an eight-slot fetch unit, -1 for none; built at
	// every BPLCON0 write from the resolution and plane count.
	std::array<int8_t, 8> fetch_plane_{-1, -1, -1, -1, -1, -1, -1, -1};
};

class Sprites : public DMADevice<1, 0> {
public:
	using DMADevice::DMADevice;

	// SPRxPOS: horizontal start bits 8..1 and vertical start bits 7..0.
	void set_start_position(uint16_t value);
	// SPRxCTL: vertical stop, the ninth bits of the positions, the attach bit; disarms the sprite.
	void set_stop_and_control(uint16_t value);
	// SPRxDATA (0), which arms the sprite, and SPRxDATB (1).
	void set_image_data(int index, uint16_t value) {
		data_[size_t(index)] = value;
		if(!index) visible_ = true;
	}

	// One of the sprite's two slots of a line (`word` 0 or 1). True when it fetched a word.
	bool advance_dma(int word, int line, bool first_line) {
		const uint16_t value = read_ram(pointers_[0]);

		// On the first line of sprite DMA and at the stop line, the next position and control words: a chain
		// of sprites in memory is shown one after another.
		if(first_line || line == v_stop_) {
			if(word) {
				set_stop_and_control(value);
			} else {
				set_start_position(value);
			}
			++pointers_[0];
			return true;
		}

		visible_ |= line == v_start_;
		if(!visible_) return false;
		data_[size_t(word)] = value;
		++pointers_[0];
		return true;
	}

	// MARK: - State that the output reads.
	uint16_t data(int index) const { return data_[size_t(index)]; }
	bool attached() const { return attached_; }
	bool visible() const { return visible_; }
	uint16_t h_start() const { return h_start_; }
	uint16_t v_start() const { return v_start_; }
	uint16_t v_stop() const { return v_stop_; }

private:
	uint16_t data_[2]{}; // DATA (colour bit 0), DATB (colour bit 1)
	bool attached_ = false;
	bool visible_ = false;
	uint16_t h_start_ = 0, v_start_ = 0, v_stop_ = 0; // nine bits each
};

class SpritePairShifter {
public:
	SpritePairShifter() = default;
	SpritePairShifter(uint64_t pixels, uint8_t overflow) : pixels_(pixels), overflow_(overflow) {}

	// Loads the pair's even (`sprite` 0) or odd (1) sprite, `delay` (0 or 1) pixels late; the other
	// sprite's bits stay in every pixel, the first one of a late load included.
	template <int sprite> void load(uint16_t bit0_word, uint16_t bit1_word, int delay) {
		const uint64_t spread = (spread_nibbles(bit0_word) | (spread_nibbles(bit1_word) << 1)) << (sprite * 2);
		constexpr uint64_t keep = sprite ? 0x3333'3333'3333'3333 : 0xcccc'cccc'cccc'cccc;
		const int shift = delay * 4;
		pixels_ = (spread >> shift) | (pixels_ & keep);
		overflow_ |= uint8_t((spread << 8) >> shift);
	}

	// One colour clock: two low-resolution pixels move out at the top.
	void shift() {
		pixels_ = (pixels_ << 8) | overflow_;
		overflow_ = 0;
	}

	// The two pixels shown in this colour clock, the first in the high nibble.
	uint8_t top() const { return uint8_t(pixels_ >> 56); }
	uint64_t pixels() const { return pixels_; }
	uint8_t overflow() const { return overflow_; }

	// Spreads sixteen bits over sixteen nibbles, bit i to bit 0 of nibble i.
	static constexpr uint64_t spread_nibbles(uint16_t word) {
		// Each group of four bits into its own sixteen-bit lane, then each bit of a group to its nibble.
		uint64_t lanes = (word & 0xf) | (uint64_t(word & 0xf0) << 12) | (uint64_t(word & 0xf00) << 24) |
		                 (uint64_t(word & 0xf000) << 36);
		lanes = (lanes * 0x1111) & 0x8421'8421'8421'8421;
		return ((lanes + 0x7777'7777'7777'7777) & 0x8888'8888'8888'8888) >> 3;
	}

private:
	uint64_t pixels_ = 0;
	uint8_t overflow_ = 0;
};

static_assert(SpritePairShifter::spread_nibbles(0x8001) == 0x1000'0000'0000'0001,
              "a sprite word's leftmost pixel (bit 15) is the top nibble of the shifter");
static_assert(spread_bytes[0x80] == 1 && spread_bytes[0x01] == 0x0100'0000'0000'0000,
              "bit 7 of a plane byte is the leftmost pixel, the first byte in memory");

} // namespace Amiga
