// Cycle counts and lengths of every opcode on every core, from tables written out from the
// parts' published timings, with the page-crossing, branch and decimal-mode extras; and the
// order of the bus cycles of the instructions whose order matters to hardware: read-modify-write,
// branches across a page, JMP indirect and the 65C02's decimal arithmetic.

#include "Cores.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace M6502Test;
using CPU::MOS6502Esque::Register;

constexpr uint16_t origin = 0x0240;

// Each instruction runs at 0x0240 with the bytes 0x10, 0x12 after its opcode, so it addresses zero
// page 0x10 or absolute 0x1210; the zero-page pointer at 0x10 holds 0x1210, as does the one a
// JMP (abs) finds there. P is 0x04 (only I set) unless given: BPL, BVC, BCC and BNE branch, 16
// bytes on, within the page; the other four do not. The byte at 0x10, 0x10, has only bit 4 set,
// so BBR4 and all BBS but BBS4 fall through.
struct Measured {
	int cycles = 0; // Up to the next opcode fetch; 0 if none came within 40 cycles.
	int length = 0; // The distance to that fetch.
	std::vector<Cycle> trace;
};

Measured measure(const CoreFactory &factory, uint8_t opcode, uint8_t index = 0, uint8_t p = 0x04,
                 const std::function<void(TestBus &)> &prepare = {}) {
	TestBus bus;
	bus.load({opcode, 0x10, 0x12}, origin);
	bus.load({0x10, 0x12}, 0x0010);
	bus.load({0x10, 0x12}, 0x1210);
	if(prepare) prepare(bus);
	const auto core = factory(bus);
	core->start_at(origin);
	core->set(Register::X, index);
	core->set(Register::Y, index);
	core->set(Register::Flags, p);
	bus.trace.clear();
	core->run_for(40);

	Measured result;
	result.trace = bus.cycles_of_instruction(0);
	if(result.trace.size() < bus.trace.size()) {
		result.cycles = int(result.trace.size());
		result.length = bus.trace[result.trace.size()].address - origin;
	}
	return result;
}

// One digit per opcode, a row per line; 0: the instruction never ends (JAM, WAI, STP).
constexpr const char *nmos_cycles[] = {
    "7608335532224466", "3508446624274477", "6608335542224466", "2508446624274477",
    "6608335532223466", "3508446624274477", "6608335542225466", "2508446624274477",
    "2626333322224444", "3606444425255555", "2626333322224444", "2505444424244444",
    "2628335522224466", "3508446624274477", "2628335522224466", "2508446624274477",
};
// The distance to the next fetch; '-' where the instruction jumps or branches away.
constexpr const char *nmos_lengths[] = {
    "-2-2222212123333", "-2-2222213133333", "-2-2222212123333", "22-2222213133333",
    "-2-222221212-333", "-2-2222213133333", "-2-222221212-333", "22-2222213133333",
    "2222222212123333", "-2-2222213133333", "2222222212123333", "22-2222213133333",
    "2222222212123333", "-2-2222213133333", "2222222212123333", "22-2222213133333",
};

// The WDC 65C02 as the decoder-driven core builds it; the micro-op core's 65C02s differ below.
constexpr const char *cmos_cycles[] = {
    "7621535532216466", "3551546524216466", "6621335542214466", "2551446524214466",
    "6621335532213465", "3551446524314466", "6621335542216466", "2551446524416466",
    "3621333522214445", "3651444525214555", "2621333522214445", "2551444524214445",
    "2621335522204466", "3551446524304475", "2621335522214465", "2551446524414475",
};
constexpr const char *cmos_lengths[] = {
    "-22122221211333-", "-22122221311333-", "-22122221211333-", "222122221311333-",
    "-22122221211-333", "-22122221311333-", "-22122221211-33-", "222122221311-33-",
    "-221222212113333", "-221222213113333", "2221222212113333", "2221222213113333",
    "22212222121-333-", "-2212222131-3333", "2221222212113333", "2221222213113333",
};

int digit(const char *const table[], uint8_t opcode) {
	const char c = table[opcode >> 4][opcode & 15];
	return c == '-' ? -1 : c - '0';
}

// Where a core departs from its family's table: {cycles, length}.
std::map<uint8_t, std::pair<int, int>> departures(const Core &core) {
	std::map<uint8_t, std::pair<int, int>> result;
	if(core.family != Family::CMOS || core.is_mk2) return result;
	if(!core.has_wait_and_stop) {
		result[0xcb] = {2, 1}; // A one-byte NOP that, unlike the rest of its column, takes two cycles.
		result[0xdb] = {4, 2}; // NOP zero page,X.
	}
	if(!core.has_bit_instructions) {
		for(int row = 0; row < 16; ++row) {
			result[uint8_t(row << 4 | 0x07)] = {(row & 1) ? 4 : 3, 2}; // NOP zero page and zero page,X.
			result[uint8_t(row << 4 | 0x0f)] = {4, 3};                 // NOP absolute and absolute,X.
		}
	}
	return result;
}

TEST(M6502Timing, EveryOpcodeTakesItsCyclesAndLength) {
	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const auto core = factory(scratch);
		const bool cmos = core->family == Family::CMOS;
		const auto differences = departures(*core);
		for(int opcode = 0; opcode < 256; ++opcode) {
			int cycles = digit(cmos ? cmos_cycles : nmos_cycles, uint8_t(opcode));
			int length = digit(cmos ? cmos_lengths : nmos_lengths, uint8_t(opcode));
			if(const auto found = differences.find(uint8_t(opcode)); found != differences.end()) {
				std::tie(cycles, length) = found->second;
			}
			const Measured measured = measure(factory, uint8_t(opcode));
			EXPECT_EQ(measured.cycles, cycles)
			    << core->name << ", opcode " << std::hex << opcode << ":" << describe(measured.trace);
			if(length >= 0 && measured.cycles) {
				EXPECT_EQ(measured.length, length) << core->name << ", opcode " << std::hex << opcode;
			}
		}
	}
}

// With X and Y at 0xFF every indexed address but the zero-page ones carries into the next page.
TEST(M6502Timing, IndexedReadsTakeACycleMoreAcrossAPage) {
	// Reads by absolute,X, absolute,Y and (zp),Y, and the NOPs that read that way.
	std::vector<uint8_t> nmos_reads = {0x1c, 0x3c, 0x5c, 0x7c, 0xdc, 0xfc, 0xb3, 0xbb, 0xbc, 0xbe, 0xbf};
	std::vector<uint8_t> cmos_reads = {0x3c, 0xdc, 0xfc, 0xbc, 0xbe};
	for(const uint8_t operation : {0x00, 0x20, 0x40, 0x60, 0xa0, 0xc0, 0xe0}) {
		for(const uint8_t mode : {0x11, 0x19, 0x1d}) {
			nmos_reads.push_back(operation | mode);
			cmos_reads.push_back(operation | mode);
		}
	}

	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const auto core = factory(scratch);
		const bool cmos = core->family == Family::CMOS;
		std::vector<uint8_t> slower = cmos ? cmos_reads : nmos_reads;
		if(cmos) {
			// The 65C02's shifts spend the indexing cycle only when it carries.
			for(const uint8_t opcode : {0x1e, 0x3e, 0x5e, 0x7e})
				slower.push_back(opcode);
			// The micro-op core's 0x5C, and its plain 65C02's column F, are NOP absolute,X.
			if(!core->is_mk2) slower.push_back(0x5c);
			if(!core->has_bit_instructions) {
				for(int row = 1; row < 16; row += 2)
					slower.push_back(uint8_t(row << 4 | 0x0f));
			}
		}
		const auto differences = departures(*core);
		for(const uint8_t opcode : slower) {
			const auto expected = differences.contains(opcode) ? differences.at(opcode).first
			                                                   : digit(cmos ? cmos_cycles : nmos_cycles, opcode);
			const Measured measured = measure(factory, opcode, 0xff);
			EXPECT_EQ(measured.cycles, expected + 1)
			    << core->name << ", opcode " << std::hex << int(opcode) << ":" << describe(measured.trace);
		}
	}
}

TEST(M6502Timing, BranchesTakeTwoThreeOrFourCycles) {
	struct Case {
		uint16_t address;
		uint8_t offset;
		bool taken;
		int cycles;
		uint16_t extra_read; // The read of a crossing branch: the target's low byte in the old page.
	};
	const Case cases[] = {
	    {0x0240, 0x10, false, 2, 0},
	    {0x0240, 0x10, true, 3, 0},
	    {0x02f0, 0x20, true, 4, 0x0212},
	    {0x0205, 0xf0, true, 4, 0x02f7},
	};
	for(const auto &factory : all_cores()) {
		for(const auto &test : cases) {
			TestBus bus;
			bus.load({0xd0, test.offset}, test.address); // BNE
			const auto core = factory(bus);
			core->start_at(test.address);
			core->set(Register::Flags, test.taken ? 0x04 : 0x06);
			bus.trace.clear();
			core->run_for(10);
			const auto trace = bus.cycles_of_instruction(0);
			EXPECT_EQ(int(trace.size()), test.cycles) << core->name << describe(trace);
			const auto next = uint16_t(test.address + 2 + (test.taken ? int8_t(test.offset) : 0));
			ASSERT_GT(bus.trace.size(), trace.size());
			EXPECT_EQ(bus.trace[trace.size()].address, next) << core->name;
			if(test.extra_read) {
				EXPECT_EQ(trace.back(), (Cycle{Kind::Read, test.extra_read, 0})) << core->name << describe(trace);
			}
		}
	}
}

TEST(M6502Timing, BitBranchesTakeFiveSixOrSevenCycles) {
	const auto cores = cores_where([](const Core &core) { return core.has_bit_instructions; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		// BBS0 on zero-page 0x20, at 0x0240 (within the page) and at 0x02f0 (across it).
		for(const auto &[address, bit, cycles] :
		    {std::tuple{0x0240, 0, 5}, std::tuple{0x0240, 1, 6}, std::tuple{0x02f0, 1, 7}}) {
			TestBus bus;
			bus.load({0x8f, 0x20, 0x20}, uint16_t(address));
			bus.memory[0x20] = uint8_t(bit);
			const auto core = factory(bus);
			core->start_at(uint16_t(address));
			bus.trace.clear();
			core->run_for(10);
			const auto trace = bus.cycles_of_instruction(0);
			EXPECT_EQ(int(trace.size()), cycles) << core->name << describe(trace);
			EXPECT_EQ(bus.trace[trace.size()].address, address + 3 + (bit ? 0x20 : 0)) << core->name;
		}
	}
}

TEST(M6502Timing, CMOSDecimalArithmeticTakesACycleMore) {
	const uint8_t arithmetic[] = {0x61, 0x65, 0x69, 0x6d, 0x71, 0x72, 0x75, 0x79, 0x7d,
	                              0xe1, 0xe5, 0xe9, 0xed, 0xf1, 0xf2, 0xf5, 0xf9, 0xfd};
	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const auto core = factory(scratch);
		const bool cmos = core->family == Family::CMOS;
		for(const uint8_t opcode : arithmetic) {
			if(!cmos && (opcode & 0x0f) == 0x02) continue; // JAMs.
			const int binary = measure(factory, opcode, 0, 0x04).cycles;
			const Measured decimal = measure(factory, opcode, 0, 0x0c);
			EXPECT_EQ(decimal.cycles, binary + (cmos ? 1 : 0))
			    << core->name << ", opcode " << std::hex << int(opcode) << describe(decimal.trace);
		}

		// ADC # in decimal mode on a 65C02 reads its immediate byte again.
		const Measured immediate = measure(factory, 0x69, 0, 0x0c);
		std::vector<Cycle> expected = {{Kind::OpcodeFetch, 0x0240, 0x69}, {Kind::Read, 0x0241, 0x10}};
		if(cmos) expected.push_back({Kind::Read, 0x0241, 0x10});
		EXPECT_EQ(immediate.trace, expected) << core->name << describe(immediate.trace);
	}
}

// MARK: - Bus-cycle order.

TEST(M6502BusOrder, ReadModifyWriteWritesTwiceOnNMOSAndReadsTwiceOnCMOS) {
	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const auto core = factory(scratch);
		const bool cmos = core->family == Family::CMOS;
		const auto prepare = [](TestBus &bus) { bus.memory[0x1211] = 0x41; };

		// INC 0x1210,X with X = 1.
		const Measured inc = measure(factory, 0xfe, 1, 0x04, prepare);
		// The indexing cycle reads the uncarried address, except on the decoder-driven 65C02, which
		// reads the instruction's last byte instead.
		const uint16_t indexing = cmos && core->is_mk2 ? 0x0242 : 0x1211;
		std::vector<Cycle> expected = {
		    {Kind::OpcodeFetch, 0x0240, 0xfe},
		    {Kind::Read, 0x0241, 0x10},
		    {Kind::Read, 0x0242, 0x12},
		    {Kind::Read, indexing, uint8_t(indexing == 0x1211 ? 0x41 : 0x12)},
		    {Kind::Read, 0x1211, 0x41},
		    cmos ? Cycle{Kind::Read, 0x1211, 0x41} : Cycle{Kind::Write, 0x1211, 0x41},
		    {Kind::Write, 0x1211, 0x42},
		};
		EXPECT_EQ(inc.trace, expected) << core->name << describe(inc.trace);

		// ASL zero page.
		const Measured asl = measure(factory, 0x06);
		expected = {
		    {Kind::OpcodeFetch, 0x0240, 0x06},
		    {Kind::Read, 0x0241, 0x10},
		    {Kind::Read, 0x0010, 0x10},
		    cmos ? Cycle{Kind::Read, 0x0010, 0x10} : Cycle{Kind::Write, 0x0010, 0x10},
		    {Kind::Write, 0x0010, 0x20},
		};
		EXPECT_EQ(asl.trace, expected) << core->name << describe(asl.trace);
	}
}

TEST(M6502BusOrder, AnIndexingCycleThatCarriesReadsTheHalfFormedAddressOnNMOSAndTheOperandOnCMOS) {
	// LDA 0x1210,X and STA 0x1210,X with X = 0xFF, which carries into page 0x13: the NMOS part's
	// extra read lands on 0x120F in the old page, a 65C02's on the instruction's last byte.
	for(const auto &factory : all_cores()) {
		TestBus scratch;
		const auto core = factory(scratch);
		const uint16_t indexing = core->family == Family::CMOS ? 0x0242 : 0x120f;
		for(const uint8_t opcode : {uint8_t(0xbd), uint8_t(0x9d)}) {
			const Measured measured = measure(factory, opcode, 0xff);
			ASSERT_GE(measured.trace.size(), 5u) << core->name << describe(measured.trace);
			EXPECT_EQ(measured.trace[3].kind, Kind::Read) << core->name;
			EXPECT_EQ(measured.trace[3].address, indexing)
			    << core->name << ", opcode " << std::hex << int(opcode) << describe(measured.trace);
			EXPECT_EQ(measured.trace[4].address, 0x130f) << core->name;
		}
	}
}

TEST(M6502BusOrder, JMPIndirectCarriesIntoThePointersHighByteOnlyOnCMOS) {
	for(const auto &factory : all_cores()) {
		TestBus bus;
		bus.load({0x6c, 0xff, 0x12}, origin); // JMP (0x12FF)
		bus.memory[0x12ff] = 0x34;
		bus.memory[0x1200] = 0x56;
		bus.memory[0x1300] = 0x78;
		const auto core = factory(bus);
		core->start_at(origin);
		bus.trace.clear();
		core->run_for(10);
		const auto trace = bus.cycles_of_instruction(0);
		std::vector<Cycle> expected = {
		    {Kind::OpcodeFetch, 0x0240, 0x6c}, {Kind::Read, 0x0241, 0xff}, {Kind::Read, 0x0242, 0x12},
		    {Kind::Read, 0x12ff, 0x34},        {Kind::Read, 0x1200, 0x56},
		};
		uint16_t target = 0x5634;
		if(core->family == Family::CMOS) {
			expected.push_back({Kind::Read, 0x1300, 0x78});
			target = 0x7834;
		}
		EXPECT_EQ(trace, expected) << core->name << describe(trace);
		EXPECT_EQ(bus.trace[trace.size()].address, target) << core->name;
	}
}

TEST(M6502BusOrder, AMachineMaySubstituteTheOpcodeItReturns) {
	// JSR 0x3000 and back, with the routine's first opcode replaced by RTS as a tape trap would.
	for(const auto &factory : all_cores()) {
		TestBus bus;
		const auto core = start(factory, bus, {0x20, 0x00, 0x30, 0xa9, 0x42});
		bus.on_fetch = [](uint16_t address, uint8_t &opcode) {
			if(address == 0x3000) opcode = 0x60;
		};
		core->run_for(20);
		EXPECT_EQ(core->get(Register::A), 0x42) << core->name << describe(bus.trace);
	}
}

TEST(M6502BusOrder, UnansweredReadsGiveFF) {
	// The micro-op core presets every read's byte; a machine that leaves it alone reads 0xFF.
	struct SilentBus : public CPU::MOS6502Esque::BusHandler<uint16_t> {
		std::vector<uint8_t> values;
		Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t, uint8_t *value) {
			if(CPU::MOS6502Esque::is_read(operation)) values.push_back(*value);
			return Cycles(1);
		}
	};
	SilentBus bus;
	CPU::MOS6502::Processor<CPU::MOS6502Esque::Type::MOS6502, SilentBus, false> processor(bus);
	processor.run_for(Cycles(20));
	ASSERT_GE(bus.values.size(), 7u);
	for(const uint8_t value : bus.values)
		EXPECT_EQ(value, 0xff);
}

} // namespace
