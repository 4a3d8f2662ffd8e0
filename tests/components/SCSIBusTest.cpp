#include "components/SCSI/Bus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ClockingHint::Preference;

struct BusRecorder : public SCSI::Bus::Observer {
	struct Call {
		SCSI::BusState state;
		double time;
	};
	void scsi_bus_did_change(SCSI::Bus *, SCSI::BusState state, double time) override {
		calls.push_back({state, time});
	}
	std::vector<Call> calls;
};

struct Clocking : public ClockingHint::Observer {
	virtual ~Clocking() = default;
	void clocking_preference_did_change(ClockingHint::Source *, Preference preference) override {
		preferences.push_back(preference);
	}
	std::vector<Preference> preferences;
};

struct LEDs : public Activity::Observer {
	void register_led(std::string_view name, uint8_t presentation) override {
		events.push_back("register " + std::string(name) + " " + std::to_string(presentation));
	}
	void set_led_status(std::string_view name, bool lit) override {
		events.push_back(std::string(name) + (lit ? " on" : " off"));
	}
	std::vector<std::string> events;
};

} // namespace

// After a change, stepping one unit at a time, observers hear of the state at each threshold that a
// step passes: 10 ns to 25 us, converted to the bus's units, several possibly sharing one unit.
TEST(SCSIBus, SettleThresholdsInTheBusUnits) {
	struct Case {
		int64_t clock_rate;
		std::vector<int64_t> notified_at;
	};
	const Case cases[] = {
	    {4'000'000, {1, 2, 3, 5, 7, 101}},
	    {15'667'200, {1, 2, 8, 11, 18, 27, 392}},
	    {1'022'727, {1, 2, 26}},
	};
	for(const auto &test : cases) {
		SCSI::Bus bus(test.clock_rate);
		BusRecorder recorder;
		bus.add_observer(&recorder);
		const size_t device = bus.add_device();
		bus.set_device_output(device, SCSI::Line::Busy);
		EXPECT_TRUE(recorder.calls.empty()) << "a change is told only as time passes";

		std::vector<int64_t> notified_at;
		for(int64_t unit = 1; unit <= 1000; unit++) {
			const size_t before = recorder.calls.size();
			bus.run_for(1);
			if(recorder.calls.size() != before) notified_at.push_back(unit);
		}
		EXPECT_EQ(notified_at, test.notified_at) << test.clock_rate;
		EXPECT_EQ(bus.get_clocking_preference(), Preference::None);
		for(const auto &call : recorder.calls)
			EXPECT_EQ(call.state, SCSI::Line::Busy);
	}
}

TEST(SCSIBus, OutputsAreORedAndOnlyRealChangesRestartTheCount) {
	SCSI::Bus bus(4'000'000);
	BusRecorder recorder;
	Clocking clocking;
	LEDs leds;
	bus.add_observer(&recorder);
	bus.set_clocking_hint_observer(&clocking);
	bus.set_activity_observer(&leds);
	const size_t a = bus.add_device(), b = bus.add_device();
	EXPECT_EQ(a, 0u);
	EXPECT_EQ(b, 1u);

	// A new bus settles once, then idles.
	bus.run_for(200);
	ASSERT_EQ(recorder.calls.size(), 1u);
	EXPECT_EQ(clocking.preferences, (std::vector<Preference>{Preference::RealTime, Preference::None}));

	// A run of one unit passes the first three thresholds at once: one call, 2.5e-7 s after the change.
	bus.set_device_output(a, SCSI::Line::Busy | 0x40);
	bus.set_device_output(b, SCSI::Line::Busy | 0x01);
	EXPECT_EQ(bus.get_state(), SCSI::Line::Busy | 0x41);
	EXPECT_EQ(clocking.preferences.back(), Preference::RealTime);
	bus.run_for(1);
	ASSERT_EQ(recorder.calls.size(), 2u);
	EXPECT_DOUBLE_EQ(recorder.calls.back().time, 2.5e-7);

	// Repeating an output, or releasing a line another device still holds, changes nothing: the count
	// goes on and the LED stays as it was.
	bus.run_for(1);
	bus.set_device_output(a, SCSI::Line::Busy | 0x40);
	bus.set_device_output(a, 0x40);
	bus.run_for(1);
	ASSERT_EQ(recorder.calls.size(), 4u);
	EXPECT_DOUBLE_EQ(recorder.calls.back().time, 3 * 2.5e-7);

	// Once idle the bus counts nothing; telling the observers directly passes the time counted until then.
	bus.run_for(200);
	const size_t settled = recorder.calls.size();
	EXPECT_EQ(clocking.preferences.back(), Preference::None);
	bus.run_for(1000);
	EXPECT_EQ(recorder.calls.size(), settled);
	bus.update_observers();
	ASSERT_EQ(recorder.calls.size(), settled + 1);
	EXPECT_DOUBLE_EQ(recorder.calls.back().time, 203 * 2.5e-7);

	bus.set_device_output(b, 0x01);
	EXPECT_EQ(leds.events, (std::vector<std::string>{"register SCSI 0", "SCSI on", "SCSI off"}));
	EXPECT_EQ(clocking.preferences,
	          (std::vector<Preference>{Preference::RealTime, Preference::None, Preference::RealTime, Preference::None,
	                                   Preference::RealTime}));
}

// An observer that answers a state by changing the bus: later observers see the new state, with the
// time measured before the first call, and the count starts again.
TEST(SCSIBus, ObserversMayChangeTheBusAsTheyAreTold) {
	SCSI::Bus bus(4'000'000);
	const size_t device = bus.add_device();

	struct Answerer : public SCSI::Bus::Observer {
		SCSI::Bus &bus;
		size_t device;
		Answerer(SCSI::Bus &bus, size_t device) : bus(bus), device(device) {}
		void scsi_bus_did_change(SCSI::Bus *, SCSI::BusState state, double) override {
			if(state & SCSI::Line::Request) bus.set_device_output(device, SCSI::Line::Acknowledge);
		}
	} answerer(bus, bus.add_device());
	BusRecorder recorder;
	bus.add_observer(&answerer);
	bus.add_observer(&recorder);

	bus.set_device_output(device, SCSI::Line::Request);
	bus.run_for(200);
	ASSERT_EQ(recorder.calls.size(), 1u);
	EXPECT_EQ(recorder.calls[0].state, SCSI::Line::Request | SCSI::Line::Acknowledge);
	EXPECT_DOUBLE_EQ(recorder.calls[0].time, 200 * 2.5e-7);
	EXPECT_EQ(bus.get_clocking_preference(), Preference::RealTime) << "the answer restarted the thresholds";

	bus.run_for(1);
	ASSERT_EQ(recorder.calls.size(), 2u);
	EXPECT_DOUBLE_EQ(recorder.calls[1].time, 2.5e-7);
}
