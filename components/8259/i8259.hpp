#pragma once

#include <cstdint>

// The Intel 8259A programmable interrupt controller, as far as a PC BIOS and DOS use it: the
// initialisation sequence that sets the vector base, the interrupt mask register, the request register
// that devices set, and the acknowledge cycle that turns the highest-priority unmasked request into a
// vector.
//
//	even address, bit 4 set: ICW1   bit 0 ICW4 needed, bit 1 single (no ICW3), bit 3 level-triggered
//	odd address during init: ICW2 (vector base), then ICW3 unless single, then ICW4 if asked for
//	odd address otherwise:   OCW1, the mask (bit n masks line n)
//	even address, bit 4 clear: OCW2/OCW3, accepted and ignored
//	reads: even address the request register, odd address the mask
//
// Contract: devices call set_line only when their output changes, so an active call is a rising edge.
// The processor side asks `pending` between instructions and, when it takes the interrupt, calls
// `acknowledge`. Nothing is modelled of the in-service register: end-of-interrupt commands change nothing
// and a handler that sets IF can be interrupted again at once by any unmasked request. Cascading, priority
// rotation, special mask mode and polling are not modelled either.
namespace Intel::i8259 {

class i8259 {
public:
	void write(int address, uint8_t value) {
		if(!(address & 1)) {
			if(value & 0x10) {
				// ICW1; the call address interval (bit 2) means nothing to an x86.
				step_ = ICW2;
				needs_icw4_ = value & 0x01;
				single_ = value & 0x02;
				level_triggered_ = value & 0x08;
			}
			return;
		}

		switch(step_) {
		case Done:
			mask_ = value;
			break;
		case ICW2:
			// The whole byte is the base: the chip in 8086 mode ignores the low three bits, but
			// software that sets them gets them added, as here.
			vector_base_ = value;
			step_ = !single_ ? ICW3 : needs_icw4_ ? ICW4 : Done;
			break;
		case ICW3:
			step_ = needs_icw4_ ? ICW4 : Done;
			break;
		case ICW4:
			step_ = Done;
			break;
		}
	}

	uint8_t read(int address) const { return (address & 1) ? mask_ : requests_; }

	void set_line(int line, bool active) {
		const auto bit = uint8_t(1 << line);
		if(active) {
			requests_ |= bit;
		} else if(level_triggered_) {
			requests_ &= uint8_t(~bit);
		}
	}

	bool pending() const { return requests_ & ~mask_; }

	// The vector of the highest-priority unmasked request, which it clears; call only while pending.
	uint8_t acknowledge() {
		const auto unmasked = uint8_t(requests_ & ~mask_);
		int line = 0;
		while(line < 7 && !(unmasked & (1 << line)))
			++line;
		requests_ &= uint8_t(~(1 << line));
		return uint8_t(vector_base_ + line);
	}

private:
	// Before any ICW1 the sequence counts as complete, so odd-address writes reach the mask.
	enum Step { Done, ICW2, ICW3, ICW4 } step_ = Done;
	bool needs_icw4_ = false;
	bool single_ = false;
	bool level_triggered_ = false;

	uint8_t vector_base_ = 0;
	uint8_t mask_ = 0;
	uint8_t requests_ = 0;
};

} // namespace Intel::i8259
