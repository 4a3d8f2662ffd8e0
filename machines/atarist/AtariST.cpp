#include "machines/atarist/AtariST.hpp"

#include "machines/atarist/ConcreteMachine.hpp"

#include "analyser/static/atarist/Target.hpp"
#include "rom/ROMCatalogue.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/MemoryPacker.hpp"

#include <algorithm>

using namespace Atari::ST;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const st_target = dynamic_cast<const Analyser::Static::AtariST::Target *>(target);
	if(!st_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*st_target, rom_fetcher);
}

namespace {

// The YM2149 is clocked at a quarter of the processor's clock; each of its cycles is one input sample.
constexpr float AudioInputRate = float(ConcreteMachine::ClockRate) / 4.0f;
constexpr int64_t HalfCyclesPerAudioCycle = 8;

// The ACIAs' clock, in the half-cycles that their bit timing counts.
constexpr HalfCycles ACIAClockRate(1'000'000);

// The keyboard's serial link is timed by its own clock: 15625 half-bits a second against the machine's
// 2 × 8021247 half-cycles.
constexpr int64_t KeyboardUnitsPerSecond = IntelligentKeyboard::ClockRate;
constexpr int64_t MachineHalfCyclesPerSecond = 2 * int64_t(ConcreteMachine::ClockRate);

} // namespace

ConcreteMachine::ConcreteMachine(const Analyser::Static::AtariST::Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher)
    : processor_(*this), keyboard_acia_(ACIAClockRate), midi_acia_(ACIAClockRate),
      ay_(GI::AY38910::Personality::YM2149F, audio_queue_), speaker_(ay_),
      ikbd_(keyboard_acia_.peek().transmit, keyboard_acia_.peek().receive) {
	set_clock_rate(ClockRate);
	speaker_.set_input_rate(AudioInputRate);
	// The YM's channels only ever pull their output one way: silence is zero and every tone sits above it.
	// The sound leaves through a capacitor that takes that offset away, its corner below the lowest tone
	// the YM makes at 2 MHz (about 30 Hz).
	speaker_.set_output_coupling(10.0f);

	// RAM wakes up holding whatever it holds.
	using Size = Analyser::Static::AtariST::Target::MemorySize;
	ram_bytes_ = target.memory_size == Size::OneMegabyte     ? 1024 * 1024
	             : target.memory_size == Size::FourMegabytes ? 4 * 1024 * 1024
	                                                         : 512 * 1024;
	ram_.resize(ram_bytes_ / 2);
	Memory::FillWithRandom(ram_.data(), ram_.size() * sizeof(uint16_t));
	video_.set_ram(ram_.data(), ram_.size());
	video_event_ = video_.next_sequence_point().as_integral();

	const ROM::Name rom_name = target.tos_version == Analyser::Static::AtariST::Target::TOSVersion::TOS104
	                               ? ROM::Name::AtariSTTOS104
	                               : ROM::Name::AtariSTTOS100;
	const ROM::Request request(rom_name);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
	Memory::PackBigEndianWords(roms.find(rom_name)->second, rom_);

	// The page map: RAM as fitted, nothing up to 4 MB, bus errors up to the cartridge port, then TOS and
	// the I/O page.
	const size_t ram_pages = ram_bytes_ >> 16;
	for(size_t page = 0; page < 256; page++) {
		memory_map_[page] = page < ram_pages ? BusDevice::RAM
		                    : page < 0x40    ? BusDevice::MissingRAM
		                    : page < 0xfa    ? BusDevice::Unassigned
		                    : page < 0xfc    ? BusDevice::Cartridge
		                    : page < 0xff    ? BusDevice::ROM
		                                     : BusDevice::IO;
	}
	restore_reset_vectors();

	// Wiring.
	keyboard_acia_.peek().set_interrupt_delegate(this);
	midi_acia_.peek().set_interrupt_delegate(this);
	midi_acia_.peek().set_clocking_hint_observer(this);
	keyboard_acia_.peek().set_clocking_hint_observer(this);
	ikbd_.set_clocking_hint_observer(this);
	ikbd_.set_delegate(this);
	mfp_.peek().set_clocking_hint_observer(this);
	dma_.peek().set_clocking_hint_observer(this);
	mfp_.peek().set_interrupt_delegate(this);
	dma_.peek().set_delegate(this);
	ay_.set_port_handler(this);
	update_gpip_input();
	video_.set_range_observer(this);

	insert_media(target.media);
}

ConcreteMachine::~ConcreteMachine() { audio_queue_.lock_flush(); }

void ConcreteMachine::restore_reset_vectors() {
	std::copy_n(rom_.begin(), 4, ram_.begin());
	reset_vectors_overwritten_ = false;
}

// MARK: - Time.

void ConcreteMachine::run_for_cycles(Cycles cycles) {
	// An idle keyboard still looks at the host's input once a run.
	if(!keyboard_needs_clock_) ikbd_.run_for(HalfCycles(0));
	processor_.run_for(HalfCycles(cycles.as_integral() * 2));
}

void ConcreteMachine::ikbd_will_use_time_of_day(IntelligentKeyboard *) {
	// Commands reach the keyboard inside the bus cycle whose end the bus phase already counts. Whole
	// seconds are taken first, so that no stretch between two uses of the clock is too long to convert.
	const uint64_t elapsed = bus_phase_ - clock_phase_;
	clock_phase_ = bus_phase_;
	clock_remainder_ += int64_t(elapsed % MachineHalfCyclesPerSecond) * KeyboardUnitsPerSecond;
	const int64_t units = int64_t(elapsed / MachineHalfCyclesPerSecond) * KeyboardUnitsPerSecond +
	                      clock_remainder_ / MachineHalfCyclesPerSecond;
	clock_remainder_ %= MachineHalfCyclesPerSecond;
	ikbd_.run_clock(HalfCycles(units));
}

void ConcreteMachine::run_keyboard(int64_t length) {
	keyboard_remainder_ += length * KeyboardUnitsPerSecond;
	const int64_t units = keyboard_remainder_ / MachineHalfCyclesPerSecond;
	if(!units) return;
	keyboard_remainder_ -= units * MachineHalfCyclesPerSecond;
	ikbd_.run_for(HalfCycles(units));
}

void ConcreteMachine::video_sequence_point() {
	// Every sequence point the time covers is met in turn: timer B and the blank interrupts count edges.
	while(video_event_ <= 0) {
		const int64_t beyond = -video_event_;
		video_.run_for(HalfCycles(video_owed_ - beyond));
		video_owed_ = beyond;
		video_event_ = video_.next_sequence_point().as_integral() - beyond;

		mfp_->set_timer_event_input(video_.display_enabled());
		update_interrupt_input();
	}
}

void ConcreteMachine::flush_output(int outputs) {
	dma_.flush();
	mfp_.flush();
	keyboard_acia_.flush();
	midi_acia_.flush();
	if(outputs & Output::Video) flush_video();
	if(outputs & Output::Audio) {
		update_audio();
		audio_queue_.perform();
	}
}

void ConcreteMachine::update_audio() {
	if(cycles_since_audio_update_ < HalfCyclesPerAudioCycle) return;
	speaker_.run_for(audio_queue_, Cycles(cycles_since_audio_update_ / HalfCyclesPerAudioCycle));
	cycles_since_audio_update_ %= HalfCyclesPerAudioCycle;
}

void ConcreteMachine::clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) {
	using Preference = ClockingHint::Preference;
	may_defer_acias_ = keyboard_acia_.peek().get_clocking_preference() != Preference::RealTime &&
	                   midi_acia_.peek().get_clocking_preference() != Preference::RealTime;
	keyboard_needs_clock_ = ikbd_.get_clocking_preference() != Preference::None;
	dma_is_realtime_ = dma_.peek().get_clocking_preference() == Preference::RealTime;
	dma_quiet_ = 0;
}

// MARK: - I/O.

int64_t ConcreteMachine::io_access(uint32_t address, Microcycle::OperationT operation, uint16_t &value) {
	const bool is_read = operation & Microcycle::Read;
	const bool is_word = operation & Microcycle::SelectWord;
	const bool is_odd = address & 1;

	// A word register of a device on both lanes.
	const auto word_device = [&](auto &&read, auto &&write) {
		if(is_read) {
			const uint16_t word = read();
			value = is_word ? word : uint16_t((value & 0xff00) | (is_odd ? word & 0xff : word >> 8));
		} else {
			write(is_word ? value : uint16_t((value & 0xff) * 0x0101));
		}
	};
	// A byte register on the upper lane (even addresses) or the lower (odd).
	const auto byte_device = [&](bool upper_lane, auto &&read, auto &&write) {
		if(is_read) {
			const uint8_t byte = read();
			if(is_word) {
				value = upper_lane ? uint16_t((byte << 8) | 0xff) : uint16_t(0xff00 | byte);
			} else {
				value = uint16_t((value & 0xff00) | (is_odd != upper_lane ? byte : 0xff));
			}
		} else {
			write(uint8_t(is_word && upper_lane ? value >> 8 : value));
		}
	};

	if(address >= 0xff'8200 && address < 0xff'8264) {
		flush_video();
		const int reg = int(address >> 1);
		word_device([&] { return video_.read(reg); }, [&](uint16_t word) { video_.write(reg, word); });
		video_event_ = video_.next_sequence_point().as_integral();
		return 0;
	}
	if(address >= 0xff'8604 && address < 0xff'860e) {
		const int reg = int(address >> 1);
		auto dma = dma_.get();
		word_device([&] { return dma->read(reg); }, [&](uint16_t word) { dma->write(reg, word); });
		dma_quiet_ = 0;
		return 0;
	}
	if(address >= 0xff'8800 && address < 0xff'8900) {
		// The sound chip's access takes two half-cycles more, and the sound is brought up to it.
		advance_time(2);
		update_audio();
		using namespace GI::AY38910;
		if(is_read) {
			ay_.set_control_lines(ControlLines(BC2 | BC1));
			const uint8_t byte = ay_.get_data_output();
			ay_.set_control_lines(ControlLines(0));
			value = is_word ? uint16_t((byte << 8) | 0xff) : uint16_t((value & 0xff00) | (is_odd ? 0xff : byte));
		} else {
			ay_.set_control_lines(ControlLines((address & 2) ? (BDIR | BC2) : (BDIR | BC2 | BC1)));
			ay_.set_data_input(uint8_t(is_word ? value >> 8 : value));
			ay_.set_control_lines(ControlLines(0));
		}
		return 2;
	}
	if(address >= 0xff'fa00 && address < 0xff'fa40) {
		const int reg = int(address >> 1);
		auto mfp = mfp_.get();
		byte_device(
		    false, [&] { return mfp->read(reg); }, [&](uint8_t byte) { mfp->write(reg, byte); });
		return 0;
	}
	if(address >= 0xff'fc00 && address < 0xff'fc08) {
		auto &actor = address < 0xff'fc04 ? keyboard_acia_ : midi_acia_;
		const int reg = int(address >> 1);
		auto acia = actor.get();
		byte_device(
		    true, [&] { return acia->read(reg); }, [&](uint8_t byte) { acia->write(reg, byte); });
		return 0;
	}

	// Nothing answers anywhere else on the page.
	return 0;
}

void ConcreteMachine::acknowledge(const Microcycle &cycle, Microcycle::OperationT operation) {
	const int level = cycle.address ? int((*cycle.address >> 1) & 7) : 0;
	if(level == 6) {
		// The MFP supplies its own vector, in the cycle that reads it.
		if(!(operation & Microcycle::SelectByte)) return;
		const int vector = mfp_->acknowledge_interrupt();
		if(vector == 256) {
			processor_.set_bus_error(true);
		} else {
			*cycle.value = uint16_t((*cycle.value & 0xff00) | vector);
		}
		return;
	}

	// The blank interrupts are autovectored, and acknowledging one takes it away.
	video_interrupts_pending_ &= ~level;
	update_interrupt_input();
	processor_.set_valid_peripheral_address(true);
}

// MARK: - Interrupts.

void ConcreteMachine::update_gpip_input() {
	mfp_.flush();
	const bool dma_interrupt = dma_->get_interrupt_line();
	bool acia_interrupt = keyboard_acia_->get_interrupt_line();
	if(!acia_interrupt) acia_interrupt = midi_acia_->get_interrupt_line();

	// Active low: bit 5 the floppy controller, bit 4 either ACIA; bit 7 high for a colour monitor.
	mfp_->set_port_input(uint8_t(0xce | (dma_interrupt ? 0 : 0x20) | (acia_interrupt ? 0 : 0x10)));
}

void ConcreteMachine::update_interrupt_input() {
	const bool hsync = video_.hsync(), vsync = video_.vsync();
	if(previous_hsync_ && !hsync) video_interrupts_pending_ |= 2;
	if(previous_vsync_ && !vsync) video_interrupts_pending_ |= 4;
	previous_hsync_ = hsync;
	previous_vsync_ = vsync;

	const bool mfp_interrupt = mfp_->get_interrupt_line();
	processor_.set_interrupt_priority(mfp_interrupt                     ? 6
	                                  : (video_interrupts_pending_ & 4) ? 4
	                                  : (video_interrupts_pending_ & 2) ? 2
	                                                                    : 0);
}

void ConcreteMachine::dma_controller_did_change_output(DMAController *) {
	update_gpip_input();
	dma_.flush();
	auto &dma = dma_.peek();
	if(dma.get_bus_request_line()) {
		// A transfer into the reset vectors lasts until the processor next writes to RAM.
		if(dma.address() < 8) reset_vectors_overwritten_ = true;
		dma.transfer(ram_.data(), ram_.size());
	}
}

void ConcreteMachine::set_port_output(bool port_b, uint8_t value) {
	if(port_b) return;
	// Port A's low three bits, all active low: side 0, drive A select, drive B select.
	dma_.flush();
	dma_.peek().set_floppy_drive_selection(!(value & 2), !(value & 4), !(value & 1));
	dma_quiet_ = 0;
}

// MARK: - Input.

void ConcreteMachine::set_key_state(uint16_t key, bool is_pressed) {
	// TOS keeps the caps lock state; every press of the key changes it.
	static constexpr uint16_t CapsLock = 0x3a;
	if(key == CapsLock && is_pressed) caps_lock_ = !caps_lock_;
	ikbd_.set_key_state(key, is_pressed);
}

// MARK: - Media, activity and options.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	media.for_each_disk([&](size_t drive, const auto &disk) {
		if(drive < 2) {
			dma_.flush();
			dma_.peek().set_floppy_disk(disk, drive);
			dma_quiet_ = 0;
		}
	});
	return true;
}

void ConcreteMachine::eject_media(MediaSlot slot) {
	if(slot.kind != MediaSlot::Kind::Disk || slot.index >= 2) return;
	dma_.flush();
	dma_.peek().set_floppy_disk(nullptr, slot.index);
	dma_quiet_ = 0;
}

// The internal drive is drive A, the external one drive B.
std::optional<MachineTypes::MediaSlot> ConcreteMachine::activity_slot(std::string_view name) const {
	for(size_t drive = 0; drive < std::size(DMAController::DriveNames); ++drive) {
		if(name == DMAController::DriveNames[drive]) return MediaSlot{MediaSlot::Kind::Disk, drive};
	}
	return std::nullopt;
}

void ConcreteMachine::set_activity_observer(Activity::Observer *observer) {
	dma_.flush();
	dma_.peek().set_activity_observer(observer);
}

std::unique_ptr<Reflection::Struct> ConcreteMachine::get_options() {
	auto options = std::make_unique<Options>();
	const int display = int(get_display_type());
	options->output = (display >= 1 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
	return options;
}

void ConcreteMachine::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	if(!options) return;
	const int display = int(options->output);
	set_display_type((display >= 1 && display <= 3) ? Outputs::Display::DisplayType(display)
	                                                : Outputs::Display::DisplayType::RGB);
}
