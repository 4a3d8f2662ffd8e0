// The two cores against each other on programs of random bytes, which reach every opcode,
// documented or not, in every addressing mode, with page crossings, decimal mode, stack wrap and
// self-modification: the NMOS cores must agree bus cycle for bus cycle. The two WDC 65C02s agree
// on every cycle's kind and on every fetch and write; they differ, as their parts describe them,
// in where some discarded reads fall (the micro-op core reads the uncarried address while
// indexing, the decoder-driven core the last byte of the instruction).

#include "Cores.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace M6502Test;

constexpr int cycles_per_program = 4000;

// Random memory, in which the opcodes a family's cores are known to treat differently, or that
// would halt the processor at once, are replaced by NOPs.
void fill(TestBus &bus, uint32_t seed, Family family) {
	std::mt19937 random(seed);
	for(auto &byte : bus.memory) {
		byte = uint8_t(random());
		const bool halts = family == Family::NMOS
		                       ? (byte & 0x0f) == 0x02 && byte != 0x82 && byte != 0xa2 && byte != 0xc2 && byte != 0xe2
		                       : byte == 0xcb || byte == 0xdb;
		if(halts || (family == Family::CMOS && byte == 0x5c)) byte = 0xea;
	}
}

std::vector<Cycle> run(const CoreFactory &factory, uint32_t seed, Family family, std::string &name) {
	TestBus bus;
	fill(bus, seed, family);
	const auto core = factory(bus);
	name = core->name;
	core->run_for(cycles_per_program);
	bus.trace.resize(std::min(bus.trace.size(), std::size_t(cycles_per_program)));
	return bus.trace;
}

std::string context(const std::vector<Cycle> &trace, std::size_t index) {
	std::string result;
	for(std::size_t at = index > 12 ? index - 12 : 0; at <= index && at < trace.size(); ++at) {
		result += "\n    " + std::to_string(at) + ": " + describe(trace[at]);
	}
	return result;
}

void compare(const std::function<bool(const Core &)> &which, Family family, bool reads_must_match) {
	const auto cores = cores_where(which);
	ASSERT_GE(cores.size(), 2u);
	for(uint32_t seed = 1; seed <= 200; ++seed) {
		std::string reference_name;
		const auto reference = run(cores[0], seed, family, reference_name);
		for(std::size_t other = 1; other < cores.size(); ++other) {
			std::string name;
			const auto trace = run(cores[other], seed, family, name);
			ASSERT_EQ(trace.size(), reference.size()) << name << ", seed " << seed;
			for(std::size_t index = 0; index < trace.size(); ++index) {
				const Cycle &expected = reference[index], &actual = trace[index];
				const bool same =
				    reads_must_match || expected.kind != Kind::Read ? expected == actual : actual.kind == Kind::Read;
				ASSERT_TRUE(same) << "seed " << seed << ", cycle " << index << ": " << reference_name << " "
				                  << describe(expected) << ", " << name << " " << describe(actual) << "\n  "
				                  << reference_name << ":" << context(reference, index) << "\n  " << name << ":"
				                  << context(trace, index);
			}
		}
	}
}

TEST(M6502Agreement, TheNMOSCoresAgreeBusCycleForBusCycle) {
	compare([](const Core &core) { return core.family == Family::NMOS; }, Family::NMOS, true);
}

TEST(M6502Agreement, TheWDC65C02sAgreeOnEveryFetchAndWrite) {
	compare([](const Core &core) { return core.family == Family::CMOS && core.has_wait_and_stop; }, Family::CMOS,
	        false);
}

} // namespace
