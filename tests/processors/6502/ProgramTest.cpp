// Whole test programs, run to their verdict on every core and personality they apply to: Klaus
// Dormann's functional test (documented NMOS behaviour, decimal mode included) and his 65C02
// extended-opcode test, both of which end in a jump to themselves, and Bruce Clark's decimal-mode
// exerciser, assembled here from its source with 64tass once for the NMOS part and once for the
// 65C02, each checking the accumulator and all four flags.

#include "Cores.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace M6502Test;
using CPU::MOS6502Esque::Register;

std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path &path) {
	std::ifstream file(path, std::ios::binary);
	if(!file) return std::nullopt;
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Runs until the program jumps to itself, or until `limit` cycles have gone.
void run_to_loop(Core &core, TestBus &bus, int64_t limit) {
	bus.tracing = false;
	while(!bus.looped && bus.cycles < limit)
		core.run_for(100'000);
}

std::string registers(const Core &core) {
	char text[96];
	std::snprintf(text, sizeof(text), "PC %04x (opcode at %04x) A %02x X %02x Y %02x S %02x P %02x",
	              core.get(Register::ProgramCounter), core.get(Register::InstructionAddress), core.get(Register::A),
	              core.get(Register::X), core.get(Register::Y), core.get(Register::StackPointer),
	              core.get(Register::Flags));
	return text;
}

// Loads a 64 KiB image, starts it at 0x0400 and expects it to end in the loop at `success`.
void run_dormann_test(const char *file, uint16_t success, const std::function<bool(const Core &)> &applies) {
	const auto image = read_file(std::string(VYBRM_TESTDATA) + "/6502/" + file);
	if(!image) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << VYBRM_TESTDATA << "/6502/" << file;
	ASSERT_EQ(image->size(), 65536u);

	for(const auto &factory : cores_where(applies)) {
		TestBus bus;
		bus.load(*image, 0);
		const auto core = factory(bus);
		core->start_at(0x0400);
		run_to_loop(*core, bus, 200'000'000);
		EXPECT_TRUE(bus.looped) << core->name << " never settled: " << registers(*core);
		EXPECT_EQ(bus.last_fetch, success) << core->name << " stopped in the failure trap at " << std::hex
		                                   << bus.last_fetch << " (see " << file << "'s listing): " << registers(*core);
	}
}

TEST(M6502Programs, FunctionalTestPassesOnEveryCore) {
	run_dormann_test("6502_functional_test.bin", 0x3469, [](const Core &) { return true; });
}

TEST(M6502Programs, ExtendedOpcodeTestPassesOnTheCMOSCoresWithBitInstructions) {
	run_dormann_test("65C02_extended_opcodes_test.bin", 0x24f1,
	                 [](const Core &core) { return core.has_bit_instructions; });
}

// MARK: - The decimal-mode exerciser.

// The exerciser is written for another assembler; this turns it into 64tass syntax, sets the
// processor it predicts for and turns on the N, V and Z checks, and ends it in a JMP * rather
// than the 65C02's STP, which the NMOS part lacks.
std::string translate_decimal_test(const std::string &source, int cputype) {
	std::istringstream lines(source);
	std::ostringstream result;
	bool in_macro = false;
	const std::regex setting(R"(^(cputype|chk_n|chk_v|chk_z)\s*=.*)");
	const std::regex condition(R"(^(\s*)if\s+(\w+)\s*(!=|=)\s*(\w+))");
	for(std::string line; std::getline(lines, line);) {
		const std::string code = line.substr(0, line.find(';'));
		const std::string trimmed = std::regex_replace(code, std::regex(R"(^\s+|\s+$)"), "");
		std::smatch match;
		if(trimmed.starts_with("end_of_test") && trimmed.find("macro") != std::string::npos) in_macro = true;
		if(in_macro) {
			in_macro = trimmed != "endm";
			continue;
		}
		if(std::regex_match(trimmed, match, setting)) {
			result << match[1] << " = " << (match[1] == "cputype" ? cputype : 1) << "\n";
		} else if(trimmed == "bss" || trimmed == "code" || trimmed.starts_with("end ")) {
			continue;
		} else if(trimmed == "end_of_test") {
			result << "        jmp *\n";
		} else if(trimmed == "endif") {
			result << "        .endif\n";
		} else if(std::regex_search(code, match, condition)) {
			result << match[1] << ".if " << match[2] << (match[3] == "=" ? " == " : " != ") << match[4] << "\n";
		} else {
			line = std::regex_replace(line, std::regex(R"(^(\s+)org\s+)"), "$1* = ");
			line = std::regex_replace(line, std::regex(R"(^(\w+\s+)ds\s+)"), "$1.fill ");
			result << line << "\n";
		}
	}
	return result.str();
}

struct Assembled {
	std::vector<uint8_t> program; // Preceded by its two-byte load address.
	std::map<std::string, int> labels;
};

std::optional<Assembled> assemble_decimal_test(int cputype, std::string &failure) {
	const auto source = read_file(std::string(VYBRM_TESTDATA) + "/6502/6502_decimal_test.a65");
	if(!source) {
		failure = "missing " + std::string(VYBRM_TESTDATA) + "/6502/6502_decimal_test.a65";
		return std::nullopt;
	}
	const auto directory = std::filesystem::temp_directory_path() /
	                       ("vybrm-6502-decimal-" + std::to_string(getpid()) + "-" + std::to_string(cputype));
	std::filesystem::create_directories(directory);
	std::ofstream(directory / "test.asm")
	    << translate_decimal_test(std::string(source->begin(), source->end()), cputype);

	const std::string command =
	    "cd '" + directory.string() + "' && 64tass -q -o test.prg -l test.labels test.asm > assembler.log 2>&1";
	const int status = std::system(command.c_str());
	const auto program = read_file(directory / "test.prg");
	std::ifstream label_file(directory / "test.labels");
	Assembled assembled;
	for(std::string line; std::getline(label_file, line);) {
		std::smatch match;
		if(std::regex_match(line, match, std::regex(R"((\w+)\s*=\s*(\$?)([0-9a-fA-F]+))"))) {
			assembled.labels[match[1]] = std::stoi(match[3], nullptr, match[2].length() ? 16 : 10);
		}
	}
	std::filesystem::remove_all(directory);
	if(status != 0 || !program || program->size() < 3) {
		failure = "64tass could not assemble the exerciser (is the 64tass package installed?)";
		return std::nullopt;
	}
	assembled.program = *program;
	return assembled;
}

void run_decimal_test(Family family) {
	std::string failure;
	const auto assembled = assemble_decimal_test(family == Family::CMOS ? 1 : 0, failure);
	if(!assembled) VYBRM_SKIP_WITHOUT_TEST_INPUT() << failure;
	const int error = assembled->labels.at("ERROR");
	const int done = assembled->labels.at("DONE");
	const int start = assembled->labels.at("TEST");
	const auto load_address = uint16_t(assembled->program[0] | (assembled->program[1] << 8));

	const auto cores = cores_where([family](const Core &core) { return core.family == family; });
	ASSERT_FALSE(cores.empty());
	for(const auto &factory : cores) {
		TestBus bus;
		bus.load(std::vector<uint8_t>(assembled->program.begin() + 2, assembled->program.end()), load_address);
		const auto core = factory(bus);
		core->start_at(uint16_t(start));
		run_to_loop(*core, bus, 100'000'000);
		EXPECT_EQ(bus.last_fetch, done) << core->name << ": " << registers(*core);
		EXPECT_EQ(bus.memory[size_t(error)], 0) << core->name << " failed with N1 " << int(bus.memory[0]) << " N2 "
		                                        << int(bus.memory[1]) << ", carry in Y " << core->get(Register::Y);
	}
}

TEST(M6502Programs, DecimalExerciserPassesOnTheNMOSCores) { run_decimal_test(Family::NMOS); }
TEST(M6502Programs, DecimalExerciserPassesOnTheCMOSCores) { run_decimal_test(Family::CMOS); }

} // namespace
