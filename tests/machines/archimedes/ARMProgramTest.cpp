// Whole programs for the ARM executor, assembled from programs/*.s: each checks itself case by case and
// stops in a loop at `pass` (0x40) or at `fail` (0x48) with the failed case's number in r7. The test
// runs a program until it stops and reports where, with the registers and the last exception recorded.

#include "ARMTestMachine.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

using namespace ARMTest;

constexpr uint32_t Pass = 0x40;
constexpr uint32_t Fail = 0x48;
constexpr uint32_t Records = 0x10'0000;

std::string describe(TestMachine &machine) {
	Registers &registers = machine.registers();
	std::ostringstream text;
	text << std::hex << std::setfill('0');
	for(int reg = 0; reg < 16; ++reg) {
		text << " r" << std::dec << reg << std::hex << "=" << std::setw(8) << registers.active[size_t(reg)];
		if(reg % 4 == 3) text << "\n";
	}
	text << " status=" << std::setw(8) << registers.status() << "; last exception: vector "
	     << machine.memory().word(Records) << ", r14 " << std::setw(8) << machine.memory().word(Records + 4)
	     << ", handler status " << std::setw(8) << machine.memory().word(Records + 8) << ", count " << std::dec
	     << machine.memory().word(Records + 12);
	return text.str();
}

void run(const std::string &name, bool blocks = false, int limit = 2'000'000) {
	TestMachine machine;
	machine.memory().offers_blocks = blocks;
	if(!machine.load_program(name))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test programs not assembled (binutils-arm-none-eabi)";

	for(int step = 0; step < limit; ++step) {
		machine.step();
		const uint32_t pc = machine.registers().active[15];
		if(pc == Pass || pc == Fail) break;
	}

	const uint32_t pc = machine.registers().active[15];
	ASSERT_TRUE(pc == Pass || pc == Fail) << "no verdict after " << limit << " instructions:\n" << describe(machine);
	EXPECT_EQ(pc, Pass) << "case " << machine.registers().active[7] << " failed:\n" << describe(machine);
}

TEST(ARMProgram, DataProcessingAndMultiply) { run("alu"); }
TEST(ARMProgram, SingleDataTransfer) { run("transfer"); }
TEST(ARMProgram, BlockDataTransfer) { run("block"); }
TEST(ARMProgram, ExceptionsAndInterrupts) { run("exceptions"); }

// The same programs with block transfers moving their words through host addresses where the memory
// offers them, as the machine's memory controller does.
TEST(ARMProgram, BlockTransfersThroughHostMemory) {
	for(const char *name : {"block", "exceptions", "transfer"}) {
		SCOPED_TRACE(name);
		run(name, true);
	}
}

} // namespace
