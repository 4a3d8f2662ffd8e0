/*
 * Models the keyboard's end of a two-wire serial link as a state machine. The computer's data line
 * drives it through set_input, while run_for advances the clock and shifts an eight-bit command in
 * and an eight-bit response out. Key changes wait in a mutex-guarded queue until an Inquiry or
 * Instant command collects one byte. Every mode counts its steps in phase_, so each transition
 * sets that to zero.
 */
#include "machines/macintosh/Keyboard.hpp"

#include <array>

using namespace Apple::Macintosh;

void Keyboard::set_input(bool data) {
	switch(mode_) {
	case Mode::Waiting:
		// The computer pulls the data line low to start a command.
		if(!data) {
			mode_ = Mode::AcceptingCommand;
			phase_ = 0;
			command_ = 0;
		}
		break;
	case Mode::AcceptingCommand:
		// Only the level is kept here; run_for decides when to sample it.
		data_input_ = data;
		break;
	case Mode::AwaitingEndOfCommand:
		if(data) {
			// No response starts until the computer has let the data line go high again.
			mode_ = Mode::PerformingCommand;
			phase_ = 0;
		}
		break;
	default:
		break;
	}
}

void Keyboard::run_for(int steps) {
	while(steps--) {
		switch(mode_) {
		case Mode::Waiting:
			// Leftover steps are dropped, since only set_input can leave this mode.
			return;

		case Mode::AcceptingCommand: {
			// A command bit takes 40 steps: clock low for 18, then high for 22, with data sampled
			// at step 26 while the clock is high. Bits arrive most significant first, and eight of
			// them make the 320 steps.
			const int offset = phase_ % 40;
			clock_output_ = offset >= 18;
			if(offset == 26) command_ = (command_ << 1) | (data_input_ ? 1 : 0);
			if(++phase_ == 320) {
				mode_ = Mode::AwaitingEndOfCommand;
				phase_ = 0;
				clock_output_ = false;
			}
		} break;

		case Mode::AwaitingEndOfCommand:
			// About 5 ms for the computer to release the line, or the command is dropped.
			if(++phase_ == 1000) {
				clock_output_ = false;
				mode_ = Mode::Waiting;
				phase_ = 0;
			}
			break;

		case Mode::PerformingCommand:
			// This runs again on every step of an Inquiry that finds no key. Fetching a key
			// removes it from the queue, so the test below must start sending on that same step.
			// Other commands respond after one step, even with Null.
			response_ = perform_command(command_);
			++phase_;
			// An inquiry waits up to about an eighth of a second for a key.
			if(command_ != Inquiry || response_ != Null || phase_ >= 25000) {
				mode_ = Mode::SendingResponse;
				phase_ = 0;
			}
			break;

		case Mode::SendingResponse: {
			// A response bit takes 33 steps, with the clock low for the first 16. The shift at
			// step 29 brings up the next bit, and 8 x 33 gives the 264 steps.
			const int offset = phase_ % 33;
			clock_output_ = offset >= 16;
			if(offset == 29) response_ <<= 1;
			if(++phase_ == 264) {
				clock_output_ = false;
				mode_ = Mode::Waiting;
				phase_ = 0;
			}
		} break;
		}
	}
}

int Keyboard::perform_command(int command) {
	switch(command) {
	case Inquiry:
	case Instant: {
		std::lock_guard lock(key_queue_mutex_);
		if(key_queue_.empty()) return Null;
		// New bytes are inserted at the front, so the back holds the oldest.
		const int key = key_queue_.back();
		key_queue_.pop_back();
		return key;
	}
	case ModelNumber:
		return 0x13;
	case Test:
		return Acknowledge;
	default:
		return Null;
	}
}

void Keyboard::enqueue_key_state(uint16_t key, bool is_pressed) {
	std::lock_guard lock(key_queue_mutex_);
	// The prefix is queued first so that it is also sent first, and one lock covers both
	// insertions so that no command can be served between them. Releasing key 0x10d queues
	// KeypadPrefix and then 0x8d, which take two commands to collect.
	if(key & 0x100) key_queue_.insert(key_queue_.begin(), uint8_t(KeypadPrefix));
	key_queue_.insert(key_queue_.begin(), uint8_t((key & 0xff) | (is_pressed ? 0x00 : 0x80)));
}

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	using Key = Inputs::Keyboard::Key;
	constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	static constexpr auto table = [] {
		std::array<uint16_t, Inputs::Keyboard::KeyCount> codes{};
		// Keys with no row below keep this value and so report as unmapped.
		for(auto &code : codes)
			code = None;
		// Bit 0x100 asks enqueue_key_state for the keypad prefix. Some host keys share a code,
		// such as Up and KeypadSlash at 0x11b, and the emulated machine cannot tell those apart.
		const std::pair<Key, uint16_t> rows[] = {
		    {Key::BackTick, 0x65},
		    {Key::k1, 0x25},
		    {Key::k2, 0x27},
		    {Key::k3, 0x29},
		    {Key::k4, 0x2b},
		    {Key::k5, 0x2f},
		    {Key::k6, 0x2d},
		    {Key::k7, 0x35},
		    {Key::k8, 0x39},
		    {Key::k9, 0x33},
		    {Key::k0, 0x3b},
		    {Key::Hyphen, 0x37},
		    {Key::Equals, 0x31},
		    {Key::Backspace, 0x67},
		    {Key::Tab, 0x61},
		    {Key::Q, 0x19},
		    {Key::W, 0x1b},
		    {Key::E, 0x1d},
		    {Key::R, 0x1f},
		    {Key::T, 0x23},
		    {Key::Y, 0x21},
		    {Key::U, 0x41},
		    {Key::I, 0x45},
		    {Key::O, 0x3f},
		    {Key::P, 0x47},
		    {Key::OpenSquareBracket, 0x43},
		    {Key::CloseSquareBracket, 0x3d},
		    {Key::Backslash, 0x55},
		    {Key::CapsLock, 0x73},
		    {Key::A, 0x01},
		    {Key::S, 0x03},
		    {Key::D, 0x05},
		    {Key::F, 0x07},
		    {Key::G, 0x0b},
		    {Key::H, 0x09},
		    {Key::J, 0x4d},
		    {Key::K, 0x51},
		    {Key::L, 0x4b},
		    {Key::Semicolon, 0x53},
		    {Key::Quote, 0x4f},
		    {Key::Enter, 0x49},
		    {Key::LeftShift, 0x71},
		    {Key::Z, 0x0d},
		    {Key::X, 0x0f},
		    {Key::C, 0x11},
		    {Key::V, 0x13},
		    {Key::B, 0x17},
		    {Key::N, 0x5b},
		    {Key::M, 0x5d},
		    {Key::Comma, 0x57},
		    {Key::FullStop, 0x5f},
		    {Key::ForwardSlash, 0x59},
		    {Key::RightShift, 0x71},
		    {Key::LeftAlt, 0x75},
		    {Key::LeftMeta, 0x6f},
		    {Key::Space, 0x63},
		    {Key::RightMeta, 0x6f},
		    {Key::RightAlt, 0x75},
		    {Key::Left, 0x10d},
		    {Key::Right, 0x105},
		    {Key::Up, 0x11b},
		    {Key::Down, 0x111},
		    {Key::KeypadSlash, 0x11b},
		    {Key::KeypadAsterisk, 0x105},
		    {Key::KeypadClear, 0x10f},
		    {Key::Keypad7, 0x133},
		    {Key::Keypad8, 0x137},
		    {Key::Keypad9, 0x139},
		    {Key::KeypadPlus, 0x10d},
		    {Key::Keypad4, 0x12d},
		    {Key::Keypad5, 0x12f},
		    {Key::Keypad6, 0x131},
		    {Key::KeypadMinus, 0x11d},
		    {Key::Keypad1, 0x127},
		    {Key::Keypad2, 0x129},
		    {Key::Keypad3, 0x12b},
		    {Key::KeypadEnter, 0x119},
		    {Key::Keypad0, 0x125},
		    {Key::KeypadDecimalPoint, 0x103},
		    {Key::KeypadEquals, 0x111},
		};
		for(const auto &[host_key, code] : rows)
			codes[size_t(host_key)] = code;
		return codes;
	}();
	const auto index = size_t(key);
	return index < table.size() ? table[index] : None;
}
