// The Z80 instruction exercisers, run under a minimal CP/M. They take tens of billions of
// T-states, so they are disabled in the normal run and registered as the long tests `zexdoc`
// and `zexall` instead.

#include "CPMBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace Z80Test;

std::string run_exerciser(const char *name) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/z80/" + name;
	CPMBus bus;
	if(!bus.load(path)) return "missing " + path;

	CPU::Z80::Processor<CPMBus, false> z80(bus);
	bus.processor = &z80;
	z80.run_for(HalfCycles(6)); // The power-on reset.
	z80.set_register_value(CPU::Z80::Register::ProgramCounter, 0x0100);

	const auto started = std::chrono::steady_clock::now();
	while(!bus.finished)
		z80.run_for(HalfCycles(1'000'000));
	const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	std::printf("%s\n%s: %.1f s, %.3g T-states\n", bus.output.c_str(), name, seconds, double(bus.half_cycles) / 2.0);
	return bus.output;
}

void expect_all_ok(const std::string &output) {
	EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
	std::istringstream lines(output);
	int passes = 0;
	for(std::string line; std::getline(lines, line);) {
		if(line.find("OK") != std::string::npos) ++passes;
	}
	EXPECT_GE(passes, 60) << output; // One line per instruction group.
}

TEST(Z80Exerciser, DISABLED_Zexdoc) { expect_all_ok(run_exerciser("zexdoc.com")); }
TEST(Z80Exerciser, DISABLED_Zexall) { expect_all_ok(run_exerciser("zexall.com")); }

} // namespace
