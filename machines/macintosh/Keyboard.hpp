#pragma once

#include "machines/MappedKeyboardMachine.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Apple::Macintosh {

// The keyboard at the end of the compact Macintosh's two-wire link: a clock that only the keyboard
// drives (the VIA's CB1) and a data line that either side drives (CB2). The computer sends a
// one-byte command, shifting it out under the keyboard's clock; the keyboard answers with one byte,
// which for the polling commands is the oldest key transition it holds.
//
// Time runs in steps of 78 half-cycles (about 5 microseconds). A command bit lasts 40 steps (clock
// low for 18, data sampled at step 26); an answer bit 33 (clock low for 16, data changing at step 29).
//
// Key transitions arrive from the host's thread and are queued under a lock; everything else runs on
// the emulation thread.
class Keyboard {
public:
	enum class Mode : int { Waiting, AcceptingCommand, AwaitingEndOfCommand, PerformingCommand, SendingResponse };

	static constexpr int Inquiry = 0x10, Instant = 0x14, ModelNumber = 0x16, Test = 0x36;
	static constexpr int Null = 0x7b, Acknowledge = 0x7d, KeypadPrefix = 0x79;

	// The computer's level on the data line.
	void set_input(bool data);
	void run_for(int steps);

	bool get_clock() const { return clock_output_; }
	bool get_data() const { return response_ & 0x80; }
	bool is_idle() const { return mode_ == Mode::Waiting; }

	int perform_command(int command);

	// A key transition from the host: `key` as the mapper gives it (bit 8 for a keypad key).
	void enqueue_key_state(uint16_t key, bool is_pressed);

private:
	Mode mode_ = Mode::Waiting;
	int phase_ = 0;
	int command_ = 0;
	int response_ = 0;
	bool data_input_ = false;
	bool clock_output_ = false;

	std::mutex key_queue_mutex_;
	std::vector<uint8_t> key_queue_; // newest at the front
};

// Host keys to the Macintosh keyboard's transition codes; bit 8 marks the keys it sends after the
// keypad prefix (the keypad and the arrow keys, which share codes with keypad operators).
class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
};

} // namespace Apple::Macintosh
