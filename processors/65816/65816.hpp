#pragma once

// The WDC 65C816: the 16-bit 6502 with an 8-bit emulation mode, 24-bit addresses (a bank byte
// above a 16-bit address), 8- or 16-bit accumulator and index registers chosen by the M and X
// flags, a movable direct page, block moves, and long jumps, calls and returns.
//
// A machine owns a Processor over its own class and runs it in whole cycles; a call may end
// after any bus cycle and the next one carries on from there. The machine derives from
// CPU::MOS6502Esque::BusHandler<uint32_t> to see all 24 address bits, or from
// BusHandler<uint16_t> to see only the low 16, and supplies
//     Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, AddressType address, uint8_t *value);
// under the contract in processors/6502/MOS6502Esque.hpp: reads store through `value` (preset to
// 0xff), writes take the byte from it, and the answer is the cycle's length.
//
// The kinds of cycle carry the chip's VDA, VPA and VPB outputs:
//     OpcodeFetch     VDA and VPA high: the opcode fetch.
//     ProgramFetch    VPA alone: a further instruction byte.
//     Read, Write     VDA alone; VectorFetch is a read with VPB low as well.
//     InternalWrite   VDA alone: the unchanged operand that a read-modify-write writes back in
//                     emulation mode, before the result.
//     InternalRead    neither: an internal cycle, shown with the address the chip puts out, which
//                     the machine still reads.
//     Ready, Idle     the cycles of WAI and of STP, at 0xffffff with no data.

#include "processors/65816/Implementation/Storage.hpp"
#include "utility/ClockReceiver.hpp"

#include <type_traits>

namespace CPU::WDC65816 {

class ProcessorBase : public ProcessorStorage {
public:
	// IRQ: a level, taken while I is clear; the machine keeps it equal to its interrupt line.
	void set_irq_input(bool active) {
		request_word_ = uint8_t((request_word_ & ~Requests::IRQ) | (active ? Requests::IRQ : 0));
	}
	// NMI: the chip latches its falling edge; the latch clears when the NMI is taken.
	void request_nmi() { request_word_ |= Requests::NMI; }
	void set_nmi_input(bool active) {
		if(active) request_nmi();
	}
	// Reset: the sequence follows at the next instruction boundary, or ends a WAI or STP.
	// Construction requests one too.
	void request_reset() { request_word_ |= Requests::Reset; }
	void request_power_on_reset() { request_reset(); }
	// ABORT: the instruction under way completes without changing any register (its writes to
	// memory still happen), then the abort sequence pushes its address, so that returning from
	// the handler runs it again.
	void request_abort() { request_word_ |= Requests::Abort; }

	// Set from a read-modify-write's first read to the end of its instruction: the chip's MLB.
	bool is_memory_locked() const { return memory_lock_; }

	uint16_t get_register_value(Register r) const;
	void set_register_value(Register r, uint16_t value);
};

template <typename BusHandler> class Processor : public ProcessorBase {
public:
	explicit Processor(BusHandler &bus_handler) : bus_handler_(bus_handler) {}

	// Runs for `cycles` more, plus or minus whatever the previous call left over.
	void run_for(Cycles cycles);

private:
	BusHandler &bus_handler_;

	// A machine with a 16-bit bus sees the low 16 bits of every address. Left as a template so that it is
	// worked out where it is used, by which time a machine that holds its processor as a member is complete.
	template <typename Handler = BusHandler>
	using AddressType =
	    std::conditional_t<std::is_base_of_v<MOS6502Esque::BusHandler<uint16_t>, Handler>, uint16_t, uint32_t>;
};

} // namespace CPU::WDC65816

#include "processors/65816/Implementation/Execution.hpp"
