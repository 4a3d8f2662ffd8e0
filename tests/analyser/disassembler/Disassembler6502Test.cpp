/*
 * Checks the 6502 disassembler by running it over small hand-assembled images and comparing the
 * instructions, entry points and memory accesses it reports. A shared helper puts the first byte
 * of an image at a chosen address, and the walk starts from the entry points a test names. One
 * test follows a small program, the next runs a table of boundary cases, and a third holds the
 * results against the processor's own decoder. The last supplies its own address mapper so that it
 * can count look-ups.
 */
#include "analyser/static/disassembler/Disassembler6502.hpp"
#include "analyser/static/disassembler/AddressMapper.hpp"
#include "processors/6502/Mk2/Decoder.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace Analyser::Static::Disassembler;
using Operation6502 = Instruction6502::Operation;
using Mode = Instruction6502::AddressingMode;
using Addresses = std::set<uint16_t>;

namespace {

Disassembly6502 disassemble(const std::vector<uint8_t> &image, uint16_t start, std::vector<uint16_t> entries) {
	return Disassemble6502(image, OffsetMapper(start), std::move(entries));
}

} // namespace

// A loop over a table, a subroutine, an indirect jump through a jump table and an absolute jump out.
TEST(Disassembler6502, FollowsBranchesCallsAndJumps) {
	// Covers 0x1000 to 0x1053, ending with the last byte of the jump table. Bytes that no `place`
	// call fills stay zero, the BRK opcode.
	std::vector<uint8_t> program(0x54);
	// Takes addresses as the program sees them and subtracts the load address, so everything
	// placed has to fit within 0x1000 to 0x1053; a longer program needs a larger vector.
	const auto place = [&](uint16_t address, std::initializer_list<uint8_t> bytes) {
		std::copy(bytes.begin(), bytes.end(), program.begin() + (address - 0x1000));
	};
	place(0x1000, {0xa2, 0x00});             // LDX #0
	place(0x1002, {0xbd, 0x40, 0x10});       // LDA $1040,X
	place(0x1005, {0xf0, 0x0a});             // BEQ $1011
	place(0x1007, {0x8d, 0x00, 0x90});       // STA $9000
	place(0x100a, {0x20, 0x20, 0x10});       // JSR $1020
	place(0x100d, {0xe8});                   // INX
	// 0xf2 is -14, counted from the following instruction: 0x1010 - 14 = 0x1002.
	place(0x100e, {0xd0, 0xf2});             // BNE $1002
	place(0x1010, {0x60});                   // RTS
	place(0x1011, {0x6c, 0x50, 0x10});       // JMP ($1050): through the jump table
	place(0x1020, {0xad, 0x50, 0x10});       // LDA $1050
	place(0x1023, {0xee, 0x51, 0x10});       // INC $1051
	place(0x1026, {0xa5, 0xfb});             // LDA $FB
	place(0x1028, {0x4c, 0x00, 0xc0});       // JMP $C000
	place(0x1030, {0x60});                   // RTS
	place(0x1050, {0x30, 0x10, 0x28, 0x10}); // The jump table.
	const auto result = disassemble(program, 0x1000, {0x1000});

	Addresses decoded;
	for(const auto &[address, instruction] : result.instructions) {
		EXPECT_EQ(address, instruction.address);
		decoded.insert(address);
	}
	// 0x1030 is missing because only the jump table leads there, and the table's own bytes aren't
	// taken for code.
	EXPECT_EQ(decoded, (Addresses{0x1000, 0x1002, 0x1005, 0x1007, 0x100a, 0x100d, 0x100e, 0x1010, 0x1011, 0x1020,
	                              0x1023, 0x1026, 0x1028}));
	// The BEQ and JSR destinations join the named entry. 0x1002 doesn't, although BNE goes there:
	// the run has already passed through it.
	EXPECT_EQ(result.internal_entry_points, (Addresses{0x1000, 0x1011, 0x1020}));
	EXPECT_EQ(result.external_entry_points, Addresses{0xc000});
	EXPECT_EQ(result.external_writes, Addresses{0x9000});
	// Only accesses at a fixed address are recorded, so LDA $1040,X leaves no trace. INC counts as
	// a modify alone, not also as a read and a write.
	EXPECT_EQ(result.internal_reads, Addresses{0x1050});
	EXPECT_EQ(result.internal_modifies, Addresses{0x1051});
	EXPECT_EQ(result.external_reads, Addresses{0x00fb});
	EXPECT_TRUE(result.internal_writes.empty());
	EXPECT_TRUE(result.external_modifies.empty());

	const auto &branch = result.instructions.at(0x100e);
	EXPECT_EQ(branch.operation, Operation6502::BNE);
	EXPECT_EQ(branch.addressing_mode, Mode::Relative);
	// The operand is the raw displacement byte, neither sign-extended nor turned into the
	// destination 0x1002.
	EXPECT_EQ(branch.operand, 0xf2);
	const auto &jump = result.instructions.at(0x1011);
	EXPECT_EQ(jump.operation, Operation6502::JMP);
	EXPECT_EQ(jump.addressing_mode, Mode::Indirect);
	EXPECT_EQ(jump.operand, 0x1050);

	// The table's targets are found only when named.
	const auto with_table = disassemble(program, 0x1000, {0x1000, 0x1030, 0x1028});
	// 0x1028 couldn't show the difference, as the subroutine at 0x1020 already runs through it.
	EXPECT_TRUE(with_table.internal_entry_points.count(0x1030));
	EXPECT_TRUE(with_table.instructions.count(0x1030));
}

TEST(Disassembler6502, EdgesOfTheWalk) {
	struct Case {
		const char *name;
		std::vector<uint8_t> image;
		uint16_t start;
		std::vector<uint16_t> entries;
		// Writes, modifies and internal entry points have no field here and aren't compared by the
		// loop below.
		Addresses instructions, external_entries, external_reads, internal_reads;
	};
	// In the zero-page case the image is 17 bytes long so that address 0x0010 is its last byte,
	// which makes the read internal; with the image at 0x400 the same read is external. The
	// cut-off LDA needs three bytes and has two, so 0x401 yields no instruction. After 0xffff the
	// next address is 0x0000, which lies outside an image starting at 0xfffe and ends the run.
	const Case cases[] = {
	    {"no entry points", {0xea}, 0x400, {}, {}, {}, {}, {}},
	    {"an entry point below the image", {0xea}, 0x400, {0x3ff}, {}, {0x3ff}, {}, {}},
	    {"a call out of the image", {0x20, 0x34, 0x12, 0x60}, 0x400, {0x400}, {0x400, 0x403}, {0x1234}, {}, {}},
	    {"a branch to itself", {0xd0, 0xfe}, 0x400, {0x400}, {0x400}, {}, {}, {}},
	    {"zero page, plain and indexed",
	     {0xa5, 0x10, 0xb5, 0x10, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
	     0x0000,
	     {0x0000},
	     {0x0000, 0x0002, 0x0004},
	     {},
	     {},
	     {0x0010}},
	    {"zero page outside the image", {0xa5, 0x10, 0x60}, 0x400, {0x400}, {0x400, 0x402}, {}, {0x0010}, {}},
	    {"an operand cut off by the image's end", {0xea, 0xad, 0x00}, 0x400, {0x400}, {0x400}, {}, {}, {}},
	    {"addresses wrap at the top of memory", {0xea, 0xea}, 0xfffe, {0xfffe}, {0xfffe, 0xffff}, {}, {}, {}},
	    {"an indirect jump adds nothing", {0x6c, 0xfc, 0xff}, 0x400, {0x400}, {0x400}, {}, {}, {}},
	    {"an absolute jump adds its target", {0x4c, 0x00, 0xc0}, 0x400, {0x400}, {0x400}, {0xc000}, {}, {}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto result = disassemble(test.image, test.start, test.entries);
		Addresses decoded;
		for(const auto &entry : result.instructions)
			decoded.insert(entry.first);
		EXPECT_EQ(decoded, test.instructions);
		EXPECT_EQ(result.external_entry_points, test.external_entries);
		EXPECT_EQ(result.external_reads, test.external_reads);
		EXPECT_EQ(result.internal_reads, test.internal_reads);
	}

	// The column-2 halts take a byte, except those of the odd rows.
	const auto kil = disassemble({0x02, 0x99, 0x12}, 0x400, {0x400, 0x402});
	// 0x402 had to be named as an entry point because the halt at 0x400 ends its run.
	EXPECT_EQ(kil.instructions.at(0x400).operation, Operation6502::KIL);
	EXPECT_EQ(kil.instructions.at(0x400).addressing_mode, Mode::Immediate);
	EXPECT_EQ(kil.instructions.at(0x400).operand, 0x99);
	EXPECT_EQ(kil.instructions.at(0x402).operation, Operation6502::KIL);
	EXPECT_EQ(kil.instructions.at(0x402).addressing_mode, Mode::Implied);
}

// Every opcode against the processor's own decoder: the operand lengths, index registers and the
// access each absolute or zero-page operation makes agree. Halts and BRK, which the disassembler
// treats as ends of code, aren't compared.
TEST(Disassembler6502, EveryOpcodeAgreesWithTheProcessor) {
	namespace Mk2 = CPU::MOS6502Mk2;
	for(int opcode = 0; opcode < 256; opcode++) {
		SCOPED_TRACE(opcode);
		const auto reference = Mk2::decode<Mk2::Model::NMOS6502>(uint8_t(opcode));
		if(reference.operation == Mk2::Operation::JAM || reference.operation == Mk2::Operation::BRK) continue;

		// The opcode with operand $1234 (or $34), then halts to stop the run.
		const auto result = disassemble({uint8_t(opcode), 0x34, 0x12, 0x12, 0x12}, 0x2000, {0x2000});
		ASSERT_TRUE(result.instructions.count(0x2000));
		const auto &instruction = result.instructions.at(0x2000);

		int length = 1;
		switch(reference.mode) {
			using enum Mk2::AddressingMode;
		case Implied:
		case Accumulator:
		case Push:
		case Pull:
		case RTI:
		case RTS:
			length = 1;
			break;
		case Absolute:
		case AbsoluteIndexed:
		case SHxAbsoluteIndexed:
		case JSR:
		case JMPAbsolute:
		case JMPAbsoluteIndirect:
			length = 3;
			break;
		default:
			length = 2;
			break;
		}
		// The address of the next decoded instruction reveals the length the disassembler used.
		// Jumps and returns end the run, so they have no successor to measure by.
		const auto next = result.instructions.upper_bound(0x2000);
		const bool continues = next != result.instructions.end() && next->first == 0x2000 + length;
		const bool ends = instruction.operation == Operation6502::JMP || instruction.operation == Operation6502::RTS ||
		                  instruction.operation == Operation6502::RTI;
		EXPECT_TRUE(continues || ends) << "length " << length;

		switch(instruction.addressing_mode) {
		case Mode::AbsoluteX:
		case Mode::ZeroPageX:
			EXPECT_EQ(reference.index, Mk2::Index::X);
			break;
		case Mode::AbsoluteY:
		case Mode::ZeroPageY:
			EXPECT_EQ(reference.index, Mk2::Index::Y);
			break;
		default:
			break;
		}

		// These two modes fix the address without an index or pointer. Both targets lie outside
		// the five-byte image at 0x2000, so accesses can only appear in the external sets.
		if(instruction.addressing_mode == Mode::Absolute || instruction.addressing_mode == Mode::ZeroPage) {
			const uint16_t target = instruction.addressing_mode == Mode::Absolute ? 0x1234 : 0x0034;
			const bool read = result.external_reads.count(target), written = result.external_writes.count(target),
			           modified = result.external_modifies.count(target);
			const auto access = read      ? Mk2::AccessClass::Read
			                    : written ? Mk2::AccessClass::Write
			                              : Mk2::AccessClass::Modify;
			// With no access recorded, `access` has fallen through to Modify and means nothing.
			if(read || written || modified) {
				EXPECT_EQ(reference.access, access);
			}
			const bool is_control =
			    instruction.operation == Operation6502::JSR || instruction.operation == Operation6502::JMP;
			// JSR and JMP operands are destinations, not data, and a NOP with an address operand
			// records no access.
			EXPECT_EQ(read || written || modified, !is_control && instruction.operation != Operation6502::NOP);
		}
	}
}

// Each address is decoded once however many routes lead to it: a whole memory of calls, each to the
// instruction before it, costs a bounded number of look-ups per byte.
TEST(Disassembler6502, WorkIsBoundedByTheImage) {
	std::vector<uint8_t> image(0x10000);
	image[0] = 0x60; // RTS
	// Calls sit at 3, 6, ... 0xfffc, which makes 21844 of them, and leave the byte at 0xffff zero.
	for(size_t address = 3; address + 3 <= image.size(); address += 3) {
		const uint16_t target = uint16_t(address - 3);
		image[address] = 0x20;
		image[address + 1] = uint8_t(target);
		image[address + 2] = uint8_t(target >> 8);
	}
	size_t lookups = 0;
	const std::function<size_t(uint16_t)> mapper = [&](uint16_t address) {
		++lookups;
		return size_t(address);
	};
	// From 0xfff0 the run goes up to the BRK; after that, each call leads to the one three bytes
	// lower, whose run stops at once on reaching decoded code. Decoding again from every
	// destination to the end would take over 200 million steps.
	const auto result = Disassemble6502(image, mapper, {0xfff0});
	EXPECT_EQ(result.instructions.size(), 21846u); // The calls, the RTS and a BRK in the last byte.
	EXPECT_LT(lookups, 16 * image.size());
}
