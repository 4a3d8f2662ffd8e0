#include "inputs/Joystick.hpp"

using namespace Inputs;

void Joystick::reset_all_inputs() {
	for(const auto &input : get_inputs()) {
		if(input.is_axis()) {
			set_input_value(input, 0.5f);
		} else {
			set_input(input, false);
		}
	}
}

int Joystick::get_number_of_fire_buttons() {
	if(number_of_fire_buttons_ < 0) {
		number_of_fire_buttons_ = 0;
		for(const auto &input : get_inputs()) {
			if(input.type == Input::Fire) ++number_of_fire_buttons_;
		}
	}
	return number_of_fire_buttons_;
}

namespace {

constexpr uint32_t bit_for(Joystick::Input::Type type) {
	switch(type) {
	case Joystick::Input::Up:
		return 1;
	case Joystick::Input::Down:
		return 2;
	case Joystick::Input::Left:
		return 4;
	case Joystick::Input::Right:
		return 8;
	default:
		return 0;
	}
}

} // namespace

ConcreteJoystick::ConcreteJoystick(const std::vector<Input> &inputs) : inputs_(inputs) {
	// The last direction or axis declared for a stick decides whether it is analogue.
	for(const auto &input : inputs_) {
		if(!input.is_direction()) continue;
		const size_t index = input.info.control.index;
		if(index >= sticks_.size()) sticks_.resize(index + 1);
		sticks_[index].type = input.is_axis() ? StickType::Analogue : StickType::Digital;
	}
}

float ConcreteJoystick::axis_value(const Stick &stick, uint32_t minimum_bit, uint32_t maximum_bit) const {
	const uint32_t held = stick.pressed & (minimum_bit | maximum_bit);
	if(held == minimum_bit) return digital_minimum();
	if(held == maximum_bit) return digital_maximum();
	return 0.5f;
}

void ConcreteJoystick::set_input(const Input &input, bool is_active) {
	if(!input.is_direction() || !is_analogue(input.info.control.index)) {
		did_set_input(input, is_active);
		return;
	}

	Stick &stick = sticks_[input.info.control.index];
	const size_t index = input.info.control.index;
	switch(input.type) {
	case Input::Up:
	case Input::Down:
	case Input::Left:
	case Input::Right: {
		const uint32_t bit = bit_for(input.type);
		stick.pressed = is_active ? (stick.pressed | bit) : (stick.pressed & ~bit);

		if(input.type == Input::Up || input.type == Input::Down) {
			did_set_analogue_input(Input(Input::Vertical, index),
			                       axis_value(stick, bit_for(Input::Up), bit_for(Input::Down)));
		} else {
			did_set_analogue_input(Input(Input::Horizontal, index),
			                       axis_value(stick, bit_for(Input::Left), bit_for(Input::Right)));
		}
	} break;

	default:
		// An axis pressed as if it were a switch goes to its far end.
		did_set_analogue_input(input, is_active ? 1.0f : 0.0f);
		break;
	}
}

void ConcreteJoystick::set_input_value(const Input &input, float value) {
	if(input.is_direction() && is_analogue(input.info.control.index)) {
		did_set_analogue_input(input, value);
		return;
	}

	// A digital stick sees a pushed-over axis as its directions, with a dead zone around the centre.
	const size_t index = input.info.control.index;
	switch(input.type) {
	case Input::Horizontal:
		did_set_input(Input(Input::Left, index), value <= 0.25f);
		did_set_input(Input(Input::Right, index), value >= 0.75f);
		break;
	case Input::Vertical:
		did_set_input(Input(Input::Up, index), value <= 0.25f);
		did_set_input(Input(Input::Down, index), value >= 0.75f);
		break;
	default:
		did_set_input(input, value > 0.5f);
		break;
	}
}

void ConcreteJoystick::reset_all_inputs() {
	Joystick::reset_all_inputs();

	// Directions that were pressed on an analogue stick without being declared would otherwise stay
	// held and skew the next press.
	for(auto &stick : sticks_)
		stick.pressed = 0;
}
