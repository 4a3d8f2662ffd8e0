#pragma once

#include "components/ADB/ReactiveDevice.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// An ADB keyboard, default address 2. Key changes from the host are queued, as ADB key codes (plus 0x80
// for a release), until the host asks with Talk 0, which takes two at a time. Register 2 holds the
// modifier and lock keys (each bit 0 while its key is down; Caps Lock, Num Lock and Scroll Lock toggle)
// and, in its low three bits, the LEDs, which the host sets with Listen 2.
//
// Key changes may come from any thread; the queue, the key states and register 2 are under one lock.
namespace Apple::ADB {

class Keyboard : public ReactiveDevice {
public:
	static constexpr uint8_t DefaultAddress = 2;
	explicit Keyboard(Bus &bus);

	// Queues a key change, ADB key codes 0..127; a code beyond the keyboard's 128 keys is ignored and
	// answers false. Pressing a key already down, or releasing one already up, changes nothing.
	bool set_key_pressed(uint16_t key, bool is_pressed);
	// Queues a release of every key that is down, in ascending code order.
	void clear_all_keys();

	uint16_t register2() const {
		std::lock_guard lock(mutex_);
		return register2_;
	}

private:
	void perform_command(const Command &command) override;
	void did_receive_data(const Command &command, const std::vector<uint8_t> &data) override;

	mutable std::mutex mutex_;
	std::array<bool, 128> pressed_keys_{};
	std::vector<uint8_t> pending_events_;
	uint16_t register2_ = 0xffff;
};

} // namespace Apple::ADB
