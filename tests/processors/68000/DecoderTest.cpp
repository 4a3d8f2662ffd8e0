// The decoder over its whole opcode space, against an independent decoder: binutils' 68000
// disassembler, run on every opcode followed by NOP words. Both must agree on which opcodes are
// instructions, except where the disassembler knows more than the 68000 (the coprocessor
// instructions of line F, SUBQ.B to an address register) or names the designated illegal opcode.
// The documented corner cases of the encoding follow as a table.

#include "instruction_sets/68000/Decoder.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace InstructionSet::MC68000;
using Mode = AddressingMode;

// Opcodes the disassembler accepts that the 68000 does not implement.
bool later_or_pseudo_instruction(uint16_t opcode) {
	if((opcode >> 12) == 0xf) return true;                // Coprocessor and MMU instructions.
	if(opcode == 0x4afc || opcode == 0x4afd) return true; // ILLEGAL by name; a binutils pseudo-op.
	return (opcode & 0xf1f8) == 0x5108;                   // SUBQ.B #n,An.
}

TEST(M68000Decoder, AgreesWithBinutilsOnEveryOpcode) {
	const char *const objdump = "m68k-linux-gnu-objdump";
	if(std::system("m68k-linux-gnu-objdump --version >/dev/null 2>&1") != 0)
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << objdump << " not installed (binutils-m68k-linux-gnu)";

	// Each opcode in a 16-byte slot padded with NOPs: the longest 68000 instruction is 10 bytes, so
	// the disassembly is back in step at every slot.
	const auto folder = std::filesystem::temp_directory_path() / ("m68000-decoder-" + std::to_string(getpid()));
	std::filesystem::create_directories(folder);
	const auto image = folder / "opcodes.bin";
	{
		std::ofstream out(image, std::ios::binary);
		for(int opcode = 0; opcode < 65536; ++opcode) {
			char slot[16];
			for(size_t index = 0; index < sizeof(slot); index += 2) {
				const int word = index ? 0x4e71 : opcode;
				slot[index] = char(word >> 8);
				slot[index + 1] = char(word);
			}
			out.write(slot, sizeof(slot));
		}
	}

	const std::string command = std::string(objdump) + " -D -b binary -m m68k:68000 " + image.string();
	FILE *pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::vector<int> disassembler_valid(65536, -1);
	const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+))");
	char buffer[512];
	while(fgets(buffer, sizeof(buffer), pipe)) {
		std::cmatch match;
		if(!std::regex_search(buffer, match, line)) continue;
		const unsigned long address = std::stoul(match[1].str(), nullptr, 16);
		if(address % 16) continue;
		disassembler_valid[address / 16] = match[2].str() != ".short";
	}
	pclose(pipe);
	std::filesystem::remove_all(folder);

	int disagreements = 0;
	for(int opcode = 0; opcode < 65536; ++opcode) {
		ASSERT_NE(disassembler_valid[size_t(opcode)], -1) << "no disassembly for " << std::hex << opcode;
		const bool valid = Decoder::decode(uint16_t(opcode)).operation() != Operation::Undefined;
		const bool expected = disassembler_valid[size_t(opcode)] && !later_or_pseudo_instruction(uint16_t(opcode));
		if(valid != expected && ++disagreements <= 10) {
			ADD_FAILURE() << "opcode " << std::hex << opcode << (valid ? " decodes" : " is undefined")
			              << " but the disassembler " << (expected ? "accepts" : "rejects") << " it";
		}
	}
	EXPECT_EQ(disagreements, 0);
}

struct DecodeCase {
	uint16_t opcode;
	Instruction expected;
	int quick = 0; // quick_value, where operand 0 is Quick.
};

TEST(M68000Decoder, DocumentedCorners) {
	constexpr auto B = DataSize::Byte, W = DataSize::Word, L = DataSize::LongWord;
	const Instruction invalid;
	const std::vector<DecodeCase> cases = {
	    {0x4afc, invalid}, // ILLEGAL
	    {0x4e74, invalid}, // RTD
	    {0x42c0, invalid}, // MOVE CCR,D0
	    {0xa000, invalid},
	    {0xf000, invalid},
	    {0x7100, invalid}, // MOVEQ with bit 8 set
	    {0x5008, invalid}, // ADDQ.B #8,A0
	    {0x0c3a, invalid}, // CMPI with a PC-relative destination
	    {0x083c, invalid}, // static BTST with an immediate destination
	    {0x49c0, invalid}, // EXTB.L
	    {0x4e7a, invalid}, // MOVEC
	    {0x5048, Instruction(Operation::ADDAw, Mode::Quick, 0, Mode::AddressRegisterDirect, 0, W), 8},
	    {0x7080, Instruction(Operation::MOVEl, Mode::Quick, 0, Mode::DataRegisterDirect, 0, L), -128},
	    {0x6000, Instruction(Operation::Bccw, Mode::ImmediateData, 4, Mode::None, 0, W, 0)},
	    {0x60ff, Instruction(Operation::Bccb, Mode::Quick, 0, Mode::None, 0, B, 0), -1},
	    {0x6100, Instruction(Operation::BSRw, Mode::ImmediateData, 4, Mode::None, 0, W)},
	    {0x61ff, Instruction(Operation::BSRb, Mode::Quick, 0, Mode::None, 0, B), -1},
	    {0x013c, Instruction(Operation::BTST, Mode::DataRegisterDirect, 0, Mode::ImmediateData, 4, B)}, // BTST D0,#imm
	    {0xb10f, Instruction(Operation::CMPb, Mode::AddressRegisterIndirectWithPostincrement, 7,
	                         Mode::AddressRegisterIndirectWithPostincrement, 0, B)}, // CMPM.B (A7)+,(A0)+
	    {0xc30f, Instruction(Operation::ABCD, Mode::AddressRegisterIndirectWithPredecrement, 7,
	                         Mode::AddressRegisterIndirectWithPredecrement, 1, B)}, // ABCD -(A7),-(A1)
	    {0x46fc, Instruction(Operation::MOVEtoSR, Mode::ImmediateData, 4, Mode::None, 0, W, 0, true)},
	    {0x40c0, Instruction(Operation::MOVEfromSR, Mode::DataRegisterDirect, 0, Mode::None, 0, W)},
	    {0xe128, Instruction(Operation::LSLb, Mode::DataRegisterDirect, 0, Mode::DataRegisterDirect, 0, B)},
	    {0xe108, Instruction(Operation::LSLb, Mode::Quick, 0, Mode::DataRegisterDirect, 0, B), 8},
	    {0x4e40, Instruction(Operation::TRAP, Mode::Quick, 0, Mode::None, 0, B), 0},
	    {0x4e4f, Instruction(Operation::TRAP, Mode::Quick, 0, Mode::None, 0, B), 15},
	    {0x51c8, Instruction(Operation::DBcc, Mode::DataRegisterDirect, 0, Mode::ImmediateData, 4, W, 1)}, // DBF
	    {0x0188, Instruction(Operation::MOVEPw, Mode::DataRegisterDirect, 0,
	                         Mode::AddressRegisterIndirectWithDisplacement, 0, W)}, // MOVEP.W D0,d(A0)
	    {0x48e7, Instruction(Operation::MOVEMtoMl, Mode::RegisterList, 0, Mode::AddressRegisterIndirectWithPredecrement,
	                         7, W)}, // MOVEM.L regs,-(A7)
	    {0xc188, Instruction(Operation::EXG, Mode::DataRegisterDirect, 0, Mode::AddressRegisterDirect, 0, L)},
	};
	for(const auto &test : cases) {
		const Instruction decoded = Decoder::decode(test.opcode);
		EXPECT_EQ(decoded.operation(), test.expected.operation()) << std::hex << test.opcode;
		if(test.expected.operation() == Operation::Undefined) {
			EXPECT_EQ(decoded.descriptor, Instruction::Invalid) << std::hex << test.opcode;
			continue;
		}
		EXPECT_EQ(decoded.descriptor, test.expected.descriptor) << std::hex << test.opcode;
		if(decoded.mode(0) == Mode::Quick) {
			EXPECT_EQ(quick_value(test.opcode, decoded.operation()), test.quick) << std::hex << test.opcode;
		}
	}
}

} // namespace
