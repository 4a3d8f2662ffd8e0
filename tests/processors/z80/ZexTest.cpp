// The Z80 instruction exercisers, run under a minimal CP/M: BDOS calls are caught at the fetch
// from 0x0005 and answered with a RET, and a fetch from 0x0000 (warm boot) ends the run. They
// take tens of billions of T-states, so they are disabled in the normal run and registered as
// the long tests `zexdoc` and `zexall` instead.

#include "TestBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace Z80Test;
using CPU::Z80::Register;

std::string run_exerciser(const char *name) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/z80/" + name;
	std::ifstream file(path, std::ios::binary);
	if(!file) return "missing " + path;
	const std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

	TestBus bus;
	bus.tracing = false;
	bus.load(0x0100, program);
	bus.memory[0x0006] = 0x00;  // The top of the transient program area, which the exerciser
	bus.memory[0x0007] = 0xf0;  // takes for its stack.

	Z80 z80(bus);
	std::string output;
	bool finished = false;
	bus.traps[0x0000] = bus.traps[0x0005] = true;
	bus.on_trapped_fetch = [&](uint16_t address) -> std::optional<uint8_t> {
		if(address == 0x0000) {
			finished = true;
			return 0x76;  // HALT, until the run loop sees that the program has finished.
		}
		switch(z80.get_register_value(Register::C)) {
			case 2: output += char(z80.get_register_value(Register::E)); break;
			case 9:
				for(uint16_t c = z80.get_register_value(Register::DE); bus.memory[c] != '$'; ++c) {
					output += char(bus.memory[c]);
				}
				break;
			default: break;
		}
		return 0xc9;  // RET
	};

	start_at(z80, 0x0100);
	const auto started = std::chrono::steady_clock::now();
	while(!finished) z80.run_for(HalfCycles(1'000'000));
	const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
	std::printf("%s\n%s: %.1f s, %.3g T-states\n", output.c_str(), name, seconds, double(bus.time) / 2.0);
	return output;
}

void expect_all_ok(const std::string &output) {
	EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
	std::istringstream lines(output);
	int passes = 0;
	for(std::string line; std::getline(lines, line);) {
		if(line.find("OK") != std::string::npos) ++passes;
	}
	EXPECT_GE(passes, 60) << output;  // One line per instruction group.
}

TEST(Z80Exerciser, DISABLED_Zexdoc) { expect_all_ok(run_exerciser("zexdoc.com")); }
TEST(Z80Exerciser, DISABLED_Zexall) { expect_all_ok(run_exerciser("zexall.com")); }

}  // namespace
