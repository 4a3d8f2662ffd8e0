// The CB-prefixed rotates, shifts and bit operations; and the DD CB / FD CB forms, whose
// address is already in memptr when their page is entered.

#include "processors/z80/Z80.hpp"

#include "Builder.hpp"

#include <memory>

using namespace CPU::Z80;

void ProcessorStorage::build_cb_page(DecodePage &page, uint16_t *const index_register, const bool is_indexed) {
	ProgramBuilder b{last_address, program_counter, stack_pointer};
	using B = ProgramBuilder;

	static constexpr MicroOp::Kind shifts[] = {
	    MicroOp::Rlc, MicroOp::Rrc, MicroOp::Rl, MicroOp::Rr, MicroOp::Sla, MicroOp::Sra, MicroOp::Sll, MicroOp::Srl,
	};
	static constexpr MicroOp::Kind bit_groups[] = {MicroOp::Bit, MicroOp::Bit, MicroOp::Res, MicroOp::Set};
	uint8_t *const registers[] = {high(bc), low(bc), high(de), low(de), high(hl), low(hl), &temp8, &a};

	auto table = std::make_unique<InstructionTable>();
	for(int opcode = 0; opcode < 256; ++opcode) {
		const int group = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
		const MicroOp::Kind kind = group ? bit_groups[group] : shifts[y];
		Program &program = (*table)[size_t(opcode)];

		if(!is_indexed) {
			if(z != 6) {
				program = B::instruction(B::op(kind, registers[z])); // 8
				continue;
			}
			// The operand access is written with the displacement steps that the plain page drops.
			const Program operand =
			    B::seq(B::op(MicroOp::IndexBracketOpen), B::read(&program_counter, &temp8), B::op(MicroOp::IncPC),
			           b.internal(10), B::op(MicroOp::IndexAddress, index_register), B::read(&hl, &temp8),
			           b.internal(2), B::op(kind, &temp8));
			program = kind == MicroOp::Bit ? B::instruction(operand)                         // BIT b,(HL) 12
			                               : B::instruction(operand, B::write(&temp8, &hl)); // 15
			continue;
		}

		// DD CB d xx: the byte at IX+d is read into the named register (temp8 for the (HL) code
		// and for every BIT), operated on, and written back from there. 20 for BIT, 23 otherwise.
		uint8_t *const target = (kind == MicroOp::Bit) ? &temp8 : registers[z];
		const Program operand = B::seq(B::read(&memptr, target), b.internal(2), B::op(kind, target));
		program = kind == MicroOp::Bit ? B::instruction(operand) : B::instruction(operand, B::write(target, &memptr));
	}

	build_instruction_page(page, *table, is_indexed);
}
