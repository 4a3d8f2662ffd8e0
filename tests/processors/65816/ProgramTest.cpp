// Klaus Dormann's 6502 functional test run in emulation mode: every documented 6502 instruction,
// decimal mode included, to its verdict, a jump to itself at 0x3469.

#include "TestBus.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace M65816Test;

TEST(WDC65816Program, DormannFunctionalTestInEmulationMode) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/6502/6502_functional_test.bin";
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> image(std::istreambuf_iterator<char>(file), {});
	if(image.size() != 65536) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << path;

	TestBus bus;
	bus.load(image, 0);
	bus.tracing = false;
	Processor processor(bus);
	reset_to(processor, bus, 0x0400);

	while(!bus.looped && bus.cycles < 200'000'000)
		processor.run_for(Cycles(100'000));

	EXPECT_TRUE(bus.looped) << "never settled: " << registers(processor);
	EXPECT_EQ(bus.last_fetch, 0x3469u) << "stopped in the loop at " << std::hex << bus.last_fetch
	                                   << " (look it up in the listing); " << registers(processor);
	EXPECT_EQ(processor.get_register_value(Register::EmulationFlag), 1);
}

} // namespace
