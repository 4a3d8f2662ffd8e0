#include "machines/vic20/Vic20.hpp"

#include "machines/vic20/ConcreteMachine.hpp"

#include "configurable/StandardOptions.hpp"
#include "storage/cartridge/Cartridge.hpp"

namespace Commodore::Vic20 {

namespace {
constexpr int DriveStartUpCycles = 2'000'000;
constexpr size_t CartridgeSize = 8192;
} // namespace

// MARK: - Construction.

ConcreteMachine::ConcreteMachine(const Analyser::Static::Commodore::Vic20Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher)
    : processor_(*this), mos6560_(video_bus_), user_port_via_(user_port_via_port_handler_),
      keyboard_via_(keyboard_via_port_handler_), tape_(int(clock_rate_for(traits_for(target.region)))) {
	set_clock_rate(1.0);

	// The tape is counted in this machine's own processor cycles: a cassette deck turns at its own speed
	// whatever the computer's crystal, so a recording reaches the VIA in real time on a PAL machine as on an
	// NTSC one, and the kernel, timing the waves with a VIA timer, meets them at their real lengths.
	user_port_via_port_handler_.tape_ = &tape_;
	user_port_via_port_handler_.serial_port_ = &serial_port_;
	keyboard_via_port_handler_.serial_port_ = &serial_port_;
	serial_port_.set_user_port_via_handler(&user_port_via_port_handler_);
	serial_port_.set_drive_catch_up(this);
	Commodore::Serial::attach_port_and_bus(&serial_port_, &serial_bus_);
	user_port_via_port_handler_.set_interrupt_delegate(this);
	keyboard_via_port_handler_.set_interrupt_delegate(this);
	tape_.set_delegate(this);
	tape_.set_clocking_hint_observer(this);

	joysticks_.emplace_back(std::make_unique<Joystick>(user_port_via_port_handler_, keyboard_via_port_handler_));

	// ROMs.
	const RegionTraits traits = traits_for(target.region);
	ROM::Request request = ROM::Request(ROM::Name::Vic20BASIC);
	if(target.has_c1540)
		request = request && Commodore::C1540::Machine::rom_request(Commodore::C1540::Personality::C1540);
	request = request && ROM::Request(traits.characters) && ROM::Request(traits.kernel);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	if(target.has_c1540) {
		drive_ = std::make_unique<Commodore::C1540::Machine>(Commodore::C1540::Personality::C1540, roms);
		drive_->set_serial_bus(serial_bus_);
		drive_->run_for(Cycles(DriveStartUpCycles));
	}
	character_rom_ = std::move(roms.find(traits.characters)->second);
	basic_rom_ = std::move(roms.find(ROM::Name::Vic20BASIC)->second);
	kernel_rom_ = std::move(roms.find(traits.kernel)->second);

	// Clocks and video system.
	clock_rate_ = clock_rate_for(traits);
	set_clock_rate(clock_rate_);
	mos6560_.set_video_system(traits.is_ntsc ? MOS::MOS6560::VideoSystem::NTSC : MOS::MOS6560::VideoSystem::PAL);
	mos6560_.set_high_frequency_cutoff(1600.0f);
	// The 6560's channels add their level while high, on a DC level that follows the volume: every tone
	// sits above zero. The sound leaves through a capacitor that takes that offset away, its corner below
	// anything heard as a tone.
	mos6560_.set_output_coupling(10.0f);
	mos6560_.set_clock_rate(clock_rate_);

	build_memory_map(target);

	// Restore released and no tape signal: both CA1 inputs rest high.
	clear_all_keys();
	keyboard_via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, true);

	insert_media(target.media);
	if(!target.load_command.empty())
		type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
}

ConcreteMachine::~ConcreteMachine() = default;

void ConcreteMachine::map_rom(const std::vector<uint8_t> &rom, uint16_t address) {
	for(size_t offset = 0; offset + 1024 <= rom.size(); offset += 1024)
		read_memory_map_[(address >> 10) + offset / 1024] = rom.data() + offset;
}

void ConcreteMachine::build_memory_map(const Analyser::Static::Commodore::Vic20Target &target) {
	const auto map_ram = [this](int first_page, int last_page) {
		for(int page = first_page; page <= last_page; page++) {
			read_memory_map_[size_t(page)] = write_memory_map_[size_t(page)] = &ram_[size_t(page) * 1024];
		}
	};
	map_ram(0, 0);
	if(target.enabled_ram.bank0) map_ram(1, 3);
	map_ram(4, 7);
	if(target.enabled_ram.bank1) map_ram(8, 15);
	if(target.enabled_ram.bank2) map_ram(16, 23);
	if(target.enabled_ram.bank3) map_ram(24, 31);
	if(target.enabled_ram.bank5) map_ram(40, 47);

	map_rom(character_rom_, 0x8000);
	map_rom(basic_rom_, 0xc000);
	map_rom(kernel_rom_, 0xe000);
	read_memory_map_[37] = write_memory_map_[37] = colour_ram_.data();

	// The 6560's view: the character ROM at 0x0000, RAM 0x0000-0x03ff at 0x2000, RAM 0x1000-0x1fff at
	// 0x3000; the colour RAM beside it.
	for(size_t page = 0; page < 4; page++)
		video_bus_.video_memory_map[page] =
		    page * 1024 + 1024 <= character_rom_.size() ? character_rom_.data() + page * 1024 : nullptr;
	video_bus_.video_memory_map[8] = &ram_[0];
	for(size_t page = 0; page < 4; page++)
		video_bus_.video_memory_map[12 + page] = &ram_[0x1000 + page * 1024];
	video_bus_.colour_memory = colour_ram_.data();
}

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const vic_target = dynamic_cast<const Analyser::Static::Commodore::Vic20Target *>(target);
	if(!vic_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*vic_target, rom_fetcher);
}

// MARK: - Output.

void ConcreteMachine::flush_output(int outputs) {
	if(outputs & Output::Video) update_video();
	if(outputs & Output::Audio) mos6560_.flush();
}

Outputs::Display::ScanStatus ConcreteMachine::get_scan_status() {
	// The CRT runs at four times the processor's clock.
	auto status = mos6560_.get_scan_status();
	status.field_duration *= 0.25;
	status.field_duration_gradient *= 0.25;
	status.retrace_duration *= 0.25;
	return status;
}

// MARK: - Media.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	bool inserted = false;
	if(!media.tapes.empty()) {
		tape_.set_tape(media.tapes.front(), TargetPlatform::Vic20);
		inserted = true;
	}
	if(drive_) {
		media.for_each_disk([&](size_t drive, const auto &disk) {
			if(drive) return;
			drive_->set_disk(disk);
			inserted = true;
		});
	}
	if(!media.cartridges.empty() && media.cartridges.front() && !media.cartridges.front()->get_segments().empty()) {
		const auto &segment = media.cartridges.front()->get_segments().front();
		cartridge_address_ = 0xa000;
		cartridge_length_ = uint16_t(segment.data.size());
		cartridge_rom_ = segment.data;
		const size_t kept = std::min(cartridge_rom_.size(), CartridgeSize);
		cartridge_rom_.resize(CartridgeSize, 0);

		// Only the read pages: expansion RAM in bank 5 still takes writes beneath the cartridge.
		for(size_t page = 0; page < kept / 1024; page++)
			read_memory_map_[(cartridge_address_ >> 10) + page] = cartridge_rom_.data() + page * 1024;
		inserted = true;
	}
	update_fast_loading();
	return inserted;
}

void ConcreteMachine::eject_media(MediaSlot slot) {
	if(slot.kind == MediaSlot::Kind::Tape) tape_.set_tape(nullptr, TargetPlatform::Vic20);
	if(slot == MediaSlot{MediaSlot::Kind::Disk, 0} && drive_) drive_->set_disk(nullptr);
	update_fast_loading();
}

// MARK: - Keyboard and typing.

void ConcreteMachine::set_key_state(uint16_t key, bool is_pressed) {
	auto &columns = keyboard_via_port_handler_.columns;
	const auto set = [&](uint16_t matrix_key) {
		const uint8_t mask = uint8_t(matrix_key >> 3);
		auto &column = columns[matrix_key & 7];
		column = is_pressed ? uint8_t(column & ~mask) : uint8_t(column | mask);
	};

	if(key == KeyRestore) {
		set_restore(is_pressed);
		return;
	}
	if(const uint16_t partner = shifted_partner(key)) {
		set(KeyLeftShift);
		set(partner);
		return;
	}
	if(key < 0xfe00) set(key);
}

void ConcreteMachine::clear_all_keys() {
	keyboard_via_port_handler_.columns.fill(0xff);
	set_restore(false);
}

void ConcreteMachine::step_typer() {
	if(!typer_->type_next_character()) {
		clear_all_keys();
		typer_.reset();
	}
}

// MARK: - Options.

std::unique_ptr<Reflection::Struct> ConcreteMachine::get_options() {
	auto options = std::make_unique<Options>();
	const int display = int(mos6560_.get_display_type());
	options->output = (display >= 1 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
	options->quick_load = allow_fast_loading_;
	return options;
}

void ConcreteMachine::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	if(!options) return;
	const int display = int(options->output);
	mos6560_.set_display_type((display >= 1 && display <= 3) ? Outputs::Display::DisplayType(display)
	                                                         : Outputs::Display::DisplayType::RGB);
	allow_fast_loading_ = options->quick_load;
	update_fast_loading();
}

// MARK: - Interrupts, tape and clocking.

void ConcreteMachine::mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) {
	processor_.set_nmi_input(user_port_via_.get_interrupt_line());
	processor_.set_irq_input(keyboard_via_.get_interrupt_line());
}

void ConcreteMachine::tape_did_change_input(Storage::Tape::BinaryTapePlayer *tape) {
	prepare_vias_for_input();
	keyboard_via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, !tape->get_input());
}

void ConcreteMachine::clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) {
	tape_is_idle_ = preference == ClockingHint::Preference::None;
	update_fast_loading();
}

// MARK: - Fast loading.

// In place of the kernel's search for a tape header: the next header goes straight into the tape buffer.
uint8_t ConcreteMachine::fast_load_header() {
	bool found = false;
	auto *const serialiser = tape_.get_serialiser();
	if(serialiser) {
		Storage::Tape::Commodore::Parser parser(TargetPlatform::Vic20);
		const uint64_t offset = serialiser->get_offset();
		const auto header = parser.get_next_header(*serialiser);
		if(header) {
			// The buffer's address comes from RAM, so it may point anywhere: only RAM is written, never
			// past the end of the address space or into ROM, I/O or unexpanded gaps.
			const uint16_t address = uint16_t(ram_[0xb2] | (ram_[0xb3] << 8));
			std::vector<uint8_t> buffer(192);
			header->serialise(buffer.data(), buffer.size());
			update_video();
			const size_t room = size_t(uint16_t(0x8000 - address));
			for(size_t index = 0; index < std::min(room, buffer.size()); index++) {
				const uint16_t target = uint16_t(address + index);
				if(target < address) break;
				if(uint8_t *const page = write_memory_map_[target >> 10]) page[target & 0x3ff] = buffer[index];
			}
			tape_held_ = true;
			found = true;
		} else {
			serialiser->set_offset(offset);
			tape_held_ = false;
		}
	}
	ram_[0x90] = 0;
	ram_[0x93] = 0;
	// The kernel tests the carry straight after the call (BCS at 0xF7B8), as its block read leaves it:
	// clear for a block read, set for one that gave up. Whatever the carry held before the call is no
	// answer, and with no header found the buffer holds none to act on.
	processor_.registers().flags.carry = found ? 0 : 1;
	return 0x0c; // NOP abs: skips the two bytes of the call that follows.
}

// In place of the kernel's read of a data block: the block goes straight into memory.
bool ConcreteMachine::fast_load_data() {
	auto *const serialiser = tape_.get_serialiser();
	if(!serialiser) return false;

	Storage::Tape::Commodore::Parser parser(TargetPlatform::Vic20);
	const uint64_t offset = serialiser->get_offset();
	const auto data = parser.get_next_data(*serialiser);
	if(!data) {
		serialiser->set_offset(offset);
		tape_held_ = false;
		return false;
	}

	// Both addresses come from RAM, so the end may lie below the start: loading stops at the end of the
	// address space rather than wrapping round into page zero and the stack.
	update_video();
	uint32_t address = uint32_t(ram_[0xc1] | (ram_[0xc2] << 8));
	const uint32_t end = uint32_t(ram_[0xae] | (ram_[0xaf] << 8));
	for(const uint8_t byte : data->data) {
		if(address == end || address > 0xffff) break;
		if(uint8_t *const page = write_memory_map_[address >> 10]) page[address & 0x3ff] = byte;
		++address;
	}

	ram_[0x90] |= 0x40;
	auto &registers = processor_.registers();
	registers.flags.carry = 0;
	registers.flags.set_interrupt_disable(false);
	// On into the kernel's end of a block read, from its first instruction: it starts with a PHP whose
	// PLP comes just before its RTS, so the flags set here are the ones its caller gets back, and the stack
	// is as the caller left it. The processor steps past the opcode it fetches here, a NOP, so it is set
	// one short of the routine.
	registers.pc = TapeDataReturnAddress - 1;
	tape_held_ = true;
	return true;
}

} // namespace Commodore::Vic20
