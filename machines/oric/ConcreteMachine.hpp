#pragma once

// The Oric-1, Atmos and Pravetz 8D, which differ only in their BASIC ROM.
//
// A 6502 at 1 MHz with 64 KB of RAM, of which the top 16 KB are hidden beneath the BASIC ROM; page 3 is
// I/O, where the 6522 answers (its registers repeat every 16 bytes). The VIA's port A is the data bus of the
// AY-3-8910, whose BC1 and BDIR lines are CA2 and CB2; the AY's own port A drives the keyboard's column
// lines, port B bits 0..2 select a row and PB3 reads back whether a held key lies on a selected column of
// that row. Its interrupt is the processor's IRQ; the NMI is the button beside the keyboard.
//
// Time: every bus cycle is one processor cycle; it steps the VIA and the video. The AY only counts the time
// it is owed, which the VIA hands over whenever the AY's bus is touched and at each audio flush.

#include "machines/oric/Keyboard.hpp"
#include "machines/oric/Oric.hpp"
#include "machines/oric/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/oric/Target.hpp"
#include "components/6522/6522.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/6502/MOS6502/MOS6502.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Oric {

// The matrix: the selected row and, per row, a bit set for each held key.
struct Keyboard {
	uint8_t row = 0;
	std::array<uint8_t, 8> rows{};
};

using SoundChip = GI::AY38910::AY38910<false>;

// The 6522's wiring. Port A is the AY's data bus, CA2 its BC1 and CB2 its BDIR (BC2 is tied high); port B
// bits 0..2 pick a keyboard row and PB3 reads the sense line.
class VIAPortHandler : public MOS::MOS6522::IRQDelegatePortHandler {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	VIAPortHandler(Queue &queue, SoundChip &ay, Outputs::Speaker::PullLowpass<SoundChip> &speaker, Keyboard &keyboard)
	    : queue_(queue), ay_(ay), speaker_(speaker), keyboard_(keyboard) {}

	void run_for(HalfCycles duration) { cycles_since_audio_update_ += duration.as_integral(); }

	uint8_t get_port_input(MOS::MOS6522::Port port) {
		if(port == MOS::MOS6522::Port::B) {
			const uint8_t columns = uint8_t(~ay_.get_port_output(false));
			return (keyboard_.rows[keyboard_.row & 7] & columns) ? 0x08 : 0x00;
		}
		update_ay();
		return ay_.get_data_output();
	}

	void set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
		if(port == MOS::MOS6522::Port::B) {
			keyboard_.row = value & 7;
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
	Queue &queue_;
	SoundChip &ay_;
	Outputs::Speaker::PullLowpass<SoundChip> &speaker_;
	Keyboard &keyboard_;
	int64_t cycles_since_audio_update_ = 0;
	uint8_t port_a_ = 0xff;
	bool bc1_ = false, bdir_ = false;
};

class ConcreteMachine : public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::SoftResettable,
                        public Configurable::Device,
                        public MOS::MOS6522::IRQDelegatePortHandler::Delegate,
                        public Machine,
                        public Activity::Source {
public:
	static constexpr int ClockRate = 1'000'000;

	ConcreteMachine(const Analyser::Static::Oric::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : processor_(*this), video_(ram_.data()), ay_(GI::AY38910::Personality::AY38910, audio_queue_), speaker_(ay_),
	      via_port_handler_(audio_queue_, ay_, speaker_, keyboard_), via_(via_port_handler_) {
		set_clock_rate(ClockRate);
		speaker_.set_input_rate(float(ClockRate));
		via_port_handler_.set_interrupt_delegate(this);

		// Uninitialised RAM: every byte with bit 6 set, so that nothing in it reads as a serial attribute.
		for(size_t c = 0; c < ram_.size(); ++c)
			ram_[c] = uint8_t(((c * 0x9e3779b1u) >> 24) | 0x40);

		ROM::Name basic = ROM::Name::OricBASIC11;
		switch(target.rom) {
		case Analyser::Static::Oric::Target::ROM::BASIC10:
			basic = ROM::Name::OricBASIC10;
			break;
		case Analyser::Static::Oric::Target::ROM::Pravetz:
			basic = ROM::Name::PravetzBASIC;
			break;
		default:
			break;
		}
		const ROM::Request request(basic);
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
		basic_rom_ = roms.find(basic)->second;
		basic_rom_.resize(16384, 0xff);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - The bus.

	[[gnu::always_inline]] Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address,
	                                                uint8_t *value) {
		if((address & 0xff00) == 0x0300) {
			if(CPU::MOS6502Esque::is_read(operation)) {
				*value = via_.read(address);
			} else {
				via_.write(address, *value);
			}
		} else if(address > RAMLimit) {
			if(CPU::MOS6502Esque::is_read(operation)) *value = basic_rom_[address & 0x3fff];
		} else if(CPU::MOS6502Esque::is_read(operation)) {
			*value = ram_[address];
		} else {
			ram_[address] = *value;
		}

		via_.run_for(Cycles(1));
		video_.run_for(1);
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
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - MediaTarget.

	bool insert_media(const Analyser::Static::Media &) override { return false; }

	// MARK: - Keyboard.

	void set_key_state(uint16_t key, bool is_pressed) override {
		if(key == SpecialKeyNMI) {
			processor_.set_nmi_input(is_pressed);
			return;
		}
		if(key >= 0x0800) return;
		auto &row = keyboard_.rows[key >> 8];
		row = is_pressed ? uint8_t(row | key) : uint8_t(row & ~key);
	}
	void clear_all_keys() override { keyboard_.rows.fill(0); }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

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

	void mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) override {
		processor_.set_irq_input(via_.get_interrupt_line());
	}

	// MARK: - Activity: nothing to report without a disk interface.

	void set_activity_observer(Activity::Observer *) override {}

	// MARK: - Inspection, for tests.

	const std::array<uint8_t, 65536> &ram() const { return ram_; }
	const VideoOutput &video() const { return video_; }
	const SoundChip &ay() const { return ay_; }

private:
	// The highest address that RAM answers while the BASIC ROM is visible.
	static constexpr uint16_t RAMLimit = 0xbfff;

	CPU::MOS6502::Processor<CPU::MOS6502Esque::Type::MOS6502, ConcreteMachine, false> processor_;
	std::vector<uint8_t> basic_rom_;
	std::array<uint8_t, 65536> ram_{};
	VideoOutput video_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	SoundChip ay_;
	Outputs::Speaker::PullLowpass<SoundChip> speaker_;

	Keyboard keyboard_;
	Oric::KeyboardMapper keyboard_mapper_;
	VIAPortHandler via_port_handler_;
	MOS::MOS6522::MOS6522<VIAPortHandler> via_;
	bool fast_tape_loading_ = false;
};

} // namespace Oric
