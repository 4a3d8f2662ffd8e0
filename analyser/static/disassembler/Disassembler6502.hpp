#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Analyser::Static::Disassembler {

// One decoded instruction of an NMOS 6502, undocumented opcodes included.
struct Instruction6502 {
	// clang-format off
	enum class Operation : int32_t {
		BRK, JSR, RTI, RTS, JMP, CLC, SEC, CLD, SED, CLI, SEI, CLV, NOP,
		SLO, RLA, SRE, RRA, ALR, ARR, SBX, LAX, DCP, ISC, ANC, ANE, SAX,
		AND, EOR, ORA, BIT, ADC, SBC, SHA, SHY, SHX, TAS, LAS,
		LDA, STA, LDX, STX, LDY, STY,
		BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ,
		CMP, CPX, CPY, INC, DEC, DEX, DEY, INX, INY,
		ASL, ROL, LSR, ROR, TAX, TXA, TAY, TYA, TSX, TXS, PLA, PHA, PLP, PHP,
		KIL,
	};
	enum class AddressingMode : int32_t {
		Absolute, AbsoluteX, AbsoluteY, Immediate, Implied, ZeroPage, ZeroPageX, ZeroPageY,
		Indirect, IndexedIndirectX, IndirectIndexedY, Relative,
	};
	// clang-format on

	uint16_t address = 0;
	Operation operation = Operation::NOP;
	AddressingMode addressing_mode = AddressingMode::Implied;
	// As stored: 0 when implied, the byte for one-byte operands (a branch's raw displacement), else
	// low byte + 256 x high byte.
	uint16_t operand = 0;
};

// What a program was found to do. "Internal" means inside the image under the mapper; everything
// iterates in ascending address order.
struct Disassembly6502 {
	std::map<uint16_t, Instruction6502> instructions;
	std::set<uint16_t> external_entry_points;
	std::set<uint16_t> internal_entry_points;
	std::set<uint16_t> external_writes;
	std::set<uint16_t> external_reads;
	std::set<uint16_t> external_modifies;
	std::set<uint16_t> internal_writes;
	std::set<uint16_t> internal_reads;
	std::set<uint16_t> internal_modifies;
};

// Follows the code of `memory` from each entry point, depth first, through branches, subroutine calls
// and absolute jumps. `address_mapper` turns an address into an offset into `memory`; an offset at or
// beyond its size means the address is not in the image. Only absolute and zero-page operands are
// recorded as reads, writes or modifies; indexed and indirect targets can't be known statically.
//
// Each address is decoded at most once, so the work is bounded by the image's size whatever its
// contents.
Disassembly6502 Disassemble6502(const std::vector<uint8_t> &memory,
                                const std::function<size_t(uint16_t)> &address_mapper,
                                std::vector<uint16_t> entry_points);

} // namespace Analyser::Static::Disassembler
