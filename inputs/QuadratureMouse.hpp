#pragma once

#include "inputs/Mouse.hpp"

#include <array>
#include <atomic>

namespace Inputs {

// A mouse that reports motion as two quadrature signals per axis, as the encoder wheels of a
// ball mouse produce them: each step toggles an axis's first channel, and the second channel,
// a quarter-cycle behind or ahead of it, tells the direction.
//
// The host moves and clicks from its own thread; pending motion and the buttons are atomic. The
// channels are stepped and read on the emulation thread only, at the machine's own pace.
class QuadratureMouse : public Mouse {
public:
	explicit QuadratureMouse(int number_of_buttons) : number_of_buttons_(number_of_buttons) {}

	void move(int x, int y) override {
		axes_[0] += x;
		axes_[1] += y;
	}
	int get_number_of_buttons() const override { return number_of_buttons_; }
	void set_button_pressed(int index, bool is_pressed) override {
		const int bit = 1 << (index & 31);
		if(is_pressed) {
			button_flags_ |= bit;
		} else {
			button_flags_ &= ~bit;
		}
	}
	void reset_all_buttons() override { button_flags_ = 0; }

	// MARK: - The machine's side.

	bool has_pending_motion() const {
		return axes_[0].load(std::memory_order_relaxed) || axes_[1].load(std::memory_order_relaxed);
	}

	// Takes one step on each axis that has motion pending. Horizontally the second channel lags the
	// first for motion right (positive) and leads it for motion left; vertically the other way round.
	void prepare_step() {
		for(int axis = 0; axis < 2; ++axis) {
			const int motion = axes_[size_t(axis)].load(std::memory_order_relaxed);
			if(!motion) continue;
			const int old_primary = primaries_[size_t(axis)];
			const int new_primary = old_primary ^ 1;
			primaries_[size_t(axis)] = new_primary;
			const bool lags = axis == 0 ? motion > 0 : motion < 0;
			secondaries_[size_t(axis)] = lags ? old_primary : new_primary;
			if(motion > 0) {
				--axes_[size_t(axis)];
			} else {
				++axes_[size_t(axis)];
			}
		}
	}

	int get_channel(int axis) const { return primaries_[size_t(axis & 1)]; }
	int get_secondary_channel(int axis) const { return secondaries_[size_t(axis & 1)]; }
	int get_button_mask() const { return button_flags_.load(std::memory_order_relaxed); }

private:
	const int number_of_buttons_;
	std::atomic<int> button_flags_ = 0;
	std::array<std::atomic<int>, 2> axes_{};
	std::array<int, 2> primaries_{};
	std::array<int, 2> secondaries_{};
};

} // namespace Inputs
