/*
 * Presses and moves the controls of a joystick built from a list of declared inputs, and compares
 * the hook calls that result with an expected list. A subclass turns each call into a short text
 * and appends it to one vector, so the comparisons cover the order and number of calls as well as
 * their values. Directions pressed on an analogue stick must come out as axis positions, and axis
 * values given to a digital stick as presses and releases. Held directions persist between calls,
 * so a test that needs a clean start builds a new joystick or resets it.
 */
#include "inputs/Joystick.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Input = Inputs::Joystick::Input;

// Writes each hook call down as text, e.g. "V0=0.1" (analogue) or "+Left0" / "-Fire1" (digital).
class RecordingJoystick : public Inputs::ConcreteJoystick {
public:
	RecordingJoystick(const std::vector<Input> &inputs, float minimum = 0.1f, float maximum = 0.9f)
	    : ConcreteJoystick(inputs), minimum_(minimum), maximum_(maximum) {}

	std::vector<std::string> calls;

private:
	static std::string name(const Input &input) {
		// Indexed by the input's type, so the order here must match the enumerators of Input. Keys
		// leave on the next line because they are named by symbol, not by control index; the cast
		// to char suits ASCII symbols only.
		static const char *const names[] = {"Down", "Up", "Left", "Right", "H", "V", "Fire", "Key"};
		if(input.type == Input::Key) return std::string("Key") + char(input.info.key.symbol);
		return names[input.type] + std::to_string(input.info.control.index);
	}

	void did_set_analogue_input(const Input &input, float value) override {
		char text[16];
		// %g keeps six significant digits and drops trailing zeros, so 0.1f reads "=0.1" and 1.0f
		// reads "=1". The longest float, such as "=-1.17549e-38", fits in the 16 bytes.
		std::snprintf(text, sizeof(text), "=%g", value);
		calls.push_back(name(input) + text);
	}
	void did_set_input(const Input &input, bool is_active) override {
		calls.push_back((is_active ? "+" : "-") + name(input));
	}
	// Where a pressed direction puts its axis: Up and Left at the minimum, Down and Right at the
	// maximum.
	float digital_minimum() const override { return minimum_; }
	float digital_maximum() const override { return maximum_; }

	float minimum_, maximum_;
};

// The order matters: the axes come after the directions, which makes stick 0 analogue, and a reset
// reports the inputs in this sequence.
const std::vector<Input> analogue_stick{Input(Input::Up),     Input(Input::Down),       Input(Input::Left),
                                        Input(Input::Right),  Input(Input::Horizontal), Input(Input::Vertical),
                                        Input(Input::Fire, 0)};
const std::vector<Input> digital_stick{Input(Input::Up),    Input(Input::Down),    Input(Input::Left),
                                       Input(Input::Right), Input(Input::Fire, 0), Input(Input::Fire, 1)};

} // namespace

TEST(Joystick, DirectionsDriveAnAnalogueStick) {
	RecordingJoystick stick(analogue_stick);
	stick.set_input(Input(Input::Up), true);
	// Opposite directions held together cancel to 0.5. Letting go of Up then leaves Down alone,
	// which gives 0.9.
	stick.set_input(Input(Input::Down), true);
	stick.set_input(Input(Input::Up), false);
	stick.set_input(Input(Input::Down), false);
	stick.set_input(Input(Input::Left), true);
	stick.set_input(Input(Input::Right), true);
	stick.set_input(Input(Input::Left), false);
	// An axis pressed like a switch goes to its far end.
	stick.set_input(Input(Input::Horizontal), true);
	// Released like a switch, the axis drops to 0 rather than to the 0.5 centre.
	stick.set_input(Input(Input::Horizontal), false);
	stick.set_input(Input(Input::Fire, 0), true);

	const std::vector<std::string> expected{"V0=0.1", "V0=0.5", "V0=0.9", "V0=0.5", "H0=0.1",
	                                        "H0=0.5", "H0=0.9", "H0=1",   "H0=0",   "+Fire0"};
	EXPECT_EQ(stick.calls, expected);
}

TEST(Joystick, FullTravelExtremesReachTheAxes) {
	// As the BBC Micro and CoCo joysticks have it.
	RecordingJoystick stick(analogue_stick, 0.0f, 1.0f);
	stick.set_input(Input(Input::Left), true);
	stick.set_input(Input(Input::Left), false);
	stick.set_input(Input(Input::Right), true);
	const std::vector<std::string> expected{"H0=0", "H0=0.5", "H0=1"};
	EXPECT_EQ(stick.calls, expected);
}

TEST(Joystick, AnalogueValuesDriveADigitalStick) {
	struct Case {
		Input input;
		float value;
		std::vector<std::string> calls;
	};
	// Both ends of an axis are inclusive: 0.25 still presses Left and 0.75 already presses Right,
	// with neither held between. Each axis value reports both directions, including the one
	// released. Fire needs more than 0.5.
	const Case cases[] = {
	    {Input(Input::Horizontal), 0.0f, {"+Left0", "-Right0"}},
	    {Input(Input::Horizontal), 0.25f, {"+Left0", "-Right0"}},
	    {Input(Input::Horizontal), 0.26f, {"-Left0", "-Right0"}},
	    {Input(Input::Horizontal), 0.5f, {"-Left0", "-Right0"}},
	    {Input(Input::Horizontal), 0.75f, {"-Left0", "+Right0"}},
	    {Input(Input::Vertical), 0.25f, {"+Up0", "-Down0"}},
	    {Input(Input::Vertical), 0.74f, {"-Up0", "-Down0"}},
	    {Input(Input::Vertical), 1.0f, {"-Up0", "+Down0"}},
	    {Input(Input::Fire, 1), 0.5f, {"-Fire1"}},
	    {Input(Input::Fire, 1), 0.51f, {"+Fire1"}},
	    {Input(Input::Up), 0.9f, {"+Up0"}},
	    {Input(U'#'), 0.2f, {"-Key#"}},
	};
	for(const auto &test : cases) {
		RecordingJoystick stick(digital_stick);
		stick.set_input_value(test.input, test.value);
		EXPECT_EQ(stick.calls, test.calls) << "input type " << test.input.type << " value " << test.value;
	}
}

TEST(Joystick, TheLastDeclaredControlDecidesAStick) {
	// Up is declared after the axes, so stick 0 counts as digital and the press arrives as "+Up0",
	// not as an axis value.
	RecordingJoystick digital({Input(Input::Horizontal), Input(Input::Vertical), Input(Input::Up)});
	digital.set_input(Input(Input::Up), true);
	EXPECT_EQ(digital.calls, std::vector<std::string>{"+Up0"});

	// Stick 1 is analogue, stick 0 digital, in one joystick.
	RecordingJoystick mixed({Input(Input::Up, 0), Input(Input::Up, 1), Input(Input::Down, 1), Input(Input::Left, 1),
	                         Input(Input::Right, 1), Input(Input::Horizontal, 1), Input(Input::Vertical, 1)});
	mixed.set_input(Input(Input::Up, 1), true);
	mixed.set_input(Input(Input::Up, 0), true);
	// Up is still held on stick 1, yet the value given passes through unchanged.
	mixed.set_input_value(Input(Input::Vertical, 1), 0.3f);
	const std::vector<std::string> expected{"V1=0.1", "+Up0", "V1=0.3"};
	EXPECT_EQ(mixed.calls, expected);

	// A stick nobody declared is treated as digital rather than read out of bounds.
	mixed.calls.clear();
	mixed.set_input(Input(Input::Down, 7), true);
	mixed.set_input_value(Input(Input::Horizontal, 7), 0.0f);
	const std::vector<std::string> undeclared{"+Down7", "+Left7", "-Right7"};
	EXPECT_EQ(mixed.calls, undeclared);
}

TEST(Joystick, ResetCentresAxesAndReleasesEverything) {
	RecordingJoystick stick(analogue_stick);
	stick.set_input(Input(Input::Up), true);
	stick.set_input(Input(Input::Left), true);
	stick.calls.clear();

	stick.reset_all_inputs();
	// Each declared direction centres its own axis, so the four directions and two axes make six
	// calls before Fire is released.
	const std::vector<std::string> expected{"V0=0.5", "V0=0.5", "H0=0.5", "H0=0.5", "H0=0.5", "V0=0.5", "-Fire0"};
	EXPECT_EQ(stick.calls, expected);

	// No direction is left held: Down alone now goes to the far end.
	stick.calls.clear();
	stick.set_input(Input(Input::Down), true);
	EXPECT_EQ(stick.calls, std::vector<std::string>{"V0=0.9"});
}

TEST(Joystick, ResetForgetsDirectionsPressedOnAnAxisOnlyStick) {
	// Up and Down are not declared here, so a reset that cleared only declared inputs would leave
	// Up held, and Down would then give 0.5 instead of 0.9.
	RecordingJoystick paddles({Input(Input::Horizontal), Input(Input::Vertical)});
	paddles.set_input(Input(Input::Up), true);
	paddles.reset_all_inputs();
	paddles.calls.clear();
	paddles.set_input(Input(Input::Down), true);
	EXPECT_EQ(paddles.calls, std::vector<std::string>{"V0=0.9"});
}

TEST(Joystick, CountsFireButtons) {
	EXPECT_EQ(RecordingJoystick(digital_stick).get_number_of_fire_buttons(), 2);
	// Directions and keys do not count as fire buttons.
	EXPECT_EQ(RecordingJoystick({Input(Input::Up), Input(U'1')}).get_number_of_fire_buttons(), 0);
}
