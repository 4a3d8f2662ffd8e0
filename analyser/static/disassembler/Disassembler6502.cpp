/*
 * Turns 6502 machine code into a map of decoded instructions plus sets of the addresses it enters,
 * reads, writes and modifies. Opcodes are looked up in a table for the operation, while the
 * addressing mode, and from it the operand's length, is worked out from the opcode's bits. A
 * walker keeps a stack of addresses still to visit. It decodes in a straight line from each one,
 * and pushes the branch, call and jump targets it meets back on the stack until none is left.
 */
#include "analyser/static/disassembler/Disassembler6502.hpp"

#include <array>

using namespace Analyser::Static::Disassembler;

namespace {

using Operation6502 = Instruction6502::Operation;
using AddressingMode = Instruction6502::AddressingMode;

// The NMOS opcode matrix, row by row (high nibble), including the undocumented operations.
// clang-format off
constexpr Operation6502 operations[256] = {
#define O(x) Operation6502::x
	O(BRK), O(ORA), O(KIL), O(SLO), O(NOP), O(ORA), O(ASL), O(SLO), O(PHP), O(ORA), O(ASL), O(ANC), O(NOP), O(ORA), O(ASL), O(SLO),
	O(BPL), O(ORA), O(KIL), O(SLO), O(NOP), O(ORA), O(ASL), O(SLO), O(CLC), O(ORA), O(NOP), O(SLO), O(NOP), O(ORA), O(ASL), O(SLO),
	O(JSR), O(AND), O(KIL), O(RLA), O(BIT), O(AND), O(ROL), O(RLA), O(PLP), O(AND), O(ROL), O(ANC), O(BIT), O(AND), O(ROL), O(RLA),
	O(BMI), O(AND), O(KIL), O(RLA), O(NOP), O(AND), O(ROL), O(RLA), O(SEC), O(AND), O(NOP), O(RLA), O(NOP), O(AND), O(ROL), O(RLA),
	O(RTI), O(EOR), O(KIL), O(SRE), O(NOP), O(EOR), O(LSR), O(SRE), O(PHA), O(EOR), O(LSR), O(ALR), O(JMP), O(EOR), O(LSR), O(SRE),
	O(BVC), O(EOR), O(KIL), O(SRE), O(NOP), O(EOR), O(LSR), O(SRE), O(CLI), O(EOR), O(NOP), O(SRE), O(NOP), O(EOR), O(LSR), O(SRE),
	O(RTS), O(ADC), O(KIL), O(RRA), O(NOP), O(ADC), O(ROR), O(RRA), O(PLA), O(ADC), O(ROR), O(ARR), O(JMP), O(ADC), O(ROR), O(RRA),
	O(BVS), O(ADC), O(KIL), O(RRA), O(NOP), O(ADC), O(ROR), O(RRA), O(SEI), O(ADC), O(NOP), O(RRA), O(NOP), O(ADC), O(ROR), O(RRA),
	O(NOP), O(STA), O(NOP), O(SAX), O(STY), O(STA), O(STX), O(SAX), O(DEY), O(NOP), O(TXA), O(ANE), O(STY), O(STA), O(STX), O(SAX),
	O(BCC), O(STA), O(KIL), O(SHA), O(STY), O(STA), O(STX), O(SAX), O(TYA), O(STA), O(TXS), O(TAS), O(SHY), O(STA), O(SHX), O(SHA),
	O(LDY), O(LDA), O(LDX), O(LAX), O(LDY), O(LDA), O(LDX), O(LAX), O(TAY), O(LDA), O(TAX), O(LAX), O(LDY), O(LDA), O(LDX), O(LAX),
	O(BCS), O(LDA), O(KIL), O(LAX), O(LDY), O(LDA), O(LDX), O(LAX), O(CLV), O(LDA), O(TSX), O(LAS), O(LDY), O(LDA), O(LDX), O(LAX),
	O(CPY), O(CMP), O(NOP), O(DCP), O(CPY), O(CMP), O(DEC), O(DCP), O(INY), O(CMP), O(DEX), O(SBX), O(CPY), O(CMP), O(DEC), O(DCP),
	O(BNE), O(CMP), O(KIL), O(DCP), O(NOP), O(CMP), O(DEC), O(DCP), O(CLD), O(CMP), O(NOP), O(DCP), O(NOP), O(CMP), O(DEC), O(DCP),
	O(CPX), O(SBC), O(NOP), O(ISC), O(CPX), O(SBC), O(INC), O(ISC), O(INX), O(SBC), O(NOP), O(SBC), O(CPX), O(SBC), O(INC), O(ISC),
	O(BEQ), O(SBC), O(KIL), O(ISC), O(NOP), O(SBC), O(INC), O(ISC), O(SED), O(SBC), O(NOP), O(ISC), O(NOP), O(SBC), O(INC), O(ISC),
#undef O
};
// clang-format on

// The addressing mode follows the opcode's column (its low five bits), with a few exceptions.
constexpr AddressingMode addressing_mode(uint8_t opcode) {
	switch(opcode & 0x1f) {
	case 0x00:
		// From 0x80 up this column holds 0x80, 0xa0, 0xc0 and 0xe0, which take an immediate byte;
		// below it are BRK, RTI and RTS with no operand, and JSR (0x20) with a two-byte address.
		if(opcode >= 0x80) return AddressingMode::Immediate;
		return opcode == 0x20 ? AddressingMode::Absolute : AddressingMode::Implied;
	case 0x01:
	case 0x03:
		return AddressingMode::IndexedIndirectX;
	case 0x02:
	case 0x09:
	case 0x0b:
		return AddressingMode::Immediate;
	case 0x04:
	case 0x05:
	case 0x06:
	case 0x07:
		return AddressingMode::ZeroPage;
	case 0x0c:
	case 0x0d:
	case 0x0e:
	case 0x0f:
		// 0x4c and 0x6c are both JMP in the operation table, so the mode alone tells the direct
		// jump from the one through a pointer.
		return opcode == 0x6c ? AddressingMode::Indirect : AddressingMode::Absolute;
	case 0x10:
		return AddressingMode::Relative;
	case 0x11:
	case 0x13:
		return AddressingMode::IndirectIndexedY;
	case 0x14:
	case 0x15:
	case 0x16:
	case 0x17:
		// These four are STX, SAX, LDX and LAX, which store or load X and so are indexed by Y
		// instead.
		return (opcode == 0x96 || opcode == 0x97 || opcode == 0xb6 || opcode == 0xb7) ? AddressingMode::ZeroPageY
		                                                                              : AddressingMode::ZeroPageX;
	case 0x19:
	case 0x1b:
		return AddressingMode::AbsoluteY;
	case 0x1c:
	case 0x1d:
	case 0x1e:
	case 0x1f:
		// SHX, SHA, LDX and LAX are indexed by Y here, as in the zero-page columns; SHY (0x9c)
		// keeps X.
		return (opcode == 0x9e || opcode == 0x9f || opcode == 0xbe || opcode == 0xbf) ? AddressingMode::AbsoluteY
		                                                                              : AddressingMode::AbsoluteX;
	// Shifts and rotates of the accumulator, such as 0x0a, have no mode of their own and count as
	// implied.
	default:
		return AddressingMode::Implied; // 0x08, 0x0a, 0x12, 0x18, 0x1a
	}
}

// Bytes that follow the opcode. The default takes in immediate, relative, zero-page and both
// indexed-indirect modes, so a new mode added to the enumeration would count as one byte unless
// listed here.
constexpr int operand_length(AddressingMode mode) {
	switch(mode) {
	case AddressingMode::Implied:
		return 0;
	case AddressingMode::Absolute:
	case AddressingMode::AbsoluteX:
	case AddressingMode::AbsoluteY:
	case AddressingMode::Indirect:
		return 2;
	default:
		return 1;
	}
}

// How an operation uses the memory its operand names. Modify stands for a read followed by a write
// back to the same address.
enum class Access { None, Read, Write, Modify };

// Judges by operation alone, so LDA is a Read even when its operand is immediate; the caller has
// to rule out modes whose operand isn't a plain address.
constexpr Access access(Operation6502 operation) {
	switch(operation) {
	case Operation6502::LAX:
	case Operation6502::AND:
	case Operation6502::EOR:
	case Operation6502::ORA:
	case Operation6502::BIT:
	case Operation6502::ADC:
	case Operation6502::SBC:
	case Operation6502::LAS:
	case Operation6502::LDA:
	case Operation6502::LDX:
	case Operation6502::LDY:
	case Operation6502::CMP:
	case Operation6502::CPX:
	case Operation6502::CPY:
		return Access::Read;

	case Operation6502::SAX:
	case Operation6502::SHA:
	case Operation6502::SHY:
	case Operation6502::SHX:
	case Operation6502::TAS:
	case Operation6502::STA:
	case Operation6502::STX:
	case Operation6502::STY:
		return Access::Write;

	case Operation6502::SLO:
	case Operation6502::RLA:
	case Operation6502::SRE:
	case Operation6502::RRA:
	case Operation6502::DCP:
	case Operation6502::ISC:
	case Operation6502::INC:
	case Operation6502::DEC:
	case Operation6502::ASL:
	case Operation6502::ROL:
	case Operation6502::LSR:
	case Operation6502::ROR:
		return Access::Modify;

	// JSR and JMP land here, which keeps their absolute operands out of the access sets: they are
	// destinations, not data. A NOP with an address operand is likewise not counted.
	default:
		return Access::None;
	}
}

// Operations after which the next byte isn't taken to be code. JMP also ends a run, but is handled
// apart because its target may have to be queued first.
constexpr bool ends_run(Operation6502 operation) {
	return operation == Operation6502::BRK || operation == Operation6502::RTI || operation == Operation6502::RTS ||
	       operation == Operation6502::KIL;
}

// Holds the state of one disassembly. It keeps references to the image and the mapper, so both
// must outlive it, and it serves for a single walk because the result is moved out at the end.
class Walker {
public:
	Walker(const std::vector<uint8_t> &memory, const std::function<size_t(uint16_t)> &mapper)
	    : memory_(memory), mapper_(mapper) {}

	Disassembly6502 walk(std::vector<uint16_t> pending) {
		pending_ = std::move(pending);
		while(!pending_.empty()) {
			const uint16_t entry = pending_.back();
			pending_.pop_back();

			// A target that an earlier run already passed through is dropped here, so it doesn't
			// appear among the internal entry points even though something jumps to it.
			if(result_.instructions.count(entry)) continue;
			if(!is_internal(entry)) {
				result_.external_entry_points.insert(entry);
				continue;
			}
			result_.internal_entry_points.insert(entry);
			run(entry);
		}
		return std::move(result_);
	}

private:
	// One unsigned comparison covers both ends of the image, given a mapper that turns addresses
	// below the start into huge offsets.
	bool is_internal(uint16_t address) const { return mapper_(address) < memory_.size(); }

	// Decodes from `address` until control leaves the straight line. A run that reaches an address
	// already decoded stops there: decoding is a function of the address alone, so going on would
	// repeat exactly what the earlier run found, and would make the work quadratic in the image's size.
	void run(uint16_t address) {
		while(true) {
			// The walk has checked the first address, but a run can also fall off the end of the
			// image.
			if(!is_internal(address)) return;
			const uint8_t opcode = memory_[mapper_(address)];

			Instruction6502 instruction;
			instruction.address = address;
			instruction.operation = operations[opcode];
			instruction.addressing_mode = addressing_mode(opcode);

			uint16_t next = uint16_t(address + 1);
			const int length = operand_length(instruction.addressing_mode);
			for(int byte = 0; byte < length; byte++) {
				// An instruction cut short by the end of the image is left out altogether, since
				// it is stored only once its operand is complete.
				if(!is_internal(next)) return;
				// Low byte first: 0x34 then 0x12 gives 0x1234.
				instruction.operand = uint16_t(instruction.operand | (memory_[mapper_(next)] << (byte * 8)));
				next = uint16_t(next + 1);
			}
			result_.instructions[address] = instruction;

			// Indexed and indirect operands are only a base or a pointer, not the address finally
			// reached, so they are passed over.
			if(instruction.addressing_mode == AddressingMode::Absolute ||
			   instruction.addressing_mode == AddressingMode::ZeroPage) {
				record_access(instruction.operation, instruction.operand);
			}

			const Operation6502 operation = instruction.operation;
			if(instruction.addressing_mode == AddressingMode::Relative) {
				// The displacement is signed and counts from the instruction after the branch: at
				// 0x1000 with operand 0xfb, next is 0x1002 and the target 0x0ffd. The run itself
				// goes on, following the path where the branch isn't taken.
				pending_.push_back(uint16_t(next + int8_t(uint8_t(instruction.operand))));
			} else if(operation == Operation6502::JSR) {
				// The run carries on after the call, on the assumption that the subroutine returns
				// there.
				pending_.push_back(instruction.operand);
			} else if(operation == Operation6502::JMP) {
				// An indirect jump's destination depends on memory at run time, so nothing is
				// queued for it.
				if(instruction.addressing_mode == AddressingMode::Absolute) pending_.push_back(instruction.operand);
				return;
			} else if(ends_run(operation)) {
				return;
			}

			// This also ends a run that wraps from 0xffff to 0 in an image filling the whole
			// address space.
			if(result_.instructions.count(next)) return;
			address = next;
		}
	}

	// Each access goes into exactly one set; a modified address isn't repeated among the reads or
	// writes, so a caller looking for everything that is written has to consult both the writes
	// and the modifies.
	void record_access(Operation6502 operation, uint16_t target) {
		const bool internal = is_internal(target);
		switch(access(operation)) {
		case Access::Read:
			(internal ? result_.internal_reads : result_.external_reads).insert(target);
			break;
		case Access::Write:
			(internal ? result_.internal_writes : result_.external_writes).insert(target);
			break;
		case Access::Modify:
			(internal ? result_.internal_modifies : result_.external_modifies).insert(target);
			break;
		case Access::None:
			break;
		}
	}

	const std::vector<uint8_t> &memory_;
	const std::function<size_t(uint16_t)> &mapper_;
	// Used as a stack: the address pushed last is explored first, starting with the last of the
	// caller's entry points.
	std::vector<uint16_t> pending_;
	Disassembly6502 result_;
};

} // namespace

Disassembly6502 Analyser::Static::Disassembler::Disassemble6502(const std::vector<uint8_t> &memory,
                                                                const std::function<size_t(uint16_t)> &address_mapper,
                                                                std::vector<uint16_t> entry_points) {
	return Walker(memory, address_mapper).walk(std::move(entry_points));
}
