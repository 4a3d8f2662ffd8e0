// Instruction streams assembled by nasm: every line of each stream is one instruction whose bytes the
// listing gives and whose expected text follows the semicolon in the source. The whole stream is decoded
// in one run, so a wrong length also throws every later instruction off.
#include "HexBytes.hpp"
#include "TestInputs.hpp"
#include "instruction_sets/x86/Decoder.hpp"
#include "instruction_sets/x86/InstructionText.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace InstructionSet::x86;

namespace {

struct ListedInstruction {
	int line = 0;
	std::vector<uint8_t> bytes;
	std::string expected;
};

std::string trim(const std::string &text) {
	const auto first = text.find_first_not_of(" \t");
	if(first == std::string::npos) return "";
	return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_hex(const std::string &text) {
	if(text.empty()) return false;
	for(const char c : text) {
		if(!std::isxdigit(static_cast<unsigned char>(c))) return false;
	}
	return true;
}

// A nasm listing line is: line number, address, bytes (ending in '-' when the next line continues them),
// source. Lines without an address are comments, directives, labels or warnings.
std::vector<ListedInstruction> read_listing(const std::string &path) {
	std::vector<ListedInstruction> instructions;
	std::ifstream file(path);
	std::string text;
	bool continues = false;
	while(std::getline(file, text)) {
		std::istringstream fields(text);
		int line;
		std::string address, bytes;
		if(!(fields >> line >> address >> bytes) || address.size() != 8 || !is_hex(address)) continue;

		const bool continued = bytes.back() == '-';
		if(continued) bytes.pop_back();
		if(!is_hex(bytes)) continue;

		if(!continues) {
			instructions.emplace_back();
			instructions.back().line = line;
			std::string source;
			std::getline(fields, source);
			const auto semicolon = source.find(';');
			instructions.back().expected =
			    semicolon == std::string::npos ? "(no expected text)" : trim(source.substr(semicolon + 1));
		}
		for(size_t c = 0; c < bytes.size(); c += 2) {
			instructions.back().bytes.push_back(uint8_t(std::stoi(bytes.substr(c, 2), nullptr, 16)));
		}
		continues = continued;
	}
	return instructions;
}

template <Model model> void check_stream(const char *name, Model text_model) {
#ifndef VYBRM_X86_STREAMS
	(void)name;
	(void)text_model;
	VYBRM_SKIP_WITHOUT_TEST_INPUT()
	    << "nasm was not found when the tests were configured; the x86 instruction streams were not assembled";
#else
	const std::string path = std::string(VYBRM_X86_STREAMS) + "/" + name + ".lst";
	const auto listed = read_listing(path);
	ASSERT_FALSE(listed.empty()) << "no instructions in " << path;

	std::vector<uint8_t> stream;
	for(const auto &instruction : listed) {
		stream.insert(stream.end(), instruction.bytes.begin(), instruction.bytes.end());
	}

	Decoder<model> decoder;
	size_t offset = 0;
	for(const auto &instruction : listed) {
		ASSERT_LT(offset, stream.size());
		const auto decoded = decoder.decode(&stream[offset], stream.size() - offset);
		EXPECT_EQ(decoded.first, int(instruction.bytes.size()))
		    << name << ".asm line " << instruction.line << ": " << hex_bytes(instruction.bytes);
		EXPECT_EQ(trim(to_string(decoded, text_model)), instruction.expected)
		    << name << ".asm line " << instruction.line << ": " << hex_bytes(instruction.bytes);
		if(decoded.first <= 0) return;
		offset += size_t(decoded.first);
	}
	EXPECT_EQ(offset, stream.size());
#endif
}

} // namespace

TEST(X86AssembledStreams, Every8086InstructionDecodes) { check_stream<Model::i8086>("i8086", Model::i8086); }

TEST(X86AssembledStreams, The80186AdditionsDecodeOnThe80286) { check_stream<Model::i80286>("i80186", Model::i80286); }

TEST(X86AssembledStreams, The80286ProtectedModeInstructionsDecode) {
	check_stream<Model::i80286>("i80286", Model::i80286);
}
