#pragma once

// A recording bus for the 6809: 64 KiB of RAM, a trace of every bus cycle with its time, and an
// observer that can drive the processor's inputs and add wait cycles.

#include "processors/6809/MC6809.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MC6809Test {

using CPU::MC6809::BusOperation;
using CPU::MC6809::Registers;

struct CycleRecord {
	BusOperation operation;
	uint16_t address;
	uint8_t value;
	int64_t time; // Cycles since the bus was created, at the cycle's start.

	bool operator==(const CycleRecord &) const = default;
};

inline const char *name_of(BusOperation operation) {
	switch(operation) {
	case BusOperation::ReadOpcode:
		return "opcode";
	case BusOperation::Read:
		return "read";
	case BusOperation::ReadVector:
		return "vector";
	case BusOperation::Write:
		return "write";
	case BusOperation::DummyRead:
		return "dummy";
	case BusOperation::Idle:
		return "idle";
	case BusOperation::ResetHeld:
		return "reset";
	case BusOperation::Halted:
		return "halted";
	case BusOperation::SyncWait:
		return "sync";
	}
	return "?";
}

class TestBus : public CPU::MC6809::BusHandler {
public:
	std::array<uint8_t, 65536> memory{};

	// Called for every cycle after it is performed; returns extra cycles the access takes.
	std::function<int(BusOperation, uint16_t)> observer;
	// Called at every opcode fetch; may replace the byte fetched, as machines' tape traps do.
	std::function<void(uint16_t, uint8_t &)> on_opcode;

	bool tracing = true;
	std::vector<CycleRecord> trace;
	int64_t time = 0;

	template <BusOperation operation> Cycles perform_bus_operation(uint16_t address, uint8_t &value) {
		if constexpr(CPU::MC6809::is_read(operation)) {
			value = memory[address];
			if constexpr(operation == BusOperation::ReadOpcode) {
				if(on_opcode) on_opcode(address, value);
			}
		} else if constexpr(CPU::MC6809::is_write(operation)) {
			memory[address] = value;
		}
		const int extra = observer ? observer(operation, address) : 0;
		if(tracing) trace.push_back({operation, address, value, time});
		time += 1 + extra;
		return Cycles(extra);
	}

	void load(uint16_t address, const std::vector<uint8_t> &bytes) {
		for(const auto byte : bytes)
			memory[address++] = byte;
	}
	void set_word(uint16_t address, uint16_t value) {
		memory[address] = uint8_t(value >> 8);
		memory[uint16_t(address + 1)] = uint8_t(value);
	}
	uint16_t word(uint16_t address) const { return uint16_t((memory[address] << 8) | memory[uint16_t(address + 1)]); }

	// The trace as text, one cycle a line, for failure messages.
	std::string describe(size_t from = 0) const {
		std::string text;
		char line[64];
		for(size_t index = from; index < trace.size(); ++index) {
			const auto &record = trace[index];
			snprintf(line, sizeof(line), "%6lld %-7s %04x %02x\n", static_cast<long long>(record.time),
			         name_of(record.operation), record.address, record.value);
			text += line;
		}
		return text;
	}
};

// A processor over the test bus that can also say where it stands.
class Probe : public CPU::MC6809::Processor<TestBus> {
public:
	using Processor::Processor;
	using ProcessorBase::ResumePoint;

	ResumePoint resume_point() const { return resume_point_; }
	int64_t balance() const { return cycle_balance_; }
	uint8_t inputs() const { return inputs_; }

	// Runs exactly one step from a resume point: an instruction, an interrupt entry, or one cycle
	// of a wait. Returns the cycles it took.
	int64_t step() {
		const int64_t before = cycle_balance_;
		run_for(Cycles(1 - before));
		return 1 - cycle_balance_;
	}
	// Repays any debt, then runs for `cycles` more.
	void run_cycles(int64_t cycles) { run_for(Cycles(cycles - cycle_balance_)); }
	// Runs until the processor is between instructions again and returns the cycles taken.
	int64_t step_to_boundary() {
		int64_t spent = 0;
		do {
			spent += step();
		} while(resume_point_ != ResumePoint::InstructionBoundary);
		return spent;
	}
};

// A bus and processor with the reset vector pointing at `at`, the reset taken and the trace cleared.
struct Rig {
	TestBus bus;
	Probe cpu{bus};
	Registers &r = cpu.registers();

	explicit Rig(const std::vector<uint8_t> &program = {}, uint16_t at = 0x1000) {
		bus.set_word(0xfffe, at);
		bus.load(at, program);
		cpu.run_for(Cycles(7)); // The shortest reset sequence.
		bus.trace.clear();
	}

	// Runs `count` whole instructions (each with any interrupt entry before it); returns the cycles.
	int64_t run_instructions(int count) {
		int64_t spent = 0;
		while(count--)
			spent += cpu.step_to_boundary();
		return spent;
	}
	// Runs until PC reaches `address` at an instruction boundary, at most `limit` cycles.
	int64_t run_until(uint16_t address, int64_t limit = 10'000'000) {
		int64_t spent = 0;
		while(r.pc != address && spent < limit)
			spent += cpu.step_to_boundary();
		return spent;
	}
};

} // namespace MC6809Test
