#pragma once

// Just enough of CP/M to run a .COM program on the Z80: 64 KiB of RAM with the program at
// 0x0100 and the top of the transient area at 0x0006/7; a fetch from 0x0005 is a BDOS call
// (C = 2 prints E, C = 9 prints the '$'-terminated string at DE), answered with a RET; a fetch
// from 0x0000 is the warm boot that ends the run. Kept lean: the exercisers run on it for tens
// of billions of T-states, and the benchmark measures the processor through it.

#include "processors/z80/Z80.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace Z80Test {

class CPMBus : public CPU::Z80::BusHandler {
public:
	using MachineCycle = CPU::Z80::MachineCycle;
	// Nothing here happens at the start of an access, nor on a refresh cycle.
	static constexpr bool whole_accesses = true;
	static constexpr bool whole_fetches = true;

	std::array<uint8_t, 65536> memory{};
	std::string output;
	bool finished = false;
	int64_t half_cycles = 0;
	// Where BDOS calls read C, E and DE from; set once the processor exists.
	const CPU::Z80::ProcessorBase *processor = nullptr;

	// Loads the program; false if the file cannot be read or does not fit.
	bool load(const std::string &path) {
		std::ifstream file(path, std::ios::binary);
		if(!file) return false;
		const std::string program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		if(program.empty() || program.size() > 0xe000) return false;
		std::copy(program.begin(), program.end(), memory.begin() + 0x0100);
		memory[0x0006] = 0x00;
		memory[0x0007] = 0xf0;
		return true;
	}

	// Inlined into the processor's loop, where it runs about once per two T-states.
	[[gnu::always_inline]] HalfCycles perform_bus_cycle(const MachineCycle &cycle) {
		half_cycles += cycle.length.as_integral();
		switch(cycle.operation) {
		case MachineCycle::OpcodeFetch: {
			const uint16_t address = *cycle.address;
			*cycle.value = memory[address];
			if(address == 0x0005) {
				bdos();
				*cycle.value = 0xc9; // RET
			} else if(address == 0x0000) {
				finished = true;
				*cycle.value = 0x76; // HALT, until the caller sees that the run is over.
			}
		} break;
		case MachineCycle::MemoryRead:
			*cycle.value = memory[*cycle.address];
			break;
		case MachineCycle::MemoryWrite:
			memory[*cycle.address] = *cycle.value;
			break;
		case MachineCycle::PortRead:
		case MachineCycle::InterruptAcknowledge:
			*cycle.value = 0xff;
			break;
		default:
			break;
		}
		return HalfCycles(0);
	}

private:
	void bdos() {
		if(!processor) return;
		using CPU::Z80::Register;
		switch(processor->get_register_value(Register::C)) {
		case 2:
			output += char(processor->get_register_value(Register::E));
			break;
		case 9:
			for(uint16_t c = processor->get_register_value(Register::DE); memory[c] != '$' && output.size() < 1 << 20;
			    ++c) {
				output += char(memory[c]);
			}
			break;
		default:
			break;
		}
	}
};

} // namespace Z80Test
