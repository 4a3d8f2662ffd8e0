#pragma once

namespace Inputs {

// A host-independent mouse: relative motion and numbered buttons.
class Mouse {
public:
	// Relative motion in host pixels.
	virtual void move(int x, int y) = 0;
	virtual int get_number_of_buttons() const = 0;
	virtual void set_button_pressed(int index, bool is_pressed) = 0;
	virtual void reset_all_buttons() = 0;

	virtual ~Mouse() = default;
};

} // namespace Inputs
