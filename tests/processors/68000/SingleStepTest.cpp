// The single-instruction cases: every case of every instruction file is set up (registers, status,
// both stack pointers, the prefetch queue and RAM), one instruction is run with any exception it
// raises, and the registers, status, program counter, prefetch queue, every RAM byte the case lists,
// the clock count and the bus transactions are compared.
//
// The cases come from a microcoded emulator, not from hardware. Its authors doubt TRAPV, whose
// prefetch it lists in supervisor program space before the exception has begun; TRAPV is compared
// on results and clock counts, not on the bus list. They also call its TAS timing unmodelled, but
// its list (read, internal step, write) agrees with the chip's indivisible cycle, so TAS is compared
// in full.

#include "TestBus.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace M68000Test;
using CPU::MC68000::Processor;

const std::string Folder = std::string(VYBRM_TESTDATA) + "/68000/singlestep/v1/";

std::optional<std::string> read_gzip(const std::string &path) {
	gzFile file = gzopen(path.c_str(), "rb");
	if(!file) return std::nullopt;
	std::string contents;
	char buffer[65536];
	int count;
	while((count = gzread(file, buffer, sizeof(buffer))) > 0)
		contents.append(buffer, size_t(count));
	gzclose(file);
	return contents;
}

// One bus transaction as the cases list them: kind (r, w or n), clocks, function code, the even
// address, size, the data lanes driven.
struct Transaction {
	char kind;
	int clocks;
	int function_code = 0;
	uint32_t address = 0;
	bool word = false;
	uint16_t data = 0;
	bool upper = false, lower = false;

	bool operator==(const Transaction &) const = default;
};

std::string describe(const Transaction &t) {
	char text[96];
	if(t.kind == 'n') {
		std::snprintf(text, sizeof(text), "n %d", t.clocks);
	} else {
		std::snprintf(text, sizeof(text), "%c %d fc%d %06x %s %04x %c%c", t.kind, t.clocks, t.function_code, t.address,
		              t.word ? ".w" : ".b", t.data, t.upper ? 'U' : '-', t.lower ? 'L' : '-');
	}
	return text;
}

void append_idle(std::vector<Transaction> &list, int clocks) {
	if(!list.empty() && list.back().kind == 'n')
		list.back().clocks += clocks;
	else
		list.push_back({'n', clocks});
}

// The cases' list, with address errors shown as the time they take (nothing reaches the bus).
std::vector<Transaction> expected_transactions(const nlohmann::json &list) {
	std::vector<Transaction> result;
	for(const auto &entry : list) {
		const std::string kind = entry[0];
		if(kind == "n" || kind == "re" || kind == "we") {
			append_idle(result, entry[1]);
			continue;
		}
		Transaction t{kind[0], entry[1]};
		t.function_code = entry[2];
		t.address = uint32_t(entry[3]) & 0xff'fffe;
		t.word = entry[4] == ".w";
		t.upper = int(entry[6]) != 0;
		t.lower = int(entry[7]) != 0;
		const uint16_t data = uint16_t(int(entry[5]));
		t.data = t.word ? data : t.upper ? uint16_t(data & 0xff00) : uint16_t(data & 0x00ff);
		result.push_back(t);
	}
	return result;
}

std::vector<Transaction> actual_transactions(const std::vector<CycleRecord> &trace) {
	std::vector<Transaction> result;
	for(size_t index = 0; index < trace.size(); ++index) {
		const CycleRecord &record = trace[index];
		// TAS's indivisible cycle is listed as a read, an internal step and a write.
		const bool starts_access =
		    (record.operation & Microcycle::NewAddress) || record.operation == Microcycle::TestAndSetWriteAddress;
		if(!starts_access || index + 1 == trace.size()) {
			append_idle(result, int(record.length / 2));
			continue;
		}

		const CycleRecord &data = trace[index + 1];
		++index;
		Transaction t{(data.operation & Microcycle::Read) ? 'r' : 'w', int((record.length + data.length) / 2)};
		t.function_code = (record.supervisor ? 4 : 0) | ((record.operation & Microcycle::InterruptAcknowledge) ? 3
		                                                 : (record.operation & Microcycle::IsProgram)          ? 2
		                                                                                                       : 1);
		t.address = record.address & 0xff'fffe;
		t.word = data.operation & Microcycle::SelectWord;
		if(t.word) {
			t.data = data.value;
			t.upper = t.lower = true;
		} else {
			t.lower = record.address & 1;
			t.upper = !t.lower;
			t.data = t.lower ? uint16_t(data.value & 0xff) : uint16_t((data.value & 0xff) << 8);
		}
		result.push_back(t);
	}
	return result;
}

struct Outcome {
	bool state_matches = true;
	bool timing_matches = true;
	std::string report;
};

class Runner {
public:
	TestBus bus;

	Outcome run(const nlohmann::json &test, bool compare_bus) {
		const auto &initial = test["initial"];
		const auto &final_state = test["final"];
		for(const uint32_t address : touched_)
			bus.memory[address] = 0;
		touched_.clear();
		for(const auto &pair : initial["ram"])
			poke(pair[0], pair[1]);
		for(const auto &pair : final_state["ram"])
			touched_.push_back(uint32_t(pair[0]) & 0xff'ffff);

		Processor<TestBus> processor(bus);
		bus.processor = &processor;
		bus.trace.clear();
		set_state(processor, initial);

		processor.run_for(HalfCycles(1));
		for(const auto &record : bus.trace) {
			if(!(record.operation & Microcycle::Read) && (record.operation & Microcycle::SameAddress)) {
				touched_.push_back(record.address & 0xff'ffff);
				touched_.push_back((record.address + 1) & 0xff'ffff);
			}
		}

		Outcome outcome;
		std::ostringstream report;
		compare_state(processor, final_state, outcome, report);

		const int clocks = int((1 - processor.time_remaining.as_integral()) / 2);
		if(clocks != int(test["length"])) {
			outcome.timing_matches = false;
			report << "  clocks " << clocks << ", expected " << int(test["length"]) << "\n";
		}
		if(compare_bus) {
			const auto expected = expected_transactions(test["transactions"]);
			const auto actual = actual_transactions(bus.trace);
			if(expected != actual) {
				outcome.timing_matches = false;
				size_t index = 0;
				while(index < expected.size() && index < actual.size() && expected[index] == actual[index])
					++index;
				report << "  bus differs at transaction " << index << ": "
				       << (index < actual.size() ? describe(actual[index]) : "(none)") << ", expected "
				       << (index < expected.size() ? describe(expected[index]) : "(none)") << "\n";
			}
		}
		outcome.report = report.str();
		return outcome;
	}

private:
	std::vector<uint32_t> touched_;

	void poke(uint32_t address, int value) {
		address &= 0xff'ffff;
		bus.memory[address] = uint8_t(value);
		touched_.push_back(address);
	}

	static void set_state(Processor<TestBus> &processor, const nlohmann::json &state) {
		static const char *const names[15] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
		                                      "a0", "a1", "a2", "a3", "a4", "a5", "a6"};
		for(int index = 0; index < 15; ++index)
			processor.registers[size_t(index)] = state[names[index]];
		const uint16_t sr = state["sr"];
		processor.status.set_status_word(sr);
		const bool supervisor = sr & 0x2000;
		processor.active_stack_pointer = supervisor;
		processor.stack_pointers[0] = state["usp"];
		processor.stack_pointers[1] = state["ssp"];
		processor.registers[15] = processor.stack_pointers[supervisor];
		processor.program_counter = state["pc"];
		processor.prefetch_queue[0] = state["prefetch"][0];
		processor.prefetch_queue[1] = state["prefetch"][1];
		processor.state = Processor<TestBus>::BeginInstruction;
	}

	void compare_state(Processor<TestBus> &processor, const nlohmann::json &expected, Outcome &outcome,
	                   std::ostringstream &report) {
		static const char *const names[15] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
		                                      "a0", "a1", "a2", "a3", "a4", "a5", "a6"};
		auto check = [&](const char *name, uint32_t actual, uint32_t wanted) {
			if(actual == wanted) return;
			outcome.state_matches = false;
			char text[96];
			std::snprintf(text, sizeof(text), "  %s %08x, expected %08x\n", name, actual, wanted);
			report << text;
		};
		for(int index = 0; index < 15; ++index)
			check(names[index], processor.registers[size_t(index)], expected[names[index]]);

		processor.select_stack_pointer();
		check("usp", processor.stack_pointers[0], expected["usp"]);
		check("ssp", processor.stack_pointers[1], expected["ssp"]);
		check("sr", processor.status_word(), expected["sr"]);
		check("pc", processor.program_counter, expected["pc"]);
		check("prefetch[0]", processor.prefetch_queue[0], expected["prefetch"][0]);
		check("prefetch[1]", processor.prefetch_queue[1], expected["prefetch"][1]);
		for(const auto &pair : expected["ram"]) {
			const uint32_t address = uint32_t(pair[0]) & 0xff'ffff;
			char name[24];
			std::snprintf(name, sizeof(name), "ram[%06x]", address);
			check(name, bus.memory[address], pair[1]);
		}
	}
};

// Whether an operation belongs to an instruction file: "ADD.w" holds ADD, ADDI and ADDQ of every
// size (ADDQ to an address register decodes as ADDA), "Bcc" both branch forms, "MOVE.q" MOVEQ,
// "ILLEGAL_LINEA" opcodes with no instruction.
bool in_family(const std::string &file, InstructionSet::MC68000::Operation operation) {
	const std::string base = file.substr(0, file.find('.'));
	const std::string name = operation_name(operation);
	if(base.rfind("ILLEGAL", 0) == 0) return name == "Undefined";
	if(base == "MOVEM" || base == "EXT") return name.rfind(base, 0) == 0;
	if((base == "ADD" || base == "SUB") && name.rfind(base + "A", 0) == 0) return true;
	if(name.rfind(base, 0) != 0) return false;
	const std::string suffix = name.substr(base.size());
	return suffix.empty() || suffix == "b" || suffix == "w" || suffix == "l" || suffix == "m";
}

class SingleStep : public testing::TestWithParam<std::string> {};

TEST_P(SingleStep, MatchesEveryCase) {
	const std::string name = GetParam();
	const auto contents = read_gzip(Folder + name + ".json.gz");
	if(!contents) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no single-step cases at " << Folder;

	const auto tests = nlohmann::json::parse(*contents);
	const bool compare_bus = name != "TRAPV";
	Runner runner;
	int state_failures = 0, timing_failures = 0, reported = 0;
	for(const auto &test : tests) {
		const uint16_t opcode = test["initial"]["prefetch"][0];
		const auto operation = InstructionSet::MC68000::Decoder::decode(opcode).operation();
		EXPECT_TRUE(in_family(name, operation))
		    << std::string(test["name"]) << " decodes as " << operation_name(operation);

		const Outcome outcome = runner.run(test, compare_bus);
		if(!outcome.state_matches) ++state_failures;
		if(!outcome.timing_matches) ++timing_failures;
		if((!outcome.state_matches || !outcome.timing_matches) && reported < 4) {
			++reported;
			ADD_FAILURE() << std::string(test["name"]) << "\n" << outcome.report;
		}
	}
	EXPECT_EQ(state_failures, 0) << "cases with wrong registers or memory";
	EXPECT_EQ(timing_failures, 0) << "cases with wrong clocks or bus transactions";
}

std::vector<std::string> instruction_files() {
	std::vector<std::string> names;
	std::error_code error;
	for(const auto &entry : std::filesystem::directory_iterator(Folder, error)) {
		const std::string file = entry.path().filename().string();
		const std::string suffix = ".json.gz";
		if(file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
			names.push_back(file.substr(0, file.size() - suffix.size()));
	}
	std::sort(names.begin(), names.end());
	if(names.empty()) names.push_back("NOP"); // Reported as skipped.
	return names;
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
	std::string name = info.param;
	for(char &c : name) {
		if(!std::isalnum(static_cast<unsigned char>(c))) c = '_';
	}
	return name;
}

INSTANTIATE_TEST_SUITE_P(Files, SingleStep, testing::ValuesIn(instruction_files()), test_name);

} // namespace
