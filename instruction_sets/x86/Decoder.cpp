// The x86 decoder: how it works.
//
// An instruction is prefixes, an opcode (two bytes for the 80286's 0x0F page), perhaps a ModRM byte, then
// a displacement and an operand of fixed sizes. The decoder walks those phases one byte at a time and keeps
// its phase between calls, because the PC's fetch may stop at the end of a segment or of the address space
// and carry on from the segment's start; only the displacement-and-operand phase knows how many bytes are
// still due, which is why only it answers a negative length.
//
// The opcode switch (a jump table) fills in the operation, operand size and the sources it fixes, and says
// what follows: nothing, a ModRM byte in one of a dozen formats, or a displacement and operand. The ModRM
// byte is a second switch, on the format. Displacement and operand bytes are gathered into one accumulator
// and split and extended when the instruction is packed, so each byte is looked at once.
//
// Real parts never read past their limit of one instruction: the 80286 faults after ten bytes, and
// an 8086 fed nothing but prefixes would keep reading forever, so the decoder stops after a segment's
// worth.
#include "instruction_sets/x86/Decoder.hpp"

#include <algorithm>

namespace InstructionSet::x86 {

namespace {

constexpr Operation alu_operations[8] = {
    Operation::ADD, Operation::OR,  Operation::ADC, Operation::SBB,
    Operation::AND, Operation::SUB, Operation::XOR, Operation::CMP,
};

// Entry 6 is resolved per model: SETMO or SETMOC on the 8086, a second SAL on the 80286.
constexpr Operation shift_operations[8] = {
    Operation::ROL, Operation::ROR, Operation::RCL, Operation::RCR,
    Operation::SAL, Operation::SHR, Operation::SAL, Operation::SAR,
};

constexpr Operation group3_operations[8] = {
    Operation::TEST, Operation::TEST,   Operation::NOT, Operation::NEG,
    Operation::MUL,  Operation::IMUL_1, Operation::DIV, Operation::IDIV,
};

// The 80286 refuses reg 7 (on the 8086 it is a second PUSH).
constexpr Operation group5_operations[8] = {
    Operation::INC,    Operation::DEC,    Operation::CALLabs, Operation::CALLfar,
    Operation::JMPabs, Operation::JMPfar, Operation::PUSH,    Operation::PUSH,
};

constexpr Operation group6_operations[8] = {
    Operation::SLDT, Operation::STR,  Operation::LLDT,    Operation::LTR,
    Operation::VERR, Operation::VERW, Operation::Invalid, Operation::Invalid,
};

constexpr Operation group7_operations[8] = {
    Operation::SGDT, Operation::SIDT,    Operation::LGDT, Operation::LIDT,
    Operation::SMSW, Operation::Invalid, Operation::LMSW, Operation::Invalid,
};

// The memory forms of rm in 16-bit addressing; rm 6 with mod 0 is a direct address instead of [BP].
struct MemoryForm {
	Source source;
	Source index;
};
constexpr MemoryForm memory_forms[8] = {
    {indirect(Source::eBX), Source::eSI},  {indirect(Source::eBX), Source::eDI},  {indirect(Source::eBP), Source::eSI},
    {indirect(Source::eBP), Source::eDI},  {Source::IndirectNoBase, Source::eSI}, {Source::IndirectNoBase, Source::eDI},
    {indirect(Source::eBP), Source::eSP}, // no index
    {Source::IndirectNoBase, Source::eBX},
};

constexpr Operation jump(uint8_t opcode) { return Operation(uint8_t(Operation::JO) + (opcode & 0xf)); }

constexpr DataSize width(uint8_t opcode) { return (opcode & 1) ? DataSize::Word : DataSize::Byte; }
constexpr int bytes(DataSize size) { return size == DataSize::Word ? 2 : 1; }

uint16_t extend(uint64_t value, int size, bool sign_extend) {
	if(size == 1) {
		return sign_extend ? uint16_t(int16_t(int8_t(value))) : uint16_t(value & 0xff);
	}
	return uint16_t(value);
}

} // namespace

template <Model model> std::pair<int, Instruction> Decoder<model>::decode(const uint8_t *source, std::size_t length) {
	// Input beyond the length limit is never looked at.
	const uint8_t *const end = source + std::min<std::size_t>(length, max_instruction_length - consumed_);

	while(source != end && phase_ == Phase::Instruction) {
		++consumed_;
		decode_opcode(*source++);
	}
	if(source != end && phase_ == Phase::PageF) {
		++consumed_;
		decode_page_f(*source++);
	}
	if(source != end && phase_ == Phase::ModRegRM) {
		++consumed_;
		decode_modregrm(*source++);
	}

	int outstanding = 0;
	if(phase_ == Phase::DisplacementOrOperand) {
		const int due = displacement_size_ + operand_size_;
		const int available = int(std::min<std::ptrdiff_t>(end - source, due - gathered_));
		for(int c = 0; c < available; c++) {
			inward_data_ |= uint64_t(*source++) << (8 * gathered_++);
		}
		consumed_ += uint32_t(available);
		outstanding = due - gathered_;
		if(!outstanding) {
			phase_ = Phase::ReadyToPost;
		}
	}

	if(phase_ == Phase::ReadyToPost) {
		const auto result = std::make_pair(int(consumed_), pack());
		reset();
		return result;
	}

	if(consumed_ == max_instruction_length) {
		reset();
		if constexpr(model == Model::i8086) {
			return std::make_pair(int(max_instruction_length),
			                      Instruction(Operation::NOP, Source::None, Source::None, Source::eAX, Source::DS,
			                                  false, DataSize::None, 0, 0));
		} else {
			return std::make_pair(int(max_instruction_length), Instruction::general_protection(0));
		}
	}

	// Ask only for bytes up to the limit; if the instruction needs more, those bytes end it.
	return std::make_pair(-std::min(outstanding, int(max_instruction_length - consumed_)), Instruction());
}

template <Model model>
void Decoder<model>::complete(Operation operation, Source source, Source destination, DataSize size) {
	operation_ = operation;
	source_ = source;
	destination_ = destination;
	operation_size_ = size;
	phase_ = Phase::ReadyToPost;
}

template <Model model> void Decoder<model>::with_modregrm(Operation operation, Format format, DataSize size) {
	operation_ = operation;
	format_ = format;
	operation_size_ = size;
	phase_ = Phase::ModRegRM;
}

template <Model model>
void Decoder<model>::with_extension(Operation operation, Source source, Source destination, DataSize size,
                                    int displacement_size, int operand_size) {
	operation_ = operation;
	source_ = source;
	destination_ = destination;
	operation_size_ = size;
	displacement_size_ = displacement_size;
	operand_size_ = operand_size;
	phase_ = Phase::DisplacementOrOperand;
}

// The 80286 takes in every byte an undefined ModRM form would have, its displacement and its immediate,
// before it refuses the instruction, so those bytes count towards its ten: an instruction that runs past
// ten bytes is a general-protection fault even if it is undefined too.
template <Model model> void Decoder<model>::invalid() {
	operation_ = Operation::Invalid;
	phase_ = model == Model::i80286 && displacement_size_ + operand_size_ ? Phase::DisplacementOrOperand
	                                                                      : Phase::ReadyToPost;
}

// One line per opcode, as in the datasheet's table.
// clang-format off
template <Model model>
void Decoder<model>::decode_opcode(uint8_t opcode) {
	constexpr bool is_8086 = model == Model::i8086;
	const DataSize w = width(opcode);
	const Source reg = Source(opcode & 7);
	const bool repeated = repetition_ != Repetition::None;

	// The eight ALU operations share one layout in 0x00..0x3F: E,G and G,E in both widths, then the
	// accumulator with an immediate.
	if(opcode < 0x40 && (opcode & 7) < 6) {
		const Operation operation = alu_operations[opcode >> 3];
		switch(opcode & 7) {
		case 0:
		case 1: with_modregrm(operation, Format::MemReg_Reg, w); return;
		case 2:
		case 3: with_modregrm(operation, Format::Reg_MemReg, w); return;
		default: with_extension(operation, Source::Immediate, Source::eAX, w, 0, bytes(w)); return;
		}
	}

	switch(opcode >> 3) {
	case 0x40 >> 3: complete(Operation::INC, reg, reg, DataSize::Word); return;
	case 0x48 >> 3: complete(Operation::DEC, reg, reg, DataSize::Word); return;
	case 0x50 >> 3: complete(Operation::PUSH, reg, reg, DataSize::Word); return;
	case 0x58 >> 3: complete(Operation::POP, reg, reg, DataSize::Word); return;
	case 0x70 >> 3:
	case 0x78 >> 3: with_extension(jump(opcode), Source::None, Source::None, DataSize::Byte, 1, 0); return;
	case 0xb0 >> 3: with_extension(Operation::MOV, Source::Immediate, reg, DataSize::Byte, 0, 1); return;
	case 0xb8 >> 3: with_extension(Operation::MOV, Source::Immediate, reg, DataSize::Word, 0, 2); return;
	case 0xd8 >> 3: with_modregrm(Operation::ESC, Format::Reg_MemReg, DataSize::Word); return;
	default: break;
	}

	// The 8086 decodes 0x60..0x6F as a second copy of the conditional jumps.
	if(is_8086 && (opcode & 0xf0) == 0x60) {
		with_extension(jump(opcode), Source::None, Source::None, DataSize::Byte, 1, 0);
		return;
	}

	switch(opcode) {
	// Prefixes: a later one of a kind replaces an earlier.
	case 0x26: segment_override_ = Source::ES; return;
	case 0x2e: segment_override_ = Source::CS; return;
	case 0x36: segment_override_ = Source::SS; return;
	case 0x3e: segment_override_ = Source::DS; return;
	case 0xf0: lock_ = true; return;
	case 0xf2: repetition_ = Repetition::RepNE; return;
	case 0xf3: repetition_ = Repetition::Rep; return;

	case 0x06: complete(Operation::PUSH, Source::ES, Source::None, DataSize::Word); return;
	case 0x0e: complete(Operation::PUSH, Source::CS, Source::None, DataSize::Word); return;
	case 0x16: complete(Operation::PUSH, Source::SS, Source::None, DataSize::Word); return;
	case 0x1e: complete(Operation::PUSH, Source::DS, Source::None, DataSize::Word); return;
	case 0x07: complete(Operation::POP, Source::None, Source::ES, DataSize::Word); return;
	case 0x17: complete(Operation::POP, Source::None, Source::SS, DataSize::Word); return;
	case 0x1f: complete(Operation::POP, Source::None, Source::DS, DataSize::Word); return;
	case 0x0f:
		if constexpr(is_8086) {
			complete(Operation::POP, Source::None, Source::CS, DataSize::Word);
		} else {
			phase_ = Phase::PageF;
		}
		return;

	case 0x27: complete(Operation::DAA, Source::None, Source::None, DataSize::Byte); return;
	case 0x2f: complete(Operation::DAS, Source::None, Source::None, DataSize::Byte); return;
	case 0x37: complete(Operation::AAA, Source::None, Source::None, DataSize::Word); return;
	case 0x3f: complete(Operation::AAS, Source::None, Source::None, DataSize::Word); return;

	// 0x60..0x6F: the 80186 additions; 0x64..0x67 are undefined.
	case 0x60: complete(Operation::PUSHA, Source::None, Source::None, DataSize::Word); return;
	case 0x61: complete(Operation::POPA, Source::None, Source::None, DataSize::Word); return;
	case 0x62:
		memory_only_ = true;
		with_modregrm(Operation::BOUND, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0x63: with_modregrm(Operation::ARPL, Format::MemReg_Reg, DataSize::Word); return;
	case 0x68: with_extension(Operation::PUSH, Source::Immediate, Source::None, DataSize::Word, 0, 2); return;
	case 0x69:
		operand_size_ = 2;
		with_modregrm(Operation::IMUL_3, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0x6a:
		sign_extend_operand_ = true;
		with_extension(Operation::PUSH, Source::Immediate, Source::None, DataSize::Word, 0, 1);
		return;
	case 0x6b:
		operand_size_ = 1;
		sign_extend_operand_ = true;
		with_modregrm(Operation::IMUL_3, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0x6c:
	case 0x6d: complete(repeated ? Operation::INS_REP : Operation::INS, Source::None, Source::None, w); return;
	case 0x6e:
	case 0x6f: complete(repeated ? Operation::OUTS_REP : Operation::OUTS, Source::None, Source::None, w); return;

	// Group 1; the immediate of all four is sign-extended, so 0x80's byte comes out as a 16-bit value too.
	case 0x80:
	case 0x82:
	case 0x83:
		operand_size_ = 1;
		sign_extend_operand_ = true;
		with_modregrm(Operation::Invalid, Format::Group1, w);
		return;
	case 0x81:
		operand_size_ = 2;
		sign_extend_operand_ = true;
		with_modregrm(Operation::Invalid, Format::Group1, w);
		return;

	case 0x84:
	case 0x85: with_modregrm(Operation::TEST, Format::MemReg_Reg, w); return;
	case 0x86:
	case 0x87: with_modregrm(Operation::XCHG, Format::Reg_MemReg, w); return;
	case 0x88:
	case 0x89: with_modregrm(Operation::MOV, Format::MemReg_Reg, w); return;
	case 0x8a:
	case 0x8b: with_modregrm(Operation::MOV, Format::Reg_MemReg, w); return;
	case 0x8c: with_modregrm(Operation::MOV, Format::MemReg_Seg, DataSize::Word); return;
	// The 8086 gives LEA of a register the register's value; the 80286 refuses it.
	case 0x8d:
		memory_only_ = !is_8086;
		with_modregrm(Operation::LEA, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0x8e: with_modregrm(Operation::MOV, Format::Seg_MemReg, DataSize::Word); return;
	case 0x8f: with_modregrm(Operation::POP, Format::MemReg, DataSize::Word); return;

	case 0x90: complete(Operation::NOP, Source::None, Source::None, DataSize::Byte); return;
	case 0x91:
	case 0x92:
	case 0x93:
	case 0x94:
	case 0x95:
	case 0x96:
	case 0x97: complete(Operation::XCHG, Source::eAX, reg, DataSize::Word); return;
	case 0x98: complete(Operation::CBW, Source::None, Source::None, DataSize::Word); return;
	case 0x99: complete(Operation::CWD, Source::None, Source::None, DataSize::Word); return;
	// Far pointers: the offset word comes first and lands in the displacement, the segment in the operand.
	case 0x9a: with_extension(Operation::CALLfar, Source::None, Source::Immediate, DataSize::Word, 2, 2); return;
	case 0x9b: complete(Operation::WAIT, Source::None, Source::None, DataSize::Byte); return;
	case 0x9c: complete(Operation::PUSHF, Source::None, Source::None, DataSize::Word); return;
	case 0x9d: complete(Operation::POPF, Source::None, Source::None, DataSize::Word); return;
	case 0x9e: complete(Operation::SAHF, Source::None, Source::None, DataSize::Byte); return;
	case 0x9f: complete(Operation::LAHF, Source::None, Source::None, DataSize::Byte); return;

	case 0xa0:
	case 0xa1: with_extension(Operation::MOV, Source::DirectAccess, Source::eAX, w, 2, 0); return;
	case 0xa2:
	case 0xa3: with_extension(Operation::MOV, Source::eAX, Source::DirectAccess, w, 2, 0); return;
	case 0xa4:
	case 0xa5: complete(repeated ? Operation::MOVS_REP : Operation::MOVS, Source::None, Source::None, w); return;
	case 0xa6:
	case 0xa7:
		complete(repetition_ == Repetition::Rep ? Operation::CMPS_REPE
			: repetition_ == Repetition::RepNE ? Operation::CMPS_REPNE : Operation::CMPS,
			Source::None, Source::None, w);
		return;
	case 0xa8:
	case 0xa9: with_extension(Operation::TEST, Source::Immediate, Source::eAX, w, 0, bytes(w)); return;
	case 0xaa:
	case 0xab: complete(repeated ? Operation::STOS_REP : Operation::STOS, Source::None, Source::None, w); return;
	case 0xac:
	case 0xad: complete(repeated ? Operation::LODS_REP : Operation::LODS, Source::None, Source::None, w); return;
	case 0xae:
	case 0xaf:
		complete(repetition_ == Repetition::Rep ? Operation::SCAS_REPE
			: repetition_ == Repetition::RepNE ? Operation::SCAS_REPNE : Operation::SCAS,
			Source::None, Source::None, w);
		return;

	// The 8086 decodes 0xC0, 0xC1, 0xC8 and 0xC9 as 0xC2, 0xC3, 0xCA and 0xCB; the 80186 gave them new
	// meanings.
	case 0xc0:
	case 0xc1:
		if constexpr(is_8086) {
			if(opcode == 0xc0) {
				with_extension(Operation::RETnear, Source::Immediate, Source::None, DataSize::Word, 0, 2);
			} else {
				complete(Operation::RETnear, Source::None, Source::None, DataSize::Byte);
			}
		} else {
			source_ = Source::Immediate;
			operand_size_ = 1;
			with_modregrm(Operation::Invalid, Format::Shift, w);
		}
		return;
	case 0xc2: with_extension(Operation::RETnear, Source::Immediate, Source::None, DataSize::Word, 0, 2); return;
	case 0xc3: complete(Operation::RETnear, Source::None, Source::None, DataSize::Byte); return;
	case 0xc4:
		memory_only_ = true;
		with_modregrm(Operation::LES, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0xc5:
		memory_only_ = true;
		with_modregrm(Operation::LDS, Format::Reg_MemReg, DataSize::Word);
		return;
	case 0xc6:
	case 0xc7: with_modregrm(Operation::MOV, Format::MemRegMOV, w); return;
	case 0xc8:
		if constexpr(is_8086) {
			with_extension(Operation::RETfar, Source::Immediate, Source::None, DataSize::Word, 0, 2);
		} else {
			// The frame size word, then the nesting level byte.
			with_extension(Operation::ENTER, Source::None, Source::None, DataSize::Byte, 2, 1);
		}
		return;
	case 0xc9:
		if constexpr(is_8086) {
			complete(Operation::RETfar, Source::None, Source::None, DataSize::Word);
		} else {
			complete(Operation::LEAVE, Source::None, Source::None, DataSize::Byte);
		}
		return;
	case 0xca: with_extension(Operation::RETfar, Source::Immediate, Source::None, DataSize::Word, 0, 2); return;
	case 0xcb: complete(Operation::RETfar, Source::None, Source::None, DataSize::Word); return;
	case 0xcc:
		implied_operand_ = 3;
		complete(Operation::INT, Source::Immediate, Source::None, DataSize::Byte);
		return;
	case 0xcd: with_extension(Operation::INT, Source::Immediate, Source::None, DataSize::Byte, 0, 1); return;
	case 0xce: complete(Operation::INTO, Source::None, Source::None, DataSize::Byte); return;
	case 0xcf: complete(Operation::IRET, Source::None, Source::None, DataSize::Byte); return;

	case 0xd0:
	case 0xd1:
		source_ = Source::None;
		with_modregrm(Operation::Invalid, Format::Shift, w);
		return;
	case 0xd2:
	case 0xd3:
		source_ = Source::eCX;
		with_modregrm(Operation::Invalid, Format::Shift, w);
		return;
	case 0xd4: with_extension(Operation::AAM, Source::Immediate, Source::eAX, DataSize::Byte, 0, 1); return;
	case 0xd5: with_extension(Operation::AAD, Source::Immediate, Source::eAX, DataSize::Byte, 0, 1); return;
	case 0xd6: complete(Operation::SALC, Source::None, Source::None, DataSize::Byte); return;
	case 0xd7: complete(Operation::XLAT, Source::None, Source::None, DataSize::Byte); return;

	case 0xe0: with_extension(Operation::LOOPNE, Source::None, Source::None, DataSize::Byte, 1, 0); return;
	case 0xe1: with_extension(Operation::LOOPE, Source::None, Source::None, DataSize::Byte, 1, 0); return;
	case 0xe2: with_extension(Operation::LOOP, Source::None, Source::None, DataSize::Byte, 1, 0); return;
	case 0xe3: with_extension(Operation::JCXZ, Source::None, Source::None, DataSize::Byte, 1, 0); return;
	// A port number is unsigned: 0xE4 0x80 reads port 0x0080.
	case 0xe4:
	case 0xe5:
		sign_extend_displacement_ = false;
		with_extension(Operation::IN, Source::DirectAccess, Source::eAX, w, 1, 0);
		return;
	case 0xe6:
	case 0xe7:
		sign_extend_displacement_ = false;
		with_extension(Operation::OUT, Source::eAX, Source::DirectAccess, w, 1, 0);
		return;
	case 0xe8: with_extension(Operation::CALLrel, Source::None, Source::None, DataSize::Word, 2, 0); return;
	case 0xe9: with_extension(Operation::JMPrel, Source::None, Source::None, DataSize::Word, 2, 0); return;
	case 0xea: with_extension(Operation::JMPfar, Source::None, Source::Immediate, DataSize::Word, 2, 2); return;
	case 0xeb: with_extension(Operation::JMPrel, Source::None, Source::None, DataSize::Byte, 1, 0); return;
	case 0xec:
	case 0xed: complete(Operation::IN, Source::eDX, Source::eAX, w); return;
	case 0xee:
	case 0xef: complete(Operation::OUT, Source::eAX, Source::eDX, w); return;

	case 0xf4: complete(Operation::HLT, Source::None, Source::None, DataSize::Byte); return;
	case 0xf5: complete(Operation::CMC, Source::None, Source::None, DataSize::Byte); return;
	case 0xf6:
	case 0xf7: with_modregrm(Operation::Invalid, Format::Group3, w); return;
	case 0xf8: complete(Operation::CLC, Source::None, Source::None, DataSize::Byte); return;
	case 0xf9: complete(Operation::STC, Source::None, Source::None, DataSize::Byte); return;
	case 0xfa: complete(Operation::CLI, Source::None, Source::None, DataSize::Byte); return;
	case 0xfb: complete(Operation::STI, Source::None, Source::None, DataSize::Byte); return;
	case 0xfc: complete(Operation::CLD, Source::None, Source::None, DataSize::Byte); return;
	case 0xfd: complete(Operation::STD, Source::None, Source::None, DataSize::Byte); return;
	case 0xfe: with_modregrm(Operation::Invalid, Format::Group4, DataSize::Byte); return;
	case 0xff: with_modregrm(Operation::Invalid, Format::Group5, DataSize::Word); return;

	// 0xF1, and on the 80286 0x64..0x67.
	default: invalid(); return;
	}
}

template <Model model>
void Decoder<model>::decode_page_f(uint8_t opcode) {
	switch(opcode) {
	case 0x00: with_modregrm(Operation::Invalid, Format::Group6, DataSize::Word); return;
	case 0x01: with_modregrm(Operation::Invalid, Format::Group7, DataSize::Word); return;
	case 0x02: with_modregrm(Operation::LAR, Format::Reg_MemReg, DataSize::Word); return;
	case 0x03: with_modregrm(Operation::LSL, Format::Reg_MemReg, DataSize::Word); return;
	case 0x05: complete(Operation::LOADALL, Source::None, Source::None, DataSize::Byte); return;
	case 0x06: complete(Operation::CLTS, Source::None, Source::None, DataSize::Byte); return;
	default: invalid(); return;
	}
}
// clang-format on

template <Model model> void Decoder<model>::decode_modregrm(uint8_t modregrm) {
	constexpr bool is_8086 = model == Model::i8086;
	const int mod = modregrm >> 6;
	const int reg = (modregrm >> 3) & 7;
	const int rm = modregrm & 7;

	// The E operand, from mod and rm.
	Source memreg;
	if(mod == 3) {
		if(memory_only_) {
			invalid();
			return;
		}
		memreg = Source(rm);
	} else {
		displacement_size_ = mod;
		if(mod == 0 && rm == 6) {
			memreg = Source::DirectAccess;
			displacement_size_ = 2;
		} else {
			memreg = memory_forms[rm].source;
			index_ = memory_forms[rm].index;
		}
	}

	const Source g = Source(reg);
	switch(format_) {
	case Format::MemReg_Reg:
		source_ = g;
		destination_ = memreg;
		break;
	case Format::Reg_MemReg:
		source_ = memreg;
		destination_ = g;
		break;
	case Format::MemReg:
		// The 8086 ignores the register field, as real parts show by fetching a displacement for every
		// reg value; the 80286 insists on 0.
		if(!is_8086 && reg) {
			invalid();
			return;
		}
		source_ = destination_ = memreg;
		break;
	case Format::MemRegMOV:
		// The 8086 ignores the register field; the 80286 insists on 0, but only after it has counted the
		// immediate among the instruction's bytes.
		operand_size_ = bytes(operation_size_);
		if(!is_8086 && reg) {
			invalid();
			return;
		}
		source_ = Source::Immediate;
		destination_ = memreg;
		break;
	case Format::Seg_MemReg:
		// The 8086 decodes only two bits of segment register; the 80286 refuses the others and a load of CS.
		if(!is_8086 && (reg >= 4 || reg == 1)) {
			invalid();
			return;
		}
		source_ = memreg;
		destination_ = Source(uint8_t(Source::ES) + (reg & 3));
		break;
	case Format::MemReg_Seg:
		if(!is_8086 && reg >= 4) {
			invalid();
			return;
		}
		source_ = Source(uint8_t(Source::ES) + (reg & 3));
		destination_ = memreg;
		break;
	case Format::Group1:
		operation_ = alu_operations[reg];
		source_ = Source::Immediate;
		destination_ = memreg;
		break;
	case Format::Shift:
		// The count source was chosen by the opcode. Reg 6 is undocumented on the 8086: it sets the
		// destination to all ones (if the count, in CL's case, is non-zero).
		operation_ = shift_operations[reg];
		if constexpr(is_8086) {
			if(reg == 6) {
				operation_ = source_ == Source::eCX ? Operation::SETMOC : Operation::SETMO;
			}
		}
		destination_ = memreg;
		break;
	case Format::Group3:
		operation_ = group3_operations[reg];
		if(reg < 2) {
			source_ = Source::Immediate;
			destination_ = memreg;
			operand_size_ = bytes(operation_size_);
		} else {
			source_ = memreg;
			destination_ = Source::None;
		}
		// The 8086's microcode negates the quotient of an IDIV under a repeat prefix.
		if(is_8086 && reg == 7 && repetition_ != Repetition::None) {
			operation_ = Operation::IDIV_REP;
		}
		break;
	case Format::Group4:
		if(reg >= 2) {
			invalid();
			return;
		}
		operation_ = reg ? Operation::DEC : Operation::INC;
		source_ = destination_ = memreg;
		break;
	case Format::Group5:
		// A far call or jump needs a pointer in memory; reg 7 is the 8086's second PUSH.
		if((mod == 3 && (reg == 3 || reg == 5)) || (!is_8086 && reg == 7)) {
			invalid();
			return;
		}
		operation_ = group5_operations[reg];
		source_ = destination_ = memreg;
		break;
	case Format::Group6:
	case Format::Group7:
		operation_ = format_ == Format::Group6 ? group6_operations[reg] : group7_operations[reg];
		if(operation_ == Operation::Invalid) {
			invalid();
			return;
		}
		source_ = destination_ = memreg;
		break;
	}

	phase_ = displacement_size_ + operand_size_ ? Phase::DisplacementOrOperand : Phase::ReadyToPost;
}

template <Model model> Instruction Decoder<model>::pack() const {
	if(operation_ == Operation::Invalid) {
		return Instruction();
	}

	const uint16_t displacement =
	    displacement_size_ ? extend(inward_data_, displacement_size_, sign_extend_displacement_) : 0;
	const uint16_t operand = operand_size_
	                             ? extend(inward_data_ >> (8 * displacement_size_), operand_size_, sign_extend_operand_)
	                             : implied_operand_;

	// Without an override, a memory operand based on BP (or SP) is in the stack segment, one based on DI
	// in the extra segment, everything else in the data segment.
	Source segment = segment_override_;
	if(segment == Source::None) {
		const Source memory = is_indirect(source_) ? source_ : destination_;
		segment = Source::DS;
		if(is_indirect(memory)) {
			switch(base_register(memory)) {
			case Source::eSP:
			case Source::eBP:
				segment = Source::SS;
				break;
			case Source::eDI:
				segment = Source::ES;
				break;
			default:
				break;
			}
		}
	}

	return Instruction(operation_, source_, destination_, index_, segment, lock_, operation_size_, displacement,
	                   operand);
}

template class Decoder<Model::i8086>;
template class Decoder<Model::i80286>;

} // namespace InstructionSet::x86
