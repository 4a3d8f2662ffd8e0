#pragma once

// Effective addresses and operand fetch and store.
//
// Extension words come from the second word of the prefetch queue, and every word taken from the
// queue is replaced by a prefetch: so the address of an extension word is `program_counter` − 2 at
// the moment it is used. Microcycles per mode, for a word read (a long read doubles the nr):
//
//	Dn, An          -             (d16,An), (d16,PC), (xxx).W   np nr
//	(An), (An)+     nr            (d8,An,Xn), (d8,PC,Xn)        n np nr
//	-(An)           n nr          (xxx).L                       np np nr
//	#imm            np (a long: np np)

namespace CPU::MC68000 {

template <class T> uint32_t Processor<T>::index_displacement(uint32_t base) const {
	const uint16_t extension = prefetch_queue[1];
	const uint32_t index = registers[extension >> 12];
	const uint32_t offset = (extension & 0x800) ? index : uint32_t(int32_t(int16_t(index)));
	return base + uint32_t(int32_t(int8_t(extension & 0xff))) + offset;
}

template <class T> uint32_t Processor<T>::extension_word() {
	const uint32_t word = prefetch_queue[1];
	prefetch();
	return word;
}

template <class T> uint32_t Processor<T>::extension_long() {
	const uint32_t high = extension_word();
	return (high << 16) | extension_word();
}

// Byte accesses through A7 move it by two, keeping the stack word-aligned.
template <class T> template <InstructionSet::MC68000::DataSize size> constexpr int Processor<T>::increment(int reg) {
	if constexpr(size == DataSize::Byte) return reg == 7 ? 2 : 1;
	if constexpr(size == DataSize::Word) return 2;
	return 4;
}

template <class T> void Processor<T>::calculate_effective_address(int index) {
	const int reg = instruction.reg(index);
	uint32_t &address = effective_addresses[index];
	switch(instruction.mode(index)) {
	case Mode::AddressRegisterIndirect:
	case Mode::AddressRegisterIndirectWithPostincrement:
	case Mode::AddressRegisterIndirectWithPredecrement:
		address = registers[8 + reg];
		break;
	case Mode::AddressRegisterIndirectWithDisplacement:
		address = registers[8 + reg] + uint32_t(int32_t(int16_t(prefetch_queue[1])));
		prefetch();
		break;
	case Mode::AddressRegisterIndirectWithIndex8bitDisplacement:
		idle(1);
		address = index_displacement(registers[8 + reg]);
		prefetch();
		break;
	case Mode::AbsoluteShort:
		address = uint32_t(int32_t(int16_t(prefetch_queue[1])));
		prefetch();
		fault_program_counter_ += 2;
		break;
	case Mode::AbsoluteLong:
		address = extension_long();
		fault_program_counter_ += 4;
		break;
	case Mode::ProgramCounterIndirectWithDisplacement:
		address = program_counter - 2 + uint32_t(int32_t(int16_t(prefetch_queue[1])));
		prefetch();
		break;
	case Mode::ProgramCounterIndirectWithIndex8bitDisplacement:
		idle(1);
		address = index_displacement(program_counter - 2);
		prefetch();
		break;
	default:
		break;
	}
}

template <class T> template <InstructionSet::MC68000::DataSize size> void Processor<T>::fetch_operand(int index) {
	const int reg = instruction.reg(index);
	uint32_t &value = operand_values[index];
	uint32_t &address = effective_addresses[index];
	switch(instruction.mode(index)) {
	case Mode::DataRegisterDirect:
		value = registers[reg];
		break;
	case Mode::AddressRegisterDirect:
		value = registers[8 + reg];
		break;
	case Mode::AddressRegisterIndirect:
		address = registers[8 + reg];
		value = read<size>(address);
		break;
	case Mode::AddressRegisterIndirectWithPostincrement:
		// A byte or word access has moved the register on before an address error can
		// strike; a long one only moves it once both words are read.
		address = registers[8 + reg];
		if constexpr(size == DataSize::LongWord) {
			value = read<size>(address);
			registers[8 + reg] += 4;
		} else {
			registers[8 + reg] += increment<size>(reg);
			value = read<size>(address);
		}
		break;
	case Mode::AddressRegisterIndirectWithPredecrement:
		idle(1);
		registers[8 + reg] -= increment<size>(reg);
		address = registers[8 + reg];
		if constexpr(size == DataSize::LongWord) {
			value = read<size>(address);
		} else {
			// The chip's program counter has moved on by the time a byte or word is read.
			fault_program_counter_ += 2;
			value = read<size>(address);
			fault_program_counter_ -= 2;
		}
		break;
	case Mode::ProgramCounterIndirectWithDisplacement:
	case Mode::ProgramCounterIndirectWithIndex8bitDisplacement:
		calculate_effective_address(index);
		value = read<size>(address, Microcycle::IsProgram);
		break;
	case Mode::ImmediateData:
		if constexpr(size == DataSize::LongWord)
			value = extension_long();
		else if constexpr(size == DataSize::Byte)
			value = extension_word() & 0xff;
		else
			value = extension_word();
		fault_program_counter_ += size == DataSize::LongWord ? 4 : 2;
		break;
	case Mode::Quick:
		value = uint32_t(InstructionSet::MC68000::quick_value(opcode, instruction.operation()));
		break;
	case Mode::RegisterList:
		value = extension_word();
		break;
	default:
		calculate_effective_address(index);
		value = read<size>(address);
		break;
	}
}

template <class T> template <InstructionSet::MC68000::DataSize size> void Processor<T>::store_operand(int index) {
	const uint32_t value = operand_values[index];
	switch(instruction.mode(index)) {
	case Mode::DataRegisterDirect: {
		uint32_t &cell = registers[instruction.reg(index)];
		if constexpr(size == DataSize::Byte) cell = (cell & 0xffff'ff00) | (value & 0xff);
		if constexpr(size == DataSize::Word) cell = (cell & 0xffff'0000) | (value & 0xffff);
		if constexpr(size == DataSize::LongWord) cell = value;
	} break;
	case Mode::AddressRegisterDirect:
		registers[8 + instruction.reg(index)] = value;
		break;
	default:
		if constexpr(size == DataSize::LongWord)
			write_long_low_first(effective_addresses[index], value);
		else
			write<size>(effective_addresses[index], value);
		break;
	}
}

} // namespace CPU::MC68000
