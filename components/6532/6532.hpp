#pragma once

#include "utility/MemoryFill.hpp"

#include <array>
#include <cstdint>

// The MOS 6532 RAM-I/O-timer (RIOT): 128 bytes of RAM, two eight-bit ports with data-direction
// registers, an eight-bit interval timer behind a prescaler of 1, 8, 64 or 1024, and an edge detector on
// bit 7 of port A.
//
// Registers, by the address bits the chip sees (A0..A4 here; the RAM has its own select):
//
//	write, A2 = 0:          A1 A0 = 00 port A output, 01 port A direction, 10 port B output, 11 port B direction
//	write, A2 = 1, A4 = 1:  the timer, prescaler by A1 A0 (00 /1, 01 /8, 10 /64, 11 /1024); A3 enables its interrupt
//	write, A2 = 1, A4 = 0:  PA7 edge control: A1 enables its interrupt, A0 = 1 rising edge, 0 falling
//	read, A2 = 0:           as the writes; a data register reads output bits where the direction is 1 and the pins
//	                        elsewhere
//	read, A2 = 1, A0 = 0:   the timer (A3 enables its interrupt)
//	read, A2 = 1, A0 = 1:   the interrupt flags: bit 7 timer underflow, bit 6 PA7 edge; the read clears bit 6
//
// The timer counts down once per prescaler period; once it passes zero it counts once per cycle from 0xFF
// and its flag is set, until it is read or written again. The count is kept multiplied by the prescaler,
// so that running the timer for any number of cycles is one subtraction: a machine gives the chip its time
// only when a register is touched.
//
// Contract. No outward calls: the chip's outputs (the ports' pins, its interrupt line) are read from it.
// `run_for` must be called with the cycles that have passed immediately before every `read` and `write`,
// and never needs to be called for RAM accesses. `set_port_input` may be called at any time between
// those, by the machine's input handling; the pins of a port default to 1 (the ports' pull-ups). Not
// modelled: the interrupt output, which the Atari 2600 leaves unconnected.
namespace MOS {

class MOS6532 {
public:
	// The RAM wakes holding whatever its cells settled to and the timer with an arbitrary count under the
	// largest prescaler, as the part does; both come from the library's seedable source of power-on randomness.
	MOS6532() {
		uint8_t count;
		Memory::FillWithRandom(&count, 1);
		timer_.value = uint32_t(count) << 10;
		Memory::FillWithRandom(ram_.data(), ram_.size());
	}

	// MARK: - RAM.

	uint8_t read_ram(uint16_t address) const { return ram_[address & 0x7f]; }
	void write_ram(uint16_t address, uint8_t value) { ram_[address & 0x7f] = value; }

	// MARK: - Time.

	void run_for(uint32_t cycles) {
		if(timer_.value >= cycles) {
			timer_.value -= cycles;
			return;
		}
		// Past zero the prescaler is out of the way: the low eight bits of the difference are where the
		// once-a-cycle count stands, however many times it has wrapped.
		timer_.value = (timer_.value - cycles) & 0xff;
		timer_.active_shift = 0;
		interrupt_flags_ |= TimerFlag;
	}

	// MARK: - Registers.

	uint8_t read(uint16_t address) {
		switch(address & 7) {
		case 0:
			return port_value(0);
		case 1:
			return ports_[0].direction;
		case 2:
			return port_value(1);
		case 3:
			return ports_[1].direction;
		case 4:
		case 6: {
			const auto value = uint8_t(timer_.value >> timer_.active_shift);
			timer_.interrupt_enabled = address & 8;
			interrupt_flags_ &= ~TimerFlag;
			// A read after an underflow gives the count back its prescaler, each count now lasting a whole
			// period: the bits below it are filled.
			if(timer_.active_shift != timer_.written_shift) {
				const uint32_t difference = timer_.written_shift - timer_.active_shift;
				timer_.value = (timer_.value << difference) | ((1u << difference) - 1);
				timer_.active_shift = timer_.written_shift;
			}
			return value;
		}
		default: {
			const uint8_t flags = interrupt_flags_;
			interrupt_flags_ &= ~EdgeFlag;
			return flags;
		}
		}
	}

	void write(uint16_t address, uint8_t value) {
		if(!(address & 4)) {
			Port &port = ports_[(address >> 1) & 1];
			(address & 1 ? port.direction : port.output) = value;
			if(!(address & 2)) evaluate_pa7();
			return;
		}
		if(address & 0x10) {
			static constexpr uint32_t shifts[] = {0, 3, 6, 10};
			const uint32_t shift = shifts[address & 3];
			timer_.value = uint32_t(value) << shift;
			timer_.active_shift = timer_.written_shift = shift;
			timer_.interrupt_enabled = address & 8;
			interrupt_flags_ &= ~TimerFlag;
			return;
		}
		pa7_.interrupt_enabled = address & 2;
		pa7_.rising_edge = address & 1;
	}

	// MARK: - The ports' pins.

	// What the pins of port 0 (A) or 1 (B) receive. A change on port A's pins may be a PA7 edge.
	void set_port_input(int port, uint8_t value) {
		port_input_[port & 1] = value;
		if(!(port & 1)) evaluate_pa7();
	}
	uint8_t get_port_input(int port) const { return port_input_[port & 1]; }

	// MARK: - Inspection, for tests; nothing here disturbs the chip.

	uint8_t peek_interrupt_flags() const { return interrupt_flags_; }
	bool timer_interrupt_enabled() const { return timer_.interrupt_enabled; }
	bool pa7_interrupt_enabled() const { return pa7_.interrupt_enabled; }

private:
	static constexpr uint8_t TimerFlag = 0x80;
	static constexpr uint8_t EdgeFlag = 0x40;

	uint8_t port_value(int port) const {
		return uint8_t((ports_[port].output & ports_[port].direction) | (port_input_[port] & ~ports_[port].direction));
	}

	// PA7 as a read of port A would give it, compared with its level at the last look.
	void evaluate_pa7() {
		const uint8_t level = port_value(0);
		const bool changed = (level ^ pa7_.level) & 0x80;
		pa7_.level = level;
		if(changed && bool(level & 0x80) == pa7_.rising_edge) interrupt_flags_ |= EdgeFlag;
	}

	std::array<uint8_t, 128> ram_{};

	struct Timer {
		uint32_t value = 0;         // count << active_shift, with the prescaler's remaining ticks below
		uint32_t active_shift = 10; // 0 after an underflow
		uint32_t written_shift = 10;
		bool interrupt_enabled = false;
	} timer_;

	struct EdgeDetector {
		bool interrupt_enabled = false;
		bool rising_edge = false;
		uint8_t level = 0; // only bit 7 is compared
	} pa7_;

	struct Port {
		uint8_t direction = 0; // 1 = output
		uint8_t output = 0;
	};
	std::array<Port, 2> ports_{};

	uint8_t interrupt_flags_ = 0;
	std::array<uint8_t, 2> port_input_{0xff, 0xff};
};

} // namespace MOS
