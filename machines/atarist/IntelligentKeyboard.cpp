#include "machines/atarist/IntelligentKeyboard.hpp"

#include "machines/atarist/AtariST.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace Atari::ST;

namespace {

// Every byte is ten bits of two units each: a start bit, eight data bits, a stop bit.
constexpr int UnitsPerBit = 2;
constexpr int UnitsPerByte = 10 * UnitsPerBit;

// The controller holds only a small buffer of bytes waiting to go out; what a guest asks for beyond it
// (answers to a flood of requests) is lost, and key codes wait for room.
constexpr int MaxQueuedBytes = 64;

// Packet headers and answers.
constexpr uint8_t RelativeMouseHeader = 0xf8;
constexpr uint8_t AbsolutePositionHeader = 0xf7;
constexpr uint8_t JoystickReportHeader = 0xfd;
constexpr uint8_t JoystickEventHeader = 0xfe; // + the joystick
constexpr uint8_t ResetAnswer = 0xf0;
constexpr uint8_t ClockHeader = 0xfc;

// The length of each command with its parameters; 0 for a command not understood.
int command_length(uint8_t command) {
	switch(command) {
	case 0x08:
	case 0x0d:
	case 0x0f:
	case 0x10:
	case 0x12:
	case 0x14:
	case 0x1c:
	case 0x15:
	case 0x16:
	case 0x1a:
		return 1;
	case 0x07:
	case 0x17:
	case 0x80:
		return 2;
	case 0x0a:
	case 0x0b:
	case 0x0c:
		return 3;
	case 0x09:
		return 5;
	case 0x0e:
		return 6;
	case 0x19:
	case 0x1b:
		return 7;
	default:
		return 0;
	}
}

} // namespace

IntelligentKeyboard::IntelligentKeyboard(Serial::Line<false> &input, Serial::Line<false> &output)
    : output_line_(output) {
	input.set_read_delegate(this, Storage::Time(UnitsPerBit, ClockRate));
	output_line_.set_writer_clock_rate(HalfCycles(ClockRate));
	joysticks_.emplace_back(std::make_unique<Joystick>());
	joysticks_.emplace_back(std::make_unique<Joystick>());
}

bool IntelligentKeyboard::sending() const { return output_line_.transmission_data_time_remaining() > HalfCycles(0); }

ClockingHint::Preference IntelligentKeyboard::get_clocking_preference() const {
	return sending() ? ClockingHint::Preference::RealTime : ClockingHint::Preference::None;
}

// MARK: - Commands.

bool IntelligentKeyboard::serial_line_did_produce_bit(Serial::Line<false> *, int bit) {
	shift_register_ = (shift_register_ >> 1) | (bit << 9);
	bit_count_ = (bit_count_ + 1) % 10;
	if(bit_count_) return true;

	// The tenth bit is the stop bit; the data bits were in 2..9 before it came in.
	const uint8_t byte = uint8_t(shift_register_ >> 1);
	shift_register_ = 0;
	dispatch_command(byte);
	return false;
}

void IntelligentKeyboard::dispatch_command(uint8_t byte) {
	command_.push_back(byte);
	const int length = command_length(command_[0]);
	if(int(command_.size()) < length) return;

	const auto word = [this](size_t index) { return (command_[index] << 8) | command_[index + 1]; };
	switch(length ? command_[0] : 0) {
	case 0x08:
		mouse_mode_ = MouseMode::Relative;
		break;
	case 0x09:
		mouse_mode_ = MouseMode::Absolute;
		mouse_max_x_ = word(1);
		mouse_max_y_ = word(3);
		break;
	case 0x0b:
		mouse_threshold_x_ = command_[1];
		mouse_threshold_y_ = command_[2];
		break;
	case 0x0c:
		// A scale of 0 would divide by zero; the keyboard takes it as 1.
		mouse_scale_x_ = std::max<int>(command_[1], 1);
		mouse_scale_y_ = std::max<int>(command_[2], 1);
		break;
	case 0x0d: {
		const int events = mouse_button_events_.load();
		mouse_button_events_.fetch_and(~events);
		output_bytes({AbsolutePositionHeader, uint8_t(events), uint8_t(mouse_x_ >> 8), uint8_t(mouse_x_),
		              uint8_t(mouse_y_ >> 8), uint8_t(mouse_y_)});
	} break;
	case 0x0e:
		mouse_x_ = std::min(mouse_max_x_, word(2));
		mouse_y_ = std::min(mouse_max_y_, word(4));
		break;
	case 0x0f:
		mouse_y_direction_ = -1;
		break;
	case 0x10:
		mouse_y_direction_ = 1;
		break;
	case 0x12:
		mouse_mode_ = MouseMode::Disabled;
		break;
	case 0x14:
	case 0x19:
		// Positions held now are not reported; only later changes are.
		joystick_mode_ = command_[0] == 0x14 ? JoystickMode::Event : JoystickMode::KeyCode;
		joystick(0).reported = joystick(0).state;
		joystick(1).reported = joystick(1).state;
		break;
	case 0x15:
		joystick_mode_ = JoystickMode::Interrogation;
		break;
	case 0x16:
		if(joystick_mode_ == JoystickMode::Interrogation) {
			joystick(0).reported = joystick(0).state;
			joystick(1).reported = joystick(1).state;
			output_bytes({JoystickReportHeader, joystick(0).reported, joystick(1).reported});
		} else {
			output_bytes({JoystickReportHeader, 0x00, 0x00});
		}
		break;
	case 0x1a:
		joystick_mode_ = JoystickMode::Disabled;
		break;
	case 0x1b:
		// The clock has ticked up to now before it is set: the fraction of a second it has counted stays.
		bring_clock_up_to_date();
		// A field given in anything but BCD keeps its value.
		for(size_t field = 0; field < clock_.size(); field++) {
			const uint8_t value = command_[field + 1];
			if((value >> 4) < 10 && (value & 15) < 10) clock_[field] = value;
		}
		break;
	case 0x1c:
		bring_clock_up_to_date();
		output_bytes({ClockHeader, clock_[0], clock_[1], clock_[2], clock_[3], clock_[4], clock_[5]});
		break;
	case 0x80:
		if(command_[1] == 0x01) output_bytes({ResetAnswer});
		break;
	default:
		// 0x07, 0x0a, 0x17 and anything not understood.
		break;
	}
	command_.clear();

	// The controller goes back to watching its inputs as soon as it has acted on a command, so what the
	// command lets go (motion under a new threshold, what absolute mode left over, a button pressed while
	// reporting was off, or a packet at every look at a threshold of 0) goes now, not at whatever moment
	// the machine next happens to run an idle keyboard.
	poll();
}

// MARK: - Output.

bool IntelligentKeyboard::has_room_for(int bytes) const {
	return output_line_.write_data_time_remaining() + HalfCycles(bytes * UnitsPerByte) <=
	       HalfCycles(MaxQueuedBytes * UnitsPerByte);
}

void IntelligentKeyboard::output_byte(uint8_t byte) {
	if(!has_room_for(1)) return;
	output_line_.write(HalfCycles(UnitsPerBit), 10, (byte << 1) | 0x200);
}

void IntelligentKeyboard::output_bytes(std::initializer_list<uint8_t> bytes) {
	for(const uint8_t byte : bytes)
		output_byte(byte);
	notify_clocking_observer();
}

void IntelligentKeyboard::poll() {
	run_mouse();

	{
		std::lock_guard lock(key_mutex_);
		size_t sent = 0;
		while(sent < key_queue_.size() && has_room_for(1))
			output_bytes({key_queue_[sent++]});
		key_queue_.erase(key_queue_.begin(), key_queue_.begin() + std::ptrdiff_t(sent));
	}

	run_joysticks();
}

void IntelligentKeyboard::run_for(HalfCycles duration) {
	poll();

	if(duration > HalfCycles(0)) {
		const bool was_sending = sending();
		output_line_.advance_writer(duration);
		if(was_sending && !sending()) {
			// Motion that waited for the line goes as soon as the line is free, not when the machine next
			// looks at an idle keyboard: the controller polls the mouse all the time, and when it sends
			// must not depend on how the host divides its runs.
			run_mouse();
			if(!sending()) notify_clocking_observer();
		}
	}
}

// MARK: - The clock.

void IntelligentKeyboard::run_clock(HalfCycles duration) {
	clock_units_ += duration.as_integral();
	for(; clock_units_ >= ClockRate; clock_units_ -= ClockRate) {
		// Each field counts in BCD from its first value up to its last, then carries into the next up.
		const auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 15); };
		const auto to_bcd = [](int value) { return uint8_t(((value / 10) << 4) | (value % 10)); };
		static constexpr uint8_t month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
		const int year = bcd(clock_[0]), month = bcd(clock_[1]);
		const int days = month >= 1 && month <= 12 ? month_days[month - 1] + (month == 2 && !(year & 3)) : 31;
		const int first[] = {0, 1, 1, 0, 0, 0};
		const int last[] = {99, 12, days, 23, 59, 59};
		for(int field = 5; field >= 0; field--) {
			const int value = bcd(clock_[size_t(field)]) + 1;
			const bool carries = value > last[field];
			clock_[size_t(field)] = to_bcd(carries ? first[field] : value);
			if(!carries) break;
		}
	}
}

// MARK: - Keys.

void IntelligentKeyboard::set_key_state(uint16_t key, bool is_pressed) {
	std::lock_guard lock(key_mutex_);
	key_queue_.push_back(uint8_t(is_pressed ? key : (key | 0x80)));
}

// MARK: - Mouse.

void IntelligentKeyboard::move(int x, int y) {
	mouse_movement_x_ += x;
	mouse_movement_y_ += y;
}

void IntelligentKeyboard::set_button_pressed(int index, bool is_pressed) {
	const int bit = 1 << (index ^ 1);
	if(is_pressed) {
		mouse_button_state_ |= bit;
	} else {
		mouse_button_state_ &= ~bit;
	}
	mouse_button_events_ |= 1 << ((2 * ((index & 15) ^ 1)) + (is_pressed ? 0 : 1));
}

void IntelligentKeyboard::reset_all_buttons() { mouse_button_state_ = 0; }

void IntelligentKeyboard::run_mouse() {
	const int x = mouse_movement_x_.load(), y = mouse_movement_y_.load();
	switch(mouse_mode_) {
	case MouseMode::Disabled:
		mouse_movement_x_ -= x;
		mouse_movement_y_ -= y;
		break;

	case MouseMode::Absolute: {
		// Remainders smaller than the scale wait for more motion.
		const int scaled_x = x / mouse_scale_x_, scaled_y = y / mouse_scale_y_;
		mouse_x_ = std::clamp(mouse_x_ + scaled_x, 0, mouse_max_x_);
		mouse_y_ = std::clamp(mouse_y_ + mouse_y_direction_ * scaled_y, 0, mouse_max_y_);
		mouse_movement_x_ -= scaled_x * mouse_scale_x_;
		mouse_movement_y_ -= scaled_y * mouse_scale_y_;
	} break;

	case MouseMode::Relative: {
		// A packet goes only once the last has gone out: motion meanwhile gathers in the counters, so a
		// threshold of 0 sends a packet each time the line falls idle, not one per step.
		if(sending()) break;
		const int buttons = mouse_button_state_.load();
		if(buttons != last_sent_buttons_ || std::abs(x) >= mouse_threshold_x_ || std::abs(y) >= mouse_threshold_y_) {
			last_sent_buttons_ = buttons;
			const auto [sent_x, sent_y] = send_relative_packets(x, mouse_y_direction_ * y);
			mouse_movement_x_ -= sent_x;
			mouse_movement_y_ -= mouse_y_direction_ * sent_y;
		}
	} break;
	}
}

std::pair<int, int> IntelligentKeyboard::send_relative_packets(int x, int y) {
	// Motion beyond a byte's range goes in as many packets as it takes, as many as there is room for;
	// the rest waits for the next.
	int sent_x = 0, sent_y = 0;
	do {
		const int step_x = std::clamp(x - sent_x, -128, 127), step_y = std::clamp(y - sent_y, -128, 127);
		output_bytes({uint8_t(RelativeMouseHeader | (last_sent_buttons_ & 3)), uint8_t(step_x), uint8_t(step_y)});
		sent_x += step_x;
		sent_y += step_y;
	} while((sent_x != x || sent_y != y) && has_room_for(3));
	return {sent_x, sent_y};
}

// MARK: - Joysticks.

IntelligentKeyboard::Joystick::Joystick()
    : ConcreteJoystick(
          {Input(Input::Up), Input(Input::Down), Input(Input::Left), Input(Input::Right), Input(Input::Fire, 0)}) {}

void IntelligentKeyboard::Joystick::did_set_input(const Input &input, bool is_active) {
	uint8_t bit;
	switch(input.type) {
	case Input::Up:
		bit = 0x01;
		break;
	case Input::Down:
		bit = 0x02;
		break;
	case Input::Left:
		bit = 0x04;
		break;
	case Input::Right:
		bit = 0x08;
		break;
	case Input::Fire:
		bit = 0x80;
		break;
	default:
		return;
	}
	if(is_active) {
		state |= bit;
	} else {
		state &= uint8_t(~bit);
	}
}

void IntelligentKeyboard::run_joysticks() {
	if(joystick_mode_ != JoystickMode::Event && joystick_mode_ != JoystickMode::KeyCode) return;
	for(int index = 0; index < 2; index++) {
		Joystick &stick = joystick(index);
		const uint8_t state = stick.state;
		if(state == stick.reported) continue;

		if(joystick_mode_ == JoystickMode::Event) {
			stick.reported = state;
			output_bytes({uint8_t(JoystickEventHeader + index), state});
			continue;
		}

		// Keycode mode: a direction held through a change is reported as its cursor key's make and
		// break, fire as a key of its own.
		const uint8_t held = stick.reported & state;
		stick.reported = state;
		static constexpr std::array<std::pair<uint8_t, uint8_t>, 4> cursors{
		    {{0x01, 0x48}, {0x02, 0x50}, {0x04, 0x4b}, {0x08, 0x4d}}};
		for(const auto &[bit, code] : cursors) {
			if(held & bit) output_bytes({code, uint8_t(code | 0x80)});
		}
		if(held & 0x80) output_bytes({uint8_t(0x74 + index), uint8_t(0xf4 + index)});
	}
}

// MARK: - Keyboard mapping.

uint16_t IntelligentKeyboard::KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	// ST scan codes by host key, in Inputs::Keyboard::Key order; 0 for keys the ST doesn't have.
	// clang-format off
	static constexpr uint8_t codes[] = {
		0x01, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40, 0x41, 0x42, 0x43, 0x44, 0x62, 0x62, 0x00, 0x00, 0x00,	// Escape .. Pause
		0x29, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,		// BackTick .. Backspace
		0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x2b,		// Tab .. Backslash
		0x3a, 0x1e, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x00, 0x1c,		// CapsLock .. Enter
		0x2a, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,				// LeftShift .. RightShift
		0x1d, 0x38, 0x00, 0x39, 0x00, 0x38, 0x1d,										// LeftControl .. RightControl
		0x4b, 0x4d, 0x48, 0x50,														// Left, Right, Up, Down
		0x52, 0x47, 0x61, 0x53, 0x00, 0x60,											// Insert .. PageDown
		0x00, 0x00, 0x00, 0x00,														// NumLock .. KeypadClear
		0x67, 0x68, 0x69, 0x4e,														// Keypad7 .. KeypadPlus
		0x6a, 0x6b, 0x6c, 0x4a,														// Keypad4 .. KeypadMinus
		0x6d, 0x6e, 0x6f, 0x72,														// Keypad1 .. KeypadEnter
		0x70, 0x71,																	// Keypad0, KeypadDecimalPoint
	};
	// clang-format on
	static_assert(std::size(codes) == size_t(Inputs::Keyboard::Key::KeypadDecimalPoint) + 1,
	              "one code per host key up to the keypad's decimal point");

	const auto index = size_t(key);
	if(index >= std::size(codes) || !codes[index]) return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	return codes[index];
}

MachineTypes::NamedKeys IntelligentKeyboard::KeyboardMapper::named_keys() const { return Machine::named_keys; }
