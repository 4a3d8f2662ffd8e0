/*
 * Decodes the shared line into events and lets devices drive it. Two separate clocks advance
 * together in `run_for`: one restarts at each change of level and measures pulses, the other
 * restarts at each read and paces the devices.
 */
#include "components/ADB/Bus.hpp"

#include "utility/Log.hpp"

using namespace Apple::ADB;

Bus::Bus(HalfCycles clock_rate) : microseconds_per_cycle_(1e6 / double(clock_rate.as_integral())) {}

size_t Bus::add_device(Device *device) {
	devices_.push_back(device);
	// Ids come from the counter the host also draws on, so an id is not an index into `devices_`.
	return next_device_id();
}

void Bus::deliver(Event event, uint8_t value) {
	for(Device *const device : devices_)
		device->adb_bus_did_observe_event(event, value);
}

void Bus::set_device_output(size_t device_id, bool output) {
	if(device_id >= MaxParticipants) {
		static Log::Limiter limiter(2);
		if(limiter.allow()) Log::warning("ADB: participant %zu is beyond the line's 17 and is ignored", device_id);
		return;
	}

	const uint32_t bit = 1u << device_id;
	bus_state_ = output ? (bus_state_ | bit) : (bus_state_ & ~bit);

	const bool level = line();
	// A change that leaves the combined level alone keeps the clock running, so overlapping pulls
	// by two participants measure as one low period.
	if(level == data_level_) return;
	data_level_ = level;

	if(level) {
		// The line has just been released: a low period has ended.
		const double low_time = double(time_in_state_) * microseconds_per_cycle_;
		int bit_value = -1;
		if(low_time > 1040.0) {
			deliver(Event::Reset);
		} else if(low_time >= 560.0) {
			deliver(Event::Attention);
			shift_register_ = 1;
			// The seeded 1 reaches bit 9 after eight command bits and the stop bit, which the
			// later shift drops: command 0x2c gives 0x12c, then 0x258, and 0x258 >> 1 leaves 0x2c.
			start_target_ = 9;
			awaiting_command_ = true;
		} else if(low_time < 50.0) {
			bit_value = 1;
		} else if(low_time < 72.0) {
			bit_value = 0;
		} else if(low_time >= 291.0 && low_time <= 309.0) {
			deliver(Event::ServiceRequest);
		} else {
			deliver(Event::Unrecognised);
		}

		if(bit_value >= 0) {
			shift_register_ = (shift_register_ << 1) | uint32_t(bit_value);
			if(shift_register_ & (1u << start_target_)) {
				// After a command the next packet's start bit becomes the marker; after a data byte the
				// marker is implied, as a packet's bytes follow one another without start bits.
				const auto byte = uint8_t(shift_register_ >> (start_target_ - 8));
				shift_register_ = awaiting_command_ ? 0 : 1;
				start_target_ = 8;
				awaiting_command_ = false;
				deliver(Event::Byte, byte);
			}
		}
	}

	time_in_state_ = 0;
}

bool Bus::get_state() {
	const double microseconds = double(time_since_get_state_) * microseconds_per_cycle_;
	time_since_get_state_ = 0;

	// Sampled once, so every device sees the same level even if an earlier one has just pulled the
	// line low; the return reads it afresh.
	const bool level = line();
	for(Device *const device : devices_)
		device->advance_state(microseconds, level);
	return line();
}
