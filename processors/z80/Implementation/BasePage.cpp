// The unprefixed instructions, and the same table again with IX or IY standing in for HL
// after a DD or FD prefix. T-states in comments include the opcode fetch.

#include "processors/z80/Z80.hpp"

#include "Builder.hpp"

#include <memory>

using namespace CPU::Z80;

void ProcessorStorage::build_base_page(DecodePage &page, uint16_t *const index_register, const bool is_indexed,
                                       DecodePage &cb_page) {
	build_cb_page(cb_page, index_register, is_indexed);

	ProgramBuilder b{last_address, program_counter, stack_pointer};
	using B = ProgramBuilder;
	const auto op = [](MicroOp::Kind kind, void *source = nullptr, void *destination = nullptr) {
		return B::op(kind, source, destination);
	};

	// The memory operand of the (HL) forms: HL itself, or IX+d / IY+d as computed into memptr.
	uint16_t *const memory = is_indexed ? &memptr : index_register;

	// Register codes: H and L may stand for the halves of the index register (`starred`), or
	// always be the real H and L (the register operand of every displacement form).
	const auto r8 = [&](int code, bool starred) -> uint8_t * {
		switch(code & 7) {
		case 0:
			return high(bc);
		case 1:
			return low(bc);
		case 2:
			return high(de);
		case 3:
			return low(de);
		case 4:
			return starred ? B::high(index_register) : high(hl);
		case 5:
			return starred ? B::low(index_register) : low(hl);
		case 7:
			return &a;
		default:
			return nullptr;
		}
	};
	const auto rr = [&](int code, bool af) -> uint16_t * {
		switch(code & 3) {
		case 0:
			return &bc;
		case 1:
			return &de;
		case 2:
			return index_register;
		default:
			return af ? &temp16 : &stack_pointer;
		}
	};
	static constexpr MicroOp::Kind alu[] = {
	    MicroOp::Add8, MicroOp::Adc8, MicroOp::Sub8, MicroOp::Sbc8,
	    MicroOp::And8, MicroOp::Xor8, MicroOp::Or8,  MicroOp::Cp8,
	};
	static constexpr MicroOp::Kind conditions[] = {
	    MicroOp::IfNZ, MicroOp::IfZ,  MicroOp::IfNC, MicroOp::IfC,
	    MicroOp::IfPO, MicroOp::IfPE, MicroOp::IfP,  MicroOp::IfM,
	};

	// The displacement of the (IX+d) forms; dropped whole from the base page.
	const Program displacement = B::seq(op(MicroOp::IndexBracketOpen), b.next(&temp8), b.internal(10),
	                                    op(MicroOp::IndexAddress, index_register));
	// A relative jump's target, into memptr and then PC.
	const Program relative_jump = B::seq(b.internal(10), op(MicroOp::IndexAddress, &program_counter),
	                                     op(MicroOp::Copy16, &memptr, &program_counter));

	// One opcode or run of opcodes a line, with its T-states, to read down as the data sheet does.
	// clang-format off
	auto table = std::make_unique<InstructionTable>();
	for(int opcode = 0; opcode < 256; ++opcode) {
		const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
		Program &program = (*table)[size_t(opcode)];

		switch(x) {
			case 1:
				if(opcode == 0x76) {
					program = B::instruction(op(MicroOp::Halt));  // HALT 4
				} else if(z == 6) {
					// LD r,(HL) 7; LD r,(IX+d) 19.
					program = B::instruction(displacement, B::read(memory, &temp8), op(MicroOp::Copy8, &temp8, r8(y, false)));
				} else if(y == 6) {
					// LD (HL),r 7; LD (IX+d),r 19.
					program = B::instruction(displacement, B::write(r8(z, false), memory));
				} else {
					program = B::instruction(op(MicroOp::Copy8, r8(z, true), r8(y, true)));  // LD r,r' 4
				}
				continue;

			case 2:
				if(z == 6) {
					// ALU A,(HL) 7; ALU A,(IX+d) 19.
					program = B::instruction(displacement, B::read(memory, &temp8), op(alu[y], &temp8));
				} else {
					program = B::instruction(op(alu[y], r8(z, true)));  // ALU A,r 4
				}
				continue;

			default: break;
		}

		switch(opcode) {
			case 0x00: program = B::instruction(); break;  // NOP 4

			// LD rr,nn 10.
			case 0x01: case 0x11: case 0x21: case 0x31:
				program = B::instruction(b.next(B::low(rr(p, false))), b.next(B::high(rr(p, false))));
				break;

			// LD (BC),A / LD (DE),A 7.
			case 0x02: case 0x12:
				program = B::instruction(op(MicroOp::MemPtrAFromSource, B::low(rr(p, false))), B::write(&a, rr(p, false)));
				break;
			// LD A,(BC) / LD A,(DE) 7.
			case 0x0a: case 0x1a:
				program = B::instruction(op(MicroOp::Copy16, rr(p, false), &memptr), B::read(&memptr, &a),
					op(MicroOp::Inc16, &memptr));
				break;

			// INC rr / DEC rr 6.
			case 0x03: case 0x13: case 0x23: case 0x33:
			case 0x0b: case 0x1b: case 0x2b: case 0x3b:
				program = B::instruction(b.internal(4), op(q ? MicroOp::Dec16 : MicroOp::Inc16, rr(p, false)));
				break;

			// INC r / DEC r 4; LD r,n 7.
			case 0x04: case 0x0c: case 0x14: case 0x1c: case 0x24: case 0x2c: case 0x3c:
				program = B::instruction(op(MicroOp::Inc8, r8(y, true)));
				break;
			case 0x05: case 0x0d: case 0x15: case 0x1d: case 0x25: case 0x2d: case 0x3d:
				program = B::instruction(op(MicroOp::Dec8, r8(y, true)));
				break;
			case 0x06: case 0x0e: case 0x16: case 0x1e: case 0x26: case 0x2e: case 0x3e:
				program = B::instruction(b.next(r8(y, true)));
				break;

			// INC (HL) / DEC (HL) 11; INC (IX+d) / DEC (IX+d) 23.
			case 0x34: case 0x35:
				program = B::instruction(displacement, B::read(memory, &temp8), b.internal(2),
					op(opcode == 0x34 ? MicroOp::Inc8 : MicroOp::Dec8, &temp8), B::write(&temp8, memory));
				break;
			// LD (HL),n 10; the indexed form is written below.
			case 0x36: program = B::instruction(b.next(&temp8), B::write(&temp8, index_register)); break;

			case 0x07: program = B::instruction(op(MicroOp::Rlca)); break;
			case 0x0f: program = B::instruction(op(MicroOp::Rrca)); break;
			case 0x17: program = B::instruction(op(MicroOp::Rla)); break;
			case 0x1f: program = B::instruction(op(MicroOp::Rra)); break;
			case 0x27: program = B::instruction(op(MicroOp::Daa)); break;
			case 0x2f: program = B::instruction(op(MicroOp::Cpl)); break;
			case 0x37: program = B::instruction(op(MicroOp::Scf)); break;
			case 0x3f: program = B::instruction(op(MicroOp::Ccf)); break;

			case 0x08: program = B::instruction(op(MicroOp::ExAfAfDash)); break;  // EX AF,AF' 4
			case 0xd9: program = B::instruction(op(MicroOp::Exx)); break;         // EXX 4
			case 0xeb: program = B::instruction(op(MicroOp::ExDeHl)); break;      // EX DE,HL 4

			// ADD HL,rr 11 (4,4,3).
			case 0x09: case 0x19: case 0x29: case 0x39:
				program = B::instruction(b.internal(8), b.internal(6), op(MicroOp::Add16, rr(p, false), index_register));
				break;

			// LD (nn),HL 16; LD HL,(nn) 16.
			case 0x22:
				program = B::instruction(b.next(low(memptr)), b.next(high(memptr)), B::write(B::low(index_register), &memptr),
					op(MicroOp::Inc16, &memptr), B::write(B::high(index_register), &memptr));
				break;
			case 0x2a:
				program = B::instruction(b.next(low(memptr)), b.next(high(memptr)), B::read(&memptr, B::low(index_register)),
					op(MicroOp::Inc16, &memptr), B::read(&memptr, B::high(index_register)));
				break;
			// LD (nn),A 13; LD A,(nn) 13.
			case 0x32:
				program = B::instruction(b.next(low(temp16)), b.next(high(temp16)),
					op(MicroOp::MemPtrAFromSource, low(temp16)), B::write(&a, &temp16));
				break;
			case 0x3a:
				program = B::instruction(b.next(low(memptr)), b.next(high(memptr)), B::read(&memptr, &a),
					op(MicroOp::Inc16, &memptr));
				break;

			// DJNZ e 13 (5,3,5), 8 when B reaches 0.
			case 0x10:
				program = B::instruction(b.internal(2), b.next(&temp8), op(MicroOp::Djnz), relative_jump);
				break;
			// JR e 12.
			case 0x18: program = B::instruction(b.next(&temp8), relative_jump); break;
			// JR cc,e 12, 7 when not taken.
			case 0x20: case 0x28: case 0x30: case 0x38:
				program = B::instruction(b.next(&temp8), op(conditions[y - 4]), relative_jump);
				break;

			// RET cc 11, 5 when not taken.
			case 0xc0: case 0xc8: case 0xd0: case 0xd8: case 0xe0: case 0xe8: case 0xf0: case 0xf8:
				program = B::instruction(b.internal(2), op(conditions[y]), b.pop(&memptr),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;
			// POP qq 10.
			case 0xc1: case 0xd1: case 0xe1:
				program = B::instruction(b.pop(rr(p, true)));
				break;
			case 0xf1: program = B::instruction(b.pop(&temp16), op(MicroOp::UnpackAF)); break;
			// RET 10.
			case 0xc9: program = B::instruction(b.pop(&memptr), op(MicroOp::Copy16, &memptr, &program_counter)); break;
			// JP (HL) 4; LD SP,HL 6.
			case 0xe9: program = B::instruction(op(MicroOp::Copy16, index_register, &program_counter)); break;
			case 0xf9: program = B::instruction(b.internal(4), op(MicroOp::Copy16, index_register, &stack_pointer)); break;

			// JP cc,nn 10 either way.
			case 0xc2: case 0xca: case 0xd2: case 0xda: case 0xe2: case 0xea: case 0xf2: case 0xfa:
				program = B::instruction(b.next(low(memptr)), b.next(high(memptr)), op(conditions[y]),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;
			// JP nn 10: the second address byte is read without stepping PC, which is replaced.
			case 0xc3:
				program = B::instruction(b.next(low(memptr)), B::read(&program_counter, high(memptr)),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;

			// OUT (n),A 11; IN A,(n) 11.
			case 0xd3:
				program = B::instruction(b.next(low(memptr)), op(MicroOp::Copy8, &a, high(memptr)),
					B::port_write(&a, &memptr), op(MicroOp::Inc8NoFlags, low(memptr)));
				break;
			case 0xdb:
				program = B::instruction(b.next(low(memptr)), op(MicroOp::Copy8, &a, high(memptr)),
					B::port_read(&memptr, &a), op(MicroOp::Inc16, &memptr));
				break;

			// EX (SP),HL 19 (4,3,4,3,5).
			case 0xe3:
				program = B::instruction(b.pop(&memptr), b.internal(2), b.push(index_register), b.internal(4),
					op(MicroOp::Copy16, &memptr, index_register));
				break;

			case 0xf3: program = B::instruction(op(MicroOp::Di)); break;
			case 0xfb: program = B::instruction(op(MicroOp::Ei)); break;

			// CALL cc,nn 17, 10 when not taken: the condition is tested after the first address byte.
			case 0xc4: case 0xcc: case 0xd4: case 0xdc: case 0xe4: case 0xec: case 0xf4: case 0xfc:
				program = B::instruction(b.next(low(memptr)), op(conditions[y], untaken_call_program.data()),
					b.next(high(memptr)), b.internal(2), b.push(&program_counter),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;
			// PUSH qq 11.
			case 0xc5: case 0xd5: case 0xe5:
				program = B::instruction(b.internal(2), b.push(rr(p, true)));
				break;
			case 0xf5: program = B::instruction(b.internal(2), op(MicroOp::PackAF), b.push(&temp16)); break;
			// CALL nn 17.
			case 0xcd:
				program = B::instruction(b.next(low(memptr)), b.next(high(memptr)), b.internal(2), b.push(&program_counter),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;

			// ALU A,n 7.
			case 0xc6: case 0xce: case 0xd6: case 0xde: case 0xe6: case 0xee: case 0xf6: case 0xfe:
				program = B::instruction(b.next(&temp8), op(alu[y], &temp8));
				break;

			// RST p 11.
			case 0xc7: case 0xcf: case 0xd7: case 0xdf: case 0xe7: case 0xef: case 0xf7: case 0xff:
				program = B::instruction(b.internal(2), op(MicroOp::RstTarget), b.push(&program_counter),
					op(MicroOp::Copy16, &memptr, &program_counter));
				break;

			// Prefixes. CB on an index page reads the displacement first.
			case 0xcb:
				program = B::instruction(op(MicroOp::IndexBracketOpen), b.next(&temp8),
					op(MicroOp::IndexAddress, index_register), op(MicroOp::EnterPage, &cb_page));
				break;
			case 0xdd: program = B::instruction(op(MicroOp::EnterPage, &pages[DDPage])); break;
			case 0xed: program = B::instruction(op(MicroOp::EnterPage, &pages[EDPage])); break;
			case 0xfd: program = B::instruction(op(MicroOp::EnterPage, &pages[FDPage])); break;

			default: break;
		}
	}
	// clang-format on

	// LD (IX+d),n 19 (4,4,3,5,3): n is read straight after d, and the 2 extra T-states follow it.
	if(is_indexed) {
		(*table)[0x36] =
		    B::instruction(op(MicroOp::IndexBracketOpen), b.next(&temp8), op(MicroOp::IndexAddress, index_register),
		                   b.next(&temp8), b.internal(4), B::write(&temp8, &memptr));
	}

	build_instruction_page(page, *table, is_indexed);
}
