#pragma once

// A recording bus for the Z80: 64 KiB of RAM, ports that answer with the high byte of their
// address unless told otherwise, a trace of every cycle, and a hook on opcode fetches.

#include "processors/z80/Z80.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Z80Test {

using CPU::Z80::MachineCycle;

struct CycleRecord {
	MachineCycle::Operation operation;
	int64_t length;     // Half-cycles, as performed (including any extra the bus added).
	int64_t start_time; // Half-cycles since the bus was created.
	uint16_t address;
	uint8_t value;
	bool is_wait;
};

// True for the cycles that carry data: the ones a real bus would show as an access.
inline bool is_data_cycle(MachineCycle::Operation operation) { return operation <= MachineCycle::InterruptAcknowledge; }

inline const char *name_of(MachineCycle::Operation operation) {
	switch(operation) {
	case MachineCycle::OpcodeFetch:
		return "fetch";
	case MachineCycle::MemoryRead:
		return "read";
	case MachineCycle::MemoryWrite:
		return "write";
	case MachineCycle::PortRead:
		return "in";
	case MachineCycle::PortWrite:
		return "out";
	case MachineCycle::InterruptAcknowledge:
		return "ack";
	case MachineCycle::Refresh:
		return "refresh";
	case MachineCycle::Internal:
		return "internal";
	default:
		return operation >= MachineCycle::OpcodeFetchStart ? "start" : "wait";
	}
}

class TestBus : public CPU::Z80::BusHandler {
public:
	std::array<uint8_t, 65536> memory{};

	// Port input; by default a port reads as the high byte of its address.
	std::function<uint8_t(uint16_t)> port_input;
	// The byte an interrupting device puts on the bus during an acknowledge.
	uint8_t interrupt_byte = 0xff;

	// Called at opcode fetches from addresses marked in `traps`; may replace the byte fetched.
	std::array<bool, 65536> traps{};
	std::function<std::optional<uint8_t>(uint16_t)> on_trapped_fetch;

	// Called for every cycle after it is performed; returns extra half-cycles (contention).
	std::function<HalfCycles(const MachineCycle &)> observer;

	bool tracing = true;
	std::vector<CycleRecord> trace;
	int64_t time = 0;

	HalfCycles perform_bus_cycle(const MachineCycle &cycle) {
		const uint16_t address = cycle.address ? *cycle.address : 0;
		switch(cycle.operation) {
		case MachineCycle::OpcodeFetch:
			*cycle.value = memory[address];
			if(traps[address] && on_trapped_fetch) {
				if(const auto replacement = on_trapped_fetch(address)) *cycle.value = *replacement;
			}
			break;
		case MachineCycle::MemoryRead:
			*cycle.value = memory[address];
			break;
		case MachineCycle::MemoryWrite:
			memory[address] = *cycle.value;
			break;
		case MachineCycle::PortRead:
			*cycle.value = port_input ? port_input(address) : uint8_t(address >> 8);
			break;
		case MachineCycle::InterruptAcknowledge:
			*cycle.value = interrupt_byte;
			break;
		default:
			break;
		}

		HalfCycles extra;
		if(observer) extra = observer(cycle);
		if(tracing) {
			trace.push_back({cycle.operation, (cycle.length + extra).as_integral(), time, address,
			                 cycle.value ? *cycle.value : uint8_t(0), cycle.is_wait});
		}
		time += (cycle.length + extra).as_integral();
		return extra;
	}

	// The data-carrying cycles of the trace, in order.
	std::vector<CycleRecord> data_cycles() const {
		std::vector<CycleRecord> result;
		for(const auto &record : trace) {
			if(is_data_cycle(record.operation)) result.push_back(record);
		}
		return result;
	}

	void load(uint16_t address, const std::vector<uint8_t> &bytes) {
		for(const auto byte : bytes)
			memory[address++] = byte;
	}
};

// A processor over the test bus that can also tell where it stands.
template <bool uses_wait_line> class Probe : public CPU::Z80::Processor<TestBus, uses_wait_line> {
public:
	using CPU::Z80::Processor<TestBus, uses_wait_line>::Processor;

	// True between instructions: the next step is the first of an unprefixed opcode fetch, or while
	// halted of the fetch whose byte is ignored.
	bool at_instruction_boundary() const {
		return this->next_micro_op == this->instruction_start && this->current_page == &this->pages[0];
	}
	int64_t remaining() const { return this->remaining_half_cycles.as_integral(); }
	uint8_t requests_pending() const { return this->requests; }
	uint8_t requests_sampled() const { return this->last_requests; }
	const auto &decode_pages() const { return this->pages; }
	const auto &fixed_programs() const { return this->irq_programs; }

	// Runs one half-cycle at a time until the instruction in progress has finished.
	void finish_instruction() {
		while(!at_instruction_boundary())
			this->run_for(HalfCycles(1));
	}
	// Runs whole instructions, as many as `count`.
	void run_instructions(int count) {
		for(int c = 0; c < count; ++c) {
			do {
				this->run_for(HalfCycles(1));
			} while(at_instruction_boundary());
			finish_instruction();
		}
	}
};

using Z80 = Probe<false>;
using WaitingZ80 = Probe<true>;

// A processor ready to run at `pc`: the power-on reset is taken, then PC set.
template <typename Processor> void start_at(Processor &z80, uint16_t pc) {
	z80.run_for(HalfCycles(6));
	z80.set_register_value(CPU::Z80::Register::ProgramCounter, pc);
}

// A bus and processor with a program loaded, the power-on reset taken and the clock zeroed.
template <typename Processor = Z80> struct Rig {
	TestBus bus;
	Processor z80{bus};

	explicit Rig(const std::vector<uint8_t> &program = {}, uint16_t at = 0) {
		bus.load(at, program);
		start_at(z80, at);
		bus.trace.clear();
		bus.time = 0;
	}

	// The index in the trace of the first cycle matching `match` at or after `from`.
	template <typename Match> size_t find(Match match, size_t from = 0) const {
		for(size_t index = from; index < bus.trace.size(); ++index) {
			if(match(bus.trace[index])) return index;
		}
		return bus.trace.size();
	}
	size_t fetch_at(uint16_t address, size_t from = 0) const {
		return find(
		    [=](const CycleRecord &r) { return r.operation == MachineCycle::OpcodeFetchStart && r.address == address; },
		    from);
	}
	uint16_t get(CPU::Z80::Register r) const { return z80.get_register_value(r); }
};

} // namespace Z80Test
