#include "machines/amiga/Blitter.hpp"

#include "utility/HotInline.hpp"

#include <array>
#include <cstddef>

using namespace Amiga;

namespace {

using Channel = Blitter::Channel;

// One pass of each channel pattern, indexed by the channel enables (A = 8, B = 4, C = 2, D = 1).
struct Pattern {
	uint8_t length;
	Channel cycles[4];
};
constexpr Channel A = Channel::A, B = Channel::B, C = Channel::C, D = Channel::D, _ = Channel::None;
constexpr Pattern patterns[16] = {
    {1, {_}},          // none
    {2, {D, _}},       // D
    {2, {C, _}},       // C
    {3, {C, D, _}},    // C D
    {3, {B, _, _}},    // B
    {3, {B, D, _}},    // B D
    {3, {B, C, _}},    // B C
    {4, {B, C, D, _}}, // B C D
    {2, {A, _}},       // A
    {2, {A, D}},       // A D
    {2, {A, C}},       // A C
    {3, {A, C, D}},    // A C D
    {3, {A, B, _}},    // A B
    {3, {A, B, D}},    // A B D
    {3, {A, B, C}},    // A B C
    {4, {A, B, C, D}}, // A B C D
};

// The fill four bits at a time: index (exclusive << 5) | (carry in << 4) | nibble gives the four output
// bits; the carry out is the carry in flipped once per set bit of the nibble.
constexpr std::array<uint8_t, 64> fill_table = [] {
	std::array<uint8_t, 64> table{};
	for(int index = 0; index < 64; index++) {
		const bool exclusive = index & 0x20;
		bool carry = index & 0x10;
		uint8_t output = 0;
		for(int bit = 0; bit < 4; bit++) {
			const bool in = (index >> bit) & 1;
			if(exclusive) {
				carry ^= in;
				output |= uint8_t(carry << bit);
			} else {
				output |= uint8_t((carry | in) << bit);
				carry ^= in;
			}
		}
		table[size_t(index)] = output;
	}
	return table;
}();

} // namespace

// MARK: - Functions.

void Blitter::set_minterm_masks(uint8_t minterms) {
	// Bit (4a + 2b + c) of the minterms is the output for inputs a, b and c.
	const auto output = [minterms](int a, int b, int c) {
		return uint16_t((minterms >> (4 * a + 2 * b + c)) & 1 ? 0xffff : 0);
	};
	for(int index = 0; index < 4; index++) {
		const int b = index & 1, c = index >> 1;
		minterm_base_[index] = output(0, b, c);
		minterm_flip_[index] = output(0, b, c) ^ output(1, b, c);
	}
}

VYBRM_HOT_INLINE uint16_t Blitter::minterm(uint16_t a, uint16_t b, uint16_t c) const {
	const uint32_t b_clear_c_clear = minterm_base_[0] ^ (minterm_flip_[0] & a);
	const uint32_t b_set_c_clear = minterm_base_[1] ^ (minterm_flip_[1] & a);
	const uint32_t b_clear_c_set = minterm_base_[2] ^ (minterm_flip_[2] & a);
	const uint32_t b_set_c_set = minterm_base_[3] ^ (minterm_flip_[3] & a);
	const uint32_t c_clear = b_clear_c_clear ^ ((b_clear_c_clear ^ b_set_c_clear) & b);
	const uint32_t c_set = b_clear_c_set ^ ((b_clear_c_set ^ b_set_c_set) & b);
	return uint16_t(c_clear ^ ((c_clear ^ c_set) & c));
}

uint16_t Blitter::fill(uint16_t value, bool exclusive, bool &carry) {
	uint16_t result = 0;
	for(int shift = 0; shift < 16; shift += 4) {
		const int nibble = (value >> shift) & 0xf;
		result |= uint16_t(fill_table[size_t((exclusive << 5) | (carry << 4) | nibble)] << shift);
		carry ^= bool(__builtin_parity(unsigned(nibble)));
	}
	return result;
}

// MARK: - Registers.

void Blitter::set_control(int index, uint16_t value) {
	if(!index) {
		set_minterm_masks(uint8_t(value));
		channel_mask_ = (value >> 8) & 0xf;
		shifts_[0] = value >> 12;
		// A new pattern starts from its first cycle, within the word under way.
		const Pattern &pattern = patterns[channel_mask_];
		pass_length_ = pattern.length;
		for(int cycle = 0; cycle < pattern.length; cycle++)
			pass_[cycle] = uint8_t(uint8_t(pattern.cycles[cycle]) | (cycle == pattern.length - 1 ? LastCycle : 0));
		pass_[pattern.length] = PassComplete;
		cycle_ = 0;
		return;
	}
	line_mode_ = value & 0x01;
	descending_ = value & 0x02;
	direction_ = descending_ ? -1 : 1;
	octant_ = (value >> 2) & 7;
	fill_carry_ = value & 0x04;
	exclusive_fill_ = value & 0x10;
	inclusive_fill_ = (value & 0x08) && !exclusive_fill_;
	filling_ = inclusive_fill_ || exclusive_fill_;
	shifts_[1] = value >> 12;
	update_area_running();
}

void Blitter::set_size(uint16_t value) {
	width_ = (value & 0x3f) ? (value & 0x3f) : 64;
	height_ = (value >> 6) ? (value >> 6) : 1024;
	update_area_running();
}

void Blitter::set_data(int channel, uint16_t value) {
	data_[size_t(channel == A || channel == B ? channel : C)] = value;
}

// MARK: - Steps.

VYBRM_HOT_INLINE void Blitter::begin_word() {
	// The A mask, and at the start of each row but the first the modulos.
	current_mask_ = column_ ? 0xffff : first_word_mask_;
	if(!column_ && row_) {
		for(int channel = 0; channel < 4; channel++) {
			if(channel_mask_ & (8 >> channel))
				pointers_[size_t(channel)] += uint32_t(modulos_[size_t(channel)] * direction_);
		}
	}

	// A row or the whole blit made smaller by a BLTSIZE write mid-blit ends at once rather than never:
	// comparing for equality would let a row run on past its new end for ever.
	if(++column_ >= width_) {
		current_mask_ &= last_word_mask_;
		column_ = 0;
		if(++row_ >= height_) {
			const bool tail = channel_mask_ == 0b1001 || channel_mask_ == 0b1011 || channel_mask_ == 0b1101;
			next_state_ = tail ? State::TailCycle : State::Finished;
		}
	}
}

VYBRM_HOT_INLINE uint16_t Blitter::result_word() {
	a_hold_ = (a_hold_ << 16) | uint16_t(data_[A] & current_mask_);
	b_hold_ = (b_hold_ << 16) | data_[B];

	uint16_t a, b;
	if(!descending_) {
		// The current word shifted right, the previous word's low bits entering at the left.
		a = uint16_t(a_hold_ >> shifts_[0]);
		b = uint16_t(b_hold_ >> shifts_[1]);
	} else {
		// The current word shifted left, the previous word's high bits entering at the right.
		a = uint16_t(((a_hold_ & 0xffff) << shifts_[0]) | ((a_hold_ >> 16) >> (16 - shifts_[0])));
		b = uint16_t(((b_hold_ & 0xffff) << shifts_[1]) | ((b_hold_ >> 16) >> (16 - shifts_[1])));
	}

	uint16_t result = minterm(a, b, data_[C]);
	if(filling_) result = fill(result, exclusive_fill_, fill_carry_);
	not_zero_ |= result != 0;
	return result;
}

void Blitter::flush_pending_write() {
	if(!write_pending_) return;
	write_ram(pending_address_, pending_value_);
	write_pending_ = false;
}

// The channel's access of one cycle of the pattern.
VYBRM_HOT_INLINE bool Blitter::channel_cycle(Channel channel) {
	if(const auto index = size_t(channel); index <= size_t(C)) {
		data_[index] = read_ram(pointers_[index]);
		pointers_[index] += uint32_t(direction_);
		return true;
	}
	if(channel == Channel::D) return destination_cycle();
	return false;
}

// A D cycle: this word's result computed, the previous one's written.
bool Blitter::destination_cycle() {
	const uint16_t result = result_word();
	flush_pending_write();
	write_pending_ = true;
	pending_address_ = pointers_[D];
	pending_value_ = result;
	pointers_[D] += uint32_t(direction_);
	return true;
}

// The pass's last cycle takes the state the blit's last word set.
VYBRM_HOT_INLINE void Blitter::end_pass() {
	state_ = next_state_;
	area_running_ = state_ == State::Running;
}

// The first cycle of a pass begins a new word. A pass of one cycle takes its state before the word is
// counted, so a blit of no channel runs one word more than its size.
bool Blitter::first_cycle() {
	cycle_ = 1;
	const unsigned entry = pass_[0];
	if(entry & LastCycle) end_pass();
	begin_word();
	return channel_cycle(Channel(entry & 7));
}

bool Blitter::area_cycle() {
	const unsigned index = cycle_;
	const unsigned entry = pass_[index];
	if(entry & PassComplete) return first_cycle();
	cycle_ = uint8_t(index + 1);
	if(entry & LastCycle) end_pass();
	return channel_cycle(Channel(entry & 7));
}

bool Blitter::other_step() {
	bool used = true;
	if(width_ == 8 && height_ == 32) {
		while(height_) {
			if(line_mode_) {
				line_step();
			} else {
				area_step();
			}
		}
	} else {
		used = line_mode_ ? line_step() : area_step();
	}
	update_area_running();
	return used;
}

bool Blitter::area_step() {
	if(!started_) {
		// The first cycle begins the first word.
		cycle_ = pass_length_;
		state_ = next_state_ = State::Running;
		a_hold_ = b_hold_ = 0;
		column_ = row_ = 0;
		write_pending_ = false;
		not_zero_ = false;
		started_ = true;
	}
	switch(state_) {
	case State::Running:
		return area_cycle();
	case State::TailCycle:
		state_ = State::Finished;
		return false;
	default:
		finish_area();
		return true;
	}
}

// The final cycle: the last row's modulos, the interrupt, the last D word.
void Blitter::finish_area() {
	for(int channel = 0; channel < 4; channel++) {
		if(channel_mask_ & (8 >> channel))
			pointers_[size_t(channel)] += uint32_t(modulos_[size_t(channel)] * direction_);
	}
	post_interrupt(InterruptFlag::Blitter);
	height_ = 0;
	started_ = false;
	flush_pending_write();
}

bool Blitter::line_step() {
	not_zero_ = false;
	if(!started_) {
		// The error term starts as BLTAPTL, in words: the A pointer's low 15 bits, signed.
		error_ = int32_t(pointers_[A] << 17) >> 17;
		draw_enabled_ = true;
		read_done_ = false;
		started_ = true;
	}

	// A pixel takes two slots: the destination word is read into C, then the result written back.
	bool used = false;
	if(draw_enabled_) {
		if(!read_done_) {
			data_[C] = read_ram(pointers_[D]);
			read_done_ = true;
			return true;
		}
		const uint16_t result = minterm(uint16_t(data_[A] >> shifts_[0]), data_[B], data_[C]);
		write_ram(pointers_[D], result);
		not_zero_ = result != 0;
		if(descending_) draw_enabled_ = false; // ONEDOT: one pixel per row.
		read_done_ = false;
		used = true;
	}

	// The move: one step always along the major axis, one along the minor axis while the error is not
	// negative.
	const auto left = [this] {
		if(!shifts_[0]) {
			shifts_[0] = 15;
			--pointers_[D];
		} else {
			--shifts_[0];
		}
	};
	const auto right = [this] {
		if(++shifts_[0] == 16) {
			shifts_[0] = 0;
			++pointers_[D];
		}
	};
	const auto vertical = [this](bool up) {
		pointers_[D] += uint32_t(up ? -modulos_[C] : modulos_[C]);
		draw_enabled_ = true;
	};
	const bool aul = octant_ & 1, sul = octant_ & 2, sud = octant_ & 4;
	const bool minor_step = error_ >= 0;
	error_ += minor_step ? modulos_[A] : modulos_[B];
	if(sud) {
		aul ? left() : right();
		if(minor_step) vertical(sul);
	} else {
		vertical(aul);
		if(minor_step) sul ? left() : right();
	}

	if(!--height_) {
		started_ = false;
		post_interrupt(InterruptFlag::Blitter);
	}
	return used;
}
