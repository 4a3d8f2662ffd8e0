#pragma once

// Shorthand for writing micro-op programs. Legend:
//   read(X, Y)   memory read from the address at X into Y: start 3, optional wait 2, data 3
//   write(Y, X)  the same for a write of Y to X
//   port_read / port_write: start 3, fixed wait 2, optional wait 2, data 3
//   internal(n)  n half-cycles with the last address still on the bus
//   next(Y)      read(PC, Y) then step PC
//   push(X) / pop(X): the two stack accesses, high byte pushed first, low byte popped first
// All lengths are half-cycles; a T-state is two.

#include "processors/z80/Z80.hpp"

#include <initializer_list>
#include <vector>

namespace CPU::Z80 {

using Program = std::vector<MicroOp>;

struct ProgramBuilder {
	uint16_t &last_address;
	uint16_t &program_counter;
	uint16_t &stack_pointer;

	static uint8_t *low(uint16_t *pair) { return reinterpret_cast<uint8_t *>(pair); }
	static uint8_t *high(uint16_t *pair) { return reinterpret_cast<uint8_t *>(pair) + 1; }

	static MicroOp op(MicroOp::Kind kind, void *source = nullptr, void *destination = nullptr) {
		MicroOp result;
		result.kind = kind;
		result.source = source;
		result.destination = destination;
		return result;
	}

	static MicroOp bus(MachineCycle::Operation operation, int length, uint16_t *address, uint8_t *value,
	                   bool is_wait = false) {
		MicroOp result;
		result.kind = MicroOp::PerformBusCycle;
		result.cycle.operation = operation;
		result.cycle.length = HalfCycles(length);
		result.cycle.address = address;
		result.cycle.value = value;
		result.cycle.is_wait = is_wait;
		return result;
	}

	static Program access(MachineCycle::Operation start, MachineCycle::Operation wait_part,
	                      MachineCycle::Operation data, int start_length, uint16_t *address, uint8_t *value) {
		return {
		    bus(start, start_length, address, value),
		    bus(wait_part, 2, address, value, true),
		    bus(data, 3, address, value),
		};
	}

	static Program read(uint16_t *address, uint8_t *value) {
		return access(MachineCycle::MemoryReadStart, MachineCycle::MemoryReadWait, MachineCycle::MemoryRead, 3, address,
		              value);
	}
	static Program write(uint8_t *value, uint16_t *address) {
		return access(MachineCycle::MemoryWriteStart, MachineCycle::MemoryWriteWait, MachineCycle::MemoryWrite, 3,
		              address, value);
	}
	// A port access has a fixed wait state ahead of the optional one.
	static Program port_access(MachineCycle::Operation start, MachineCycle::Operation wait_part,
	                           MachineCycle::Operation data, uint16_t *address, uint8_t *value) {
		return {
		    bus(start, 3, address, value),
		    bus(wait_part, 2, address, value),
		    bus(wait_part, 2, address, value, true),
		    bus(data, 3, address, value),
		};
	}
	static Program port_read(uint16_t *address, uint8_t *value) {
		return port_access(MachineCycle::PortReadStart, MachineCycle::PortReadWait, MachineCycle::PortRead, address,
		                   value);
	}
	static Program port_write(uint8_t *value, uint16_t *address) {
		return port_access(MachineCycle::PortWriteStart, MachineCycle::PortWriteWait, MachineCycle::PortWrite, address,
		                   value);
	}

	MicroOp internal(int length) const { return bus(MachineCycle::Internal, length, &last_address, nullptr); }
	Program next(uint8_t *value) const { return seq(read(&program_counter, value), op(MicroOp::IncPC)); }
	Program push(uint16_t *pair) const {
		return seq(op(MicroOp::Dec16, &stack_pointer), write(high(pair), &stack_pointer),
		           op(MicroOp::Dec16, &stack_pointer), write(low(pair), &stack_pointer));
	}
	Program pop(uint16_t *pair) const {
		return seq(read(&stack_pointer, low(pair)), op(MicroOp::Inc16, &stack_pointer),
		           read(&stack_pointer, high(pair)), op(MicroOp::Inc16, &stack_pointer));
	}

	// Concatenates micro-ops and programs.
	static void append(Program &) {}
	template <typename... Rest> static void append(Program &target, const MicroOp &first, const Rest &...rest) {
		target.push_back(first);
		append(target, rest...);
	}
	template <typename... Rest> static void append(Program &target, const Program &first, const Rest &...rest) {
		target.insert(target.end(), first.begin(), first.end());
		append(target, rest...);
	}
	template <typename... Parts> static Program seq(const Parts &...parts) {
		Program result;
		append(result, parts...);
		return result;
	}

	// A whole instruction: its parts followed by EndInstruction.
	template <typename... Parts> static Program instruction(const Parts &...parts) {
		return seq(parts..., op(MicroOp::EndInstruction));
	}
};

} // namespace CPU::Z80
