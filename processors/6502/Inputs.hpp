#pragma once

// The interrupt and reset requests of the 8-bit 6502 cores, as one byte of request bits, and the
// edge-triggered inputs that raise them: NMI, and SO, which sets V directly.

#include "processors/6502/Flags.hpp"

#include <cstdint>

namespace CPU::MOS6502Esque {

struct Requests {
	static constexpr uint8_t IRQ = 0x04, PowerOn = 0x10, NMI = 0x20, Reset = 0x80;
	static constexpr uint8_t AnyReset = PowerOn | Reset;

	uint8_t bits = PowerOn; // Construction asks for the power-on reset.
	bool nmi_level = false, overflow_level = false;

	// A rising edge asks for an NMI, which stays asked for until its sequence starts.
	void set_nmi_input(bool active) {
		if(active && !nmi_level) bits |= NMI;
		nmi_level = active;
	}
	// A rising edge sets V at once, without a bus cycle.
	void set_overflow_input(bool active, Flags &flags) {
		if(active && !overflow_level) flags.overflow = Flags::Overflow;
		overflow_level = active;
	}
	// Held reset: while it is, every instruction boundary starts the reset sequence again.
	void set_reset_input(bool active) { bits = uint8_t((bits & ~Reset) | (active ? Reset : 0)); }
	bool is_resetting() const { return bits & AnyReset; }
};

} // namespace CPU::MOS6502Esque
