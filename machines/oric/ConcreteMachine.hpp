#pragma once

// The Oric-1, Atmos and Pravetz 8D, which differ only in their BASIC ROM.
//
// A 6502 at 1 MHz with 64 KB of RAM, of which the top 16 KB are hidden beneath the BASIC ROM; page 3 is
// I/O, where the 6522 answers (its registers repeat every 16 bytes). The VIA's port A is the data bus of the
// AY-3-8910, whose BC1 and BDIR lines are CA2 and CB2; the AY's own port A drives the keyboard's column
// lines, port B bits 0..2 select a row and PB3 reads back whether a held key lies on a selected column of
// that row. Its interrupt is the processor's IRQ; the NMI is the button beside the keyboard.
//
// Time: every bus cycle is one processor cycle; it steps the VIA, the tape and the video. The AY only counts
// the time it is owed, which the VIA hands over whenever the AY's bus is touched and at each audio flush.
//
// PB6 runs the cassette motor; CB1 sees the tape's level (inverted) while the motor runs and the video's
// vertical sync otherwise. Two joysticks answer on port A reads, selected by PA6 and PA7.
//
// Disk interfaces: one build per interface. Each holds every interface and uses only its own; with one
// fitted the VIA answers only 0x0300..0x030F and the interface decodes the rest of page 3, clocked with
// every bus cycle. The Microdisc, Jasmin and BD-500 are WD1770-family controllers that choose what lies at
// the top of memory (BASIC, their own ROM ending at 0xFFFF, or RAM); the Pravetz 8D's is a Disk II with a
// 512-byte boot ROM seen at 0x0320..0x03FF, half at a time, and a latch that hides BASIC.
//
// The same board takes a 65816 in place of the 6502 (an upgrade that keeps the 16-bit bus: every bank
// sees the same memory), and the machine is built for either processor.

#include "machines/oric/BD500.hpp"
#include "machines/oric/Jasmin.hpp"
#include "machines/oric/Keyboard.hpp"
#include "machines/oric/Microdisc.hpp"
#include "machines/oric/Oric.hpp"
#include "machines/oric/Tape.hpp"
#include "machines/oric/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/oric/Target.hpp"
#include "components/6522/6522.hpp"
#include "components/AY38910/AY38910.hpp"
#include "components/DiskII/DiskII.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "processors/65816/65816.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "storage/TargetPlatforms.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Oric {

// The matrix: the selected row and, per row, a bit set for each held key.
struct Keyboard {
	uint8_t row = 0;
	std::array<uint8_t, 8> rows{};
};

using SoundChip = GI::AY38910::AY38910<false>;

// A joystick as the Oric's joystick interfaces present it: five switches, each pulling its bit of port A
// low while closed.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick() : ConcreteJoystick({Input::Up, Input::Down, Input::Left, Input::Right, Input::Fire}) {}

	void did_set_input(const Input &input, bool is_active) override {
		uint8_t bit = 0;
		switch(input.type) {
		case Input::Left:
			bit = 0x01;
			break;
		case Input::Right:
			bit = 0x02;
			break;
		case Input::Down:
			bit = 0x08;
			break;
		case Input::Up:
			bit = 0x10;
			break;
		case Input::Fire:
			bit = 0x20;
			break;
		default:
			return;
		}
		state = is_active ? uint8_t(state & ~bit) : uint8_t(state | bit);
	}

	uint8_t state = 0xff;
};

// The 6522's wiring. Port A is the AY's data bus, CA2 its BC1 and CB2 its BDIR (BC2 is tied high); port B
// bits 0..2 pick a keyboard row, PB3 reads the sense line and PB6 runs the tape motor. Port A reads also see
// joystick 0 while PA6 is set and joystick 1 while PA7 is.
class VIAPortHandler : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	VIAPortHandler(Queue &queue, SoundChip &ay, Outputs::Speaker::PullLowpass<SoundChip> &speaker,
	               TapePlayer &tape_player, Keyboard &keyboard)
	    : queue_(queue), ay_(ay), speaker_(speaker), tape_player_(tape_player), keyboard_(keyboard) {
		joysticks_.emplace_back(std::make_unique<Joystick>());
		joysticks_.emplace_back(std::make_unique<Joystick>());
	}

	const std::vector<std::unique_ptr<Inputs::Joystick>> &joysticks() { return joysticks_; }

	void run_for(HalfCycles duration) { cycles_since_audio_update_ += duration.as_integral(); }

	uint8_t get_port_input(MOS::MOS6522::Port port) {
		if(port == MOS::MOS6522::Port::B) {
			const uint8_t columns = uint8_t(~ay_.get_port_output(false));
			return (keyboard_.rows[keyboard_.row & 7] & columns) ? 0x08 : 0x00;
		}
		update_ay();
		uint8_t value = ay_.get_data_output();
		if(port_a_ & 0x40) value &= joystick(0).state;
		if(port_a_ & 0x80) value &= joystick(1).state;
		return value;
	}

	// Port B's output register drives the lines whatever DDRB says: the motor relay and the row decoder
	// see the register through their own buffers.
	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
		if(port == MOS::MOS6522::Port::B) {
			keyboard_.row = value & 7;
			tape_player_.set_motor_control(value & 0x40);
			return;
		}
		port_a_ = value;
		update_ay();
		ay_.set_data_input(value);
	}

	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
		if(line != MOS::MOS6522::Line::Two) return;
		if(port == MOS::MOS6522::Port::A) {
			bc1_ = level;
		} else {
			bdir_ = level;
		}
		update_ay();
		ay_.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BC2 | (bc1_ ? GI::AY38910::BC1 : 0) |
		                                                (bdir_ ? GI::AY38910::BDIR : 0)));
		ay_.set_data_input(port_a_);
	}

	// Hands the AY the time it is owed; the AY makes one sample per processor cycle.
	void update_ay() {
		const int64_t cycles = cycles_since_audio_update_ >> 1;
		cycles_since_audio_update_ &= 1;
		if(cycles) speaker_.run_for(queue_, Cycles(cycles));
	}

private:
	Joystick &joystick(size_t index) { return *static_cast<Joystick *>(joysticks_[index].get()); }

	Queue &queue_;
	SoundChip &ay_;
	Outputs::Speaker::PullLowpass<SoundChip> &speaker_;
	TapePlayer &tape_player_;
	Keyboard &keyboard_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	int64_t cycles_since_audio_update_ = 0;
	uint8_t port_a_ = 0xff;
	bool bc1_ = false, bdir_ = false;
};

using DiskInterface = Analyser::Static::Oric::Target::DiskInterface;

template <DiskInterface disk_interface = DiskInterface::None,
          CPU::MOS6502Esque::Type processor_type = CPU::MOS6502Esque::Type::MOS6502>
class ConcreteMachine : public Activity::Source,
                        public Configurable::Device,
                        public CPU::MOS6502Esque::BusHandler<uint16_t>,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::TimedMachine,
                        public MOS::MOS6522::IRQDelegatePortHandler::Delegate,
                        public DiskController::Delegate,
                        public Storage::Tape::BinaryTapePlayer::Delegate {
public:
	static constexpr int ClockRate = 1'000'000;
	static constexpr bool Is65816 = processor_type == CPU::MOS6502Esque::Type::WDC65816;

	ConcreteMachine(const Analyser::Static::Oric::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), video_(ram_.data()), ay_(GI::AY38910::Personality::AY38910, audio_queue_), speaker_(ay_),
	      via_port_handler_(audio_queue_, ay_, speaker_, tape_player_, keyboard_), via_(via_port_handler_) {
		set_clock_rate(ClockRate);
		speaker_.set_input_rate(float(ClockRate));
		// The AY's channels only ever pull their output one way: silence is zero and every tone sits above
		// it. The sound leaves through a capacitor that takes that offset away, its corner below the lowest
		// tone the AY makes at 1 MHz (about 15 Hz).
		speaker_.set_output_coupling(10.0f);
		via_port_handler_.set_interrupt_delegate(this);
		tape_player_.set_delegate(this);

		// Uninitialised RAM: every byte with bit 6 set, so that nothing in it reads as a serial attribute.
		for(size_t c = 0; c < ram_.size(); ++c)
			ram_[c] = uint8_t(((c * 0x9e3779b1u) >> 24) | 0x40);

		// The tape routine that fast loading stands in for, and the flag that tells it the speed, move
		// between BASIC versions.
		ROM::Name basic = ROM::Name::OricBASIC11;
		tape_trap_address_ = 0xe6c9;
		tape_speed_address_ = 0x024d;
		switch(target.rom) {
		case Analyser::Static::Oric::Target::ROM::BASIC10:
			basic = ROM::Name::OricBASIC10;
			tape_trap_address_ = 0xe630;
			tape_speed_address_ = 0x0067;
			break;
		case Analyser::Static::Oric::Target::ROM::Pravetz:
			basic = ROM::Name::PravetzBASIC;
			break;
		default:
			break;
		}
		ROM::Request request(basic);
		const ROM::Name disk_rom = disk_rom_name();
		if(disk_rom != ROM::Name::None) request = request && ROM::Request(disk_rom);
		if constexpr(disk_interface == DiskInterface::Pravetz) {
			request =
			    request && ROM::Request(ROM::Name::Oric8DOSBoot) && ROM::Request(ROM::Name::DiskIIStateMachine16Sector);
		}
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		basic_rom_ = roms.find(basic)->second;
		basic_rom_.resize(16384, 0xff);
		paged_rom_ = basic_rom_.data();
		update_via_cb1();

		if constexpr(disk_interface == DiskInterface::Pravetz) {
			pravetz_rom_ = std::move(roms.find(ROM::Name::Oric8DOSBoot)->second);
			pravetz_rom_.resize(512, 0x00);
			diskii_.flush();
			diskii_.peek().set_state_machine(roms.find(ROM::Name::DiskIIStateMachine16Sector)->second);
		}
		if(disk_rom != ROM::Name::None) {
			disk_rom_ = std::move(roms.find(disk_rom)->second);
			auto &controller = disk_controller();
			controller.set_delegate(this);
			disk_controller_did_change_top_memory(&controller);
		}
		if constexpr(disk_interface == DiskInterface::Jasmin) {
			if(target.autoboot_jasmin) jasmin_boot_countdown_ = JasminBootDelay;
		}

		insert_media(target.media);
		if(!target.load_command.empty()) {
			type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
		}
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - The bus.

	// The 6502's bus cycles, each kind of cycle its own instance: the same cycle as the 65816 makes.
	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using CPU::MOS6502Mk2::BusOperation;
		if constexpr(operation == BusOperation::Write) {
			uint8_t byte = value;
			return perform_bus_cycle(CPU::MOS6502Esque::Write, uint16_t(address), &byte);
		} else if constexpr(operation == BusOperation::OpcodeFetch) {
			return perform_bus_cycle(CPU::MOS6502Esque::OpcodeFetch, uint16_t(address), &value);
		} else {
			return perform_bus_cycle(CPU::MOS6502Esque::Read, uint16_t(address), &value);
		}
	}

	VYBRM_HOT_INLINE Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address,
	                                          uint8_t *value) {
		if(address > ram_limit_) {
			if(CPU::MOS6502Esque::is_read(operation)) {
				*value = paged_rom_[address - ram_limit_ - 1];

				// The ROM's get-byte routine, answered with a byte decoded straight from the tape: the routine
				// returns at once with it in A.
				if(address == tape_trap_address_ && operation == CPU::MOS6502Esque::OpcodeFetch && fast_tape_loading_ &&
				   paged_rom_ == basic_rom_.data() && !tape_player_.is_at_end()) {
					const uint8_t byte = uint8_t(tape_player_.get_next_byte(!ram_[tape_speed_address_]) & 0xff);
					set_register(CPU::MOS6502Esque::Register::A, byte);
					set_register(CPU::MOS6502Esque::Register::Flags, byte ? 0x00 : 0x02);
					*value = 0x60; // RTS
				}
			}
		} else if((address & 0xff00) == 0x0300) {
			if(disk_interface == DiskInterface::None || address < 0x0310) {
				if(CPU::MOS6502Esque::is_read(operation)) {
					*value = via_.read(address);
				} else {
					via_.write(address, *value);
				}
			} else {
				perform_disk_access(CPU::MOS6502Esque::is_read(operation), address, value);
			}
		} else if(CPU::MOS6502Esque::is_read(operation)) {
			*value = ram_[address];

			// Typed text reaches the ROM's keyboard routine through its key location, one character a read.
			if(address == TypingAddress && operation == CPU::MOS6502Esque::Read && typing_feeder_) {
				*value = uint8_t(typing_feeder_->current() | 0x80);
				if(!typing_feeder_->advance()) typing_feeder_.reset();
			}
		} else {
			ram_[address] = *value;
		}

		via_.run_for(Cycles(1));
		tape_player_.run_for(Cycles(1));
		run_disk_interface(*value);
		video_.run_for(1);
		if(video_.vsync() != vsync_) {
			vsync_ = video_.vsync();
			update_via_cb1();
		}
		return Cycles(1);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { processor_.run_for(cycles); }
	void flush_output(int outputs) override {
		if(outputs & Output::Audio) {
			via_.flush();
			via_port_handler_.update_ay();
			audio_queue_.perform();
		}
		diskii_.flush();
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - MediaTarget.

	// The first tape goes to the tape player; disks to the interface's drives in order, as many as it has,
	// and drives beyond keep their disks.
	bool insert_media(const Analyser::Static::Media &media) override {
		if(!media.tapes.empty()) tape_player_.set_tape(media.tapes.front(), TargetPlatform::Oric);
		size_t disks = 0;
		media.for_each_disk([&](size_t drive, const auto &disk) {
			if(drive >= DriveCount) return;
			set_disk(disk, drive);
			++disks;
		});
		return !media.tapes.empty() || disks > 0;
	}

	void eject_media(MediaSlot slot) override {
		if(slot.kind == MediaSlot::Kind::Tape) tape_player_.set_tape(nullptr, TargetPlatform::Oric);
		if(slot.kind == MediaSlot::Kind::Disk && slot.index < DriveCount) set_disk(nullptr, slot.index);
	}

	// An interface with one light for all its drives shows it as the first drive's; the Pravetz's Disk II
	// drives have one each.
	std::optional<MediaSlot> activity_slot(std::string_view name) const override {
		if(name == Microdisc::LEDName || name == Jasmin::LEDName || name == BD500::LEDName) {
			return MediaSlot{MediaSlot::Kind::Disk, 0};
		}
		return MediaTarget::activity_slot(name);
	}

	// The Pravetz interface is a Disk II with its two drives; the others have four.
	static constexpr size_t DriveCount = disk_interface == DiskInterface::None      ? 0
	                                     : disk_interface == DiskInterface::Pravetz ? 2
	                                                                                : 4;
	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
		if constexpr(disk_interface == DiskInterface::Pravetz) {
			diskii_.peek().set_disk(disk, int(drive));
		} else if constexpr(disk_interface != DiskInterface::None) {
			disk_controller().set_disk(disk, int(drive));
		}
	}

	// MARK: - Tape.

	void tape_did_change_input(Storage::Tape::BinaryTapePlayer *) override { update_via_cb1(); }

	// MARK: - Keyboard and joysticks.

	void set_key_state(uint16_t key, bool is_pressed) override {
		if(key == SpecialKeyNMI) {
			// The 6502's NMI follows the button, asking for an interrupt as it closes; the 65816 upgrade
			// latches a request at every press.
			processor_.set_nmi_input(is_pressed);
			return;
		}
		if(key == SpecialKeyJasminReset) {
			if(is_pressed) jasmin_reset();
			return;
		}
		if(key >= 0x0800) return;
		auto &row = keyboard_.rows[key >> 8];
		row = is_pressed ? uint8_t(row | key) : uint8_t(row & ~key);
	}
	void clear_all_keys() override { keyboard_.rows.fill(0); }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void type_string(const std::u32string &text) override {
		typing_feeder_ = std::make_unique<Utility::TextFeeder>(text, true);
	}
	bool can_type(char32_t c) override { return c >= 32 && c <= 126; }
	// By keys, the Oric's legends are a US PC keyboard's, but for the pound sign that Shift gives on its
	// minus key. Its ROM starts in CAPS mode, in which letters come out as capitals unshifted: lower case
	// is typed shifted, and comes out so once CAPS is put out (Ctrl+T).
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t c) override {
		if(c == U'_') return {};
		if(c == U'\u00a3') return us_layout_keys_for(U'_', true);
		return us_layout_keys_for(c, true);
	}

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override {
		return via_port_handler_.joysticks();
	}

	// MARK: - SoftResettable: the reset button is wired to the NMI.

	void soft_reset() override {
		processor_.set_nmi_input(true);
		processor_.set_nmi_input(false);
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const int display = int(video_.get_display_type());
		options->output = (display >= 1 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
		options->quick_load = fast_tape_loading_;
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		const int display = int(options->output);
		set_display_type((display >= 1 && display <= 3) ? Outputs::Display::DisplayType(display)
		                                                : Outputs::Display::DisplayType::RGB);
		fast_tape_loading_ = options->quick_load;
	}

	// MARK: - Interrupts.

	void mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) override { update_irq(); }
	void wd1770_did_change_output(WD::WD1770 *) override { update_irq(); }

	// MARK: - Paging by the WD1770-family interfaces.

	void disk_controller_did_change_top_memory(DiskController *controller) override {
		switch(controller->get_top_memory()) {
		case DiskController::TopMemory::InterfaceROM:
			ram_limit_ = uint16_t(0xffff - disk_rom_.size());
			paged_rom_ = disk_rom_.data();
			break;
		case DiskController::TopMemory::OverlayRAM:
			ram_limit_ = RAMLimitROMHidden;
			break;
		default:
			ram_limit_ = RAMLimitBASICShown;
			paged_rom_ = basic_rom_.data();
			break;
		}
	}

	// MARK: - Activity: the fitted interface's LED or drives; nothing without one.

	void set_activity_observer(Activity::Observer *observer) override {
		if constexpr(disk_interface == DiskInterface::Microdisc) microdisc_.set_activity_observer(observer);
		if constexpr(disk_interface == DiskInterface::Jasmin) jasmin_.set_activity_observer(observer);
		if constexpr(disk_interface == DiskInterface::BD500) bd500_.set_activity_observer(observer);
		if constexpr(disk_interface == DiskInterface::Pravetz) {
			diskii_.flush();
			diskii_.peek().set_activity_observer(observer);
		}
	}

	// MARK: - Inspection, for tests.

	const std::array<uint8_t, 65536> &ram() const { return ram_; }
	std::array<uint8_t, 65536> &ram() { return ram_; }
	const VideoOutput &video() const { return video_; }
	const SoundChip &ay() const { return ay_; }
	auto &processor() { return processor_; }
	const TapePlayer &tape_player() const { return tape_player_; }
	Microdisc &microdisc() { return microdisc_; }
	Jasmin &jasmin() { return jasmin_; }
	BD500 &bd500() { return bd500_; }
	JustInTimeActor<Apple::DiskII, Cycles> &diskii() { return diskii_; }
	bool irq_line() const { return irq_line_; }
	uint16_t ram_limit() const { return ram_limit_; }

private:
	// The highest address that RAM answers with every ROM hidden, and while BASIC is visible.
	static constexpr uint16_t RAMLimitROMHidden = 0xffff;
	static constexpr uint16_t RAMLimitBASICShown = 0xbfff;
	// Processor cycles from power-on to the Jasmin's automatic start.
	static constexpr int JasminBootDelay = 3'000'000;

	static constexpr ROM::Name disk_rom_name() {
		switch(disk_interface) {
		case DiskInterface::Microdisc:
			return ROM::Name::OricMicrodisc;
		case DiskInterface::Jasmin:
			return ROM::Name::OricJasmin;
		case DiskInterface::BD500:
			return ROM::Name::OricByteDrive500;
		default:
			return ROM::Name::None;
		}
	}

	// The WD1770-family controller of this build.
	DiskController &disk_controller() {
		if constexpr(disk_interface == DiskInterface::Jasmin) {
			return jasmin_;
		} else if constexpr(disk_interface == DiskInterface::BD500) {
			return bd500_;
		} else {
			return microdisc_;
		}
	}

	// The Microdisc's gated INTRQ and the Jasmin's DRQ join the VIA on IRQ; the other interfaces have no
	// interrupt line.
	void update_irq() {
		bool line = via_.get_interrupt_line();
		if constexpr(disk_interface == DiskInterface::Microdisc) line |= microdisc_.get_interrupt_request_line();
		if constexpr(disk_interface == DiskInterface::Jasmin) line |= jasmin_.get_data_request_line();
		irq_line_ = line;
		processor_.set_irq_input(line);
	}

	// The Jasmin's boot button: overlay off, its ROM in, and the processor's power-on reset. Without a
	// Jasmin fitted the two latch writes reach no one and the key just restarts the processor.
	void jasmin_reset() {
		jasmin_.write(0x03fa, 0);
		jasmin_.write(0x03fb, 1);
		if constexpr(Is65816) {
			processor_.request_power_on_reset();
		} else {
			processor_.request_reset();
		}
	}

	void set_register(CPU::MOS6502Esque::Register reg, uint16_t value) {
		if constexpr(Is65816) {
			processor_.set_register_value(reg, value);
		} else {
			CPU::MOS6502Mk2::set_register_value(processor_.registers(), reg, value);
		}
	}

	// Page 3 above 0x030F, for the fitted interface.
	VYBRM_HOT_INLINE void perform_disk_access(bool is_read, uint16_t address, uint8_t *value) {
		if constexpr(disk_interface == DiskInterface::Microdisc) {
			if(address < 0x0314) {
				if(is_read) {
					*value = microdisc_.read(address);
				} else {
					microdisc_.write(address, *value);
				}
			} else if(address < 0x0318) {
				if(is_read) {
					*value = microdisc_.get_interrupt_request_register();
				} else {
					microdisc_.set_control_register(*value);
				}
			} else if(address < 0x031c) {
				if(is_read) *value = microdisc_.get_data_request_register();
			}
		} else if constexpr(disk_interface == DiskInterface::Jasmin) {
			if(address >= 0x03f4) {
				if(is_read) {
					*value = jasmin_.read(address);
				} else {
					jasmin_.write(address, *value);
				}
			}
		} else if constexpr(disk_interface == DiskInterface::BD500) {
			if(is_read) {
				*value = bd500_.read(address);
			} else {
				bd500_.write(address, *value);
			}
		} else if constexpr(disk_interface == DiskInterface::Pravetz) {
			if(address < 0x0320) {
				// The Disk II's soft switches; an odd address drives no value onto the bus.
				diskii_.flush();
				const int answer = diskii_.peek().read_address(address);
				if(is_read && answer >= 0) *value = uint8_t(answer);
			} else if(is_read) {
				*value = pravetz_rom_[pravetz_rom_offset_ + (address & 0xff)];
			} else if(address >= 0x0380 && address <= 0x0383) {
				// The paging latch: bit 0 hides BASIC, bit 1 shows the boot ROM's second half.
				ram_limit_ = (address & 1) ? RAMLimitROMHidden : RAMLimitBASICShown;
				pravetz_rom_offset_ = (address & 2) ? 256 : 0;
			}
		}
	}

	// One processor cycle of the fitted interface: eight controller cycles of the Microdisc or Jasmin,
	// nine of the BD-500; two of the Disk II, which is run at once while it writes and otherwise only
	// owed.
	VYBRM_HOT_INLINE void run_disk_interface(uint8_t data) {
		if constexpr(disk_interface == DiskInterface::Microdisc) microdisc_.run_for(Cycles(8));
		if constexpr(disk_interface == DiskInterface::BD500) bd500_.run_for(Cycles(BD500::CyclesPerProcessorCycle));
		if constexpr(disk_interface == DiskInterface::Jasmin) {
			jasmin_.run_for(Cycles(8));
			if(jasmin_boot_countdown_ && !--jasmin_boot_countdown_) jasmin_reset();
		}
		if constexpr(disk_interface == DiskInterface::Pravetz) {
			const auto preference = diskii_.clocking_preference();
			if(preference == ClockingHint::Preference::RealTime) {
				diskii_.flush();
				diskii_.peek().set_data_input(data);
				diskii_ += Cycles(2);
				diskii_.flush();
			} else if(preference != ClockingHint::Preference::None) {
				diskii_ += Cycles(2);
			}
		}
	}

	// CB1: the tape's level while its motor runs, else the video's vertical sync; inverted on the way in.
	void update_via_cb1() {
		const bool level = tape_player_.get_motor_control() ? tape_player_.get_input() : video_.vsync();
		via_.set_control_line_input(MOS::MOS6522::Port::B, MOS::MOS6522::Line::One, !level);
	}

	using Processor = std::conditional_t<Is65816, CPU::WDC65816::Processor<ConcreteMachine>,
	                                     CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, ConcreteMachine,
	                                                                CPU::MOS6502Mk2::PausePrecision::AnyCycle>>;

	// Where the ROM's keyboard routine keeps the key it last found.
	static constexpr uint16_t TypingAddress = 0x02df;

	Processor processor_;
	std::vector<uint8_t> basic_rom_;
	std::vector<uint8_t> disk_rom_;
	std::array<uint8_t, 65536> ram_{};
	uint16_t tape_trap_address_ = 0, tape_speed_address_ = 0;
	VideoOutput video_;
	bool vsync_ = false;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	SoundChip ay_;
	Outputs::Speaker::PullLowpass<SoundChip> speaker_;

	Keyboard keyboard_;
	Oric::KeyboardMapper keyboard_mapper_;
	TapePlayer tape_player_;
	bool fast_tape_loading_ = false;
	VIAPortHandler via_port_handler_;
	MOS::MOS6522::MOS6522<VIAPortHandler> via_;
	std::unique_ptr<Utility::TextFeeder> typing_feeder_;

	Microdisc microdisc_;
	Jasmin jasmin_;
	int jasmin_boot_countdown_ = 0;
	BD500 bd500_;
	// The Pravetz 8D's Disk II, clocked at twice the processor's rate.
	JustInTimeActor<Apple::DiskII, Cycles> diskii_{2'000'000};
	std::vector<uint8_t> pravetz_rom_;
	size_t pravetz_rom_offset_ = 0;
	bool irq_line_ = false;

	// The highest address that RAM answers, and the ROM above it: the BASIC ROM over the top 16 KB.
	uint16_t ram_limit_ = RAMLimitBASICShown;
	const uint8_t *paged_rom_ = nullptr;
};

} // namespace Oric
