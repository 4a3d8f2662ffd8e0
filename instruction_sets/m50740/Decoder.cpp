/*
 * Decodes one instruction from input that may arrive in pieces, keeping phase and byte counts
 * between calls.
 */
#include "instruction_sets/m50740/Decoder.hpp"

#include <algorithm>

using namespace InstructionSet::M50740;

std::pair<int, Instruction> Decoder::decode(const uint8_t *source, size_t length) {
	const uint8_t *const end = source + length;

	if(phase_ == Phase::AwaitingOpcode) {
		if(source == end) return {0, {}};
		instruction_ = M50740::decode(*source++);
		consumed_ = 1;
		// The phase stays at AwaitingOpcode, so the next call starts on a fresh opcode.
		if(instruction_.operation == Operation::Invalid) {
			consumed_ = 0;
			return {1, instruction_};
		}
		operand_size_ = operand_size(instruction_.addressing_mode);
		operand_bytes_ = 0;
		phase_ = operand_size_ ? Phase::CollectingOperand : Phase::Complete;
	}

	if(phase_ == Phase::CollectingOperand) {
		if(source == end) return {0, {}};
		const int taken = int(std::min<ptrdiff_t>(end - source, operand_size_ - operand_bytes_));
		operand_bytes_ += taken;
		consumed_ += taken;
		// Negative means bytes still needed: one byte of a two-byte operand gives -1, and the next
		// byte completes it with length 3.
		if(operand_bytes_ < operand_size_) return {operand_bytes_ - operand_size_, {}};
	}

	const int complete_length = consumed_;
	consumed_ = 0;
	phase_ = Phase::AwaitingOpcode;
	return {complete_length, instruction_};
}
