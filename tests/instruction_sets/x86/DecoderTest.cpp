// The decoder's records field by field for the edge cases, its resumption after input that ends
// mid-instruction, its length limits, and a sweep of the whole opcode and ModRM space in pieces.
#include "instruction_sets/x86/Decoder.hpp"
#include "HexBytes.hpp"
#include "RowShorthands.hpp"
#include "instruction_sets/x86/InstructionText.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace InstructionSet::x86;

namespace {

// Uses a new decoder for each call, so nothing carries over from one case to the next. The first
// value of the pair is the total length once the instruction is complete, zero while the length is
// unknown, and minus the number of bytes still due otherwise.
std::pair<int, Instruction> decode(Model model, const std::vector<uint8_t> &bytes) {
	if(model == Model::i8086) return Decoder8086().decode(bytes.data(), bytes.size());
	return Decoder80286().decode(bytes.data(), bytes.size());
}

// A record with the fields that most cases leave at their defaults.
struct Fields {
	// The rows below fill these fields by position and leave off the tail, so their order matters:
	// {PUSH, Immediate, None, W, DS, 0, 0xffff} puts 0xffff in the operand. A field inserted in
	// the middle would shift the later values of the rows.
	Operation operation;
	Source source = Source::None;
	Source destination = Source::None;
	DataSize size = DataSize::Byte;
	Source segment = Source::DS;
	// Both values are held as 16 bits after extension, so a displacement byte of 0xfe that is
	// sign-extended is written 0xfffe in a row.
	uint16_t displacement = 0;
	uint16_t operand = 0;
	// eAX is what a record holds when there is no indirect operand. [BX] is IndirectNoBase with
	// eBX here, [BP+SI+4] has the base eBP with eSI here, and [BP+d], a base without an index, has
	// eSP here.
	Source index = Source::eAX;
	bool lock = false;

	Instruction record() const {
		// The constructor takes index, segment and lock before the size, unlike the order of the
		// fields above, so the arguments are matched here by name.
		return Instruction(operation, source, destination, index, segment, lock, size, displacement, operand);
	}
};

// One row of the table: the bytes handed over in a single call and the answer they must give.
struct Case {
	const char *what;
	Model model;
	std::vector<uint8_t> bytes;
	// May be less than the number of bytes given, since decoding stops at the byte that settles
	// the matter: 0x64 0xfe on the 80286 has length 1.
	int length;
	Fields expected;
};

// Has to be defined before the table, which copies it while it is itself being initialised; within
// one source file that runs in order of definition.
const Fields invalid{Operation::Invalid};

const std::vector<Case> cases = {
    // Prefixes: overrides and repeats, stacked; the later of a kind wins.
    {"two ES overrides",
     i8086,
     {0x26, 0x26, 0x8b, 0x07},
     4,
     {Operation::MOV, Source::IndirectNoBase, Source::eAX, W, Source::ES, 0, 0, Source::eBX}},
    {"ES then CS override, then REP",
     i8086,
     {0x26, 0xf3, 0x2e, 0xa5},
     4,
     {Operation::MOVS_REP, Source::None, Source::None, W, Source::CS}},
    {"REP then REPNE", i80286, {0xf3, 0xf2, 0xa6}, 3, {Operation::CMPS_REPNE}},
    {"REPNE then REP", i80286, {0xf2, 0xf3, 0xae}, 3, {Operation::SCAS_REPE}},
    {"REP MOVSB", i8086, {0xf3, 0xa4}, 2, {Operation::MOVS_REP}},
    {"REPNE MOVSB", i8086, {0xf2, 0xa4}, 2, {Operation::MOVS_REP}},
    {"REPNE CMPSB", i8086, {0xf2, 0xa6}, 2, {Operation::CMPS_REPNE}},
    {"REP NOP leaves no trace", i8086, {0xf3, 0x90}, 2, {Operation::NOP}},
    {"REP before IDIV on the 8086", i8086, {0xf3, 0xf7, 0xf8}, 3, {Operation::IDIV_REP, Source::eAX, Source::None, W}},
    {"REP before IDIV on the 80286", i80286, {0xf3, 0xf7, 0xf8}, 3, {Operation::IDIV, Source::eAX, Source::None, W}},
    {"REP INSW", i80286, {0xf3, 0x6d}, 2, {Operation::INS_REP, Source::None, Source::None, W}},
    {"INSB", i80286, {0x6c}, 1, {Operation::INS}},
    {"REPNE OUTSB", i80286, {0xf2, 0x6e}, 2, {Operation::OUTS_REP}},
    {"LOCK",
     i8086,
     {0xf0, 0x01, 0x07},
     3,
     {Operation::ADD, Source::eAX, Source::IndirectNoBase, W, Source::DS, 0, 0, Source::eBX, true}},
    {"LOCK among overrides",
     i80286,
     {0x36, 0xf0, 0x26, 0x87, 0x0e, 0x34, 0x12},
     7,
     {Operation::XCHG, Source::DirectAccess, Source::eCX, W, Source::ES, 0x1234, 0, Source::eAX, true}},

    // Default segments.
    {"[BP+SI+4] is in SS",
     i8086,
     {0x8b, 0x42, 0x04},
     3,
     {Operation::MOV, indirect(Source::eBP), Source::eAX, W, Source::SS, 4, 0, Source::eSI}},
    {"DS: overrides [BP+SI+4]",
     i8086,
     {0x3e, 0x8b, 0x42, 0x04},
     4,
     {Operation::MOV, indirect(Source::eBP), Source::eAX, W, Source::DS, 4, 0, Source::eSI}},
    {"[BP+d] as destination is in SS",
     i8086,
     {0x89, 0x46, 0xfe},
     3,
     {Operation::MOV, Source::eAX, indirect(Source::eBP), W, Source::SS, 0xfffe, 0, Source::eSP}},
    {"[BX+DI] is in DS",
     i8086,
     {0x8a, 0x01},
     2,
     {Operation::MOV, indirect(Source::eBX), Source::eAX, B, Source::DS, 0, 0, Source::eDI}},
    {"direct address",
     i8086,
     {0x8b, 0x36, 0x00, 0x80},
     4,
     {Operation::MOV, Source::DirectAccess, Source::eSI, W, Source::DS, 0x8000}},

    // Extension of immediates and displacements, and zeroes that are not stored.
    {"0x83 sign-extends its byte",
     i8086,
     {0x83, 0xc0, 0xff},
     3,
     {Operation::ADD, Source::Immediate, Source::eAX, W, Source::DS, 0, 0xffff}},
    {"0x81 takes its word",
     i8086,
     {0x81, 0xc0, 0xff, 0x00},
     4,
     {Operation::ADD, Source::Immediate, Source::eAX, W, Source::DS, 0, 0x00ff}},
    {"0x80 sign-extends its byte",
     i8086,
     {0x80, 0xc0, 0xff},
     3,
     {Operation::ADD, Source::Immediate, Source::eAX, B, Source::DS, 0, 0xffff}},
    {"0x82 sign-extends its byte",
     i80286,
     {0x82, 0xf9, 0x80},
     3,
     {Operation::CMP, Source::Immediate, Source::eCX, B, Source::DS, 0, 0xff80}},
    {"0x04 zero-extends",
     i8086,
     {0x04, 0xff},
     2,
     {Operation::ADD, Source::Immediate, Source::eAX, B, Source::DS, 0, 0xff}},
    {"0xB0 zero-extends",
     i8086,
     {0xb3, 0x80},
     2,
     {Operation::MOV, Source::Immediate, Source::eBX, B, Source::DS, 0, 0x80}},
    {"0xC6 zero-extends",
     i8086,
     {0xc6, 0x07, 0x80},
     3,
     {Operation::MOV, Source::Immediate, Source::IndirectNoBase, B, Source::DS, 0, 0x80, Source::eBX}},
    {"0x6A sign-extends",
     i80286,
     {0x6a, 0xff},
     2,
     {Operation::PUSH, Source::Immediate, Source::None, W, Source::DS, 0, 0xffff}},
    {"0x6B sign-extends",
     i80286,
     {0x6b, 0xc0, 0xfe},
     3,
     {Operation::IMUL_3, Source::eAX, Source::eAX, W, Source::DS, 0, 0xfffe}},
    {"0x69 takes its word",
     i80286,
     {0x69, 0x47, 0x02, 0x34, 0x12},
     5,
     {Operation::IMUL_3, Source::IndirectNoBase, Source::eAX, W, Source::DS, 2, 0x1234, Source::eBX}},
    {"0xC0 count zero-extends",
     i80286,
     {0xc0, 0xe0, 0xff},
     3,
     {Operation::SAL, Source::Immediate, Source::eAX, B, Source::DS, 0, 0xff}},
    {"port number zero-extends",
     i8086,
     {0xe4, 0x80},
     2,
     {Operation::IN, Source::DirectAccess, Source::eAX, B, Source::DS, 0x80}},
    {"OUT to an immediate port",
     i8086,
     {0xe7, 0xf0},
     2,
     {Operation::OUT, Source::eAX, Source::DirectAccess, W, Source::DS, 0xf0}},
    {"word address",
     i8086,
     {0xa1, 0x00, 0x80},
     3,
     {Operation::MOV, Source::DirectAccess, Source::eAX, W, Source::DS, 0x8000}},
    {"jump displacement sign-extends",
     i8086,
     {0x74, 0xfe},
     2,
     {Operation::JZ, Source::None, Source::None, B, Source::DS, 0xfffe}},
    {"0x64 is JZ on the 8086",
     i8086,
     {0x64, 0xfe},
     2,
     {Operation::JZ, Source::None, Source::None, B, Source::DS, 0xfffe}},
    {"zero displacement and operand",
     i8086,
     {0x81, 0x47, 0x00, 0x00, 0x00},
     5,
     {Operation::ADD, Source::Immediate, Source::IndirectNoBase, W, Source::DS, 0, 0, Source::eBX}},
    {"CALL far: offset in the displacement, segment in the operand",
     i8086,
     {0x9a, 0x5b, 0xe0, 0x00, 0xf0},
     5,
     {Operation::CALLfar, Source::None, Source::Immediate, W, Source::DS, 0xe05b, 0xf000}},
    {"INT 3 carries its number",
     i8086,
     {0xcc},
     1,
     {Operation::INT, Source::Immediate, Source::None, B, Source::DS, 0, 3}},
    {"ENTER: frame size in the displacement, level in the operand",
     i80286,
     {0xc8, 0x10, 0x00, 0x81},
     4,
     {Operation::ENTER, Source::None, Source::None, B, Source::DS, 0x10, 0x81}},
    {"LEAVE", i80286, {0xc9}, 1, {Operation::LEAVE}},
    {"LOADALL", i80286, {0x0f, 0x05}, 2, {Operation::LOADALL}},
    {"BOUND",
     i80286,
     {0x62, 0x2e, 0x00, 0x01},
     4,
     {Operation::BOUND, Source::DirectAccess, Source::eBP, W, Source::DS, 0x100}},

    // Model differences.
    {"0x0F on the 8086 is POP CS", i8086, {0x0f}, 1, {Operation::POP, Source::None, Source::CS, W}},
    {"0x0F 0x06 on the 80286 is CLTS", i80286, {0x0f, 0x06}, 2, {Operation::CLTS}},
    {"shift reg 6 by 1 on the 8086", i8086, {0xd0, 0xf0}, 2, {Operation::SETMO, Source::None, Source::eAX, B}},
    {"shift reg 6 by CL on the 8086", i8086, {0xd3, 0xf0}, 2, {Operation::SETMOC, Source::eCX, Source::eAX, W}},
    {"shift reg 6 on the 80286", i80286, {0xd2, 0xf0}, 2, {Operation::SAL, Source::eCX, Source::eAX, B}},
    {"0xC1 on the 8086 is RET", i8086, {0xc1}, 1, {Operation::RETnear}},
    {"0xC8 on the 8086 is RETF imm",
     i8086,
     {0xc8, 0x04, 0x00},
     3,
     {Operation::RETfar, Source::Immediate, Source::None, W, Source::DS, 0, 4}},
    {"MOV to segment reg 5 on the 8086 is CS", i8086, {0x8e, 0xe8}, 2, {Operation::MOV, Source::eAX, Source::CS, W}},
    {"MOV from segment reg 7 on the 8086 is DS", i8086, {0x8c, 0xfb}, 2, {Operation::MOV, Source::DS, Source::eBX, W}},
    {"0xC6 ignores reg on the 8086",
     i8086,
     {0xc6, 0xc8, 0x05},
     3,
     {Operation::MOV, Source::Immediate, Source::eAX, B, Source::DS, 0, 5}},
    {"0x8F ignores reg on the 8086",
     i8086,
     {0x8f, 0x4f, 0x02},
     3,
     {Operation::POP, Source::IndirectNoBase, Source::IndirectNoBase, W, Source::DS, 2, 0, Source::eBX}},
    {"0xFF reg 7 on the 8086 is PUSH", i8086, {0xff, 0xf9}, 2, {Operation::PUSH, Source::eCX, Source::eCX, W}},

    // Undefined encodings: an all-zero record, its length up to the byte that made it so.
    {"0xF1", i8086, {0xf1}, 1, invalid},
    {"0xF1 after prefixes", i80286, {0x26, 0xf3, 0xf1}, 3, invalid},
    {"0x64 on the 80286", i80286, {0x64, 0xfe}, 1, invalid},
    {"0x67 on the 80286", i80286, {0x67}, 1, invalid},
    {"undefined 0x0F page byte", i80286, {0x0f, 0x04}, 2, invalid},
    {"group 6 reg 6", i80286, {0x0f, 0x00, 0x30, 0x12, 0x34}, 3, invalid},
    {"group 7 reg 5", i80286, {0x0f, 0x01, 0xe8}, 3, invalid},
    {"POP with reg 1 on the 80286", i80286, {0x8f, 0xc8}, 2, invalid},
    // The 80286 counts an undefined form's displacement in its length, towards its limit of ten bytes.
    {"POP [BX+d] with reg 1 on the 80286", i80286, {0x8f, 0x4f, 0x02}, 3, invalid},
    {"LEA of a register on the 80286", i80286, {0x8d, 0xe1}, 2, invalid},
    {"LEA of a register on the 8086", i8086, {0x8d, 0xe1}, 2, {Operation::LEA, Source::eCX, Source::eSP, W}},
    {"LES from a register", i8086, {0xc4, 0xc0}, 2, invalid},
    {"LDS from a register", i80286, {0xc5, 0xd8}, 2, invalid},
    {"BOUND with a register", i80286, {0x62, 0xc0}, 2, invalid},
    {"CALL far through a register", i8086, {0xff, 0xd8}, 2, invalid},
    {"JMP far through a register", i80286, {0xff, 0xe8}, 2, invalid},
    {"group 4 reg 2", i8086, {0xfe, 0xd0}, 2, invalid},
    {"group 5 reg 7 on the 80286", i80286, {0xff, 0xf8}, 2, invalid},
    {"MOV to CS on the 80286", i80286, {0x8e, 0xc8}, 2, invalid},
    {"MOV to segment reg 4 on the 80286", i80286, {0x8e, 0xe0}, 2, invalid},
    {"MOV from segment reg 4 on the 80286", i80286, {0x8c, 0xe0}, 2, invalid},
    // ... and its immediate.
    {"0xC7 reg 1 on the 80286", i80286, {0xc7, 0x0f, 0x34, 0x12}, 4, invalid},
    {"0xC6 reg 7 [BX+DI+d8] on the 80286", i80286, {0xc6, 0x79, 0x01, 0x02}, 4, invalid},
};

} // namespace

// Decodes each row in one call and compares the length and the complete record, so a field that a
// row leaves at its default is checked as well.
TEST(X86Decoder, EdgeCasesDecodeToTheirRecords) {
	for(const auto &test : cases) {
		// Names the row and its bytes in the message of either check below, which would otherwise
		// show only the loop.
		SCOPED_TRACE(std::string(test.what) + ": " + hex_bytes(test.bytes));
		const auto decoded = decode(test.model, test.bytes);
		EXPECT_EQ(decoded.first, test.length);
		// For an undefined encoding the expected record is a default-constructed one, not one
		// built from the defaults in Fields; the other fields of such a row are ignored.
		const Instruction expected =
		    test.expected.operation == Operation::Invalid ? Instruction() : test.expected.record();
		EXPECT_EQ(decoded.second, expected) << "decoded \"" << to_string(decoded, test.model) << "\", expected \""
		                                    << to_string({test.length, expected}, test.model) << "\"";
	}
}

// A displacement or immediate that is present in the bytes but zero must be reported as absent.
// The bytes are ADD word [BX+0], 0, and the table above checks that their length is still 5.
TEST(X86Decoder, ZeroExtensionsAreNotStored) {
	const auto decoded = decode(Model::i8086, {0x81, 0x47, 0x00, 0x00, 0x00});
	EXPECT_FALSE(decoded.second.has_displacement());
	EXPECT_FALSE(decoded.second.has_operand());

	// The same form with values that are not zero: the byte 0x80 sign-extends to -128, and the
	// word 0x01 0x00 is 1.
	const auto both = decode(Model::i8086, {0x81, 0x47, 0x80, 0x01, 0x00});
	EXPECT_TRUE(both.second.has_displacement());
	EXPECT_TRUE(both.second.has_operand());
	EXPECT_EQ(both.second.displacement(), -128);
	EXPECT_EQ(both.second.operand(), 1);
}

// Input that ends mid-instruction: 0 while the length is not yet known, then exactly the bytes still due.
TEST(X86Decoder, InstructionsSplitAcrossTheInputResume) {
	// results[c] is the answer expected after pieces[c], so the two lists must be of equal length.
	struct Piecewise {
		Model model;
		std::vector<std::vector<uint8_t>> pieces;
		std::vector<int> results;
	};
	// In the fourth row, C7 86 needs a word displacement and a word immediate, so 4 bytes are due.
	// The empty piece changes nothing, three bytes leave 1 due, and the last piece completes 6
	// bytes, its 0x90 being left over. In the fifth, 0F and the page byte still say nothing of the
	// length; the ModRM byte D0 names a register and so ends it at 3.
	const std::vector<Piecewise> splits = {
	    {Model::i8086, {{0x26}, {0x26}, {0x8b}, {0x07}}, {0, 0, 0, 4}},
	    {Model::i8086, {{0x8b, 0x87, 0x34}, {0x12}}, {-1, 4}},
	    {Model::i8086, {{0x9a}, {0x5b, 0xe0}, {0x00}, {0xf0}}, {-4, -2, -1, 5}},
	    {Model::i8086, {{0xc7, 0x86}, {}, {0x01, 0x02, 0x03}, {0x04, 0x90}}, {-4, -4, -1, 6}},
	    {Model::i80286, {{0x0f}, {0x00}, {0xd0}}, {0, 0, 3}},
	    {Model::i80286, {{0xf0, 0x0f, 0x01}, {0x16}, {0x00, 0x10}}, {0, -2, 6}},
	};
	for(const auto &split : splits) {
		// The decoders live through all pieces of one split, since the state they keep between
		// calls is what is being tested, and are new for the next split.
		Decoder8086 decoder8086;
		Decoder80286 decoder80286;
		std::vector<uint8_t> whole;
		for(size_t c = 0; c < split.pieces.size(); c++) {
			const auto &piece = split.pieces[c];
			whole.insert(whole.end(), piece.begin(), piece.end());
			const auto decoded = split.model == Model::i8086 ? decoder8086.decode(piece.data(), piece.size())
			                                                 : decoder80286.decode(piece.data(), piece.size());
			// Traces the bytes handed over so far, not just the last piece, because a completed
			// length counts from the first piece.
			SCOPED_TRACE(hex_bytes(whole));
			EXPECT_EQ(decoded.first, split.results[c]);
			// There is a record to compare only once the length is positive. The reference is a
			// new decoder that gets the same bytes in one call.
			if(decoded.first > 0) {
				EXPECT_EQ(decoded.second, decode(split.model, whole).second);
			}
		}
	}
}

// The 8086 takes up to a segment's worth of prefixes; the 80286 gives up after ten bytes.
TEST(X86Decoder, LengthLimits) {
	// The record that stands for an instruction over the 8086's limit. It differs from that of a
	// plain 0x90 in its size, None instead of Byte, so the two can be told apart.
	const Instruction overlong_nop(Operation::NOP, Source::None, Source::None, Source::eAX, Source::DS, false,
	                               DataSize::None, 0, 0);

	// 65,535 prefixes and an opcode fit; 65,536 prefixes, or a ModRM byte still due at the limit, do not.
	std::vector<uint8_t> bytes(70000, 0x26);
	// Index 65535 is the 65,536th byte, the last that fits. The buffer goes on beyond it, so the
	// decoder has to stop by its own limit and not for want of input.
	bytes[65535] = 0x90;
	auto decoded = Decoder8086().decode(bytes.data(), bytes.size());
	EXPECT_EQ(decoded.first, 65536);
	EXPECT_EQ(decoded.second.operation(), Operation::NOP);
	// The long run of 0x26 prefixes still takes effect as an ES override.
	EXPECT_EQ(decoded.second.segment(), Source::ES);

	bytes[65535] = 0x26;
	decoded = Decoder8086().decode(bytes.data(), bytes.size());
	EXPECT_EQ(decoded.first, 65536);
	EXPECT_EQ(decoded.second, overlong_nop);

	// 0x8B takes the last place within the limit, and its ModRM byte would be the 65,537th.
	bytes[65535] = 0x8b;
	decoded = Decoder8086().decode(bytes.data(), bytes.size());
	EXPECT_EQ(decoded.first, 65536);
	EXPECT_EQ(decoded.second, overlong_nop);

	// The 8086 accepts ten prefixes and waits for more; it is reset after the over-long instruction.
	Decoder8086 decoder8086;
	EXPECT_EQ(decoder8086.decode(bytes.data(), 10).first, 0);
	// A new decoder, as the ten prefixes already taken would otherwise count towards the next
	// length.
	decoder8086 = Decoder8086();
	EXPECT_EQ(decoder8086.decode(bytes.data(), 65536).first, 65536);
	// The same decoder now gives a lone 0x90 the length 1 and the segment DS, so neither the byte
	// count nor the ES override of the over-long instruction has survived.
	EXPECT_EQ(decoder8086.decode(std::vector<uint8_t>{0x90}.data(), 1),
	          std::make_pair(1, Instruction(Operation::NOP, Source::None, Source::None, Source::eAX, Source::DS, false,
	                                        DataSize::Byte, 0, 0)));

	// The 80286: ten prefixes, at once or one at a time; nine and a one-byte opcode fit exactly.
	const auto overlong = Instruction::general_protection(0);
	// An over-long instruction shares the operation Invalid with an undefined encoding. Only
	// raises_general_protection() separates them, which is why the checks below compare complete
	// records.
	EXPECT_EQ(overlong.operation(), Operation::Invalid);
	EXPECT_TRUE(overlong.raises_general_protection());
	EXPECT_FALSE(Instruction().raises_general_protection());

	bytes.assign(11, 0x26);
	EXPECT_EQ(Decoder80286().decode(bytes.data(), bytes.size()), std::make_pair(10, overlong));
	// This decoder is used again further down, after its over-long answer, so the later check also
	// depends on its having been reset.
	Decoder80286 decoder80286;
	for(int c = 0; c < 9; c++) {
		EXPECT_EQ(decoder80286.decode(bytes.data(), 1).first, 0);
	}
	EXPECT_EQ(decoder80286.decode(bytes.data(), 1), std::make_pair(10, overlong));

	// Index 9 is the tenth byte, so nine prefixes and NOP use up the limit exactly; the eleventh
	// byte is not looked at.
	bytes[9] = 0x90;
	decoded = Decoder80286().decode(bytes.data(), bytes.size());
	EXPECT_EQ(decoded.first, 10);
	EXPECT_EQ(decoded.second.operation(), Operation::NOP);

	// Seven prefixes and ADD [d16], imm16: the decoder asks only for the tenth byte, then gives up.
	bytes = {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x81, 0x06};
	// Nine bytes are in and four more are due, a word address and a word immediate, which would
	// make thirteen. The request is cut to the one byte that is left before the limit.
	EXPECT_EQ(decoder80286.decode(bytes.data(), bytes.size()).first, -1);
	const uint8_t more[] = {0x00, 0x00, 0x00};
	// Three bytes are handed over, but the length stays at 10: only the first of them is counted.
	EXPECT_EQ(decoder80286.decode(more, sizeof(more)), std::make_pair(10, overlong));

	// An undefined form whose displacement runs past the tenth byte is over-long before it is undefined;
	// one that ends within ten bytes is undefined.
	bytes = {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0xfe, 0xbf, 0x34, 0x12};
	// FE BF has a word displacement, so seven prefixes make 7 + 2 + 2 = 11 bytes. With six
	// prefixes, below, it is 10, and the record is the plain undefined one.
	EXPECT_EQ(Decoder80286().decode(bytes.data(), bytes.size()), std::make_pair(10, overlong));
	bytes = {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0xfe, 0xbf, 0x34, 0x12};
	EXPECT_EQ(Decoder80286().decode(bytes.data(), bytes.size()), std::make_pair(10, Instruction()));
	// So is one whose immediate does: C7 /7 with a word displacement and a word immediate after five
	// prefixes is eleven bytes; after four it is ten, and undefined.
	bytes = {0x2e, 0x3e, 0x26, 0x3e, 0x26, 0xc7, 0xb9, 0x34, 0x12, 0x78, 0x56};
	EXPECT_EQ(Decoder80286().decode(bytes.data(), bytes.size()), std::make_pair(10, overlong));
	bytes.erase(bytes.begin());
	EXPECT_EQ(Decoder80286().decode(bytes.data(), bytes.size()), std::make_pair(10, Instruction()));
}

// Every opcode, ModRM byte and (on the 80286) 0x0F-page byte: decoding completes within the bytes given,
// and handing the same bytes over in two pieces at any split, or one at a time, gives the same length
// and record, with each negative answer counting exactly the bytes still due.
TEST(X86Decoder, EveryEncodingDecodesTheSameInPieces) {
	// The argument only supplies the decoder's type. The decoders that do the work are made
	// inside, new for each way of handing over the bytes, so no encoding is affected by the one
	// before it.
	const auto sweep = [](auto decoder_type, Model model) {
		using DecoderType = decltype(decoder_type);
		int failures = 0;
		// The second page puts 0x0F in front. The 8086 has no such page, since 0x0F is a complete
		// instruction there.
		for(int page = 0; page < (model == Model::i8086 ? 1 : 2); page++) {
			for(int opcode = 0; opcode < 256; opcode++) {
				for(int modregrm = 0; modregrm < 256; modregrm++) {
					// The bytes that follow are all different and have their top bit set, so one
					// that is taken from the wrong place or extended wrongly changes the record.
					// There are enough of them even if the first two are prefixes: 81 92 then
					// needs a word displacement and a word immediate, 8 bytes in all.
					std::vector<uint8_t> bytes = {
					    uint8_t(opcode), uint8_t(modregrm), 0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
					if(page) bytes.insert(bytes.begin(), 0x0f);
					const auto whole = DecoderType().decode(bytes.data(), bytes.size());
					// Without a length there is nothing to split or compare against, so the
					// encoding is counted as a failure and passed over.
					if(whole.first <= 0) {
						ADD_FAILURE() << hex_bytes(bytes) << "did not complete";
						// Leaves the sweep of this model only; the count starts again for the
						// other one. It keeps a general fault from printing a message for tens of
						// thousands of encodings.
						if(++failures > 10) return;
						continue;
					}

					const auto compare = [&](const std::pair<int, Instruction> &decoded, const char *how) {
						// Comparing the pairs covers the length and the record together.
						if(decoded != whole) {
							ADD_FAILURE() << hex_bytes(bytes) << how << ": " << decoded.first << " \""
							              << to_string(decoded, model) << "\" against " << whole.first << " \""
							              << to_string(whole, model) << "\"";
							++failures;
						}
					};

					// Stops short of the full length, so the first piece is always incomplete. A
					// one-byte instruction has no split to try.
					for(int split = 1; split < whole.first; split++) {
						DecoderType decoder;
						const auto first = decoder.decode(bytes.data(), size_t(split));
						// A positive answer means that the decoder takes the instruction as
						// finished although bytes are missing. It is compared at once and the rest
						// is not handed over, because the decoder would begin a new instruction
						// with it.
						if(first.first > 0) {
							compare(first, " split early");
							continue;
						}
						// The second piece runs on past the end of the instruction, so this also
						// checks that the surplus is not counted in the length.
						compare(decoder.decode(bytes.data() + split, bytes.size() - size_t(split)), " in two pieces");
					}

					DecoderType decoder;
					std::pair<int, Instruction> decoded{0, Instruction()};
					// Ends at the first positive answer. If none comes before the bytes run out,
					// the last answer is kept and fails the comparison below.
					for(size_t offset = 0; offset < bytes.size() && decoded.first <= 0; offset++) {
						const int previous = decoded.first;
						decoded = decoder.decode(&bytes[offset], 1);
						// A negative answer is a promise: after -4 one more byte must give -3, and
						// after -1 it must give the full length. Zero promises nothing and is not
						// checked.
						if(previous < 0 && decoded.first != (previous == -1 ? whole.first : previous + 1)) {
							ADD_FAILURE() << hex_bytes(bytes) << "asked for " << -previous << " bytes, then answered "
							              << decoded.first << " after one more";
							++failures;
						}
					}
					compare(decoded, " a byte at a time");
					// Checked once per encoding, after its splits, so a single bad encoding can
					// add several messages before the sweep stops.
					if(failures > 10) return;
				}
			}
		}
	};
	sweep(Decoder8086(), Model::i8086);
	sweep(Decoder80286(), Model::i80286);
}

// Every record decoded, plain, under a repeat prefix or from the 80286's 0x0F page, has a text with a
// mnemonic, in which each operand has a name.
TEST(X86Decoder, EveryValidRecordHasAText) {
	for(const Model model : {Model::i8086, Model::i80286}) {
		for(const std::vector<uint8_t> &prefix : {std::vector<uint8_t>{}, {0xf3}, {0x0f}}) {
			// On the 8086 0x0F is a one-byte instruction, so this prefix would decode to the same
			// record for every pair of bytes after it.
			if(model == Model::i8086 && prefix == std::vector<uint8_t>{0x0f}) continue;
			for(int opcode = 0; opcode < 256; opcode++) {
				for(int modregrm = 0; modregrm < 256; modregrm++) {
					std::vector<uint8_t> bytes = prefix;
					bytes.insert(bytes.end(), {uint8_t(opcode), uint8_t(modregrm), 0x12, 0x34, 0x56, 0x78, 0x9a});
					const auto decoded = decode(model, bytes);
					const std::string text = to_string(decoded, model);
					EXPECT_EQ(text.find("???"), std::string::npos) << hex_bytes(bytes) << "\"" << text << "\"";
					// A missing mnemonic shows as a space at the front, or, where a word such as a
					// repeat comes before it, as two spaces in a row; hence both tests.
					EXPECT_TRUE(text.front() != ' ' && text.find("  ") == std::string::npos)
					    << hex_bytes(bytes) << "has no mnemonic: \"" << text << "\"";
				}
			}
		}
	}
}
