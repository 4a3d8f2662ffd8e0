#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace Analyser::Static::Disassembler {

// How far a walk goes: `Recursive` follows only the code that control flow reaches from the entry
// points; `Exhaustive` also goes on after every unconditional jump or return, at the byte that
// follows it, once everything reachable has been walked.
enum class Approach : int32_t {
	Recursive = 0,
	Exhaustive = 1,
};

// One decoded Z80 instruction: what it does, named by where it reads from and writes to.
struct InstructionZ80 {
	enum class Operation : int32_t {
		NOP,
		EXAFAF,
		EXX,
		EX,
		LD,
		HALT,
		ADD,
		ADC,
		SUB,
		SBC,
		AND,
		XOR,
		OR,
		CP,
		INC,
		DEC,
		RLCA,
		RRCA,
		RLA,
		RRA,
		DAA,
		CPL,
		SCF,
		CCF,
		RLD,
		RRD,
		DJNZ,
		JR,
		JP,
		CALL,
		RST,
		RET,
		RETI,
		RETN,
		PUSH,
		POP,
		IN,
		OUT,
		EI,
		DI,
		RLC,
		RRC,
		RL,
		RR,
		SLA,
		SRA,
		SLL,
		SRL,
		BIT,
		RES,
		SET,
		LDI,
		CPI,
		INI,
		OUTI,
		LDD,
		CPD,
		IND,
		OUTD,
		LDIR,
		CPIR,
		INIR,
		OTIR,
		LDDR,
		CPDR,
		INDR,
		OTDR,
		NEG,
		IM,
		Invalid,
	};
	enum class Condition : int32_t { None, NZ, Z, NC, C, PO, PE, P, M };
	// `Operand` is the immediate value in `operand`; `Absolute` is memory or a port at `operand`. There is
	// no location for the whole of IX or IY: LD IX,nn is recorded as a load of HL.
	enum class Location : int32_t {
		B,
		C,
		D,
		E,
		H,
		L,
		HLIndirect,
		A,
		I,
		R,
		BC,
		DE,
		HL,
		SP,
		AF,
		Operand,
		IndexedIX,
		IndexedIY,
		IXh,
		IXl,
		IYh,
		IYl,
		Absolute,
		BCIndirect,
		DEIndirect,
		SPIndirect,
		None,
	};

	uint16_t address = 0; // of the first byte, prefixes included
	Operation operation = Operation::NOP;
	Condition condition = Condition::None;
	Location source = Location::None;
	Location destination = Location::None;
	// A byte or word of immediate data; the signed displacement of DJNZ and JR; the bit number of BIT,
	// RES and SET; RST's destination; IM's mode.
	int32_t operand = 0;
	int32_t offset = 0; // the signed displacement of an IndexedIX or IndexedIY location
};

// What a walk found: every instruction, where runs started, and the fixed addresses read and written,
// split by whether the mapper places them inside the image. No Z80 instruction both reads and writes a
// fixed address, so the two sets of modifies stay empty.
struct DisassemblyZ80 {
	// In address order, each address once. A walk of a whole page finds thousands, so they lie in one
	// block rather than an allocation apiece.
	std::vector<InstructionZ80> instructions;
	std::set<uint16_t> external_entry_points;
	std::set<uint16_t> internal_entry_points;
	std::set<uint16_t> external_writes;
	std::set<uint16_t> external_reads;
	std::set<uint16_t> external_modifies;
	std::set<uint16_t> internal_writes;
	std::set<uint16_t> internal_reads;
	std::set<uint16_t> internal_modifies;
};

// Walks Z80 code in `memory` from `entry_points`, following jumps, calls and restarts. `address_mapper`
// turns a Z80 address into an offset into `memory`; an offset at or beyond its size is outside the
// image. Work is bounded by the image: each address is decoded at most once.
DisassemblyZ80 DisassembleZ80(const std::vector<uint8_t> &memory, const std::function<size_t(uint16_t)> &address_mapper,
                              std::vector<uint16_t> entry_points, Approach approach);

} // namespace Analyser::Static::Disassembler
