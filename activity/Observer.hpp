#pragma once

#include <cstdint>
#include <string_view>

namespace Activity {

// Receives a machine's LEDs and drives: registered once by name, then their changes.
class Observer {
public:
	virtual ~Observer() = default;

	enum class DriveEvent {
		Step = 0,
		StepAgainstStop = 1,
	};

	// Announces an LED by name; `presentation` is a free-form hint of how it looks.
	virtual void register_led([[maybe_unused]] std::string_view name, [[maybe_unused]] uint8_t presentation = 0) {}
	virtual void register_drive([[maybe_unused]] std::string_view name) {}
	virtual void set_led_status([[maybe_unused]] std::string_view name, [[maybe_unused]] bool lit) {}
	virtual void announce_drive_event([[maybe_unused]] std::string_view name, [[maybe_unused]] DriveEvent event) {}
	virtual void set_drive_motor_status([[maybe_unused]] std::string_view name, [[maybe_unused]] bool is_on) {}
};

} // namespace Activity
