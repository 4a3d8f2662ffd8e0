/*
 * Turns an opcode word into a packed Instruction without keeping any state. Decoder::decode picks
 * a function by line, that function cuts out the size, register and addressing fields, and form
 * either packs them or answers with the invalid descriptor. Several steps do arithmetic on
 * Operation values, so they depend on the order of that enumeration. Extension words are not read
 * here, and data held in the opcode is not fully copied into the descriptor: a caller that meets a
 * Quick operand still needs the opcode, to pass to quick_value.
 */
#pragma once

// Opcode word to descriptor, for exactly the 68000's instruction set: every opcode that a later
// member of the family added (MOVE from CCR, RTD, MOVEC, MOVES, BKPT, CHK.L, long branches, bit
// fields, long multiply and divide, EXTB, LINK.L, PACK/UNPK...) is Undefined here.
//
// There is no table: a dispatch on the top four bits, a few shifts and at most one test of the
// operands' addressing modes against the set that the instruction form accepts. That is cheap
// enough to do for every instruction the processor starts.

#include "instruction_sets/68000/Instruction.hpp"

#include <cstdint>

namespace InstructionSet::MC68000 {

namespace DecoderDetail {

using Mode = AddressingMode;

// Modes run from 0 to 15, so a set fits in 16 bits and Unchecked accepts them all, None included.
// ImmediateData, 12, becomes 0x1000.
constexpr uint32_t bit(Mode mode) { return 1u << int(mode); }

// Accepted addressing-mode sets, as the programmer's manual names them.
constexpr uint32_t AnyMode =
    bit(Mode::DataRegisterDirect) | bit(Mode::AddressRegisterDirect) | bit(Mode::AddressRegisterIndirect) |
    bit(Mode::AddressRegisterIndirectWithPostincrement) | bit(Mode::AddressRegisterIndirectWithPredecrement) |
    bit(Mode::AddressRegisterIndirectWithDisplacement) | bit(Mode::AddressRegisterIndirectWithIndex8bitDisplacement) |
    bit(Mode::AbsoluteShort) | bit(Mode::AbsoluteLong) | bit(Mode::ProgramCounterIndirectWithDisplacement) |
    bit(Mode::ProgramCounterIndirectWithIndex8bitDisplacement) | bit(Mode::ImmediateData);
// AnyMode has no bit for None, so the unassigned mode 7 registers 5 to 7 fail this set and the
// others built from it.
constexpr uint32_t DataModes = AnyMode & ~bit(Mode::AddressRegisterDirect);
constexpr uint32_t DataAlterableModes =
    DataModes & ~(bit(Mode::ProgramCounterIndirectWithDisplacement) |
                  bit(Mode::ProgramCounterIndirectWithIndex8bitDisplacement) | bit(Mode::ImmediateData));
// Used where a data register destination would collide with another instruction, such as ADDX in
// the ADD line, or does not exist, as in memory shifts.
constexpr uint32_t MemoryAlterableModes = DataAlterableModes & ~bit(Mode::DataRegisterDirect);
// Modes that name an address without stepping a register. MOVEM adds predecrement or postincrement
// back for the one direction that allows it.
constexpr uint32_t ControlModes =
    bit(Mode::AddressRegisterIndirect) | bit(Mode::AddressRegisterIndirectWithDisplacement) |
    bit(Mode::AddressRegisterIndirectWithIndex8bitDisplacement) | bit(Mode::AbsoluteShort) | bit(Mode::AbsoluteLong) |
    bit(Mode::ProgramCounterIndirectWithDisplacement) | bit(Mode::ProgramCounterIndirectWithIndex8bitDisplacement);
constexpr uint32_t ControlAlterableModes = ControlModes & ~(bit(Mode::ProgramCounterIndirectWithDisplacement) |
                                                            bit(Mode::ProgramCounterIndirectWithIndex8bitDisplacement));
// For operands that do not come from an effective-address field.
constexpr uint32_t Unchecked = 0xffff;

// One operand on its way into form. The register must stay within 0..7: the Instruction
// constructor ORs it in below the mode, so a larger number would corrupt the mode.
struct Operand {
	Mode mode;
	int reg;
};

// A six-bit effective-address field: mode in the upper three bits, register in the lower.
constexpr Operand effective_address(int field) {
	constexpr Mode mode7[8] = {Mode::AbsoluteShort,
	                           Mode::AbsoluteLong,
	                           Mode::ProgramCounterIndirectWithDisplacement,
	                           Mode::ProgramCounterIndirectWithIndex8bitDisplacement,
	                           Mode::ImmediateData,
	                           Mode::None,
	                           Mode::None,
	                           Mode::None};
	// Modes 0 to 6 have the same numbers in the enumeration, so a cast is enough; mode 7 uses the
	// register bits as a further selector. Field 0x39 is mode 7, register 1: AbsoluteLong, with
	// the 1 kept as its register.
	const int mode = (field >> 3) & 7, reg = field & 7;
	return {mode == 7 ? mode7[reg] : Mode(mode), reg};
}
constexpr Operand source_ea(uint16_t opcode) { return effective_address(opcode & 0x3f); }
constexpr Operand data_register(int reg) { return {Mode::DataRegisterDirect, reg & 7}; }
constexpr Operand address_register(int reg) { return {Mode::AddressRegisterDirect, reg & 7}; }
// Register 4 is what effective_address gives for an immediate field, 0x3c, so both routes build
// equal descriptors.
constexpr Operand immediate() { return {Mode::ImmediateData, 4}; }
constexpr Operand quick() { return {Mode::Quick, 0}; }
constexpr Operand none() { return {Mode::None, 0}; }
constexpr int xxx(uint16_t opcode) { return (opcode >> 9) & 7; }
constexpr int yyy(uint16_t opcode) { return opcode & 7; }

// Builds the descriptor if each operand's mode is in its accepted set, else the invalid one.
constexpr Instruction form(Operation operation, DataSize size, Operand op0, uint32_t accepted0, Operand op1 = none(),
                           uint32_t accepted1 = Unchecked, int condition = 0, bool privileged = false) {
	// An unassigned addressing field arrives as mode None and passes Unchecked, so a caller that
	// leaves an effective address unchecked must have tested its mode already.
	if(!(accepted0 & bit(op0.mode)) || !(accepted1 & bit(op1.mode))) return Instruction();
	return Instruction(operation, op0.mode, op0.reg, op1.mode, op1.reg, size, condition, privileged);
}

// Relies on the b, w and l forms being adjacent. Size must be 0..2 here: ADDb is 5, so size 1
// gives ADDw, 6, but size 3 would give ADDAw.
constexpr Operation sized(Operation byte_form, int size) { return Operation(int(byte_form) + size); }
constexpr DataSize size_field(uint16_t opcode) { return DataSize((opcode >> 6) & 3); }

// Line 0: immediate operations, bit operations, MOVEP.
constexpr Instruction line0(uint16_t opcode) {
	// These six have an immediate in the destination field, which the general path below would
	// reject, so they are matched first. The SR forms are privileged, the CCR forms are not.
	switch(opcode) {
	case 0x003c:
		return form(Operation::ORItoCCR, DataSize::Byte, immediate(), Unchecked);
	case 0x007c:
		return form(Operation::ORItoSR, DataSize::Word, immediate(), Unchecked, none(), Unchecked, 0, true);
	case 0x023c:
		return form(Operation::ANDItoCCR, DataSize::Byte, immediate(), Unchecked);
	case 0x027c:
		return form(Operation::ANDItoSR, DataSize::Word, immediate(), Unchecked, none(), Unchecked, 0, true);
	case 0x0a3c:
		return form(Operation::EORItoCCR, DataSize::Byte, immediate(), Unchecked);
	case 0x0a7c:
		return form(Operation::EORItoSR, DataSize::Word, immediate(), Unchecked, none(), Unchecked, 0, true);
	default:
		break;
	}

	const int size = (opcode >> 6) & 3;
	// Bit 8 clear means the first operand is an immediate; bits 11..9 then choose the operation.
	if(!(opcode & 0x100)) {
		Operation family = Operation::Undefined;
		switch((opcode >> 9) & 7) {
		case 0:
			family = Operation::ORb;
			break;
		case 1:
			family = Operation::ANDb;
			break;
		case 2:
			family = Operation::SUBb;
			break;
		case 3:
			family = Operation::ADDb;
			break;
		case 5:
			family = Operation::EORb;
			break;
		case 6:
			family = Operation::CMPb;
			break;
		case 4: {
			// Here the size bits choose the operation instead. Their order differs from the
			// enumeration, where BCLR comes before BCHG, so a table is used and not an offset.
			constexpr Operation static_bit[4] = {Operation::BTST, Operation::BCHG, Operation::BCLR, Operation::BSET};
			// BTST, at index 0, does not write, so it may also test program-counter-relative
			// operands. The Byte size makes extension_words count one word for the bit number.
			return form(static_bit[size], DataSize::Byte, immediate(), Unchecked, source_ea(opcode),
			            size ? DataAlterableModes : DataModes & ~bit(Mode::ImmediateData));
		}
		default:
			return Instruction();
		}
		// Must come before sized, which would otherwise turn CMPb into CMPAw.
		if(size == 3) return Instruction();
		// Immediate forms share the operations of the ordinary ones: 0x0640 (ADDI.W to D0) and
		// 0xd07c (ADD.W #imm,D0) give the same descriptor.
		return form(sized(family, size), DataSize(size), immediate(), Unchecked, source_ea(opcode), DataAlterableModes);
	}

	// Mode 1 would be an address register, which bit operations do not accept; MOVEP occupies that
	// space, so it is taken out first. Bit 6 selects long and bit 7 register to memory: 0x0149 has
	// only bit 6 set, giving MOVEP.L (d16,A1),D0.
	if(((opcode >> 3) & 7) == 1) {
		const auto operation = (opcode & 0x40) ? Operation::MOVEPl : Operation::MOVEPw;
		const auto size_of = (opcode & 0x40) ? DataSize::LongWord : DataSize::Word;
		const Operand memory{Mode::AddressRegisterIndirectWithDisplacement, yyy(opcode)};
		if(opcode & 0x80) return form(operation, size_of, data_register(xxx(opcode)), Unchecked, memory, Unchecked);
		return form(operation, size_of, memory, Unchecked, data_register(xxx(opcode)), Unchecked);
	}

	constexpr Operation dynamic_bit[4] = {Operation::BTST, Operation::BCHG, Operation::BCLR, Operation::BSET};
	// With the bit number in a register, BTST accepts an immediate operand too, unlike the form
	// above.
	return form(dynamic_bit[size], DataSize::Byte, data_register(xxx(opcode)), Unchecked, source_ea(opcode),
	            size ? DataAlterableModes : DataModes);
}

// Lines 1, 2 and 3: MOVE and MOVEA.
constexpr Instruction move(uint16_t opcode) {
	constexpr DataSize sizes[4] = {DataSize::Byte, DataSize::Byte, DataSize::LongWord, DataSize::Word};
	const DataSize size = sizes[(opcode >> 12) & 3];
	// The destination field has its register above its mode, so the halves are swapped before
	// decoding. In 0x23c1 they are register 1 and mode 7, which become 0x39, AbsoluteLong: MOVE.L
	// D1,(xxx).L.
	const Operand destination = effective_address(((opcode >> 3) & 0x38) | ((opcode >> 9) & 7));
	if(destination.mode == Mode::AddressRegisterDirect) {
		// Address registers have no byte access, as destination here or as source below.
		if(size == DataSize::Byte) return Instruction();
		return form(size == DataSize::Word ? Operation::MOVEAw : Operation::MOVEAl, size, source_ea(opcode), AnyMode,
		            destination, Unchecked);
	}
	return form(sized(Operation::MOVEb, int(size)), size, source_ea(opcode),
	            size == DataSize::Byte ? DataModes : AnyMode, destination, DataAlterableModes);
}

// Line 4: miscellaneous.
constexpr Instruction line4(uint16_t opcode) {
	// Whole opcodes come first because they lie in mode 6 of the TRAP and LINK group, which the
	// switch further down answers with Undefined. That is also where the unlisted 0x4e74 ends up.
	switch(opcode) {
	case 0x4e70:
		return form(Operation::RESET, DataSize::Byte, none(), Unchecked, none(), Unchecked, 0, true);
	case 0x4e71:
		return form(Operation::NOP, DataSize::Byte, none(), Unchecked);
	case 0x4e72:
		// Byte still counts as one extension word, the new status word.
		return form(Operation::STOP, DataSize::Byte, immediate(), Unchecked, none(), Unchecked, 0, true);
	case 0x4e73:
		return form(Operation::RTE, DataSize::Byte, none(), Unchecked, none(), Unchecked, 0, true);
	case 0x4e75:
		return form(Operation::RTS, DataSize::LongWord, none(), Unchecked);
	case 0x4e76:
		return form(Operation::TRAPV, DataSize::Byte, none(), Unchecked);
	case 0x4e77:
		return form(Operation::RTR, DataSize::Byte, none(), Unchecked);
	default:
		break;
	}

	const Operand ea = source_ea(opcode);
	const int size = (opcode >> 6) & 3;
	// With bit 8 set there are just CHK and LEA. The later EXTB opcodes, such as 0x49c0, look like
	// LEA from a data register, and ControlModes turns them away.
	if(opcode & 0x100) {
		if(size == 2) return form(Operation::CHK, DataSize::Word, ea, DataModes, data_register(xxx(opcode)), Unchecked);
		if(size == 3)
			return form(Operation::LEA, DataSize::LongWord, ea, ControlModes, address_register(xxx(opcode)), Unchecked);
		return Instruction();
	}

	// PEA and MOVEM cannot take a data register, so SWAP and EXT use those encodings. The test
	// must therefore precede the other form in each case.
	const bool register_mode = ((opcode >> 3) & 7) == 0;
	switch((opcode >> 9) & 7) {
	case 0:
		// Size 3 is not a size in this group but marks the status register moves. Reading SR is
		// unprivileged on the 68000, while writing it, in case 3, is privileged.
		if(size == 3) return form(Operation::MOVEfromSR, DataSize::Word, ea, DataAlterableModes);
		return form(sized(Operation::NEGXb, size), DataSize(size), ea, DataAlterableModes);
	case 1:
		if(size == 3) return Instruction();
		return form(sized(Operation::CLRb, size), DataSize(size), ea, DataAlterableModes);
	case 2:
		if(size == 3) return form(Operation::MOVEtoCCR, DataSize::Word, ea, DataModes);
		return form(sized(Operation::NEGb, size), DataSize(size), ea, DataAlterableModes);
	case 3:
		if(size == 3) return form(Operation::MOVEtoSR, DataSize::Word, ea, DataModes, none(), Unchecked, 0, true);
		return form(sized(Operation::NOTb, size), DataSize(size), ea, DataAlterableModes);
	case 4:
		switch(size) {
		case 0:
			return form(Operation::NBCD, DataSize::Byte, ea, DataAlterableModes);
		case 1:
			if(register_mode) return form(Operation::SWAP, DataSize::LongWord, ea, Unchecked);
			return form(Operation::PEA, DataSize::LongWord, ea, ControlModes);
		case 2:
			if(register_mode) return form(Operation::EXTbtow, DataSize::Word, ea, Unchecked);
			// The register list is operand 0 in both directions, matching its mask word, which
			// directly follows the opcode. Direction and transfer width must be taken from the
			// operation, since the size is Word for the long forms too.
			return form(Operation::MOVEMtoMw, DataSize::Word, {Mode::RegisterList, 0}, Unchecked, ea,
			            ControlAlterableModes | bit(Mode::AddressRegisterIndirectWithPredecrement));
		default:
			if(register_mode) return form(Operation::EXTwtol, DataSize::LongWord, ea, Unchecked);
			return form(Operation::MOVEMtoMl, DataSize::Word, {Mode::RegisterList, 0}, Unchecked, ea,
			            ControlAlterableModes | bit(Mode::AddressRegisterIndirectWithPredecrement));
		}
	case 5:
		// 0x4afc, the ILLEGAL opcode, reaches this line with an immediate operand and so becomes
		// Undefined.
		if(size == 3) return form(Operation::TAS, DataSize::Byte, ea, DataAlterableModes);
		return form(sized(Operation::TSTb, size), DataSize(size), ea, DataAlterableModes);
	case 6:
		// Loading registers allows postincrement and program-counter-relative sources, where
		// storing allows predecrement and alterable ones.
		if(size == 2)
			return form(Operation::MOVEMtoRw, DataSize::Word, {Mode::RegisterList, 0}, Unchecked, ea,
			            ControlModes | bit(Mode::AddressRegisterIndirectWithPostincrement));
		if(size == 3)
			return form(Operation::MOVEMtoRl, DataSize::Word, {Mode::RegisterList, 0}, Unchecked, ea,
			            ControlModes | bit(Mode::AddressRegisterIndirectWithPostincrement));
		return Instruction();
	default:
		switch(size) {
		case 1:
			switch((opcode >> 3) & 7) {
			// The TRAP number takes four bits, so it spills into the mode field and covers modes 0
			// and 1: 0x4e4f is TRAP 15.
			case 0:
			case 1:
				return form(Operation::TRAP, DataSize::Byte, quick(), Unchecked);
			case 2:
				return form(Operation::LINKw, DataSize::Word, address_register(yyy(opcode)), Unchecked, immediate(),
				            Unchecked);
			case 3:
				return form(Operation::UNLINK, DataSize::LongWord, address_register(yyy(opcode)), Unchecked);
			// Both USP moves name the address register as operand 0; the operation alone tells the
			// direction.
			case 4:
				return form(Operation::MOVEtoUSP, DataSize::LongWord, address_register(yyy(opcode)), Unchecked, none(),
				            Unchecked, 0, true);
			case 5:
				return form(Operation::MOVEfromUSP, DataSize::LongWord, address_register(yyy(opcode)), Unchecked,
				            none(), Unchecked, 0, true);
			default:
				return Instruction();
			}
		case 2:
			return form(Operation::JSR, DataSize::LongWord, ea, ControlModes);
		case 3:
			return form(Operation::JMP, DataSize::LongWord, ea, ControlModes);
		default:
			return Instruction();
		}
	}
}

// Line 5: ADDQ, SUBQ, Scc, DBcc.
constexpr Instruction line5(uint16_t opcode) {
	const int condition = (opcode >> 8) & 15;
	const int size = (opcode >> 6) & 3;
	if(size == 3) {
		// Scc cannot write to an address register, so mode 1 means DBcc. 0x51c8 has condition 1
		// and register 0: DBcc on D0, with the displacement in the next word.
		if(((opcode >> 3) & 7) == 1)
			return form(Operation::DBcc, DataSize::Word, data_register(yyy(opcode)), Unchecked, immediate(), Unchecked,
			            condition);
		return form(Operation::Scc, DataSize::Byte, source_ea(opcode), DataAlterableModes, none(), Unchecked,
		            condition);
	}

	// This bit belongs to the condition when size is 3, so it is a subtract flag only from here
	// on.
	const bool subtract = opcode & 0x100;
	const Operand destination = source_ea(opcode);
	// ADDQ and SUBQ on an address register use the ADDA and SUBA operations, because they must
	// affect the whole register and leave the condition codes alone.
	if(destination.mode == Mode::AddressRegisterDirect) {
		if(!size) return Instruction();
		const Operation operation = subtract ? (size == 1 ? Operation::SUBAw : Operation::SUBAl)
		                                     : (size == 1 ? Operation::ADDAw : Operation::ADDAl);
		return form(operation, DataSize(size), quick(), Unchecked, destination, Unchecked);
	}
	return form(sized(subtract ? Operation::SUBb : Operation::ADDb, size), DataSize(size), quick(), Unchecked,
	            destination, DataAlterableModes);
}

// Line 6: Bcc, BRA, BSR.
constexpr Instruction line6(uint16_t opcode) {
	const int condition = (opcode >> 8) & 15;
	// A zero low byte says that the displacement is in the following word; otherwise the byte
	// itself is the displacement. 0x6000 takes a word, while 0x60fe holds -2. 0xff is a plain -1
	// here, not a long branch.
	const bool word = !(opcode & 0xff);
	// Condition 1 is "false", which would make a branch that is never taken; the encoding serves
	// as BSR. BRA needs no case of its own, being Bcc with condition 0, "true".
	if(condition == 1) {
		return word ? form(Operation::BSRw, DataSize::Word, immediate(), Unchecked)
		            : form(Operation::BSRb, DataSize::Byte, quick(), Unchecked);
	}
	return word ? form(Operation::Bccw, DataSize::Word, immediate(), Unchecked, none(), Unchecked, condition)
	            : form(Operation::Bccb, DataSize::Byte, quick(), Unchecked, none(), Unchecked, condition);
}

// Line 7: MOVEQ.
constexpr Instruction line7(uint16_t opcode) {
	if(opcode & 0x100) return Instruction();
	// MOVEQ becomes a MOVEl with a Quick source, so 0x70ff loads -1 into D0 through the MOVEl case
	// of quick_value.
	return form(Operation::MOVEl, DataSize::LongWord, quick(), Unchecked, data_register(xxx(opcode)), Unchecked);
}

// Lines 8 and 12 share a layout: OR/AND, DIVU/MULU, DIVS/MULS, SBCD/ABCD, and on line 12 EXG.
constexpr Instruction lines8and12(uint16_t opcode, Operation unsigned_op, Operation signed_op, Operation bcd,
                                  Operation logical_byte) {
	const int size = (opcode >> 6) & 3;
	const Operand ea = source_ea(opcode);
	if(size == 3) {
		return form((opcode & 0x100) ? signed_op : unsigned_op, DataSize::Word, ea, DataModes,
		            data_register(xxx(opcode)), Unchecked);
	}
	// Bit 8 set, size 0 and mode 0 or 1: a register where the memory form of OR or AND cannot have
	// one. Bit 3 then chooses between two data registers and two predecremented addresses. The low
	// register is the source.
	if((opcode & 0x1f0) == 0x100) {
		if(opcode & 8) {
			return form(bcd, DataSize::Byte, {Mode::AddressRegisterIndirectWithPredecrement, yyy(opcode)}, Unchecked,
			            {Mode::AddressRegisterIndirectWithPredecrement, xxx(opcode)}, Unchecked);
		}
		return form(bcd, DataSize::Byte, data_register(yyy(opcode)), Unchecked, data_register(xxx(opcode)), Unchecked);
	}
	if(bcd == Operation::ABCD) {
		// The mask keeps bits 8..3 and drops both registers: 0xc141 gives 0x140, an exchange of D0
		// and D1.
		switch(opcode & 0x1f8) {
		case 0x140:
			return form(Operation::EXG, DataSize::LongWord, data_register(xxx(opcode)), Unchecked,
			            data_register(yyy(opcode)), Unchecked);
		case 0x148:
			return form(Operation::EXG, DataSize::LongWord, address_register(xxx(opcode)), Unchecked,
			            address_register(yyy(opcode)), Unchecked);
		case 0x188:
			return form(Operation::EXG, DataSize::LongWord, data_register(xxx(opcode)), Unchecked,
			            address_register(yyy(opcode)), Unchecked);
		default:
			break;
		}
	}
	// Bit 8 is the direction: set, the data register is the source and memory the destination.
	if(opcode & 0x100) {
		return form(sized(logical_byte, size), DataSize(size), data_register(xxx(opcode)), Unchecked, ea,
		            MemoryAlterableModes);
	}
	return form(sized(logical_byte, size), DataSize(size), ea, DataModes, data_register(xxx(opcode)), Unchecked);
}

// Lines 9 and 13: SUB/ADD, SUBA/ADDA, SUBX/ADDX.
constexpr Instruction lines9and13(uint16_t opcode, Operation byte_form, Operation address_word,
                                  Operation extended_byte) {
	const int size = (opcode >> 6) & 3;
	const Operand ea = source_ea(opcode);
	if(size == 3) {
		// ADDAl and SUBAl directly follow their word forms, so adding bit 8 selects the size.
		return form(Operation(int(address_word) + ((opcode >> 8) & 1)),
		            (opcode & 0x100) ? DataSize::LongWord : DataSize::Word, ea, AnyMode, address_register(xxx(opcode)),
		            Unchecked);
	}
	if((opcode & 0x130) == 0x100) {
		if(opcode & 8) {
			return form(sized(extended_byte, size), DataSize(size),
			            {Mode::AddressRegisterIndirectWithPredecrement, yyy(opcode)}, Unchecked,
			            {Mode::AddressRegisterIndirectWithPredecrement, xxx(opcode)}, Unchecked);
		}
		return form(sized(extended_byte, size), DataSize(size), data_register(yyy(opcode)), Unchecked,
		            data_register(xxx(opcode)), Unchecked);
	}
	if(opcode & 0x100) {
		return form(sized(byte_form, size), DataSize(size), data_register(xxx(opcode)), Unchecked, ea,
		            MemoryAlterableModes);
	}
	// An address register can be a source for word and long, but not for byte.
	return form(sized(byte_form, size), DataSize(size), ea, size ? AnyMode : DataModes, data_register(xxx(opcode)),
	            Unchecked);
}

// Line 11: CMP, CMPA, CMPM, EOR.
constexpr Instruction line11(uint16_t opcode) {
	const int size = (opcode >> 6) & 3;
	const Operand ea = source_ea(opcode);
	if(size == 3) {
		return form((opcode & 0x100) ? Operation::CMPAl : Operation::CMPAw,
		            (opcode & 0x100) ? DataSize::LongWord : DataSize::Word, ea, AnyMode, address_register(xxx(opcode)),
		            Unchecked);
	}
	if(!(opcode & 0x100)) {
		return form(sized(Operation::CMPb, size), DataSize(size), ea, size ? AnyMode : DataModes,
		            data_register(xxx(opcode)), Unchecked);
	}
	// EOR cannot write to an address register, so mode 1 is CMPM. It reuses the CMP operations and
	// differs in having two postincrement operands.
	if(((opcode >> 3) & 7) == 1) {
		return form(sized(Operation::CMPb, size), DataSize(size),
		            {Mode::AddressRegisterIndirectWithPostincrement, yyy(opcode)}, Unchecked,
		            {Mode::AddressRegisterIndirectWithPostincrement, xxx(opcode)}, Unchecked);
	}
	// A data register destination is allowed, unlike for OR and AND in this direction, because EOR
	// has no form that goes the other way.
	return form(sized(Operation::EORb, size), DataSize(size), data_register(xxx(opcode)), Unchecked, ea,
	            DataAlterableModes);
}

// Line 14: shifts and rotates.
constexpr Instruction line14(uint16_t opcode) {
	// Left and right forms of AS, LS, ROX and RO: [type][left].
	constexpr Operation families[4][2] = {
	    {Operation::ASRb, Operation::ASLb},
	    {Operation::LSRb, Operation::LSLb},
	    {Operation::ROXRb, Operation::ROXLb},
	    {Operation::RORb, Operation::ROLb},
	};
	const int left = (opcode >> 8) & 1;
	const int size = (opcode >> 6) & 3;
	// Size 3 marks the memory form, which shifts a word by one bit and has no count operand. Its
	// type is in bits 10..9, not 4..3. For 0xe1d0, ASLb is 69 and adding 3 gives ASLm on (A0).
	if(size == 3) {
		if(opcode & 0x800) return Instruction();
		return form(Operation(int(families[(opcode >> 9) & 3][left]) + 3), DataSize::Word, source_ea(opcode),
		            MemoryAlterableModes);
	}
	const Operation operation = sized(families[(opcode >> 3) & 3][left], size);
	// Bit 5 set takes the count from a data register. Otherwise the raw three bits go in as the
	// operand's register, where 0 still stands for 8: 0xe148 is LSL.W #8,D0, so use quick_value
	// for the count.
	const Operand count = (opcode & 0x20) ? data_register(xxx(opcode)) : Operand{Mode::Quick, xxx(opcode)};
	return form(operation, DataSize(size), count, Unchecked, data_register(yyy(opcode)), Unchecked);
}

} // namespace DecoderDetail

// The entry point. It is constexpr throughout, so opcodes can also be decoded at compile time.
class Decoder {
public:
	// The descriptor for an opcode word; the invalid descriptor (operation Undefined) for anything
	// the 68000 does not implement. Pure.
	static constexpr Instruction decode(uint16_t opcode) {
		using namespace DecoderDetail;
		switch(opcode >> 12) {
		case 0x0:
			return line0(opcode);
		case 0x1:
		case 0x2:
		case 0x3:
			return move(opcode);
		case 0x4:
			return line4(opcode);
		case 0x5:
			return line5(opcode);
		case 0x6:
			return line6(opcode);
		case 0x7:
			return line7(opcode);
		case 0x8:
			return lines8and12(opcode, Operation::DIVU, Operation::DIVS, Operation::SBCD, Operation::ORb);
		case 0x9:
			return lines9and13(opcode, Operation::SUBb, Operation::SUBAw, Operation::SUBXb);
		case 0xb:
			return line11(opcode);
		case 0xc:
			return lines8and12(opcode, Operation::MULU, Operation::MULS, Operation::ABCD, Operation::ANDb);
		case 0xd:
			return lines9and13(opcode, Operation::ADDb, Operation::ADDAw, Operation::ADDXb);
		case 0xe:
			return DecoderDetail::line14(opcode);
		// Both lines give the same descriptor, so a caller that must choose between LineAVector
		// and LineFVector has to look at the opcode.
		default:
			return Instruction(); // Lines A and F.
		}
	}
};

// The value of a Quick operand: MOVEQ data and short branch displacements sign-extended from the
// low byte, the TRAP number from the low four bits, and otherwise bits 11..9 with 0 meaning 8
// (ADDQ and SUBQ data, immediate shift counts).
constexpr int32_t quick_value(uint16_t opcode, Operation operation) {
	// Meaningful only when the descriptor has a Quick operand: an ordinary MOVEl or a shift
	// counted by a register also finds a case here and gets an unrelated number.
	switch(operation) {
	case Operation::MOVEl:
	case Operation::Bccb:
	case Operation::BSRb:
		return int8_t(opcode & 0xff);
	case Operation::TRAP:
		return opcode & 15;
	default: {
		const int value = (opcode >> 9) & 7;
		// 0x5040 has zero in these bits and so adds 8, giving a range of 1 to 8.
		return value ? value : 8;
	}
	}
}

} // namespace InstructionSet::MC68000
