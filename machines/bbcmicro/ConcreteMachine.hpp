#pragma once

// The BBC Micro Model B: a 6502 at 2 MHz with 32 KB of RAM, a 16 KB MOS ROM at 0xC000, sixteen 16 KB paged
// ROM slots at 0x8000 (some of which may be sideways RAM), and its chips in the page at 0xFE00: the 6845
// with the video ULA and the SAA5050, the system and user 6522s, the SN76489 behind the system VIA, and the
// uPD7002 analogue port, the 6850 serial chip, and, when fitted, the 1770 disc interface and a SID card on the
// 1 MHz bus at 0xFC20.
//
// Every chip is clocked from the processor's bus handler. Most of the machine runs at 2 MHz; the 1 MHz
// devices (0xFC00 to 0xFE17, 0xFE40 to 0xFE7F and 0xFEC0 to 0xFEDF) stretch the processor's access to end
// on a 1 MHz clock edge, so that it takes two or three cycles.
//
// With a second processor the Tube's ULA answers at 0xFEE0 to 0xFEE7, and the second processor runs inside
// every host access, catching up with its end before the host performs it (see Tube/).

#include "machines/bbcmicro/BBCMicro.hpp"
#include "machines/bbcmicro/Keyboard.hpp"
#include "machines/bbcmicro/Tube/Tube.hpp"
#include "machines/bbcmicro/Video.hpp"

#include "activity/Observer.hpp"
#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/bbcmicro/Target.hpp"
#include "components/6522/6522.hpp"
#include "components/6845/CRTC6845.hpp"
#include "components/6850/6850.hpp"
#include "components/AcornFloppy/Floppy1770.hpp"
#include "components/SID/SID.hpp"
#include "components/SN76489/SN76489.hpp"
#include "components/uPD7002/uPD7002.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace BBCMicro {

// The sound: the SN76489, clocked at 4 MHz, behind a speaker taking one sample per two processor cycles;
// with the SID card fitted, the SID runs at that 1 MHz sample rate too and the two are mixed half and half.
template <bool has_beebsid> struct Audio {
	using Mixer = Outputs::Speaker::CompoundSource<TI::SN76489, MOS::SID::SID>;
	using Source = std::conditional_t<has_beebsid, Mixer, TI::SN76489>;

	Concurrency::AsyncTaskQueue<false, true, void> queue;
	TI::SN76489 sn76489{TI::SN76489::Personality::SN76489, queue, 4};
	MOS::SID::SID sid{queue};
	Mixer mixer{sn76489, sid};
	Outputs::Speaker::PullLowpass<Source> speaker{source()};
	int64_t cycles_since_update = 0;

	Audio() {
		speaker.set_input_rate(1'000'000.0f);
		// The SN76489's channels sink current, silent at zero with every tone above it, and the SID's
		// output rests on a DC bias that moves with its volume. The sound leaves through a capacitor that
		// takes the offset away, its corner below anything heard as a tone.
		speaker.set_output_coupling(10.0f);
	}
	~Audio() { queue.lock_flush(); }

	// Hands the cycles passed to the speaker, a sample per two; an odd cycle waits for the next update.
	void update() {
		if(cycles_since_update < 2) return;
		const Cycles samples(cycles_since_update >> 1);
		speaker.run_for(queue, samples);
		if constexpr(has_beebsid) sid.run_for(samples);
		cycles_since_update &= 1;
	}

private:
	Source &source() {
		if constexpr(has_beebsid) {
			return mixer;
		} else {
			return sn76489;
		}
	}
};

// Brings the video, or the VIAs and the other chips, which run behind the processor, up to the present.
class VideoCatchUp {
public:
	virtual ~VideoCatchUp() = default;
	virtual void catch_up_video() = 0;
	virtual void catch_up_chips() = 0;
};

// The analogue joysticks: each drives two channels of the uPD7002 and a fire button on the system VIA.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick(NEC::uPD7002 &converter, int first_channel)
	    : ConcreteJoystick({Input::Horizontal, Input::Vertical, Input::Fire}), converter_(converter),
	      first_channel_(first_channel) {}

	bool fire() const { return fire_; }

private:
	void did_set_analogue_input(const Input &input, float value) override {
		if(input.type != Input::Horizontal && input.type != Input::Vertical) return;
		converter_.set_input(first_channel_ + (input.type == Input::Vertical ? 1 : 0), 1.0f - value);
	}
	void did_set_input(const Input &input, bool is_active) override {
		if(input.type == Input::Fire) fire_ = is_active;
	}
	float digital_minimum() const override { return 0.0f; }
	float digital_maximum() const override { return 1.0f; }

	NEC::uPD7002 &converter_;
	int first_channel_;
	bool fire_ = false;
};

// The system VIA's wiring: port A is the keyboard and the sound chip's data; port B drives the addressable
// latch (sound write, keyboard auto-scan, screen wrap, the two LEDs) and reads the joystick buttons; CA1 is
// vertical sync, CA2 the keyboard interrupt, CB1 the analogue converter's end of conversion, CB2 the light pen.
template <typename AudioT>
class SystemVIAPortHandler : public MOS::MOS6522::IRQDelegatePortHandler, public VSyncReceiver {
public:
	using VIA = MOS::MOS6522::MOS6522<SystemVIAPortHandler>;

	SystemVIAPortHandler(AudioT &audio, std::vector<std::unique_ptr<Inputs::Joystick>> &joysticks)
	    : audio_(audio), joysticks_(joysticks) {}

	void attach(VIA *via, Video *video, Motorola::CRTC::CRTC6845<Video, true> *crtc, VideoCatchUp *catch_up) {
		via_ = via;
		video_ = video;
		crtc_ = crtc;
		catch_up_ = catch_up;
	}

	// MARK: - The port handler.

	uint8_t get_port_input(MOS::MOS6522::Port port) {
		if(port == MOS::MOS6522::Port::A) {
			if(latch_ & 0x08) return 0xff;
			return is_pressed(port_a_output_) ? 0x80 : 0x00;
		}
		uint8_t value = 0x0f;
		if(!static_cast<const Joystick &>(*joysticks_[0]).fire()) value |= 0x10;
		if(!static_cast<const Joystick &>(*joysticks_[1]).fire()) value |= 0x20;
		return value;
	}

	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
		if(port == MOS::MOS6522::Port::A) {
			port_a_output_ = value;
			update_keyboard_interrupt();
			return;
		}
		write_latch(value);
	}

	void set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
		if(port == MOS::MOS6522::Port::B && line == MOS::MOS6522::Line::Two) {
			if(cb2_ && !level) {
				catch_up_->catch_up_video();
				crtc_->trigger_light_pen();
			}
			cb2_ = level;
		}
	}

	void set_vsync(bool vsync) override {
		// The VIA may be running behind the video; it must see the edge at the access it happens in.
		catch_up_->catch_up_chips();
		via_->set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, vsync);
	}

	// MARK: - The keyboard.

	void set_key(uint16_t key, bool is_pressed) {
		const int column = key & 0x0f, row = (key >> 4) & 7;
		if(is_pressed) {
			matrix_[size_t(column)] |= uint8_t(1 << row);
		} else {
			matrix_[size_t(column)] &= uint8_t(~(1 << row));
		}
		update_keyboard_interrupt();
	}

	void clear_keys() {
		matrix_.fill(0);
		update_keyboard_interrupt();
	}

	// The auto-scan steps through the columns at 1 MHz while latch bit 3 is set.
	void run_keyboard_scan(int cycles) {
		if(!(latch_ & 0x08)) return;
		const int before = scan_counter_ >> 1;
		scan_counter_ += cycles;
		const int after = scan_counter_ >> 1;
		if(after == before) return;
		// Only columns with a key in rows 1 to 7 can change the interrupt; pass through each column
		// crossed, at most one full revolution being of interest.
		for(int column = std::max(before + 1, after - 15); column <= after; ++column) {
			set_keyboard_interrupt(matrix_[size_t(column & 15)] & 0xfe);
		}
	}

	// Whether the auto-scan can move the keyboard interrupt: it steps only while latch bit 3 is set, and
	// only a column with a key in rows 1 to 7, or an interrupt already raised, makes its steps matter.
	bool keyboard_scan_may_interrupt() const {
		if(!(latch_ & 0x08)) return false;
		if(keyboard_interrupt_) return true;
		for(const auto column : matrix_) {
			if(column & 0xfe) return true;
		}
		return false;
	}

	uint8_t latch() const { return latch_; }
	bool is_pressed(uint8_t key) const { return matrix_[key & 0x0f] & (1 << ((key >> 4) & 7)); }
	bool caps_lock_led() const { return latch_ & 0x80; }
	// Whether the MOS has CAPS LOCK in, as the keyboard's CAPS LOCK light shows it: that light hangs on
	// latch output 6, and is lit while the output is low.
	bool caps_lock_engaged() const { return !(latch_ & 0x40); }

	void set_activity_observer(Activity::Observer *observer) {
		observer_ = observer;
		if(observer_) {
			observer_->register_led(CapsLED, 1);
			observer_->register_led(ShiftLED, 1);
			observer_->set_led_status(CapsLED, latch_ & 0x80);
			observer_->set_led_status(ShiftLED, latch_ & 0x40);
		}
	}

	static constexpr const char *CapsLED = "CAPS";
	static constexpr const char *ShiftLED = "SHIFT";

private:
	AudioT &audio_;
	std::vector<std::unique_ptr<Inputs::Joystick>> &joysticks_;
	VIA *via_ = nullptr;
	Video *video_ = nullptr;
	Motorola::CRTC::CRTC6845<Video, true> *crtc_ = nullptr;
	VideoCatchUp *catch_up_ = nullptr;
	Activity::Observer *observer_ = nullptr;

	uint8_t latch_ = 0;
	uint8_t port_a_output_ = 0;
	bool cb2_ = false;
	std::array<uint8_t, 16> matrix_{};
	int scan_counter_ = 0;
	bool keyboard_interrupt_ = false;

	void set_keyboard_interrupt(bool level) {
		if(level == keyboard_interrupt_) return;
		keyboard_interrupt_ = level;
		via_->set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::Two, level);
	}

	void update_keyboard_interrupt() {
		const int column = ((latch_ & 0x08) ? (scan_counter_ >> 1) : port_a_output_) & 0x0f;
		set_keyboard_interrupt(matrix_[size_t(column)] & 0xfe);
	}

	void write_latch(uint8_t value) {
		const uint8_t before = latch_;
		const int address = value & 7;
		latch_ = uint8_t((latch_ & ~(1 << address)) | (((value >> 3) & 1) << address));

		if((before & 1) && !(latch_ & 1)) {
			audio_.update();
			audio_.sn76489.write(port_a_output_);
		}

		static constexpr uint16_t wraps[4] = {0x4000, 0x6000, 0x3000, 0x5800};
		video_->set_screen_wrap(wraps[(latch_ >> 4) & 3]);

		if(address == 3) update_keyboard_interrupt();
		if(observer_) {
			if((before ^ latch_) & 0x80) observer_->set_led_status(CapsLED, latch_ & 0x80);
			if((before ^ latch_) & 0x40) observer_->set_led_status(ShiftLED, latch_ & 0x40);
		}
	}
};

template <bool has_1770, bool has_beebsid,
          Acorn::Tube::TubeProcessor tube_processor_kind = Acorn::Tube::TubeProcessor::None>
class ConcreteMachine : public Activity::Source,
                        public Configurable::Device,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine,
                        public MOS::MOS6522::IRQDelegatePortHandler::Delegate,
                        public NEC::uPD7002::Delegate,
                        public Utility::TypeRecipient<CharacterMapper>,
                        public VideoCatchUp,
                        public WD::WD1770::Delegate {
public:
	static constexpr int ClockRate = 2'000'000;
	static constexpr bool has_tube = tube_processor_kind != Acorn::Tube::TubeProcessor::None;
	using SystemVIAPortHandler = BBCMicro::SystemVIAPortHandler<BBCMicro::Audio<has_beebsid>>;

	ConcreteMachine(const Analyser::Static::Acorn::BBCMicroTarget &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), system_via_port_handler_(audio_, joysticks_), user_via_(user_via_port_handler_),
	      system_via_(system_via_port_handler_), video_(ram_.data(), system_via_port_handler_), crtc_(video_),
	      acia_(HalfCycles(ClockRate)), converter_(HalfCycles(ClockRate)), tube_(*this) {
		set_clock_rate(ClockRate);
		system_via_port_handler_.attach(&system_via_, &video_, &crtc_, this);
		joysticks_.emplace_back(std::make_unique<Joystick>(converter_, 0));
		joysticks_.emplace_back(std::make_unique<Joystick>(converter_, 2));
		user_via_port_handler_.set_interrupt_delegate(this);
		system_via_port_handler_.set_interrupt_delegate(this);
		converter_.set_delegate(this);
		system_via_.set_control_line_input(MOS::MOS6522::Port::B, MOS::MOS6522::Line::One, true);

		// ROMs: the MOS and BASIC are required, with the disc filing systems the target fits. BASIC takes
		// the top slot and the filing systems the slots below it. A second processor brings its boot ROM,
		// and the 1770 DFS always comes with it, behind the ADFS when only that was asked for.
		const bool has_dfs = target.has_1770dfs || has_tube;
		auto request = ROM::Request(ROM::Name::AcornBASICII) && ROM::Request(ROM::Name::BBCMicroMOS12);
		if(has_dfs) request = request && ROM::Request(ROM::Name::BBCMicroDFS226);
		if(target.has_adfs) request = request && ROM::Request(ROM::Name::BBCMicroADFS130);
		if constexpr(has_tube) request = request && ROM::Request(boot_rom_name);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		fill(mos_.data(), mos_.size(), roms.find(ROM::Name::BBCMicroMOS12)->second);
		place_rom(15, roms.find(ROM::Name::AcornBASICII)->second);
		int next_slot = 14;
		if(target.has_1770dfs) place_rom(next_slot--, roms.find(ROM::Name::BBCMicroDFS226)->second);
		if(target.has_adfs) place_rom(next_slot--, roms.find(ROM::Name::BBCMicroADFS130)->second);
		if(has_dfs && !target.has_1770dfs) place_rom(next_slot--, roms.find(ROM::Name::BBCMicroDFS226)->second);
		if constexpr(has_tube) tube_.processor.set_rom(roms.find(boot_rom_name)->second);
		if(target.has_1770dfs || target.has_adfs) {
			// The toolkit is optional: fitted when supplied.
			auto toolkit = rom_fetcher(ROM::Request(ROM::Name::BBCMicroAdvancedDiscToolkit140));
			const auto found = toolkit.find(ROM::Name::BBCMicroAdvancedDiscToolkit140);
			if(found != toolkit.end() && !found->second.empty()) place_rom(next_slot, found->second);
		}
		if(target.has_sideways_ram) {
			for(int slot = 0; slot < 16; ++slot) {
				if(!(rom_present_ & (1 << slot))) {
					rom_present_ |= uint16_t(1 << slot);
					sideways_ram_ |= uint16_t(1 << slot);
				}
			}
		}

		// The memory map: RAM, RAM, slot 15, the MOS.
		quarters_[0] = ram_.data();
		quarters_[1] = ram_.data();
		quarters_[3] = mos_.data() - 0xc000;
		select_rom(15);
		Memory::FillWithRandom(ram_.data(), ram_.size());
		floppy_.set_delegate(this);

		insert_media(target.media);
		// A disc that asks to be booted is started as a person does: SHIFT held down through the start,
		// which the MOS reads as Shift+Break, until the filing system gives its first command to the disc.
		if constexpr(has_1770) {
			if(target.boot_holding_shift && !target.media.disks.empty()) {
				shift_held_for_boot_ = true;
				system_via_port_handler_.set_key(Shift, true);
			}
		}
		if(!target.load_command.empty()) {
			type_string(std::u32string(target.load_command.begin(), target.load_command.end()));
		}
	}

	~ConcreteMachine() override { audio_.queue.lock_flush(); }

	// MARK: - The bus.

	// Forced into each of the processor's access points: memory takes a few instructions, the I/O pages go out
	// of line.
	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using namespace Bus::Address;
		constexpr bool is_read = CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read;

		// The zero page, the stack and the vectors are always RAM or MOS at 2 MHz.
		if constexpr(std::is_same_v<AddressT, PageZero> || std::is_same_v<AddressT, PageOne>) {
			advance(1);
			if constexpr(is_read) {
				value = ram_[uint16_t(address)];
			} else {
				catch_up_video();
				ram_[uint16_t(address)] = value;
			}
			return Cycles(1);
		} else if constexpr(std::is_same_v<AddressT, VectorPage>) {
			advance(1);
			if constexpr(operation == CPU::MOS6502Mk2::BusOperation::Read) {
				value = mos_[uint16_t(address) & 0x3fff];
			}
			return Cycles(1);
		} else {
			const uint16_t a = uint16_t(address);
			if((a & 0xfc00) != 0xfc00 || a >= 0xff00) [[likely]] {
				// Memory, always at 2 MHz.
				advance(1);
				if constexpr(is_read) {
					value = ((a >> 14) == 2 && !paged_present_) ? 0xff : quarters_[a >> 14][a];
				} else {
					if(a < 0x8000) catch_up_video();
					if(writable_ & (1 << (a >> 14))) quarters_[a >> 14][a] = value;
				}
				return Cycles(1);
			} else {
				return perform_io<operation>(a, value);
			}
		}
	}

	template <CPU::MOS6502Mk2::BusOperation operation>
	[[gnu::noinline]] Cycles perform_io(const uint16_t a, CPU::MOS6502Mk2::data_t<operation> value) {
		const int length = access_length(a);
		advance(length);
		const ChipGroup group = chip_group(a);
		if(group == ChipGroup::System) catch_up_system_chips();
		if(group == ChipGroup::Others) catch_up_other_chips();
		if constexpr(CPU::MOS6502Mk2::access_type(operation) == Bus::Data::AccessType::Read) {
			value = read_io(a);
		} else {
			if(write_reaches_video(a)) catch_up_video();
			write_io(a, value);
		}
		if(group == ChipGroup::System) update_system_chips_horizon();
		if(group == ChipGroup::Others) update_other_chips_horizon();
		schedule_chips();
		schedule_video();
		return Cycles(length);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		processor_.run_for(cycles);
		catch_up_chips();
		catch_up_video();
	}

	void flush_output(int outputs) override {
		if(!(outputs & Output::Audio)) return;
		audio_.update();
		audio_.queue.perform();
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override { video_.set_scan_target(scan_target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &audio_.speaker; }

	// MARK: - JoystickMachine.

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	// MARK: - MediaTarget.

	// The 1770 interface's two drives take disks; nothing is wired to the cassette port.
	bool insert_media(const Analyser::Static::Media &media) override {
		if(media.disks.empty()) return false;
		if constexpr(has_1770) {
			media.for_each_disk([&](size_t drive, const auto &disk) { floppy_.set_disk(disk, drive); });
		}
		return true;
	}
	void eject_media(MediaSlot slot) override {
		if constexpr(has_1770) {
			if(slot.kind == MediaSlot::Kind::Disk) floppy_.set_disk(nullptr, slot.index);
		}
	}

	// MARK: - Keyboard and typing.

	BBCMicro::KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	void set_key_state(uint16_t key, bool is_pressed) override {
		// A key reaches the system VIA's CA2 at once: the VIA must be up to the present first, and the
		// keyboard may now interrupt sooner than was expected.
		catch_up_chips();
		switch(key) {
		case Break:
			processor_.set_reset_input(is_pressed);
			if constexpr(has_tube) tube_.ula.set_reset(is_pressed);
			break;
		case BeginTyping:
			caps_at_typing_ = system_via_port_handler_.caps_lock_led();
			if(caps_at_typing_) system_via_port_handler_.set_key(CapsLock, true);
			break;
		case EndTyping:
			if(caps_at_typing_) system_via_port_handler_.set_key(CapsLock, true);
			break;
		default:
			system_via_port_handler_.set_key(key & 0x7f, is_pressed);
			break;
		}
		update_chips_horizon();
	}

	void clear_all_keys() override {
		catch_up_chips();
		processor_.set_reset_input(false);
		if constexpr(has_tube) tube_.ula.set_reset(false);
		system_via_port_handler_.clear_keys();
		if(shift_held_for_boot_) system_via_port_handler_.set_key(Shift, true);
		update_chips_horizon();
	}

	void type_string(const std::u32string &string) override { add_typer(string); }
	bool can_type(char32_t character) override { return has_sequence_for(character); }
	// The typing table is for caps lock off: with it in, a letter alone gives a capital. SHIFT does not
	// give lower case then (the MOS lets it only once SHIFT has been held while CAPS LOCK went in), so a
	// lower-case letter first puts CAPS LOCK out, as a person would, and capitals are then shifted.
	bool typing_swaps_case() override { return system_via_port_handler_.caps_lock_engaged(); }
	std::vector<Inputs::Keyboard::Key> host_keys_before(char32_t character) override {
		if(character < U'a' || character > U'z' || !system_via_port_handler_.caps_lock_engaged()) return {};
		for(int index = 0; index <= int(Inputs::Keyboard::Key::Help); ++index) {
			const auto key = Inputs::Keyboard::Key(index);
			if(keyboard_mapper_.mapped_key_for_key(key) == CapsLock) return {key};
		}
		return {};
	}

	HalfCycles get_typer_delay(const std::u32string &text) const override {
		if(!processor_.is_resetting()) return HalfCycles(0);
		if(!text.empty()) {
			const auto sequence = CharacterMapper().sequence_for(text[0]);
			if(!sequence.empty() && sequence[0] <= Control) return HalfCycles(2'000'000);
		}
		return HalfCycles(1'500'000);
	}
	HalfCycles get_typer_frequency() const override { return HalfCycles(120'000); }

	// MARK: - Activity.

	void set_activity_observer(Activity::Observer *observer) override {
		if constexpr(has_1770) floppy_.set_activity_observer(observer);
		system_via_port_handler_.set_activity_observer(observer);
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->dynamic_crop = dynamic_crop_;
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		dynamic_crop_ = options->dynamic_crop;
		if(dynamic_crop_) {
			video_.crt().set_dynamic_framing(Outputs::Display::Rect(0.13333f, 0.06507f, 0.71579f, 0.86069f), 0.0f,
			                                 0.05f, 0.95f, 0.6f);
		} else {
			video_.crt().set_fixed_framing(video_.crt().get_rect_for_area(30, 256, 160, 800));
		}
	}

	// MARK: - Interrupts.

	void mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) override { update_irq_state(); }

	// The IRQ line is wired-OR: both VIAs and, with a second processor, the Tube.
	void update_irq_state() {
		bool irq = system_via_.get_interrupt_line() || user_via_.get_interrupt_line();
		if constexpr(has_tube) irq |= tube_.ula.has_host_irq();
		processor_.set_irq_input(irq);
	}

	// The converter's end-of-conversion pin is active low: CB1 falls when a conversion ends.
	void did_change_interrupt_status(NEC::uPD7002 *converter) override {
		system_via_.set_control_line_input(MOS::MOS6522::Port::B, MOS::MOS6522::Line::One,
		                                   !converter->get_interrupt_line());
	}

	// The disc controller's INTRQ and DRQ are ORed onto NMI.
	void wd1770_did_change_output(WD::WD1770 *) override {
		processor_.set_nmi_input(floppy_.get_interrupt_request_line() || floppy_.get_data_request_line());
	}

	// MARK: - Inspection, for tests and debugging.

	const std::array<uint8_t, 32768> &ram() const { return ram_; }
	uint32_t cycle_count() const { return cycle_count_; }
	const BBCMicro::Video &video() const { return video_; }
	const SystemVIAPortHandler &system_via_port_handler() const { return system_via_port_handler_; }
	auto &processor() { return processor_; }
	auto &tube() { return tube_; }
	// A member template, so that explicitly instantiating a machine without a Tube leaves it out (clang 14
	// instantiates a constrained member of an explicitly instantiated class whatever its constraint).
	template <bool with_tube = has_tube>
	requires with_tube auto &tube_processor() { return tube_.processor; }
	BBCMicro::Audio<has_beebsid> &audio() { return audio_; }

	// The length of an access to `address` beginning now, in 2 MHz cycles.
	int access_length(uint16_t address) const {
		if((address & 0xfc00) != 0xfc00 || address >= 0xff00) return 1;
		if(address >= 0xfe00) {
			const uint8_t offset = uint8_t(address);
			if((offset >= 0x18 && offset < 0x40) || (offset >= 0x80 && offset < 0xc0) || offset >= 0xe0) return 1;
		}
		return (cycle_count_ & 1) ? 3 : 2;
	}

private:
	using SystemVIA = MOS::MOS6522::MOS6522<SystemVIAPortHandler>;
	using UserVIA = MOS::MOS6522::MOS6522<MOS::MOS6522::IRQDelegatePortHandler>;

	std::array<uint8_t, 32768> ram_{};
	std::array<uint8_t, 16384> mos_{};
	std::array<std::array<uint8_t, 16384>, 16> slots_{};
	uint16_t rom_present_ = 0, sideways_ram_ = 0;
	std::array<uint8_t *, 4> quarters_{};
	uint8_t writable_ = 0x03;
	bool paged_present_ = false;

	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, ConcreteMachine> processor_;
	BBCMicro::Audio<has_beebsid> audio_;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	MOS::MOS6522::IRQDelegatePortHandler user_via_port_handler_;
	SystemVIAPortHandler system_via_port_handler_;
	UserVIA user_via_;
	SystemVIA system_via_;
	BBCMicro::Video video_;
	Motorola::CRTC::CRTC6845<BBCMicro::Video, true> crtc_;
	bool fast_clock_ = true;
	bool dynamic_crop_ = true;
	Motorola::ACIA::ACIA acia_;
	NEC::uPD7002 converter_;
	Acorn::Floppy::Floppy1770 floppy_;
	BBCMicro::KeyboardMapper keyboard_mapper_;
	bool caps_at_typing_ = false;
	// SHIFT held from the start to boot a disc, until the disc's first command.
	bool shift_held_for_boot_ = false;
	[[no_unique_address]] Acorn::Tube::Tube<ConcreteMachine, tube_processor_kind> tube_;
	static constexpr ROM::Name boot_rom_name = tube_processor_kind == Acorn::Tube::TubeProcessor::Z80
	                                               ? ROM::Name::BBCMicroZ80Tube122
	                                               : ROM::Name::BBCMicro6502Tube110;

	// 2 MHz cycles since the start; times below are values of it, compared by their signed difference.
	uint32_t cycle_count_ = 0;
	static bool reached(uint32_t now, uint32_t time) { return int32_t(now - time) >= 0; }

	// The CRTC and the video run behind the processor, from `video_synced_`, and catch up before anything that
	// they read is written (RAM below 0x8000 and the I/O page, the latter for the CRTC's and the video ULA's
	// registers, the screen wrap and the light pen) and before a clock on which vertical sync may reach the
	// system VIA, which must see it on the access it happens in: `video_horizon_` character clocks on, at
	// `video_due_`. After a register write they run in step for a couple of clocks, as a write may move
	// vertical sync at once. A character clock is a 2 MHz cycle, or, at 1 MHz, a rising edge of that clock.
	uint32_t video_synced_ = 0, video_due_ = 0;
	int video_horizon_ = 0;

	// The two VIAs, the keyboard's auto-scan, the analogue converter and the 6850 run behind the processor
	// too, in two groups that touch each other only through the wired-OR interrupt line: the system VIA with
	// what drives its inputs (the auto-scan, the converter's end of conversion, the SHIFT held for a disc
	// boot), from `system_synced_`, and the user VIA with the 6850, from `others_synced_`. None of their pins
	// is watched every cycle, so a group catches up before the processor reads or writes one of its chips,
	// both before a key or vertical sync reaches a VIA, and both at `chips_due_`, the first cycle at which one
	// of them might change an output or raise an interrupt (`system_due_` or `others_due_`). They then reach
	// the present at the very access where they would have done it stepped, so the processor sees each
	// interrupt at the same cycle either way; a chip left behind holds its interrupt output meanwhile.
	uint32_t system_synced_ = 0, system_due_ = 0;
	uint32_t others_synced_ = 0, others_due_ = 0;
	uint32_t chips_due_ = 0;

	// The earlier of the two.
	uint32_t next_due_ = 0;

	static void fill(uint8_t *target, size_t size, const std::vector<uint8_t> &image) {
		if(image.empty()) return;
		for(size_t offset = 0; offset < size; offset += image.size()) {
			std::copy_n(image.begin(), std::min(image.size(), size - offset), target + offset);
		}
	}

	void place_rom(int slot, const std::vector<uint8_t> &image) {
		fill(slots_[size_t(slot)].data(), 16384, image);
		rom_present_ |= uint16_t(1 << slot);
		sideways_ram_ &= uint16_t(~(1 << slot));
	}

	void select_rom(int slot) {
		paged_present_ = rom_present_ & (1 << slot);
		quarters_[2] = slots_[size_t(slot)].data() - 0x8000;
		writable_ = uint8_t((writable_ & ~0x04) | ((sideways_ram_ >> slot) & 1) << 2);
	}

	// Everything that keeps time runs here, ahead of each access, or is counted to catch up later.
	VYBRM_HOT_INLINE void advance(int length) {
		if(typer_) [[unlikely]]
			typer_->run_for(HalfCycles(2 * length));
		cycle_count_ += uint32_t(length);
		audio_.cycles_since_update += length;
		if(reached(cycle_count_, next_due_)) [[unlikely]]
			catch_up_due();
		if constexpr(has_1770) floppy_.run_for(Cycles(4 * length));
		if constexpr(has_tube) tube_.processor.run_for(length);
	}

	[[gnu::noinline]] void catch_up_due() {
		if(reached(cycle_count_, chips_due_)) catch_up_chips();
		if(reached(cycle_count_, video_due_)) catch_up_video();
	}

	void schedule_next() { next_due_ = int32_t(chips_due_ - video_due_) < 0 ? chips_due_ : video_due_; }

	// Video's next due cycle, from its horizon; at 1 MHz the clocks fall on even cycles.
	void schedule_video() {
		video_due_ = fast_clock_ ? video_synced_ + uint32_t(video_horizon_)
		                         : 2 * ((video_synced_ >> 1) + uint32_t(video_horizon_));
		schedule_next();
	}

	// Which chips an access to the I/O pages must bring up to date first: the system VIA's group for the
	// system VIA, the converter and the disc interface (whose first command lets go of a boot's SHIFT); the
	// other group for the user VIA and the 6850; none for the rest, which neither group reads.
	enum class ChipGroup { None, System, Others };
	static ChipGroup chip_group(uint16_t address) {
		if(address < 0xfe00) return ChipGroup::None;
		const uint8_t offset = uint8_t(address);
		if((offset >= 0x40 && offset < 0x60) || (offset >= 0x80 && offset < 0xa0) ||
		   (offset >= 0xc0 && offset < 0xe0)) {
			return ChipGroup::System;
		}
		if((offset >= 0x60 && offset < 0x80) || (offset >= 0x08 && offset < 0x10)) return ChipGroup::Others;
		return ChipGroup::None;
	}

	// The cycles from the present within which none of a group's chips can change an output: the VIAs'
	// known-quiet time (a VIA half-cycle is one 2 MHz cycle), the converter's conversion, the auto-scan when
	// it can move the keyboard interrupt, and the 6850 while it transmits (its run lengths are kept short).
	static constexpr int64_t Far = int64_t(1) << 30;
	void update_system_chips_horizon() {
		int64_t horizon = system_via_.quiet_half_cycles();
		if(const auto conversion = converter_.time_until_conversion_ends()) {
			horizon = std::min(horizon, (conversion + 1) >> 1);
		}
		if(system_via_port_handler_.keyboard_scan_may_interrupt()) horizon = 0;
		system_due_ = cycle_count_ + uint32_t(std::min(horizon, Far));
	}

	void update_other_chips_horizon() {
		int64_t horizon = user_via_.quiet_half_cycles();
		if(acia_.transmit.transmission_data_time_remaining() > HalfCycles(0)) horizon = 0;
		others_due_ = cycle_count_ + uint32_t(std::min(horizon, Far));
	}

	void schedule_chips() {
		chips_due_ = int32_t(system_due_ - others_due_) < 0 ? system_due_ : others_due_;
		schedule_next();
	}

	void update_chips_horizon() {
		update_system_chips_horizon();
		update_other_chips_horizon();
		schedule_chips();
	}

	// Each synced first: a chip's output may bring the video up to date, which may come back here.
	void catch_up_system_chips() {
		if(const int length = int(cycle_count_ - system_synced_)) {
			system_synced_ = cycle_count_;
			system_via_.run_for(HalfCycles(length));
			system_via_port_handler_.run_keyboard_scan(length);
			converter_.run_for(HalfCycles(2 * length));
		}
	}

	void catch_up_other_chips() {
		if(const int length = int(cycle_count_ - others_synced_)) {
			others_synced_ = cycle_count_;
			user_via_.run_for(HalfCycles(length));
			acia_.run_for(HalfCycles(length));
		}
	}

public:
	void catch_up_chips() override {
		catch_up_system_chips();
		catch_up_other_chips();
		update_chips_horizon();
	}

	void catch_up_video() override {
		const uint32_t from = video_synced_;
		video_synced_ = cycle_count_;
		const int clocks = fast_clock_ ? int(cycle_count_ - from) : int((cycle_count_ >> 1) - (from >> 1));
		if(clocks) {
			crtc_.run_for(Cycles(clocks));
			// With no clock run, the horizon worked out at the last one still holds (a register write sets
			// its own).
			video_horizon_ = crtc_.clocks_before_vsync_can_change();
		}
		schedule_video();
	}

private:
	// Whether a write to the I/O page can change what the lagging video reads: the CRTC, the video ULA, and
	// the system VIA but for its port A registers (port B drives the latch's screen wrap). The other chips,
	// the paged ROM select and port A (the keyboard and the sound chip's data) touch nothing it reads.
	static bool write_reaches_video(uint16_t address) {
		if(address < 0xfe00) return false;
		const uint8_t offset = uint8_t(address);
		if(offset < 0x08 || (offset >= 0x20 && offset < 0x30)) return true;
		if(offset < 0x40 || offset >= 0x60) return false;
		const int reg = offset & 0x0f;
		return reg != 0x01 && reg != 0x03 && reg != 0x0f;
	}

	uint8_t read_io(uint16_t address) {
		if constexpr(has_beebsid) {
			if((address & 0xffe0) == 0xfc20) {
				audio_.update();
				return audio_.sid.read(address & 0x1f);
			}
		}
		if(address >= 0xfe00 && address < 0xfe08) return (address & 1) ? crtc_.get_register() : 0xff;
		if(address >= 0xfe08 && address < 0xfe10) return acia_.read(address);
		if(address >= 0xfe20 && address <= 0xfe30) return 0xfe;
		if(address >= 0xfe40 && address < 0xfe60) return system_via_.read(address);
		if(address >= 0xfe60 && address < 0xfe80) return user_via_.read(address);
		if constexpr(has_1770) {
			if(address > 0xfe80 && address < 0xfe88) return floppy_.read(address);
		}
		if(address >= 0xfec0 && address < 0xfee0) return converter_.read(address);
		if constexpr(has_tube) {
			if(address >= 0xfee0 && address < 0xfee8) return tube_.ula.host_read(address);
		} else {
			if(address == 0xfee0) return 0xfe;
		}
		return 0xff;
	}

	void write_io(uint16_t address, uint8_t value) {
		if constexpr(has_beebsid) {
			if((address & 0xffe0) == 0xfc20) {
				audio_.update();
				audio_.sid.write(address & 0x1f, value);
				return;
			}
		}
		if(address >= 0xfe08 && address < 0xfe10) {
			acia_.write(address, value);
		} else if(address >= 0xfe00 && address < 0xfe08) {
			if(address & 1) {
				crtc_.set_register(value);
				video_horizon_ = 1;
			} else {
				crtc_.select_register(value);
			}
		} else if(address == 0xfe20) {
			video_.set_control(value);
			fast_clock_ = value & 0x10;
		} else if(address == 0xfe21) {
			video_.set_palette(value);
		} else if(address == 0xfe30) {
			select_rom(value & 0x0f);
		} else if(address >= 0xfe40 && address < 0xfe60) {
			system_via_.write(address, value);
		} else if(address >= 0xfe60 && address < 0xfe80) {
			user_via_.write(address, value);
		} else if(address >= 0xfe80 && address < 0xfe88) {
			if constexpr(has_1770) {
				if(address == 0xfe80) {
					floppy_.set_control_register(value);
				} else {
					if((address & 3) == 0 && shift_held_for_boot_) {
						shift_held_for_boot_ = false;
						system_via_port_handler_.set_key(Shift, false);
					}
					floppy_.write(address, value);
				}
			}
		} else if(address >= 0xfec0 && address < 0xfee0) {
			converter_.write(address, value);
		} else if(address >= 0xfee0 && address < 0xfee8) {
			if constexpr(has_tube) tube_.ula.host_write(address, value);
		}
	}
};

} // namespace BBCMicro
