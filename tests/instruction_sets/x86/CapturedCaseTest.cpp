// The 8086 single-instruction cases captured from a real 80C86: each case's registers and RAM are set up,
// its instruction is stepped (with every element of a repeated string instruction; a divide error ends at
// the handler's first instruction), and every register (flags through the undefined-flag mask of its
// opcode) and every RAM byte the case lists is compared.

#include "TestContext.hpp"
#include "instruction_sets/x86/InstructionText.hpp"

#include "GzipFile.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace InstructionSet::x86;
using namespace X86Test;

const std::string Folder = std::string(VYBRM_TESTDATA) + "/8086/";

// What is deliberately not compared exactly, by file. Of the cases the built decoder makes invalid (FE /2 to
// /7, F1) and those the metadata marks undefined or fpu, only the fpu escapes (D8..DF, performed as
// nothing) and the undefined register fields of 8F, C6 and C7 (performed as /0, as the chip does) are in
// this subset, and they match in full.
struct Allowance {
	const char *file;
	const char *what;
};
constexpr Allowance divide_errors[] = {
    {"D4", "AAM 0"}, {"F6.6", "DIV byte"}, {"F6.7", "IDIV byte"}, {"F7.6", "DIV word"}, {"F7.7", "IDIV word"},
};
// A divide error pushes the flags as the division left them, and the flags that the metadata calls
// undefined after a division are undefined in that image too: they are compared through the same mask.
bool raises_divide_errors(const std::string &file) {
	for(const auto &allowance : divide_errors) {
		if(file == allowance.file) return true;
	}
	return false;
}

// The opcode's entry in the metadata: its undefined-flag mask (all ones where none is given).
uint16_t flags_mask(const nlohmann::json &metadata, const std::string &file) {
	const std::string opcode = file.substr(0, 2);
	const auto &entry = metadata["opcodes"][opcode];
	const nlohmann::json *source = &entry;
	if(file.size() > 2 && entry.contains("reg")) {
		source = &entry["reg"][file.substr(3)];
	}
	return source->contains("flags-mask") ? uint16_t(int((*source)["flags-mask"])) : uint16_t(0xffff);
}

constexpr const char *register_names[] = {"ax", "bx", "cx", "dx", "cs", "ss", "ds",
                                          "es", "sp", "bp", "si", "di", "ip", "flags"};

uint16_t &named_register(Context8086 &context, const std::string &name) {
	auto &r = context.registers;
	if(name == "ax") return r.ax();
	if(name == "bx") return r.bx();
	if(name == "cx") return r.cx();
	if(name == "dx") return r.dx();
	if(name == "cs") return r.cs();
	if(name == "ss") return r.ss();
	if(name == "ds") return r.ds();
	if(name == "es") return r.es();
	if(name == "sp") return r.sp();
	if(name == "bp") return r.bp();
	if(name == "si") return r.si();
	if(name == "di") return r.di();
	return r.ip();
}

class Runner {
public:
	Runner() : context_(make_context<Context8086>()) {}

	// Runs one case; answers an empty string when it matches, else what differs.
	std::string run(const nlohmann::json &test, uint16_t mask, bool may_divide_error) {
		Context8086 &context = *context_;
		uint8_t *const memory = context.memory.data();
		for(const uint32_t address : touched_)
			memory[address] = 0;
		touched_.clear();

		const auto &initial = test["initial"];
		for(const auto &pair : initial["ram"]) {
			const uint32_t address = uint32_t(pair[0]) & 0xf'ffff;
			memory[address] = uint8_t(int(pair[1]));
			touched_.push_back(address);
		}
		for(const auto &pair : test["final"]["ram"])
			touched_.push_back(uint32_t(pair[0]) & 0xf'ffff);

		for(const char *name : register_names) {
			if(std::string(name) == "flags") {
				context.flags.set_image(uint16_t(int(initial["regs"][name])));
			} else {
				named_register(context, name) = uint16_t(int(initial["regs"][name]));
			}
		}
		for(const Source segment : {Source::ES, Source::CS, Source::SS, Source::DS})
			context.segments.reload(segment);
		context.flow_controller.reset();
		context.io.accesses.clear();

		Executor<Context8086> executor(context);
		int steps = 0;
		do {
			executor.step();
		} while(context.flow_controller.repeating() && ++steps < 0x20000);

		std::ostringstream report;
		report << to_string(executor.instruction(), Model::i8086) << "\n";
		bool matches = true;
		const auto &final_state = test["final"];
		for(const char *name : register_names) {
			const std::string key = name;
			const auto &source = final_state["regs"].contains(key) ? final_state["regs"] : initial["regs"];
			uint16_t expected = uint16_t(int(source[key]));
			uint16_t actual = key == "flags" ? context.flags.image() : named_register(context, key);
			if(key == "flags") {
				expected &= mask;
				actual &= mask;
			}
			if(expected != actual) {
				matches = false;
				char text[64];
				std::snprintf(text, sizeof(text), "  %-5s %04x, expected %04x\n", name, actual, expected);
				report << text;
			}
		}
		// A divide error's flags image, at SS:SP + 4 once the handler is entered.
		uint32_t flags_image[2] = {~0u, ~0u};
		const auto expected_register = [&](const char *name) {
			return uint16_t(int((final_state["regs"].contains(name) ? final_state["regs"] : initial["regs"])[name]));
		};
		if(may_divide_error && expected_register("sp") != uint16_t(int(initial["regs"]["sp"]))) {
			const uint32_t base = uint32_t(expected_register("ss")) << 4;
			const uint16_t sp = expected_register("sp");
			flags_image[0] = (base + uint16_t(sp + 4)) & 0xf'ffff;
			flags_image[1] = (base + uint16_t(sp + 5)) & 0xf'ffff;
		}
		for(const auto &pair : final_state["ram"]) {
			const uint32_t address = uint32_t(pair[0]) & 0xf'ffff;
			const uint8_t byte_mask = address == flags_image[0]   ? uint8_t(mask)
			                          : address == flags_image[1] ? uint8_t(mask >> 8)
			                                                      : 0xff;
			if((memory[address] & byte_mask) != (uint8_t(int(pair[1])) & byte_mask)) {
				matches = false;
				char text[64];
				std::snprintf(text, sizeof(text), "  ram[%05x] %02x, expected %02x\n", address, memory[address],
				              int(pair[1]));
				report << text;
			}
		}
		return matches ? std::string() : report.str();
	}

private:
	std::unique_ptr<Context8086> context_;
	std::vector<uint32_t> touched_;
};

const nlohmann::json &metadata() {
	static const nlohmann::json data = [] {
		std::ifstream file(Folder + "metadata.json");
		return file ? nlohmann::json::parse(file) : nlohmann::json();
	}();
	return data;
}

class CapturedCases : public testing::TestWithParam<std::string> {};

TEST_P(CapturedCases, MatchEveryCase) {
	const std::string name = GetParam();
	const auto contents = read_gzip(Folder + "v1/" + name + ".json.gz");
	if(!contents) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no captured 8086 cases at " << Folder;

	const auto tests = nlohmann::json::parse(*contents);
	const uint16_t mask = flags_mask(metadata(), name);
	Runner runner;
	int failures = 0;
	for(const auto &test : tests) {
		const std::string report = runner.run(test, mask, raises_divide_errors(name));
		if(!report.empty() && ++failures <= 4) {
			ADD_FAILURE() << "case " << int(test["test_num"]) << ", " << std::string(test["name"]) << ": " << report;
		}
	}
	EXPECT_EQ(failures, 0) << "of " << tests.size() << " cases";
}

std::vector<std::string> case_files() {
	std::vector<std::string> names;
	std::error_code error;
	for(const auto &entry : std::filesystem::directory_iterator(Folder + "v1/", error)) {
		const std::string file = entry.path().filename().string();
		const std::string suffix = ".json.gz";
		if(file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
			names.push_back(file.substr(0, file.size() - suffix.size()));
	}
	std::sort(names.begin(), names.end());
	if(names.empty()) names.push_back("90"); // Reported as skipped.
	return names;
}

std::string test_name(const testing::TestParamInfo<std::string> &info) {
	std::string name = info.param;
	std::replace(name.begin(), name.end(), '.', '_');
	return name;
}

INSTANTIATE_TEST_SUITE_P(X86, CapturedCases, testing::ValuesIn(case_files()), test_name);

} // namespace
