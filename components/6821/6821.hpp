#pragma once

#include "utility/Log.hpp"

#include <cstdint>

// The Motorola MC6821 peripheral interface adapter: two eight-bit ports, A and B, each with an output
// register, a data direction register and a control register, and two control lines per side: C1, an
// input whose chosen edge raises a flag, and C2, an input like C1 or an output. Each side has its own
// interrupt output (IRQA, IRQB).
//
// Registers are numbered as the chip's two register-select pins see them: RS1 picks the side and RS0
// picks data or control, so 0 = port A (or DDRA), 1 = CRA, 2 = port B (or DDRB), 3 = CRB. A machine that
// wires its address lines the other way round swaps them before calling.
//
// Control register bits, CRA and CRB alike:
//	0  C1 interrupt enable
//	1  C1 active edge: 0 the flag rises as C1 goes high, 1 as it goes low
//	2  0: the port address reaches the DDR; 1: the output register (writes) and the port (reads)
//	3  C2 input: interrupt enable; C2 manual output: the level driven
//	4  C2 input: active edge as bit 1; C2 output: 1 manual (bit 3 is the level), 0 strobe
//	5  C2 direction: 0 input, 1 output
//	6  C2 flag; 7 C1 flag. Set only by the chip, cleared by a read of the port, kept by control writes.
//
// Port handler contract. The chip calls, on whatever thread calls it, and only from inside `read`,
// `write` and `set_control_line_input`:
//
//	uint8_t get_port_input(Port);                  the levels of the port's pins as inputs, asked only when
//	                                               the port is read; pins that are outputs are not used
//	void set_port_output(Port, uint8_t);           the port's output changed; pins that are inputs read
//	                                               as 1 there, as the datasheet's pull-ups make them
//	void set_control_line_output(Port, Line, bool) C2 was set to a level in manual output mode
//	void set_interrupt_status(Port, bool)          the side's interrupt output changed
//
// Nothing is called at construction: a machine whose board sees the outputs at power-on publishes
// them itself. Not modelled: the C2 strobe (handshake) output modes; a control write that selects one
// keeps the bits and drives nothing.
namespace Motorola::MC6821 {

enum class Port : int { A = 0, B = 1 };
enum class Line : int { One = 0, Two = 1 };

template <typename PortHandlerT> class MC6821 {
public:
	explicit MC6821(PortHandlerT &handler) : handler_(handler) {}
	MC6821(const MC6821 &) = delete;
	MC6821 &operator=(const MC6821 &) = delete;

	uint8_t read(int reg) {
		Side &side = sides_[(reg >> 1) & 1];
		if(reg & 1) return side.control;
		if(!(side.control & RegisterSelect)) return side.direction;

		// A port read clears both of the side's flags, and with them its interrupt.
		side.control &= 0x3f;
		evaluate_interrupts();
		const Port port = (reg & 2) ? Port::B : Port::A;
		return uint8_t((side.output & side.direction) | (handler_.get_port_input(port) & ~side.direction));
	}

	void write(int reg, uint8_t value) {
		const Port port = (reg & 2) ? Port::B : Port::A;
		Side &side = sides_[int(port)];
		if(reg & 1) {
			// The flags are the chip's own; a written enable takes effect at the next evaluation.
			side.control = uint8_t((side.control & 0xc0) | (value & 0x3f));
			if(value & C2Output) {
				if(value & C2Manual) {
					handler_.set_control_line_output(port, Line::Two, value & C2Level);
				} else {
					// A guest can do this at will: quietly, and only a few times.
					static Log::Limiter limiter;
					if(limiter.allow())
						Log::debug("MC6821: strobed output on C%c2 not modelled", port == Port::A ? 'A' : 'B');
				}
			}
			return;
		}

		if(side.control & RegisterSelect) {
			side.output = value;
		} else {
			side.direction = value;
		}
		const uint8_t output = uint8_t((side.output & side.direction) | ~side.direction);
		if(output != side.last_output) {
			side.last_output = output;
			handler_.set_port_output(port, output);
		}
	}

	// Gives a control line's input level; C2 inputs are ignored while C2 is an output.
	void set_control_line_input(Port port, Line line, bool level) {
		Side &side = sides_[int(port)];
		bool &stored = side.input_levels[int(line)];
		if(stored == level) return;
		stored = level;

		if(line == Line::One) {
			if(level == !(side.control & C1FallingEdge)) {
				side.control |= C1Flag;
				evaluate_interrupts();
			}
		} else if(!(side.control & C2Output)) {
			if(level == !(side.control & C2FallingEdge)) {
				side.control |= C2Flag;
				evaluate_interrupts();
			}
		}
	}

	// Side-effect-free views, for tests and debugging.
	uint8_t control(Port port) const { return sides_[int(port)].control; }
	uint8_t last_output(Port port) const { return sides_[int(port)].last_output; }
	bool interrupt_output(Port port) const { return sides_[int(port)].interrupt; }

private:
	static constexpr uint8_t C1Enable = 0x01;
	static constexpr uint8_t C1FallingEdge = 0x02;
	static constexpr uint8_t RegisterSelect = 0x04;
	static constexpr uint8_t C2Level = 0x08;
	static constexpr uint8_t C2FallingEdge = 0x10;
	static constexpr uint8_t C2Manual = 0x10;
	static constexpr uint8_t C2Output = 0x20;
	static constexpr uint8_t C2Flag = 0x40;
	static constexpr uint8_t C1Flag = 0x80;

	struct Side {
		bool input_levels[2]{}; // C1, C2
		uint8_t control = 0;
		uint8_t output = 0;
		uint8_t direction = 0;
		uint8_t last_output = 0;
		bool interrupt = false;
	};

	// Side A first, then B, so that a handler combining them sees a fixed order.
	void evaluate_interrupts() {
		for(int index = 0; index < 2; index++) {
			Side &side = sides_[index];
			const bool on = (side.control & 0x81) == 0x81 || (side.control & 0x68) == 0x48;
			if(on != side.interrupt) {
				side.interrupt = on;
				handler_.set_interrupt_status(index ? Port::B : Port::A, on);
			}
		}
	}

	PortHandlerT &handler_;
	Side sides_[2];
};

} // namespace Motorola::MC6821
