#pragma once

// A recording bus for the 68000: 16 MiB of RAM on a 24-bit bus, a trace of every microcycle, and
// hooks that let a test assert VPA or BERR for chosen addresses, present an interrupt or see the
// RESET output.

#include "processors/68000/68000.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace M68000Test {

using CPU::MC68000::Microcycle;

inline const char *operation_name(InstructionSet::MC68000::Operation operation) {
#define name_of(x) #x,
	static const char *const names[] = {"Undefined", MC68000_OPERATIONS(name_of)};
#undef name_of
	return names[size_t(operation)];
}

struct CycleRecord {
	Microcycle::OperationT operation;
	int64_t start;  // Half-cycles since the bus was created.
	int64_t length; // Half-cycles, including any wait the bus added.
	uint32_t address;
	uint16_t value;
	bool supervisor;
};

class TestBus : public CPU::MC68000::BusHandler {
	// Zeroed lazily by the system, so that only the pages a test touches cost anything.
	std::unique_ptr<uint8_t, void (*)(void *)> storage_{static_cast<uint8_t *>(std::calloc(1 << 24, 1)), std::free};

public:
	uint8_t *const memory = storage_.get();
	CPU::MC68000::Processor<TestBus> *processor = nullptr;

	// Asked at every address microcycle (data, program or acknowledge); set the processor's VPA and
	// BERR inputs from the address. By default both stay clear.
	std::function<void(const Microcycle &)> decode;
	// Extra half-cycles for each microcycle, by default none.
	std::function<int64_t(const Microcycle &)> waits;
	// Called after every microcycle, once its data has moved.
	std::function<void(const Microcycle &)> observe;
	// The byte an interrupting device puts on the bus during an acknowledge.
	uint8_t interrupt_vector = 0xff;
	int reset_outputs = 0;

	bool tracing = true;
	std::vector<CycleRecord> trace;
	int64_t time = 0;

	uint16_t word_at(uint32_t address) const {
		address &= 0xff'fffe;
		return uint16_t((memory[address] << 8) | memory[address + 1]);
	}
	uint32_t long_at(uint32_t address) const { return (uint32_t(word_at(address)) << 16) | word_at(address + 2); }
	void set_word(uint32_t address, uint16_t value) {
		address &= 0xff'fffe;
		memory[address] = uint8_t(value >> 8);
		memory[address + 1] = uint8_t(value);
	}
	void set_long(uint32_t address, uint32_t value) {
		set_word(address, uint16_t(value >> 16));
		set_word(address + 2, uint16_t(value));
	}

	template <Microcycle::OperationT kind> HalfCycles perform_bus_cycle(const Microcycle &cycle, int is_supervisor) {
		const Microcycle::OperationT operation = cycle.operation;
		const uint32_t address = cycle.address ? *cycle.address & 0xff'ffff : 0;

		if(operation & Microcycle::NewAddress) {
			if(processor) {
				processor->set_valid_peripheral_address(false);
				processor->set_bus_error(false);
			}
			if(decode) decode(cycle);
		}

		if((operation & Microcycle::SameAddress) && !(operation & Microcycle::InterruptAcknowledge)) {
			const bool read = operation & Microcycle::Read;
			if(operation & Microcycle::SelectWord) {
				if(read)
					*cycle.value = word_at(address);
				else
					set_word(address, *cycle.value);
			} else if(operation & Microcycle::SelectByte) {
				if(read)
					*cycle.value = uint16_t((*cycle.value & 0xff00) | memory[address]);
				else
					memory[address] = uint8_t(*cycle.value);
			}
		}
		if(operation == Microcycle::AcknowledgeRead)
			*cycle.value = uint16_t((*cycle.value & 0xff00) | interrupt_vector);
		if(operation == Microcycle::ResetOutput) ++reset_outputs;

		const int64_t extra = waits ? waits(cycle) : 0;
		if(tracing) {
			trace.push_back({operation, time, cycle.length.as_integral() + extra, cycle.address ? *cycle.address : 0,
			                 cycle.value ? *cycle.value : uint16_t(0), is_supervisor != 0});
		}
		time += cycle.length.as_integral() + extra;
		if(observe) observe(cycle);
		return HalfCycles(extra);
	}
};

} // namespace M68000Test
