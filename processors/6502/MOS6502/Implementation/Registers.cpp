/*
 * Reads and writes registers by code: the instruction address comes from this core's own field,
 * the rest from the shared block.
 */
#include "processors/6502/MOS6502/MOS6502.hpp"

namespace CPU::MOS6502 {

uint16_t ProcessorBase::get_register_value(Register r) const {
	if(r == Register::InstructionAddress) return instruction_address_;
	return CPU::MOS6502Mk2::get_register_value(registers_, r);
}

void ProcessorBase::set_register_value(Register r, uint16_t value) {
	CPU::MOS6502Mk2::set_register_value(registers_, r, value);
}

} // namespace CPU::MOS6502
