#pragma once

// The keyboard's serial line: one wire between the I/O controller (endpoint 0) and the keyboard
// (endpoint 1), either of which may pull it low. A frame is 11 bits, least significant first: a 0
// start bit, eight data bits and two 1 stop bits. The I/O controller's timer 3 clocks it, one bit per
// reload; an endpoint that is sending does not listen.

#include <array>
#include <cstdint>

namespace Archimedes {

class HalfDuplexSerial {
public:
	enum Event : uint8_t {
		Received = 0x01, // a whole frame arrived
		Sent = 0x02,     // the frame being sent has gone
	};

	void send(int endpoint, uint8_t value) {
		Endpoint &end = ends_[size_t(endpoint)];
		end.bits_to_send = 11;
		end.send_shift = uint16_t((value << 1) | 0xfe00);
		end.receive_shift = 0x7ff;
	}

	uint8_t received(int endpoint) const { return uint8_t(ends_[size_t(endpoint)].receive_shift >> 1); }

	// Takes and clears an endpoint's events.
	uint8_t take_events(int endpoint) {
		const uint8_t events = ends_[size_t(endpoint)].events;
		ends_[size_t(endpoint)].events = 0;
		return events;
	}

	bool is_sending(int endpoint) const { return ends_[size_t(endpoint)].bits_to_send; }

	// How many bit times from now certainly bring `endpoint` no event, whatever the other end does: a
	// frame it sends goes on its last bit, one it receives arrives on its eleventh, and one not yet
	// begun needs its start bit and ten more.
	int shifts_before_event(int endpoint) const {
		const Endpoint &end = ends_[size_t(endpoint)];
		if(end.bits_to_send) return end.bits_to_send - 1;
		return end.receive_count < 0 ? 10 : 10 - end.receive_count;
	}

	// One bit time.
	void shift() {
		const uint16_t level = ends_[0].send_shift & ends_[1].send_shift & 1;
		for(Endpoint &end : ends_) {
			if(end.bits_to_send) {
				if(!--end.bits_to_send) {
					end.events |= Sent;
					end.receive_count = -1;
				}
				end.send_shift = uint16_t((end.send_shift >> 1) | 0xfe00);
			} else if(end.receive_count < 0) {
				if(!level) {
					end.receive_shift >>= 1;
					end.receive_count = 1;
				}
			} else {
				end.receive_shift = uint16_t((end.receive_shift >> 1) | (level << 10));
				if(++end.receive_count == 11) {
					end.events |= Received;
					end.receive_count = -1;
				}
			}
		}
	}

private:
	struct Endpoint {
		int bits_to_send = 0;
		int receive_count = -1;
		uint16_t send_shift = 0xffff;
		uint16_t receive_shift = 0;
		uint8_t events = 0;
	};
	std::array<Endpoint, 2> ends_{};
};

} // namespace Archimedes
