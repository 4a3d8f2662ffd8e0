#include "instruction_sets/m50740/Implementation/PerformerTable.hpp"

#include "instruction_sets/m50740/Implementation/Perform.hpp"

using namespace InstructionSet::M50740;

template <int opcode> constexpr Performer PerformerTable::performer_for_opcode() {
	constexpr Instruction instruction = decode(uint8_t(opcode));
	if constexpr(instruction.operation == Operation::Invalid) {
		return &Executor::performer<Operation::NOP, AddressingMode::Implied>;
	} else {
		return &Executor::performer<instruction.operation, instruction.addressing_mode>;
	}
}

template <size_t... opcodes> constexpr PerformerTable::Table PerformerTable::build(std::index_sequence<opcodes...>) {
	Table table{};
	for(auto &row : table) {
		for(auto &cell : row)
			cell = &Executor::performer<Operation::NOP, AddressingMode::Implied>;
	}

	constexpr Instruction instructions[] = {decode(uint8_t(opcodes))...};
	constexpr Performer performers[] = {performer_for_opcode<int(opcodes)>()...};
	for(size_t opcode = 0; opcode < sizeof...(opcodes); opcode++) {
		const Instruction &instruction = instructions[opcode];
		if(instruction.operation == Operation::Invalid) continue;
		table[size_t(instruction.operation) - 1][size_t(instruction.addressing_mode)] = performers[opcode];
	}
	return table;
}

// Built by the compiler: nothing runs at load time, and no thread can see it half filled.
constinit const PerformerTable::Table PerformerTable::built = PerformerTable::build(std::make_index_sequence<256>());

const PerformerTable::Table &PerformerTable::table() { return built; }
