#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Inputs {

// A joystick, paddle pair or keypad controller as the host sees it: a list of declared controls that
// can be pressed digitally or set to an analogue value.
class Joystick {
public:
	virtual ~Joystick() = default;

	// One control.
	struct Input {
		enum Type : int32_t {
			Down = 0,
			Up = 1,
			Left = 2,
			Right = 3,
			Horizontal = 4, // analogue axis
			Vertical = 5,   // analogue axis
			Fire = 6,
			Key = 7,
		};
		Type type;

		union Info {
			struct {
				size_t index; // the stick of a direction or axis, or the number of a fire button
			} control;
			struct {
				char32_t symbol; // the character on a keypad key
			} key;
		} info;

		constexpr Input(Type input_type, size_t index = 0) : type(input_type), info{.control = {index}} {}
		constexpr Input(char32_t symbol) : type(Key), info{.key = {symbol}} {}

		constexpr bool is_direction() const { return type <= Vertical; }
		constexpr bool is_axis() const { return type == Horizontal || type == Vertical; }

		constexpr bool operator==(const Input &rhs) const {
			if(type != rhs.type) return false;
			return type == Key ? info.key.symbol == rhs.info.key.symbol : info.control.index == rhs.info.control.index;
		}
	};

	virtual const std::vector<Input> &get_inputs() = 0;

	// A digital press or release.
	virtual void set_input(const Input &input, bool is_active) = 0;
	// An analogue value from 0.0 to 1.0, 0.5 at rest.
	virtual void set_input_value(const Input &input, float value) = 0;

	// Axes go to rest, everything else is released.
	virtual void reset_all_inputs();
	virtual int get_number_of_fire_buttons();

private:
	int number_of_fire_buttons_ = -1;
};

// The base of every machine's joystick: converts between digital and analogue views of each stick, so
// that keys can drive paddles and gamepad sticks can drive switches, and hands the result to the two
// hooks below.
class ConcreteJoystick : public Joystick {
public:
	explicit ConcreteJoystick(const std::vector<Input> &inputs);

	const std::vector<Input> &get_inputs() final { return inputs_; }
	void set_input(const Input &input, bool is_active) final;
	void set_input_value(const Input &input, float value) final;
	void reset_all_inputs() override;

protected:
	// Receives the value of an axis (Horizontal or Vertical) of an analogue stick.
	virtual void did_set_analogue_input(const Input &, float) {}
	// Receives presses and releases of fire buttons, keys and the directions of digital sticks.
	virtual void did_set_input(const Input &, bool) {}

	// Axis values that a digital Up or Left, and Down or Right, produce on an analogue stick.
	virtual float digital_minimum() const { return 0.1f; }
	virtual float digital_maximum() const { return 0.9f; }

private:
	std::vector<Input> inputs_;

	enum class StickType : int32_t { Digital = 0, Analogue = 1 };
	struct Stick {
		StickType type = StickType::Digital;
		uint32_t pressed = 0; // Up 1, Down 2, Left 4, Right 8
	};
	std::vector<Stick> sticks_;
	bool is_analogue(size_t stick) const {
		return stick < sticks_.size() && sticks_[stick].type == StickType::Analogue;
	}

	float axis_value(const Stick &stick, uint32_t minimum_bit, uint32_t maximum_bit) const;
};

} // namespace Inputs
