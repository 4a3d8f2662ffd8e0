// A recursive-descent walk of Z80 code. Pending entry points wait on a stack, so the destination found
// last is explored first; an exhaustive walk also defers the address after each unconditional jump or
// return and goes back to those once nothing else is pending.
//
// A run decodes one instruction after another until an unconditional jump or return, an address
// outside the image or an address already decoded. Stopping at a decoded address changes nothing that
// is found: a run through an address goes on exactly as the earlier one did from there, decoding the
// same bytes, recording the same accesses and pushing the same destinations. It keeps the work to one
// decode per address, whatever the code, where runs that went on would retrace shared code from every
// entry into it.
//
// Decoding follows the opcode's fields: x is bits 7-6, y bits 5-3, z bits 2-0, p = y >> 1, q = y & 1.

#include "analyser/static/disassembler/Z80.hpp"

#include <array>
#include <bitset>

using namespace Analyser::Static::Disassembler;

namespace {

using OperationZ80 = InstructionZ80::Operation;
using Condition = InstructionZ80::Condition;
using Location = InstructionZ80::Location;

constexpr std::array<Location, 8> r = {Location::B, Location::C, Location::D,          Location::E,
                                       Location::H, Location::L, Location::HLIndirect, Location::A};
constexpr std::array<Location, 4> rp = {Location::BC, Location::DE, Location::HL, Location::SP};
constexpr std::array<Location, 4> rp2 = {Location::BC, Location::DE, Location::HL, Location::AF};
constexpr std::array<OperationZ80, 8> alu = {OperationZ80::ADD, OperationZ80::ADC, OperationZ80::SUB, OperationZ80::SBC,
                                             OperationZ80::AND, OperationZ80::XOR, OperationZ80::OR,  OperationZ80::CP};
constexpr Condition cc(int k) { return Condition(k + 1); }

// Fetches the bytes of one instruction, each through the mapper at its own address.
class Fetcher {
public:
	Fetcher(const std::vector<uint8_t> &memory, const std::function<size_t(uint16_t)> &mapper, uint16_t address)
	    : memory_(memory), mapper_(mapper), address_(address) {}

	uint8_t byte() {
		// Longer than the address space can only be a chain of prefixes that never ends.
		if(++length_ > 65536) is_complete_ = false;
		const size_t offset = mapper_(address_);
		if(offset >= memory_.size()) is_complete_ = false;
		if(!is_complete_) return 0;
		++address_;
		return memory_[offset];
	}
	int32_t displacement() { return int8_t(byte()); }
	int32_t word() {
		const int32_t low = byte();
		return low | (byte() << 8);
	}

	bool is_complete() const { return is_complete_; }
	uint16_t next_address() const { return address_; }

private:
	const std::vector<uint8_t> &memory_;
	const std::function<size_t(uint16_t)> &mapper_;
	uint16_t address_;
	int length_ = 0;
	bool is_complete_ = true;
};

void decode_cb_page(InstructionZ80 &instruction, uint8_t opcode) {
	const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
	if(!x) {
		static constexpr OperationZ80 rotations[] = {OperationZ80::RLC, OperationZ80::RRC, OperationZ80::RL,
		                                             OperationZ80::RR,  OperationZ80::SLA, OperationZ80::SRA,
		                                             OperationZ80::SLL, OperationZ80::SRL};
		instruction.operation = rotations[y];
		instruction.source = instruction.destination = r[size_t(z)];
		return;
	}
	static constexpr OperationZ80 bit_operations[] = {OperationZ80::BIT, OperationZ80::RES, OperationZ80::SET};
	instruction.operation = bit_operations[x - 1];
	instruction.source = Location::Operand;
	instruction.operand = y;
	instruction.destination = r[size_t(z)];
}

void decode_ed_page(InstructionZ80 &instruction, Fetcher &fetcher, uint8_t opcode) {
	const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
	const Location ry = y == 6 ? Location::None : r[size_t(y)];
	instruction.operation = OperationZ80::Invalid;

	if(x == 1) {
		switch(z) {
		case 0:
			instruction.operation = OperationZ80::IN;
			instruction.source = Location::BCIndirect;
			instruction.destination = ry;
			break;
		case 1:
			instruction.operation = OperationZ80::OUT;
			instruction.source = ry;
			instruction.destination = Location::BCIndirect;
			break;
		case 2:
			instruction.operation = q ? OperationZ80::ADC : OperationZ80::SBC;
			instruction.source = rp[size_t(p)];
			instruction.destination = Location::HL;
			break;
		case 3:
			instruction.operation = OperationZ80::LD;
			instruction.operand = fetcher.word();
			instruction.source = q ? Location::Absolute : rp[size_t(p)];
			instruction.destination = q ? rp[size_t(p)] : Location::Absolute;
			break;
		case 4:
			instruction.operation = OperationZ80::NEG;
			break;
		case 5:
			instruction.operation = y == 1 ? OperationZ80::RETI : OperationZ80::RETN;
			break;
		case 6:
			instruction.operation = OperationZ80::IM;
			instruction.source = Location::Operand;
			instruction.operand = std::array{0, 0, 1, 2, 0, 0, 1, 2}[size_t(y)];
			break;
		case 7: {
			static constexpr Location sources[] = {Location::A, Location::A, Location::I, Location::R};
			static constexpr Location destinations[] = {Location::I, Location::R, Location::A, Location::A};
			if(y < 4) {
				instruction.operation = OperationZ80::LD;
				instruction.source = sources[y];
				instruction.destination = destinations[y];
			} else {
				instruction.operation = std::array{OperationZ80::RRD, OperationZ80::RLD, OperationZ80::NOP,
				                                   OperationZ80::NOP}[size_t(y - 4)];
			}
		} break;
		}
	} else if(x == 2 && z <= 3 && y >= 4) {
		static constexpr OperationZ80 block[4][4] = {
		    {OperationZ80::LDI, OperationZ80::CPI, OperationZ80::INI, OperationZ80::OUTI},
		    {OperationZ80::LDD, OperationZ80::CPD, OperationZ80::IND, OperationZ80::OUTD},
		    {OperationZ80::LDIR, OperationZ80::CPIR, OperationZ80::INIR, OperationZ80::OTIR},
		    {OperationZ80::LDDR, OperationZ80::CPDR, OperationZ80::INDR, OperationZ80::OTDR},
		};
		instruction.operation = block[y - 4][z];
	}
}

// Decodes the unprefixed page; the displacement of an indexed (HL) is fetched between the opcode and
// any immediate data, which is where the processor finds it.
void decode_main_page(InstructionZ80 &instruction, Fetcher &fetcher, uint8_t opcode, bool indexed) {
	const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
	const auto displacement_if_indexed = [&] {
		if(indexed && (instruction.source == Location::HLIndirect || instruction.destination == Location::HLIndirect)) {
			instruction.offset = fetcher.displacement();
		}
	};

	switch(x) {
	case 0:
		switch(z) {
		case 0:
			if(y == 0) {
				instruction.operation = OperationZ80::NOP;
			} else if(y == 1) {
				instruction.operation = OperationZ80::EXAFAF;
			} else {
				instruction.operation = y == 2 ? OperationZ80::DJNZ : OperationZ80::JR;
				if(y >= 4) instruction.condition = cc(y - 4);
				instruction.operand = fetcher.displacement();
			}
			break;
		case 1:
			if(!q) {
				instruction.operation = OperationZ80::LD;
				instruction.source = Location::Operand;
				instruction.destination = rp[size_t(p)];
				instruction.operand = fetcher.word();
			} else {
				instruction.operation = OperationZ80::ADD;
				instruction.source = rp[size_t(p)];
				instruction.destination = Location::HL;
			}
			break;
		case 2: {
			// (BC) and (DE) with A; then (nn) with HL and with A; even y stores, odd y loads.
			static constexpr Location pointers[] = {Location::BCIndirect, Location::DEIndirect};
			const Location memory = p < 2 ? pointers[p] : Location::Absolute;
			const Location reg = p == 2 ? Location::HL : Location::A;
			instruction.operation = OperationZ80::LD;
			instruction.source = q ? memory : reg;
			instruction.destination = q ? reg : memory;
			if(p >= 2) instruction.operand = fetcher.word();
		} break;
		case 3:
			instruction.operation = q ? OperationZ80::DEC : OperationZ80::INC;
			instruction.source = instruction.destination = rp[size_t(p)];
			break;
		case 4:
		case 5:
			instruction.operation = z == 4 ? OperationZ80::INC : OperationZ80::DEC;
			instruction.source = instruction.destination = r[size_t(y)];
			displacement_if_indexed();
			break;
		case 6:
			instruction.operation = OperationZ80::LD;
			instruction.source = Location::Operand;
			instruction.destination = r[size_t(y)];
			displacement_if_indexed();
			instruction.operand = fetcher.byte();
			break;
		case 7:
			instruction.operation =
			    std::array{OperationZ80::RLCA, OperationZ80::RRCA, OperationZ80::RLA, OperationZ80::RRA,
			               OperationZ80::DAA,  OperationZ80::CPL,  OperationZ80::SCF, OperationZ80::CCF}[size_t(y)];
			break;
		}
		break;

	case 1:
		if(y == 6 && z == 6) {
			instruction.operation = OperationZ80::HALT;
		} else {
			instruction.operation = OperationZ80::LD;
			instruction.source = r[size_t(z)];
			instruction.destination = r[size_t(y)];
			displacement_if_indexed();
		}
		break;

	case 2:
		instruction.operation = alu[size_t(y)];
		instruction.source = r[size_t(z)];
		instruction.destination = Location::A;
		displacement_if_indexed();
		break;

	case 3:
		switch(z) {
		case 0:
			instruction.operation = OperationZ80::RET;
			instruction.condition = cc(y);
			break;
		case 1:
			if(!q) {
				instruction.operation = OperationZ80::POP;
				instruction.source = rp2[size_t(p)];
			} else {
				switch(p) {
				case 0:
					instruction.operation = OperationZ80::RET;
					break;
				case 1:
					instruction.operation = OperationZ80::EXX;
					break;
				case 2:
					instruction.operation = OperationZ80::JP;
					instruction.source = Location::HL;
					break;
				case 3:
					instruction.operation = OperationZ80::LD;
					instruction.source = Location::HL;
					instruction.destination = Location::SP;
					break;
				}
			}
			break;
		case 2:
			instruction.operation = OperationZ80::JP;
			instruction.condition = cc(y);
			instruction.operand = fetcher.word();
			break;
		case 3:
			switch(y) {
			case 0:
				instruction.operation = OperationZ80::JP;
				instruction.source = Location::Operand;
				instruction.operand = fetcher.word();
				break;
			case 2:
			case 3: {
				// OUT (n),A and IN A,(n): the port is named as a fixed address.
				const bool in = y == 3;
				instruction.operation = in ? OperationZ80::IN : OperationZ80::OUT;
				instruction.source = in ? Location::Absolute : Location::A;
				instruction.destination = in ? Location::A : Location::Absolute;
				instruction.operand = fetcher.byte();
			} break;
			case 4:
			case 5:
				instruction.operation = OperationZ80::EX;
				instruction.source = Location::HL;
				instruction.destination = y == 4 ? Location::SPIndirect : Location::DE;
				break;
			case 6:
				instruction.operation = OperationZ80::DI;
				break;
			case 7:
				instruction.operation = OperationZ80::EI;
				break;
			}
			break;
		case 4:
			instruction.operation = OperationZ80::CALL;
			instruction.condition = cc(y);
			instruction.source = Location::Operand;
			instruction.operand = fetcher.word();
			break;
		case 5:
			if(!q) {
				instruction.operation = OperationZ80::PUSH;
				instruction.source = rp2[size_t(p)];
			} else {
				// p = 0 only: the others are prefixes, taken before this is reached.
				instruction.operation = OperationZ80::CALL;
				instruction.source = Location::Operand;
				instruction.operand = fetcher.word();
			}
			break;
		case 6:
			instruction.operation = alu[size_t(y)];
			instruction.source = Location::Operand;
			instruction.destination = Location::A;
			instruction.operand = fetcher.byte();
			break;
		case 7:
			instruction.operation = OperationZ80::RST;
			instruction.source = Location::Operand;
			instruction.operand = y * 8;
			break;
		}
		break;
	}
}

// An index prefix turns (HL) into (IX+d) or (IY+d); only where no (HL) is involved do H and L become
// the index register's halves. HL itself is never replaced.
void substitute_index(InstructionZ80 &instruction, uint8_t prefix) {
	if(instruction.operation == OperationZ80::EX) return;
	const bool ix = prefix == 0xdd;
	const auto indexed = [&](Location &location) {
		if(location != Location::HLIndirect) return false;
		location = ix ? Location::IndexedIX : Location::IndexedIY;
		return true;
	};
	const bool source_indexed = indexed(instruction.source);
	const bool destination_indexed = indexed(instruction.destination);
	if(source_indexed || destination_indexed) return;

	const auto halves = [&](Location &location) {
		if(location == Location::H) location = ix ? Location::IXh : Location::IYh;
		if(location == Location::L) location = ix ? Location::IXl : Location::IYl;
	};
	halves(instruction.source);
	halves(instruction.destination);
}

// The instruction at `address`, and the address after it; nothing when a byte lies outside the image.
bool decode(const std::vector<uint8_t> &memory, const std::function<size_t(uint16_t)> &mapper, uint16_t address,
            InstructionZ80 &instruction, uint16_t &next) {
	instruction = InstructionZ80{};
	instruction.address = address;
	Fetcher fetcher(memory, mapper, address);

	uint8_t prefix = 0;
	uint8_t opcode = fetcher.byte();
	while(fetcher.is_complete() && (opcode == 0xdd || opcode == 0xfd)) {
		prefix = opcode;
		opcode = fetcher.byte();
	}

	if(opcode == 0xcb) {
		// An indexed CB instruction has its displacement before the page's opcode.
		int32_t displacement = 0;
		if(prefix) displacement = fetcher.displacement();
		decode_cb_page(instruction, fetcher.byte());
		if(instruction.source == Location::HLIndirect || instruction.destination == Location::HLIndirect) {
			instruction.offset = displacement;
		}
	} else if(opcode == 0xed) {
		decode_ed_page(instruction, fetcher, fetcher.byte());
	} else {
		decode_main_page(instruction, fetcher, opcode, prefix != 0);
	}

	if(!fetcher.is_complete()) return false;
	if(prefix) substitute_index(instruction, prefix);
	next = fetcher.next_address();
	return true;
}

// Instructions come in the order they were walked, each address once: a radix sort on the address's two
// bytes puts them in address order in two passes, however the runs were interleaved.
void sort_by_address(std::vector<InstructionZ80> &instructions) {
	std::vector<InstructionZ80> sorted(instructions.size());
	for(const int shift : {0, 8}) {
		std::array<size_t, 257> starts{};
		for(const auto &instruction : instructions)
			++starts[size_t((instruction.address >> shift) & 0xff) + 1];
		for(size_t digit = 1; digit < starts.size(); ++digit)
			starts[digit] += starts[digit - 1];
		for(const auto &instruction : instructions)
			sorted[starts[size_t((instruction.address >> shift) & 0xff)]++] = instruction;
		instructions.swap(sorted);
	}
}

} // namespace

DisassemblyZ80 Analyser::Static::Disassembler::DisassembleZ80(const std::vector<uint8_t> &memory,
                                                              const std::function<size_t(uint16_t)> &address_mapper,
                                                              std::vector<uint16_t> entry_points, Approach approach) {
	DisassemblyZ80 result;
	const auto is_internal = [&](uint16_t address) { return address_mapper(address) < memory.size(); };

	std::vector<uint16_t> &pending = entry_points;
	std::vector<uint16_t> deferred;
	// Which addresses are decoded, asked once or twice per instruction: a bit per address rather than a
	// search of the instructions found, which are sorted only at the end.
	std::bitset<65536> decoded;
	while(true) {
		if(pending.empty()) {
			if(approach == Approach::Recursive || deferred.empty()) break;
			pending.swap(deferred);
			// The stack takes the deferred addresses in the order they were deferred.
			continue;
		}

		uint16_t address = pending.back();
		pending.pop_back();
		if(decoded[address]) continue;
		if(!is_internal(address)) {
			result.external_entry_points.insert(address);
			continue;
		}
		result.internal_entry_points.insert(address);

		// One run.
		while(true) {
			InstructionZ80 instruction;
			uint16_t next = 0;
			if(!decode(memory, address_mapper, address, instruction, next)) break;
			result.instructions.push_back(instruction);
			decoded[address] = true;

			const auto operand = uint16_t(instruction.operand);
			if(instruction.source == Location::Absolute) {
				(is_internal(operand) ? result.internal_reads : result.external_reads).insert(operand);
			}
			if(instruction.destination == Location::Absolute) {
				(is_internal(operand) ? result.internal_writes : result.external_writes).insert(operand);
			}

			bool ends_run = false;
			switch(instruction.operation) {
			case OperationZ80::JP:
				if(instruction.source != Location::HL) pending.push_back(operand);
				ends_run = instruction.condition == Condition::None;
				break;
			case OperationZ80::CALL:
			case OperationZ80::RST:
				pending.push_back(operand);
				break;
			case OperationZ80::JR:
				pending.push_back(uint16_t(next + instruction.operand));
				ends_run = instruction.condition == Condition::None;
				break;
			case OperationZ80::RET:
				ends_run = instruction.condition == Condition::None;
				break;
			case OperationZ80::RETI:
			case OperationZ80::RETN:
				ends_run = true;
				break;
			default:
				break;
			}
			if(ends_run) {
				deferred.push_back(next);
				break;
			}

			address = next;
			if(decoded[address]) break;
		}
	}
	sort_by_address(result.instructions);
	return result;
}
