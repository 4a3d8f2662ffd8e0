#pragma once

#include "instruction_sets/x86/Flags.hpp"
#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Model.hpp"
#include "instruction_sets/x86/ModelTraits.hpp"
#include "instruction_sets/x86/ProtectedModeMemory.hpp"
#include "instruction_sets/x86/Registers.hpp"
#include "instruction_sets/x86/Segments.hpp"

#include <cstdint>
#include <utility>

namespace InstructionSet::x86 {

// The 80286's registers beyond the 8086's: the machine status word (bit 0 PE protection enable, bit 1 MP,
// bit 2 EM coprocessor emulation, under which ESC faults, bit 3 TS task switched) and the descriptor-table
// registers. Nothing reads the task register beyond STR; no task switch is modelled.
struct ProtectedModeRegisters : public Registers {
	uint16_t msw = 0;
	DescriptorTablePointer gdtr;
	// At reset the interrupt table is the real-mode vector table at 0, its limit 0x400.
	DescriptorTablePointer idtr{0x400, 0};
	DescriptorTablePointer ldtr;
	uint16_t ldt_selector = 0;
	uint16_t tr = 0;
};

// The state an 80286 operation works on (RealModeContext.hpp lists what a context offers): memory checks
// every access against the segments' cached descriptors and refuses what they forbid, and the registers
// carry the machine status word and the descriptor tables. IOT is the port handler, as there.
template <typename IOT> struct ProtectedModeContext {
	static constexpr Model model = Model::i80286;

	template <typename... Args>
	explicit ProtectedModeContext(Args &&...io_arguments) : io(std::forward<Args>(io_arguments)...) {}
	ProtectedModeContext(const ProtectedModeContext &) = delete;
	ProtectedModeContext &operator=(const ProtectedModeContext &) = delete;

	Flags flags{ModelTraits<model>::fixed_flags};
	ProtectedModeRegisters registers;
	Segments segments{registers};
	ProtectedModeMemory memory{segments};
	FlowController flow_controller{registers, segments};
	IOT io;

	// What the AT's board drives beyond the instruction step (Executor.hpp: step, accepts_interrupts and
	// interrupt): the A20 gate (memory.set_a20), the processor's reset line (reset_processor), and the
	// shutdown that the processor signals when it cannot deliver a double fault, which the board answers
	// with the same reset. A board's step thus runs:
	//
	//	if(pic.pending() && executor.accepts_interrupts()) executor.interrupt(pic.acknowledge());
	//	executor.step();	// does nothing while halted or shut down
	//	if(context.is_shut_down()) context.reset_processor();
	//
	// A fault while an interrupt is delivered is the processor's own business: the executor delivers it,
	// then a double fault, and shuts down when that fails too.
	bool is_shut_down() const { return flow_controller.is_shut_down(); }

	// The processor's reset, as the AT's keyboard controller pulses it and as the board answers a
	// shutdown: back to real mode with the machine status word clear, the interrupt table at 0, the flags
	// clear and CS:IP = FFFF:0000; each cached descriptor is rebuilt from its register as a real-mode load.
	// The other registers and memory keep what they held.
	void reset_processor() {
		registers.msw = 0;
		registers.idtr = {0x400, 0};
		segments.is_protected = false;
		flags.set_image(0);
		registers.cs() = 0xffff;
		registers.ip() = 0;
		for(int segment = 0; segment < 6; segment++) {
			segments.reload(Source(uint8_t(Source::ES) + segment));
		}
		flow_controller.reset();
	}
};

} // namespace InstructionSet::x86
