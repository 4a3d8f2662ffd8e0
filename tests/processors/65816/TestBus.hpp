#pragma once

// A recording 65C816 bus: 16 MiB of flat memory, a trace of every cycle, a callback after a
// chosen cycle (to move the processor's inputs) and a watch for a program that jumps to itself.

#include "processors/65816/65816.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace M65816Test {

using CPU::MOS6502Esque::BusOperation;
using CPU::MOS6502Esque::Register;
class TestBus;
using Processor = CPU::WDC65816::Processor<TestBus>;

struct Cycle {
	BusOperation operation;
	uint32_t address;
	uint8_t value;

	bool operator==(const Cycle &) const = default;
};

inline std::string describe(const Cycle &cycle) {
	static constexpr const char *names[] = {"read",  "fetch", "program", "vector",        "internal",
	                                        "ready", "idle",  "write",   "internal-write"};
	char text[48];
	std::snprintf(text, sizeof(text), "%s %06x %02x", names[cycle.operation], cycle.address, cycle.value);
	return text;
}
inline void PrintTo(const Cycle &cycle, std::ostream *stream) { *stream << describe(cycle); }

// 16 MiB from calloc, which the system hands over as untouched zero pages: most tests use a few.
class Memory {
public:
	uint8_t &operator[](uint32_t address) { return bytes_.get()[address]; }

private:
	std::unique_ptr<uint8_t, decltype(&std::free)> bytes_{static_cast<uint8_t *>(std::calloc(1 << 24, 1)), &std::free};
};

class TestBus : public CPU::MOS6502Esque::BusHandler<uint32_t> {
public:
	Memory memory;

	bool tracing = true;
	std::vector<Cycle> trace;
	int64_t cycles = 0; // Bus cycles performed.

	// Called after the cycle with this index (0 is the first) has been performed.
	int64_t callback_cycle = -1;
	std::function<void()> callback;

	// What each cycle answers as its length.
	int cycle_length = 1;

	// Set when an opcode is fetched from the address of the previous opcode fetch.
	bool looped = false;
	uint32_t last_fetch = 0xffffffff;
	int vector_fetches = 0;

	Cycles perform_bus_cycle(BusOperation operation, uint32_t address, uint8_t *value) {
		switch(operation) {
		case BusOperation::OpcodeFetch:
			looped = address == last_fetch;
			last_fetch = address;
			*value = memory[address];
			break;
		case BusOperation::VectorFetch:
			++vector_fetches;
			*value = memory[address];
			break;
		case BusOperation::Read:
		case BusOperation::ProgramFetch:
		case BusOperation::InternalRead:
			*value = memory[address];
			break;
		case BusOperation::Write:
			memory[address] = *value;
			break;
		default:
			break;
		}
		if(tracing) trace.push_back({operation, address, *value});
		const int64_t index = cycles++;
		if(callback && index == callback_cycle) callback();
		return Cycles(cycle_length);
	}

	void load(const std::vector<uint8_t> &bytes, uint32_t address) {
		for(const uint8_t byte : bytes)
			memory[address++ & 0xffffff] = byte;
	}
	void set_vector(uint16_t vector, uint16_t target) {
		memory[vector] = uint8_t(target);
		memory[vector + 1] = uint8_t(target >> 8);
	}

	// The cycles traced from `start` up to the next opcode fetch after it.
	std::vector<Cycle> cycles_from(std::size_t start) const {
		std::vector<Cycle> result;
		for(std::size_t index = start; index < trace.size(); ++index) {
			if(index != start && trace[index].operation == BusOperation::OpcodeFetch) break;
			result.push_back(trace[index]);
		}
		return result;
	}
};

// Runs the power-on reset with its vector pointing at `start`, up to just before the first
// opcode fetch; registers set now are those the first instruction finds.
inline void reset_to(Processor &processor, TestBus &bus, uint16_t start) {
	bus.set_vector(0xfffc, start);
	bus.vector_fetches = 0;
	while(bus.vector_fetches < 2)
		processor.run_for(Cycles(1));
	bus.trace.clear();
	bus.cycles = 0;
}

// Registers to start from. P is applied in native mode with 16-bit widths already set, so that
// X and Y keep all their bits unless P narrows them; then emulation mode, which narrows them again
// and moves S into page 1.
struct State {
	bool emulated = false;
	uint8_t p = 0x30;
	uint16_t a = 0, x = 0, y = 0, s = 0x01ff, d = 0;
	uint8_t dbr = 0, pbr = 0;
};

inline void set_state(Processor &processor, const State &state) {
	processor.set_register_value(Register::EmulationFlag, 0);
	processor.set_register_value(Register::Flags, 0);
	processor.set_register_value(Register::A, state.a);
	processor.set_register_value(Register::X, state.x);
	processor.set_register_value(Register::Y, state.y);
	processor.set_register_value(Register::Flags, state.p);
	processor.set_register_value(Register::EmulationFlag, state.emulated);
	processor.set_register_value(Register::StackPointer, state.s);
	processor.set_register_value(Register::Direct, state.d);
	processor.set_register_value(Register::DataBank, state.dbr);
	processor.set_register_value(Register::ProgramBank, state.pbr);
}

// Resets the processor into `state` with `program` at state.pbr:start, ready to fetch it.
inline void prepare(Processor &processor, TestBus &bus, const State &state, uint16_t start,
                    const std::vector<uint8_t> &program) {
	reset_to(processor, bus, start);
	bus.set_vector(0xfffc, 0);
	bus.load(program, uint32_t(state.pbr << 16) | start);
	set_state(processor, state);
}

// Runs from just before an opcode fetch (or an exception sequence) up to the next opcode fetch,
// which it performs, and answers the cycles before it; gives up after `limit` cycles.
inline int64_t run_instruction(Processor &processor, TestBus &bus, int64_t limit = 100'000) {
	const std::size_t start = bus.trace.size();
	while(bus.trace.size() < start + 2 || bus.trace.back().operation != BusOperation::OpcodeFetch) {
		if(int64_t(bus.trace.size() - start) > limit) break;
		processor.run_for(Cycles(1));
	}
	return int64_t(bus.trace.size() - start) - 1;
}

inline std::string registers(const Processor &processor) {
	char text[128];
	std::snprintf(text, sizeof(text), "PC %02x:%04x A %04x X %04x Y %04x S %04x D %04x DBR %02x P %02x E %d",
	              processor.get_register_value(Register::ProgramBank),
	              processor.get_register_value(Register::ProgramCounter), processor.get_register_value(Register::A),
	              processor.get_register_value(Register::X), processor.get_register_value(Register::Y),
	              processor.get_register_value(Register::StackPointer), processor.get_register_value(Register::Direct),
	              processor.get_register_value(Register::DataBank), processor.get_register_value(Register::Flags),
	              processor.get_register_value(Register::EmulationFlag));
	return text;
}

} // namespace M65816Test
