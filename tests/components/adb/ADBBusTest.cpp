// The Apple Desktop Bus line: the wired AND, how low periods are classified, byte assembly, and how
// devices are told of time.

#include "components/adb/ADBHost.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Apple::ADB::Bus;

namespace {

// Events and time advances go to separate lists, because reading the line also sends an advance
// and most checks compare the events alone.
struct Recorder : public Bus::Device {
	std::vector<std::pair<Bus::Event, uint8_t>> events;
	std::vector<double> advances;
	void adb_bus_did_observe_event(Bus::Event event, uint8_t value) override { events.push_back({event, value}); }
	void advance_state(double microseconds, bool) override { advances.push_back(microseconds); }
};

} // namespace

TEST(ADBBus, ClassifiesLowPeriods) {
	struct Case {
		double microseconds;
		Bus::Event event;
	};
	const Case cases[] = {
	    {1040.5, Bus::Event::Reset},       {1040, Bus::Event::Attention},   {560, Bus::Event::Attention},
	    {559.5, Bus::Event::Unrecognised}, {72, Bus::Event::Unrecognised},  {291, Bus::Event::ServiceRequest},
	    {309, Bus::Event::ServiceRequest}, {290, Bus::Event::Unrecognised}, {310, Bus::Event::Unrecognised},
	};
	for(const Case &c : cases) {
		ADBHost host;
		Recorder recorder;
		host.bus.add_device(&recorder);
		host.low_for(c.microseconds);
		ASSERT_EQ(recorder.events.size(), 1u) << c.microseconds;
		EXPECT_EQ(recorder.events[0].first, c.event) << c.microseconds;
		EXPECT_EQ(recorder.events[0].second, 0xff);
	}
}

TEST(ADBBus, AssemblesACommandByteAfterAttentionAndDataBytesAfterIt) {
	ADBHost host;
	Recorder recorder;
	host.bus.add_device(&recorder);
	host.low_for(800);
	host.wait(70);
	// 1, 1, 0, 0, 1, 0, 1, 0 and a 0 stop bit; 50 us is a 0 bit already, 49.5 us still a 1.
	for(const double low : {35.0, 49.5, 65.0, 50.0, 35.0, 65.0, 35.0, 65.0, 65.0}) {
		// The low part decides the bit; the high part only fills the cell up to 100 us. The first
		// eight cells read 11001010, which is 0xca, and the ninth is the stop bit, which yields no
		// event.
		host.low_for(low);
		host.wait(100 - low);
	}
	// A data packet: a start bit, then two bytes with no start bits between them.
	host.wait(150);
	// Seventeen cells: the start bit, 01010101 for 0x55, then 11110000 for 0xf0. No stop bit
	// follows, so the second byte must be reported as soon as its eighth bit is in.
	for(const bool bit : {true, false, true, false, true, false, true, false, true, true, true, true, true, false,
	                      false, false, false}) {
		host.low_for(bit ? 35 : 65);
		host.wait(bit ? 65 : 35);
	}

	const std::vector<std::pair<Bus::Event, uint8_t>> expected = {
	    {Bus::Event::Attention, 0xff}, {Bus::Event::Byte, 0xca}, {Bus::Event::Byte, 0x55}, {Bus::Event::Byte, 0xf0}};
	EXPECT_EQ(recorder.events, expected);
}

TEST(ADBBus, LineIsTheWiredANDOfItsParticipants) {
	ADBHost host;
	Recorder recorder;
	host.bus.add_device(&recorder);
	const size_t other = host.bus.next_device_id();

	// The host holds the line from 0 to 600 us and the other participant from 300 to 900. Either
	// spell alone would also be an Attention, so the check for no events at the host's release is
	// what proves they are merged.
	host.bus.set_device_output(host.id, false);
	host.wait(300);
	host.bus.set_device_output(other, false);
	host.wait(300);
	host.bus.set_device_output(host.id, true);
	EXPECT_FALSE(host.bus.get_state());
	EXPECT_TRUE(recorder.events.empty()) << "nothing is measured while another participant holds the line";
	host.wait(300);
	host.bus.set_device_output(other, true);
	EXPECT_TRUE(host.bus.get_state());
	ASSERT_EQ(recorder.events.size(), 1u);
	EXPECT_EQ(recorder.events[0].first, Bus::Event::Attention) << "one low period of 900 us";
}

TEST(ADBBus, DevicesAreToldOfTimeWhenTheLineIsRead) {
	ADBHost host;
	Recorder recorder;
	host.bus.add_device(&recorder);
	host.wait(123.5);
	// Running the bus tells the device nothing by itself; a read hands over the time since the
	// last one, even when that is 0.
	host.bus.get_state();
	host.bus.get_state();
	EXPECT_EQ(recorder.advances, (std::vector<double>{123.5, 0.0}));
}

TEST(ADBBus, ParticipantsBeyondSeventeenAreKeptOffTheLine) {
	ADBHost host; // the host is participant 0
	size_t id = 0;
	// Ids start at 0, so the loop ends on the eighteenth participant, whose output is ignored. Id
	// 16 is the last that can pull the line low.
	for(int participant = 1; participant <= 17; participant++)
		id = host.bus.next_device_id();
	EXPECT_EQ(id, 17u);
	host.bus.set_device_output(id, false);
	EXPECT_TRUE(host.bus.get_state());
	host.bus.set_device_output(16, false);
	EXPECT_FALSE(host.bus.get_state());
}
