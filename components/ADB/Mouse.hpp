#pragma once

#include "components/ADB/ReactiveDevice.hpp"
#include "inputs/Mouse.hpp"

#include <atomic>
#include <cstdint>

// An ADB mouse, default address 3, which is also the host's mouse. Motion accumulates until the host
// asks with Talk 0; the reply, register 0, carries at most 63 counts on each axis (larger motion is
// scaled down along its direction, the rest kept for the next report) and each button's state:
//	bit 15      button 0, 1 while released     bits 14..8  y, seven-bit two's complement
//	bit 7       button 1, 1 while released     bits 6..0   x, seven-bit two's complement
// With no motion and no change of buttons since the last report there is no reply.
//
// Motion and buttons may come from any thread; they are kept in atomics.
namespace Apple::ADB {

class Mouse : public ReactiveDevice, public Inputs::Mouse {
public:
	static constexpr uint8_t DefaultAddress = 3;
	explicit Mouse(Bus &bus);

	// Inputs::Mouse.
	void move(int x, int y) override;
	int get_number_of_buttons() const override { return 2; }
	void set_button_pressed(int index, bool is_pressed) override;
	void reset_all_buttons() override;

private:
	void perform_command(const Command &command) override;

	std::atomic<int16_t> delta_x_ = 0, delta_y_ = 0;
	std::atomic<int32_t> button_flags_ = 0;
	uint16_t last_posted_register0_ = 0;
};

} // namespace Apple::ADB
