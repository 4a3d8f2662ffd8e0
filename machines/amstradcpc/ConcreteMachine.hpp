#pragma once

// The Amstrad CPC 464, 664 and 6128, one template over what the board has fitted: the disc controller's
// ports (the 664 and 6128) and a watcher for ED-prefixed trap instructions.
//
// How the board keeps time: the gate array owns the 16 MHz master clock and gives the Z80 and the 6845
// their 4 MHz and 1 MHz. It lets the Z80 at memory only in one of the four cycles of each microsecond
// (the others belong to the screen fetches), which it does by holding WAIT; so every access is stretched
// to a whole number of microseconds, and most instructions take a multiple of four cycles. Here `now_`
// counts half-cycles since power-on; its low three bits are the position within the microsecond, and WAIT
// is high outside the Z80's slot. Since WAIT follows from the clock alone, the processor hands over each
// access whole, a fetch with its refresh cycle, and the wait states it meets are worked out from where WAIT
// is sampled and returned as the access's extra length, rather than performed one by one. Once a whole
// microsecond has passed the CRTC is clocked, and with it the gate array's video and interrupt counter.
// Sound, the disc controller and the typer keep the time they were last brought up to, and are brought up
// to date when the processor touches them or output is flushed.

#include "machines/amstradcpc/AmstradCPC.hpp"
#include "machines/amstradcpc/GateArray.hpp"
#include "machines/amstradcpc/Keyboard.hpp"

#include "activity/Source.hpp"
#include "analyser/static/amstradcpc/Target.hpp"
#include "components/6845/CRTC6845.hpp"
#include "components/8255/i8255.hpp"
#include "components/8272/i8272.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"
#include "utility/CRC.hpp"
#include "utility/HotInline.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace AmstradCPC {

using Model = Analyser::Static::AmstradCPC::Target::Model;

enum class ROMType : int { AMSDOS = 0, OS = 1, BASIC = 2 };

// The disc interface's 8272 with its one drive and no drive-select lines: whatever drive a command
// names, the one drive answers. Its interrupt and DMA outputs are not connected; AMSDOS polls.
class FDC : public Intel::i8272::i8272 {
public:
	FDC() : i8272(bus_handler_, Cycles(8'000'000)) {
		emplace_drive(8'000'000, 300, 1);
		set_drive(1);
	}

protected:
	void select_drive(int) override {}

private:
	Intel::i8272::BusHandler bus_handler_;
};

// The keyboard matrix, ten lines of eight keys scanned through the AY's port A, and the two joysticks:
// the first is wired into line 9, the second ANDs into line 6.
class KeyboardState : public GI::AY38910::PortHandler {
public:
	KeyboardState() {
		rows_.fill(0xff);
		joysticks_.emplace_back(std::make_unique<Joystick>(rows_[9]));
		joysticks_.emplace_back(std::make_unique<Joystick>(joystick_2_state_));
	}

	void set_row(int row) { row_ = row; }

	uint8_t get_port_input(bool port_b) override {
		if(port_b || row_ > 9) return 0xff;
		return row_ == 6 ? uint8_t(rows_[6] & joystick_2_state_) : rows_[size_t(row_)];
	}

	void set_key_state(uint16_t key, bool is_pressed) {
		const size_t line = key >> 4;
		if(line > 9) return;
		const uint8_t mask = uint8_t(1 << (key & 7));
		rows_[line] = is_pressed ? uint8_t(rows_[line] & ~mask) : uint8_t(rows_[line] | mask);
	}
	void clear_all_keys() { rows_.fill(0xff); }

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() { return joysticks_; }

private:
	class Joystick : public Inputs::ConcreteJoystick {
	public:
		explicit Joystick(uint8_t &lines)
		    : ConcreteJoystick(
		          {Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0), Input(Input::Fire, 1)}),
		      lines_(lines) {}

		void did_set_input(const Input &input, bool is_active) override {
			uint8_t mask = 0;
			switch(input.type) {
			case Input::Up:
				mask = 0x01;
				break;
			case Input::Down:
				mask = 0x02;
				break;
			case Input::Left:
				mask = 0x04;
				break;
			case Input::Right:
				mask = 0x08;
				break;
			case Input::Fire:
				if(input.info.control.index > 1) return;
				mask = input.info.control.index ? 0x20 : 0x10;
				break;
			default:
				return;
			}
			lines_ = is_active ? uint8_t(lines_ & ~mask) : uint8_t(lines_ | mask);
		}

	private:
		uint8_t &lines_;
	};

	uint8_t joystick_2_state_ = 0xff;
	std::array<uint8_t, 10> rows_{};
	int row_ = 0;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
};

// The AY, its queue and its speaker. The AY is clocked at 1 MHz, one sample per clock; the machine
// counts half-cycles and hands them over in whole microseconds.
class AYAudio {
public:
	AYAudio(KeyboardState &keyboard, const int64_t &now)
	    : chip_(GI::AY38910::Personality::AY38910, queue_), speaker_(chip_), now_(now) {
		chip_.set_port_handler(&keyboard);
		// Channel A is on the right, C on the left and B in the middle.
		chip_.set_output_mixing(0.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f);
		speaker_.set_input_rate(1'000'000.0f);
		// The AY's channels only ever pull their output one way: silence is zero and every tone sits above
		// it. The sound leaves through a capacitor that takes that offset away, its corner below the lowest
		// tone the AY makes at 1 MHz (about 15 Hz).
		speaker_.set_output_coupling(10.0f);
	}
	~AYAudio() { queue_.lock_flush(); }

	// Runs the whole microseconds from the last update to the machine's present half-cycle.
	void update() {
		const int64_t clocks = (now_ - updated_) >> 3;
		updated_ += clocks * 8;
		if(clocks) speaker_.run_for(queue_, Cycles(clocks));
	}
	void flush() {
		update();
		queue_.perform();
	}

	GI::AY38910::AY38910<true> &chip() { return chip_; }
	Outputs::Speaker::Speaker *speaker() { return &speaker_; }

private:
	Concurrency::AsyncTaskQueue<false, true, void> queue_;
	GI::AY38910::AY38910<true> chip_;
	Outputs::Speaker::PullLowpass<GI::AY38910::AY38910<true>> speaker_;
	const int64_t &now_;
	int64_t updated_ = 0;
};

// Behind the 8255: port A is the AY's data bus, port B reads the CRTC's vertical sync and the tape,
// port C selects the keyboard line, drives the tape motor and output and the AY's bus control lines.
template <typename CRTCT> class PPIPortHandler {
public:
	PPIPortHandler(AYAudio &ay, CRTCT &crtc, KeyboardState &keyboard, Storage::Tape::BinaryTapePlayer &tape)
	    : ay_(ay), crtc_(crtc), keyboard_(keyboard), tape_(tape) {}

	void set_value(int port, uint8_t value) {
		switch(port) {
		case 0:
			ay_.update();
			ay_.chip().set_data_input(value);
			break;
		case 2:
			keyboard_.set_row(value & 0x0f);
			tape_.set_motor_control(value & 0x10);
			tape_.set_tape_output(value & 0x20);
			// BDIR is bit 7, BC1 bit 6; BC2 is tied high.
			ay_.chip().set_control_lines(GI::AY38910::ControlLines(
			    GI::AY38910::BC2 | ((value & 0x80) ? GI::AY38910::BDIR : 0) | ((value & 0x40) ? GI::AY38910::BC1 : 0)));
			break;
		default:
			break;
		}
	}

	uint8_t get_value(int port) {
		if(port == 0) return ay_.chip().get_data_output();
		// Nothing drives port C's lines: they float high.
		if(port == 2) return 0xff;
		// Bits 1-4 are the manufacturer's links (Amstrad), bit 5 the expansion port's EXP and bit 6
		// the 50 Hz link: all high.
		return uint8_t(0x7e | (crtc_.bus_state().vsync ? 0x01 : 0x00) | (tape_.get_input() ? 0x80 : 0x00));
	}

private:
	AYAudio &ay_;
	CRTCT &crtc_;
	KeyboardState &keyboard_;
	Storage::Tape::BinaryTapePlayer &tape_;
};

template <bool has_fdc, bool catches_traps>
class ConcreteMachine : public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::JoystickMachine,
                        public Utility::TypeRecipient<CharacterMapper>,
                        public CPU::Z80::BusHandler,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public Machine,
                        public Activity::Source {
public:
	using CRTC = Motorola::CRTC::CRTC6845<GateArrayVideo, false>;

	ConcreteMachine(const Analyser::Static::AmstradCPC::Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override = default;

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		z80_.run_for(HalfCycles(cycles));
		catch_up_video();
		catch_up_typer();
	}

	void flush_output(int outputs) override {
		if(outputs & Output::Audio) ay_.flush();
		if constexpr(has_fdc) flush_fdc();
	}

	// MARK: - The Z80's bus.

	// Each access arrives whole, its start part, fixed wait state and data part (and a fetch's refresh cycle) in
	// one call: the gate array's WAIT follows from the clock alone, so its wait states are worked out at once and
	// returned as the access's extra length.
	static constexpr bool whole_accesses = true;
	static constexpr bool whole_fetches = true;

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const int length = int(cycle.length.as_integral());
		const uint16_t address = *cycle.address;

		switch(cycle.operation) {
		case Op::OpcodeFetch: {
			// WAIT is sampled as the start part ends; the data part of one half-cycle and the refresh follow.
			const int waits = wait_states(3);
			if(use_fast_tape_ || catches_traps) {
				clock_devices(3 + waits, 5);
				if(use_fast_tape_ && address == TapeReadByteAddress && read_pointers_[0] == lower_rom_page()) {
					catch_up_video();
					read_tape_byte();
					*cycle.value = 0xc9;
					update_interrupt_line(5);
				} else {
					if constexpr(catches_traps) {
						catch_up_video();
						watch_for_traps(address);
						update_interrupt_line(5);
					}
					*cycle.value = read_pointers_[address >> 14][address];
				}
				clock_devices(length - 3);
			} else {
				clock_devices(length + waits);
				*cycle.value = read_pointers_[address >> 14][address];
			}
			return HalfCycles(waits);
		}
		case Op::MemoryRead: {
			const int waits = wait_states(length - 3);
			clock_devices(length + waits);
			*cycle.value = read_pointers_[address >> 14][address];
			return HalfCycles(waits);
		}
		case Op::MemoryWrite: {
			// The write lands as the data part starts, which the video, if it may fetch the byte meanwhile, must
			// have been run up to.
			const int waits = wait_states(length - 3);
			clock_devices(length - 3 + waits, 3);
			if((screen_pages_ >> (address >> 14)) & 1) catch_up_video();
			write_pointers_[address >> 14][address] = *cycle.value;
			clock_devices(3);
			return HalfCycles(waits);
		}
		case Op::PortRead:
		case Op::PortWrite: {
			// WAIT is sampled after the fixed wait state, two half-cycles into the access's wait.
			const int waits = wait_states(length - 3);
			clock_devices(length - 3 + waits, 3);
			catch_up_video();
			catch_up_typer();
			if(cycle.operation == Op::PortRead) {
				*cycle.value = read_port(address);
			} else {
				write_port(address, *cycle.value);
			}
			schedule_video();
			update_interrupt_line();
			clock_devices(3);
			return HalfCycles(waits);
		}
		case Op::InterruptAcknowledge: {
			const int waits = wait_states(length - 3);
			clock_devices(length - 3 + waits, 3);
			*cycle.value = 0xff;
			interrupt_counter_.acknowledge();
			update_interrupt_line();
			clock_devices(3);
			return HalfCycles(waits);
		}
		default:
			// Refresh and internal cycles: nothing on the bus, and WAIT is not looked at.
			clock_devices(length);
			return HalfCycles(0);
		}
	}

	// MARK: - Video.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override {
		video_.crt().set_scan_target(scan_target);
	}
	// The CRT counts at 16 MHz, the machine at 4 MHz.
	Outputs::Display::ScanStatus get_scan_status() override {
		auto status = video_.crt().get_scan_status();
		status.field_duration *= 0.25;
		status.field_duration_gradient *= 0.25;
		status.retrace_duration *= 0.25;
		return status;
	}
	void set_display_type(Outputs::Display::DisplayType type) override { video_.crt().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.crt().get_display_type(); }

	// MARK: - Audio, joysticks, keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return ay_.speaker(); }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override {
		return key_state_.get_joysticks();
	}
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override { key_state_.set_key_state(key, is_pressed); }
	void clear_all_keys() override { key_state_.clear_all_keys(); }

	void type_string(const std::u32string &text) override { add_typer(text); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	// The firmware takes about 0.85 s to reach its prompt.
	HalfCycles get_typer_delay(const std::u32string &) const override {
		return z80_.is_reset_pending() ? HalfCycles(6'800'000) : HalfCycles(0);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(320'000); }

	// MARK: - Media, activity, clocking, options.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;
	// A change to the file of a disk that has been written to is the machine's own doing; any other
	// change may matter, so the machine is rebuilt.
	ChangeEffect effect_of_file_change(const std::string &name) const override {
		flush_fdc();
		Storage::Disk::Disk *const disk = fdc_.get_drive().get_disk();
		if(!disk || !disk->represents(name) || !disk->has_written()) return ChangeEffect::RestartMachine;
		return ChangeEffect::None;
	}
	void set_activity_observer(Activity::Observer *observer) override {
		if constexpr(has_fdc) fdc_.get_drive().set_activity_observer(observer, "Drive 1", true);
		tape_player_.set_activity_observer(observer);
	}
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		fdc_is_sleeping_ = fdc_.get_clocking_preference() == ClockingHint::Preference::None;
		tape_player_is_sleeping_ = tape_player_.get_clocking_preference() == ClockingHint::Preference::None;
		update_next_due();
	}
	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;
	void set_trap_delegate(TrapDelegate *delegate) override { trap_delegate_ = delegate; }

	// MARK: - Inspection, free of side effects, for tests and debugging.

	uint8_t peek(uint16_t address) const { return read_pointers_[address >> 14][address]; }
	const uint8_t *ram() const { return ram_.data(); }
	uint8_t *ram() { return ram_.data(); }
	CPU::Z80::ProcessorBase &processor() { return z80_; }
	GateArrayVideo &video() { return video_; }
	CRTC &crtc() { return crtc_; }
	const InterruptCounter &interrupt_counter() const { return interrupt_counter_; }
	Storage::Tape::BinaryTapePlayer &tape_player() { return tape_player_; }
	FDC &fdc() { return fdc_; }
	bool uses_fast_tape() const { return use_fast_tape_; }

private:
	// The firmware's tape read-byte routine and the workspace it keeps, which differ between the 464's
	// firmware and the 664's and 6128's.
	static constexpr uint16_t TapeReadByteAddress = has_fdc ? 0x2b20 : 0x29b0;
	static constexpr uint16_t TapeSpeedAddress = has_fdc ? 0xb1e7 : 0xb8cf;
	static constexpr uint16_t TapeCRCAddress = has_fdc ? 0xb1eb : 0xb8d3;

	// MARK: - Time.

	// The half-cycles of WAIT an access meets whose WAIT is sampled `into` half-cycles from its start: the gate
	// array holds WAIT except in the Z80's slot of each microsecond, so from a position (half-cycles into the
	// microsecond) of 2 or more there is a wait state of a T-state at a time until it is 0 or 1.
	int wait_states(int into) const {
		const int position = int((now_ + into) & 7);
		return position < 2 ? 0 : ((9 - position) >> 1) * 2;
	}

	// Catches what the processor itself did to the interrupt line (an acknowledge, a counter reset, a trap), with
	// `later` half-cycles of the access still to come.
	void update_interrupt_line(int later = 0) {
		if(interrupt_counter_.get_request() != interrupt_line_) {
			interrupt_line_ = interrupt_counter_.get_request();
			z80_.set_irq_input(interrupt_line_, HalfCycles(-later));
		}
	}

	// The CRTC and the gate array's video run lazily: they are brought up to date when the processor
	// touches a port or writes memory the screen may show, and otherwise only at the next microsecond on
	// which horizontal or vertical sync may change, where the interrupt counter may step. Between those
	// the interrupt request cannot change, so it still rises on the very microsecond it did.
	//
	// A playing tape is run on every access; otherwise one test tells whether anything falls due.
	VYBRM_HOT_INLINE void clock_devices(int length, int later = 0) {
		now_ += length;
		if(now_ >= next_due_) [[unlikely]]
			reach_due(length, later);
	}

	void reach_due(int length, int later) {
		if(now_ >= video_due_) run_video_to_event(later);

		// The tape player counts at 8 MHz, one count per half-cycle, so the tape plays at its own speed.
		if(!tape_player_is_sleeping_) tape_player_.run_for(Cycles(length));
	}

	void update_next_due() { next_due_ = tape_player_is_sleeping_ ? video_due_ : std::numeric_limits<int64_t>::min(); }

	// The typer's keys are seen only through the keyboard lines, read through a port.
	void catch_up_typer() {
		if(typer_ && now_ != typer_updated_) typer_->run_for(HalfCycles(now_ - typer_updated_));
		typer_updated_ = now_;
	}

	// Runs the whole microseconds that have passed, all before the next sync event.
	void catch_up_video() {
		const int64_t clocks = (now_ - video_updated_) >> 3;
		if(!clocks) return;
		crtc_.run_for(Cycles(clocks));
		video_updated_ += clocks * 8;
	}

	void run_video_to_event(int later) {
		catch_up_video();
		// The request changed inside this access, the part-microsecond since the video's time, and what is still
		// to come of the access, before its end.
		if(interrupt_counter_.get_request() != interrupt_line_) {
			interrupt_line_ = interrupt_counter_.get_request();
			z80_.set_irq_input(interrupt_line_, HalfCycles(video_updated_ - now_ - later));
		}
		schedule_video();
		if(typer_ && now_ - typer_updated_ > (1 << 24)) catch_up_typer();
	}

	// Finds the half-cycle by which the video must next have run: the end of the first microsecond on
	// which the gate array may be handed a change of horizontal sync. Only the end of a horizontal sync
	// can raise the interrupt request; vertical sync merely arms the counter's restart, two syncs later,
	// so its edges can wait for the next catch-up.
	void schedule_video() {
		const int clocks =
		    video_.bus_state().hsync == crtc_.bus_state().hsync ? crtc_.clocks_before_hsync_can_change() : 1;
		video_due_ = video_updated_ + clocks * 8;
		update_next_due();

		// The gate array fetches from RAM blocks 0-3 by MA13-12, a clock behind the CRTC: until it is run again,
		// only the blocks of what it holds and of what the CRTC may hand it so far can be seen.
		screen_blocks_ = uint8_t(crtc_.refresh_tops_within(clocks) | (1 << (video_.bus_state().refresh_address >> 12)));
		update_screen_pages();
	}

	// The pages of the Z80's address space whose writes land where the screen may be fetched from.
	void update_screen_pages() { screen_pages_ = pages_of_blocks_[screen_blocks_ & 0xf]; }

	void flush_fdc() const {
		if constexpr(has_fdc) {
			if(!fdc_is_sleeping_ && now_ != fdc_updated_) fdc_.run_for(Cycles(now_ - fdc_updated_));
			fdc_updated_ = now_;
		}
	}

	// MARK: - Ports. Every device whose address lines match is reached, so one access may reach several.

	void write_port(uint16_t address, uint8_t value) {
		if((address & 0xc000) == 0x4000) write_to_gate_array(value);
		if constexpr(has_fdc) {
			if(!(address & 0x2000)) {
				upper_rom_ = value == 7 ? ROMType::AMSDOS : ROMType::BASIC;
				if(upper_rom_is_paged_) read_pointers_[3] = upper_rom_page();
			}
		}
		if(!(address & 0x4000)) strobe_crtc((address >> 8) & 3, value);
		if(!(address & 0x0800)) ppi_.write((address >> 8) & 3, value);
		if constexpr(has_fdc) {
			if((address & 0x580) == 0x000) {
				flush_fdc();
				fdc_.get_drive().set_motor_on(value);
			} else if((address & 0x580) == 0x100) {
				flush_fdc();
				fdc_.write(address & 1, value);
			}
		}
	}

	uint8_t read_port(uint16_t address) {
		uint8_t value = 0xff;
		if(!(address & 0x0800)) value &= ppi_.read((address >> 8) & 3);
		if constexpr(has_fdc) {
			if((address & 0x580) == 0x100) {
				flush_fdc();
				value &= fdc_.read(address & 1);
			}
		}
		// A read still strobes the write-only devices, with whatever is on the bus.
		if(!(address & 0x4000)) {
			const int function = (address >> 8) & 3;
			if(function == 3) {
				value &= crtc_.get_register();
			} else {
				strobe_crtc(function, value);
			}
		}
		if((address & 0xc000) == 0x4000) write_to_gate_array(value);
		return value;
	}

	// The CRTC's functions by address bits 9-8: 0 selects a register, 1 writes it, 2 and 3 write nothing.
	void strobe_crtc(int function, uint8_t value) {
		if(function == 0) crtc_.select_register(value);
		if(function == 1) crtc_.set_register(value);
	}

	void write_to_gate_array(uint8_t value) {
		switch(value >> 6) {
		case 0:
			video_.select_pen(value);
			break;
		case 1:
			video_.set_colour(value & 0x1f);
			break;
		case 2:
			lower_rom_is_paged_ = !(value & 0x04);
			upper_rom_is_paged_ = !(value & 0x08);
			if(value & 0x10) interrupt_counter_.reset_count();
			video_.set_mode(value & 3);
			update_read_pointers();
			break;
		default:
			if(has_128k_) set_ram_configuration(value & 7);
			break;
		}
	}

	// MARK: - Memory.

	// Each pointer is offset so that the byte for address A is at pointer[A].
	uint8_t *ram_page(int block, int page) { return &ram_[size_t(block) * 0x4000] - page * 0x4000; }
	const uint8_t *rom_page(ROMType rom, int page) const { return roms_[size_t(rom)].data() - page * 0x4000; }
	const uint8_t *lower_rom_page() const { return rom_page(ROMType::OS, 0); }
	const uint8_t *upper_rom_page() const { return rom_page(upper_rom_, 3); }

	void set_ram_configuration(int configuration) {
		static constexpr int blocks[8][4] = {
		    {0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
		    {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3},
		};
		for(int page = 0; page < 4; ++page)
			ram_blocks_[size_t(page)] = blocks[configuration][page];
		for(int page = 0; page < 4; ++page)
			write_pointers_[size_t(page)] = ram_page(ram_blocks_[size_t(page)], page);
		// For each set of the first four blocks, the pages whose writes land in one of them.
		for(size_t set = 0; set < pages_of_blocks_.size(); ++set) {
			uint8_t pages = 0;
			for(int page = 0; page < 4; ++page) {
				const int block = ram_blocks_[size_t(page)];
				if(block < 4 && ((set >> block) & 1)) pages |= uint8_t(1 << page);
			}
			pages_of_blocks_[set] = pages;
		}
		update_read_pointers();
		update_screen_pages();
	}

	void update_read_pointers() {
		for(int page = 0; page < 4; ++page)
			read_pointers_[size_t(page)] = write_pointers_[size_t(page)];
		if(lower_rom_is_paged_) read_pointers_[0] = lower_rom_page();
		if(upper_rom_is_paged_) read_pointers_[3] = upper_rom_page();
	}

	// MARK: - Tape and traps.

	void read_tape_byte();
	void watch_for_traps(uint16_t address);

	// MARK: - Components; what each bus cycle touches first.

	std::array<const uint8_t *, 4> read_pointers_{};
	std::array<uint8_t *, 4> write_pointers_{};
	// Half-cycles since power-on; it may run a few ahead of the processor's budget, which the processor pays back.
	int64_t now_ = 0;
	// The video's microseconds are half a microsecond out of step with the Z80's slot.
	int64_t video_updated_ = -4;
	int64_t video_due_ = 4;
	int64_t next_due_ = 4; // The video's due time, or at once while the tape plays.
	int64_t typer_updated_ = 0;
	uint8_t screen_pages_ = 0x0f;  // Bit n: writes to page n may reach the screen before the video next runs.
	uint8_t screen_blocks_ = 0x0f; // Bit n: RAM block n may be fetched before the video next runs.
	bool interrupt_line_ = false;
	bool tape_player_is_sleeping_ = false;
	bool use_fast_tape_ = false;
	mutable int64_t fdc_updated_ = 0;
	bool fdc_is_sleeping_ = false;

	std::array<std::array<uint8_t, 16384>, 3> roms_{};
	std::array<uint8_t, 128 * 1024> ram_{};
	std::array<int, 4> ram_blocks_{0, 1, 2, 3};
	std::array<uint8_t, 16> pages_of_blocks_{};
	bool has_128k_ = false;
	bool lower_rom_is_paged_ = true, upper_rom_is_paged_ = true;
	ROMType upper_rom_ = ROMType::BASIC;

	CPU::Z80::Processor<ConcreteMachine, false> z80_;
	InterruptCounter interrupt_counter_;
	GateArrayVideo video_;
	CRTC crtc_;

	KeyboardState key_state_;
	AYAudio ay_;
	PPIPortHandler<CRTC> ppi_handler_;
	Intel::i8255::i8255<PPIPortHandler<CRTC>> ppi_;

	mutable FDC fdc_;
	Storage::Tape::BinaryTapePlayer tape_player_;
	CRC::CCITT tape_crc_;
	bool allow_fast_tape_ = false;
	bool dynamic_crop_ = false;

	AmstradCPC::KeyboardMapper keyboard_mapper_;
	TrapDelegate *trap_delegate_ = nullptr;
	uint32_t trap_history_ = 0;
};

extern template class ConcreteMachine<false, false>;
extern template class ConcreteMachine<true, false>;
extern template class ConcreteMachine<false, true>;
extern template class ConcreteMachine<true, true>;

} // namespace AmstradCPC
