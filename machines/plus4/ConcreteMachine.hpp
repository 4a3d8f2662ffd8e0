#pragma once

// The Commodore Plus/4.
//
// A 6502-family processor whose every cycle the TED times: 10 master ticks (double speed) or 20 (single
// speed) of a 17,734,448 Hz master clock in PAL mode, 8 or 16 in NTSC mode, the TED also holding it off the
// bus while it fetches. 64 KB of RAM lie under a 16 KB BASIC ROM at 0x8000 and a 16 KB kernel ROM at
// 0xC000, paged in by a write to 0xFF3E and out by one to 0xFF3F; writes always reach RAM. The TED sees
// memory through its own page table, its upper half following bit 2 of 0xFF12. The I/O area is
// 0xFD00-0xFF3F: the keyboard column latch at 0xFD30, the TED at 0xFF00-0xFF1F.
//
// The processor's own port at 0x0000/0x0001 drives the serial bus (Data, Clock, Attention on bits 0-2,
// inverted) and the cassette motor (bit 3), and reads the serial Clock and Data back in bits 6 and 7 and
// the cassette's read line in bit 4.

#include "machines/commodore/1540/C1540.hpp"
#include "machines/plus4/Audio.hpp"
#include "machines/plus4/Interrupts.hpp"
#include "machines/plus4/Keyboard.hpp"
#include "machines/plus4/Plus4.hpp"
#include "machines/plus4/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/plus4/Target.hpp"
#include "components/SerialBus/SerialBus.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/HotInline.hpp"
#include "utility/Typer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Commodore::Plus4 {

inline constexpr int MasterClock = 17'734'448;

class SerialPort : public Commodore::Serial::Port {
public:
	void set_input(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) override {
		inputs_[size_t(line)] = level;
	}
	bool input_high(Commodore::Serial::Line line) const {
		return inputs_[size_t(line)] == Commodore::Serial::LineLevel::High;
	}
	// Drives a line, telling the bus only of a change; `before_change` runs first when there is one.
	template <typename BeforeChange>
	void set_line(Commodore::Serial::Line line, bool asserted, const BeforeChange &before_change) {
		const auto level = asserted ? Commodore::Serial::LineLevel::Low : Commodore::Serial::LineLevel::High;
		if(get_output(line) != level) {
			before_change();
			set_output(line, level);
		}
	}

private:
	// Nothing drives a line without a drive attached: the pull-ups hold every line high.
	std::array<Commodore::Serial::LineLevel, 5> inputs_{
	    Commodore::Serial::LineLevel::High, Commodore::Serial::LineLevel::High, Commodore::Serial::LineLevel::High,
	    Commodore::Serial::LineLevel::High, Commodore::Serial::LineLevel::High};
};

// A joystick on one of the two control ports, read through 0xFF08 active low: bit 0 up, bit 1 down, bit 2
// left, bit 3 right; fire pulls bits 6 and 7, of which the port shows one per joystick.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick() : ConcreteJoystick({Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0)}) {}

	uint8_t state = 0xff;

protected:
	void did_set_input(const Input &input, bool is_active) override {
		uint8_t bits = 0;
		switch(input.type) {
		case Input::Up:
			bits = 0x01;
			break;
		case Input::Down:
			bits = 0x02;
			break;
		case Input::Left:
			bits = 0x04;
			break;
		case Input::Right:
			bits = 0x08;
			break;
		case Input::Fire:
			bits = 0xc0;
			break;
		default:
			break;
		}
		state = is_active ? uint8_t(state & ~bits) : uint8_t(state | bits);
	}
};

class ConcreteMachine : public Activity::Source,
                        public BusController,
                        public Configurable::Device,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public Utility::TypeRecipient<CharacterMapper>,
                        public ClockingHint::Observer {
public:
	ConcreteMachine(const Analyser::Static::Commodore::Plus4Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using CPU::MOS6502Mk2::BusOperation;
		constexpr bool is_read = CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read;

		constexpr bool is_stall = operation == BusOperation::Ready;
		const int length = video_.cycle_length();
		timers_.tick(length, video_.is_ntsc());
		if(!tape_is_idle_) tape_.run_for(Cycles(length));

		// While the kernel waits for a tape edge its loops cost no time: the tape and timers run on
		// beneath them, nothing else does.
		bool costs = true;
		if constexpr(!is_stall) {
			if(skipping_) {
				costs = false;
				if(!quick_load_ || tape_.is_at_end() || !motor_running_ || ++skipped_cycles_ > MaximumSkippedCycles) {
					skipping_ = false;
				} else if constexpr(operation == BusOperation::OpcodeFetch) {
					const uint16_t pc = uint16_t(address);
					if(pc < skip_start_ || pc >= skip_end_) skipping_ = false;
				}
			}
		}
		if(costs) {
			video_.run_for(length);
			ticks_ += length;
		}
		const Cycles cost(costs ? length : 0);

		if constexpr(is_stall) {
			return cost;
		} else if constexpr(operation == BusOperation::StoppedIdle || operation == BusOperation::WaitingIdle) {
			if constexpr(operation == BusOperation::StoppedIdle) ram_[0xffff] = 0xff;
			return cost;
		} else {
			const uint16_t a = uint16_t(address);
			if constexpr(is_read) {
				value = (a >= 2 && (a < 0xfd00 || a >= 0xff40)) ? read_pages_[a >> 14][a & 0x3fff] : read(a);
				if constexpr(operation == BusOperation::OpcodeFetch) {
					if(a == KernelLoadAddress && fast_load_active()) value = kernel_load_trap(value);
				}
			} else if(a >= 2 && (a < 0xfd00 || a >= 0xff40)) {
				write_pages_[a >> 14][a & 0x3fff] = value;
			} else {
				write(a, value);
			}
			return cost;
		}
	}

	uint8_t read(uint16_t address);
	void write(uint16_t address, uint8_t value);

	// MARK: - BusController.

	void set_irq_line(bool active) override { processor_.set_irq_input(active); }
	void set_ready_line(bool active) override { processor_.set_ready_input(active); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		processor_.run_for(cycles);
		catch_up_drive();
		update_audio();
		audio_queue_.perform();
	}
	float get_confidence() override { return confidence_.get_confidence(); }
	std::string type_description() override { return "Plus4"; }
	void flush_output(int outputs) override {
		// The video always runs in step with the processor; only sound is batched.
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.crt().set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.crt().get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { video_.crt().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.crt().get_display_type(); }

	// MARK: - MediaTarget.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;

	// MARK: - Keyboard and typing.

	void set_key_state(uint16_t key, bool is_pressed) override {
		auto &line = key_states_[key & 7];
		const uint8_t bit = uint8_t(key >> 3);
		line = is_pressed ? uint8_t(line | bit) : uint8_t(line & ~bit);
	}
	void clear_all_keys() override { key_states_.fill(0); }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void type_string(const std::u32string &string) override { add_typer(string); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }

	// MARK: - Joysticks.

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - Activity.

	// The drive's LED and motor, and the cassette motor while it moves a tape.
	void set_activity_observer(Activity::Observer *observer) override {
		if(drive_) drive_->set_activity_observer(observer);
		tape_.set_activity_observer(observer);
	}

	// MARK: - Tape.

	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		tape_is_idle_ = preference == ClockingHint::Preference::None;
	}
	Storage::Tape::BinaryTapePlayer &tape() { return tape_; }
	bool play_held() const { return play_held_; }
	bool skipping() const { return skipping_; }
	void set_quick_load(bool enabled) { quick_load_ = enabled; }

	// MARK: - Reset.

	void soft_reset();

	// MARK: - Inspection, for tests and debugging.

	const std::array<uint8_t, 65536> &ram() const { return ram_; }
	std::array<uint8_t, 65536> &ram() { return ram_; }
	CPU::MOS6502Mk2::Registers &registers() { return processor_.registers(); }
	const Commodore::Plus4::Video &video() const { return video_; }
	const Interrupts &interrupts() const { return interrupts_; }
	Commodore::C1540::Machine *drive() { return drive_.get(); }
	const SerialPort &serial_port() const { return serial_port_; }

private:
	uint8_t read_port();
	void update_port();
	void page_roms(bool in);
	uint8_t keyboard_value() const;
	void update_motor() {
		tape_.set_motor_control(motor_running_ = play_held_ && (port_direction_ & ~port_output_ & 0x08));
	}
	void play_key_trap();
	void edge_wait_trap();
	bool fast_load_active() const { return quick_load_ && roms_paged_ && !tape_.is_at_end(); }
	uint8_t kernel_load_trap(uint8_t opcode);
	// Sound goes over in whole slots; the ticks of a slot still running wait for the next update.
	void update_audio() {
		const int64_t slots = (ticks_ - audio_ticks_) / Commodore::Plus4::SlotAudio::TicksPerSample;
		if(slots) speaker_.run_for(audio_queue_, Cycles(slots));
		audio_ticks_ += slots * Commodore::Plus4::SlotAudio::TicksPerSample;
	}

	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, ConcreteMachine,
	                           CPU::MOS6502Mk2::PausePrecision::BetweenInstructions, true>
	    processor_;

	bool roms_paged_ = true;
	std::array<uint8_t *, 4> write_pages_{};
	std::array<const uint8_t *, 4> read_pages_{};
	std::array<const uint8_t *, 4> ted_pages_{};
	std::array<uint8_t, 65536> ram_{};
	std::vector<uint8_t> kernel_, basic_;
	std::array<uint8_t, 6> ted_stored_{}; // 0xFF0E-0xFF13 as last written.

	Interrupts interrupts_;
	Timers timers_;
	Commodore::Plus4::Video video_;

	Commodore::Plus4::Audio::Queue audio_queue_;
	Commodore::Plus4::Audio audio_;
	Commodore::Plus4::SlotAudio slot_audio_;
	int64_t ticks_ = 0;       // Master ticks the TED, sound and drive have been given, in all.
	int64_t audio_ticks_ = 0; // Those handed over to the speaker, as whole slots.
	Outputs::Speaker::PullLowpass<Commodore::Plus4::SlotAudio> speaker_;

	std::array<uint8_t, 8> key_states_{};
	uint8_t keyboard_latch_ = 0xff, joystick_latch_ = 0xff;
	Commodore::Plus4::KeyboardMapper keyboard_mapper_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;

	// The drive meets the computer only on the serial bus, which the computer sees through its processor
	// port: it runs behind, owed the master ticks since drive_ticks_, and is brought up to the present before the
	// port is read, before the computer changes a line and at the end of each run.
	void catch_up_drive() {
		const int64_t behind = ticks_ - drive_ticks_;
		if(!behind) return;
		drive_ticks_ = ticks_;
		if(drive_) {
			const int64_t t = behind * 1'000'000 + drive_remainder_;
			drive_remainder_ = t % MasterClock;
			drive_->run_for(Cycles(t / MasterClock));
		}
	}
	int64_t drive_ticks_ = 0; // Master ticks the drive has been run for.
	int64_t drive_remainder_ = 0;
	std::unique_ptr<Commodore::C1540::Machine> drive_;
	Commodore::Serial::Bus serial_bus_;
	SerialPort serial_port_;

	uint8_t port_direction_ = 0, port_output_ = 0;
	bool quick_load_ = false;

	// The cassette: the kernel's tape routines are recognised where it waits for PLAY, for an edge and
	// where it loads a file, at these addresses and code patterns.
	static constexpr uint16_t KernelLoadAddress = 0xf0f0;
	// A skip that runs this long without the tape moving its level is given up: the processor must always
	// get back to spending time.
	static constexpr int64_t MaximumSkippedCycles = 1 << 24;
	Storage::Tape::BinaryTapePlayer tape_{MasterClock};
	bool tape_is_idle_ = true, play_held_ = false, motor_running_ = false;
	bool skipping_ = false;
	uint16_t skip_start_ = 0, skip_end_ = 0;
	int64_t skipped_cycles_ = 0;

	Analyser::Dynamic::ConfidenceCounter confidence_;
};

} // namespace Commodore::Plus4
