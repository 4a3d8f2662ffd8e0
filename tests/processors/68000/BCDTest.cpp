// ABCD, SBCD and NBCD against the table of every input, result and flag word that real 68000s
// produce (including the flags the manual calls undefined, and operands that are not BCD). The
// operands sit in the low bytes of registers whose other bytes are set, which must survive.

#include "TestInputs.hpp"
#include "instruction_sets/68000/Perform.hpp"
#include "processors/68000/68000.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using namespace InstructionSet::MC68000;

// Answers an empty vector when the file can't be opened, which the test turns into a skip. A read
// error ends the loop like the end of the data does, so a damaged file gives a short table that
// fails the size check instead.
std::vector<uint8_t> read_table() {
	const std::string path = std::string(VYBRM_TESTDATA) + "/68000/bcd/bcd-table.bin.gz";
	std::vector<uint8_t> table;
	gzFile file = gzopen(path.c_str(), "rb");
	if(!file) return table;
	uint8_t buffer[65536];
	int count;
	while((count = gzread(file, buffer, sizeof(buffer))) > 0)
		table.insert(table.end(), buffer, buffer + count);
	gzclose(file);
	return table;
}

TEST(M68000BCD, MatchesTheChipForEveryInput) {
	const auto table = read_table();
	if(table.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no BCD table in " << VYBRM_TESTDATA;
	// Two-byte entries, flags then result: 256 × 256 × 4 × 2 = 524288 bytes each for ABCD and
	// SBCD, then 256 × 4 × 2 = 2048 for NBCD.
	ASSERT_EQ(table.size(), 1'050'624u);

	CPU::MC68000::ProcessorBase processor;
	Status &status = processor.status;
	int failures = 0;
	// Reads the flags from the shared `status`, so it has to run after the instruction and before
	// the next set_ccr.
	const auto check = [&](const char *name, int source, int destination, int x, int z, uint32_t result,
	                       size_t offset) {
		const uint8_t expected_flags = table[offset], expected_result = table[offset + 1];
		const uint16_t flags = status.ccr();
		if((result & 0xff) == expected_result && flags == expected_flags && (result & 0xffff'ff00) == 0x5a5a'5a00)
			return;
		// Every mismatch is counted but only the first ten are printed; the final expectation on
		// `failures` covers the rest.
		if(++failures <= 10) {
			ADD_FAILURE() << name << " src " << std::hex << source << " dst " << destination << " x " << x << " z " << z
			              << ": result " << result << " flags " << flags << ", expected " << int(expected_result)
			              << " flags " << int(expected_flags);
		}
	};

	for(int source = 0; source < 256; ++source) {
		for(int destination = 0; destination < 256; ++destination) {
			for(int x = 0; x < 2; ++x) {
				for(int z = 0; z < 2; ++z) {
					// Source 0x12, destination 0x34, X set and Z clear give ((18 × 256 + 52) × 4 +
					// 2) × 2 = 37284; SBCD finds its entry 524288 bytes further on.
					const size_t index = size_t(((source * 256 + destination) * 4 + x * 2 + z) * 2);
					for(const bool subtract : {false, true}) {
						// X and C are set together. Z is an input because these instructions clear
						// it on a nonzero result and otherwise leave it alone.
						status.set_ccr(uint16_t((x ? 0x11 : 0) | (z ? 0x04 : 0)));
						uint32_t source_register = 0xa5a5'a500 | uint32_t(source);
						uint32_t destination_register = 0x5a5a'5a00 | uint32_t(destination);
						const Instruction instruction = Decoder::decode(subtract ? 0x8101 : 0xc101);
						if(subtract) {
							perform<Operation::SBCD>(instruction, source_register, destination_register, status,
							                         processor);
						} else {
							perform<Operation::ABCD>(instruction, source_register, destination_register, status,
							                         processor);
						}
						EXPECT_EQ(source_register, 0xa5a5'a500 | uint32_t(source));
						check(subtract ? "SBCD" : "ABCD", source, destination, x, z, destination_register,
						      (subtract ? 524288 : 0) + index);
					}
				}
			}
		}
	}

	for(int value = 0; value < 256; ++value) {
		for(int x = 0; x < 2; ++x) {
			for(int z = 0; z < 2; ++z) {
				status.set_ccr(uint16_t((x ? 0x11 : 0) | (z ? 0x04 : 0)));
				uint32_t operand = 0x5a5a'5a00 | uint32_t(value), unused = 0;
				perform<Operation::NBCD>(Decoder::decode(0x4800), operand, unused, status, processor);
				// NBCD has one operand, so the destination of 0 serves only the failure message.
				// Value 255 with X and Z set lands on 1048576 + 2046, the table's last entry.
				check("NBCD", value, 0, x, z, operand, size_t(1048576 + (value * 4 + x * 2 + z) * 2));
			}
		}
	}
	EXPECT_EQ(failures, 0);
}

} // namespace
