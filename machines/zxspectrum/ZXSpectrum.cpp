/*
 * Copies tape bytes directly into emulated memory, using the Z80's registers as both arguments and
 * results, and builds the machine that suits a target. The board is a template parameter, so a
 * model is matched to its board once, in `create`, and is fixed for that object's lifetime.
 */
#include "machines/zxspectrum/ConcreteMachine.hpp"

#include "storage/tape/parsers/ZXSpectrum.hpp"

namespace Sinclair::ZXSpectrum {

// Stands in for the ROM's LD-BYTES: reads the next block straight from the tape's pulses, with the
// registers the ROM routine takes and leaves.
template <Board board> bool ConcreteMachine<board>::load_tape_block() {
	using Register = CPU::Z80::Register;
	auto *const serialiser = tape_player_.get_serialiser();
	if(!serialiser) return false;

	// A verify, not a load.
	if(!(z80_.get_register_value(Register::FlagsDash) & 1)) return false;

	Storage::Tape::ZXSpectrum::Parser parser(Storage::Tape::ZXSpectrum::MachineType::ZXSpectrum);
	// The ROM routine exchanges AF with AF' on entry, so the wanted block type and the load/verify
	// carry are read from the shadow pair.
	const uint8_t expected_type = uint8_t(z80_.get_register_value(Register::ADash));
	const auto type = parser.find_block(*serialiser);
	if(!type || *type != expected_type) return false;

	uint16_t length = z80_.get_register_value(Register::DE);
	uint16_t target = z80_.get_register_value(Register::IX);
	uint8_t flags = 0x93; // Carry set: loaded.
	while(length--) {
		const auto byte = parser.get_next_byte(*serialiser);
		if(!byte) {
			flags = 0x92;
			break;
		}
		// The top two address bits pick the 16 KB slot, but the index is the whole address: 0x8000
		// uses slot 2 at index 0x8000, not 0.
		memory_slots_[target >> 14].write_pointer[target] = *byte;
		++target;
	}

	// The check byte.
	if(const auto check = parser.get_next_byte(*serialiser)) {
		z80_.set_register_value(Register::L, *check);
	} else {
		flags = 0x92;
	}

	z80_.set_register_value(Register::Flags, flags);
	z80_.set_register_value(Register::DE, length);
	z80_.set_register_value(Register::IX, target);
	const uint8_t result = (flags & 1) ? 0x00 : 0xff;
	z80_.set_register_value(Register::H, result);
	z80_.set_register_value(Register::A, result);
	// True means the request was handled, even if the tape ran out; the carry flag tells the
	// emulated program which.
	return true;
}

// The member templates defined here are instantiated only for these boards; a new one needs a line
// here and a case in `create`.
template class ConcreteMachine<Board::FortyEightK>;
template class ConcreteMachine<Board::OneTwoEightK>;
template class ConcreteMachine<Board::Plus3>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// A null target, or one for another machine, gives null here.
	const auto *const spectrum_target = dynamic_cast<const Analyser::Static::ZXSpectrum::Target *>(target);
	if(!spectrum_target) return nullptr;

	switch(spectrum_target->model) {
	case Model::SixteenK:
	case Model::FortyEightK:
		return std::make_unique<ConcreteMachine<Board::FortyEightK>>(*spectrum_target, rom_fetcher);
	case Model::OneTwoEightK:
	case Model::Plus2:
		return std::make_unique<ConcreteMachine<Board::OneTwoEightK>>(*spectrum_target, rom_fetcher);
	case Model::Plus2a:
	case Model::Plus3:
		return std::make_unique<ConcreteMachine<Board::Plus3>>(*spectrum_target, rom_fetcher);
	default:
		return nullptr;
	}
}

} // namespace Sinclair::ZXSpectrum
