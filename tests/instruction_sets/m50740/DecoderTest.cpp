// The M50740's opcode map, lengths, cycle counts and resumable decoder, against the data sheet's tables.

#include "instruction_sets/m50740/Decoder.hpp"
#include "instruction_sets/m50740/Instruction.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace InstructionSet::M50740;
using Op = Operation;
using Mode = AddressingMode;

// Walks all 256 opcodes. The 26 listed must decode as invalid and no others may, and the remaining
// 230 must between them use 98 different operations.
TEST(M50740Decoder, OpcodeMapHasExactlyTheDataSheetsInvalidOpcodesAndEveryOperation) {
	const std::set<int> invalid = {0x04, 0x0c, 0x14, 0x1c, 0x34, 0x52, 0x54, 0x5a, 0x5c, 0x62, 0x72, 0x74, 0x7a,
	                               0x7c, 0x89, 0x92, 0x9c, 0x9e, 0xd2, 0xd4, 0xda, 0xdc, 0xf2, 0xf4, 0xfa, 0xfc};
	std::set<int> operations;
	// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
	// end.
	for(int opcode = 0; opcode < 256; opcode++) {
		const Instruction instruction = decode(uint8_t(opcode));
		EXPECT_EQ(instruction.opcode, opcode);
		EXPECT_EQ(instruction.operation == Op::Invalid, invalid.count(opcode) == 1) << std::hex << opcode;
		if(instruction.operation == Op::Invalid) {
			// Implied mode has no operand bytes, so an invalid opcode still has a length of 1 and
			// a decoder can step over it.
			EXPECT_EQ(instruction.addressing_mode, Mode::Implied);
		} else {
			operations.insert(int(instruction.operation));
		}
	}
	EXPECT_EQ(operations.size(), 98u);
}

TEST(M50740Decoder, DecodesTheMapsCells) {
	struct Case {
		uint8_t opcode;
		Op operation;
		Mode mode;
	};
	// The bit instructions follow a pattern: the top three bits give the bit number, 0x10 selects
	// the "clear" form and 0x04 selects zero page over the accumulator. So 0x9b, binary 100 1
	// 1011, is CLB4 on the accumulator, and 0xaf, binary 101 0 1111, is SEB5 on zero page.
	const Case cases[] = {
	    {0x96, Op::STX, Mode::ZeroPageY},
	    {0x9d, Op::STA, Mode::AbsoluteX},
	    {0xb1, Op::LDA, Mode::IndirectY},
	    {0x3c, Op::LDM, Mode::ImmediateZeroPage},
	    {0x22, Op::JSR, Mode::SpecialPage},
	    {0x02, Op::JSR, Mode::ZeroPageIndirect},
	    {0xb2, Op::JMP, Mode::ZeroPageIndirect},
	    {0x6c, Op::JMP, Mode::AbsoluteIndirect},
	    {0x03, Op::BBS0, Mode::AccumulatorRelative},
	    {0xf7, Op::BBC7, Mode::ZeroPageRelative},
	    {0x13, Op::BBC0, Mode::AccumulatorRelative},
	    {0xe7, Op::BBS7, Mode::ZeroPageRelative},
	    {0x0b, Op::SEB0, Mode::Accumulator},
	    {0xff, Op::CLB7, Mode::ZeroPage},
	    {0x9b, Op::CLB4, Mode::Accumulator},
	    {0xaf, Op::SEB5, Mode::ZeroPage},
	    {0x1a, Op::DEC, Mode::Accumulator},
	    {0x3a, Op::INC, Mode::Accumulator},
	    {0x44, Op::COM, Mode::ZeroPage},
	    {0x64, Op::TST, Mode::ZeroPage},
	    {0x82, Op::RRF, Mode::ZeroPage},
	    {0x12, Op::CLT, Mode::Implied},
	    {0x32, Op::SET, Mode::Implied},
	    {0x42, Op::STP, Mode::Implied},
	    {0xc2, Op::SLW, Mode::Implied},
	    {0xe2, Op::FST, Mode::Implied},
	    {0x80, Op::BRA, Mode::Relative},
	    {0xbe, Op::LDX, Mode::AbsoluteY},
	    {0xbc, Op::LDY, Mode::AbsoluteX},
	    {0x94, Op::STY, Mode::ZeroPageX},
	};
	for(const Case &c : cases) {
		const Instruction instruction = decode(c.opcode);
		// The cast to int makes the opcode print as a number; a uint8_t would be streamed as a
		// character.
		EXPECT_EQ(instruction.operation, c.operation) << std::hex << int(c.opcode);
		EXPECT_EQ(instruction.addressing_mode, c.mode) << std::hex << int(c.opcode);
	}
}

TEST(M50740Decoder, CycleCountsFollowTheDataSheet) {
	struct Case {
		uint8_t opcode;
		int cycles;
	};
	// Taken from the instruction tables: base counts, before a branch is taken or T adds its extra.
	const Case cases[] = {
	    {0x69, 2}, {0x65, 3}, {0x75, 4}, {0x6d, 4}, {0x7d, 5}, {0x79, 5}, {0x61, 6}, {0x71, 6}, // ADC
	    {0xb6, 4}, {0xbe, 5}, {0xe0, 2}, {0xec, 4}, {0x24, 3}, {0x2c, 4}, {0x64, 3},            // LDX CPX BIT TST
	    {0x85, 4}, {0x95, 5}, {0x8d, 5}, {0x9d, 6}, {0x99, 6}, {0x81, 7}, {0x91, 7},            // STA
	    {0x86, 4}, {0x96, 5}, {0x8e, 5}, {0x84, 4}, {0x94, 5}, {0x8c, 5},                       // STX STY
	    {0x0a, 2}, {0x06, 5}, {0x16, 6}, {0x0e, 6}, {0x1e, 7}, {0x1a, 2}, {0xce, 6},            // shifts, DEC
	    {0x44, 5}, {0x82, 8}, {0x3c, 4}, {0x0b, 2}, {0x0f, 5}, {0x1f, 5},                       // COM RRF LDM bits
	    {0x03, 4}, {0x07, 5}, {0x10, 2}, {0x80, 4}, {0x00, 7},                                  // branches, BRK
	    {0x4c, 3}, {0x6c, 5}, {0xb2, 4}, {0x20, 6}, {0x02, 7}, {0x22, 5}, {0x40, 6}, {0x60, 6}, // jumps, returns
	    {0x48, 3}, {0x08, 3}, {0x68, 4}, {0x28, 4}, {0x18, 2}, {0xaa, 2}, {0x42, 2}, {0xea, 2}, // implied
	    {0x89, 2},                                                                              // invalid
	};
	for(const Case &c : cases) {
		const Instruction instruction = decode(c.opcode);
		// Cycles are looked up by operation and mode together, as neither is enough alone: JSR
		// takes 5 cycles for a special page (0x22) but 7 through a zero page pointer (0x02).
		EXPECT_EQ(base_cycles(instruction.operation, instruction.addressing_mode), c.cycles)
		    << std::hex << int(c.opcode);
	}
	// The extra depends on the operation alone and is added to the base count: a zero page ADC
	// goes from 3 cycles to 6. Operations that T does not affect, such as CPX, must give 0.
	EXPECT_EQ(t_flag_extra_cycles(Op::ADC), 3);
	EXPECT_EQ(t_flag_extra_cycles(Op::LDA), 2);
	EXPECT_EQ(t_flag_extra_cycles(Op::CMP), 1);
	EXPECT_EQ(t_flag_extra_cycles(Op::CPX), 0);
}

TEST(M50740Decoder, ResumableDecoderAgreesWithTheMapForEveryOpcode) {
	for(int opcode = 0; opcode < 256; opcode++) {
		const Instruction expected = decode(uint8_t(opcode));
		const int length = 1 + operand_size(expected.addressing_mode);
		// Three bytes cover the longest instruction. The expected value was decoded from the
		// opcode alone, so the operand values must make no difference to the result.
		const uint8_t bytes[3] = {uint8_t(opcode), 0x12, 0x34};

		Decoder whole;
		// All three bytes are offered even for shorter instructions; the result must be the
		// instruction's own length, not the number of bytes available.
		const auto [whole_length, whole_instruction] = whole.decode(bytes, 3);
		EXPECT_EQ(whole_length, length) << std::hex << opcode;
		EXPECT_EQ(whole_instruction, expected);

		// One byte at a time: the operand bytes still wanted, then the instruction.
		Decoder piecewise;
		for(int taken = 1; taken < length; taken++) {
			const auto [result, instruction] = piecewise.decode(&bytes[taken - 1], 1);
			// After the opcode alone the result is 0, whatever is still needed; later it is minus
			// the number of bytes missing. A three-byte instruction therefore gives 0, then -1,
			// then 3. A one-byte instruction skips this loop.
			EXPECT_EQ(result, taken == 1 ? 0 : taken - length) << std::hex << opcode;
		}
		const auto [result, instruction] = piecewise.decode(&bytes[length - 1], 1);
		EXPECT_EQ(result, length) << std::hex << opcode;
		EXPECT_EQ(instruction, expected);
	}
}

TEST(M50740Decoder, ResumableDecoderCases) {
	const uint8_t lda_absolute[] = {0xad, 0x34, 0x12};
	Decoder decoder;
	EXPECT_EQ(decoder.decode(lda_absolute, 1).first, 0);
	// The returned length covers the whole instruction, including the opcode taken by the previous
	// call: 3, although only two bytes are passed here.
	const auto [length, instruction] = decoder.decode(lda_absolute + 1, 2);
	EXPECT_EQ(length, 3);
	EXPECT_EQ(instruction.operation, Op::LDA);
	EXPECT_EQ(instruction.addressing_mode, Mode::Absolute);

	Decoder partial;
	// With the opcode and one operand byte taken in a single call, the answer is already the
	// negative count, not 0.
	EXPECT_EQ(partial.decode(lda_absolute, 2).first, -1);

	const uint8_t invalid = 0x89, nop = 0xea;
	Decoder other;
	const auto [invalid_length, invalid_instruction] = other.decode(&invalid, 1);
	EXPECT_EQ(invalid_length, 1);
	EXPECT_EQ(invalid_instruction.operation, Op::Invalid);
	// The same decoder is used again without a reset: completing an instruction, even an invalid
	// one, leaves it ready for a new opcode.
	const auto [nop_length, nop_instruction] = other.decode(&nop, 1);
	EXPECT_EQ(nop_length, 1);
	EXPECT_EQ(nop_instruction.operation, Op::NOP);
	// An empty input also gives 0, so 0 does not by itself prove that an opcode was taken.
	EXPECT_EQ(other.decode(&nop, 0).first, 0);
}
