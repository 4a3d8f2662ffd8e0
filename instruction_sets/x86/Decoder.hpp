#pragma once

#include "instruction_sets/x86/Instruction.hpp"
#include "instruction_sets/x86/Model.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace InstructionSet::x86 {

// Turns a byte stream into Instructions, one instruction per completed call, for the 8086 (with its
// undocumented aliases) or the 80286 (with the 80186 additions and the 0x0F page).
//
// Decoding is resumable: an instruction may be handed over in pieces, and the decoder keeps its place
// between calls. decode answers a length and a record:
//   > 0   the instruction is complete; the length counts every byte of it, prefixes and bytes of earlier
//         calls included. An undecodable instruction comes back as an all-zero (Invalid) record whose
//         length runs to the byte that made it undecodable.
//   0     more bytes are needed, how many is not yet known (the input ended among the prefixes, the
//         opcode or the ModRM byte);
//   < 0   exactly -length more bytes (displacement and operand) are needed.
// After a complete instruction the decoder is back in its reset state; otherwise the next call continues
// the same instruction.
//
// Neither model is ever shown more than its length limit of one instruction: the 8086 gives up after
// 65,536 bytes (a segment full of prefixes) with a NOP of that length, the 80286 after 10 with an Invalid
// record asking for a general-protection fault.
template <Model model> class Decoder {
	static_assert(model == Model::i8086 || model == Model::i80286, "decoders exist for the 8086 and the 80286");

public:
	static constexpr uint32_t max_instruction_length = model == Model::i8086 ? 65536 : 10;

	std::pair<int, Instruction> decode(const uint8_t *source, std::size_t length);

private:
	enum class Phase : uint8_t {
		// Prefixes and the opcode.
		Instruction,
		// The second byte of an 80286 0x0F-page opcode.
		PageF,
		ModRegRM,
		DisplacementOrOperand,
		ReadyToPost,
	};

	// How the ModRM byte's register (G) and register-or-memory (E) operands become source and destination,
	// or which group the register field selects an operation from.
	enum class Format : uint8_t {
		MemReg_Reg, // source G, destination E
		Reg_MemReg, // source E, destination G
		MemReg,     // POP: source and destination E
		MemRegMOV,  // MOV E, immediate
		Seg_MemReg, // MOV segment, E
		MemReg_Seg, // MOV E, segment
		Group1,     // ALU operation E, immediate
		Shift,      // rotate or shift E by the count the opcode chose
		Group3,     // TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
		Group4,     // INC, DEC bytes
		Group5,     // INC, DEC, CALL, JMP, PUSH words
		Group6,     // 0x0F 0x00: SLDT .. VERW
		Group7,     // 0x0F 0x01: SGDT .. LMSW
	};

	enum class Repetition : uint8_t { None, Rep, RepNE };

	void decode_opcode(uint8_t opcode);
	void decode_page_f(uint8_t opcode);
	void decode_modregrm(uint8_t modregrm);
	Instruction pack() const;

	// Shorthands for what an opcode sets up.
	void complete(Operation operation, Source source, Source destination, DataSize size);
	void with_modregrm(Operation operation, Format format, DataSize size);
	void with_extension(Operation operation, Source source, Source destination, DataSize size, int displacement_size,
	                    int operand_size);
	void invalid();

	void reset() { *this = Decoder(); }

	Phase phase_ = Phase::Instruction;
	uint32_t consumed_ = 0;

	// The instruction so far.
	Operation operation_ = Operation::Invalid;
	Format format_ = Format::MemReg_Reg;
	Source source_ = Source::None;
	Source destination_ = Source::None;
	Source index_ = Source::eAX;
	DataSize operation_size_ = DataSize::Byte;
	// Refuse a register E operand (LDS, LES, BOUND, and LEA on the 80286).
	bool memory_only_ = false;

	// Prefixes.
	Repetition repetition_ = Repetition::None;
	bool lock_ = false;
	Source segment_override_ = Source::None;

	// Displacement and operand: their sizes in bytes, how a byte of each is extended, and the bytes
	// gathered so far, little-endian, displacement first. An operand can also be implied (INT 3).
	int displacement_size_ = 0;
	int operand_size_ = 0;
	bool sign_extend_displacement_ = true;
	bool sign_extend_operand_ = false;
	int gathered_ = 0;
	uint64_t inward_data_ = 0;
	uint16_t implied_operand_ = 0;
};

extern template class Decoder<Model::i8086>;
extern template class Decoder<Model::i80286>;

using Decoder8086 = Decoder<Model::i8086>;
using Decoder80286 = Decoder<Model::i80286>;

} // namespace InstructionSet::x86
