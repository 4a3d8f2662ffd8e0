#pragma once

// The bus sequence of every instruction family, in the chip's order.
//
// Legend, as in the timing tables: np a prefetch (one word into the queue); n an internal
// microcycle of two clocks; nr, nw a data read or write; [src], [dst] an operand fetch (Operands.hpp);
// a long access is two word accesses. The operation itself (flags and result) is computed by the
// performer of the instruction set, at the point each family shows.

#include "instruction_sets/68000/Perform.hpp"

namespace CPU::MC68000 {

namespace InstructionDetail {

using InstructionSet::MC68000::DataSize;
using InstructionSet::MC68000::Operation;

// The operand size of an operation, for the sized families; everything else names its own.
// clang-format off
constexpr DataSize size_of(Operation operation) {
	switch(operation) {
#define sized(x) \
		case Operation::x##b: return DataSize::Byte; \
		case Operation::x##w: return DataSize::Word; \
		case Operation::x##l: return DataSize::LongWord;
		sized(ADD) sized(ADDX) sized(SUB) sized(SUBX) sized(MOVE) sized(CMP) sized(TST) sized(CLR)
		sized(NEGX) sized(NEG) sized(ASL) sized(ASR) sized(LSL) sized(LSR) sized(ROL) sized(ROR)
		sized(ROXL) sized(ROXR) sized(AND) sized(EOR) sized(NOT) sized(OR)
#undef sized
		case Operation::ADDAl: case Operation::SUBAl: case Operation::MOVEAl: case Operation::CMPAl:
		case Operation::MOVEMtoRl: case Operation::MOVEMtoMl: case Operation::MOVEPl:
		case Operation::EXTwtol: case Operation::SWAP: case Operation::LEA: case Operation::PEA:
			return DataSize::LongWord;
		case Operation::ABCD: case Operation::SBCD: case Operation::NBCD: case Operation::Scc:
		case Operation::TAS: case Operation::BTST: case Operation::BCHG: case Operation::BCLR:
		case Operation::BSET: case Operation::ORItoCCR: case Operation::ANDItoCCR: case Operation::EORItoCCR:
			return DataSize::Byte;
		default:
			return DataSize::Word;
	}
}
// clang-format on

template <Operation... operations> constexpr bool one_of(Operation operation) {
	return ((operation == operations) || ...);
}

constexpr bool is_shift_in_memory(Operation operation) {
	return one_of<Operation::ASLm, Operation::ASRm, Operation::LSLm, Operation::LSRm, Operation::ROLm, Operation::RORm,
	              Operation::ROXLm, Operation::ROXRm>(operation);
}
constexpr bool is_shift(Operation operation) {
	return (operation >= Operation::ASLb && operation <= Operation::ROXRm) && !is_shift_in_memory(operation);
}

} // namespace InstructionDetail

template <class T>
template <InstructionSet::MC68000::Operation operation>
void Processor<T>::apply(uint32_t &source, uint32_t &destination) {
	InstructionSet::MC68000::perform<operation>(instruction, source, destination, status, *this);
}

template <class T> void Processor<T>::push_long(uint32_t value) {
	registers[15] -= 4;
	write<DataSize::Word>(registers[15], value >> 16);
	write<DataSize::Word>(registers[15] + 2, value);
}

// MOVE and MOVEA: the destination decides the order of the write and the final prefetches.
//
// When the condition codes change matters only to an address or bus error on the write, which
// stacks them: a byte or word move sets them before writing. A long move sets N and Z, then clears
// V and C, and how far it has got by its first write depends on the path: from a register or an
// immediate straight into (An) or (An)+, nowhere; from a register or an immediate through an
// extension word, N and Z; from memory straight into (An) or (An)+, N and Z of the low word only;
// otherwise all the way.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::move() {
	using InstructionSet::MC68000::PerformDetail::set_logical;
	using InstructionSet::MC68000::PerformDetail::set_nz;
	constexpr auto size = InstructionDetail::size_of(operation);
	fetch_operand<size>(0);
	uint32_t &source = operand_values[0];
	const int reg = instruction.reg(1);
	uint32_t scratch = 0;
	fault_program_counter_ = program_counter;

	const Mode destination = instruction.mode(1);
	const bool source_in_memory = instruction.operand(0) >= 16 && instruction.mode(0) != Mode::ImmediateData;
	const bool direct =
	    destination == Mode::AddressRegisterIndirect || destination == Mode::AddressRegisterIndirectWithPostincrement;
	const auto write_with_flags = [&](uint32_t address) {
		if constexpr(size == DataSize::LongWord) {
			if(destination == Mode::AddressRegisterIndirectWithPredecrement) {
				apply<operation>(source, scratch);
				write_long_low_first(address, source);
				return;
			}
			if(direct && source_in_memory)
				set_logical<DataSize::Word>(status, source);
			else if(!direct && !source_in_memory)
				set_nz<DataSize::LongWord>(status, source);
			else if(!direct)
				apply<operation>(source, scratch);
			write<size>(address, source);
		}
		apply<operation>(source, scratch);
		if constexpr(size != DataSize::LongWord) write<size>(address, source);
	};

	switch(destination) {
	case Mode::DataRegisterDirect:
		apply<operation>(source, registers[reg]);
		prefetch();
		return;
	case Mode::AddressRegisterDirect:
		apply<operation>(source, registers[8 + reg]);
		prefetch();
		return;
	case Mode::AddressRegisterIndirect:
	case Mode::AddressRegisterIndirectWithPostincrement:
		// nw np; a long writes its high word first. The register steps on after the write.
		write_with_flags(registers[8 + reg]);
		if(destination == Mode::AddressRegisterIndirectWithPostincrement) registers[8 + reg] += increment<size>(reg);
		prefetch();
		break;
	case Mode::AddressRegisterIndirectWithPredecrement:
		// np nw; a long writes its low word first, descending, and moves the register only
		// afterwards; its instruction register still holds this opcode while it writes.
		prefetch();
		if constexpr(size == DataSize::LongWord) {
			fault_reports_opcode_ = true;
			write_with_flags(registers[8 + reg] - 4);
			registers[8 + reg] -= 4;
		} else {
			registers[8 + reg] -= increment<size>(reg);
			write_with_flags(registers[8 + reg]);
		}
		break;
	case Mode::AbsoluteLong:
		if(!source_in_memory) {
			// np np nw np
			write_with_flags(extension_long());
			prefetch();
		} else {
			// np nw np np: the write goes out as soon as the address is complete.
			const uint32_t high = prefetch_queue[1];
			prefetch();
			write_with_flags((high << 16) | prefetch_queue[1]);
			prefetch(2);
		}
		break;
	default:
		// (d16,An), (xxx).W: np nw np; (d8,An,Xn): n np nw np.
		calculate_effective_address(1);
		fault_program_counter_ = program_counter - 2;
		write_with_flags(effective_addresses[1]);
		prefetch();
		break;
	}
}

// Two-operand arithmetic and logic: ADD, SUB, AND, OR, EOR, CMP (with their immediate and quick
// forms, and CMPM), ADDA, SUBA, CMPA.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::arithmetic() {
	using InstructionDetail::one_of;
	constexpr auto size = InstructionDetail::size_of(operation);
	constexpr bool is_compare =
	    one_of<Operation::CMPb, Operation::CMPw, Operation::CMPl, Operation::CMPAw, Operation::CMPAl>(operation);

	const Mode destination_mode = instruction.mode(1);
	if(!is_compare || destination_mode != Mode::AddressRegisterIndirectWithPostincrement ||
	   instruction.mode(0) != Mode::AddressRegisterIndirectWithPostincrement) {
		fetch_operand<size>(0);
	} else {
		// CMPM: the chip's program counter is already past the opcode; the source register steps
		// on a word at a time, before each word is read, the destination once its read is done.
		fault_program_counter_ = instruction_address + 4;
		const int source = instruction.reg(0);
		const uint32_t address = registers[8 + source];
		if constexpr(size == DataSize::LongWord) {
			registers[8 + source] += 2;
			const uint32_t high = read<DataSize::Word>(address);
			registers[8 + source] += 2;
			operand_values[0] = (high << 16) | read<DataSize::Word>(address + 2);
		} else {
			registers[8 + source] += increment<size>(source);
			operand_values[0] = read<size>(address);
		}
		const int destination = instruction.reg(1);
		operand_values[1] = read<size>(registers[8 + destination]);
		registers[8 + destination] += increment<size>(destination);
		apply<operation>(operand_values[0], operand_values[1]);
		prefetch();
		return;
	}
	if(destination_mode == Mode::DataRegisterDirect || destination_mode == Mode::AddressRegisterDirect) {
		apply<operation>(operand_values[0], registers[instruction.operand(1) & 15]);
		prefetch();

		// Long and address arithmetic spend internal time finishing the upper word; a source that
		// needed no bus access leaves the least overlap.
		const Mode source_mode = instruction.mode(0);
		const bool quick_source = source_mode == Mode::DataRegisterDirect ||
		                          source_mode == Mode::AddressRegisterDirect || source_mode == Mode::ImmediateData ||
		                          source_mode == Mode::Quick;
		if constexpr(one_of<Operation::CMPAw, Operation::CMPAl, Operation::CMPl>(operation)) {
			idle(1);
		} else if constexpr(one_of<Operation::ADDAw, Operation::SUBAw>(operation)) {
			idle(2);
		} else if constexpr(size == DataSize::LongWord) {
			idle(quick_source ? 2 : 1);
		}
		return;
	}

	fetch_operand<size>(1);
	apply<operation>(operand_values[0], operand_values[1]);
	prefetch();
	if constexpr(!is_compare) store_operand<size>(1);
}

// ADDX, SUBX, ABCD, SBCD: register to register, or -(Ay),-(Ax).
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::extended_arithmetic() {
	constexpr auto size = InstructionDetail::size_of(operation);
	constexpr bool is_bcd = InstructionDetail::one_of<Operation::ABCD, Operation::SBCD>(operation);

	if(instruction.mode(0) == Mode::DataRegisterDirect) {
		apply<operation>(registers[instruction.reg(0)], registers[instruction.reg(1)]);
		prefetch();
		if constexpr(size == DataSize::LongWord) idle(2);
		if constexpr(is_bcd) idle(1);
		return;
	}

	// n nr nr np nw; a long reads and writes its low word first.
	idle(1);
	fault_program_counter_ = instruction_address + 4;
	for(int index = 0; index < 2; ++index) {
		const int reg = instruction.reg(index);
		if constexpr(size == DataSize::LongWord) {
			// The register moves only once both words are read.
			const uint32_t address = effective_addresses[index] = registers[8 + reg] - 4;
			const uint32_t low = read<DataSize::Word>(address + 2);
			operand_values[index] = (read<DataSize::Word>(address) << 16) | low;
			registers[8 + reg] = address;
		} else {
			registers[8 + reg] -= increment<size>(reg);
			const uint32_t address = effective_addresses[index] = registers[8 + reg];
			operand_values[index] = read<size>(address);
		}
	}
	apply<operation>(operand_values[0], operand_values[1]);
	if constexpr(size == DataSize::LongWord) {
		write<DataSize::Word>(effective_addresses[1] + 2, operand_values[1]);
		prefetch();
		write<DataSize::Word>(effective_addresses[1], operand_values[1] >> 16);
	} else {
		prefetch();
		write<size>(effective_addresses[1], operand_values[1]);
	}
}

// One operand, read and (except TST) written back: NEG, NEGX, NOT, CLR, NBCD, Scc, MOVE from SR, TST;
// and the one-bit shifts of memory.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::single_operand() {
	using InstructionDetail::one_of;
	constexpr auto size = InstructionDetail::size_of(operation);
	uint32_t scratch = 0;

	if(instruction.mode(0) == Mode::DataRegisterDirect) {
		apply<operation>(registers[instruction.reg(0)], scratch);
		prefetch();
		if constexpr(one_of<Operation::NBCD, Operation::MOVEfromSR>(operation)) idle(1);
		if constexpr(operation == Operation::Scc) {
			if(state == SccTrue) idle(1);
		}
		if constexpr(!one_of<Operation::TSTl>(operation) && size == DataSize::LongWord) idle(1);
		return;
	}

	fetch_operand<size>(0);
	apply<operation>(operand_values[0], scratch);
	prefetch();
	if constexpr(!one_of<Operation::TSTb, Operation::TSTw, Operation::TSTl>(operation)) store_operand<size>(0);
}

// Shifts and rotates of a data register: np, then two clocks per bit shifted (and two or four more).
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::shift_register() {
	uint32_t count = instruction.mode(0) == Mode::Quick
	                     ? uint32_t(InstructionSet::MC68000::quick_value(opcode, operation))
	                     : registers[instruction.reg(0)];
	apply<operation>(count, registers[instruction.reg(1)]);
	prefetch();
	idle(dynamic_duration);
}

// BTST, BCHG, BCLR, BSET, with the bit number in a register or in an immediate word.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::bit_operation() {
	fetch_operand<DataSize::Byte>(0);

	if(instruction.mode(1) == Mode::DataRegisterDirect) {
		apply<operation>(operand_values[0], registers[instruction.reg(1)]);
		prefetch();
		if constexpr(operation == Operation::BTST)
			idle(1);
		else if constexpr(operation == Operation::BCLR)
			idle(2 + dynamic_duration);
		else
			idle(1 + dynamic_duration);
		return;
	}

	fetch_operand<DataSize::Byte>(1);
	apply<operation>(operand_values[0], operand_values[1]);
	prefetch();
	if constexpr(operation == Operation::BTST) {
		if(instruction.mode(1) == Mode::ImmediateData) idle(1);
	} else {
		store_operand<DataSize::Byte>(1);
	}
}

// TAS: on memory, one indivisible read-modify-write cycle with the address held throughout.
template <class T> void Processor<T>::test_and_set() {
	if(instruction.mode(0) == Mode::DataRegisterDirect) {
		uint32_t scratch = 0;
		apply<Operation::TAS>(registers[instruction.reg(0)], scratch);
		prefetch();
		return;
	}

	const int reg = instruction.reg(0);
	switch(instruction.mode(0)) {
	case Mode::AddressRegisterIndirectWithPostincrement:
		effective_addresses[0] = registers[8 + reg];
		registers[8 + reg] += increment<DataSize::Byte>(reg);
		break;
	case Mode::AddressRegisterIndirectWithPredecrement:
		idle(1);
		registers[8 + reg] -= increment<DataSize::Byte>(reg);
		effective_addresses[0] = registers[8 + reg];
		break;
	default:
		calculate_effective_address(0);
		break;
	}

	uint32_t address = effective_addresses[0];
	uint16_t value = 0xff;
	Microcycle cycle;
	cycle.operation = Microcycle::TestAndSetAddress;
	cycle.address = &address;
	cycle.value = &value;
	microcycle<Microcycle::TestAndSetAddress>(cycle);
	if(bus_error) fault(Microcycle::TestAndSetRead, address, false);

	cycle.operation = Microcycle::TestAndSetRead;
	cycle.length = data_phase_length();
	microcycle<Microcycle::TestAndSetRead>(cycle);

	cycle.operation = Microcycle::TestAndSetHold;
	cycle.length = HalfCycles(4);
	microcycle<Microcycle::TestAndSetHold>(cycle);

	uint32_t operand = value & 0xff, scratch = 0;
	apply<Operation::TAS>(operand, scratch);

	cycle.operation = Microcycle::TestAndSetWriteAddress;
	microcycle<Microcycle::TestAndSetWriteAddress>(cycle);
	if(bus_error) fault(Microcycle::TestAndSetWrite, address, false);

	value = uint16_t(operand & 0xff);
	cycle.operation = Microcycle::TestAndSetWrite;
	cycle.length = data_phase_length();
	microcycle<Microcycle::TestAndSetWrite>(cycle);
	prefetch();
}

// MOVEM: the register mask, the address, then one access per word moved.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::move_multiple() {
	constexpr bool is_long = InstructionDetail::one_of<Operation::MOVEMtoRl, Operation::MOVEMtoMl>(operation);
	constexpr bool to_memory = InstructionDetail::one_of<Operation::MOVEMtoMl, Operation::MOVEMtoMw>(operation);
	const uint16_t mask = uint16_t(extension_word());
	const int reg = instruction.reg(1);
	const Mode mode = instruction.mode(1);
	fault_program_counter_ = program_counter;

	if constexpr(to_memory) {
		if(mode == Mode::AddressRegisterIndirectWithPredecrement) {
			// A7 down to D0, each register's low word first, at decreasing addresses; the mask's
			// bit 0 names A7.
			uint32_t address = registers[8 + reg];
			for(int bit = 0; bit < 16; ++bit) {
				if(!(mask & (1 << bit))) continue;
				const uint32_t value = registers[15 - bit];
				address -= 2;
				write<DataSize::Word>(address, value);
				if constexpr(is_long) {
					address -= 2;
					write<DataSize::Word>(address, value >> 16);
				}
			}
			registers[8 + reg] = address;
		} else {
			calculate_effective_address(1);
			fault_program_counter_ = program_counter;
			uint32_t address = effective_addresses[1];
			for(int bit = 0; bit < 16; ++bit) {
				if(!(mask & (1 << bit))) continue;
				if constexpr(is_long) {
					write<DataSize::LongWord>(address, registers[bit]);
					address += 4;
				} else {
					write<DataSize::Word>(address, registers[bit]);
					address += 2;
				}
			}
		}
		prefetch();
	} else {
		uint32_t address;
		if(mode == Mode::AddressRegisterIndirectWithPostincrement) {
			address = registers[8 + reg];
		} else {
			calculate_effective_address(1);
			address = effective_addresses[1];
		}
		fault_program_counter_ = program_counter;
		const Microcycle::OperationT space = (mode == Mode::ProgramCounterIndirectWithDisplacement ||
		                                      mode == Mode::ProgramCounterIndirectWithIndex8bitDisplacement)
		                                         ? Microcycle::IsProgram
		                                         : Microcycle::IsData;
		for(int bit = 0; bit < 16; ++bit) {
			if(!(mask & (1 << bit))) continue;
			if constexpr(is_long) {
				registers[bit] = read<DataSize::LongWord>(address, space);
				address += 4;
			} else {
				registers[bit] = uint32_t(int32_t(int16_t(read<DataSize::Word>(address, space))));
				address += 2;
			}
		}

		// The chip reads one word more than it needs.
		read<DataSize::Word>(address, space);
		if(mode == Mode::AddressRegisterIndirectWithPostincrement) registers[8 + reg] = address;
		prefetch();
	}
}

// MOVEP: bytes to or from every other address, most significant first.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::move_peripheral() {
	constexpr int bytes = operation == Operation::MOVEPl ? 4 : 2;
	const bool to_memory = instruction.mode(0) == Mode::DataRegisterDirect;
	const int address_register = to_memory ? instruction.reg(1) : instruction.reg(0);
	uint32_t &data = registers[to_memory ? instruction.reg(0) : instruction.reg(1)];
	uint32_t address = registers[8 + address_register] + uint32_t(int32_t(int16_t(prefetch_queue[1])));
	prefetch();

	if(to_memory) {
		for(int byte = bytes - 1; byte >= 0; --byte) {
			write<DataSize::Byte>(address, data >> (byte * 8));
			address += 2;
		}
	} else {
		uint32_t value = 0;
		for(int byte = 0; byte < bytes; ++byte) {
			value = (value << 8) | read<DataSize::Byte>(address);
			address += 2;
		}
		if constexpr(bytes == 4)
			data = value;
		else
			data = (data & 0xffff'0000) | value;
	}
	prefetch();
}

// JMP and JSR: the target address, then the queue refilled there; JSR pushes its return address
// between the two prefetches.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::jump() {
	const int reg = instruction.reg(0);
	uint32_t target = 0;
	uint32_t return_address = instruction_address + 4;
	switch(instruction.mode(0)) {
	case Mode::AddressRegisterIndirect:
		target = registers[8 + reg];
		return_address = instruction_address + 2;
		break;
	case Mode::AddressRegisterIndirectWithDisplacement:
		idle(1);
		target = registers[8 + reg] + uint32_t(int32_t(int16_t(prefetch_queue[1])));
		break;
	case Mode::AddressRegisterIndirectWithIndex8bitDisplacement:
		idle(3);
		target = index_displacement(registers[8 + reg]);
		break;
	case Mode::AbsoluteShort:
		idle(1);
		target = uint32_t(int32_t(int16_t(prefetch_queue[1])));
		break;
	case Mode::AbsoluteLong: {
		const uint32_t high = prefetch_queue[1];
		prefetch();
		target = (high << 16) | prefetch_queue[1];
		return_address = instruction_address + 6;
	} break;
	case Mode::ProgramCounterIndirectWithDisplacement:
		idle(1);
		target = program_counter - 2 + uint32_t(int32_t(int16_t(prefetch_queue[1])));
		break;
	default:
		idle(3);
		target = index_displacement(program_counter - 2);
		break;
	}

	program_counter = target;
	if constexpr(operation == Operation::JSR) {
		fault_program_counter_ = return_address;
		prefetch();
		push_long(return_address);
		prefetch();
	} else {
		prefetch(2);
	}
}

// Everything else, by operation.
template <class T> template <InstructionSet::MC68000::Operation operation> void Processor<T>::execute() {
	using InstructionDetail::one_of;
	using O = Operation;
	constexpr auto size = InstructionDetail::size_of(operation);
	uint32_t scratch = 0;

	if constexpr(operation == O::NOP) {
		prefetch();
	} else if constexpr(one_of<O::MOVEb, O::MOVEw, O::MOVEl, O::MOVEAw, O::MOVEAl>(operation)) {
		move<operation>();
	} else if constexpr(one_of<O::ADDb, O::ADDw, O::ADDl, O::SUBb, O::SUBw, O::SUBl, O::ANDb, O::ANDw, O::ANDl, O::ORb,
	                           O::ORw, O::ORl, O::EORb, O::EORw, O::EORl, O::CMPb, O::CMPw, O::CMPl, O::ADDAw, O::ADDAl,
	                           O::SUBAw, O::SUBAl, O::CMPAw, O::CMPAl>(operation)) {
		arithmetic<operation>();
	} else if constexpr(one_of<O::ADDXb, O::ADDXw, O::ADDXl, O::SUBXb, O::SUBXw, O::SUBXl, O::ABCD, O::SBCD>(
	                        operation)) {
		extended_arithmetic<operation>();
	} else if constexpr(one_of<O::NEGb, O::NEGw, O::NEGl, O::NEGXb, O::NEGXw, O::NEGXl, O::NOTb, O::NOTw, O::NOTl,
	                           O::CLRb, O::CLRw, O::CLRl, O::NBCD, O::Scc, O::MOVEfromSR, O::TSTb, O::TSTw, O::TSTl>(
	                        operation) ||
	                    InstructionDetail::is_shift_in_memory(operation)) {
		single_operand<operation>();
	} else if constexpr(InstructionDetail::is_shift(operation)) {
		shift_register<operation>();
	} else if constexpr(one_of<O::BTST, O::BCHG, O::BCLR, O::BSET>(operation)) {
		bit_operation<operation>();
	} else if constexpr(operation == O::TAS) {
		test_and_set();
	} else if constexpr(one_of<O::MOVEMtoRl, O::MOVEMtoRw, O::MOVEMtoMl, O::MOVEMtoMw>(operation)) {
		move_multiple<operation>();
	} else if constexpr(one_of<O::MOVEPl, O::MOVEPw>(operation)) {
		move_peripheral<operation>();
	} else if constexpr(one_of<O::JMP, O::JSR>(operation)) {
		jump<operation>();
	} else if constexpr(operation == O::LEA) {
		// (d8,An,Xn) and (d8,PC,Xn): n np n np.
		calculate_effective_address(0);
		if(instruction.mode(0) == Mode::AddressRegisterIndirectWithIndex8bitDisplacement ||
		   instruction.mode(0) == Mode::ProgramCounterIndirectWithIndex8bitDisplacement)
			idle(1);
		registers[8 + instruction.reg(1)] = effective_addresses[0];
		prefetch();
	} else if constexpr(operation == O::PEA) {
		calculate_effective_address(0);
		switch(instruction.mode(0)) {
		case Mode::AbsoluteShort:
		case Mode::AbsoluteLong:
			push_long(effective_addresses[0]);
			prefetch();
			break;
		case Mode::AddressRegisterIndirectWithIndex8bitDisplacement:
		case Mode::ProgramCounterIndirectWithIndex8bitDisplacement:
			idle(1);
			[[fallthrough]];
		default:
			prefetch();
			push_long(effective_addresses[0]);
			break;
		}
	} else if constexpr(operation == O::EXG) {
		apply<operation>(registers[instruction.operand(0) & 15], registers[instruction.operand(1) & 15]);
		prefetch();
		idle(1);
	} else if constexpr(one_of<O::SWAP, O::EXTbtow, O::EXTwtol>(operation)) {
		apply<operation>(registers[instruction.reg(0)], scratch);
		prefetch();
	} else if constexpr(one_of<O::MOVEtoUSP, O::MOVEfromUSP>(operation)) {
		apply<operation>(registers[8 + instruction.reg(0)], scratch);
		prefetch();
	} else if constexpr(one_of<O::MULU, O::MULS>(operation)) {
		fetch_operand<DataSize::Word>(0);
		apply<operation>(operand_values[0], registers[instruction.reg(1)]);
		prefetch();
		idle(dynamic_duration);
	} else if constexpr(one_of<O::DIVU, O::DIVS>(operation)) {
		fetch_operand<DataSize::Word>(0);
		apply<operation>(operand_values[0], registers[instruction.reg(1)]);
		idle(dynamic_duration);
		if(exception_vector == 5) {
			// The frame holds the address of the following instruction.
			group12_exception(5, program_counter - 2, 0);
			return;
		}
		prefetch();
	} else if constexpr(operation == O::CHK) {
		// In range: n n n np. Out of range the exception follows the comparison directly, stacking
		// the address of the next instruction.
		fetch_operand<DataSize::Word>(0);
		uint32_t value = registers[instruction.reg(1)];
		apply<operation>(operand_values[0], value);
		switch(state) {
		case CHKTrapAbove:
			group12_exception(6, program_counter - 2, 4);
			break;
		case CHKTrapNegative:
			group12_exception(6, program_counter - 2, 5);
			break;
		default:
			idle(3);
			prefetch();
			break;
		}
	} else if constexpr(one_of<O::MOVEtoSR, O::MOVEtoCCR, O::ORItoSR, O::ORItoCCR, O::ANDItoSR, O::ANDItoCCR,
	                           O::EORItoSR, O::EORItoCCR>(operation)) {
		// Writing the status register flushes the prefetch queue and refills it: the new S may
		// change where the next words come from.
		fetch_operand<DataSize::Word>(0);
		idle(one_of<O::MOVEtoSR, O::MOVEtoCCR>(operation) ? 2 : 4);
		apply<operation>(operand_values[0], scratch);
		program_counter -= 2;
		prefetch(2);
	} else if constexpr(operation == O::Bccb || operation == O::Bccw) {
		uint32_t displacement = operation == O::Bccb ? uint32_t(InstructionSet::MC68000::quick_value(opcode, operation))
		                                             : prefetch_queue[1];
		apply<operation>(displacement, scratch);
		if(state == BranchTaken) {
			idle(1);
			prefetch(2);
		} else {
			idle(2);
			prefetch(operation == O::Bccb ? 1 : 2);
		}
	} else if constexpr(operation == O::BSRb || operation == O::BSRw) {
		const uint32_t displacement = operation == O::BSRb
		                                  ? uint32_t(InstructionSet::MC68000::quick_value(opcode, operation))
		                                  : uint32_t(int32_t(int16_t(prefetch_queue[1])));
		idle(1);
		push_long(instruction_address + (operation == O::BSRb ? 2 : 4));
		program_counter = fault_program_counter_ = instruction_address + 2 + displacement;
		prefetch(2);
	} else if constexpr(operation == O::DBcc) {
		// The decremented counter is written back only once the first fetch at the target has
		// succeeded.
		uint32_t displacement = prefetch_queue[1];
		uint32_t counter = registers[instruction.reg(0)];
		apply<operation>(counter, displacement);
		fault_program_counter_ = instruction_address + 4;
		switch(state) {
		case DBccConditionTrue:
			idle(2);
			prefetch(2);
			break;
		case DBccBranch:
			idle(1);
			prefetch();
			registers[instruction.reg(0)] = counter;
			prefetch();
			break;
		default:
			idle(1);
			prefetch();
			registers[instruction.reg(0)] = counter;
			program_counter = instruction_address + 4;
			prefetch(2);
			break;
		}
	} else if constexpr(operation == O::RTS) {
		program_counter = read<DataSize::LongWord>(registers[15]);
		registers[15] += 4;
		prefetch(2);
	} else if constexpr(operation == O::RTR || operation == O::RTE) {
		const uint32_t stack = registers[15];
		const uint16_t word = uint16_t(read<DataSize::Word>(stack));
		const uint32_t high = read<DataSize::Word>(stack + 2);
		const uint32_t low = read<DataSize::Word>(stack + 4);
		registers[15] = stack + 6;
		if constexpr(operation == O::RTR)
			status.set_ccr(word);
		else
			set_status_word(word);
		program_counter = (high << 16) | low;
		prefetch(2);
	} else if constexpr(operation == O::LINKw) {
		const uint32_t displacement = uint32_t(int32_t(int16_t(prefetch_queue[1])));
		prefetch();
		const int reg = instruction.reg(0);
		push_long(registers[8 + reg]);
		registers[8 + reg] = registers[15];
		registers[15] += displacement;
		prefetch();
	} else if constexpr(operation == O::UNLINK) {
		// A7 takes the frame pointer's value only once the old frame pointer has been read from it.
		const int reg = instruction.reg(0);
		fault_program_counter_ = instruction_address + 4;
		const uint32_t frame = registers[8 + reg];
		const uint32_t value = read<DataSize::LongWord>(frame);
		registers[15] = frame + 4;
		registers[8 + reg] = value;
		prefetch();
	} else if constexpr(operation == O::TRAP) {
		uint32_t number = uint32_t(InstructionSet::MC68000::quick_value(opcode, operation));
		apply<operation>(number, scratch);
		group12_exception(exception_vector, instruction_address + 2, 2);
	} else if constexpr(operation == O::TRAPV) {
		prefetch();
		apply<operation>(scratch, scratch);
		if(exception_vector == 7) group12_exception(7, instruction_address + 2, 0);
	} else if constexpr(operation == O::RESET) {
		idle(2);
		Microcycle cycle;
		cycle.operation = Microcycle::ResetOutput;
		cycle.length = HalfCycles(248);
		microcycle<Microcycle::ResetOutput>(cycle);
		prefetch();
	} else if constexpr(operation == O::STOP) {
		uint32_t word = prefetch_queue[1];
		apply<operation>(word, scratch);
		idle(2);
		instruction_address = program_counter;
		state = Stopped;
	} else {
		static_assert(operation == O::Undefined, "every operation has a bus sequence");
	}
	(void)size;
}

} // namespace CPU::MC68000
