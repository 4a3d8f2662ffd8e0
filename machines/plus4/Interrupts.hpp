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
	explicit Timers(Interrupts &interrupts) : interrupts_(interrupts) { due_ = steps_to_zero(); }

	// Advances by `ticks` master ticks, stepping as many times as whole timer periods pass. Steps are only
	// counted until the first one at which a timer could reach zero; the counters take them all at once
	// then, or when they are read or written.
	VYBRM_HOT_INLINE void tick(int ticks, bool ntsc) {
		remainder_ += ticks;
		const int period = ntsc ? 16 : 20;
		while(remainder_ >= period) {
			remainder_ -= period;
			if(++owed_ == due_) settle();
		}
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
		due_ = steps_to_zero();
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

	// Takes the steps owed, none of which passes a zero but perhaps the last.
	void settle() {
		if(!owed_) return;
		uint8_t reached = 0;
		constexpr uint8_t sources[] = {Interrupts::Timer1, Interrupts::Timer2, Interrupts::Timer3};
		for(size_t timer = 0; timer < 3; timer++) {
			if(stopped_[timer]) continue;
			if(steps_to_zero(timer) == owed_) reached |= sources[timer];
			const uint16_t value = (timer || counters_[0]) ? counters_[timer] : reload_;
			counters_[timer] = uint16_t(value - owed_);
		}
		owed_ = 0;
		due_ = steps_to_zero();
		if(reached) interrupts_.apply(reached);
	}

	Interrupts &interrupts_;
	int remainder_ = 0;
	int owed_ = 0, due_ = 0; // Steps not yet taken, and the number at which they must be.
	uint16_t counters_[3]{};
	uint16_t reload_ = 0xffff;
	bool stopped_[3]{};
};

} // namespace Commodore::Plus4
