#pragma once

#include "instruction_sets/m50740/Instruction.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace InstructionSet::M50740 {

// A decoder that can be fed an instruction stream in pieces: it keeps the opcode and the operand bytes
// taken so far between calls.
class Decoder {
public:
	// Takes bytes from `source` (up to `length` of them) and answers:
	//	a positive count: the length of the complete instruction returned with it;
	//	a negative count: the operand bytes still wanted after taking everything given;
	//	0: nothing was given, or an opcode that needs operand bytes had none after it.
	// An Invalid opcode is a complete one-byte instruction.
	std::pair<int, Instruction> decode(const uint8_t *source, size_t length);

private:
	enum class Phase { AwaitingOpcode, CollectingOperand, Complete };
	Phase phase_ = Phase::AwaitingOpcode;
	int operand_size_ = 0;
	int operand_bytes_ = 0;
	int consumed_ = 0;
	Instruction instruction_{};
};

} // namespace InstructionSet::M50740
