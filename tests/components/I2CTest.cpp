// The I2C bus, driven as a host bit-bangs it, against a recording peripheral.

#include "components/I2C/I2C.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

struct RecordingPeripheral : I2C::Peripheral {
	std::vector<std::string> calls;
	std::deque<uint8_t> to_send;
	bool acknowledge = true;

	void start(bool is_read) override { calls.push_back(is_read ? "start read" : "start write"); }
	void stop() override { calls.push_back("stop"); }
	std::optional<uint8_t> read() override {
		calls.push_back("read");
		if(to_send.empty()) return std::nullopt;
		const uint8_t value = to_send.front();
		to_send.pop_front();
		return value;
	}
	bool write(uint8_t value) override {
		calls.push_back("write " + std::to_string(value));
		return acknowledge;
	}
};

// A host that drives the lines as a bit-banging controller does: data changes only while the clock is
// low, except for start and stop.
struct Host {
	I2C::Bus bus;

	void start() {
		bus.set_clock_data(false, false);
		bus.set_clock_data(false, true);
		bus.set_clock_data(true, true);
	}
	void stop() {
		bus.set_clock_data(true, true);
		bus.set_clock_data(false, true);
		bus.set_clock_data(false, false);
	}
	// One clock pulse with `bit` on data; answers the data line as read while the clock is high
	// (true: a 1, released).
	bool clock_bit(bool bit) {
		bus.set_clock_data(true, !bit);
		bus.set_clock_data(false, !bit);
		const bool level = !bus.data();
		bus.set_clock_data(true, !bit);
		return level;
	}
	// Sends a byte; answers whether it was acknowledged.
	bool send(uint8_t value) {
		for(int bit = 7; bit >= 0; --bit)
			clock_bit((value >> bit) & 1);
		return !clock_bit(true);
	}
	uint8_t receive(bool acknowledge) {
		uint8_t value = 0;
		for(int bit = 0; bit < 8; ++bit)
			value = uint8_t((value << 1) | (clock_bit(true) ? 1 : 0));
		clock_bit(!acknowledge);
		return value;
	}
};

TEST(I2CBus, WriteTransaction) {
	Host host;
	RecordingPeripheral peripheral;
	host.bus.add_peripheral(&peripheral, 0xa0);
	host.start();
	EXPECT_TRUE(host.send(0xa0));
	EXPECT_TRUE(host.send(0x40));
	EXPECT_TRUE(host.send(0x12));
	EXPECT_TRUE(host.send(0x34));
	host.stop();
	EXPECT_EQ(peripheral.calls, (std::vector<std::string>{"start write", "write 64", "write 18", "write 52", "stop"}));
}

TEST(I2CBus, ReadTransaction) {
	Host host;
	RecordingPeripheral peripheral;
	peripheral.to_send = {0x5a, 0xc3};
	host.bus.add_peripheral(&peripheral, 0xa0);
	host.start();
	EXPECT_TRUE(host.send(0xa1));
	EXPECT_EQ(host.receive(true), 0x5a);
	EXPECT_EQ(host.receive(false), 0xc3);
	host.stop();
	// The host's final no-acknowledge ends the transfer: no stop reaches the peripheral.
	EXPECT_EQ(peripheral.calls, (std::vector<std::string>{"start read", "read", "read"}));
}

TEST(I2CBus, RefusalsAndNonConditions) {
	{
		// No peripheral at the address: the ninth clock finds data released.
		Host host;
		RecordingPeripheral peripheral;
		host.bus.add_peripheral(&peripheral, 0xa0);
		host.start();
		EXPECT_FALSE(host.send(0xa2));
		EXPECT_TRUE(peripheral.calls.empty());
	}
	{
		// A refused byte is not acknowledged, and later bytes are ignored until the next start.
		Host host;
		RecordingPeripheral peripheral;
		peripheral.acknowledge = false;
		host.bus.add_peripheral(&peripheral, 0xa0);
		host.start();
		EXPECT_TRUE(host.send(0xa0));
		EXPECT_FALSE(host.send(0x01));
		EXPECT_FALSE(host.send(0x02));
		EXPECT_EQ(peripheral.calls, (std::vector<std::string>{"start write", "write 1"}));
	}
	{
		// Data changing while the clock is low is neither a start nor a stop.
		Host host;
		RecordingPeripheral peripheral;
		host.bus.add_peripheral(&peripheral, 0xa0);
		host.bus.set_clock_data(true, false);
		host.bus.set_clock_data(true, true);
		host.bus.set_clock_data(true, false);
		EXPECT_TRUE(peripheral.calls.empty());
		host.start();
		EXPECT_TRUE(host.send(0xa0));
		host.bus.set_clock_data(true, true);
		host.bus.set_clock_data(true, false);
		EXPECT_EQ(peripheral.calls, (std::vector<std::string>{"start write"}));
	}
}

} // namespace
