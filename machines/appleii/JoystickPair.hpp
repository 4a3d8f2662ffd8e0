#pragma once

// The Apple II's game port: four analogue channels and three push buttons, for two joysticks.
//
// Each channel is a one-shot timer (a 558's quarter) whose period follows a paddle's resistance. The
// program starts all four by touching $C070 and counts how long each channel's bit stays set: up to
// about 2820 cycles at full scale. Here time is kept as a charge, in full-scale units, that grows by
// 1/2820 a cycle from the last trigger; a channel is timing while that charge, plus what it had
// already run before a retrigger, is below its axis position. A retrigger while a channel still
// runs does not restart it, as the one-shots do not.
//
// The Apple IIgs has the same port and uses this class too, clocking the charge from its own bus.

#include "inputs/Joystick.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Apple::II {

namespace PaddleCharge {

// One cycle of a full-scale period of 2820 cycles, and where the charge stops: past full scale, so that
// every channel has run out.
constexpr float PerCycle = 1.0f / 2820.0f;
constexpr float Maximum = 1.1f;

// The charge is a sum of one cycle's worth per cycle since the trigger, rounded as each is added, up to the
// maximum; so it is looked up, by the cycles counted, in a table of those sums made once, and no cycle does
// a sum of its own.
constexpr size_t Steps = 4096;
constexpr std::array<float, Steps> make_charges() {
	std::array<float, Steps> charges{};
	for(size_t step = 1; step < Steps; ++step) {
		charges[step] = std::min(charges[step - 1] + PerCycle, Maximum);
	}
	return charges;
}
constexpr std::array<float, Steps> charges = make_charges();
static_assert(charges[Steps - 1] == Maximum, "the table must reach the charge at which it stops");

} // namespace PaddleCharge

class JoystickPair {
public:
	// A host joystick: two analogue axes, held as 1 minus the host's value, and four buttons.
	class Joystick : public Inputs::ConcreteJoystick {
	public:
		Joystick()
		    : ConcreteJoystick({Input(Input::Horizontal), Input(Input::Vertical), Input(Input::Fire, 0),
		                        Input(Input::Fire, 1), Input(Input::Fire, 2), Input(Input::Fire, 3)}) {}

		void did_set_analogue_input(const Input &input, float value) override {
			if(input.info.control.index) return;
			if(input.type == Input::Horizontal) axes[0] = 1.0f - value;
			if(input.type == Input::Vertical) axes[1] = 1.0f - value;
		}
		void did_set_input(const Input &input, bool is_active) override {
			if(input.type == Input::Fire && input.info.control.index < buttons.size()) {
				buttons[input.info.control.index] = is_active;
			}
		}

		std::array<bool, 4> buttons{};
		std::array<float, 2> axes{0.5f, 0.5f};
	};

	JoystickPair() {
		sticks_.emplace_back(std::make_unique<Joystick>());
		sticks_.emplace_back(std::make_unique<Joystick>());
	}

	// Once per processor cycle; or `cycles` at once, the same as that many single cycles.
	void update_charge() { ++cycles_charging_; }
	void update_charge(int64_t cycles) { cycles_charging_ += cycles; }

	// Any access to $C070 fires the four one-shots; one still running carries on undisturbed.
	void access_c070() {
		const float charge = analogue_charge();
		for(int channel = 0; channel < 4; ++channel) {
			const float elapsed = analogue_biases_[size_t(channel)] + charge;
			analogue_biases_[size_t(channel)] = (1.0f - axis(channel)) < elapsed ? 0.0f : elapsed;
		}
		cycles_charging_ = 0;
	}

	// Bit 7 of $C064 + channel.
	bool analogue_channel_is_timing(int channel) const {
		return !(analogue_charge() + analogue_biases_[size_t(channel & 3)] > 1.0f - axis(channel & 3));
	}

	// Bit 7 of $C061 + index, as the two joysticks' buttons share the three inputs: the second
	// joystick's are wired in the reverse order.
	bool button(int index) const {
		return joystick(0).buttons[size_t(index)] || joystick(1).buttons[size_t(2 - index)];
	}

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() const { return sticks_; }
	Joystick &joystick(size_t index) { return *static_cast<Joystick *>(sticks_[index].get()); }
	const Joystick &joystick(size_t index) const { return *static_cast<const Joystick *>(sticks_[index].get()); }

private:
	// Channels 0 and 1 are the first joystick's axes, 2 and 3 the second's.
	float axis(int channel) const { return joystick(size_t(channel >> 1)).axes[size_t(channel & 1)]; }

	float analogue_charge() const {
		return PaddleCharge::charges[size_t(std::min<int64_t>(cycles_charging_, PaddleCharge::Steps - 1))];
	}

	int64_t cycles_charging_ = 0;
	std::array<float, 4> analogue_biases_{};
	std::vector<std::unique_ptr<Inputs::Joystick>> sticks_;
};

} // namespace Apple::II
