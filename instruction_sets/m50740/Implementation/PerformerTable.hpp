#pragma once

#include "instruction_sets/m50740/Executor.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace InstructionSet::M50740 {

// One performer for every pair of operation and addressing mode: row (operation - 1), column (mode).
// The pairs that the opcode map gives are each their own instance of `Executor::perform`; every other
// cell, which no opcode selects, holds NOP's.
struct PerformerTable {
	using Table = std::array<std::array<Performer, AddressingModeCount>, OperationCount>;
	static const Table &table();

private:
	template <int opcode> static constexpr Performer performer_for_opcode();
	template <size_t... opcodes> static constexpr Table build(std::index_sequence<opcodes...>);
	static const Table built;
};

} // namespace InstructionSet::M50740
