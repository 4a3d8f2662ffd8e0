#pragma once

// The Atari 2600: a 6507 (a 6502 with thirteen address lines) at a third of the colour clock, the TIA for
// video, sound and the fire buttons, a 6532 RIOT for 128 bytes of RAM, the joysticks' directions, the
// console's switches and a timer, and a cartridge. There is no ROM in the console and no frame buffer: the
// program draws each line as the beam passes, so the processor, the TIA and the cartridge are clocked as
// one (Bus.hpp, Cartridges/Cartridge.hpp).
//
// The console comes in NTSC and PAL versions whose chips differ only in clock and colour encoding; a
// cartridge is written for one of them. The machine starts as NTSC and lets the CRT judge: when the
// program's frames keep arriving where a 60 Hz set does not expect them, it changes to PAL, and back.

#include "machines/atari2600/Atari2600.hpp"

#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "inputs/Joystick.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "machines/atari2600/Bus.hpp"
#include "outputs/CRT/CRT.hpp"

#include <memory>
#include <vector>

namespace Atari2600 {

// A joystick: its directions are four bits of the RIOT's port A (the first stick's in bits 7..4, the second's
// in bits 3..0, in each Right, Left, Down, Up), its button a TIA input; all read low when pressed.
class Joystick : public Inputs::ConcreteJoystick {
public:
	Joystick(Bus &bus, int shift, size_t fire_index)
	    : ConcreteJoystick({Input::Up, Input::Down, Input::Left, Input::Right, Input(Input::Fire, 0)}), bus_(bus),
	      shift_(shift), fire_index_(fire_index) {}

protected:
	void did_set_input(const Input &input, bool is_active) override {
		const auto set = [is_active](uint8_t byte, uint8_t bit) {
			return is_active ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
		};
		uint8_t bit;
		switch(input.type) {
		case Input::Up:
			bit = 0x10;
			break;
		case Input::Down:
			bit = 0x20;
			break;
		case Input::Left:
			bit = 0x40;
			break;
		case Input::Right:
			bit = 0x80;
			break;
		case Input::Fire:
			bus_.fire_inputs[fire_index_] = set(bus_.fire_inputs[fire_index_], 0x80);
			return;
		default:
			return;
		}
		bus_.riot.set_port_input(0, set(bus_.riot.get_port_input(0), uint8_t(bit >> shift_)));
	}

private:
	Bus &bus_;
	int shift_;
	size_t fire_index_;
};

class ConcreteMachine : public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::JoystickMachine,
                        public MachineTypes::MediaChangeObserver,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::TimedMachine {
public:
	static constexpr double NTSCClockRate = 1194720.0; // 60 frames of 262 lines of 228 colour clocks, over 3
	static constexpr double PALClockRate = 1182298.0;  // a third of PAL's 3,546,894 Hz

	explicit ConcreteMachine(std::unique_ptr<Bus> bus) : bus_(std::move(bus)), frequency_mismatch_warner_(*this) {
		joysticks_.emplace_back(std::make_unique<Joystick>(*bus_, 0, 0));
		joysticks_.emplace_back(std::make_unique<Joystick>(*bus_, 4, 1));
		select_video_standard();
	}

	~ConcreteMachine() override {
		joysticks_.clear();
		bus_.reset();
	}

	// MARK: - The console's switches, port B of the RIOT.

	void set_switch_is_enabled(Switch input, bool enabled) override {
		const uint8_t bit = switch_bit(input);
		if(!bit) return;
		const uint8_t port = bus_->riot.get_port_input(1);
		bus_->riot.set_port_input(1, enabled ? uint8_t(port & ~bit) : uint8_t(port | bit));
	}

	bool get_switch_is_enabled(Switch input) const override {
		const uint8_t bit = switch_bit(input);
		return bit && !(bus_->riot.get_port_input(1) & bit);
	}

	void set_reset_input(bool active) override { bus_->set_reset_input(active); }

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override {
		bus_->run_for(cycles);
		bus_->report_confidence(confidence_counter_);
	}

	void flush_output(int) override { bus_->flush(); }

	float get_confidence() override { return confidence_counter_.get_confidence(); }

	// MARK: - Video, sound, controllers.

	void set_scan_target(Outputs::Display::ScanTarget *target) override {
		bus_->speaker.set_input_rate(float(get_clock_rate() * 0.5));
		bus_->tia.set_crt_delegate(&frequency_mismatch_warner_);
		bus_->tia.set_scan_target(target);
	}

	// In processor cycles: three colour clocks each.
	Outputs::Display::ScanStatus get_scan_status() override {
		Outputs::Display::ScanStatus status = bus_->tia.get_scan_status();
		status.field_duration /= 3.0;
		status.field_duration_gradient /= 3.0;
		status.retrace_duration /= 3.0;
		return status;
	}

	Outputs::Speaker::Speaker *get_speaker() override { return &bus_->speaker; }
	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override { return joysticks_; }

	// A new cartridge is a new console.
	ChangeEffect effect_of_file_change(const std::string &) const override { return ChangeEffect::RestartMachine; }

	// MARK: - The TV standard.

	// Told by the CRT's watcher when the picture's frame rate does not fit the standard in use.
	void on_crt_frequency_mismatch() {
		is_ntsc_ = !is_ntsc_;
		select_video_standard();
	}

	// MARK: - Inspection, for tests.

	Bus &bus() { return *bus_; }
	bool is_ntsc() const { return is_ntsc_; }
	Analyser::Dynamic::ConfidenceCounter &confidence_counter() { return confidence_counter_; }

private:
	static uint8_t switch_bit(Switch input) {
		switch(input) {
		case Switch::Reset:
			return 0x01;
		case Switch::Select:
			return 0x02;
		case Switch::Colour:
			return 0x08;
		case Switch::LeftPlayerDifficulty:
			return 0x40;
		case Switch::RightPlayerDifficulty:
			return 0x80;
		default:
			return 0;
		}
	}

	void select_video_standard() {
		bus_->tia.set_tv_standard(is_ntsc_ ? TIA::TVStandard::NTSC : TIA::TVStandard::PAL);
		const double clock = is_ntsc_ ? NTSCClockRate : PALClockRate;
		// One sample per two processor cycles.
		bus_->speaker.set_input_rate(float(clock * 0.5));
		bus_->speaker.set_high_frequency_cutoff(float(clock * 0.25));
		set_clock_rate(clock);
	}

	std::unique_ptr<Bus> bus_;
	Outputs::CRT::CRTFrequencyMismatchWarner<ConcreteMachine> frequency_mismatch_warner_;
	bool is_ntsc_ = true;
	std::vector<std::unique_ptr<Inputs::Joystick>> joysticks_;
	Analyser::Dynamic::ConfidenceCounter confidence_counter_;
};

} // namespace Atari2600
