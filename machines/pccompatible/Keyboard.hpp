#pragma once

#include "components/8259/i8259.hpp"
#include "machines/pccompatible/ByteQueue.hpp"
#include "machines/pccompatible/Speaker.hpp"
#include "utility/HotInline.hpp"

#include <cstddef>
#include <cstdint>

namespace PCCompatible {

using PIC = Intel::i8259::i8259;

// The XT's keyboard as the processor sees it through the 8255: scan codes queued as the keyboard sends
// them, IRQ 1 while any wait, and the keyboard's reset handshake: after the BIOS holds the clock line
// low (port B bits 7-6 both clear) and lets it go, the keyboard answers 0xAA, 15 run-loop steps later.
//
// Scan codes are set 1: a press sends the key's code, a release the code with bit 7 set. The keyboard
// takes no commands and has no typematic repeat of its own; the host's repeats arrive as presses.
class KeyboardController {
public:
	explicit KeyboardController(PIC &pic) : pic_(pic) {}

	// Port B bits 7-6: 0 clock held low, 1 normal, 2 and 3 cleared (bit 7 also selects the switches).
	void set_mode(int mode) {
		if(mode == 0) {
			queue_.clear();
			pic_.set_line(1, false);
		} else if(mode != 1) {
			pic_.set_line(1, false);
		}
		if(mode_ == 0 && mode != 0) reset_countdown_ = 15;
		mode_ = mode;
	}

	// A read of port A with the keyboard selected.
	uint8_t read() {
		pic_.set_line(1, false);
		if(queue_.empty()) return 0;
		const uint8_t code = queue_.pop();
		if(!queue_.empty()) pic_.set_line(1, true);
		return code;
	}

	void post(uint8_t code) {
		if(mode_ != 1 || reset_countdown_) return;
		queue_.push(code);
		pic_.set_line(1, true);
	}

	// Once per run-loop step.
	VYBRM_HOT_INLINE void tick() {
		if(!reset_countdown_) [[likely]]
			return;
		if(--reset_countdown_) return;
		queue_.clear();
		if(mode_ == 1) {
			queue_.push(0xaa);
			pic_.set_line(1, true);
		}
	}

	size_t queued() const { return queue_.size(); }

private:
	PIC &pic_;
	int mode_ = 0;
	// The keyboard's buffer: while nothing reads port A it fills, and then drops what else is typed.
	ByteQueue queue_;
	int reset_countdown_ = 0;
};

// What the XT's 8255 is wired to. Port A reads the keyboard, or the configuration switches SW1 while
// port B bit 7 is set; port B drives the speaker (bits 0 and 1), the switch nibble that port C shows
// (bit 3) and the keyboard's clock and clear lines (bits 6 and 7); port C's low half reads a nibble of
// the switches and its high half reads 0 (neither the timer's channel 2 output nor the parity and
// channel-check bits are wired here).
//
// The switches: bit 0 floppy drives present, bit 1 no 8087, bits 3-2 maximum base memory, bits 5-4
// the display (11 monochrome, 10 colour 80 columns, 01 colour 40 columns), bits 7-6 two drives.
class PPIHandler {
public:
	PPIHandler(Speaker &speaker, KeyboardController &keyboard, bool monochrome)
	    : speaker_(speaker), keyboard_(keyboard), switches_high_(monochrome ? 0x7 : 0x6) {}

	void set_value(int port, uint8_t value) {
		if(port != 1) return;
		keyboard_enabled_ = !(value & 0x80);
		keyboard_.set_mode(value >> 6);
		high_switches_selected_ = value & 0x08;
		speaker_.set_control(value & 0x01, value & 0x02);
	}

	uint8_t get_value(int port) {
		switch(port) {
		case 0:
			switches_read_ = true;
			return keyboard_enabled_ ? keyboard_.read() : uint8_t((switches_high_ << 4) | switches_low_);
		case 2:
			if(high_switches_selected_) switches_read_ = true;
			return high_switches_selected_ ? switches_high_ : switches_low_;
		default:
			return 0;
		}
	}

	// The composite and RGB settings of a colour adaptor choose 40 or 80 columns, as a user would set
	// the switches to suit the monitor; once the BIOS has read them they stay as they are.
	void set_composite(bool composite) {
		if(switches_read_ || (switches_high_ & 3) == 3) return;
		switches_high_ = uint8_t((switches_high_ & ~3) | (composite ? 1 : 2));
	}

	uint8_t switches() const { return uint8_t((switches_high_ << 4) | switches_low_); }

private:
	Speaker &speaker_;
	KeyboardController &keyboard_;
	uint8_t switches_high_;
	uint8_t switches_low_ = 0xd;
	bool high_switches_selected_ = false;
	bool keyboard_enabled_ = false;
	bool switches_read_ = false;
};

} // namespace PCCompatible
