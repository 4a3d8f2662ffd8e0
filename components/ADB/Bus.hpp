#pragma once

#include "utility/ClockReceiver.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// The Apple Desktop Bus: one open-collector data line that every participant either releases or pulls
// low, high only while all of them release it (a wired AND).
//
// The bus times each low period and classifies it as ADB's protocol defines pulses: above 1040 us a
// reset, 560..1040 us an attention, below 50 us a 1 bit, 50..72 us a 0 bit, 291..309 us a service
// request, anything else unrecognised. Bits are gathered into bytes: after an attention the first byte
// is the command, and the data bytes of a packet follow its start bit with no start bits of their own.
// Every event goes to every device.
//
// Devices learn of time only when someone reads the line: `get_state` tells each device how long it
// has been since the previous read, and the device times its reply from that. So a device's reply
// advances only as often as the host looks at the line, as the host's polling loop does on real
// hardware.
//
// Participants are numbered 0 to 16; the host takes an id of its own with `next_device_id`. An id given
// out beyond those is kept off the line: its outputs are ignored, so a participant too many cannot
// disturb the others.
//
// Contract: devices are added, never removed, and outlive the bus's use of them. Everything runs on the
// host's thread; devices are called only from inside `set_device_output` and `get_state`, and a
// device's `advance_state` may itself call `set_device_output`.
namespace Apple::ADB {

class Bus {
public:
	enum class Event : int { Reset = 0, Attention = 1, Byte = 2, ServiceRequest = 3, Unrecognised = 4 };

	class Device {
	public:
		virtual ~Device() = default;
		// A completed pulse or byte; `value` is the byte for Event::Byte and 0xFF otherwise.
		virtual void adb_bus_did_observe_event(Event event, uint8_t value) = 0;
		// `microseconds` have passed since the last call; `line` is the line's level now (true = high).
		virtual void advance_state(double microseconds, bool line) = 0;
	};

	// `clock_rate` is the number of half-cycles per second that `run_for` counts.
	explicit Bus(HalfCycles clock_rate);

	void run_for(HalfCycles duration) {
		time_in_state_ += duration.as_integral();
		time_since_get_state_ += duration.as_integral();
	}

	// A participant's contribution to the line: true releases it, false pulls it low.
	void set_device_output(size_t device_id, bool output);

	// The line's level (true = high), after each device has been told the time since the last read.
	bool get_state();

	size_t next_device_id() { return next_device_++; }
	size_t add_device(Device *device);

	static constexpr size_t MaxParticipants = 17;

private:
	static constexpr uint32_t AllReleased = (1u << MaxParticipants) - 1;

	void deliver(Event event, uint8_t value = 0xff);
	bool line() const { return (bus_state_ & AllReleased) == AllReleased; }

	int64_t time_in_state_ = 0;
	int64_t time_since_get_state_ = 0;
	const double microseconds_per_cycle_;
	std::vector<Device *> devices_;

	uint32_t shift_register_ = 0;
	int start_target_ = 8;
	bool data_level_ = true;
	uint32_t bus_state_ = AllReleased;
	size_t next_device_ = 0;
	bool awaiting_command_ = true;
};

} // namespace Apple::ADB
