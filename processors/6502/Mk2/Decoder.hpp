/*
 * Builds two 256-entry tables at compile time and answers each decode with one lookup, so no
 * decoding logic runs while instructions execute. The NMOS table is filled column by column from
 * short operation lists, with broad loops first and irregular opcodes written over them
 * afterwards. The CMOS table starts as a complete copy of that result and is then patched. In
 * both, the last write to an opcode wins, so the order of the statements is part of the
 * definition.
 */
#pragma once

// The decoder-driven core's instruction set: every opcode becomes an operation, an addressing
// mode, an index register and an access class. The addressing mode fixes the bus cycles, the
// access class whether the operand is read, written or read, modified and written back, and the
// operation the register work (Perform.hpp).
//
// The NMOS table follows the regular layout of the part: opcode aaabbbcc, with cc choosing a
// group, aaa the operation within it and bbb the addressing mode. The 65C02 replaces 100 entries
// and keeps the documented rest.

#include <array>
#include <cstddef>
#include <cstdint>

namespace CPU::MOS6502Mk2 {

// Two models need only two tables, so the CMOS test is a plain equality and not a threshold as for
// the personality type. A further CMOS model would have to extend both this test and the choice
// made in decode.
enum class Model { NMOS6502, WDC65C02 };
constexpr bool is_cmos(Model model) { return model == Model::WDC65C02; }

// The numeric values matter: the micro-op core adds them to its first operation code to form a
// micro-op. Its check that the sum fits a byte uses WAI, which covers the whole list only while
// WAI stays last. Pushes and pulls of A, X and Y have no entries of their own, being stores and
// loads in the Push and Pull modes.
enum class Operation : uint8_t {
	BRK,
	NOP,
	FastNOP,
	ORA,
	AND,
	EOR,
	ISC,
	ADC,
	SBC,
	CMP,
	CPX,
	CPY,
	BIT,
	BITNoNV,
	LDA,
	LDX,
	LDY,
	LAX,
	STA,
	STX,
	STY,
	STZ,
	SAX,
	SHA,
	SHX,
	SHY,
	SHS,
	ASL,
	SLO,
	ROL,
	RLA,
	LSR,
	SRE,
	ASR,
	ROR,
	RRA,
	CLC,
	CLI,
	CLV,
	CLD,
	SEC,
	SEI,
	SED,
	RMB,
	SMB,
	TRB,
	TSB,
	INC,
	DEC,
	INX,
	DEX,
	INY,
	DEY,
	INA,
	DEA,
	DCP,
	BPL,
	BMI,
	BVC,
	BVS,
	BCC,
	BCS,
	BNE,
	BEQ,
	BRA,
	BBRBBS,
	TXA,
	TYA,
	TXS,
	TAY,
	TAX,
	TSX,
	ARR,
	SBX,
	LXA,
	ANE,
	ANC,
	LAS,
	JSR,
	RTI,
	RTS,
	PHP,
	PLP,
	JMP,
	JAM,
	STP,
	WAI,
};
// Inserting or reordering an entry above any of these four shifts its value and stops the build.
// BBRBBS sits at 0x41, just past BRA, and so falls outside the branch range 0x38 to 0x40.
static_assert(uint8_t(Operation::BPL) == 0x38 && uint8_t(Operation::BRA) == 0x40 && uint8_t(Operation::JMP) == 0x53 &&
                  uint8_t(Operation::WAI) == 0x56,
              "branches are tested as a range and saved states may hold these values");

// Modes name bus sequences, not just ways of forming an address. That is why JMP has three of its
// own, and why BRK, JSR, RTI, RTS, STP, WAI and JAM appear here as well as among the operations.
enum class AddressingMode : uint8_t {
	Implied,
	Immediate,
	Accumulator,
	Relative,
	Push,
	Pull,
	Absolute,
	AbsoluteIndexed,
	FastAbsoluteIndexedModify, // 65C02 shifts: the indexing cycle only on a page crossing.
	ZeroPage,
	ZeroPageIndexed,
	ZeroPageIndirect,
	ZeroPageIndexedIndirect, // (zp,X)
	ZeroPageIndirectIndexed, // (zp),Y
	BRK,
	JSR,
	RTI,
	RTS,
	ZeroPageRelative, // BBR and BBS: a zero-page byte, then a branch offset.
	JMPAbsolute,
	JMPAbsoluteIndirect,
	JMPAbsoluteIndexedIndirect,
	SHAZeroPageIndirectIndexed,
	SHxAbsoluteIndexed,
	STP,
	WAI,
	JAM,
};

// Every entry holds an index, even where the mode has none: LDX immediate, for instance, carries
// Y.
enum class Index : uint8_t { X, Y };

// Instructions that touch no data byte carry Modify, which then means nothing.
enum class AccessClass : uint8_t { Read, Modify, Write };

// The defaults describe a jam, so an opcode that no statement filled in would halt the processor
// rather than run as BRK, the operation with value zero.
struct Instruction {
	Operation operation = Operation::JAM;
	AddressingMode mode = AddressingMode::JAM;
	Index index = Index::X;
	AccessClass access = AccessClass::Modify;

	// Entries match only when all four fields do, including an index or access class that has no
	// meaning for the mode.
	constexpr bool operator==(const Instruction &) const = default;
};
// Each enumeration is one byte wide, so the four fields pack without padding; widening one of them
// would fail here.
static_assert(sizeof(Instruction) == 4, "decoding is one four-byte load");

namespace Tables {

using Table = std::array<Instruction, 256>;
using enum Operation;
using Mode = AddressingMode;
using enum AccessClass;

// Overwrites whatever the opcode held before, without complaint. The index comes last so that it
// can be left out, which gives X.
constexpr void set_entry(Table &table, int opcode, Operation operation, Mode mode, AccessClass access,
                         Index index = Index::X) {
	// The tables are constant-evaluated, so an opcode outside 0 to 255 fails the build instead of
	// writing past the array.
	table[std::size_t(opcode)] = Instruction{operation, mode, index, access};
}

// Fills all 256 opcodes. The statements overlap on purpose in a few places, so moving an exception
// above its loop would let the loop overwrite it.
constexpr Table nmos() {
	Table table{};
	const auto set = [&](auto... arguments) { set_entry(table, arguments...); };

	// cc = 01: the eight accumulator operations in every mode but accumulator.
	constexpr Operation group_one[] = {ORA, AND, EOR, ADC, STA, LDA, CMP, SBC};
	// The row becomes the top three bits. ADC is row 3, so its base is 0x60, giving 0x6d for
	// absolute, 0x7d for absolute,X and 0x79 for absolute,Y. Row 4 also writes a store to an
	// immediate at 0x89, which the NOP after the loop must replace.
	for(int row = 0; row < 8; ++row) {
		const int base = row << 5;
		const Operation operation = group_one[row];
		const AccessClass access = operation == STA ? Write : Read;
		set(base | 0x01, operation, Mode::ZeroPageIndexedIndirect, access);
		set(base | 0x05, operation, Mode::ZeroPage, access);
		set(base | 0x09, operation, Mode::Immediate, access);
		set(base | 0x0d, operation, Mode::Absolute, access);
		set(base | 0x11, operation, Mode::ZeroPageIndirectIndexed, access, Index::Y);
		set(base | 0x15, operation, Mode::ZeroPageIndexed, access);
		set(base | 0x19, operation, Mode::AbsoluteIndexed, access, Index::Y);
		set(base | 0x1d, operation, Mode::AbsoluteIndexed, access);
	}
	set(0x89, NOP, Mode::Immediate, Read);

	// cc = 10: shifts, rotates, INC, DEC, STX, LDX, and the implied column A.
	constexpr Operation group_two[] = {ASL, ROL, LSR, ROR};
	// Only rows 0 to 3 are regular enough for a loop. Row 1, for example, puts ROL at 0x26, 0x2a,
	// 0x2e, 0x36 and 0x3e.
	for(int row = 0; row < 4; ++row) {
		const int base = row << 5;
		set(base | 0x06, group_two[row], Mode::ZeroPage, Modify);
		set(base | 0x0a, group_two[row], Mode::Accumulator, Modify);
		set(base | 0x0e, group_two[row], Mode::Absolute, Modify);
		set(base | 0x16, group_two[row], Mode::ZeroPageIndexed, Modify);
		set(base | 0x1e, group_two[row], Mode::AbsoluteIndexed, Modify);
	}
	// DEC and INC get no accumulator form, because 0xca and 0xea in that column are DEX and NOP.
	for(const auto &[base, operation] : {std::pair{0xc0, DEC}, std::pair{0xe0, INC}}) {
		set(base | 0x06, operation, Mode::ZeroPage, Modify);
		set(base | 0x0e, operation, Mode::Absolute, Modify);
		set(base | 0x16, operation, Mode::ZeroPageIndexed, Modify);
		set(base | 0x1e, operation, Mode::AbsoluteIndexed, Modify);
	}
	set(0x86, STX, Mode::ZeroPage, Write, Index::Y);
	set(0x8e, STX, Mode::Absolute, Write, Index::Y);
	set(0x96, STX, Mode::ZeroPageIndexed, Write, Index::Y);
	set(0xa2, LDX, Mode::Immediate, Read, Index::Y);
	set(0xa6, LDX, Mode::ZeroPage, Read, Index::Y);
	set(0xae, LDX, Mode::Absolute, Read, Index::Y);
	set(0xb6, LDX, Mode::ZeroPageIndexed, Read, Index::Y);
	set(0xbe, LDX, Mode::AbsoluteIndexed, Read, Index::Y);
	set(0x8a, TXA, Mode::Implied, Modify);
	set(0x9a, TXS, Mode::Implied, Modify);
	set(0xaa, TAX, Mode::Implied, Modify);
	set(0xba, TSX, Mode::Implied, Modify);
	set(0xca, DEX, Mode::Implied, Modify);
	set(0xea, NOP, Mode::Implied, Read);
	set(0x9e, SHX, Mode::SHxAbsoluteIndexed, Write, Index::Y);
	// These equal the default entry; listing them shows that the jams are intended and not gaps in
	// the table.
	for(int opcode : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xb2, 0xd2, 0xf2}) {
		set(opcode, JAM, Mode::JAM, Modify);
	}
	// Immediate mode makes these NOPs take an operand byte, so the program counter moves on by
	// two.
	for(int opcode : {0x80, 0x82, 0xc2, 0xe2})
		set(opcode, NOP, Mode::Immediate, Read);
	// These are single-byte NOPs that decode exactly like 0xea.
	for(int opcode : {0x1a, 0x3a, 0x5a, 0x7a, 0xda, 0xfa})
		set(opcode, NOP, Mode::Implied, Read);

	// cc = 00: control flow, Y, the flag instructions and the branches.
	set(0x00, BRK, Mode::BRK, Modify);
	set(0x20, JSR, Mode::JSR, Modify);
	set(0x40, RTI, Mode::RTI, Modify);
	set(0x60, RTS, Mode::RTS, Modify);
	set(0x4c, JMP, Mode::JMPAbsolute, Modify);
	set(0x6c, JMP, Mode::JMPAbsoluteIndirect, Modify);
	set(0x08, PHP, Mode::Push, Modify);
	set(0x28, PLP, Mode::Pull, Modify);
	set(0x48, STA, Mode::Push, Write);
	set(0x68, LDA, Mode::Pull, Read);
	set(0x24, BIT, Mode::ZeroPage, Read);
	set(0x2c, BIT, Mode::Absolute, Read);
	set(0x84, STY, Mode::ZeroPage, Write);
	set(0x8c, STY, Mode::Absolute, Write);
	set(0x94, STY, Mode::ZeroPageIndexed, Write);
	set(0x9c, SHY, Mode::SHxAbsoluteIndexed, Write);
	set(0xa0, LDY, Mode::Immediate, Read);
	set(0xa4, LDY, Mode::ZeroPage, Read);
	set(0xac, LDY, Mode::Absolute, Read);
	set(0xb4, LDY, Mode::ZeroPageIndexed, Read);
	set(0xbc, LDY, Mode::AbsoluteIndexed, Read);
	// As with DEC and INC above, the pair differs only in its base: CPY takes 0xc0, 0xc4 and 0xcc,
	// CPX takes 0xe0, 0xe4 and 0xec.
	for(const auto &[base, operation] : {std::pair{0xc0, CPY}, std::pair{0xe0, CPX}}) {
		set(base | 0x00, operation, Mode::Immediate, Read);
		set(base | 0x04, operation, Mode::ZeroPage, Read);
		set(base | 0x0c, operation, Mode::Absolute, Read);
	}
	// Indexed by the high four bits of the opcode. PHP, PLP, STA and LDA at rows 0, 2, 4 and 6
	// only keep the later rows in place and are not used from here.
	constexpr Operation column_eight[] = {PHP, CLC, PLP, SEC, STA, CLI, LDA, SEI,
	                                      DEY, TYA, TAY, CLV, INY, CLD, INX, SED};
	// The skipped rows are 0x08, 0x28, 0x48 and 0x68, already entered as stack pushes and pulls;
	// writing them here would turn them into implied operations with no stack access.
	for(int row = 0; row < 16; ++row) {
		if(row != 0 && row != 2 && row != 4 && row != 6) set(row << 4 | 0x08, column_eight[row], Mode::Implied, Modify);
	}
	constexpr Operation branches[] = {BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ};
	// Branches sit 0x20 apart, so BNE in row 6 lands on 0xd0.
	for(int row = 0; row < 8; ++row)
		set(row << 5 | 0x10, branches[row], Mode::Relative, Modify);
	// The NOPs from here on keep the addressing mode of their column, and with it the instruction
	// length and the operand read, although the value has no use.
	for(int opcode : {0x04, 0x44, 0x64})
		set(opcode, NOP, Mode::ZeroPage, Read);
	for(int opcode : {0x14, 0x34, 0x54, 0x74, 0xd4, 0xf4})
		set(opcode, NOP, Mode::ZeroPageIndexed, Read);
	set(0x0c, NOP, Mode::Absolute, Read);
	for(int opcode : {0x1c, 0x3c, 0x5c, 0x7c, 0xdc, 0xfc})
		set(opcode, NOP, Mode::AbsoluteIndexed, Read);

	// cc = 11: the undocumented combinations of groups one and two.
	constexpr Operation group_three[] = {SLO, RLA, SRE, RRA, SAX, LAX, DCP, ISC};
	// Here too the loop fills slots that the statements after it replace: row 4 enters SAX at
	// 0x93, 0x9b and 0x9f, and row 5 enters LAX at 0xbb.
	for(int row = 0; row < 8; ++row) {
		const int base = row << 5;
		const Operation operation = group_three[row];
		// SAX only stores and LAX only loads; the other six modify memory and then combine the
		// result with A.
		const AccessClass access = operation == SAX ? Write : operation == LAX ? Read : Modify;
		// SAX and LAX index by Y as STX and LDX do, so 0x97 and 0xb7 are zero page,Y while 0x17,
		// SLO, is zero page,X. The (zp),Y and 0x1b columns use Y whatever this says.
		const Index index = (operation == SAX || operation == LAX) ? Index::Y : Index::X;
		set(base | 0x03, operation, Mode::ZeroPageIndexedIndirect, access, index);
		set(base | 0x07, operation, Mode::ZeroPage, access, index);
		set(base | 0x0f, operation, Mode::Absolute, access, index);
		set(base | 0x13, operation, Mode::ZeroPageIndirectIndexed, access, Index::Y);
		set(base | 0x17, operation, Mode::ZeroPageIndexed, access, index);
		set(base | 0x1b, operation, Mode::AbsoluteIndexed, access, Index::Y);
		set(base | 0x1f, operation, Mode::AbsoluteIndexed, access, index);
	}
	set(0x93, SHA, Mode::SHAZeroPageIndirectIndexed, Write, Index::Y);
	set(0x9b, SHS, Mode::SHxAbsoluteIndexed, Write, Index::Y);
	set(0x9f, SHA, Mode::SHxAbsoluteIndexed, Write, Index::Y);
	set(0xbb, LAS, Mode::AbsoluteIndexed, Read, Index::Y);
	// ANC appears twice because 0x0b and 0x2b behave alike, and the SBC at the end makes 0xeb a
	// duplicate of 0xe9.
	constexpr Operation immediates[] = {ANC, ANC, ASR, ARR, ANE, LXA, SBX, SBC};
	for(int row = 0; row < 8; ++row) {
		set(row << 5 | 0x0b, immediates[row], Mode::Immediate, Read);
	}
	return table;
}

// The WDC 65C02's own answers; everything else decodes as on the NMOS part.
constexpr Table wdc65c02() {
	// Starting from the full NMOS table means that any change made there also reaches the 65C02,
	// unless the opcode is replaced below.
	Table table = nmos();
	const auto set = [&](auto... arguments) { set_entry(table, arguments...); };

	// With the zero-page indirect column below, these replace all twelve jams, so no 65C02 opcode
	// decodes to JAM.
	for(int opcode : {0x02, 0x22, 0x42, 0x62})
		set(opcode, NOP, Mode::Immediate, Read);
	// Fills four whole columns. An entry has no field for a bit number, so the eight RMB opcodes
	// decode alike, as do the eight SMB ones: 0x77 is row 7 and gives RMB, 0x87 is row 8 and gives
	// SMB. The loop also puts FastNOP at 0xcb and 0xdb, so WAI and STP have to be set after it.
	for(int row = 0; row < 16; ++row) {
		set(row << 4 | 0x03, FastNOP, Mode::Implied, Modify);
		set(row << 4 | 0x0b, FastNOP, Mode::Implied, Modify);
		set(row << 4 | 0x07, row < 8 ? RMB : SMB, Mode::ZeroPage, Modify);
		set(row << 4 | 0x0f, BBRBBS, Mode::ZeroPageRelative, Modify);
	}
	set(0xcb, WAI, Mode::WAI, Modify);
	set(0xdb, STP, Mode::STP, Modify);

	// The same order as group one, since these opcodes share its rows: LDA in row 5 gives 0xb2.
	constexpr Operation indirect[] = {ORA, AND, EOR, ADC, STA, LDA, CMP, SBC};
	for(int row = 0; row < 8; ++row) {
		set(row << 5 | 0x12, indirect[row], Mode::ZeroPageIndirect, indirect[row] == STA ? Write : Read);
	}

	set(0x04, TSB, Mode::ZeroPage, Modify);
	set(0x0c, TSB, Mode::Absolute, Modify);
	set(0x14, TRB, Mode::ZeroPage, Modify);
	set(0x1c, TRB, Mode::Absolute, Modify);
	set(0x1a, INA, Mode::Implied, Modify);
	set(0x3a, DEA, Mode::Implied, Modify);
	// Only the mode changes; operation, index and access stay as the NMOS table set them. INC and
	// DEC at 0xfe and 0xde are left out and keep the ordinary indexed mode.
	for(int opcode : {0x1e, 0x3e, 0x5e, 0x7e})
		table[std::size_t(opcode)].mode = Mode::FastAbsoluteIndexedModify;
	set(0x34, BIT, Mode::ZeroPageIndexed, Read);
	set(0x3c, BIT, Mode::AbsoluteIndexed, Read);
	set(0x89, BITNoNV, Mode::Immediate, Read);
	set(0x5a, STY, Mode::Push, Write);
	set(0xda, STX, Mode::Push, Write, Index::Y);
	set(0x7a, LDY, Mode::Pull, Read);
	set(0xfa, LDX, Mode::Pull, Read, Index::Y);
	set(0x5c, FastNOP, Mode::AbsoluteIndexed, Modify);
	set(0x64, STZ, Mode::ZeroPage, Write);
	set(0x74, STZ, Mode::ZeroPageIndexed, Write);
	set(0x9c, STZ, Mode::Absolute, Write);
	set(0x9e, STZ, Mode::AbsoluteIndexed, Write);
	set(0x7c, JMP, Mode::JMPAbsoluteIndexedIndirect, Modify);
	set(0x80, BRA, Mode::Relative, Modify);
	return table;
}

// Being inline, each table is a single object shared by every source file that includes this
// header.
inline constexpr Table nmos_table = nmos();
inline constexpr Table wdc65c02_table = wdc65c02();

} // namespace Tables

// The model is a template argument, so the choice of table costs nothing at run time, and a
// byte-wide opcode cannot index outside 256 entries.
template <Model model> constexpr Instruction decode(uint8_t opcode) {
	if constexpr(is_cmos(model)) {
		return Tables::wdc65c02_table[opcode];
	} else {
		return Tables::nmos_table[opcode];
	}
}

} // namespace CPU::MOS6502Mk2
