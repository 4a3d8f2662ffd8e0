#pragma once

#include "activity/Source.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The shared signal lines of a SCSI bus. Every attached device drives an output word and the bus is the
// wired OR of them all.
//
// Devices do not hear of a change the moment it happens. The bus counts the time since its state last
// changed and tells every observer about the (unchanged) state each time that time passes one of eight
// settle thresholds, 10 ns to 25 us; a device reacts to a state only once it has been stable long
// enough, which is what times the REQ/ACK handshake, arbitration and selection. After the last
// threshold the bus is idle: it stops counting and asks not to be clocked until something changes.
//
// Contract: devices and observers are only ever added, never removed, and must outlive the bus's use of
// them. Everything runs on the owning machine's thread. Observer callbacks run inside `run_for` and
// `update_observers` and may call `set_device_output`; they must not add observers.
namespace SCSI {

// One bit per line; a set bit is an asserted line, 0 a released bus.
using BusState = uint32_t;

namespace Line {
constexpr BusState Data = 0x000ff;   // DB0..DB7, bit 0 = DB0
constexpr BusState Parity = 0x00100; // carried, never computed or checked
constexpr BusState SelectTarget = 0x00200;
constexpr BusState Attention = 0x00400;
constexpr BusState Control = 0x00800; // C/D: set for command, status or message
constexpr BusState Busy = 0x01000;
constexpr BusState Acknowledge = 0x02000;
constexpr BusState Reset = 0x04000;
constexpr BusState Input = 0x08000; // I/O: set towards the initiator
constexpr BusState Message = 0x10000;
constexpr BusState Request = 0x20000;
} // namespace Line

class Bus : public ClockingHint::Source, public Activity::Source {
public:
	class Observer {
	public:
		virtual ~Observer() = default;

		// The bus's state, unchanged for `time_since_change` seconds.
		virtual void scsi_bus_did_change(Bus *bus, BusState new_state, double time_since_change) = 0;
	};

	// `clock_rate` is the number of units per second that `run_for` counts.
	explicit Bus(int64_t clock_rate);

	// The bus reports to an activity observer a light under this name, lit while the bus is busy.
	static constexpr const char *LEDName = "SCSI";

	// Appends a released output and returns its id: 0 for the first device, then 1, 2, ...
	size_t add_device();
	void set_device_output(size_t device, BusState output);
	BusState get_state() const { return state_; }

	void add_observer(Observer *observer);

	// Advances time; observers hear of the state once whenever one call passes one or more thresholds.
	void run_for(int64_t duration);

	// Tells every observer about the current state at once, idle or not.
	void update_observers();

	// RealTime while a change is settling, None once the last threshold has passed.
	ClockingHint::Preference get_clocking_preference() const override;

	// Registers the LED "SCSI", lit while any device asserts BSY.
	void set_activity_observer(Activity::Observer *observer) override;

private:
	static constexpr size_t Idle = 8;

	int64_t time_in_state_ = 0;
	const double cycle_time_;
	size_t dispatch_index_ = 0;
	std::array<int64_t, Idle> dispatch_times_{};

	std::vector<BusState> device_states_;
	BusState state_ = 0;
	std::vector<Observer *> observers_;
	Activity::Observer *activity_observer_ = nullptr;
};

} // namespace SCSI
