/*
 * Gives access to the processor's registers by Register value, with one switch for reading and one
 * for writing. Most byte registers have no storage of their own: they are halves of a 16-bit pair
 * such as bc or ir, so writing one changes what the pair reads back as. The main A and flags
 * differ, A being a separate byte and F being spread over several fields, so AF is put together
 * and taken apart here, while af_dash is held as a packed pair.
 */
#include "processors/z80/Z80.hpp"

using namespace CPU::Z80;

uint16_t ProcessorBase::get_register_value(const Register r) const {
	// Halves come back in the low byte of the result: for a pair of 0x1234, hi gives 0x12 and lo
	// gives 0x34.
	const auto hi = [](uint16_t pair) { return uint16_t(pair >> 8); };
	const auto lo = [](uint16_t pair) { return uint16_t(pair & 0xff); };

	switch(r) {
	case Register::ProgramCounter:
		return program_counter;
	case Register::StackPointer:
		return stack_pointer;
	case Register::A:
		return a;
	case Register::Flags:
		return get_flags();
	case Register::AF:
		return uint16_t((a << 8) | get_flags());
	case Register::B:
		return hi(bc);
	case Register::C:
		return lo(bc);
	case Register::BC:
		return bc;
	case Register::D:
		return hi(de);
	case Register::E:
		return lo(de);
	case Register::DE:
		return de;
	case Register::H:
		return hi(hl);
	case Register::L:
		return lo(hl);
	case Register::HL:
		return hl;
	case Register::ADash:
		return hi(af_dash);
	case Register::FlagsDash:
		return lo(af_dash);
	case Register::AFDash:
		return af_dash;
	case Register::BDash:
		return hi(bc_dash);
	case Register::CDash:
		return lo(bc_dash);
	case Register::BCDash:
		return bc_dash;
	case Register::DDash:
		return hi(de_dash);
	case Register::EDash:
		return lo(de_dash);
	case Register::DEDash:
		return de_dash;
	case Register::HDash:
		return hi(hl_dash);
	case Register::LDash:
		return lo(hl_dash);
	case Register::HLDash:
		return hl_dash;
	case Register::IXh:
		return hi(ix);
	case Register::IXl:
		return lo(ix);
	case Register::IX:
		return ix;
	case Register::IYh:
		return hi(iy);
	case Register::IYl:
		return lo(iy);
	case Register::IY:
		return iy;
	case Register::R:
		return lo(ir);
	case Register::I:
		return hi(ir);
	case Register::IR:
		return ir;
	case Register::IFF1:
		return iff1;
	case Register::IFF2:
		return iff2;
	case Register::IM:
		return uint16_t(interrupt_mode);
	case Register::MemPtr:
		return memptr;
	}
	// Reached when r holds a number that matches no enumerator, as a cast could produce.
	return 0;
}

void ProcessorBase::set_register_value(const Register r, const uint16_t value) {
	// A byte write takes the low byte of value and keeps the other half of the pair. With value
	// 0x1234 and a pair of 0xabcd, the shift followed by narrowing to 16 bits drops 0x12 and
	// leaves 0x34cd.
	const auto set_hi = [value](uint16_t &pair) { pair = uint16_t((pair & 0x00ff) | (value << 8)); };
	// The mask on value stops its upper byte from being merged into the half that must survive:
	// 0x1234 into 0xabcd gives 0xab34.
	const auto set_lo = [value](uint16_t &pair) { pair = uint16_t((pair & 0xff00) | (value & 0xff)); };

	switch(r) {
	case Register::ProgramCounter:
		program_counter = value;
		break;
	case Register::StackPointer:
		stack_pointer = value;
		break;
	case Register::A:
		a = uint8_t(value);
		break;
	case Register::Flags:
		set_flags(uint8_t(value));
		break;
	case Register::AF:
		// A comes from the upper byte; the narrowing cast leaves set_flags the lower one, which it
		// spreads over the flag fields.
		a = uint8_t(value >> 8);
		set_flags(uint8_t(value));
		break;
	case Register::B:
		set_hi(bc);
		break;
	case Register::C:
		set_lo(bc);
		break;
	case Register::BC:
		bc = value;
		break;
	case Register::D:
		set_hi(de);
		break;
	case Register::E:
		set_lo(de);
		break;
	case Register::DE:
		de = value;
		break;
	case Register::H:
		set_hi(hl);
		break;
	case Register::L:
		set_lo(hl);
		break;
	case Register::HL:
		hl = value;
		break;
	case Register::ADash:
		set_hi(af_dash);
		break;
	case Register::FlagsDash:
		set_lo(af_dash);
		break;
	case Register::AFDash:
		af_dash = value;
		break;
	case Register::BDash:
		set_hi(bc_dash);
		break;
	case Register::CDash:
		set_lo(bc_dash);
		break;
	case Register::BCDash:
		bc_dash = value;
		break;
	case Register::DDash:
		set_hi(de_dash);
		break;
	case Register::EDash:
		set_lo(de_dash);
		break;
	case Register::DEDash:
		de_dash = value;
		break;
	case Register::HDash:
		set_hi(hl_dash);
		break;
	case Register::LDash:
		set_lo(hl_dash);
		break;
	case Register::HLDash:
		hl_dash = value;
		break;
	case Register::IXh:
		set_hi(ix);
		break;
	case Register::IXl:
		set_lo(ix);
		break;
	case Register::IX:
		ix = value;
		break;
	case Register::IYh:
		set_hi(iy);
		break;
	case Register::IYl:
		set_lo(iy);
		break;
	case Register::IY:
		iy = value;
		break;
	case Register::R:
		set_lo(ir);
		break;
	case Register::I:
		set_hi(ir);
		break;
	case Register::IR:
		ir = value;
		break;
	case Register::IFF1:
		iff1 = value;
		break;
	case Register::IFF2:
		iff2 = value;
		break;
	case Register::IM:
		// The mode indexes the three irq_programs when an interrupt is accepted, so it must stay
		// within 0 to 2: 3 is stored as 0 and 4 as 1.
		interrupt_mode = value % 3;
		break;
	case Register::MemPtr:
		memptr = value;
		break;
	}
}
