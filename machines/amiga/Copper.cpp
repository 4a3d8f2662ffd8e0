#include "machines/amiga/Copper.hpp"

#include "machines/amiga/Chipset.hpp"

#include <limits>

using namespace Amiga;

void Copper::perform_second_word(uint16_t position, uint16_t blitter_status) {
	// A SKIP's verdict reaches only the instruction that follows it, and only if that is a MOVE.
	const bool skip = skip_next_;
	skip_next_ = false;

	instruction_[1] = read_ram(address_++);

	if(!(instruction_[0] & 1)) {
		state_ = State::FetchFirstWord;
		if(skip) return;

		// The registers below 0x020 are guarded: the beam counters, the disk and the read-only registers
		// below 0x010 always, the rest unless COPCON's danger bit is set. A guarded MOVE stops the list.
		const uint16_t reg = instruction_[0] & 0x1fe;
		if(reg < 0x010 || (reg < 0x020 && !(control_ & 1))) {
			state_ = State::Stopped;
			idle_until_ = Never;
			return;
		}
		chipset_.write_in_slot(reg, instruction_[1], position & 0xff);
		return;
	}

	// WAIT and SKIP compare the beam position under the second word's enables; the top vertical bit is
	// always compared and bit 0 never.
	wait_mask_ = uint16_t((instruction_[1] & 0x7ffe) | 0x8000);
	wait_position_ = instruction_[0] & wait_mask_;
	if(!(instruction_[1] & 1)) {
		state_ = State::Waiting;
		forecast_wait(position >> 8);
		return;
	}
	skip_next_ = !blitter_holds(blitter_status) && (position & wait_mask_) >= wait_position_;
	state_ = State::FetchFirstWord;
}

void Copper::forecast_wait(int line) {
	// The position's line part is the same in every slot of the line; the slot part rises with the slot
	// only while all of its bits are compared.
	const uint16_t vertical = uint16_t((line << 8) & wait_mask_ & 0xff00);
	const uint16_t wanted_vertical = wait_position_ & 0xff00;
	if(vertical > wanted_vertical) {
		idle_until_ = 0;
	} else if(vertical < wanted_vertical) {
		idle_until_ = Never;
	} else if((wait_mask_ & 0x00fe) == 0x00fe) {
		idle_until_ = wait_position_ & 0x00fe;
	} else {
		idle_until_ = 0;
	}
}
