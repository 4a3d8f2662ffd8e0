#pragma once

#include <cstdint>

// A decoded x86 instruction: what the decoder produces, the instruction text prints and the PC's executor
// performs. It is eight bytes:
//
//   byte 0       the operation
//   byte 1       bits 0..4 the source operand (for Indirect the base register is in bits 0..2);
//                bit 5 an operand word follows; bit 6 a displacement word follows; bit 7 32-bit addressing
//   bytes 2..3   bits 0..4 the destination, encoded as the source; bits 5..7 the index register of a memory
//                operand (4 = none); bits 8..9 the index scale; bits 10..12 the segment (0 ES, 1 CS, 2 SS,
//                3 DS, 4 FS, 5 GS); bit 13 a LOCK prefix was present; bits 14..15 the operation size
//   bytes 4..7   the operand if bit 5 is set, then the displacement if bit 6 is set
//
// Only non-zero operands and displacements are stored; a missing one reads as 0. Both are already
// extended to 16 bits. The 8086 and 80286 use 16-bit addressing only, so bit 7 and the scale stay clear.
namespace InstructionSet::x86 {

// clang-format off
enum class Operation : uint8_t {
	Invalid,

	// Decimal and sign adjustment, coprocessor escape, halt and wait.
	AAA, AAD, AAM, AAS, DAA, DAS, CBW, CWD, ESC, HLT, WAIT,

	// Arithmetic; IMUL_1 is the one-operand form of group 3.
	ADC, ADD, SBB, SUB, MUL, IMUL_1, DIV, IDIV, INC, DEC, IN, OUT,

	// Conditional jumps, in condition-code order.
	JO, JNO, JB, JNB, JZ, JNZ, JBE, JNBE, JS, JNS, JP, JNP, JL, JNL, JLE, JNLE,

	// Control transfer: abs is near through a register or memory, rel near relative, far inter-segment.
	CALLabs, CALLrel, CALLfar, IRET, RETfar, RETnear, JMPabs, JMPrel, JMPfar, JCXZ, INT, INTO,

	LAHF, SAHF, LDS, LES, LEA,

	// String operations; the repeat prefix in front of each selects the form.
	MOVS, MOVS_REP, LODS, LODS_REP, STOS, STOS_REP, CMPS, CMPS_REPE, CMPS_REPNE, SCAS, SCAS_REPE, SCAS_REPNE,

	LOOP, LOOPE, LOOPNE, MOV, NEG, NOT, AND, OR, XOR, NOP, POP, POPF, PUSH, PUSHF,
	RCL, RCR, ROL, ROR, SAL, SAR, SHR, CLC, CLD, CLI, STC, STD, STI, CMC, CMP, TEST, XCHG, XLAT, SALC,

	// Three values that mean different operations on the 8086 and on the 80286.
	SETMOC, SETMO, IDIV_REP,
	BOUND = SETMOC,
	ENTER = SETMO,
	LEAVE = IDIV_REP,

	// The 80186 additions and the 80286's protected-mode instructions.
	INS, INS_REP, OUTS, OUTS_REP, PUSHA, POPA, ARPL, CLTS, LAR, LGDT, SGDT, LIDT, SIDT, LLDT, SLDT, VERR, VERW,
	LMSW, SMSW, LSL, LTR, STR, IMUL_3, LOADALL,
};
// clang-format on

static_assert(uint8_t(Operation::ADC) == 12 && uint8_t(Operation::JO) == 24 && uint8_t(Operation::CALLabs) == 40 &&
                  uint8_t(Operation::LAHF) == 52 && uint8_t(Operation::MOVS) == 57 && uint8_t(Operation::LOOP) == 69 &&
                  uint8_t(Operation::SETMOC) == 102 && uint8_t(Operation::INS) == 105 &&
                  uint8_t(Operation::LOADALL) == 128,
              "the executor and the instruction text index tables by these operation values");

// clang-format off
enum class Source : uint8_t {
	// General registers; as byte operands AL, CL, DL, BL, AH, CH, DH, BH.
	eAX, eCX, eDX, eBX, eSP, eBP, eSI, eDI,
	ES, CS, SS, DS, FS, GS,

	// No operand; as a shift count, a count of 1.
	None,
	// Memory at the 16-bit address held in the displacement; also IN and OUT's immediate port number.
	DirectAccess,
	// The operand word.
	Immediate,
	// Memory at index + displacement.
	IndirectNoBase = 23,
	// Memory at base + index + displacement; the base register is added into the low three bits.
	Indirect = 24,
};
// clang-format on

// The Indirect source with its base register folded in, and the parts of such a source.
constexpr Source indirect(Source base) { return Source(uint8_t(Source::Indirect) + uint8_t(base)); }
constexpr bool is_indirect(Source source) { return source >= Source::Indirect; }
constexpr Source base_register(Source source) { return Source(uint8_t(source) & 7); }

enum class DataSize : uint8_t {
	Byte = 0,
	Word = 1,
	DWord = 2,
	None = 3,
};

enum class AddressSize : uint8_t {
	b16 = 0,
	b32 = 1,
};

class Instruction {
public:
	constexpr Instruction() = default;
	constexpr Instruction(Operation operation, Source source, Source destination, Source index, Source segment,
	                      bool lock, DataSize operation_size, uint16_t displacement, uint16_t operand)
	    : operation_(uint8_t(operation)),
	      source_flags_(uint8_t(uint8_t(source) | (operand ? HasOperand : 0) | (displacement ? HasDisplacement : 0))),
	      destination_word_(uint16_t(uint8_t(destination) | (uint8_t(index) << 5) |
	                                 ((uint8_t(segment) - uint8_t(Source::ES)) << 10) | (lock ? 1 << 13 : 0) |
	                                 (uint8_t(operation_size) << 14))),
	      extensions_{operand ? operand : displacement, operand ? displacement : uint16_t(0)} {}

	// The 80286's answer to an instruction that runs past its length limit: Invalid, but with bit 0 of
	// the source set to ask for a general-protection fault whose error code is the destination word.
	static constexpr Instruction general_protection(uint16_t error_code) {
		Instruction instruction;
		instruction.source_flags_ = 1;
		instruction.destination_word_ = error_code;
		return instruction;
	}
	constexpr bool raises_general_protection() const {
		return operation() == Operation::Invalid && (source_flags_ & 1);
	}
	constexpr uint16_t error_code() const { return destination_word_; }

	constexpr Operation operation() const { return Operation(operation_); }
	constexpr DataSize operation_size() const { return DataSize(destination_word_ >> 14); }
	constexpr AddressSize address_size() const { return AddressSize(source_flags_ >> 7); }

	// Operands: for Indirect, the base register is in the low three bits (see base_register).
	constexpr Source source() const { return Source(source_flags_ & 0x1f); }
	constexpr Source destination() const { return Source(destination_word_ & 0x1f); }
	// The index register of a memory operand: the register of IndirectNoBase; for Indirect the second
	// register, eSP meaning none.
	constexpr Source index() const { return Source((destination_word_ >> 5) & 7); }
	constexpr int scale() const { return (destination_word_ >> 8) & 3; }
	// ES, CS, SS, DS (or FS, GS): the override if the instruction had one, otherwise the default.
	constexpr Source segment() const { return Source(uint8_t(Source::ES) + ((destination_word_ >> 10) & 7)); }
	constexpr bool lock() const { return destination_word_ & (1 << 13); }

	constexpr bool has_operand() const { return source_flags_ & HasOperand; }
	constexpr bool has_displacement() const { return source_flags_ & HasDisplacement; }
	constexpr uint16_t operand() const { return has_operand() ? extensions_[0] : 0; }
	constexpr int16_t displacement() const {
		return has_displacement() ? int16_t(extensions_[has_operand() ? 1 : 0]) : 0;
	}

	constexpr bool operator==(const Instruction &) const = default;

private:
	static constexpr uint8_t HasOperand = 1 << 5;
	static constexpr uint8_t HasDisplacement = 1 << 6;

	uint8_t operation_ = 0;
	uint8_t source_flags_ = 0;
	uint16_t destination_word_ = 0;
	uint16_t extensions_[2]{};
};

static_assert(sizeof(Instruction) == 8, "the PC's executor keeps decoded instructions as eight-byte records");

} // namespace InstructionSet::x86
