// The instruction bytes of 644,000 single-instruction cases captured from a real 8086 (prefixes included),
// each with a disassembly in a syntax close to ours. Every case must decode to exactly its byte count, and
// its text must agree with the listed one once the two syntaxes' differences are set aside.
#include "TestInputs.hpp"
#include "instruction_sets/x86/Decoder.hpp"
#include "instruction_sets/x86/InstructionText.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace InstructionSet::x86;

namespace {

const std::string index_path = std::string(VYBRM_TESTDATA) + "/8086/decoder-index.tsv.gz";

void replace(std::string &text, const std::string &from, const std::string &to) {
	if(const auto position = text.find(from); position != std::string::npos) {
		text.replace(position, from.size(), to);
	}
}

bool starts_with_segment(const std::string &text) {
	return text.size() > 3 && text[2] == ' ' &&
	       (text[0] == 'e' || text[0] == 'c' || text[0] == 's' || text[0] == 'd') && text[1] == 's';
}

// The listed syntax in ours: it names no segment for an unprefixed string operation, calls SAL "shl" and
// INT 3 "int3", and prints a zero byte displacement.
std::string listed_as_ours(std::string listed, bool is_string) {
	if(is_string && !starts_with_segment(listed)) listed = "ds " + listed;
	if(listed.compare(0, 4, "shl ") == 0) listed.replace(0, 3, "sal");
	if(listed == "int3") listed = "int 3h";
	replace(listed, "+0h]", "]");
	return listed;
}

// Ours in the listed syntax: it leaves out the register operand of ESC and the accumulator of AAM and AAD.
std::string ours_as_listed(std::string ours, Operation operation) {
	while(!ours.empty() && ours.back() == ' ')
		ours.pop_back();
	if(operation == Operation::ESC) {
		if(const auto comma = ours.find(", "); comma != std::string::npos) ours = "esc " + ours.substr(comma + 2);
	}
	if(operation == Operation::AAM || operation == Operation::AAD) replace(ours, "al, ", "");
	return ours;
}

// Cases whose listed text names an immediate that is not in their bytes (80 F7 09 is listed as
// "xor bh, 2Ah", B7 88 as "mov bh, 85h"): only their length is checked.
bool text_disagrees_with_bytes(const std::string &file, const std::string &number) {
	return (file == "80.6" && number == "1311") || (file == "81.2" && number == "1261") ||
	       (file == "B7" && number == "658");
}

bool is_string_operation(Operation operation) {
	return operation >= Operation::MOVS && operation <= Operation::SCAS_REPNE;
}

struct Summary {
	size_t cases = 0;
	size_t failures = 0;
	std::vector<std::string> examples;
};

Summary check_index() {
	Summary summary;
	gzFile file = gzopen(index_path.c_str(), "rb");
	if(!file) return summary;

	Decoder8086 decoder;
	std::vector<uint8_t> bytes;
	char line[512];
	gzgets(file, line, sizeof(line)); // The header.
	while(gzgets(file, line, sizeof(line))) {
		std::string text(line);
		while(!text.empty() && (text.back() == '\n' || text.back() == '\r'))
			text.pop_back();
		const auto tab1 = text.find('\t');
		const auto tab2 = text.find('\t', tab1 + 1);
		const auto tab3 = text.find('\t', tab2 + 1);
		if(tab3 == std::string::npos) continue;
		const std::string hex = text.substr(tab2 + 1, tab3 - tab2 - 1);
		const std::string listed = text.substr(tab3 + 1);

		// The case's bytes, then NOPs: a decoder that reads too far shows a wrong length, not a stall.
		bytes.clear();
		for(size_t c = 0; c + 1 < hex.size(); c += 2) {
			bytes.push_back(uint8_t(std::stoi(hex.substr(c, 2), nullptr, 16)));
		}
		const size_t length = bytes.size();
		bytes.resize(length + 8, 0x90);

		++summary.cases;
		const auto decoded = decoder.decode(bytes.data(), bytes.size());
		const Operation operation = decoded.second.operation();
		const std::string ours = ours_as_listed(to_string(decoded, Model::i8086), operation);
		const std::string expected = listed_as_ours(listed, is_string_operation(operation));
		const bool text_matches =
		    ours == expected || text_disagrees_with_bytes(text.substr(0, tab1), text.substr(tab1 + 1, tab2 - tab1 - 1));
		if(decoded.first != int(length) || !text_matches) {
			++summary.failures;
			if(summary.examples.size() < 20) {
				summary.examples.push_back(text.substr(0, tab2) + " " + hex + ": length " +
				                           std::to_string(decoded.first) + " of " + std::to_string(length) + ", \"" +
				                           ours + "\" against \"" + expected + "\"");
			}
		}
	}
	gzclose(file);
	return summary;
}

void expect_clean(const Summary &summary) {
	EXPECT_EQ(summary.failures, 0u) << "of " << summary.cases << " cases";
	for(const auto &example : summary.examples) {
		ADD_FAILURE() << example;
	}
}

} // namespace

TEST(X86HardwareIndex, EveryCaseDecodesToItsLengthAndText) {
	if(!std::filesystem::exists(index_path)) {
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "8086 decoder index not found at " << index_path;
	}
	const Summary summary = check_index();
	EXPECT_EQ(summary.cases, 644000u);
	expect_clean(summary);
}
