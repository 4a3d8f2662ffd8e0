#pragma once

// The Archimedes keyboard: a microcontroller at the far end of the I/O controller's serial line that
// keeps the state of its keys and carries the mouse. Key numbers are 0x00..0x67 (row in bits 6..4,
// column in bits 3..0); the mouse buttons report as keys 0x70..0x72.
//
// Reports are byte pairs, one byte in flight at a time:
//
//	key k down	0xC0 | row, 0xC0 | column		key k up	0xD0 | row, 0xD0 | column
//	button n down	0xC7, 0xC0 | n				button n up	0xD7, 0xD0 | n
//	mouse move	dx AND 0x7F, -dy AND 0x7F (each -63..63; larger moves go out over several pairs)
//
// The host's bytes, by state:
//
//	Reset1		0xFE: echo, Reset2; else answer 0xFF, Idle
//	Reset2		0xFD: echo, AwaitingAck; else answer 0xFF, Idle
//	AwaitingAck	0x30..0x33: Idle, then handled as there; else answer 0xFF, Idle
//	Idle		0x20: answer 0x81 (the keyboard's identity); 0x22: queue 0x00 0x00 (mouse data);
//			0x30..0x33: bit 0 enables key scanning, bit 1 mouse buttons;
//			0x40..0x4F: answer 0xE0 | low nibble (the LEDs' acknowledgement); others ignored
//	AwaitingByteAck	0x3F: send the second byte, AwaitingAck; else answer 0xFF, Idle
//	any		0xFF: reset: empty the queue, answer 0xFF, Reset1
//
// `update` runs after every bit time of the line: it acts on a byte that has arrived, then lets
// `send_pending` start the next report if the keyboard is Idle.

#include "HalfDuplexSerial.hpp"
#include "inputs/Mouse.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <deque>
#include <utility>

namespace Archimedes {

class Keyboard {
public:
	enum class State { Reset1 = 0, Reset2 = 1, AwaitingAck = 2, Idle = 3, AwaitingByteAck = 4 };
	static constexpr int Endpoint = 1; // the keyboard's end of the line

	explicit Keyboard(HalfDuplexSerial &link) : link_(link), mouse_(*this) {}

	// A key changes; reported when scanning is enabled and it differs from what was last reported.
	void set_key_state(uint16_t key, bool pressed) {
		if(key >= 128) return;
		pressed_[key] = pressed;
		if(!scan_enabled_ || reported_[key] == pressed) return;
		reported_[key] = pressed;
		const uint8_t base = pressed ? 0xc0 : 0xd0;
		enqueue(uint8_t(base | (key >> 4)), uint8_t(base | (key & 15)));
		send_pending();
	}
	void clear_all_keys() {
		for(uint16_t key = 0; key < 128; ++key)
			if(pressed_[key]) set_key_state(key, false);
	}

	// After every bit time of the line.
	void update() {
		if(!(link_.take_events(Endpoint) & HalfDuplexSerial::Received)) {
			send_pending();
			return;
		}
		const uint8_t c = link_.received(Endpoint);
		if(c == 0xff) {
			state_ = State::Reset1;
			outgoing_.clear();
			send(0xff);
			return;
		}

		switch(state_) {
		case State::Reset1:
			if(c == 0xfe) {
				send(0xfe);
				state_ = State::Reset2;
			} else {
				refuse();
			}
			break;
		case State::Reset2:
			if(c == 0xfd) {
				send(0xfd);
				state_ = State::AwaitingAck;
			} else {
				refuse();
			}
			break;
		case State::AwaitingAck:
			if(c >= 0x30 && c <= 0x33) {
				state_ = State::Idle;
				idle(c);
			} else {
				refuse();
			}
			break;
		case State::Idle:
			idle(c);
			break;
		case State::AwaitingByteAck:
			if(c == 0x3f) {
				if(!outgoing_.empty()) {
					send(outgoing_.front());
					outgoing_.pop_front();
				}
				state_ = State::AwaitingAck;
			} else {
				refuse();
			}
			break;
		}
		send_pending();
	}

	// While Idle: queues a mouse movement if nothing else waits, then starts the next byte.
	void send_pending() {
		if(state_ != State::Idle) return;
		if(outgoing_.empty() && (mouse_x_ || mouse_y_)) {
			const int dx = std::clamp(mouse_x_, -63, 63), dy = std::clamp(mouse_y_, -63, 63);
			mouse_x_ -= dx;
			mouse_y_ -= dy;
			enqueue(uint8_t(dx & 0x7f), uint8_t(-dy & 0x7f));
		}
		if(outgoing_.empty()) return;
		send(outgoing_.front());
		outgoing_.pop_front();
		state_ = State::AwaitingByteAck;
	}

	void enqueue(uint8_t first, uint8_t second) {
		outgoing_.push_back(first);
		outgoing_.push_back(second);
	}

	class Mouse : public Inputs::Mouse {
	public:
		explicit Mouse(Keyboard &keyboard) : keyboard_(keyboard) {}
		void move(int x, int y) override {
			keyboard_.mouse_x_ += x;
			keyboard_.mouse_y_ += y;
		}
		int get_number_of_buttons() const override { return 3; }
		void set_button_pressed(int index, bool is_pressed) override {
			if(!keyboard_.mouse_enabled_ || index < 0 || index > 2) return;
			keyboard_.enqueue(is_pressed ? 0xc7 : 0xd7, uint8_t((is_pressed ? 0xc0 : 0xd0) | index));
			keyboard_.send_pending();
		}
		void reset_all_buttons() override {}

	private:
		Keyboard &keyboard_;
	};
	Inputs::Mouse &mouse() { return mouse_; }

	State state() const { return state_; }
	bool scan_enabled() const { return scan_enabled_; }
	bool mouse_enabled() const { return mouse_enabled_; }
	size_t queued() const { return outgoing_.size(); }
	// Mouse motion not yet reported to the machine: x right, y down.
	std::pair<int, int> mouse_motion() const { return {mouse_x_, mouse_y_}; }

private:
	HalfDuplexSerial &link_;
	Mouse mouse_;
	State state_ = State::Idle;
	bool scan_enabled_ = false;
	bool mouse_enabled_ = false;
	std::deque<uint8_t> outgoing_;
	// Every key number the seven-bit protocol can carry, keypad Enter (0x67) and the buttons included.
	std::bitset<128> pressed_, reported_;
	int mouse_x_ = 0, mouse_y_ = 0;

	void send(uint8_t value) { link_.send(Endpoint, value); }
	void refuse() {
		send(0xff);
		state_ = State::Idle;
	}
	void idle(uint8_t c) {
		if(c == 0x20) {
			send(0x81);
		} else if(c == 0x22) {
			enqueue(0x00, 0x00);
		} else if(c >= 0x30 && c <= 0x33) {
			scan_enabled_ = c & 1;
			mouse_enabled_ = c & 2;
			if(!scan_enabled_) reported_.reset();
		} else if(c >= 0x40 && c <= 0x4f) {
			send(uint8_t(0xe0 | (c & 0x0f)));
		}
	}
};

} // namespace Archimedes
