#pragma once

// The Commodore Vic-20.
//
// A 6502 at the colour clock over four (NTSC) or a 6561's PAL clock, with 5 KB of RAM on the board, up to
// five RAM expansion blocks, 1 KB of four-bit colour RAM (read back as whole bytes here), the character,
// BASIC and kernel ROMs, an 8 KB cartridge area at 0xA000, and at 0x9000-0x93FF the 6560/6561 and two
// 6522s. The VIAs are selected by address bits 4 (the user-port VIA: serial bus inputs, joystick, cassette
// sense and motor, Restore on CA1, its interrupt the NMI) and 5 (the keyboard VIA: the matrix, joystick
// right, cassette read on CA1, serial CLOCK and DATA outputs on CA2 and CB2, its interrupt the IRQ). The
// 6560 is selected while bit 8 is clear; nothing stops a 6560 and a VIA from being selected together, and a
// read then sees the AND of both.
//
// Memory is two tables of 1 KB pages (reads and writes); the 6560 sees its own 16 KB space through a third:
// the character ROM, the first 1 KB of RAM and the 4 KB at 0x1000, never the expansions.
//
// Time: every bus cycle is one processor cycle and steps both VIAs (held back while they only count), the
// tape (when it plays) and the disk drive (which runs one of its own cycles per Vic-20 cycle). The 6560 only
// counts its debt, and is run up to date before anything that could observe it: a write to RAM it may fetch,
// an access to its registers, and the host's flush.

#include "machines/commodore/1540/C1540.hpp"
#include "machines/vic20/Keyboard.hpp"
#include "machines/vic20/Vic20.hpp"

#include "activity/Source.hpp"
#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/vic20/Target.hpp"
#include "components/6522/6522.hpp"
#include "components/6560/6560.hpp"
#include "components/SerialBus/SerialBus.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/tape/TapePlayer.hpp"
#include "storage/tape/parsers/Commodore.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/HotInline.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Commodore::Vic20 {

class ConcreteMachine;

// MARK: - The serial port.

class UserPortVIAHandler;

// Brings the disk drive, which runs behind the computer, up to the present.
class DriveCatchUp {
public:
	virtual void catch_up_drive() = 0;

protected:
	~DriveCatchUp() = default;
};

class SerialPort : public Commodore::Serial::Port {
public:
	void set_input(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) override;
	void set_user_port_via_handler(UserPortVIAHandler *handler) { user_port_via_handler_ = handler; }
	void set_drive_catch_up(DriveCatchUp *catch_up) { catch_up_ = catch_up; }

	// Drives a line, telling the bus only of a change; the drive sees it at the moment it happens.
	void set_line(Commodore::Serial::Line line, bool asserted) {
		const auto level = asserted ? Commodore::Serial::LineLevel::Low : Commodore::Serial::LineLevel::High;
		if(get_output(line) != level) {
			if(catch_up_) catch_up_->catch_up_drive();
			set_output(line, level);
		}
	}

private:
	UserPortVIAHandler *user_port_via_handler_ = nullptr;
	DriveCatchUp *catch_up_ = nullptr;
};

// MARK: - The VIAs' wiring.

// Port A: 0 serial CLOCK in, 1 serial DATA in, 2 joystick up, 3 down, 4 left, 5 fire (all 0 while active),
// 6 cassette sense (0 while a tape is in), 7 serial ATN out. CA1: Restore. CA2: cassette motor, low runs it.
class UserPortVIAHandler : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	uint8_t get_port_input(MOS::MOS6522::Port port) const {
		if(port == MOS::MOS6522::Port::B) return 0xff;
		return (tape_ && tape_->has_tape()) ? port_a : uint8_t(port_a | 0x40);
	}
	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
		// The ATN output follows the written value, whatever the direction register says.
		if(port == MOS::MOS6522::Port::A && serial_port_)
			serial_port_->set_line(Commodore::Serial::Line::Attention, value & 0x80);
	}
	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
		if(port == MOS::MOS6522::Port::A && line == MOS::MOS6522::Line::Two && tape_) tape_->set_motor_control(!level);
	}

	void set_serial_line_state(Commodore::Serial::Line line, bool high) {
		const uint8_t bit = line == Commodore::Serial::Line::Clock ? 0x01 : 0x02;
		port_a = uint8_t((port_a & ~bit) | (high ? bit : 0));
	}

	uint8_t port_a = 0xbf;
	SerialPort *serial_port_ = nullptr;
	Storage::Tape::BinaryTapePlayer *tape_ = nullptr;
};

// Port A: the matrix's rows for the column lines driven low on port B. Port B input: bit 7 joystick right.
// CA1: cassette read. CA2: serial CLOCK out (inverted). CB2: serial DATA out (inverted).
class KeyboardVIAHandler : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	uint8_t get_port_input(MOS::MOS6522::Port port) const {
		if(port == MOS::MOS6522::Port::B) return port_b;
		uint8_t result = 0xff;
		for(int line = 0; line < 8; line++)
			if(!(column_select & (1 << line))) result &= columns[size_t(line)];
		return result;
	}
	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t mask) {
		if(port == MOS::MOS6522::Port::B) column_select = uint8_t(value | ~mask);
	}
	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
		if(line != MOS::MOS6522::Line::Two || !serial_port_) return;
		serial_port_->set_line(
		    port == MOS::MOS6522::Port::A ? Commodore::Serial::Line::Clock : Commodore::Serial::Line::Data, level);
	}

	uint8_t port_b = 0xff;
	std::array<uint8_t, 8> columns{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	uint8_t column_select = 0xff;
	SerialPort *serial_port_ = nullptr;
};

inline void SerialPort::set_input(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) {
	if(!user_port_via_handler_) return;
	if(line == Commodore::Serial::Line::Clock || line == Commodore::Serial::Line::Data)
		user_port_via_handler_->set_serial_line_state(line, level == Commodore::Serial::LineLevel::High);
}

// MARK: - The joystick.

class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick(UserPortVIAHandler &user_port, KeyboardVIAHandler &keyboard)
	    : ConcreteJoystick(
	          {Input(Input::Up), Input(Input::Down), Input(Input::Left), Input(Input::Right), Input(Input::Fire)}),
	      user_port_(user_port), keyboard_(keyboard) {}

	void did_set_input(const Input &input, bool is_active) override {
		const auto set = [is_active](uint8_t &port, uint8_t bit) {
			port = is_active ? uint8_t(port & ~bit) : uint8_t(port | bit);
		};
		switch(input.type) {
		case Input::Up:
			set(user_port_.port_a, 0x04);
			break;
		case Input::Down:
			set(user_port_.port_a, 0x08);
			break;
		case Input::Left:
			set(user_port_.port_a, 0x10);
			break;
		case Input::Fire:
			set(user_port_.port_a, 0x20);
			break;
		case Input::Right:
			set(keyboard_.port_b, 0x80);
			break;
		default:
			break;
		}
	}

private:
	UserPortVIAHandler &user_port_;
	KeyboardVIAHandler &keyboard_;
};

// MARK: - What the 6560 fetches from.

struct VideoBus {
	std::array<const uint8_t *, 16> video_memory_map{};
	const uint8_t *colour_memory = nullptr;

	void perform_read(uint16_t address, uint8_t *pixel_data, uint8_t *colour_data) const {
		const uint8_t *const page = video_memory_map[(address >> 10) & 15];
		*pixel_data = page ? page[address & 0x3ff] : 0xff;
		*colour_data = colour_memory[address & 0x3ff];
	}
};

// MARK: - Model differences.

struct RegionTraits {
	ROM::Name characters, kernel;
	bool is_ntsc;
};

constexpr RegionTraits traits_for(Analyser::Static::Commodore::Vic20Target::Region region) {
	using Region = Analyser::Static::Commodore::Vic20Target::Region;
	switch(region) {
	case Region::American:
		return {ROM::Name::Vic20EnglishCharacters, ROM::Name::Vic20EnglishNTSCKernel, true};
	case Region::Danish:
		return {ROM::Name::Vic20DanishCharacters, ROM::Name::Vic20DanishKernel, false};
	case Region::Japanese:
		return {ROM::Name::Vic20JapaneseCharacters, ROM::Name::Vic20JapaneseKernel, true};
	case Region::Swedish:
		return {ROM::Name::Vic20SwedishCharacters, ROM::Name::Vic20SwedishKernel, false};
	case Region::European:
	default:
		return {ROM::Name::Vic20EnglishCharacters, ROM::Name::Vic20EnglishPALKernel, false};
	}
}

// Kernel addresses the machine acts on: its tape header and data reads (fast loading), and the keyboard
// scan (typing).
inline constexpr uint16_t TapeHeaderReadAddress = 0xf7b2;
inline constexpr uint16_t TapeDataReadAddress = 0xf90b;
inline constexpr uint16_t TapeDataReturnAddress = 0xfccf;
inline constexpr uint16_t KeyboardScanAddress = 0xeb1e;

inline constexpr double NTSCClockRate = 1'022'727.0;
inline constexpr double PALClockRate = 1'108'404.0;

constexpr double clock_rate_for(const RegionTraits &traits) { return traits.is_ntsc ? NTSCClockRate : PALClockRate; }

class ConcreteMachine : public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::JoystickMachine,
                        public Configurable::Device,
                        public MOS::MOS6522::IRQDelegatePortHandler::Delegate,
                        public Utility::TypeRecipient<CharacterMapper>,
                        public Storage::Tape::BinaryTapePlayer::Delegate,
                        public Machine,
                        public ClockingHint::Observer,
                        public DriveCatchUp,
                        public Activity::Source {
public:
	ConcreteMachine(const Analyser::Static::Commodore::Vic20Target &target, const ROMMachine::ROMFetcher &rom_fetcher);
	~ConcreteMachine() override;

	// MARK: - The bus.

	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using namespace Bus::Address;
		using CPU::MOS6502Mk2::BusOperation;
		constexpr bool is_read = CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read;
		constexpr bool is_idle = operation == BusOperation::StoppedIdle || operation == BusOperation::WaitingIdle;
		constexpr bool is_literal = std::is_same_v<AddressT, Literal<uint16_t>>;

		++cycles_since_video_update_;
		const uint16_t a = uint16_t(address);
		const bool counts = processor_.registers().pc <= 0x8000;

		if constexpr(is_idle) {
			// Nothing on the bus.
		} else if constexpr(is_read) {
			const uint8_t *const page = read_memory_map_[a >> 10];
			if(page) {
				value = page[a & 0x3ff];
			} else {
				value = 0xff;
				if(counts) confidence_.add_miss();
			}
		} else {
			uint8_t *const page = write_memory_map_[a >> 10];
			if(page) {
				update_video();
				page[a & 0x3ff] = value;
			} else if(counts && !(is_literal && (a & 0xfc00) == 0x9000)) {
				confidence_.add_miss();
			}
		}

		if constexpr(is_literal && !is_idle) {
			if((a & 0xfc00) == 0x9000) {
				if(counts) {
					if((a & 0x130) == 0x100) {
						confidence_.add_miss();
					} else {
						confidence_.add_hit();
					}
				}
				// The drive meets the computer only through the VIAs' serial lines: it catches up before either is
				// touched, and before the computer drives a line (SerialPort), and otherwise runs behind.
				if(a & 0x30) {
					catch_up_drive();
					catch_up_vias();
				}
				if constexpr(is_read) {
					uint8_t result = 0xff;
					if(!(a & 0x100)) {
						update_video();
						result &= mos6560_.read(a);
					}
					if(a & 0x10) result &= user_port_via_.read(a);
					if(a & 0x20) result &= keyboard_via_.read(a);
					if(a & 0x30) via_cycles_quiet_ = vias_quiet_cycles();
					value = result;
				} else {
					if(!(a & 0x100)) {
						update_video();
						mos6560_.write(a, value);
					}
					if(a & 0x10) user_port_via_.write(a, value);
					if(a & 0x20) keyboard_via_.write(a, value);
					if(a & 0x30) via_cycles_quiet_ = 0;
				}
			}
		}

		if constexpr(operation == BusOperation::OpcodeFetch) {
			if(use_fast_loading_) {
				if(a == TapeHeaderReadAddress) {
					value = fast_load_header();
				} else if(a == TapeDataReadAddress && processor_.registers().x == 0x0e) {
					if(fast_load_data()) value = 0xea;
				}
			}
		}

		if(++via_cycles_behind_ >= via_cycles_quiet_) catch_up_vias();

		if constexpr(operation == BusOperation::OpcodeFetch) {
			if(typer_ && a == KeyboardScanAddress) step_typer();
		}

		if(!tape_is_idle_ && !tape_held_) tape_.run_for(Cycles(1));
		if(drive_) ++drive_cycles_behind_;
		return Cycles(1);
	}

	void catch_up_drive() override {
		if(drive_cycles_behind_) {
			drive_->run_for(Cycles(drive_cycles_behind_));
			drive_cycles_behind_ = 0;
		}
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		processor_.run_for(cycles);
		catch_up_drive();
	}
	float get_confidence() override { return confidence_.get_confidence(); }
	std::string type_description() override { return "Vic20"; }
	void flush_output(int outputs) override;

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { mos6560_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override;
	void set_display_type(Outputs::Display::DisplayType type) override { mos6560_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return mos6560_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return mos6560_.get_speaker(); }

	// MARK: - MediaTarget.

	bool insert_media(const Analyser::Static::Media &media) override;
	void eject_media(MediaSlot slot) override;

	// MARK: - Keyboard, joystick and typing.

	void set_key_state(uint16_t key, bool is_pressed) override;
	void clear_all_keys() override;
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }
	void type_string(const std::u32string &string) override { add_typer(string); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override;
	void set_options(const std::unique_ptr<Reflection::Struct> &options) override;

	// MARK: - Interrupts, tape and clocking.

	void mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) override;
	void tape_did_change_input(Storage::Tape::BinaryTapePlayer *tape) override;
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override;

	// MARK: - Activity.

	// The drive's LED and motor, and the cassette motor while it moves a tape.
	void set_activity_observer(Activity::Observer *observer) override {
		if(drive_) drive_->set_activity_observer(observer);
		tape_.set_activity_observer(observer);
	}

	// MARK: - Inspection, for tests and debugging; none of these disturbs the machine.

	uint8_t peek(uint16_t address) const {
		const uint8_t *const page = read_memory_map_[address >> 10];
		return page ? page[address & 0x3ff] : 0xff;
	}
	const std::array<uint8_t, 65536> &ram() const { return ram_; }
	std::array<uint8_t, 65536> &ram() { return ram_; }
	const std::array<uint8_t, 1024> &colour_ram() const { return colour_ram_; }
	CPU::MOS6502Mk2::Registers &registers() { return processor_.registers(); }
	double clock_rate() const { return clock_rate_; }
	const std::array<uint8_t, 8> &key_columns() const { return keyboard_via_port_handler_.columns; }
	Commodore::C1540::Machine *drive() { return drive_.get(); }
	Storage::Tape::BinaryTapePlayer &tape() { return tape_; }
	const MOS::MOS6560::MOS6560<VideoBus> &video() const { return mos6560_; }
	uint8_t user_port_via_interrupt_flags() {
		catch_up_vias();
		const uint8_t flags = user_port_via_.read(0x0d);
		via_cycles_quiet_ = vias_quiet_cycles();
		return flags;
	}
	void set_fast_loading_for_testing(bool allowed) {
		allow_fast_loading_ = allowed;
		update_fast_loading();
	}

private:
	void update_video() {
		mos6560_.run_for(Cycles(cycles_since_video_update_));
		cycles_since_video_update_ = 0;
	}
	void update_fast_loading() { use_fast_loading_ = allow_fast_loading_ && !tape_is_idle_ && tape_.has_tape(); }
	void set_restore(bool pressed) {
		prepare_vias_for_input();
		user_port_via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, !pressed);
	}

	// The VIAs run behind the processor while both are sure to do nothing but count, and otherwise a cycle at a
	// time, so every output and interrupt change lands in the cycle it would if both were stepped every cycle.
	// Anything that reaches them (an access, CA1 from Restore or the tape) first brings them up to date.
	void catch_up_vias() {
		if(via_cycles_behind_) {
			user_port_via_.run_for(Cycles(via_cycles_behind_));
			keyboard_via_.run_for(Cycles(via_cycles_behind_));
			via_cycles_behind_ = 0;
		}
		via_cycles_quiet_ = vias_quiet_cycles();
	}
	int64_t vias_quiet_cycles() const {
		return std::max<int64_t>(1,
		                         std::min(user_port_via_.quiet_half_cycles(), keyboard_via_.quiet_half_cycles()) >> 1);
	}
	// After an input the VIAs are stepped again from the end of the current cycle.
	void prepare_vias_for_input() {
		catch_up_vias();
		via_cycles_quiet_ = 0;
	}
	void build_memory_map(const Analyser::Static::Commodore::Vic20Target &target);
	void map_rom(const std::vector<uint8_t> &rom, uint16_t address);
	void step_typer();
	uint8_t fast_load_header();
	bool fast_load_data();

	// MARK: - The processor and memory.

	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, ConcreteMachine> processor_;

	std::vector<uint8_t> character_rom_, basic_rom_, kernel_rom_, cartridge_rom_;
	uint16_t cartridge_address_ = 0, cartridge_length_ = 0;
	std::array<uint8_t, 65536> ram_{};
	std::array<uint8_t, 1024> colour_ram_{};
	std::array<const uint8_t *, 64> read_memory_map_{};
	std::array<uint8_t *, 64> write_memory_map_{};

	// MARK: - Input.

	Commodore::Vic20::KeyboardMapper keyboard_mapper_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;

	// MARK: - Video and sound.

	int64_t cycles_since_video_update_ = 0;
	VideoBus video_bus_;
	MOS::MOS6560::MOS6560<VideoBus> mos6560_;

	// MARK: - The VIAs and the serial bus.

	UserPortVIAHandler user_port_via_port_handler_;
	KeyboardVIAHandler keyboard_via_port_handler_;
	SerialPort serial_port_;
	Commodore::Serial::Bus serial_bus_;
	MOS::MOS6522::MOS6522<UserPortVIAHandler> user_port_via_;
	MOS::MOS6522::MOS6522<KeyboardVIAHandler> keyboard_via_;
	int64_t via_cycles_behind_ = 0;
	int64_t via_cycles_quiet_ = 0;

	// MARK: - Tape.

	Storage::Tape::BinaryTapePlayer tape_;
	bool use_fast_loading_ = false, tape_held_ = false, allow_fast_loading_ = false, tape_is_idle_ = true;

	// MARK: - Drive.

	std::unique_ptr<Commodore::C1540::Machine> drive_;
	int64_t drive_cycles_behind_ = 0;

	Analyser::Dynamic::ConfidenceCounter confidence_;
	double clock_rate_ = NTSCClockRate;
};

} // namespace Commodore::Vic20
