#pragma once

// The TED's interrupt unit and its three down-counting timers.
//
// Interrupt sources are bits of one status byte: 0x02 raster, 0x08 timer 1, 0x10 timer 2, 0x40 timer 3. The
// mask is the byte last written to 0xFF09's neighbour 0xFF0A; the IRQ output is (status AND mask) != 0 and
// the machine is told only when it changes.
//
// The timers step once per single-clock processor cycle, that is every 20 master ticks (16 in NTSC mode).
// Timer 1 reloads from the value last written; timers 2 and 3 simply wrap from 0 to 0xFFFF.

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
	explicit Timers(Interrupts &interrupts) : interrupts_(interrupts) {}

	// Advances by `ticks` master ticks; returns nothing, steps as many times as whole timer periods pass.
	void tick(int ticks, bool ntsc) {
		remainder_ += ticks;
		const int period = ntsc ? 16 : 20;
		while(remainder_ >= period) {
			remainder_ -= period;
			step();
		}
	}

	void write(int reg, uint8_t value) {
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
	}
	uint8_t read(int reg) const {
		const uint16_t counter = counters_[size_t(reg >> 1)];
		return (reg & 1) ? uint8_t(counter >> 8) : uint8_t(counter);
	}

private:
	void step() {
		if(!stopped_[0]) {
			const uint16_t value = counters_[0] ? counters_[0] : reload_;
			counters_[0] = uint16_t(value - 1);
			if(!counters_[0]) interrupts_.apply(Interrupts::Timer1);
		}
		if(!stopped_[1] && !--counters_[1]) interrupts_.apply(Interrupts::Timer2);
		if(!stopped_[2] && !--counters_[2]) interrupts_.apply(Interrupts::Timer3);
	}

	Interrupts &interrupts_;
	int remainder_ = 0;
	uint16_t counters_[3]{};
	uint16_t reload_ = 0xffff;
	bool stopped_[3]{};
};

} // namespace Commodore::Plus4
