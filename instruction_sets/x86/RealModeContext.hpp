#pragma once

#include "instruction_sets/x86/Flags.hpp"
#include "instruction_sets/x86/FlowController.hpp"
#include "instruction_sets/x86/Model.hpp"
#include "instruction_sets/x86/ModelTraits.hpp"
#include "instruction_sets/x86/RealModeMemory.hpp"
#include "instruction_sets/x86/Registers.hpp"
#include "instruction_sets/x86/Segments.hpp"

#include <utility>

namespace InstructionSet::x86 {

// The state an x86 operation works on, as `perform` and `Executor` expect it of their context type:
//
//	static constexpr Model model;    which processor's semantics to apply (see ModelTraits)
//	Flags flags;
//	Registers registers;
//	Segments segments;               the cached descriptors; reload(segment) after a segment register write
//	memory                           access<IntT, AccessType>(segment, offset) → IntT & for operands that
//	                                 are written; read<IntT> and write<IntT>(segment, offset, value) for
//	                                 everything else; read_linear_word(address); write_back() at the end of
//	                                 each word operation; data(), the linear memory the step fetches from
//	FlowController flow_controller;
//	io                               out(uint16_t port, uint8_t value) and uint8_t in(uint16_t port), byte
//	                                 accesses only: the operations split words themselves
//
// This one serves the 8086 and 80186, whose memory is a flat megabyte without limits; a machine with a
// port map passes its port handler (or a reference to it) as IOT. The members refer to one another, so a
// context is neither copied nor moved.
template <Model model_, typename IOT> struct RealModeContext {
	static constexpr Model model = model_;

	template <typename... Args>
	explicit RealModeContext(Args &&...io_arguments) : io(std::forward<Args>(io_arguments)...) {}
	RealModeContext(const RealModeContext &) = delete;
	RealModeContext &operator=(const RealModeContext &) = delete;

	Flags flags{ModelTraits<model>::fixed_flags};
	Registers registers;
	Segments segments{registers};
	RealModeMemory memory{segments};
	FlowController flow_controller{registers, segments};
	IOT io;
};

} // namespace InstructionSet::x86
