/*
 * Builds a machine from a target and holds the less frequent work of ConcreteMachine: media
 * changes, options, quick tape loading and trap detection. create picks one of four template
 * variants from the model and the trap hook; the constructor then fetches ROMs, lays out memory,
 * queues the load command and inserts media. After that the header's bus handler is in charge: on
 * an opcode fetch it may call read_tape_byte and hand the Z80 a RET in place of the real opcode,
 * or call watch_for_traps. use_fast_tape_ links the media, option and tape code, and needs both
 * the option and a tape.
 */
#include "machines/amstradcpc/ConcreteMachine.hpp"

#include <string_view>

namespace AmstradCPC {

template <bool has_fdc, bool catches_traps>
ConcreteMachine<has_fdc, catches_traps>::ConcreteMachine(const Analyser::Static::AmstradCPC::Target &target,
                                                         const ROMMachine::ROMFetcher &rom_fetcher)
    : z80_(*this), video_(ram_.data(), interrupt_counter_), crtc_(video_), ay_(key_state_, now_),
      ppi_handler_(ay_, crtc_, key_state_, tape_player_), ppi_(ppi_handler_), tape_player_(8'000'000) {
	set_clock_rate(4'000'000);
	Memory::FillWithRandom(ram_.data(), ram_.size());

	fdc_.set_clocking_hint_observer(this);
	tape_player_.set_clocking_hint_observer(this);
	// The arguments are ignored. The call reads both devices' present preferences, giving the
	// sleeping flags and next_due_ their starting values.
	clocking_preference_did_change(nullptr, ClockingHint::Preference::None);

	ROM::Name firmware, basic;
	switch(target.model) {
	case Model::CPC464:
		firmware = ROM::Name::CPC464Firmware;
		basic = ROM::Name::CPC464BASIC;
		break;
	case Model::CPC664:
		firmware = ROM::Name::CPC664Firmware;
		basic = ROM::Name::CPC664BASIC;
		break;
	default:
		firmware = ROM::Name::CPC6128Firmware;
		basic = ROM::Name::CPC6128BASIC;
		break;
	}
	const bool needs_amsdos = target.model != Model::CPC464;
	ROM::Request request = ROM::Request(firmware) && ROM::Request(basic);
	if(needs_amsdos) request = request && ROM::Request(ROM::Name::AMSDOS);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	// Relies on validate having passed, since the result of find is used unchecked. At most 16384
	// bytes are copied, and a shorter image leaves the rest of its slot zero.
	const auto install = [&](ROM::Name name, ROMType slot) {
		const auto &image = roms.find(name)->second;
		std::copy_n(image.begin(), std::min(image.size(), roms_[size_t(slot)].size()), roms_[size_t(slot)].begin());
	};
	install(firmware, ROMType::OS);
	install(basic, ROMType::BASIC);
	if(needs_amsdos) install(ROM::Name::AMSDOS, ROMType::AMSDOS);

	has_128k_ = target.model == Model::CPC6128;
	// Fills the page pointers, which are null until now, so it must precede any peek or bus
	// access. Both ROMs start paged in: reads of pages 0 and 3 see ROM while writes there reach
	// the RAM beneath.
	set_ram_configuration(0);

	// |TAPE is an AMSDOS command: a machine without it (the 464) reads tape already and answers the
	// command "Unknown command", so its load command goes without it.
	std::u32string command(target.load_command.begin(), target.load_command.end());
	static constexpr std::u32string_view select_tape = U"|tape\n";
	if(!needs_amsdos && command.starts_with(select_tape)) command.erase(0, select_tape.size());
	add_typer(command);
	insert_media(target.media);
}

template <bool has_fdc, bool catches_traps>
bool ConcreteMachine<has_fdc, catches_traps>::insert_media(const Analyser::Static::Media &media) {
	if(!media.tapes.empty()) {
		tape_player_.set_tape(media.tapes.front(), TargetPlatform::AmstradCPC);
		use_fast_tape_ = allow_fast_tape_ && tape_player_.has_tape();
	}
	// One drive is wired, drive A.
	bool inserted_disk = false;
	media.for_each_disk([&](size_t drive, const auto &disk) {
		if(drive) return;
		// Time owed to the controller is run with the old disk still in place; swapping first
		// would spend those cycles on the new one.
		flush_fdc();
		fdc_.get_drive().set_disk(disk);
		inserted_disk = true;
	});
	// The 464 variant also has an fdc_ member and stores the disk in it, but reports the disk as
	// not accepted.
	return !media.tapes.empty() || (has_fdc && inserted_disk);
}

template <bool has_fdc, bool catches_traps> void ConcreteMachine<has_fdc, catches_traps>::eject_media(MediaSlot slot) {
	if(slot == MediaSlot{MediaSlot::Kind::Disk, 0}) {
		flush_fdc();
		fdc_.get_drive().set_disk(nullptr);
	} else if(slot.kind == MediaSlot::Kind::Tape) {
		tape_player_.set_tape(nullptr, TargetPlatform::AmstradCPC);
		use_fast_tape_ = false;
	}
}

template <bool has_fdc, bool catches_traps>
std::unique_ptr<Reflection::Struct> ConcreteMachine<has_fdc, catches_traps>::get_options() {
	auto options = std::make_unique<Options>();
	const int display = int(video_.crt().get_display_type());
	options->output = (display >= 1 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
	options->quick_load = allow_fast_tape_;
	options->dynamic_crop = dynamic_crop_;
	return options;
}

template <bool has_fdc, bool catches_traps>
void ConcreteMachine<has_fdc, catches_traps>::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	// Null, or options of another type, leave every setting as it was.
	if(!options) return;

	const int display = int(options->output);
	set_display_type(display >= 1 && display <= 3 ? Outputs::Display::DisplayType(display)
	                                              : Outputs::Display::DisplayType::RGB);

	allow_fast_tape_ = options->quick_load;
	// Recomputed here so that a tape already inserted follows the new setting. allow_fast_tape_
	// starts false, so a tape inserted by the constructor is not read quickly until options are
	// set.
	use_fast_tape_ = allow_fast_tape_ && tape_player_.has_tape();

	dynamic_crop_ = options->dynamic_crop;
	if(dynamic_crop_) {
		video_.crt().set_dynamic_framing(Outputs::Display::Rect(0.16842f, 0.19909f, 0.71579f, 0.67197f), 0.0f, 0.1f,
		                                 0.95f, 0.6f);
	} else {
		video_.crt().set_fixed_framing(Outputs::Display::Rect(0.1072f, 0.1f, 0.8421053f, 0.8421053f));
	}
}

// Stands in for the firmware's read-byte routine: reads one byte straight from the tape's pulses,
// keeps the firmware's running CRC as the routine would and returns as the routine does, with the byte
// in A and carry set for success.
template <bool has_fdc, bool catches_traps> void ConcreteMachine<has_fdc, catches_traps>::read_tape_byte() {
	using Register = CPU::Z80::Register;
	Storage::Tape::ZXSpectrum::Parser parser(Storage::Tape::ZXSpectrum::MachineType::AmstradCPC);
	// The speed and CRC addresses lie in page 2 (0xb8cf >> 14 is 2), where no ROM is ever paged,
	// so peek sees the RAM the firmware writes.
	parser.set_cpc_read_speed(peek(TapeSpeedAddress));

	// The firmware has finished the previous bit and is a short way into the pulse that starts this byte.
	parser.process_pulse(tape_player_.get_current_pulse());
	auto *const serialiser = tape_player_.get_serialiser();
	std::optional<uint8_t> byte;
	// Without a serialiser the byte stays empty and takes the same failure path as an unreadable
	// one.
	if(serialiser) byte = parser.get_next_byte(*serialiser);

	uint16_t flags = z80_.get_register_value(Register::Flags);
	if(byte.has_value()) {
		tape_player_.complete_input_pulse();

		// The CRC is kept low byte first: 0x34 then 0x12 load as 0x1234. It is reloaded on each
		// call because the firmware may change it between bytes.
		tape_crc_.set_value(uint16_t(peek(TapeCRCAddress) | (peek(TapeCRCAddress + 1) << 8)));
		tape_crc_.add(byte.value());
		const uint16_t crc = tape_crc_.get_value();
		write_pointers_[TapeCRCAddress >> 14][TapeCRCAddress] = uint8_t(crc);
		write_pointers_[(TapeCRCAddress + 1) >> 14][TapeCRCAddress + 1] = uint8_t(crc >> 8);

		z80_.set_register_value(Register::A, byte.value());
		// Bit 0 is carry; the other flags keep their values.
		flags |= 1;
	} else {
		z80_.set_register_value(Register::A, 0);
		flags &= ~1;
	}
	z80_.set_register_value(Register::Flags, flags);
}

// Emulator traps are ED-prefixed opcodes that the Z80 treats as no-operations: ED x ED y with both x and y
// from the undefined ranges, or ED FF and ED FE.
template <bool has_fdc, bool catches_traps>
void ConcreteMachine<has_fdc, catches_traps>::watch_for_traps(uint16_t address) {
	const uint8_t byte = peek(address);
	const uint32_t history = trap_history_;
	// The newest byte sits in the low eight bits. History is kept even with no delegate, so one
	// set midway through a sequence still sees its start.
	trap_history_ = (trap_history_ << 8) | byte;
	if(!trap_delegate_) return;

	// The last test admits A4-A7, AC-AF, B4-B7 and BC-BF. FE and FF are left out, as they form the
	// short traps.
	const auto is_trap_operand = [](uint8_t v) {
		return v <= 0x3f || (v >= 0x7f && v <= 0x9f) || (v >= 0xc0 && v <= 0xfd) || (v & 0xe4) == 0xa4;
	};
	// For ED 12 ED 34, history ends in 0xed12ed when 34 arrives, so x is 0x12 and the code is
	// 0x3412.
	if((history & 0xff00ff) == 0xed00ed) {
		const uint8_t x = uint8_t(history >> 8);
		if(is_trap_operand(x) && is_trap_operand(byte)) {
			trap_delegate_->did_catch_trap(uint16_t((byte << 8) | x));
			// Stops the second half of this trap from also serving as the first half of another.
			trap_history_ = 0;
		}
	} else if((history & 0xff) == 0xed && (byte == 0xff || byte == 0xfe)) {
		trap_delegate_->did_catch_trap(uint16_t(0xff00 | byte));
	}
}

template class ConcreteMachine<false, false>;
template class ConcreteMachine<true, false>;
template class ConcreteMachine<false, true>;
template class ConcreteMachine<true, true>;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const cpc_target = dynamic_cast<const Analyser::Static::AmstradCPC::Target *>(target);
	if(!cpc_target) return nullptr;

	// Must agree with the constructor's needs_amsdos, because has_fdc also selects the firmware
	// addresses used for tape reading.
	const bool has_fdc = cpc_target->model != Model::CPC464;
	if(cpc_target->has_ed_trap_hook) {
		if(has_fdc) return std::make_unique<ConcreteMachine<true, true>>(*cpc_target, rom_fetcher);
		return std::make_unique<ConcreteMachine<false, true>>(*cpc_target, rom_fetcher);
	}
	if(has_fdc) return std::make_unique<ConcreteMachine<true, false>>(*cpc_target, rom_fetcher);
	return std::make_unique<ConcreteMachine<false, false>>(*cpc_target, rom_fetcher);
}

} // namespace AmstradCPC
