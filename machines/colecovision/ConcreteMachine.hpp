#pragma once

// The ColecoVision: a Z80 at 3.58 MHz, a TMS9918A whose interrupt output is wired to the Z80's NMI, an
// SN76489, an 8 KB BIOS, 1 KB of RAM mirrored eight times over 0x6000-0x7FFF, a cartridge over
// 0x8000-0xFFFF and two hand controllers, each a joystick with two fire buttons and a twelve-key keypad.
// The Super Game Module adds 32 KB of RAM, which can be switched over the low half of the address
// space, and an AY-3-8910.
//
// The board inserts one wait state into every M1 cycle, and the SN76489 holds the bus with its READY line
// for 32 cycles while it takes a byte; both are returned as extra time from the bus cycle, so the VDP and
// the sound see them too.

#include "machines/colecovision/ColecoVision.hpp"

#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "analyser/static/Target.hpp"
#include "components/9918/TMS9918.hpp"
#include "components/AY38910/AY38910.hpp"
#include "components/SN76489/SN76489.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "inputs/Joystick.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "rom/ROMCatalogue.hpp"
#include "storage/cartridge/Cartridge.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Coleco::Vision {

// One hand controller. The console reads it as two bytes, one per mode of the controller's select
// line, active low: the stick and the left button, or the keypad and the right button.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick()
	    : ConcreteJoystick({Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0),
	                        Input(Input::Fire, 1), Input('0'), Input('1'), Input('2'), Input('3'), Input('4'),
	                        Input('5'), Input('6'), Input('7'), Input('8'), Input('9'), Input('*'), Input('#')}) {}

	// The keypad's wiring gives each key a four-bit code; 0xF is no key.
	static constexpr uint8_t key_code(char32_t key) {
		constexpr char32_t keys[] = U"0123456789*#";
		constexpr uint8_t codes[] = {0xa, 0xd, 0x7, 0xc, 0x2, 0x3, 0xe, 0x5, 0x1, 0xb, 0x9, 0x6};
		for(size_t c = 0; c < std::size(codes); ++c) {
			if(keys[c] == key) return codes[c];
		}
		return 0xf;
	}

	uint8_t direction_byte = 0xff;
	uint8_t keypad_byte = 0x7f;

protected:
	void did_set_input(const Input &input, bool is_active) override {
		const auto set = [is_active](uint8_t &byte, uint8_t bit) {
			byte = is_active ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
		};
		switch(input.type) {
		case Input::Up:
			set(direction_byte, 0x01);
			break;
		case Input::Right:
			set(direction_byte, 0x02);
			break;
		case Input::Down:
			set(direction_byte, 0x04);
			break;
		case Input::Left:
			set(direction_byte, 0x08);
			break;
		case Input::Fire:
			if(input.info.control.index == 0) set(direction_byte, 0x40);
			if(input.info.control.index == 1) set(keypad_byte, 0x40);
			break;
		case Input::Key:
			// Releasing any key leaves no code: the keypad has no memory of what else is held.
			keypad_byte = uint8_t((keypad_byte & 0xf0) | (is_active ? key_code(input.info.key.symbol) : 0x0f));
			break;
		default:
			break;
		}
	}
};

class ConcreteMachine : public Machine,
                        public CPU::Z80::BusHandler,
                        public Configurable::Device,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine {
public:
	static constexpr int ClockRate = 3'579'545;
	using VDP = TI::TMS::TMS9918<TI::TMS::Personality::TMS9918A>;
	using AY = GI::AY38910::AY38910<false>;

	ConcreteMachine(const Analyser::Static::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : z80_(*this), sn76489_(TI::SN76489::Personality::SN76489, audio_queue_, 2),
	      ay_(GI::AY38910::Personality::AY38910, audio_queue_), mixer_(sn76489_, ay_), speaker_(mixer_) {
		speaker_.set_input_rate(float(ClockRate) / 2.0f);
		// Both sound chips sink current: silence is zero and every tone sits above it. The console's sound
		// leaves through a capacitor that takes that offset away, its corner below the lowest tone either
		// chip makes (the AY's, about 27 Hz).
		speaker_.set_output_coupling(10.0f);
		set_clock_rate(ClockRate);

		joysticks_.emplace_back(std::make_unique<Joystick>());
		joysticks_.emplace_back(std::make_unique<Joystick>());

		const ROM::Request request(ROM::Name::ColecoVisionBIOS);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		bios_ = roms.find(ROM::Name::ColecoVisionBIOS)->second;

		if(!target.media.cartridges.empty() && target.media.cartridges.front() &&
		   !target.media.cartridges.front()->get_segments().empty()) {
			map_cartridge(target.media.cartridges.front()->get_segments().front().data);
		}

		Memory::FillWithRandom(ram_.data(), ram_.size());
		Memory::FillWithRandom(expansion_ram_.data(), expansion_ram_.size());

		vdp_->set_display_type(Outputs::Display::DisplayType::CompositeColour);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - The bus.

	static constexpr bool whole_accesses = true;

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const uint16_t address = cycle.address ? *cycle.address : 0;

		int64_t length = cycle.length.as<int64_t>();
		int64_t wait = 0;
		if(cycle.operation == Op::OpcodeFetch) {
			wait = 2;
		} else if(cycle.operation == Op::PortWrite && (address & 0xe0) == 0xe0) {
			wait = 62;
		}
		length += wait;

		if(vdp_.advance(HalfCycles(length))) update_nmi();
		cycles_since_audio_update_ += length;

		switch(cycle.operation) {
		case Op::OpcodeFetch:
			if(!address) ++zero_address_fetches_;
			[[fallthrough]];
		case Op::MemoryRead:
			*cycle.value = read(address);
			break;
		case Op::MemoryWrite:
			write(address, *cycle.value);
			break;
		case Op::PortRead:
			*cycle.value = read_port(address);
			break;
		case Op::PortWrite:
			write_port(address, *cycle.value);
			break;
		default:
			break;
		}

		return HalfCycles(wait);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { z80_.run_for(HalfCycles(cycles)); }

	void flush_output(int outputs) override {
		if(outputs & Output::Video) vdp_.flush();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	float get_confidence() override {
		// The BIOS starts at 0 once; a program that comes back there has crashed into the reset vector.
		if(zero_address_fetches_ > 1) return 0.0f;
		return confidence_counter_.get_confidence();
	}

	// MARK: - Video, audio, controllers.

	void set_scan_target(Outputs::Display::ScanTarget *scan_target) override {
		vdp_.peek().set_scan_target(scan_target);
	}
	Outputs::Display::ScanStatus get_scan_status() override { return vdp_.peek().get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { vdp_.peek().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return vdp_.peek().get_display_type(); }

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	// A new cartridge is a new machine.
	ChangeEffect effect_of_file_change(const std::string &) const override { return ChangeEffect::RestartMachine; }

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->output = display_option(int(get_display_type()));
		return options;
	}

	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		set_display_type(Outputs::Display::DisplayType(display_option(int(options->output))));
	}

	// MARK: - Inspection, for tests; none of these disturbs the machine.

	CPU::Z80::ProcessorBase &processor() { return z80_; }
	VDP &vdp() { return vdp_.peek(); }
	Joystick &joystick(size_t index) { return *static_cast<Joystick *>(joysticks_[index].get()); }
	std::array<uint8_t, 1024> &ram() { return ram_; }

private:
	static Configurable::Display display_option(int display) {
		return display >= 1 && display <= 3 ? Configurable::Display(display) : Configurable::Display::RGB;
	}

	CPU::Z80::Processor<ConcreteMachine, false> z80_;
	JustInTimeActor<VDP, HalfCycles> vdp_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	TI::SN76489 sn76489_;
	AY ay_;
	Outputs::Speaker::CompoundSource<TI::SN76489, AY> mixer_;
	Outputs::Speaker::PullLowpass<Outputs::Speaker::CompoundSource<TI::SN76489, AY>> speaker_;

	std::vector<uint8_t> bios_;
	std::vector<uint8_t> cartridge_;
	std::array<const uint8_t *, 2> cartridge_pages_{};
	std::array<uint8_t, 1024> ram_{};
	bool is_banked_cartridge_ = false;
	uint16_t cartridge_address_limit_ = 0;

	// The Super Game Module.
	bool expansion_replaces_bios_ = false;
	bool expansion_ram_enabled_ = false;
	std::array<uint8_t, 32768> expansion_ram_{};

	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	bool joysticks_in_keypad_mode_ = false;

	int64_t cycles_since_audio_update_ = 0;
	Analyser::Dynamic::ConfidenceCounter confidence_counter_;
	int zero_address_fetches_ = 0;

	// MARK: - Cartridge.

	// A cartridge of up to 32 KB sits whole over 0x8000-0xFFFF, reading 0xFF beyond its end. A larger
	// one is banked in 16 KB pages: its last page is fixed at 0x8000 and an access to 0xFFC0-0xFFFF
	// selects the page at 0xC000 by the address's low six bits.
	void map_cartridge(const std::vector<uint8_t> &image) {
		cartridge_ = image;
		const size_t size = cartridge_.size();
		if(size <= 0x8000) {
			cartridge_address_limit_ = uint16_t(0x7fff + size);
			cartridge_.resize(0x8000, 0x00);
			cartridge_pages_ = {cartridge_.data(), cartridge_.data() + 0x4000};
		} else {
			cartridge_address_limit_ = 0xffff;
			cartridge_.resize((size + 0x3fff) & ~size_t(0x3fff), 0x00);
			cartridge_pages_ = {cartridge_.data() + cartridge_.size() - 0x4000, cartridge_.data()};
			is_banked_cartridge_ = true;
		}
	}

	void select_bank(uint16_t address) {
		const size_t offset = (size_t(address & 0x3f) * 0x4000) % cartridge_.size();
		cartridge_pages_[1] = cartridge_.data() + offset;
	}

	// MARK: - Memory.

	uint8_t read(uint16_t address) {
		switch(address >> 13) {
		case 0:
			return expansion_replaces_bios_ ? expansion_ram_[address] : bios_[address];
		case 1:
		case 2:
			return expansion_ram_enabled_ ? expansion_ram_[address] : 0xff;
		case 3:
			return expansion_ram_enabled_ ? expansion_ram_[address] : ram_[address & 0x3ff];
		default:
			if(address > cartridge_address_limit_) return 0xff;
			if(address >= 0xffc0 && is_banked_cartridge_) select_bank(address);
			return cartridge_pages_[(address >> 14) & 1][address & 0x3fff];
		}
	}

	void write(uint16_t address, uint8_t value) {
		switch(address >> 13) {
		case 0:
			if(expansion_replaces_bios_) expansion_ram_[address] = value;
			break;
		case 1:
		case 2:
			if(expansion_ram_enabled_) expansion_ram_[address] = value;
			break;
		case 3:
			if(expansion_ram_enabled_) {
				expansion_ram_[address] = value;
			} else {
				ram_[address & 0x3ff] = value;
			}
			break;
		default:
			if(address >= 0xffc0 && is_banked_cartridge_) select_bank(address);
			break;
		}
	}

	// MARK: - Ports. Only the low byte is decoded; its top three bits select the device.

	uint8_t read_port(uint16_t address) {
		switch((address >> 5) & 7) {
		case 2:
			if((address & 0xff) == 0x52) {
				update_audio();
				ay_.set_control_lines(GI::AY38910::ControlLines(GI::AY38910::BC2 | GI::AY38910::BC1));
				const uint8_t value = ay_.get_data_output();
				ay_.set_control_lines(GI::AY38910::ControlLines(0));
				return value;
			}
			return 0xff;
		case 5: {
			const uint8_t value = vdp_->read(address);
			update_nmi();
			return value;
		}
		case 7: {
			if((address & 0xfc) == 0xfc) confidence_counter_.add_hit();
			const Joystick &stick = *static_cast<Joystick *>(joysticks_[(address >> 1) & 1].get());
			return joysticks_in_keypad_mode_ ? stick.keypad_byte : stick.direction_byte;
		}
		default:
			return 0xff;
		}
	}

	void write_port(uint16_t address, uint8_t value) {
		switch((address >> 5) & 7) {
		case 2:
		case 3:
			switch(address & 0xff) {
			case 0x50:
				write_ay(GI::AY38910::BDIR | GI::AY38910::BC2 | GI::AY38910::BC1, value);
				break;
			case 0x51:
				write_ay(GI::AY38910::BDIR | GI::AY38910::BC2, value);
				break;
			case 0x53:
				expansion_ram_enabled_ = value & 0x01;
				break;
			case 0x7f:
				expansion_replaces_bios_ = !(value & 0x02);
				break;
			default:
				break;
			}
			break;
		case 4:
			joysticks_in_keypad_mode_ = true;
			break;
		case 5:
			vdp_->write(address, value);
			update_nmi();
			break;
		case 6:
			joysticks_in_keypad_mode_ = false;
			break;
		case 7:
			update_audio();
			sn76489_.write(value);
			break;
		default:
			break;
		}
	}

	void write_ay(int lines, uint8_t value) {
		update_audio();
		ay_.set_control_lines(GI::AY38910::ControlLines(lines));
		ay_.set_data_input(value);
		ay_.set_control_lines(GI::AY38910::ControlLines(0));
	}

	// MARK: - Interrupts and sound.

	// A status read or a change of the interrupt enable can drop the line, so the next frame interrupt
	// is a fresh edge.
	void update_nmi() { z80_.set_nmi_input(vdp_.peek().get_interrupt_line()); }

	// The speaker takes one sample per two processor cycles.
	void update_audio() {
		const int64_t samples = cycles_since_audio_update_ / 4;
		cycles_since_audio_update_ %= 4;
		if(samples > 0) speaker_.run_for(audio_queue_, Cycles(samples));
	}
};

} // namespace Coleco::Vision
