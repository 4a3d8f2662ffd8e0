#pragma once

// The Z80 second processor: a Z80 at 6 MHz with 64 KB of RAM and a 4 KB boot ROM over the bottom of memory.
//
// The ROM overlays reads of 0x0000 to 0x0FFF. It is visible at power-on and whenever reset is asserted; the
// first opcode fetch from the upper half of memory hides it (that fetch already reads RAM), and an opcode
// fetch from 0x0066, the NMI entry, shows it again (that fetch already reads ROM), so the boot ROM's NMI
// handler answers the Tube however the program has used low memory. Writes always reach the RAM.
//
// The Z80 decodes no I/O of its own: every port access reaches the ULA, whose register is the port's low
// three bits. Reads from the ROM cost one extra clock; nothing else waits. An interrupt acknowledge reads
// 0xFE, the low byte of the vector in interrupt mode 2.

#include "machines/bbcmicro/Tube/Processor.hpp"

#include "processors/z80/Z80.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

#include <cstdint>

namespace Acorn::Tube {

template <typename ULAT>
class Processor<ULAT, TubeProcessor::Z80> : public CPU::Z80::BusHandler,
                                            public Parasite<Processor<ULAT, TubeProcessor::Z80>, 4096> {
public:
	using Parasite<Processor, 4096>::ROMSize;
	// No access here needs its start apart from the rest, and the ULA changes the inputs only between
	// slices, so each access can arrive whole.
	static constexpr bool whole_accesses = true;

	explicit Processor(ULAT &ula) : ula_(ula) {}

	// Three Z80 clocks, six half-cycles, per host cycle.
	void run_for(int host_cycles) { core_.run_for(HalfCycles(6 * host_cycles)); }

	// MARK: - The bus.

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		switch(cycle.operation) {
		case Op::OpcodeFetch: {
			const uint16_t address = *cycle.address;
			rom_visible_ = address < 0x8000 && (rom_visible_ || address == 0x0066);
			return read(address, *cycle.value);
		}
		case Op::MemoryRead:
			return read(*cycle.address, *cycle.value);
		case Op::MemoryWrite:
			ram_[*cycle.address] = *cycle.value;
			break;
		case Op::PortRead:
			*cycle.value = ula_.parasite_read(*cycle.address);
			break;
		case Op::PortWrite:
			ula_.parasite_write(*cycle.address, *cycle.value);
			break;
		case Op::InterruptAcknowledge:
			*cycle.value = 0xfe;
			break;
		default:
			break;
		}
		return HalfCycles(0);
	}

	// MARK: - Inspection, for tests and debugging.

	auto &core() { return core_; }

private:
	using Parasite<Processor, 4096>::rom_;
	using Parasite<Processor, 4096>::ram_;
	using Parasite<Processor, 4096>::rom_visible_;

	CPU::Z80::Processor<Processor, false> core_{*this};
	ULAT &ula_;

	// A byte from the ROM costs one clock more.
	HalfCycles read(uint16_t address, uint8_t &value) {
		if(rom_visible_ && address < ROMSize) {
			value = rom_[address];
			return HalfCycles(2);
		}
		value = ram_[address];
		return HalfCycles(0);
	}
};

} // namespace Acorn::Tube
