// The operation performer at the corners that random single-instruction cases rarely reach: shift
// and rotate counts at and beyond the operand width, multiply and divide durations, divide
// overflow, bit numbers beyond a byte, CHK's negative bound, NEGX's sticky Z, and the stack-pointer
// swap when a write of SR leaves supervisor state.

#include "instruction_sets/68000/Perform.hpp"
#include "processors/68000/68000.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace InstructionSet::MC68000;

struct OperationCase {
	const char *name;
	uint16_t opcode;
	uint32_t source, destination;
	uint16_t ccr;
	uint32_t result; // The destination afterwards (for single-operand forms, the source).
	uint16_t result_ccr;
	int duration = -1; // Extra internal time, when the operation sets one.
};

TEST(M68000Operations, Corners) {
	constexpr uint16_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;
	const std::vector<OperationCase> cases = {
	    {"ASL.B #8,D0", 0xe100, 8, 0x01, 0, 0, X | Z | V | C, 9},
	    {"ASL.B D1,D0 by 9", 0xe320, 9, 0x01, 0, 0, Z | V, 10},
	    {"LSR.L D1,D0 by 32", 0xe2a8, 32, 0x8000'0000, 0, 0, X | Z | C, 34},
	    {"LSL.W D1,D0 by 64", 0xe368, 64, 0x1234, X | C, 0x1234, X, 1},
	    {"ROXL.B D1,D0 by 9", 0xe330, 9, 0x5a, X, 0x5a, X | C, 10},
	    {"ROXR.L D1,D0 by 33", 0xe2b0, 33, 0x1234'5678, X, 0x1234'5678, X | C, 35},
	    {"ROR.W D1,D0 by 16", 0xe278, 16, 0x8001, 0, 0x8001, N | C, 17},
	    {"ASR.B D1,D0 by 40", 0xe220, 40, 0x80, 0, 0xff, X | N | C, 41},
	    {"MULU D1,D0", 0xc0c1, 0xffff, 0xffff, 0, 0xfffe'0001, N, 33},
	    {"MULS D1,D0", 0xc1c1, 0xffff, 0x0002, 0, 0xffff'fffe, N, 18},
	    {"DIVU D1,D0", 0x80c1, 7, 100, 0, 0x0002'000e, 0, 63},
	    {"DIVU D1,D0 overflowing", 0x80c1, 1, 0x1'0000, Z, 0x1'0000, N | V, 3},
	    {"DIVS D1,D0 overflowing", 0x81c1, 1, 0x8000'0000, 0, 0x8000'0000, N | V, 7},
	    {"BCHG D1,D0 bit 17", 0x0340, 17, 0, 0, 0x2'0000, Z, 1},
	    {"BTST D1,D0 bit 33", 0x0300, 33, 2, Z, 2, 0, -1},
	    {"NEGX.L D0", 0x4080, 0xffff'ffff, 0, X | Z, 0, X | Z | C, -1},
	    {"NEGX.L D0 non-zero", 0x4080, 0xffff'fffe, 0, X | Z, 1, X | C, -1},
	};

	for(const auto &test : cases) {
		CPU::MC68000::ProcessorBase processor;
		processor.dynamic_duration = -1;
		processor.status.set_ccr(test.ccr);
		const Instruction instruction = Decoder::decode(test.opcode);
		ASSERT_NE(instruction.operation(), Operation::Undefined) << test.name;
		uint32_t source = test.source, destination = test.destination;
		perform_operation(instruction, source, destination, processor.status, processor);

		const bool single_operand = instruction.mode(1) == AddressingMode::None;
		EXPECT_EQ(single_operand ? source : destination, test.result) << test.name;
		EXPECT_EQ(processor.status.ccr(), test.result_ccr) << test.name;
		EXPECT_EQ(processor.dynamic_duration, test.duration) << test.name;
	}
}

TEST(M68000Operations, ChkWithNegativeBoundTrapsAbove) {
	CPU::MC68000::ProcessorBase processor;
	uint32_t bound = uint32_t(-5), value = uint32_t(-3);
	perform_operation(Decoder::decode(0x4181), bound, value, processor.status, processor); // CHK D1,D0
	EXPECT_EQ(processor.state, CPU::MC68000::ProcessorBase::CHKTrapAbove);
	EXPECT_EQ(processor.exception_vector, 6);
	EXPECT_TRUE(processor.status.negative_flag);
}

TEST(M68000Operations, LeavingSupervisorStateSwapsStackPointers) {
	CPU::MC68000::ProcessorBase processor;
	processor.status.set_status_word(0x2700);
	processor.active_stack_pointer = 1;
	processor.registers[15] = 0x8000;
	processor.stack_pointers[0] = 0x4000;
	uint32_t immediate = 0xdfff, unused = 0;
	perform_operation(Decoder::decode(0x027c), immediate, unused, processor.status, processor); // ANDI #$DFFF,SR
	EXPECT_EQ(processor.status_word(), 0x0700);
	EXPECT_EQ(processor.registers[15], 0x4000u);
	EXPECT_EQ(processor.stack_pointers[1], 0x8000u);
	EXPECT_EQ(processor.active_stack_pointer, 0);
}

} // namespace
