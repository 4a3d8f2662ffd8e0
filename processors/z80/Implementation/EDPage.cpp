// The ED-prefixed instructions. T-states in comments include both opcode fetches; every
// opcode not listed is an 8 T-state no-operation.

#include "processors/z80/Z80.hpp"

#include "Builder.hpp"

#include <memory>

using namespace CPU::Z80;

void ProcessorStorage::build_ed_page(DecodePage &page) {
	ProgramBuilder b{last_address, program_counter, stack_pointer};
	using B = ProgramBuilder;
	const auto op = [](MicroOp::Kind kind, void *source = nullptr, void *destination = nullptr) {
		return B::op(kind, source, destination);
	};

	uint8_t *const registers[] = {high(bc), low(bc), high(de), low(de), high(hl), low(hl), &temp8, &a};
	uint16_t *const pairs[] = {&bc, &de, &hl, &stack_pointer};

	// One opcode or run of opcodes a line, with its T-states, to read down as the data sheet does.
	// clang-format off
	auto table = std::make_unique<InstructionTable>();
	for(auto &program : *table) program = B::instruction();

	for(int opcode = 0x40; opcode < 0x80; ++opcode) {
		const int y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
		Program &program = (*table)[size_t(opcode)];
		switch(z) {
			case 0:  // IN r,(C) 12; ED 70 sets only the flags.
				program = B::instruction(op(MicroOp::Copy16, &bc, &memptr), B::port_read(&bc, registers[y]),
					op(MicroOp::FlagsIn, registers[y]));
				break;
			case 1:  // OUT (C),r 12; ED 71 outputs 0.
				program = y == 6 ? B::instruction(op(MicroOp::ClearTemp8), B::port_write(&temp8, &bc),
									   op(MicroOp::MemPtrBCPlus1))
								 : B::instruction(B::port_write(registers[y], &bc), op(MicroOp::MemPtrBCPlus1));
				break;
			case 2:  // SBC HL,rr / ADC HL,rr 15.
				program = B::instruction(b.internal(8), b.internal(6),
					op(q ? MicroOp::Adc16 : MicroOp::Sbc16, pairs[p], &hl));
				break;
			case 3:  // LD (nn),rr / LD rr,(nn) 20.
				program = q ? B::instruction(b.next(low(memptr)), b.next(high(memptr)), B::read(&memptr, B::low(pairs[p])),
								  op(MicroOp::Inc16, &memptr), B::read(&memptr, B::high(pairs[p])))
							: B::instruction(b.next(low(memptr)), b.next(high(memptr)), B::write(B::low(pairs[p]), &memptr),
								  op(MicroOp::Inc16, &memptr), B::write(B::high(pairs[p]), &memptr));
				break;
			case 4: program = B::instruction(op(MicroOp::Neg)); break;  // NEG 8
			case 5:  // RETN / RETI 14.
				program = B::instruction(B::read(&stack_pointer, low(program_counter)), op(MicroOp::Inc16, &stack_pointer),
					B::read(&stack_pointer, high(program_counter)), op(MicroOp::Inc16, &stack_pointer), op(MicroOp::Retn));
				break;
			case 6: program = B::instruction(op(MicroOp::Im)); break;  // IM 8
			case 7:
				switch(y) {
					case 0: program = B::instruction(b.internal(2), op(MicroOp::Copy8, &a, high(ir))); break;  // LD I,A 9
					case 1: program = B::instruction(b.internal(2), op(MicroOp::Copy8, &a, low(ir))); break;   // LD R,A 9
					case 2:  // LD A,I 9
						program = B::instruction(b.internal(2), op(MicroOp::Copy8, high(ir), &a), op(MicroOp::FlagsLdAIR));
						break;
					case 3:  // LD A,R 9
						program = B::instruction(b.internal(2), op(MicroOp::Copy8, low(ir), &a), op(MicroOp::FlagsLdAIR));
						break;
					case 4:  // RRD 18
					case 5:  // RLD 18
						program = B::instruction(B::read(&hl, &temp8), b.internal(8),
							op(y == 4 ? MicroOp::Rrd : MicroOp::Rld), B::write(&temp8, &hl));
						break;
					default: break;
				}
				break;
		}
	}

	// Block instructions: LDI/LDD and CPI/CPD 16; INI/IND and OUTI/OUTD 16; each repeating form
	// 21 per repetition, 16 for the last, ending early from its repeating micro-op.
	const Program repeat_tail = B::seq(b.internal(10));
	const auto block = [&](int opcode, MicroOp::Kind single, MicroOp::Kind repeating) {
		const int base = opcode & 0xf7;
		const Program single_step = [&]() -> Program {
			switch(base & 3) {
				case 0: return B::seq(B::read(&hl, &temp8), B::write(&temp8, &de), b.internal(4));
				case 1: return B::seq(B::read(&hl, &temp8), b.internal(10));
				case 2: return B::seq(b.internal(2), B::port_read(&bc, &temp8), B::write(&temp8, &hl));
				default: return B::seq(b.internal(2), B::read(&hl, &temp8));
			}
		}();
		if((base & 3) == 3) {
			// OUTI / OUTD step B and HL before the port write, so the port address carries the new B.
			(*table)[size_t(opcode)] = B::instruction(single_step, op(single), B::port_write(&temp8, &bc));
			(*table)[size_t(opcode | 0x10)] =
				B::instruction(single_step, op(single), B::port_write(&temp8, &bc), op(MicroOp::OutRepeat), repeat_tail);
		} else {
			(*table)[size_t(opcode)] = B::instruction(single_step, op(single));
			(*table)[size_t(opcode | 0x10)] = B::instruction(single_step, op(repeating), repeat_tail);
		}
	};
	block(0xa0, MicroOp::Ldi, MicroOp::Ldir);
	block(0xa8, MicroOp::Ldd, MicroOp::Lddr);
	block(0xa1, MicroOp::Cpi, MicroOp::Cpir);
	block(0xa9, MicroOp::Cpd, MicroOp::Cpdr);
	block(0xa2, MicroOp::Ini, MicroOp::Inir);
	block(0xaa, MicroOp::Ind, MicroOp::Indr);
	block(0xa3, MicroOp::Outi, MicroOp::Outi);
	block(0xab, MicroOp::Outd, MicroOp::Outd);

	// clang-format on

	build_instruction_page(page, *table, false);
}
