#pragma once

// The Blitter: combines up to three source channels (A, B, C) from chip RAM into a destination (D) through
// any Boolean function of three inputs (the minterms of BLTCON0), with a barrel shift of A and B, masks on
// the first and last word of each row of A and an optional area fill; or, in line mode, draws a line a
// pixel per step with an error term.
//
// It runs only in the slots the slot schedule offers it, one cycle of its channel pattern per slot. An
// area blit's pattern is one pass per destination word, a dash being a cycle in which no channel uses
// the bus (the slot is then left to the 68000):
//
//	none  -        A    A -       (A D, A C D and A B D end with one further dash before the final
//	D     D -      AD   A D        cycle; every blit ends with a final cycle that applies the last
//	C     C -      AC   A C        row's modulos, raises the interrupt and writes the last D word)
//	CD    C D -    ACD  A C D
//	B     B - -    AB   A B -
//	BD    B D -    ABD  A B D
//	BC    B C -    ABC  A B C
//	BCD   B C D -  ABCD A B C D
//
// Each D word reaches chip RAM one D cycle late: the result computed in one D cycle is written at the
// next, or at the final cycle.
//
// BLTCON0: ASH (15..12), channel enables A B C D (11..8), minterms (7..0).
// BLTCON1 in area mode: BSH (15..12), EFE (4), IFE (3), FCI (2), DESC (1), LINE = 0 (0).
// BLTCON1 in line mode: BSH (15..12), SUD (4), SUL (3), AUL (2), ONEDOT (1), LINE = 1 (0).
// BLTSIZE: height (15..6, 0 meaning 1024), width in words (5..0, 0 meaning 64); the write starts the blit.
//
// A blit of exactly 8 words by 32 rows completes in the first slot offered to it, interrupt included: the
// rule is kept as the chipset has always had it, and a line blit of width 8 whose remaining count reaches
// 32 does the same.

#include "machines/amiga/DMADevice.hpp"

#include <cstdint>

namespace Amiga {

class Blitter : public DMADevice<4, 4> {
public:
	// Channel indices of the pointer and modulo arrays.
	static constexpr int A = 0, B = 1, C = 2, D = 3;

	using DMADevice::DMADevice;

	// MARK: - Registers.
	void set_control(int index, uint16_t value);
	void set_first_word_mask(uint16_t value) { first_word_mask_ = value; }
	void set_last_word_mask(uint16_t value) { last_word_mask_ = value; }
	void set_size(uint16_t value);
	void set_minterms(uint16_t value) { set_minterm_masks(uint8_t(value)); }
	// Channel 0 = A, 1 = B, 2 = C.
	void set_data(int channel, uint16_t value);

	// Bit 14: busy; bit 13: every result word so far was zero.
	uint16_t get_status() const { return uint16_t((height_ ? 0x4000 : 0) | (not_zero_ ? 0 : 0x2000)); }

	// One offered slot. True when the step used the bus. Most slots of an area blit are one cycle of its
	// channel pattern and nothing else; the start and end of a blit, lines and the 8 by 32 blit take the
	// longer way.
	bool advance_dma() {
		if(!height_) return false;
		if(area_running_) return area_cycle();
		return other_step();
	}

	// The fill of one word from bit 0 upwards, carrying `carry` across it; returns the filled word.
	static uint16_t fill(uint16_t value, bool exclusive, bool &carry);

	// MARK: - Inspection.
	int32_t width() const { return width_; }
	int32_t height() const { return height_; }

	// The channel of each cycle of an area blit's pattern: one pass per destination word.
	// A, B and C are also the indices of their pointers and data registers.
	enum class Channel : uint8_t { A, B, C, D, None };

private:
	enum class State : uint8_t { Running, TailCycle, Finished };

	bool other_step();
	bool area_step();
	bool area_cycle();
	bool first_cycle();
	void end_pass();
	bool channel_cycle(Channel channel);
	bool destination_cycle();
	void begin_word();
	void finish_area();
	void update_area_running() {
		area_running_ = started_ && !line_mode_ && !(width_ == 8 && height_ == 32) && state_ == State::Running;
	}
	bool line_step();
	uint16_t result_word();
	void set_minterm_masks(uint8_t minterms);
	uint16_t minterm(uint16_t a, uint16_t b, uint16_t c) const;
	void flush_pending_write();

	// Registers.
	int32_t width_ = 0, height_ = 0;
	int32_t shifts_[2]{}; // ASH, BSH; in line mode ASH is the pixel within the D word.
	uint16_t first_word_mask_ = 0xffff, last_word_mask_ = 0xffff;
	bool line_mode_ = false;
	bool descending_ = false; // DESC; ONEDOT in line mode.
	int32_t direction_ = 1;
	int32_t octant_ = 0; // bit 0 AUL, bit 1 SUL, bit 2 SUD.
	bool inclusive_fill_ = false, exclusive_fill_ = false, fill_carry_ = false;
	// The minterms as masks, indexed by B + 2C: the output chosen by C between two functions of A and B, each
	// chosen by B between two functions of A, each of those its output where A is clear (`minterm_base_`)
	// flipped where A is set by `minterm_flip_`.
	uint16_t minterm_base_[4]{}, minterm_flip_[4]{};
	int channel_mask_ = 0;
	uint16_t data_[3]{}; // A, B, C
	bool filling_ = false;
	bool not_zero_ = false;

	// Progress.
	bool started_ = false;
	// An area blit is under way and its next slot is a plain cycle of its pattern (area_cycle).
	bool area_running_ = false;
	// The pattern of the channel enables, set when BLTCON0 is written: `pass_length_` cycles, each an entry
	// of `pass_` giving its channel, the last marked; the entry after the last marks the pass complete.
	// `cycle_` is the next cycle: at the mark the next cycle begins the next word.
	static constexpr uint8_t LastCycle = 0x08, PassComplete = 0x10;
	uint8_t pass_length_ = 1, cycle_ = 0;
	uint8_t pass_[5]{uint8_t(uint8_t(Channel::None) | LastCycle), PassComplete};
	State state_ = State::Finished, next_state_ = State::Finished;
	int32_t column_ = 0, row_ = 0;
	uint16_t current_mask_ = 0xffff;
	uint32_t a_hold_ = 0, b_hold_ = 0;
	bool write_pending_ = false;
	uint32_t pending_address_ = 0xffff'ffff;
	uint16_t pending_value_ = 0;
	int32_t error_ = 0;
	bool draw_enabled_ = false, read_done_ = false;
};

} // namespace Amiga
