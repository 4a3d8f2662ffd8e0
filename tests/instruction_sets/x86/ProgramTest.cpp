// Whole programs, assembled with nasm at build time (programs/*.asm): each runs cases that single
// instructions can't show (words split across a segment's end, interrupts pushing into the vector table, a
// repeated string instruction interrupted and resumed, the 80186 additions) and writes a verdict word.
// Programs that ask for it get a hardware interrupt, vector 8, offered every few instructions, as a timer
// would. The 80286 programs run on a context that checks every access; when the processor shuts down the
// test resets it, as the AT's board does, and the program carries on from FFFF:0000.

#include "TestContext.hpp"
#include "TestInputs.hpp"
#include "instruction_sets/x86/InstructionText.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace InstructionSet::x86;
using namespace X86Test;

#ifdef VYBRM_X86_PROGRAMS
const std::string ProgramFolder = VYBRM_X86_PROGRAMS;
#else
const std::string ProgramFolder;
#endif

constexpr uint32_t Load = 0x10000;
constexpr uint32_t Verdict = 0x500;
constexpr uint16_t Passed = 0x600d;
constexpr int StepLimit = 2'000'000;
constexpr int TimerPeriod = 7;

struct Program {
	const char *name;
	Model model;
	bool timer;
	// How many times the program shuts the processor down on purpose.
	int resets = 0;
};

struct Outcome {
	uint16_t verdict = 0;
	int steps = 0;
	int interrupts = 0;
	int resets = 0;
	std::string last;
};

template <typename ContextT> Outcome run(const std::vector<uint8_t> &binary, bool timer) {
	auto context = make_context<ContextT>();
	std::copy(binary.begin(), binary.end(), context->memory.data() + Load);
	context->memory.data()[Verdict] = context->memory.data()[Verdict + 1] = 0xff;
	context->registers.cs() = Load >> 4;
	context->registers.ip() = 0;
	context->segments.reload(Source::CS);

	Executor<ContextT> executor(*context);
	Outcome outcome;
	while(outcome.steps < StepLimit) {
		if constexpr(ContextT::model == Model::i80286) {
			if(context->flow_controller.is_shut_down()) {
				context->reset_processor();
				++outcome.resets;
			}
		}
		if(context->flow_controller.halted()) break;
		if(timer && !(outcome.steps % TimerPeriod) && executor.accepts_interrupts()) {
			executor.interrupt(8);
			++outcome.interrupts;
		}
		executor.step();
		++outcome.steps;
	}
	outcome.verdict = uint16_t(context->memory.data()[Verdict] | (context->memory.data()[Verdict + 1] << 8));
	const auto model = ContextT::model == Model::i8086 ? Model::i8086 : Model::i80286;
	char where[32];
	std::snprintf(where, sizeof(where), "%04x:%04x ", context->registers.cs(), executor.start_ip());
	outcome.last = where + to_string(executor.instruction(), model);
	return outcome;
}

class Programs : public testing::TestWithParam<Program> {};

TEST_P(Programs, PassEveryCase) {
	const Program &program = GetParam();
	if(ProgramFolder.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "nasm was not found when the tests were built";
	std::ifstream file(ProgramFolder + "/" + program.name + ".bin", std::ios::binary);
	ASSERT_TRUE(file) << "no assembled program " << program.name;
	const std::vector<uint8_t> binary{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

	Outcome outcome;
	switch(program.model) {
	case Model::i8086:
		outcome = run<Context8086>(binary, program.timer);
		break;
	case Model::i80186:
		outcome = run<Context80186>(binary, program.timer);
		break;
	case Model::i80286:
		outcome = run<Context80286>(binary, program.timer);
		break;
	}
	ASSERT_LT(outcome.steps, StepLimit) << "the program never halted; last at " << outcome.last;
	EXPECT_EQ(outcome.verdict, Passed) << "case " << (outcome.verdict & 0x0fff) << " failed, at " << outcome.last;
	if(program.timer) {
		EXPECT_GT(outcome.interrupts, 0);
	}
	EXPECT_EQ(outcome.resets, program.resets);
}

constexpr Program programs[] = {
    {"split_words", Model::i8086, false},  {"vector_table", Model::i8086, false},
    {"rep_resume", Model::i8086, true},    {"rotate_counts", Model::i8086, false},
    {"idiv_limits", Model::i8086, false},  {"added_186", Model::i80186, false},
    {"real_286", Model::i80286, false, 1}, {"protected_286", Model::i80286, false, 1},
};

std::string program_name(const testing::TestParamInfo<Program> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(X86, Programs, testing::ValuesIn(programs), program_name);

} // namespace
