#pragma once

// What the Perform micro-op does: the operation of the current table entry, applied to the
// registers and to the two buffers. The program around it has already fetched the operand into
// the data buffer (`data`) and the instruction's operand bytes into the instruction buffer
// (`operand`), and writes back from the data buffer afterwards.
//
// Widths are handled without tests: an 8-bit program leaves the data's high bytes 0, results are
// merged into A under `a_keep_mask`, and N, Z, C and V are found at bit 7 + `m_shift` (or
// `x_shift`) of the result. So no accumulator operation touches B while M is set.

namespace CPU::WDC65816 {

void ProcessorStorage::add(const uint32_t b) {
	auto &r = registers_;
	const uint32_t a = r.a & r.a_mask;
	uint32_t result;
	uint32_t uncorrected;

	if(!r.decimal) {
		result = uncorrected = a + b + r.carry;
	} else {
		// Digit by digit, each digit sum carrying the corrected digits below it. V follows the
		// digit sums before their own correction.
		uint32_t carried = r.carry;
		uncorrected = 0;
		for(int shift = 0; shift < 16; shift += 4) {
			const uint32_t digit = 0xfu << shift;
			uint32_t sum = (a & digit) + (b & digit) + carried;
			uncorrected |= sum & digit;
			if(sum >= (0xau << shift)) sum = ((sum + (6u << shift)) & ((0x10u << shift) - 1)) | (0x10u << shift);
			carried = sum;
		}
		result = carried;
	}

	r.overflow = uint8_t((((b ^ uncorrected) & (r.a ^ uncorrected)) >> (1 + r.m_shift)) & 0x40);
	r.set_nz_a(result);
	r.carry = (result >> (8 + r.m_shift)) & 1;
	r.a = uint16_t((r.a & r.a_keep_mask) | (result & r.a_mask));
}

void ProcessorStorage::subtract() {
	auto &r = registers_;
	data_buffer_.value = ~data_buffer_.value & r.a_mask;
	if(!r.decimal) {
		add(data_buffer_.value);
		return;
	}

	// Each digit is a - b - borrow, plus ten when that goes negative: b arrives complemented, so
	// a digit that produced no carry had a borrow and loses the six it gained by complementing.
	const int32_t a = r.a & r.a_mask;
	const int32_t b = int32_t(data_buffer_.value);
	int32_t carried = r.carry;
	uint32_t uncorrected = 0;
	for(int shift = 0; shift < 16; shift += 4) {
		const int32_t digit = 0xf << shift;
		int32_t sum = (a & digit) + (b & digit) + carried;
		uncorrected |= uint32_t(sum & digit);
		if(sum < (0x10 << shift)) sum -= 6 << shift;
		// A digit that went negative passes up neither its borrow nor its carry bit.
		carried = sum & ((sum < 0 ? 0x10 << shift : 0x20 << shift) - 1);
	}
	const uint32_t result = uint32_t(carried);

	r.overflow = uint8_t((((r.a ^ uncorrected) & (uncorrected ^ uint32_t(b))) >> (1 + r.m_shift)) & 0x40);
	r.set_nz_a(result);
	r.carry = (result >> (8 + r.m_shift)) & 1;
	r.a = uint16_t((r.a & r.a_keep_mask) | (result & r.a_mask));
}

void ProcessorStorage::compare(const uint16_t value, const uint16_t mask, const int shift) {
	const int32_t difference = int32_t(value & mask) - int32_t(data_buffer_.value & mask);
	registers_.set_nz(uint32_t(difference), shift);
	registers_.carry = uint8_t(((difference >> (8 + shift)) & 1) ^ 1);
}

void ProcessorStorage::branch(const bool condition) {
	if(!condition) {
		// Past the two internal cycles and DataToPC, straight to the instruction boundary.
		next_op_ += 3;
		return;
	}
	const uint16_t target = uint16_t(registers_.pc + int8_t(instruction_buffer_.value));
	data_buffer_.set(target, 2);
	// The taken cycle always; the page-crossing cycle only in emulation mode.
	if(!registers_.is_emulated() || !((target ^ registers_.pc) & 0xff00)) ++next_op_;
}

void ProcessorStorage::block_move(const int direction) {
	auto &r = registers_;
	r.data_bank = (instruction_buffer_.value & 0xff) << 16;
	r.x = uint16_t((r.x + direction) & r.index_mask);
	r.y = uint16_t((r.y + direction) & r.index_mask);
	// The instruction runs again until A, all 16 bits of it whatever M says, passes zero; the
	// boundary between runs lets interrupts in.
	if(r.a) r.pc -= 3;
	--r.a;
}

void ProcessorStorage::perform() {
	auto &r = registers_;
	uint32_t &data = data_buffer_.value;
	const uint32_t operand = instruction_buffer_.value;

	switch(active_instruction_->operation) {
	// Arithmetic and logic at the accumulator's width.
	case Operation::ADC:
		add(data);
		break;
	case Operation::SBC:
		subtract();
		break;
	case Operation::AND:
		r.a &= uint16_t(data | r.a_keep_mask);
		r.set_nz_a(r.a);
		break;
	case Operation::EOR:
		r.a ^= uint16_t(data);
		r.set_nz_a(r.a);
		break;
	case Operation::ORA:
		r.a |= uint16_t(data);
		r.set_nz_a(r.a);
		break;
	case Operation::BIT:
		r.negative = uint8_t(data >> r.m_shift);
		r.overflow = uint8_t((data >> r.m_shift) & 0x40);
		[[fallthrough]];
	case Operation::BITImmediate:
		r.zero = uint8_t(((r.a & data) >> r.m_shift) | (r.a & data));
		break;
	case Operation::CMP:
		compare(r.a, r.a_mask, r.m_shift);
		break;
	case Operation::CPX:
		compare(r.x, r.index_mask, r.x_shift);
		break;
	case Operation::CPY:
		compare(r.y, r.index_mask, r.x_shift);
		break;

	// Loads and pulls.
	case Operation::LDA:
		r.a = uint16_t((r.a & r.a_keep_mask) | (data & r.a_mask));
		r.set_nz_a(r.a);
		break;
	case Operation::LDX:
		r.x = uint16_t(data & r.index_mask);
		r.set_nz_index(r.x);
		break;
	case Operation::LDY:
		r.y = uint16_t(data & r.index_mask);
		r.set_nz_index(r.y);
		break;
	case Operation::PLB:
		r.data_bank = (data & 0xff) << 16;
		r.set_nz8(uint8_t(data));
		break;
	case Operation::PLD:
		r.direct = uint16_t(data);
		r.set_nz16(r.direct);
		break;
	case Operation::PLP:
		set_status_byte(uint8_t(data));
		break;

	// Stores and pushes: the value and its byte count, for the program to write.
	case Operation::STA:
		data_buffer_.set(r.a & r.a_mask, uint8_t(2 - r.mx_flags[0]));
		break;
	case Operation::STX:
		data_buffer_.set(r.x, uint8_t(2 - r.mx_flags[1]));
		break;
	case Operation::STY:
		data_buffer_.set(r.y, uint8_t(2 - r.mx_flags[1]));
		break;
	case Operation::STZ:
		data_buffer_.set(0, uint8_t(2 - r.mx_flags[0]));
		break;
	case Operation::PHB:
		data_buffer_.set(r.data_bank >> 16, 1);
		break;
	case Operation::PHP:
		data_buffer_.set(get_status_byte(), 1);
		break;
	case Operation::PHD:
		data_buffer_.set(r.direct, 2);
		break;
	case Operation::PHK:
		data_buffer_.set(r.program_bank >> 16, 1);
		break;

	// Read-modify-write, on the data buffer: written back by the program, or put into A.
	case Operation::INC:
		++data;
		r.set_nz_a(data);
		break;
	case Operation::DEC:
		--data;
		r.set_nz_a(data);
		break;
	case Operation::ASL:
		r.carry = uint8_t((data >> (7 + r.m_shift)) & 1);
		data <<= 1;
		r.set_nz_a(data);
		break;
	case Operation::LSR:
		r.carry = data & 1;
		data >>= 1;
		r.set_nz_a(data);
		break;
	case Operation::ROL:
		data = (data << 1) | r.carry;
		r.carry = uint8_t((data >> (8 + r.m_shift)) & 1);
		r.set_nz_a(data);
		break;
	case Operation::ROR: {
		const uint8_t carry = data & 1;
		data = (uint32_t(r.carry) << (7 + r.m_shift)) | (data >> 1);
		r.carry = carry;
		r.set_nz_a(data);
	} break;
	case Operation::TRB:
		r.zero = uint8_t(((r.a & data) >> r.m_shift) | (r.a & data));
		data &= ~uint32_t(r.a);
		break;
	case Operation::TSB:
		r.zero = uint8_t(((r.a & data) >> r.m_shift) | (r.a & data));
		data |= r.a;
		break;

	case Operation::MVN:
		block_move(1);
		break;
	case Operation::MVP:
		block_move(-1);
		break;

	case Operation::REP:
		set_status_byte(uint8_t(get_status_byte() & ~operand));
		break;
	case Operation::SEP:
		set_status_byte(uint8_t(get_status_byte() | operand));
		break;

	// Branches.
	case Operation::BCC:
		branch(!r.carry);
		break;
	case Operation::BCS:
		branch(r.carry);
		break;
	case Operation::BEQ:
		branch(!r.zero);
		break;
	case Operation::BNE:
		branch(r.zero);
		break;
	case Operation::BMI:
		branch(r.negative & 0x80);
		break;
	case Operation::BPL:
		branch(!(r.negative & 0x80));
		break;
	case Operation::BRA:
		branch(true);
		break;
	case Operation::BVC:
		branch(!r.overflow);
		break;
	case Operation::BVS:
		branch(r.overflow);
		break;
	case Operation::BRL:
		r.pc = uint16_t(r.pc + operand);
		break;

	// Flags.
	case Operation::CLC:
		r.carry = 0;
		break;
	case Operation::CLD:
		r.decimal = 0;
		break;
	case Operation::CLV:
		r.overflow = 0;
		break;
	case Operation::CLI:
		r.interrupt_enable = Requests::IRQ;
		break;
	case Operation::SEC:
		r.carry = 1;
		break;
	case Operation::SED:
		r.decimal = 0x08;
		break;
	case Operation::SEI:
		r.interrupt_enable = 0;
		break;

	// Index arithmetic and transfers.
	case Operation::DEX:
		r.x = uint16_t((r.x - 1) & r.index_mask);
		r.set_nz_index(r.x);
		break;
	case Operation::DEY:
		r.y = uint16_t((r.y - 1) & r.index_mask);
		r.set_nz_index(r.y);
		break;
	case Operation::INX:
		r.x = uint16_t((r.x + 1) & r.index_mask);
		r.set_nz_index(r.x);
		break;
	case Operation::INY:
		r.y = uint16_t((r.y + 1) & r.index_mask);
		r.set_nz_index(r.y);
		break;

	case Operation::TAX: // All 16 bits of A when the index registers are 16 bits wide, whatever M says.
		r.x = r.a & r.index_mask;
		r.set_nz_index(r.x);
		break;
	case Operation::TAY:
		r.y = r.a & r.index_mask;
		r.set_nz_index(r.y);
		break;
	case Operation::TXA:
		r.a = uint16_t((r.a & r.a_keep_mask) | (r.x & r.a_mask));
		r.set_nz_a(r.a);
		break;
	case Operation::TYA:
		r.a = uint16_t((r.a & r.a_keep_mask) | (r.y & r.a_mask));
		r.set_nz_a(r.a);
		break;
	case Operation::TXY:
		r.y = r.x & r.index_mask;
		r.set_nz_index(r.y);
		break;
	case Operation::TYX:
		r.x = r.y & r.index_mask;
		r.set_nz_index(r.x);
		break;
	case Operation::TSX:
		r.x = r.s & r.index_mask;
		r.set_nz_index(r.x);
		break;
	case Operation::TXS: // The instruction boundary returns S to page 1 in emulation mode.
		r.s = r.x;
		break;
	case Operation::TCS:
		r.s = uint16_t((r.e_page_high & 0x0100) | (r.a & r.e_page_low));
		break;
	case Operation::TSC:
		r.a = r.stack_address();
		r.set_nz16(r.a);
		break;
	case Operation::TCD:
		r.direct = r.a;
		r.set_nz16(r.direct);
		break;
	case Operation::TDC:
		r.a = r.direct;
		r.set_nz16(r.a);
		break;
	case Operation::XBA:
		r.a = uint16_t((r.a >> 8) | (r.a << 8));
		r.set_nz8(uint8_t(r.a));
		break;
	case Operation::XCE: {
		const uint8_t was_emulated = r.emulation_flag ? 1 : 0;
		switch_emulation_mode(r.carry);
		r.carry = was_emulated;
	} break;

	case Operation::NOP:
		break;
	case Operation::WDM: // Skips its signature byte.
		++r.pc;
		break;
	case Operation::STP: // Only a reset ends it.
		wait_mask_ = Requests::AnyReset;
		break;
	case Operation::WAI: // Any interrupt ends it, an IRQ even while I is set.
		wait_mask_ = Requests::AnyReset | Requests::IRQ | Requests::NMI | Requests::Abort;
		break;

	// Jumps, calls and returns.
	case Operation::RTI:
		r.pc = uint16_t(data >> 8);
		set_status_byte(uint8_t(data));
		if(!r.is_emulated()) r.program_bank = (data >> 8) & 0xff0000;
		break;
	case Operation::JMPIndirect:
		r.pc = uint16_t(data);
		break;
	case Operation::JMP:
		r.pc = uint16_t(operand);
		break;
	case Operation::JML:
		r.program_bank = data & 0xff0000;
		r.pc = uint16_t(data);
		break;
	case Operation::JSR:
		data_buffer_.set(r.pc, 2);
		r.pc = uint16_t(operand);
		break;
	case Operation::JSL:
		r.program_bank = operand & 0xff0000;
		data_buffer_.set(r.pc, 2);
		r.pc = uint16_t(operand);
		break;
	case Operation::RTS:
		r.pc = uint16_t(data + 1);
		break;
	case Operation::RTL:
		r.program_bank = data & 0xff0000;
		r.pc = uint16_t(data + 1);
		break;
	}
}

} // namespace CPU::WDC65816
