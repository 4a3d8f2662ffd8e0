/*
 * Collects motion and buttons in atomics, raising a service request on each change, and packs them
 * into a two-byte report when the host sends Talk 0.
 */
#include "components/ADB/Mouse.hpp"

#include <algorithm>
#include <cstdlib>

using namespace Apple::ADB;

namespace {

// Adds to a 16-bit accumulator, wrapping as the accumulator's width does.
void accumulate(std::atomic<int16_t> &total, int delta) {
	int16_t expected = total.load();
	// A failed exchange reloads `expected`, so the sum is recomputed from the other thread's
	// value.
	while(!total.compare_exchange_weak(expected, int16_t(uint16_t(expected + delta)))) {
	}
}

} // namespace

Mouse::Mouse(Bus &bus) : ReactiveDevice(bus, DefaultAddress) {}

void Mouse::move(int x, int y) {
	accumulate(delta_x_, x);
	accumulate(delta_y_, y);
	post_service_request();
}

void Mouse::set_button_pressed(int index, bool is_pressed) {
	// Buttons up to 30 are stored, which keeps the shift within a positive int, but only 0 and 1
	// are reported.
	if(index < 0 || index >= 31) return;
	if(is_pressed) {
		button_flags_ |= (1 << index);
	} else {
		button_flags_ &= ~(1 << index);
	}
	post_service_request();
}

void Mouse::reset_all_buttons() {
	button_flags_ = 0;
	post_service_request();
}

void Mouse::perform_command(const Command &command) {
	if(command.type != Command::Type::Talk || command.reg != 0) return;

	// At most 63 counts a report: larger motion is scaled down keeping its direction.
	int x = delta_x_.load(), y = delta_y_.load();
	const int largest = std::max(std::abs(x), std::abs(y));
	// For example (100, -50) reports (63, -31) and leaves (37, -19) for later.
	if(largest >= 64) {
		x = x * 63 / largest;
		y = y * 63 / largest;
	}
	// Subtracting what was reported, not storing zero, keeps motion that arrived since the load.
	accumulate(delta_x_, -x);
	accumulate(delta_y_, -y);

	const int buttons = button_flags_.load();
	const auto register0 = uint16_t(((buttons & 1) ? 0x0000 : 0x8000) | ((y & 0x7f) << 8) |
	                                ((buttons & 2) ? 0x0000 : 0x0080) | (x & 0x7f));

	const uint16_t button_bits = 0x8080;
	if(!x && !y && (register0 & button_bits) == (last_posted_register0_ & button_bits)) return;
	last_posted_register0_ = register0;
	post_response({uint8_t(register0 >> 8), uint8_t(register0)});
}
