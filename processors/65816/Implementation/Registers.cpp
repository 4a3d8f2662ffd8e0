// The status byte, the mode switch, the reset values, the exception sequences' two decisions and
// register access by code.

#include "processors/65816/65816.hpp"

namespace CPU::WDC65816 {

uint8_t ProcessorStorage::get_status_byte() const {
	const auto &r = registers_;
	const uint8_t p = uint8_t(r.overflow | r.carry | (r.interrupt_enable ^ Requests::IRQ) | (r.negative & 0x80) |
	                          r.decimal | (r.zero ? 0 : 0x02));
	if(r.is_emulated()) return p | 0x30;
	return uint8_t((p & 0xcf) | (r.mx_flags[0] << 5) | (r.mx_flags[1] << 4));
}

void ProcessorStorage::set_index_width(const bool eight_bits) {
	auto &r = registers_;
	r.mx_flags[1] = eight_bits;
	r.index_mask = eight_bits ? 0x00ff : 0xffff;
	r.x_shift = eight_bits ? 0 : 8;
	// The high bytes of X and Y are lost when the index registers become 8 bits wide.
	r.x &= r.index_mask;
	r.y &= r.index_mask;
}

void ProcessorStorage::set_status_byte(const uint8_t p) {
	auto &r = registers_;
	r.carry = p & 0x01;
	r.negative = p & 0x80;
	r.zero = uint8_t(~p & 0x02);
	r.overflow = p & 0x40;
	r.interrupt_enable = uint8_t(~p & Requests::IRQ);
	r.decimal = p & 0x08;
	if(r.is_emulated()) return;

	set_index_width(p & 0x10);
	r.mx_flags[0] = (p & 0x20) ? 1 : 0;
	set_widths();
}

// The accumulator's masks from M; A itself is not changed.
void ProcessorStorage::set_widths() {
	auto &r = registers_;
	const bool eight_bits = r.mx_flags[0];
	r.a_mask = eight_bits ? 0x00ff : 0xffff;
	r.a_keep_mask = eight_bits ? 0xff00 : 0x0000;
	r.m_shift = eight_bits ? 0 : 8;
}

void ProcessorStorage::switch_emulation_mode(const bool emulated) {
	auto &r = registers_;
	if(bool(r.emulation_flag) == emulated) return;
	r.emulation_flag = emulated;

	if(emulated) {
		r.mx_flags[0] = 1;
		set_widths();
		set_index_width(true);
		r.e_page_high = 0xff00;
		r.e_page_low = 0x00ff;
		r.s = uint16_t(0x0100 | (r.s & 0xff));
	} else {
		// The widths stay at 8 bits until REP, PLP or RTI change M and X.
		r.e_page_high = 0x0000;
		r.e_page_low = 0xffff;
	}
}

void ProcessorStorage::apply_reset_registers() {
	auto &r = registers_;
	r.data_bank = 0;
	r.program_bank = 0;
	r.direct = 0;
	r.decimal = 0;
	r.interrupt_enable = 0;
	// A processor already in emulation mode keeps its S.
	switch_emulation_mode(true);
}

void ProcessorStorage::prepare_exception() {
	auto &r = registers_;
	// P is captured before I and D change.
	uint32_t p = get_status_byte();
	if(r.is_emulated()) {
		// An interrupt, not a BRK, shows B clear.
		if(in_exception_) p &= uint32_t(~0x10);
		data_buffer_.set((uint32_t(r.pc) << 8) | p, 3);
		if(request_word_ & Requests::AnyReset) r.data_bank = 0;
		// No program bank to push: one stack cycle fewer.
		++next_op_;
	} else {
		data_buffer_.set((((r.program_bank) | r.pc) << 8) | p, 4);
	}
	r.program_bank = 0;
	r.interrupt_enable = 0;
	r.decimal = 0;
}

void ProcessorStorage::pick_vector() {
	// Chosen from the requests as they stand now, so an NMI that arrives during an IRQ, BRK or
	// COP sequence takes it over.
	const bool emulated = registers_.is_emulated();
	uint32_t vector;
	if(request_word_ & Requests::AnyReset) {
		request_word_ &= uint8_t(~Requests::AnyReset);
		apply_reset_registers();
		vector = 0xfffc;
	} else if(request_word_ & Requests::Abort) {
		request_word_ &= uint8_t(~Requests::Abort);
		vector = emulated ? 0xfff8 : 0xffe8;
	} else if(request_word_ & Requests::NMI) {
		request_word_ &= uint8_t(~Requests::NMI);
		vector = emulated ? 0xfffa : 0xffea;
	} else if(in_exception_) {
		vector = emulated ? 0xfffe : 0xffee;
	} else if(active_instruction_ == &instructions_[0x00]) {
		vector = emulated ? 0xfffe : 0xffe6;
	} else {
		vector = emulated ? 0xfff4 : 0xffe4;
	}
	data_address_ = vector;
	increment_mask_ = 0xffffff;
}

void ProcessorStorage::begin_exception() {
	in_exception_ = true;
	std::size_t entry = ExceptionEntry;
	if(pending_exceptions_ & Requests::AnyReset) {
		entry = ResetEntry;
	} else if(pending_exceptions_ & Requests::Abort) {
		// The aborted instruction changes no register: the sequence returns to its opcode.
		registers_ = instruction_start_;
	}
	active_instruction_ = &instructions_[entry];
	next_op_ = &micro_ops_[active_instruction_->program_offsets[0]];
}

// MARK: - Register access by code.

uint16_t ProcessorBase::get_register_value(const Register r) const {
	switch(r) {
	case Register::InstructionAddress:
		return instruction_pc_;
	case Register::ProgramCounter:
		return registers_.pc;
	case Register::StackPointer:
		return registers_.s;
	case Register::Flags:
		return get_status_byte();
	case Register::A:
		return registers_.a;
	case Register::X:
		return registers_.x;
	case Register::Y:
		return registers_.y;
	case Register::EmulationFlag:
		return registers_.emulation_flag;
	case Register::DataBank:
		return uint16_t(registers_.data_bank >> 16);
	case Register::ProgramBank:
		return uint16_t(registers_.program_bank >> 16);
	case Register::Direct:
		return registers_.direct;
	}
	return 0;
}

void ProcessorBase::set_register_value(const Register r, const uint16_t value) {
	switch(r) {
	case Register::InstructionAddress:
		break;
	case Register::ProgramCounter:
		registers_.pc = value;
		break;
	case Register::StackPointer:
		registers_.s = value;
		if(registers_.is_emulated()) registers_.s = uint16_t(0x0100 | (value & 0xff));
		break;
	case Register::Flags:
		set_status_byte(uint8_t(value));
		break;
	case Register::A:
		registers_.a = value;
		break;
	case Register::X:
		registers_.x = value & registers_.index_mask;
		break;
	case Register::Y:
		registers_.y = value & registers_.index_mask;
		break;
	case Register::EmulationFlag:
		switch_emulation_mode(value);
		break;
	case Register::DataBank:
		registers_.data_bank = uint32_t(value & 0xff) << 16;
		break;
	case Register::ProgramBank:
		registers_.program_bank = uint32_t(value & 0xff) << 16;
		break;
	case Register::Direct:
		registers_.direct = value;
		break;
	}
	// The registers as the instruction now under way found them are these, should it be aborted.
	instruction_start_ = registers_;
}

} // namespace CPU::WDC65816
