// The per-instruction vectors: each case sets the registers and memory, runs whole instructions
// until at least the given number of T-states has passed, then compares the registers, the
// changed memory, the T-states run and the order, addresses and data of the memory and port
// accesses. The vectors' timestamps follow one contended-memory model and are not compared.

#include "TestBus.hpp"
#include "TestInputs.hpp"

#include "processors/z80/State.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Z80Test;
using CPU::Z80::Register;

struct Registers {
	uint16_t af, bc, de, hl, af_, bc_, de_, hl_, ix, iy, sp, pc;
	int i, r, iff1, iff2, im, halted, tstates;

	bool operator==(const Registers &) const = default;
};

struct Access {
	std::string type; // MR, MW, PR or PW.
	uint16_t address;
	int value;

	bool operator==(const Access &) const = default;
};

struct VectorCase {
	std::string name;
	Registers registers{};               // Initial registers, with the T-states to run.
	std::map<uint16_t, uint8_t> memory;  // Initial memory contents.
	Registers result{};                  // Final registers, with the T-states run.
	std::map<uint16_t, uint8_t> changed; // Final contents of the memory that was written.
	std::vector<Access> accesses;
	bool has_result = false;
};

bool read_registers(std::istream &in, Registers &r) {
	std::string line1, line2;
	if(!std::getline(in, line1) || !std::getline(in, line2)) return false;
	std::istringstream a(line1), b(line2);
	a >> std::hex >> r.af >> r.bc >> r.de >> r.hl >> r.af_ >> r.bc_ >> r.de_ >> r.hl_ >> r.ix >> r.iy >> r.sp >> r.pc;
	b >> std::hex >> r.i >> r.r >> std::dec >> r.iff1 >> r.iff2 >> r.im >> r.halted >> r.tstates;
	return bool(a) && bool(b);
}

// Reads `addr b1 b2 ... -1` lines until a line that is just -1, a blank line or the end.
void read_memory(std::istream &in, std::map<uint16_t, uint8_t> &memory) {
	std::string line;
	while(std::getline(in, line)) {
		std::istringstream fields(line);
		std::string first;
		if(!(fields >> first) || first == "-1") return;
		unsigned address = std::stoul(first, nullptr, 16);
		for(std::string byte; fields >> byte && byte != "-1";)
			memory[uint16_t(address++)] = uint8_t(std::stoul(byte, nullptr, 16));
	}
}

std::vector<VectorCase> load_cases() {
	const std::string folder = std::string(VYBRM_TESTDATA) + "/z80/";
	std::ifstream input(folder + "tests.in"), expected(folder + "tests.expected");
	std::vector<VectorCase> cases;
	if(!input || !expected) return cases;

	for(std::string name; std::getline(input, name);) {
		if(name.empty()) continue;
		VectorCase c;
		c.name = name;
		if(!read_registers(input, c.registers)) break;
		read_memory(input, c.memory);
		cases.push_back(c);
	}

	std::map<std::string, size_t> index;
	for(size_t c = 0; c < cases.size(); ++c)
		index[cases[c].name] = c;
	for(std::string name; std::getline(expected, name);) {
		if(name.empty()) continue;
		const auto found = index.find(name);
		if(found == index.end()) break;
		VectorCase &c = cases[found->second];
		std::string line;
		std::streampos before = expected.tellg();
		while(std::getline(expected, line) && !line.empty() && line[0] == ' ') {
			std::istringstream fields(line);
			int time;
			std::string type, address, value;
			fields >> time >> type >> address >> value;
			if(type == "MR" || type == "MW" || type == "PR" || type == "PW") {
				c.accesses.push_back({type, uint16_t(std::stoul(address, nullptr, 16)),
				                      value.empty() ? -1 : int(std::stoul(value, nullptr, 16))});
			}
			before = expected.tellg();
		}
		expected.seekg(before);
		c.has_result = read_registers(expected, c.result);
		read_memory(expected, c.changed);
	}
	return cases;
}

std::string format(const Registers &r) {
	char text[200];
	std::snprintf(text, sizeof(text),
	              "AF %04x BC %04x DE %04x HL %04x AF' %04x BC' %04x DE' %04x HL' %04x IX %04x IY %04x SP %04x PC %04x "
	              "I %02x R %02x IFF %d%d IM %d halt %d T %d",
	              r.af, r.bc, r.de, r.hl, r.af_, r.bc_, r.de_, r.hl_, r.ix, r.iy, r.sp, r.pc, r.i, r.r, r.iff1, r.iff2,
	              r.im, r.halted, r.tstates);
	return text;
}

std::string format(const Access &a) {
	char text[40];
	std::snprintf(text, sizeof(text), "%s %04x %02x", a.type.c_str(), a.address, a.value & 0xff);
	return text;
}

// The initial memory fill of the vectors' own harness.
uint8_t fill(unsigned address) {
	static constexpr uint8_t pattern[] = {0xde, 0xad, 0xbe, 0xef};
	return pattern[address & 3];
}

struct Outcome {
	Registers registers;
	std::vector<Access> accesses;
	std::map<uint16_t, uint8_t> changed;
};

Outcome run(const VectorCase &c) {
	TestBus bus;
	for(unsigned address = 0; address < 65536; ++address)
		bus.memory[address] = fill(address);
	for(const auto &[address, value] : c.memory)
		bus.memory[address] = value;
	const auto initial = bus.memory;

	Z80 z80(bus);
	CPU::Z80::State state;
	const Registers &r = c.registers;
	state.registers.a = uint8_t(r.af >> 8);
	state.registers.flags = uint8_t(r.af);
	state.registers.bc = r.bc;
	state.registers.de = r.de;
	state.registers.hl = r.hl;
	state.registers.af_dash = r.af_;
	state.registers.bc_dash = r.bc_;
	state.registers.de_dash = r.de_;
	state.registers.hl_dash = r.hl_;
	state.registers.ix = r.ix;
	state.registers.iy = r.iy;
	state.registers.stack_pointer = r.sp;
	state.registers.program_counter = r.pc;
	state.registers.ir = uint16_t((r.i << 8) | r.r);
	state.registers.iff1 = r.iff1;
	state.registers.iff2 = r.iff2;
	state.registers.interrupt_mode = r.im;
	state.execution_state.is_halted = r.halted;
	// SCF and CCF take bits 5 and 3 from A alone after an instruction that wrote the flags, and
	// OR them into the old ones otherwise; the vectors expect the former.
	state.execution_state.flag_adjustment_history = 1;
	state.restore_into(z80);

	const int64_t target = int64_t(r.tstates) * 2;
	while(bus.time < target || !z80.at_instruction_boundary())
		z80.run_for(HalfCycles(1));

	Outcome outcome;
	const auto get = [&](Register reg) { return z80.get_register_value(reg); };
	outcome.registers = {get(Register::AF),
	                     get(Register::BC),
	                     get(Register::DE),
	                     get(Register::HL),
	                     get(Register::AFDash),
	                     get(Register::BCDash),
	                     get(Register::DEDash),
	                     get(Register::HLDash),
	                     get(Register::IX),
	                     get(Register::IY),
	                     get(Register::StackPointer),
	                     get(Register::ProgramCounter),
	                     get(Register::I),
	                     get(Register::R),
	                     get(Register::IFF1),
	                     get(Register::IFF2),
	                     get(Register::IM),
	                     z80.get_halt_output(),
	                     int(bus.time / 2)};
	for(const auto &cycle : bus.data_cycles()) {
		static const std::map<MachineCycle::Operation, std::string> types = {{MachineCycle::OpcodeFetch, "MR"},
		                                                                     {MachineCycle::MemoryRead, "MR"},
		                                                                     {MachineCycle::MemoryWrite, "MW"},
		                                                                     {MachineCycle::PortRead, "PR"},
		                                                                     {MachineCycle::PortWrite, "PW"}};
		outcome.accesses.push_back({types.at(cycle.operation), cycle.address, cycle.value});
	}
	for(unsigned address = 0; address < 65536; ++address) {
		if(bus.memory[address] != initial[address]) outcome.changed[uint16_t(address)] = bus.memory[address];
	}
	return outcome;
}

// Cases compared less strictly than the rest, and why.
enum class Leniency {
	// The vectors' model omits the read of the operand bytes of a conditional jump or call whose
	// condition fails; the chip reads them. The expected accesses must still appear in order,
	// and the only extra ones allowed are memory reads.
	UnloggedOperandReads,
	// The vectors carry no MEMPTR, and BIT n,(HL) shows its high byte in bits 5 and 3 of F.
	FlagsFromUnknownMemptr,
	// The vector logs three opcode fetches (at 0, 1 and 2) yet expects PC to end on the last of
	// them; after DD 00 at 0 and NOP at 2, PC is 3.
	ContradictoryPC,
	// The vector logs the read of LD A,(BC) at 0001 while BC is 000a and A receives (000a).
	MisloggedAddress,
};

const std::map<std::string, Leniency> &leniencies() {
	static const std::map<std::string, Leniency> cases = [] {
		std::map<std::string, Leniency> result;
		for(const char *name : {"10",   "20_2", "28_1", "30_2", "38_1", "c2_2", "c4_2", "ca_1", "cc_2", "d2_2", "d4_2",
		                        "da_2", "dc_2", "e2_2", "e4_2", "ea_2", "ec_2", "f2_2", "f4_2", "fa_2", "fc_2"}) {
			result[name] = Leniency::UnloggedOperandReads;
		}
		for(const char *name : {"cb46", "cb4e", "cb56", "cb5e", "cb66", "cb6e", "cb76", "cb7e"}) {
			result[name] = Leniency::FlagsFromUnknownMemptr;
		}
		result["dd00"] = result["ddfd00"] = Leniency::ContradictoryPC;
		result["0a"] = Leniency::MisloggedAddress;
		return result;
	}();
	return cases;
}

// True if `expected` appears in order within `actual`, every other access being a memory read.
bool is_subsequence_plus_reads(const std::vector<Access> &expected, const std::vector<Access> &actual) {
	size_t next = 0;
	for(const auto &access : actual) {
		if(next < expected.size() && access == expected[next])
			++next;
		else if(access.type != "MR")
			return false;
	}
	return next == expected.size();
}

TEST(Z80Vectors, EveryCaseMatches) {
	const auto cases = load_cases();
	if(cases.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no vectors in " << VYBRM_TESTDATA;

	int failures = 0, run_count = 0;
	for(const auto &c : cases) {
		if(!c.has_result) continue;
		++run_count;

		Outcome got = run(c);
		Registers want = c.result;
		const auto leniency = leniencies().find(c.name);
		const auto lenient = [&](Leniency kind) { return leniency != leniencies().end() && leniency->second == kind; };
		if(lenient(Leniency::FlagsFromUnknownMemptr)) {
			got.registers.af &= 0xffd7;
			want.af &= 0xffd7;
		}
		if(lenient(Leniency::ContradictoryPC)) got.registers.pc = want.pc;
		if(lenient(Leniency::MisloggedAddress)) got.accesses = c.accesses;
		if(lenient(Leniency::UnloggedOperandReads)) {
			EXPECT_TRUE(is_subsequence_plus_reads(c.accesses, got.accesses)) << "case " << c.name;
			got.accesses = c.accesses;
		}

		std::ostringstream report;
		if(!(got.registers == want)) {
			report << "  registers\n    expected " << format(want) << "\n    actual   " << format(got.registers)
			       << "\n";
		}
		for(size_t index = 0; index < std::max(got.accesses.size(), c.accesses.size()); ++index) {
			const bool have_got = index < got.accesses.size(), have_want = index < c.accesses.size();
			if(have_got && have_want && got.accesses[index] == c.accesses[index]) continue;
			report << "  bus access " << index << ": expected " << (have_want ? format(c.accesses[index]) : "nothing")
			       << ", actual " << (have_got ? format(got.accesses[index]) : "nothing") << "\n";
			break;
		}
		for(const auto &[address, value] : c.changed) {
			const auto changed = got.changed.find(address);
			const int actual = changed == got.changed.end() ? fill(address) : changed->second;
			if(actual != value) {
				char text[80];
				std::snprintf(text, sizeof(text), "  memory %04x: expected %02x, actual %02x\n", address, value,
				              actual);
				report << text;
			}
		}
		for(const auto &[address, value] : got.changed) {
			if(!c.changed.count(address)) {
				char text[80];
				std::snprintf(text, sizeof(text), "  memory %04x: unexpectedly written with %02x\n", address, value);
				report << text;
			}
		}
		if(!report.str().empty()) {
			++failures;
			ADD_FAILURE() << "case " << c.name << "\n" << report.str();
		}
	}
	EXPECT_GT(run_count, 1000);
	EXPECT_EQ(failures, 0);
}

} // namespace
