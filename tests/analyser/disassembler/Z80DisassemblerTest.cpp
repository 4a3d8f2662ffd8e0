/*
 * Checks the Z80 disassembler at two levels: how single instructions decode, and how a walk moves
 * through memory. For the first, a helper accepts a byte sequence only if it makes exactly one
 * instruction and stops doing so when its last byte is removed; a table of expected fields and a
 * sweep over the opcode pages both rely on it. For the second, small images at 0x4000 are walked
 * recursively or exhaustively and the recorded addresses compared. The last test fills the whole
 * address space, where running off the image can't end a walk.
 */
#include "analyser/static/disassembler/Z80.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace Analyser::Static::Disassembler;

namespace {

using Bytes = std::vector<uint8_t>;
using Operation = InstructionZ80::Operation;
using Location = InstructionZ80::Location;
using Condition = InstructionZ80::Condition;

// The subtraction is done in 64 bits, so an address below `start` doesn't wrap to a small offset:
// with `start` at 0x4000, 0x3fff gives -1, which as a size_t is larger than any image.
std::function<size_t(uint16_t)> placed_at(uint16_t start) {
	return [start](uint16_t address) { return size_t(int64_t(address) - int64_t(start)); };
}

// The instruction that `bytes` make on their own, when they are all there; checks that one byte fewer
// makes none, so that the length is exactly theirs.
std::optional<InstructionZ80> sole_instruction(const Bytes &bytes) {
	const auto whole = DisassembleZ80(bytes, placed_at(0), {0}, Approach::Recursive);
	// `bytes` must not be empty, since its last byte is dropped here.
	const Bytes short_bytes(bytes.begin(), bytes.end() - 1);
	const auto cut = DisassembleZ80(short_bytes, placed_at(0), {0}, Approach::Recursive);
	// Too many bytes show up as a second instruction or as a cut image that still decodes; too few
	// leave the whole image without an instruction.
	if(whole.instructions.size() != 1 || whole.instructions.front().address != 0 || !cut.instructions.empty()) {
		return std::nullopt;
	}
	return whole.instructions.front();
}

// The length of an instruction from the processor's documentation: an opcode, then its immediate data;
// an index prefix adds itself and a displacement for (HL); indexed CB instructions are four bytes.
size_t documented_length(const Bytes &prefix, uint8_t opcode) {
	// Splits the opcode into its top two bits, the middle three and the low three. 0x36 is 00 110
	// 110, so x = 0, y = 6, z = 6.
	const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
	if(prefix == Bytes{0xcb}) return 2;
	// On this page only the 16-bit loads to and from a fixed address carry data, as in ED 73 00
	// 60. Undefined opcodes count as two bytes.
	if(prefix == Bytes{0xed}) return (x == 1 && z == 3) ? 4 : 2;
	if(prefix.size() == 2) return 4; // DD CB or FD CB
	const bool indexed = !prefix.empty();
	size_t length = 1 + prefix.size();

	// In order: LD r,n; DJNZ and the JR forms; arithmetic with an immediate; then OUT (n),A and IN
	// A,(n).
	const bool byte_operand =
	    (x == 0 && (z == 6 || (z == 0 && y >= 2))) || (x == 3 && z == 6) || opcode == 0xd3 || opcode == 0xdb;
	// In order: 16-bit immediate loads; loads and stores at a fixed address; conditional JP; JP;
	// conditional CALL; CALL. No opcode meets both this test and the one above.
	const bool word_operand = (x == 0 && z == 1 && !(y & 1)) || (x == 0 && z == 2 && y >= 4) || (x == 3 && z == 2) ||
	                          opcode == 0xc3 || (x == 3 && z == 4) || opcode == 0xcd;
	length += byte_operand ? 1 : word_operand ? 2 : 0;

	// For x = 1 exactly one side may be (HL): both being 6 is 0x76, HALT, and neither is a
	// register move. JP (HL), 0xe9, isn't included and takes no displacement. DD 36 comes to 2 for
	// prefix and opcode, 1 for the immediate and 1 for the displacement: 4 bytes.
	const bool uses_hl_pointer =
	    (x == 0 && y == 6 && z >= 4 && z <= 6) || (x == 1 && (y == 6) != (z == 6)) || (x == 2 && z == 6);
	if(indexed && uses_hl_pointer) ++length;
	return length;
}

} // namespace

TEST(Z80Disassembler, DecodesInstructionsAsTheProcessorReadsThem) {
	struct Case {
		Bytes bytes;
		Operation operation;
		Location source, destination;
		// Defaults let a case leave out what its instruction lacks; the zeros and None are still
		// compared.
		int32_t operand = 0, offset = 0;
		Condition condition = Condition::None;
	};
	// Displacements are signed: 0xfb is -5, and DJNZ keeps -2 as its operand, not a destination.
	// `operand` also carries bit numbers, the interrupt mode and the RST address. After a prefix,
	// (HL) becomes IndexedIX or IndexedIY and H or L an index half, but an instruction that uses
	// the indexed memory keeps its plain register, so DD 66 05 loads H. A whole index pair is
	// reported as HL. Of several prefixes the last counts.
	const Case cases[] = {
	    {{0x32, 0x00, 0x60}, Operation::LD, Location::A, Location::Absolute, 0x6000},
	    {{0x3a, 0x34, 0x12}, Operation::LD, Location::Absolute, Location::A, 0x1234},
	    {{0x22, 0x34, 0x12}, Operation::LD, Location::HL, Location::Absolute, 0x1234},
	    {{0x02}, Operation::LD, Location::A, Location::BCIndirect},
	    {{0x1a}, Operation::LD, Location::DEIndirect, Location::A},
	    {{0xdd, 0x36, 0x05, 0xaa}, Operation::LD, Location::Operand, Location::IndexedIX, 0xaa, 5},
	    {{0xfd, 0x7e, 0xfb}, Operation::LD, Location::IndexedIY, Location::A, 0, -5},
	    {{0xdd, 0xcb, 0x05, 0x46}, Operation::BIT, Location::Operand, Location::IndexedIX, 0, 5},
	    {{0xfd, 0xcb, 0x02, 0x16}, Operation::RL, Location::IndexedIY, Location::IndexedIY, 0, 2},
	    {{0xcb, 0xfe}, Operation::SET, Location::Operand, Location::HLIndirect, 7},
	    {{0xdd, 0x66, 0x05}, Operation::LD, Location::IndexedIX, Location::H, 0, 5},
	    {{0xdd, 0x26, 0x12}, Operation::LD, Location::Operand, Location::IXh, 0x12},
	    {{0xfd, 0x85}, Operation::ADD, Location::IYl, Location::A},
	    {{0xdd, 0x86, 0xff}, Operation::ADD, Location::IndexedIX, Location::A, 0, -1},
	    {{0xdd, 0x34, 0x80}, Operation::INC, Location::IndexedIX, Location::IndexedIX, 0, -128},
	    {{0xdd, 0xfd, 0x21, 0x34, 0x12}, Operation::LD, Location::Operand, Location::HL, 0x1234},
	    {{0xdd, 0xe9}, Operation::JP, Location::HL, Location::None},
	    {{0xdd, 0xe3}, Operation::EX, Location::HL, Location::SPIndirect},
	    {{0xdd, 0x76}, Operation::HALT, Location::None, Location::None},
	    {{0xdd, 0xed, 0x60}, Operation::IN, Location::BCIndirect, Location::IXh},
	    {{0xed, 0x47}, Operation::LD, Location::A, Location::I},
	    {{0xed, 0x5f}, Operation::LD, Location::R, Location::A},
	    {{0xed, 0x73, 0x00, 0x60}, Operation::LD, Location::SP, Location::Absolute, 0x6000},
	    {{0xed, 0x5b, 0x00, 0x60}, Operation::LD, Location::Absolute, Location::DE, 0x6000},
	    {{0xed, 0x4a}, Operation::ADC, Location::BC, Location::HL},
	    {{0xed, 0x70}, Operation::IN, Location::BCIndirect, Location::None},
	    {{0xed, 0x71}, Operation::OUT, Location::None, Location::BCIndirect},
	    {{0xed, 0x5e}, Operation::IM, Location::Operand, Location::None, 2},
	    {{0xed, 0xb0}, Operation::LDIR, Location::None, Location::None},
	    {{0xed, 0xbb}, Operation::OTDR, Location::None, Location::None},
	    {{0xed, 0x4d}, Operation::RETI, Location::None, Location::None},
	    {{0xed, 0xc7}, Operation::Invalid, Location::None, Location::None},
	    {{0xed, 0x00}, Operation::Invalid, Location::None, Location::None},
	    {{0xdb, 0xa8}, Operation::IN, Location::Absolute, Location::A, 0xa8},
	    {{0xd3, 0x98}, Operation::OUT, Location::A, Location::Absolute, 0x98},
	    {{0xc4, 0x10, 0x40}, Operation::CALL, Location::Operand, Location::None, 0x4010, 0, Condition::NZ},
	    {{0xc2, 0x00, 0x80}, Operation::JP, Location::None, Location::None, 0x8000, 0, Condition::NZ},
	    {{0xfa, 0x00, 0x80}, Operation::JP, Location::None, Location::None, 0x8000, 0, Condition::M},
	    {{0xc3, 0x00, 0x80}, Operation::JP, Location::Operand, Location::None, 0x8000},
	    {{0xe8}, Operation::RET, Location::None, Location::None, 0, 0, Condition::PE},
	    {{0x10, 0xfe}, Operation::DJNZ, Location::None, Location::None, -2},
	    {{0x38, 0x05}, Operation::JR, Location::None, Location::None, 5, 0, Condition::C},
	    {{0xff}, Operation::RST, Location::Operand, Location::None, 0x38},
	    {{0x08}, Operation::EXAFAF, Location::None, Location::None},
	    {{0xeb}, Operation::EX, Location::HL, Location::DE},
	    {{0xf1}, Operation::POP, Location::AF, Location::None},
	    {{0xc5}, Operation::PUSH, Location::BC, Location::None},
	    {{0xf9}, Operation::LD, Location::HL, Location::SP},
	    {{0x39}, Operation::ADD, Location::SP, Location::HL},
	    {{0x2b}, Operation::DEC, Location::HL, Location::HL},
	    {{0xee, 0x0f}, Operation::XOR, Location::Operand, Location::A, 0x0f},
	    {{0x27}, Operation::DAA, Location::None, Location::None},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(::testing::PrintToString(test.bytes));
		const auto instruction = sole_instruction(test.bytes);
		// Has to be an ASSERT: the lines below dereference the optional.
		ASSERT_TRUE(instruction) << "not one instruction of exactly these bytes";
		EXPECT_EQ(instruction->operation, test.operation);
		EXPECT_EQ(instruction->source, test.source);
		EXPECT_EQ(instruction->destination, test.destination);
		EXPECT_EQ(instruction->operand, test.operand);
		EXPECT_EQ(instruction->offset, test.offset);
		EXPECT_EQ(instruction->condition, test.condition);
	}
}

TEST(Z80Disassembler, EveryOpcodeOfEveryPageDecodesAtItsDocumentedLength) {
	const Bytes pages[] = {{}, {0xcb}, {0xed}, {0xdd}, {0xfd}, {0xdd, 0xcb}, {0xfd, 0xcb}};
	for(const auto &page : pages) {
		int invalid = 0;
		for(int opcode = 0; opcode < 256; opcode++) {
			Bytes bytes = page;
			// The displacement comes before the opcode here, giving DD CB 10 op, so it must be
			// added first.
			if(bytes.size() == 2) bytes.push_back(0x10); // an indexed CB instruction's displacement
			bytes.push_back(uint8_t(opcode));
			// Prefixes and page selectors lead to other pages, tested as such.
			const bool selects_page = opcode == 0xcb || opcode == 0xed || opcode == 0xdd || opcode == 0xfd;
			// On the CB and ED pages these four values are ordinary opcodes and stay in the sweep,
			// so ED DD counts among the invalid ones.
			if(selects_page && (page.empty() || page == Bytes{0xdd} || page == Bytes{0xfd})) continue;
			const size_t length = documented_length(page, uint8_t(opcode));
			// Only ever lengthens, as `documented_length` covers at least the bytes already there.
			// A filler of 0x01 keeps destinations out of the image: JR goes to 2 + 1 = 3, just
			// past its own two bytes, and JP to 0x0101.
			bytes.resize(length, 0x01);

			SCOPED_TRACE(::testing::PrintToString(bytes));
			const auto instruction = sole_instruction(bytes);
			ASSERT_TRUE(instruction) << "not " << length << " bytes long";
			invalid += instruction->operation == Operation::Invalid;
		}
		// Only the ED page has holes: all but its 64 x = 1 opcodes and 16 block instructions.
		EXPECT_EQ(invalid, page == Bytes{0xed} ? 176 : 0) << ::testing::PrintToString(page);
	}
}

TEST(Z80Disassembler, FollowsControlFlowAndRecordsFixedAddresses) {
	struct Case {
		const char *name;
		Bytes memory;
		std::vector<uint16_t> entries;
		Approach approach;
		std::vector<uint16_t> instructions, internal_entries, external_entries;
		std::vector<uint16_t> internal_writes = {}, external_writes = {}, external_reads = {};
	};
	// The image starts at 0x4000, so the JR NZ at its start goes to 0x4002 + 5 = 0x4007. An
	// exhaustive walk resumes at 0x4002 after the jump to itself, and that address becomes an
	// entry point as well. With entries {0x4002, 0x4000}, the run from 0x4000 decodes 0x4002 on
	// its way, so 0x4002 is no longer an entry point when its turn comes. In the last case the
	// port number 0xa8 is recorded like an address, and the 16-bit store of SP by its first
	// address alone.
	const Case cases[] = {
	    {"no entry points", {0x00}, {}, Approach::Exhaustive, {}, {}, {}},
	    {"a jump to itself ends the run", {0x18, 0xfe, 0x00}, {0x4000}, Approach::Recursive, {0x4000}, {0x4000}, {}},
	    {"and an exhaustive walk goes on after it",
	     {0x18, 0xfe, 0x00},
	     {0x4000},
	     Approach::Exhaustive,
	     {0x4000, 0x4002},
	     {0x4000, 0x4002},
	     {}},
	    {"a conditional jump goes on and is followed later",
	     {0x20, 0x05, 0xc9, 0x00, 0x00, 0x00, 0x00, 0x00},
	     {0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4002, 0x4007},
	     {0x4000, 0x4007},
	     {}},
	    {"DJNZ's destination is not followed",
	     {0x10, 0x01, 0xc9, 0x00},
	     {0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4002},
	     {0x4000},
	     {}},
	    {"a call out of the image; the run goes on",
	     {0xc4, 0x10, 0x50, 0xc9},
	     {0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4003},
	     {0x4000},
	     {0x5010}},
	    {"JP (HL) pushes nothing", {0xe9, 0x00}, {0x4000}, Approach::Recursive, {0x4000}, {0x4000}, {}},
	    {"RST's destination is followed",
	     {0xc7, 0xc9},
	     {0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4001},
	     {0x4000},
	     {0x0000}},
	    {"a jump opcode in the last byte is no instruction",
	     {0x00, 0xc3},
	     {0x4000},
	     Approach::Exhaustive,
	     {0x4000},
	     {0x4000},
	     {}},
	    {"the last entry point is walked first",
	     {0x00, 0x00, 0xc9},
	     {0x4002, 0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4001, 0x4002},
	     {0x4000},
	     {}},
	    {"stores and port reads by address",
	     {0x32, 0x00, 0x40, 0x32, 0x00, 0x60, 0xdb, 0xa8, 0xed, 0x73, 0x01, 0x40, 0xc9},
	     {0x4000},
	     Approach::Recursive,
	     {0x4000, 0x4003, 0x4006, 0x4008, 0x400c},
	     {0x4000},
	     {},
	     {0x4000, 0x4001},
	     {0x6000},
	     {0x00a8}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto result = DisassembleZ80(test.memory, placed_at(0x4000), test.entries, test.approach);
		// Compared as a sequence, so the order of the instructions is checked along with their
		// addresses.
		std::vector<uint16_t> addresses;
		for(const auto &instruction : result.instructions)
			addresses.push_back(instruction.address);
		EXPECT_EQ(addresses, test.instructions);
		EXPECT_EQ(std::vector<uint16_t>(result.internal_entry_points.begin(), result.internal_entry_points.end()),
		          test.internal_entries);
		EXPECT_EQ(std::vector<uint16_t>(result.external_entry_points.begin(), result.external_entry_points.end()),
		          test.external_entries);
		EXPECT_EQ(std::vector<uint16_t>(result.internal_writes.begin(), result.internal_writes.end()),
		          test.internal_writes);
		EXPECT_EQ(std::vector<uint16_t>(result.external_writes.begin(), result.external_writes.end()),
		          test.external_writes);
		EXPECT_EQ(std::vector<uint16_t>(result.external_reads.begin(), result.external_reads.end()),
		          test.external_reads);
		// No case reads memory at a fixed address or modifies it there, so these sets must stay
		// empty throughout.
		EXPECT_TRUE(result.internal_reads.empty() && result.internal_modifies.empty() &&
		            result.external_modifies.empty());
	}
}

TEST(Z80Disassembler, WalksOfTheWholeAddressSpaceEnd) {
	// Everything inside the image: a run of NOPs that wraps round to where it began, and a prefix chain
	// that never reaches its opcode.
	const auto everywhere = placed_at(0);
	// The run climbs from 0x1234 to 0xffff, goes on at 0 and has to stop on meeting 0x1234 again,
	// with one instruction for each address.
	const auto nops = DisassembleZ80(Bytes(65536, 0x00), everywhere, {0x1234}, Approach::Exhaustive);
	EXPECT_EQ(nops.instructions.size(), 65536u);

	// Reading never leaves the image here, so the decoder itself has to give up on the chain, and
	// a chain without an opcode must not be reported as an instruction.
	const auto prefixes = DisassembleZ80(Bytes(65536, 0xdd), everywhere, {0}, Approach::Exhaustive);
	EXPECT_TRUE(prefixes.instructions.empty());
}
