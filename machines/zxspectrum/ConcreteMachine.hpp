#pragma once

// The ZX Spectrum, one template over the three boards of its six models. It reads as the board does: the Z80's every
// bus cycle arrives at perform_bus_cycle, which works out the ULA's contention, decodes memory through four 16 KiB
// slots and ports by their address lines, and moves time on for the video, tape and typer.
//
// perform_bus_cycle runs inside the processor's loop, about once per two T-states, so it is built for that: it takes
// each access whole (the ULA's contention is decided at the access's first T-state, so nothing needs the start part
// separately), the fields it touches on every cycle sit together at the front of the object, and the devices that are
// almost always idle (a sleeping tape, no typer, a quiet disk controller) cost one test of one flag.

#include "machines/zxspectrum/Video.hpp"
#include "machines/zxspectrum/ZXSpectrum.hpp"

#include "activity/Source.hpp"
#include "analyser/static/zxspectrum/State.hpp"
#include "analyser/static/zxspectrum/Target.hpp"
#include "components/8272/i8272.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/sinclair/keyboard/Keyboard.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "utility/HotInline.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Sinclair::ZXSpectrum {

using Model = Analyser::Static::ZXSpectrum::Target::Model;

// The three boards the six models are built on. Models on one board share their timing, clock, paging
// and the page of their 48K BASIC, so they share code: the machine is a template over the board alone.
enum class Board { FortyEightK, OneTwoEightK, Plus3 };

// Everything that differs by board, fixed when the code is compiled.
struct BoardTraits {
	Video::Timing timing;
	int clock_rate;
	int basic_rom_page; // The ROM page holding the 48K BASIC, whose tape loader is trapped.
	bool has_128k_paging;
	bool has_plus3_paging;

	static constexpr BoardTraits get(Board board) {
		switch(board) {
		default:
		case Board::FortyEightK:
			return {Video::Timing::FortyEightK, 3'500'000, 0, false, false};
		case Board::OneTwoEightK:
			return {Video::Timing::OneTwoEightK, 3'546'875, 1, true, false};
		case Board::Plus3:
			return {Video::Timing::Plus3, 3'546'875, 3, true, true};
		}
	}
};

// Everything else that differs by model, in one place: data a machine reads when it is built.
struct ModelTraits {
	Board board;
	ROM::Name rom;
	uint32_t ram_top;    // Reads from here up find no RAM (the 16K has none above 0x8000).
	bool has_disk_ports; // The +3's floppy controller; the +2A has the board without the ports.

	constexpr bool operator==(const ModelTraits &) const = default;

	static constexpr ModelTraits get(Model model) {
		switch(model) {
		default:
		case Model::SixteenK:
			return {Board::FortyEightK, ROM::Name::Spectrum48k, 0x8000, false};
		case Model::FortyEightK:
			return {Board::FortyEightK, ROM::Name::Spectrum48k, 0x10000, false};
		case Model::OneTwoEightK:
			return {Board::OneTwoEightK, ROM::Name::Spectrum128k, 0x10000, false};
		case Model::Plus2:
			return {Board::OneTwoEightK, ROM::Name::SpectrumPlus2, 0x10000, false};
		case Model::Plus2a:
			return {Board::Plus3, ROM::Name::SpectrumPlus3, 0x10000, false};
		case Model::Plus3:
			return {Board::Plus3, ROM::Name::SpectrumPlus3, 0x10000, true};
		}
	}
};

constexpr Board board_of(Model model) { return ModelTraits::get(model).board; }

// The +3's 8272, wired with one drive and no drive-select lines: whatever drive a command names, the one
// drive answers. Its interrupt and DMA request outputs go nowhere; the ROM polls it.
class FDC : public Intel::i8272::i8272 {
public:
	explicit FDC(int clock_rate) : i8272(bus_handler_, Cycles(clock_rate)) {
		emplace_drive(clock_rate, 300, 1);
		set_drive(1);
	}

protected:
	void select_drive(int) override {}

private:
	Intel::i8272::BusHandler bus_handler_;
};

// A joystick seen both as a Kempston interface (active high) and as the two Sinclair interfaces, which
// press number keys (active low).
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick() : ConcreteJoystick({Input::Up, Input::Down, Input::Left, Input::Right, Input::Fire}) {}

	void did_set_input(const Input &input, bool is_active) override {
		uint8_t kempston_bit = 0;
		uint16_t sinclair_bits = 0;
		switch(input.type) {
		case Input::Right:
			kempston_bit = 0x01;
			sinclair_bits = 0x0208;
			break;
		case Input::Left:
			kempston_bit = 0x02;
			sinclair_bits = 0x0110;
			break;
		case Input::Down:
			kempston_bit = 0x04;
			sinclair_bits = 0x0404;
			break;
		case Input::Up:
			kempston_bit = 0x08;
			sinclair_bits = 0x0802;
			break;
		case Input::Fire:
			kempston_bit = 0x10;
			sinclair_bits = 0x1001;
			break;
		default:
			return;
		}
		if(is_active) {
			kempston |= kempston_bit;
			sinclair &= uint16_t(~sinclair_bits);
		} else {
			kempston &= uint8_t(~kempston_bit);
			sinclair |= sinclair_bits;
		}
	}

	uint8_t kempston = 0x00;
	uint16_t sinclair = 0xffff;
};

template <Board board>
class ConcreteMachine : public Activity::Source,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public CPU::Z80::BusHandler,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::TimedMachine,
                        public Utility::TypeRecipient<Sinclair::ZX::Keyboard::CharacterMapper> {
public:
	static constexpr BoardTraits traits = BoardTraits::get(board);
	using VideoT = Video::Video<traits.timing>;
	static constexpr auto timings = VideoT::timings;
	static constexpr bool is_plus3_family = traits.has_plus3_paging;

	// Half a second without a loader-like port read stops the tape.
	static constexpr int64_t MotorControlLimit = traits.clock_rate;
	static constexpr int64_t EnterHoldCycles = 17'734'375;

	ConcreteMachine(const Analyser::Static::ZXSpectrum::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : Utility::TypeRecipient<Sinclair::ZX::Keyboard::CharacterMapper>(Sinclair::ZX::Keyboard::Machine::ZXSpectrum),
	      model_(ModelTraits::get(target.model)), z80_(*this),
	      sound_chip_(GI::AY38910::Personality::AY38910, audio_queue_), beeper_(audio_queue_),
	      mixer_(sound_chip_, beeper_), speaker_(mixer_), keyboard_(Sinclair::ZX::Keyboard::Machine::ZXSpectrum),
	      keyboard_mapper_(Sinclair::ZX::Keyboard::Machine::ZXSpectrum), tape_player_(traits.clock_rate * 2),
	      fdc_(std::make_unique<FDC>(traits.clock_rate * 2)) {
		mixer_.set_relative_volumes({0.5, 0.5});
		set_clock_rate(traits.clock_rate);
		speaker_.set_input_rate(float(traits.clock_rate) / 2.0f);
		// The beeper and the AY's channels only ever pull the output one way: silence is zero and every
		// tone sits above it. The sound leaves through a capacitor that takes that offset away, its corner
		// below the lowest tone the AY makes (about 27 Hz).
		speaker_.set_output_coupling(10.0f);

		const ROM::Request request(model_.rom);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		const auto &image = roms.find(model_.rom)->second;
		rom_.fill(0xff);
		std::copy_n(image.begin(), std::min(image.size(), rom_.size()), rom_.begin());

		tape_player_.set_clocking_hint_observer(this);
		tape_player_is_sleeping_ = tape_player_.get_clocking_preference() == ClockingHint::Preference::None;
		fdc_->set_clocking_hint_observer(this);
		fdc_preference_ = fdc_->get_clocking_preference();

		joysticks_.emplace_back(std::make_unique<Joystick>());
		joysticks_.emplace_back(std::make_unique<Joystick>());

		update_memory_map();
		set_video_address();
		update_devices_idle();

		Memory::FillWithRandom(ram_.data(), ram_.size());

		insert_media(target.media);

		if constexpr(traits.has_128k_paging) {
			if(target.boot_holding_enter) {
				duration_to_press_enter_ = EnterHoldCycles;
				keyboard_.set_key_state(Sinclair::ZX::Keyboard::KeyEnter, true);
			}
		} else {
			if(!target.load_command.empty()) {
				type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
			}
		}

		if(const auto *const state = dynamic_cast<const State *>(target.state.get())) apply_state(*state);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		z80_.run_for(HalfCycles(cycles));

		if(duration_to_press_enter_ > 0) {
			duration_to_press_enter_ -= cycles.as_integral();
			// Enter picks the Tape Loader from the start-up menu; once the loader has the tape
			// motor running it has done its work, and holding it longer would answer a loaded
			// program's first wait for a key.
			if(duration_to_press_enter_ <= 0 || tape_player_.get_motor_control()) {
				duration_to_press_enter_ = 0;
				keyboard_.set_key_state(Sinclair::ZX::Keyboard::KeyEnter, false);
			}
		}
	}

	void flush_output(int outputs) override {
		if(outputs & Output::Video) flush_video();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
		if(model_.has_disk_ports) flush_fdc();
	}

	// MARK: - Bus.

	// Every access arrives whole: its contention is looked up at its first T-state. The refresh cycle
	// after each fetch is never contended and reaches nothing, so it arrives with its fetch.
	static constexpr bool whole_accesses = true;
	static constexpr bool whole_fetches = true;
	static constexpr int RefreshLength = 4;

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const auto operation = cycle.operation;
		const int length = int(cycle.length.as_integral());
		const uint16_t address = *cycle.address;
		const auto &slot = memory_slots_[address >> 14];
		int delay = 0;

		if(operation == Op::OpcodeFetch) {
			if(slot.is_contended) delay = contention_at(time_);
			// A fetch's refresh cycle, its last two T-states, passes once the byte has been read; where reading it
			// looks at memory alone, as nearly always, the two pass in one step.
			if(slot.fetch_needs_look || (is_plus3_family && slot.is_contended)) [[unlikely]] {
				fetch_with_look(cycle, address, length, delay);
			} else {
				advance(length + delay);
				*cycle.value = slot.read_pointer[address];
			}
			return HalfCycles(delay);
		}

		switch(operation) {
		case Op::Internal:
			if constexpr(!is_plus3_family) {
				if(cycle.address && slot.is_contended) {
					for(int k = 0; 2 * k < length; ++k) {
						delay += contention_at(time_ + 2 * k + delay);
					}
				}
			}
			break;

		case Op::MemoryRead:
		case Op::MemoryWrite:
			if(slot.is_contended) delay = contention_at(time_);
			break;

		case Op::PortRead:
		case Op::PortWrite:
			if constexpr(!is_plus3_family) {
				if((address & 0xc000) == 0x4000) {
					const int accesses = (address & 1) ? 4 : 2;
					for(int k = 0; k < accesses; ++k) {
						delay += contention_at(time_ + 2 * k + delay);
					}
				} else if(!(address & 1)) {
					delay = contention_at(time_ + 2);
				}
			}
			break;

		default:
			break;
		}

		advance(length + delay);

		switch(operation) {
		case Op::MemoryRead:
			if constexpr(board == Board::FortyEightK) {
				if(slot.is_unpopulated) [[unlikely]] {
					flush_video();
					*cycle.value = video_.get_floating_value();
					break;
				}
			}
			*cycle.value = slot.read_pointer[address];
			if constexpr(is_plus3_family) {
				if(slot.is_contended) note_contended_access(*cycle.value);
			}
			break;

		case Op::MemoryWrite:
			if(slot.is_video && (address & 0x3f00) < 0x1b00 && video_fetches_soon(address & 0x3fff)) flush_video();
			slot.write_pointer[address] = *cycle.value;
			if constexpr(is_plus3_family) {
				if(slot.is_contended) note_contended_access(*cycle.value);
			}
			break;

		case Op::PortRead:
			*cycle.value = read_port(address);
			break;
		case Op::PortWrite:
			write_port(address, *cycle.value);
			break;
		case Op::InterruptAcknowledge:
			*cycle.value = 0xff;
			break;
		default:
			break;
		}

		return HalfCycles(delay);
	}

	// A fetch that looks at more than memory: the tape loader's trap, the 16K's empty upper half, or the +2A/+3's
	// record of the last contended access. The byte is read as the fetch's data part ends, before its refresh.
	void fetch_with_look(const CPU::Z80::MachineCycle &cycle, uint16_t address, int length, int delay) {
		const auto &slot = memory_slots_[address >> 14];
		advance(length - RefreshLength + delay, RefreshLength);
		[&] {
			if(slot.fetch_needs_look) {
				if(address == 0x056b && allow_fast_tape_hack_ &&
				   slot.read_pointer == rom_page_base(traits.basic_rom_page) &&
				   rom_loader_is_original(traits.basic_rom_page)) {
					if(duration_to_press_enter_ > 0) {
						duration_to_press_enter_ = 0;
						keyboard_.set_key_state(Sinclair::ZX::Keyboard::KeyEnter, false);
					}
					catch_up_devices();
					const bool loaded = load_tape_block();
					update_devices_horizon();
					if(loaded) {
						*cycle.value = 0xc9;
						return;
					}
				}
				if constexpr(board == Board::FortyEightK) {
					if(slot.is_unpopulated) {
						flush_video(RefreshLength);
						*cycle.value = video_.get_floating_value();
						return;
					}
				}
			}
			*cycle.value = slot.read_pointer[address];
			if constexpr(is_plus3_family) {
				if(slot.is_contended) note_contended_access(*cycle.value, RefreshLength);
			}
		}();
		advance(RefreshLength);
	}

	// MARK: - Machine.

	void set_tape_is_playing(bool is_playing) override {
		// A tape started by hand after the loader has gone quiet runs until stopped by hand.
		catch_up_devices();
		if(time_ - last_tape_input_read_ >= MotorControlLimit) motor_stop_is_armed_ = false;
		tape_player_.set_motor_control(is_playing);
		update_devices_idle();
	}
	bool get_tape_is_playing() override { return tape_player_.get_motor_control(); }

	// MARK: - Video.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override {
		video_.crt().set_scan_target(scan_target);
		is_watched_ = scan_target != nullptr;
	}

	// The CRT counts half-cycles, so durations are twice the processor's cycles.
	Outputs::Display::ScanStatus get_scan_status() override {
		flush_video();
		return video_.crt().get_scan_status();
	}
	Outputs::Display::ScanStatus get_scaled_scan_status() override {
		Outputs::Display::ScanStatus status = get_scan_status();
		const double half_cycle_rate = double(traits.clock_rate) * 2.0;
		status.field_duration /= half_cycle_rate;
		status.field_duration_gradient /= half_cycle_rate;
		status.retrace_duration /= half_cycle_rate;
		return status;
	}

	void set_display_type(Outputs::Display::DisplayType type) override {
		flush_video();
		video_.crt().set_display_type(type);
	}
	Outputs::Display::DisplayType get_display_type() const override { return video_.crt().get_display_type(); }

	// MARK: - Audio, joysticks, keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override { keyboard_.set_key_state(key, is_pressed); }
	void clear_all_keys() override {
		keyboard_.clear_all_keys();
		if(duration_to_press_enter_ > 0) keyboard_.set_key_state(Sinclair::ZX::Keyboard::KeyEnter, true);
	}

	void type_string(const std::u32string &text) override {
		catch_up_devices();
		add_typer(text);
		update_devices_idle();
	}
	void typer_did_finish(Utility::Typer *typer) override {
		TypeRecipient::typer_did_finish(typer);
		update_devices_idle();
	}
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	// The ROM keeps a key it has taken for five interrupts after it last saw it, taking it as held
	// again if it comes back sooner: a key pressed anew waits for that, and a little more.
	int key_release_frames() override { return 7; }

	HalfCycles get_typer_delay(const std::u32string &) const override {
		return z80_.is_reset_pending() ? HalfCycles(14'000'000) : HalfCycles(0);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(468'750); }

	// MARK: - Activity, clocking.

	void set_activity_observer(Activity::Observer *observer) override {
		activity_observer_ = observer;
		if(model_.has_disk_ports) {
			flush_fdc();
			fdc_->get_drive().set_activity_observer(observer, "Drive 1", true);
		}
		tape_player_.set_activity_observer(observer);
	}

	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		tape_player_is_sleeping_ = tape_player_.get_clocking_preference() == ClockingHint::Preference::None;
		fdc_preference_ = fdc_->get_clocking_preference();
		update_devices_idle();
	}

	// MARK: - Media.

	bool insert_media(const Analyser::Static::Media &media) override {
		if(!media.tapes.empty()) {
			catch_up_devices();
			tape_player_.set_tape(media.tapes.front(), TapePlatform);
			allow_fast_tape_hack_ = use_fast_tape_hack_ && tape_player_.has_tape();
			update_fetch_looks();
		}
		// The +3 wires one drive, drive A.
		bool inserted_disk = false;
		media.for_each_disk([&](size_t drive, const auto &disk) {
			if(drive) return;
			set_disk(disk);
			inserted_disk = true;
		});
		return !media.tapes.empty() || (model_.has_disk_ports && inserted_disk);
	}

	void eject_media(MediaSlot slot) override {
		if(slot == MediaSlot{MediaSlot::Kind::Disk, 0}) set_disk(nullptr);
		if(slot.kind == MediaSlot::Kind::Tape) {
			catch_up_devices();
			tape_player_.set_tape(nullptr, TapePlatform);
			allow_fast_tape_hack_ = false;
			update_fetch_looks();
		}
	}

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk) {
		flush_fdc();
		disk_ = disk;
		fdc_->get_drive().set_disk(disk);
	}

	// A change to the file of a disk that has been written to is the machine's own doing; any other
	// change may matter, so the machine is rebuilt.
	ChangeEffect effect_of_file_change(const std::string &name) const override {
		flush_fdc();
		Storage::Disk::Disk *const disk = fdc_->get_drive().get_disk();
		if(!disk || !disk->represents(name) || !disk->has_written()) return ChangeEffect::RestartMachine;
		return ChangeEffect::None;
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const auto display = video_.crt().get_display_type();
		options->output =
		    (int(display) >= 1 && int(display) <= 3) ? Configurable::Display(int(display)) : Configurable::Display::RGB;
		options->quick_load = use_fast_tape_hack_;
		options->automatic_tape_motor_control = use_automatic_tape_motor_control_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		const int display = int(options->output);
		set_display_type(display >= 1 && display <= 3 ? Outputs::Display::DisplayType(display)
		                                              : Outputs::Display::DisplayType::RGB);
		use_automatic_tape_motor_control_ = options->automatic_tape_motor_control;
		catch_up_devices();
		if(!use_automatic_tape_motor_control_) tape_player_.set_motor_control(false);
		use_fast_tape_hack_ = options->quick_load;
		allow_fast_tape_hack_ = use_fast_tape_hack_ && tape_player_.has_tape();
		update_fetch_looks();
		update_devices_idle();
	}

	// MARK: - Reset.

	void soft_reset() override { reset(); }
	void reset() {
		disable_paging_ = false;
		port7ffd_ = port1ffd_ = 0;
		update_memory_map();
		set_video_address();
		z80_.request_power_on_reset();
	}

	// MARK: - Snapshots.

	bool apply_snapshot(const Analyser::Static::Target &target) override {
		const auto *const spectrum = dynamic_cast<const Analyser::Static::ZXSpectrum::Target *>(&target);
		const auto *const state = spectrum ? dynamic_cast<const State *>(spectrum->state.get()) : nullptr;
		if(!state || !(ModelTraits::get(spectrum->model) == model_)) return false;
		reset();
		// What the program last sent to port 0xfe, which EAR in reads back, the disk controller and drive,
		// the sound chip's generators and the automatic tape motor control's count of loader-like reads start
		// as a new machine's.
		ula_output_ = 0x10;
		if(fdc_is_used_) restart_fdc();
		sound_chip_.power_on();
		recent_tape_hits_ = 0;
		last_tape_input_read_ = time_;
		motor_stop_is_armed_ = true;
		catch_up_devices();
		if(use_automatic_tape_motor_control_) tape_player_.set_motor_control(false);
		update_devices_idle();
		// RAM wakes as a new machine's would wherever the snapshot doesn't overwrite it and the board can
		// page it in (the 48K board only ever sees banks 5, 2 and 0); filling the rest would be work thrown
		// away, up to all 128 KiB of it.
		const auto supplied = banks_in_image(*state);
		for(size_t bank = 0; bank < supplied.size(); ++bank) {
			const bool is_paged = traits.has_128k_paging || bank == 0 || bank == 2 || bank == 5;
			if(!supplied[bank] && is_paged) Memory::FillWithRandom(&ram_[bank * 0x4000], 0x4000);
		}
		apply_state(*state, true);
		return true;
	}

	// Where each RAM bank comes from in a saved state's image: one of its 16 KiB pages, or nothing for a bank
	// that apply_state leaves as it was.
	template <typename StateT> std::array<const uint8_t *, 8> banks_in_image(const StateT &state) const {
		std::array<const uint8_t *, 8> banks{};
		const auto &image = state.ram;
		const auto page = [&](size_t index) { return &image[index * 0x4000]; };
		// A 16K or 48K image holds its memory in address order: 0x4000, 0x8000 and 0xC000 are banks 5, 2 and 0
		// on every board (on the 48K board, always).
		const auto in_address_order = [&] {
			constexpr size_t order[] = {5, 2, 0};
			for(size_t index = 0; index < std::min<size_t>(image.size(), 0xc000) / 0x4000; ++index)
				banks[order[index]] = page(index);
		};
		if constexpr(traits.has_128k_paging) {
			if(image.size() >= ram_.size()) {
				for(size_t bank = 0; bank < banks.size(); ++bank)
					banks[bank] = page(bank);
			} else if(image.size() >= 0x4000) {
				in_address_order();
			}
		} else {
			if(image.size() == ram_.size()) {
				// The 48K board sees only what the 128K image had paged in.
				banks[5] = page(5);
				banks[2] = page(2);
				banks[0] = page(state.last_7ffd & 7);
			} else if(image.size() >= 0x4000) {
				in_address_order();
			}
		}
		return banks;
	}

	// Starts from a saved machine: any structure with the snapshot's fields "z80", "video", "ram",
	// "last_7ffd", "last_1ffd" and "ay". With `may_skip_video`, a video that no display watches is moved
	// to the saved point in the frame in one step rather than run there; the CRT then sees the jump, as a
	// television would, so a machine about to be shown (one being built) runs its video there instead.
	template <typename StateT> void apply_state(const StateT &state, bool may_skip_video = false) {
		state.z80.restore_into(z80_);

		flush_video();
		video_.set_border_colour(uint8_t(state.video.border_colour));

		// The video is run forward to where the snapshot stood relative to the interrupt; its flash and
		// line alternation are the snapshot's once there, as running forward moves both on.
		constexpr int frame = timings.cycles_per_frame();
		const int target =
		    int(((int64_t(state.video.half_cycles_since_interrupt) + timings.interrupt_time) % frame + frame) % frame);
		const int now = video_.time_into_frame();
		if(target != now) {
			const int duration = target > now ? target - now : target - now + frame;
			if(may_skip_video && !is_watched_) {
				video_.skip(duration);
			} else {
				video_.run_for(duration);
			}
		}
		video_.set_flash(state.video.flash);
		video_.set_flash_counter(int(state.video.flash_counter));
		video_.set_is_alternate_line(state.video.is_alternate_line);
		update_sequence_point();
		forget_contention_line();
		update_interrupt(0);

		state.ay.apply(sound_chip_);

		const auto banks = banks_in_image(state);
		for(size_t bank = 0; bank < banks.size(); ++bank) {
			if(banks[bank]) std::copy_n(banks[bank], 0x4000, &ram_[bank * 0x4000]);
		}
		if constexpr(traits.has_128k_paging) {
			const auto &image = state.ram;
			if(image.size() < ram_.size() && image.size() >= 0x4000) {
				// A 16K or 48K snapshot runs as these machines run 48K software: the 48K BASIC ROM paged in
				// and paging locked.
				port7ffd_ = 0x30;
				port1ffd_ = is_plus3_family ? 0x04 : 0x00;
			} else {
				if(image.size() < 0x4000) std::copy_n(image.begin(), image.size(), ram_.begin());
				port1ffd_ = state.last_1ffd;
				port7ffd_ = state.last_7ffd;
			}
			update_memory_map();
			set_video_address();
		}
	}

	// MARK: - Inspection, free of side effects.

	uint8_t peek(uint16_t address) const { return memory_slots_[address >> 14].read_pointer[address]; }
	const uint8_t *ram_bank(int bank) const { return &ram_[size_t(bank & 7) * 0x4000]; }
	CPU::Z80::ProcessorBase &processor() { return z80_; }
	VideoT &video() {
		flush_video();
		return video_;
	}
	int memory_bank(int slot) const { return memory_slots_[size_t(slot & 3)].bank; }
	bool slot_is_contended(int slot) const { return memory_slots_[size_t(slot & 3)].is_contended; }
	uint8_t last_7ffd() const { return port7ffd_; }

private:
	static constexpr uint64_t TapePlatform = 0x20000000;

	// MARK: - Time.

	// Time moves on by one count; the video's next change of the interrupt line and the devices' next
	// need of time are forecast as one moment, looked at only once it has come. `later` is how much of
	// the bus cycle in progress is still to come, by which a change of the interrupt line is dated.
	VYBRM_HOT_INLINE void advance(int duration, int later = 0) {
		time_ += duration;
		if(time_ >= next_event_) [[unlikely]]
			reach_events(later);
	}

	void reach_events(int later) {
		if(time_ >= sequence_time_) {
			const int overrun = int(time_ - sequence_time_);
			run_video();
			update_interrupt(overrun + later);
		}
		if(time_ >= devices_due_) advance_devices();
	}

	void update_next_event() { next_event_ = std::min(sequence_time_, devices_due_); }

	// The tape, its motor control, the disk controller and the typer: whichever of them is awake. The disk
	// controller is run on every bus cycle while awake; the rest only as something of theirs falls due (the
	// tape's next pulse ending, the motor's stop, the typer's next key), which they reach within the same
	// bus cycle as they would if run on every one. Anything that looks at or changes the tape between
	// brings the devices up to date first.
	void advance_devices() {
		const int64_t duration = time_ - devices_time_;
		devices_time_ = time_;
		if(!tape_player_is_sleeping_) tape_player_.run_for(Cycles(duration));

		// Half a second after the last loader-like read, the motor stops, once.
		if(motor_stop_is_armed_ && time_ - last_tape_input_read_ >= MotorControlLimit) {
			motor_stop_is_armed_ = false;
			if(use_automatic_tape_motor_control_) {
				tape_player_.set_motor_control(false);
				recent_tape_hits_ = 0;
			}
			update_devices_idle();
		}

		if(model_.has_disk_ports) {
			if(fdc_preference_ != ClockingHint::Preference::None) {
				fdc_pending_ += int(duration);
				if(fdc_preference_ == ClockingHint::Preference::RealTime) flush_fdc();
			}
		}

		// A typer that finishes says so through typer_did_finish.
		if(typer_) typer_->run_for(HalfCycles(duration));
		update_devices_horizon();
	}

	// Hands the tape and the typer the time they have not been given yet, which is less than either needs
	// for its next step.
	void catch_up_devices() {
		const int64_t pending = devices_idle_ ? 0 : time_ - devices_time_;
		devices_time_ = time_;
		if(!pending) return;
		if(!tape_player_is_sleeping_) tape_player_.run_for(Cycles(pending));
		if(typer_) typer_->run_for(HalfCycles(pending));
		update_devices_horizon();
	}

	void update_devices_idle() {
		catch_up_devices();
		devices_idle_ = !devices_run_every_cycle() && !typer_;
		update_devices_horizon();
	}

	bool devices_run_every_cycle() const {
		const bool motor_may_stop =
		    use_automatic_tape_motor_control_ && motor_stop_is_armed_ && tape_player_.get_motor_control();
		const bool fdc_is_awake = model_.has_disk_ports && fdc_preference_ != ClockingHint::Preference::None;
		return !tape_player_is_sleeping_ || motor_may_stop || fdc_is_awake;
	}

	// When the devices next need their time: at the next bus cycle while the disk controller is awake; else
	// the earliest of the tape's next pulse end, the motor's stop (which is looked for only while the tape
	// or the motor needs watching) and the typer's next step; or never.
	void update_devices_horizon() {
		constexpr int64_t never = std::numeric_limits<int64_t>::max();
		if(devices_idle_) {
			devices_due_ = never;
		} else if(model_.has_disk_ports && fdc_preference_ != ClockingHint::Preference::None) {
			devices_due_ = devices_time_ + 1;
		} else {
			int64_t due = typer_ ? devices_time_ + typer_->time_to_next_step().as_integral() : never;
			if(!tape_player_is_sleeping_) {
				due = std::min(due, devices_time_ + tape_player_.get_cycles_until_next_event());
			}
			if(motor_stop_is_armed_ && devices_run_every_cycle()) {
				due = std::min(due, last_tape_input_read_ + MotorControlLimit);
			}
			devices_due_ = std::max(due, devices_time_ + 1);
		}
		update_next_event();
	}

	// A new controller and drive, holding the disk the drive held; the old drive writes back first.
	void restart_fdc() {
		flush_fdc();
		fdc_->get_drive().set_disk(nullptr);
		fdc_ = std::make_unique<FDC>(traits.clock_rate * 2);
		fdc_->set_clocking_hint_observer(this);
		if(disk_) fdc_->get_drive().set_disk(disk_);
		if(activity_observer_ && model_.has_disk_ports)
			fdc_->get_drive().set_activity_observer(activity_observer_, "Drive 1", true);
		fdc_preference_ = fdc_->get_clocking_preference();
		fdc_is_used_ = false;
		update_devices_idle();
	}

	// The controller counts at twice the processor clock: one of its cycles per half-cycle here.
	void flush_fdc() const {
		if(!fdc_pending_) return;
		const int pending = fdc_pending_;
		fdc_pending_ = 0;
		fdc_->run_for(Cycles(pending));
	}

	void run_video() {
		video_.run_for(time_ - video_time_);
		video_time_ = time_;
		update_sequence_point();
	}

	void update_sequence_point() {
		sequence_time_ = video_time_ + video_.get_next_sequence_point();
		update_next_event();
	}

	void flush_video(int later = 0) {
		if(time_ == video_time_) return;
		run_video();
		update_interrupt(later);
	}

	// MARK: - Contention.

	// The delay, in half-cycles, of an access to contended memory at `time`, no earlier than the video's
	// time. The line the lookup falls in is found once, as the first access in it comes; within it the
	// delay follows from the position alone.
	VYBRM_HOT_INLINE int contention_at(int64_t time) {
		int64_t position = time - contention_line_;
		if(uint64_t(position) >= uint64_t(timings.half_cycles_per_line)) [[unlikely]]
			position = find_contention_line(time);
		return position < contended_until_ ? timings.delays[size_t(position >> 1) & 7] : 0;
	}

	int find_contention_line(int64_t time) {
		constexpr int frame = timings.cycles_per_frame();
		constexpr int line_length = timings.half_cycles_per_line;
		const int64_t lookup = video_.time_into_frame() + (time - video_time_) + timings.contention_leadin;
		const int in_frame = int(lookup % frame);
		const int position = in_frame % line_length;
		contention_line_ = time - position;
		contended_until_ = in_frame < VideoT::LinesOfDisplay * line_length ? timings.contention_duration : 0;
		return position;
	}

	// Forgets the line found: the video has moved in its frame other than by time passing.
	void forget_contention_line() { contention_line_ = std::numeric_limits<int64_t>::max() / 4; }

	// Whether the video, run up to now, would fetch the byte at `offset` (below 0x1b00) of its bank: only
	// then must it be run before that byte changes. Pixel bytes are fetched once a frame, attributes on
	// each of eight lines; each with its 16-pixel group, as the video reaches that group's end.
	bool video_fetches_soon(int offset) const {
		constexpr int frame = timings.cycles_per_frame();
		constexpr int line_length = timings.half_cycles_per_line;
		const int64_t pending = time_ - video_time_;
		if(!pending) return false;
		if(pending >= frame) return true;

		const int group_end = 16 * (((offset & 31) >> 1) + 1);
		int first, span;
		if(offset < 0x1800) {
			const int line = ((offset >> 5) & 0xc0) | ((offset >> 8) & 0x07) | ((offset >> 2) & 0x38);
			first = line * line_length + group_end;
			span = 0;
		} else {
			first = ((offset - 0x1800) >> 5) * 8 * line_length + group_end;
			span = 7 * line_length;
		}

		// The next fetch at or after `first` lies `distance` after the video's time; and if the video stands
		// among the eight fetches of an attribute, the rest are no further than a frame away.
		int distance = first - video_.time_into_frame();
		if(distance <= 0) distance += frame;
		return distance <= pending || frame - distance < span;
	}

	// Whether the video, run up to now, would fetch anything: groups end every 16 half-cycles through the
	// first 256 of each display line.
	bool video_fetches_any_soon() const {
		constexpr int frame = timings.cycles_per_frame();
		constexpr int line_length = timings.half_cycles_per_line;
		constexpr int display_lines = VideoT::LinesOfDisplay;
		const int64_t pending = time_ - video_time_;
		if(!pending) return false;
		const int now = video_.time_into_frame();
		const int line = now / line_length, position = now % line_length;
		int next;
		if(line < display_lines && position < 256) {
			next = line * line_length + ((position >> 4) + 1) * 16;
		} else if(line + 1 < display_lines) {
			next = (line + 1) * line_length + 16;
		} else {
			next = frame + 16;
		}
		return next - now <= pending;
	}

	void update_interrupt(int overrun) {
		const bool line = video_.get_interrupt_line();
		if(line != interrupt_line_) {
			interrupt_line_ = line;
			z80_.set_irq_input(line, HalfCycles(-overrun));
		}
	}

	// The +2A/+3 floating bus shows the later of the video's last fetch and the processor's last contended
	// access: the video is run first only if it would fetch in the meantime.
	void note_contended_access(uint8_t value, int later = 0) {
		if(video_fetches_any_soon()) flush_video(later);
		video_.set_last_contended_access(value);
	}

	void update_audio() {
		const int64_t samples = (time_ - audio_time_) >> 2;
		audio_time_ += samples * 4;
		if(samples) speaker_.run_for(audio_queue_, Cycles(samples));
	}

	// MARK: - Ports.

	uint8_t read_port(uint16_t address) {
		uint8_t value = 0xff;
		bool answered = false;

		if(!(address & 0x20)) {
			value &= joystick(0).kempston;
			answered = true;
			if constexpr(!traits.has_128k_paging) {
				if(address & 1) return value;
			}
		}

		if(!(address & 1)) {
			value &= read_ula(address);
			answered = true;
		}

		if constexpr(traits.has_128k_paging) {
			if((address & 0xc002) == 0xc000) {
				update_audio();
				sound_chip_.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BC2 | GI::AY38910::BC1));
				value &= sound_chip_.get_data_output();
				sound_chip_.set_control_lines(GI::AY38910::ControlLines(0));
				return value;
			}
		}

		if constexpr(is_plus3_family) {
			if((address & 0xf003) == 0x0001 && !disable_paging_) {
				flush_video();
				value &= video_.get_plus3_floating_value();
			}
			if(model_.has_disk_ports && (address & 0xe002) == 0x2000) {
				flush_fdc();
				fdc_is_used_ = true;
				value &= fdc_->read((address >> 12) & 1);
			}
			return value;
		} else {
			if(!answered) {
				flush_video();
				value &= video_.get_floating_value();
			}
			return value;
		}
	}

	uint8_t read_ula(uint16_t address) {
		uint8_t value = keyboard_.read(address);
		// EAR in: a playing tape drives it; without one, real machines (the issue 3 board and every later one)
		// read back the EAR output level last written, bit 4 of port 0xfe, through the resistors joining the two.
		if(tape_player_.get_motor_control() && tape_player_.has_tape()) {
			if(tape_player_.get_input()) value &= ~0x40;
		} else if(!(ula_output_ & 0x10)) {
			value &= ~0x40;
		}
		if(!(address & 0x1000)) value &= uint8_t(joystick(0).sinclair);
		if(!(address & 0x0800)) value &= uint8_t(joystick(1).sinclair >> 8);

		if(use_automatic_tape_motor_control_) {
			const int64_t since_last_read = time_ - last_tape_input_read_;
			if(since_last_read >= 100 && since_last_read < 200) {
				++recent_tape_hits_;
				if(recent_tape_hits_ == 20) {
					catch_up_devices();
					tape_player_.set_motor_control(true);
				}
			} else {
				recent_tape_hits_ = 0;
			}
			last_tape_input_read_ = time_;
			motor_stop_is_armed_ = true;
			update_devices_idle();
		}
		return value;
	}

	void write_port(uint16_t address, uint8_t value) {
		bool reached = false;
		if(!(address & 1)) {
			update_audio();
			ula_output_ = value;
			beeper_.set_output((value >> 4) & 1);
			flush_video();
			video_.set_border_colour(value & 7);
			reached = true;
		}

		if constexpr(is_plus3_family) {
			if((address & 0xc002) == 0x4000) {
				write_7ffd(value);
				reached = true;
			}
			if((address & 0xf002) == 0x1000) {
				port1ffd_ = value;
				update_memory_map();
				update_video_slots();
				if(model_.has_disk_ports) {
					flush_fdc();
					fdc_is_used_ = true;
					fdc_->get_drive().set_motor_on(value & 0x08);
				}
				reached = true;
			}
			if(model_.has_disk_ports && (address & 0xe002) == 0x2000) {
				flush_fdc();
				fdc_is_used_ = true;
				fdc_->write((address >> 12) & 1, value);
				reached = true;
			}
		} else if constexpr(traits.has_128k_paging) {
			if((address & 0x8002) == 0x0000) {
				write_7ffd(value);
				reached = true;
			}
		}

		if constexpr(traits.has_128k_paging) {
			if((address & 0xc002) == 0xc000) {
				update_audio();
				sound_chip_.set_control_lines(
				    GI::AY38910::ControlLines(GI::AY38910::BDIR | GI::AY38910::BC2 | GI::AY38910::BC1));
				sound_chip_.set_data_input(value);
				sound_chip_.set_control_lines(GI::AY38910::ControlLines(0));
				reached = true;
			} else if((address & 0xc002) == 0x8000) {
				update_audio();
				sound_chip_.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BDIR | GI::AY38910::BC2));
				sound_chip_.set_data_input(value);
				sound_chip_.set_control_lines(GI::AY38910::ControlLines(0));
				reached = true;
			}
		}

		// Real hardware lets the write fall on an undecoded address; software for a larger model (a
		// 128K program's sound on a 48K) does this, otherwise it is rare.
		if(!reached) {
			static Log::HardwareNote unattached(Log::Hardware::Unusual, "ZX Spectrum");
			unattached("write of %02x to port %04x reaches no device", value, address);
		}
	}

	void write_7ffd(uint8_t value) {
		port7ffd_ = value;
		update_memory_map();
		set_video_address();
	}

	Joystick &joystick(size_t index) { return *static_cast<Joystick *>(joysticks_[index].get()); }

	// MARK: - Memory.

	// A power of two in size, so that a slot is found by a shift of the address.
	struct alignas(32) MemorySlot {
		const uint8_t *read_pointer = nullptr;
		uint8_t *write_pointer = nullptr;
		uint8_t bank = 0;
		bool is_contended = false;
		bool is_video = false;
		bool is_unpopulated = false;   // No RAM answers here (the 16K's upper half): reads find the floating bus.
		bool fetch_needs_look = false; // Unpopulated, or the ROM page whose tape loader is trapped, with the trap on.
	};

	static_assert(sizeof(MemorySlot) == 32, "a slot is found by shifting the address");

	// Which slots an opcode fetch must look at more closely; the rest are read straight through.
	void update_fetch_looks() {
		for(auto &slot : memory_slots_)
			slot.fetch_needs_look = slot.is_unpopulated;
		// The trapped loader is at 0x056b, in the lowest slot.
		auto &lowest = memory_slots_[0];
		lowest.fetch_needs_look =
		    lowest.is_unpopulated ||
		    (allow_fast_tape_hack_ && lowest.read_pointer == rom_page_base(traits.basic_rom_page));
	}

	static constexpr bool bank_is_contended(int bank) {
		if constexpr(is_plus3_family) return bank >= 4;
		return bank & 1;
	}

	const uint8_t *rom_page_base(int page) const { return &rom_[size_t(page) * 0x4000]; }

	void set_slot_ram(int slot, int bank) {
		auto &target = memory_slots_[size_t(slot)];
		uint8_t *const base = &ram_[size_t(bank) * 0x4000] - slot * 0x4000;
		target.read_pointer = base;
		target.write_pointer = base;
		target.bank = uint8_t(bank);
		target.is_contended = bank_is_contended(bank);
		target.is_unpopulated = uint32_t(slot) * 0x4000 >= model_.ram_top;
	}

	void update_memory_map() {
		if(disable_paging_) return;

		if(port1ffd_ & 1) {
			static constexpr int configurations[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
			const auto &banks = configurations[(port1ffd_ >> 1) & 3];
			for(int slot = 0; slot < 4; ++slot)
				set_slot_ram(slot, banks[slot]);
		} else {
			const int page = ((port7ffd_ >> 4) & 1) + ((port1ffd_ >> 1) & 2);
			memory_slots_[0].read_pointer = rom_page_base(page);
			memory_slots_[0].write_pointer = scratch_.data();
			memory_slots_[0].bank = uint8_t(0x80 | page);
			memory_slots_[0].is_contended = false;
			set_slot_ram(1, 5);
			set_slot_ram(2, 2);
			set_slot_ram(3, port7ffd_ & 7);
		}

		disable_paging_ = port7ffd_ & 0x20;
		update_fetch_looks();
	}

	int video_bank() const { return (port7ffd_ & 0x08) ? 7 : 5; }

	void update_video_slots() {
		for(auto &slot : memory_slots_)
			slot.is_video = slot.bank == video_bank();
	}

	void set_video_address() {
		flush_video();
		video_.set_video_source(&ram_[size_t(video_bank()) * 0x4000]);
		update_sequence_point();
		forget_contention_line(); // The first source given settles the CRT's framing by running the video.
		update_video_slots();
	}

	// MARK: - Tape.

	// The trap is written for Sinclair's own tape loader; a ROM that differs here gets no help.
	bool rom_loader_is_original(int page) const {
		static constexpr uint8_t loader[] = {
		    0x14, 0x08, 0x15, 0xf3, 0x3e, 0x0f, 0xd3, 0xfe, 0x21, 0x3f, 0x05,
		    0xe5, 0xdb, 0xfe, 0x1f, 0xe6, 0x20, 0xf6, 0x02, 0x4f, 0xbf, 0xc0,
		};
		return !std::memcmp(rom_page_base(page) + 0x0556, loader, sizeof(loader));
	}

	bool load_tape_block();

	// MARK: - Components.

	// What every bus cycle touches, together.
	std::array<MemorySlot, 4> memory_slots_{};
	int64_t time_ = 0;       // Half-cycles since the machine was built.
	int64_t next_event_ = 0; // The earlier of sequence_time_ and devices_due_.
	int64_t contention_line_ = std::numeric_limits<int64_t>::max() / 4; // Where a contention lookup's line starts.
	int contended_until_ = 0; // Its contended stretch: the first position past it, or 0 in a line of border.

	int64_t video_time_ = 0;    // The time the video has been run to.
	int64_t sequence_time_ = 0; // When the video next changes the interrupt line.
	bool devices_idle_ = false;
	int64_t devices_time_ = 0; // The time the devices have been given, while any is awake.
	int64_t devices_due_ = 0;  // When they next need it.

	const ModelTraits model_;
	CPU::Z80::Processor<ConcreteMachine, false> z80_;

	std::array<uint8_t, 64 * 1024> rom_{};
	std::array<uint8_t, 128 * 1024> ram_{};
	std::array<uint8_t, 16 * 1024> scratch_{};
	uint8_t port7ffd_ = 0, port1ffd_ = 0;
	bool disable_paging_ = false;

	VideoT video_;
	bool is_watched_ = false; // Whether a display receives the CRT's scans.
	bool interrupt_line_ = false;
	uint8_t ula_output_ = 0x10; // The last byte written to port 0xfe; before any, EAR in reads high.

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	using SoundChip = GI::AY38910::AY38910<false>;
	SoundChip sound_chip_;
	Audio::Toggle beeper_;
	Outputs::Speaker::CompoundSource<SoundChip, Audio::Toggle> mixer_;
	Outputs::Speaker::PullLowpass<Outputs::Speaker::CompoundSource<SoundChip, Audio::Toggle>> speaker_;
	int64_t audio_time_ = 0; // The time the speaker has been run up to, in half-cycles.

	Sinclair::ZX::Keyboard::Keyboard keyboard_;
	Sinclair::ZX::Keyboard::KeyboardMapper keyboard_mapper_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;

	Storage::Tape::BinaryTapePlayer tape_player_;
	bool tape_player_is_sleeping_ = false;
	bool use_automatic_tape_motor_control_ = true;
	int64_t last_tape_input_read_ = 0;
	bool motor_stop_is_armed_ = true;
	int recent_tape_hits_ = 0;
	bool use_fast_tape_hack_ = false;
	bool allow_fast_tape_hack_ = false;

	// Built on every model, reachable through ports only on the +3; rebuilt by a snapshot once used.
	std::unique_ptr<FDC> fdc_;
	std::shared_ptr<Storage::Disk::Disk> disk_;
	Activity::Observer *activity_observer_ = nullptr;
	bool fdc_is_used_ = false;
	mutable int fdc_pending_ = 0;
	ClockingHint::Preference fdc_preference_ = ClockingHint::Preference::None;

	int64_t duration_to_press_enter_ = 0;
};

// Each board is built once, in the machine's own source file.
extern template class ConcreteMachine<Board::FortyEightK>;
extern template class ConcreteMachine<Board::OneTwoEightK>;
extern template class ConcreteMachine<Board::Plus3>;

} // namespace Sinclair::ZXSpectrum
