#pragma once

// The TED's interrupt unit and its three down-counting timers.
//
// Interrupt sources are bits of one status byte: 0x02 raster, 0x08 timer 1, 0x10 timer 2, 0x40 timer 3. The
// mask is the byte last written to 0xFF09's neighbour 0xFF0A; the IRQ output is (status AND mask) != 0 and
// the machine is told only when it changes.
//
// The timers step once per single-clock processor cycle, that is every 20 master ticks (16 in NTSC mode).
// Timer 1 reloads from the value last written; timers 2 and 3 simply wrap from 0 to 0xFFFF.

#include "utility/HotInline.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Commodore::Plus4 {

// How the TED reaches the machine.
class BusController {
public:
	virtual void set_irq_line(bool active) = 0;
	virtual void set_ready_line(bool active) = 0;

protected:
	~BusController() = default;
};

class Interrupts {
public:
	explicit Interrupts(BusController &delegate) : delegate_(delegate) {}

	enum Source : uint8_t { Raster = 0x02, Timer1 = 0x08, Timer2 = 0x10, Timer3 = 0x40 };

	void apply(uint8_t bits) {
		status_ |= bits;
		update_output();
	}
	void clear(uint8_t bits) {
		status_ &= uint8_t(~bits);
		update_output();
	}
	void set_mask(uint8_t mask) {
		mask_ = mask;
		update_output();
	}

	uint8_t status() const { return status_; }
	uint8_t mask() const { return mask_; }

	// 0xFF09: the pending sources, bits 0, 2 and 5 always set, bit 7 while an enabled source is pending.
	uint8_t status_register() const { return uint8_t(status_ | 0x25 | ((status_ & mask_) ? 0x80 : 0x00)); }

private:
	void update_output() {
		const bool level = status_ & mask_;
		if(level != output_) {
			output_ = level;
			delegate_.set_irq_line(level);
		}
	}

	BusController &delegate_;
	uint8_t status_ = 0, mask_ = 0;
	bool output_ = false;
};

class Timers {
public:
	explicit Timers(Interrupts &interrupts) : interrupts_(interrupts) { set_due(); }

	// Advances by `ticks` master ticks, stepping as many times as whole timer periods pass. Ticks are only
	// counted until the step at which a timer could reach zero; the counters take the steps all at once
	// then, or when they are read or written.
	VYBRM_HOT_INLINE void tick(int ticks, bool ntsc) {
		if(ntsc != ntsc_) change_period(ntsc);
		pending_ += ticks;
		if(pending_ >= due_ticks_) reach_zeroes();
	}

	void write(int reg, uint8_t value) {
		settle();
		switch(reg) {
		case 0:
			stopped_[0] = true;
			counters_[0] = uint16_t((counters_[0] & 0xff00) | value);
			reload_ = uint16_t((reload_ & 0xff00) | value);
			break;
		case 1:
			counters_[0] = uint16_t((counters_[0] & 0x00ff) | (value << 8));
			reload_ = uint16_t((reload_ & 0x00ff) | (value << 8));
			stopped_[0] = false;
			break;
		default: {
			const auto timer = size_t(reg >> 1);
			if(reg & 1) {
				counters_[timer] = uint16_t((counters_[timer] & 0x00ff) | (value << 8));
				stopped_[timer] = false;
			} else {
				stopped_[timer] = true;
				counters_[timer] = uint16_t((counters_[timer] & 0xff00) | value);
			}
		} break;
		}
		set_due();
	}
	uint8_t read(int reg) {
		settle();
		const uint16_t counter = counters_[size_t(reg >> 1)];
		return (reg & 1) ? uint8_t(counter >> 8) : uint8_t(counter);
	}

private:
	// A running timer reaches zero after as many steps as it holds, timer 1 counting its reload value when it
	// holds zero, since it reloads before it counts; a count of zero stands for 65536.
	int steps_to_zero(size_t timer) const {
		const uint16_t value = (timer || counters_[0]) ? counters_[timer] : reload_;
		return value ? value : 65536;
	}
	int steps_to_zero() const {
		int steps = 65536; // With every timer stopped, the steps owed are still cleared now and then.
		for(size_t timer = 0; timer < 3; timer++)
			if(!stopped_[timer]) steps = std::min(steps, steps_to_zero(timer));
		return steps;
	}

	void set_due() {
		due_ = steps_to_zero();
		due_ticks_ = due_ * period_;
	}

	// Takes `steps` steps, none of which passes a zero but perhaps the last.
	void take_steps(int steps) {
		uint8_t reached = 0;
		constexpr uint8_t sources[] = {Interrupts::Timer1, Interrupts::Timer2, Interrupts::Timer3};
		for(size_t timer = 0; timer < 3; timer++) {
			if(stopped_[timer]) continue;
			if(steps_to_zero(timer) == steps) reached |= sources[timer];
			const uint16_t value = (timer || counters_[0]) ? counters_[timer] : reload_;
			counters_[timer] = uint16_t(value - steps);
		}
		set_due();
		if(reached) interrupts_.apply(reached);
	}

	// Takes every whole step the pending ticks make; what is left is less than a step.
	void settle() {
		const int steps = pending_ / period_;
		if(!steps) return;
		pending_ -= steps * period_;
		take_steps(steps);
	}

	void reach_zeroes() {
		while(pending_ >= due_ticks_) {
			pending_ -= due_ticks_;
			take_steps(due_);
		}
	}

	// Ticks counted before a change of period are stepped at the old one; what is left of a step carries on.
	void change_period(bool ntsc) {
		settle();
		ntsc_ = ntsc;
		period_ = ntsc ? 16 : 20;
		due_ticks_ = due_ * period_;
	}

	Interrupts &interrupts_;
	bool ntsc_ = false;
	int period_ = 20;   // Master ticks to a step.
	int pending_ = 0;   // Ticks not yet taken as steps.
	int due_ = 0;       // Steps to the next at which a running timer reaches zero,
	int due_ticks_ = 0; // and the ticks they take.
	uint16_t counters_[3]{};
	uint16_t reload_ = 0xffff;
	bool stopped_[3]{};
};

} // namespace Commodore::Plus4
