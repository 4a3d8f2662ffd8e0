// The single-instruction cases of a 65C816 test program that was checked on real hardware: each
// gives one instruction in assembler syntax, the registers and memory before it and what they
// must be after it. The instructions are assembled here with ca65, all in one file, each record
// its length followed by its bytes; then every case is set up on a flat 16 MiB memory, run for
// one instruction (a block move for all its bytes) and compared.
//
// The cases that need set-up the list does not carry (vectors, stack contents, PC wrapping) say
// so, and are left out.

#include "TestBus.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace M65816Test;

struct Case {
	std::string name, instruction, input_text, expected_text;
	std::map<std::string, uint32_t> input, expected;           // Registers.
	std::map<uint32_t, uint8_t> input_memory, expected_memory; // 24-bit address to byte.
	bool needs_extra_setup = false;
	std::vector<uint8_t> bytes;
};

// "A=$1234", "S=01ed" and "($7f1212)=$cb".
void parse_values(const std::string &text, std::map<std::string, uint32_t> &registers,
                  std::map<uint32_t, uint8_t> &memory) {
	std::istringstream stream(text);
	std::string token;
	while(stream >> token) {
		const auto equals = token.find('=');
		if(equals == std::string::npos) continue;
		std::string key = token.substr(0, equals), value = token.substr(equals + 1);
		if(!value.empty() && value[0] == '$') value.erase(0, 1);
		const auto number = uint32_t(std::stoul(value, nullptr, 16));
		if(key.size() > 3 && key[0] == '(') {
			memory[uint32_t(std::stoul(key.substr(2, key.size() - 3), nullptr, 16))] = uint8_t(number);
		} else {
			registers[key] = number;
		}
	}
}

std::vector<Case> read_cases(const std::string &path) {
	std::vector<Case> cases;
	gzFile file = gzopen(path.c_str(), "rb");
	if(!file) return cases;
	char line[4096];
	while(gzgets(file, line, sizeof(line))) {
		std::string text(line);
		while(!text.empty() && (text.back() == '\n' || text.back() == '\r'))
			text.pop_back();
		const auto start = text.find_first_not_of(' ');
		if(start == std::string::npos) continue;
		text.erase(0, start);

		if(text.rfind("Test ", 0) == 0) {
			Case next;
			const auto colon = text.find(':');
			next.name = text.substr(5, colon - 5);
			next.instruction = text.substr(colon + 2);
			if(const auto comment = next.instruction.find(';'); comment != std::string::npos) {
				next.instruction.erase(comment);
			}
			while(!next.instruction.empty() && next.instruction.back() == ' ')
				next.instruction.pop_back();
			cases.push_back(next);
		} else if(cases.empty()) {
			continue;
		} else if(text.rfind("Input:", 0) == 0) {
			cases.back().input_text = text.substr(7);
			parse_values(cases.back().input_text, cases.back().input, cases.back().input_memory);
		} else if(text.rfind("Expected output:", 0) == 0) {
			cases.back().expected_text = text.substr(17);
			parse_values(cases.back().expected_text, cases.back().expected, cases.back().expected_memory);
		} else if(text.rfind("Additional initialization", 0) == 0) {
			cases.back().needs_extra_setup = true;
		}
	}
	gzclose(file);
	return cases;
}

bool is_emulated(const Case &c) { return c.input.at("E"); }

// ca65 picks an operand's size from its value; the cases mean it from the digits written.
std::string for_ca65(const std::string &instruction) {
	static const std::regex plain(R"(^(\w+) \$([0-9A-Fa-f]+)(,[xy])?$)");
	std::smatch match;
	if(!std::regex_match(instruction, match, plain) || match[1] == "wdm" || match[1] == "pea") return instruction;
	const char *prefix = match[2].length() <= 2 ? "z:" : match[2].length() <= 4 ? "a:" : "f:";
	return match[1].str() + " " + prefix + "$" + match[2].str() + match[3].str();
}

// Assembles every case that will run, and fills in its bytes; answers an error text or nothing.
std::optional<std::string> assemble(std::vector<Case *> &cases) {
	char folder_template[] = "/tmp/m65816-cases-XXXXXX";
	if(!mkdtemp(folder_template)) return "could not make a temporary folder";
	const std::filesystem::path folder(folder_template);

	{
		std::ofstream source(folder / "cases.s");
		source << ".p816\n";
		for(std::size_t index = 0; index < cases.size(); ++index) {
			const Case &c = *cases[index];
			const auto p = c.input.at("P");
			source << ((is_emulated(c) || (p & 0x20)) ? ".a8\n" : ".a16\n");
			source << ((is_emulated(c) || (p & 0x10)) ? ".i8\n" : ".i16\n");
			source << ".byte e" << index << " - s" << index << "\ns" << index << ": " << for_ca65(c.instruction)
			       << "\ne" << index << ":\n";
		}
	}
	const std::string command = "cd '" + folder.string() +
	                            "' && ca65 -o cases.o cases.s > assembler.log 2>&1 && ld65 -t none -o cases.bin "
	                            "cases.o >> assembler.log 2>&1";
	const int status = std::system(command.c_str());

	std::ifstream binary(folder / "cases.bin", std::ios::binary);
	const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(binary), {});
	std::ifstream log(folder / "assembler.log");
	const std::string log_text(std::istreambuf_iterator<char>(log), {});
	std::filesystem::remove_all(folder);
	if(status != 0) return "ca65 could not assemble the cases (is the cc65 package installed?)\n" + log_text;

	std::size_t offset = 0;
	for(Case *c : cases) {
		if(offset >= bytes.size() || offset + 1 + bytes[offset] > bytes.size()) return "assembled output too short";
		c->bytes.assign(bytes.begin() + long(offset) + 1, bytes.begin() + long(offset) + 1 + bytes[offset]);
		offset += 1 + bytes[offset];
	}
	return std::nullopt;
}

// Somewhere for the instruction that the case's own memory does not use.
uint32_t placement(const Case &c) {
	for(const uint32_t candidate : {0x7e7000u, 0x3c4000u, 0x015000u}) {
		bool clear = true;
		for(uint32_t address = candidate; address < candidate + 5; ++address) {
			clear &= !c.input_memory.contains(address) && !c.expected_memory.contains(address);
		}
		if(clear) return candidate;
	}
	return 0x7e7000;
}

std::string hex(const std::vector<uint8_t> &bytes) {
	std::string text;
	for(const uint8_t byte : bytes) {
		char digits[4];
		std::snprintf(digits, sizeof(digits), "%02x ", byte);
		text += digits;
	}
	return text;
}

// Runs one case; answers a description of what differs, or nothing.
std::optional<std::string> run_case(const Case &c, TestBus &bus) {
	const uint32_t start = placement(c);
	Processor processor(bus);
	bus.trace.clear();
	reset_to(processor, bus, uint16_t(start));
	bus.set_vector(0xfffc, 0);

	// The test program's ROM holds the word 0x1212 at 00:ffa0, where its native-mode (d,x)
	// cases point; the list gives only the data at DBR:1212.
	bus.memory[0x00ffa0] = bus.memory[0x00ffa1] = 0x12;
	for(const auto &[address, value] : c.input_memory)
		bus.memory[address] = value;
	bus.load(c.bytes, start);

	const auto value_or = [&](const char *key, uint32_t otherwise) {
		const auto found = c.input.find(key);
		return found == c.input.end() ? otherwise : found->second;
	};
	set_state(processor, State{
	                         .emulated = c.input.at("E") != 0,
	                         .p = uint8_t(c.input.at("P")),
	                         .a = uint16_t(c.input.at("A")),
	                         .x = uint16_t(c.input.at("X")),
	                         .y = uint16_t(c.input.at("Y")),
	                         .s = uint16_t(value_or("S", 0x01ef)),
	                         .d = uint16_t(value_or("D", 0)),
	                         .dbr = uint8_t(value_or("DBR", 0)),
	                         .pbr = uint8_t(start >> 16),
	                     });

	// A block move runs itself again until it is done.
	int runs = 0;
	do {
		run_instruction(processor, bus);
	} while(bus.last_fetch == start && ++runs < 0x10000);

	std::string differences;
	static const std::pair<const char *, Register> names[] = {
	    {"A", Register::A},
	    {"X", Register::X},
	    {"Y", Register::Y},
	    {"P", Register::Flags},
	    {"E", Register::EmulationFlag},
	    {"S", Register::StackPointer},
	    {"D", Register::Direct},
	    {"DBR", Register::DataBank},
	};
	for(const auto &[name, code] : names) {
		const auto expected = c.expected.find(name);
		if(expected == c.expected.end()) continue;
		const uint32_t actual = processor.get_register_value(code);
		if(actual != expected->second) {
			char text[64];
			std::snprintf(text, sizeof(text), " %s: expected %04x, got %04x;", name, expected->second, actual);
			differences += text;
		}
	}
	for(const auto &[address, value] : c.expected_memory) {
		if(bus.memory[address] != value) {
			char text[64];
			std::snprintf(text, sizeof(text), " (%06x): expected %02x, got %02x;", address, value, bus.memory[address]);
			differences += text;
		}
	}

	// Leave the memory clear for the next case.
	for(const auto &cycle : bus.trace)
		if(cycle.operation == BusOperation::Write) bus.memory[cycle.address] = 0;
	for(const auto &[address, value] : c.input_memory)
		bus.memory[address] = 0;
	for(std::size_t index = 0; index < c.bytes.size(); ++index)
		bus.memory[start + index] = 0;

	if(differences.empty()) return std::nullopt;
	std::string trace;
	for(const auto &cycle : bus.trace)
		trace += "\n    " + describe(cycle);
	return "Test " + c.name + ": " + c.instruction + " [" + hex(c.bytes) + "]\n  input:    " + c.input_text +
	       "\n  expected: " + c.expected_text + "\n  got:      " + registers(processor) + "\n  differs:" + differences +
	       "\n  bus:" + trace;
}

TEST(WDC65816HardwareCases, EveryCaseWithoutExtraSetUp) {
	const std::string path = std::string(VYBRM_TESTDATA) + "/65816/tests-full.txt.gz";
	auto cases = read_cases(path);
	if(cases.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << path;

	std::vector<Case *> runnable;
	for(auto &c : cases)
		if(!c.needs_extra_setup) runnable.push_back(&c);
	ASSERT_GT(runnable.size(), 1500u) << "the case list did not parse";
	if(const auto error = assemble(runnable)) {
		if(std::system("command -v ca65 > /dev/null 2>&1") != 0) VYBRM_SKIP_WITHOUT_TEST_INPUT() << *error;
		FAIL() << *error;
	}

	TestBus bus;
	int failures = 0;
	for(const Case *c : runnable) {
		if(const auto failure = run_case(*c, bus)) {
			if(++failures <= 10) ADD_FAILURE() << *failure;
		}
	}
	EXPECT_EQ(failures, 0) << "of " << runnable.size() << " cases";
}

} // namespace
