#include "machines/msx/ConcreteMachine.hpp"

#include "storage/tape/parsers/MSX.hpp"
#include "utility/Log.hpp"

namespace MSX {

// Stands in for the BIOS's tape routines, reading the tape's pulses directly: at 0x1A63 the header
// search, which starts the motor and measures the recording's speed into the BIOS's work area, and at
// 0x1ABC a byte at that speed. Each reports failure, as the BIOS does, with the carry flag.
template <Model model, bool has_opll> void ConcreteMachine<model, has_opll>::perform_tape_trap(uint16_t address) {
	using Register = CPU::Z80::Register;
	using Parser = Storage::Tape::MSX::Parser;

	if(address == BIOS::TapeHeaderEntry) {
		ppi_c_ &= uint8_t(~0x10);
		apply_port_c();
		z80_.set_register_value(Register::IFF1, 0);
		z80_.set_register_value(Register::IFF2, 0);

		const auto speed = Parser::find_header(tape_player_);
		if(speed) {
			ram(BIOS::TapeStartBitDuration) = speed->minimum_start_bit_duration;
			ram(BIOS::TapeDiscrimination) = speed->low_high_discrimination_duration;
			z80_.set_register_value(Register::Flags, 0x00);
		} else {
			z80_.set_register_value(Register::Flags, 0x01);
		}
	} else {
		Parser::FileSpeed speed;
		speed.minimum_start_bit_duration = ram(BIOS::TapeStartBitDuration);
		speed.low_high_discrimination_duration = ram(BIOS::TapeDiscrimination);
		const int byte = Parser::get_byte(speed, tape_player_);
		if(byte >= 0) {
			z80_.set_register_value(Register::A, uint16_t(byte));
			z80_.set_register_value(Register::Flags, 0x00);
		} else {
			z80_.set_register_value(Register::Flags, 0x01);
		}
	}
}

template class ConcreteMachine<Model::MSX1, false>;
template class ConcreteMachine<Model::MSX1, true>;
template class ConcreteMachine<Model::MSX2, false>;
template class ConcreteMachine<Model::MSX2, true>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const msx_target = dynamic_cast<const Analyser::Static::MSX::Target *>(target);
	if(!msx_target) return nullptr;

	// MSX-MUSIC is an extra cartridge: without its ROM the machine starts on its BIOS alone and says
	// what it left out, rather than not starting at all.
	bool has_msx_music = msx_target->has_msx_music;
	if(has_msx_music && !rom_fetcher(ROM::Request(ROM::Name::MSXMusic).make_optional()).count(ROM::Name::MSXMusic)) {
		const ROM::Description music(ROM::Name::MSXMusic);
		Log::warning("MSX-MUSIC left out: %s (%s) was not found", music.file_names.front().c_str(),
		             music.descriptive_name.c_str());
		has_msx_music = false;
	}

	switch(msx_target->model) {
	case Model::MSX1:
		if(has_msx_music) return std::make_unique<ConcreteMachine<Model::MSX1, true>>(*msx_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<Model::MSX1, false>>(*msx_target, rom_fetcher);
	case Model::MSX2:
		if(has_msx_music) return std::make_unique<ConcreteMachine<Model::MSX2, true>>(*msx_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<Model::MSX2, false>>(*msx_target, rom_fetcher);
	default:
		return nullptr;
	}
}

} // namespace MSX
