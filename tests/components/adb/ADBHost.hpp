#pragma once

#include "components/ADB/Bus.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// A host for the ADB tests that drives the line with exact pulse lengths, on a bus counting half
// microseconds, and reads replies by looking at the line every microsecond.
struct ADBHost {
	static constexpr int64_t UnitsPerSecond = 2'000'000; // two bus units a microsecond

	Apple::ADB::Bus bus{HalfCycles(UnitsPerSecond)};
	const size_t id = bus.next_device_id();

	void wait(double microseconds) { bus.run_for(HalfCycles(int64_t(microseconds * 2))); }
	void low_for(double microseconds) {
		bus.set_device_output(id, false);
		wait(microseconds);
		bus.set_device_output(id, true);
	}
	// Waits while looking at the line every microsecond, as a host's polling loop does.
	void watch_for(int microseconds) {
		for(int elapsed = 0; elapsed < microseconds; elapsed++) {
			wait(1);
			bus.get_state();
		}
	}

	void send_bit(bool bit) {
		low_for(bit ? 35 : 65);
		bus.get_state();
		watch_for(bit ? 65 : 35);
	}
	void send_byte(uint8_t byte) {
		for(int bit = 7; bit >= 0; bit--)
			send_bit((byte >> bit) & 1);
	}

	struct Reply {
		bool service_request = false;
		std::optional<std::vector<uint8_t>> data; // absent when no device answered
	};

	// Attention, sync, the command and its stop bit; then a Listen's data or a Talk's reply.
	Reply transaction(uint8_t command, const std::vector<uint8_t> &listen_data = {}) {
		low_for(800);
		watch_for(70);
		send_byte(command);
		low_for(65); // stop bit

		Reply reply;
		if(!bus.get_state()) {
			reply.service_request = true;
			int low = 0;
			while(!bus.get_state() && low < 1000) {
				wait(1);
				++low;
			}
		}

		if((command & 0x0c) == 0x08) {
			watch_for(200);
			send_bit(true);
			for(const uint8_t byte : listen_data)
				send_byte(byte);
			send_bit(false);
		} else if((command & 0x0c) == 0x0c) {
			reply.data = receive();
			if(reply.data->empty()) reply.data.reset();
		}
		watch_for(300);
		return reply;
	}

	// The bits of a reply, start and stop bits removed; empty when the line stayed high.
	std::vector<uint8_t> receive() {
		std::vector<bool> bits;
		int high = 0, low = 0;
		while(high < 400) {
			wait(1);
			if(bus.get_state()) {
				if(low) bits.push_back(low < 50);
				low = 0;
				++high;
			} else {
				++low;
				high = 0;
			}
		}
		std::vector<uint8_t> bytes;
		if(bits.size() < 10) return bytes;
		for(size_t bit = 1; bit + 8 < bits.size(); bit += 8) {
			uint8_t byte = 0;
			for(size_t index = 0; index < 8; index++)
				byte = uint8_t((byte << 1) | bits[bit + index]);
			bytes.push_back(byte);
		}
		return bytes;
	}
};
