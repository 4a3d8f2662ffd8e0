/*
 * Turns the host's input records into key, mouse, joystick and console switch changes on the
 * running machine, and answers how a character can be typed on that machine. A fixed table maps
 * USB HID usages to host keys, and a search of the same table gives the way back. The session
 * methods take the session lock before they look at the machine, since it can be absent or be
 * replaced by a rebuild. Pointer records also depend on the last position kept in the session,
 * which releasing the input forgets.
 */
#include "session/SessionInput.hpp"

#include "inputs/Joystick.hpp"
#include "inputs/Keyboard.hpp"
#include "inputs/Mouse.hpp"
#include "session/BRMSession.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vy_brm {

using Key = Inputs::Keyboard::Key;

namespace {

// USB HID keyboard-page usages 0x00 to 0xe7 to host keys; gaps have no key.
struct HidTable {
	// Indexed by usage, with -1 for a usage that has no key. The size of 0xe8 makes 0xe7, the
	// right meta key, the last valid index.
	std::array<int16_t, 0xe8> keys{};

	constexpr HidTable() {
		// The gaps must be negative: an entry left at zero would pass for the key whose enumerator
		// is 0.
		for(auto &key : keys)
			key = -1;
		constexpr Key letters[] = {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I,
		                           Key::J, Key::K, Key::L, Key::M, Key::N, Key::O, Key::P, Key::Q, Key::R,
		                           Key::S, Key::T, Key::U, Key::V, Key::W, Key::X, Key::Y, Key::Z};
		for(int c = 0; c < 26; ++c)
			keys[size_t(0x04 + c)] = int16_t(letters[c]);
		// HID puts 0 after 9, so the list starts at 1: usage 0x1e is the 1 key and 0x27 the 0 key.
		constexpr Key digits[] = {Key::k1, Key::k2, Key::k3, Key::k4, Key::k5,
		                          Key::k6, Key::k7, Key::k8, Key::k9, Key::k0};
		for(int c = 0; c < 10; ++c)
			keys[size_t(0x1e + c)] = int16_t(digits[c]);
		// The order of this list is the mapping: entry n belongs to usage 0x28 + n, so an
		// insertion or removal shifts every key after it. Its 18 entries end at 0x39, just before
		// F1 at 0x3a.
		constexpr Key run_28[] = {Key::Enter,
		                          Key::Escape,
		                          Key::Backspace,
		                          Key::Tab,
		                          Key::Space,
		                          Key::Hyphen,
		                          Key::Equals,
		                          Key::OpenSquareBracket,
		                          Key::CloseSquareBracket,
		                          Key::Backslash,
		                          Key::Hash,
		                          Key::Semicolon,
		                          Key::Quote,
		                          Key::BackTick,
		                          Key::Comma,
		                          Key::FullStop,
		                          Key::ForwardSlash,
		                          Key::CapsLock};
		for(size_t c = 0; c < std::size(run_28); ++c)
			keys[0x28 + c] = int16_t(run_28[c]);
		constexpr Key functions[] = {Key::F1, Key::F2, Key::F3, Key::F4,  Key::F5,  Key::F6,
		                             Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
		for(size_t c = 0; c < 12; ++c)
			keys[0x3a + c] = int16_t(functions[c]);
		// Positional as well: 30 entries cover 0x46 to 0x63, ending with the keypad's decimal
		// point.
		constexpr Key run_46[] = {
		    Key::PrintScreen,    Key::ScrollLock,  Key::Pause,      Key::Insert,      Key::Home,
		    Key::PageUp,         Key::Delete,      Key::End,        Key::PageDown,    Key::Right,
		    Key::Left,           Key::Down,        Key::Up,         Key::NumLock,     Key::KeypadSlash,
		    Key::KeypadAsterisk, Key::KeypadMinus, Key::KeypadPlus, Key::KeypadEnter, Key::Keypad1,
		    Key::Keypad2,        Key::Keypad3,     Key::Keypad4,    Key::Keypad5,     Key::Keypad6,
		    Key::Keypad7,        Key::Keypad8,     Key::Keypad9,    Key::Keypad0,     Key::KeypadDecimalPoint};
		for(size_t c = 0; c < std::size(run_46); ++c)
			keys[0x46 + c] = int16_t(run_46[c]);
		keys[0x67] = int16_t(Key::KeypadEquals);
		keys[0x75] = int16_t(Key::Help);
		constexpr Key modifiers[] = {Key::LeftControl,  Key::LeftShift,  Key::LeftAlt,  Key::LeftMeta,
		                             Key::RightControl, Key::RightShift, Key::RightAlt, Key::RightMeta};
		for(size_t c = 0; c < 8; ++c)
			keys[0xe0 + c] = int16_t(modifiers[c]);
	}
};

constexpr HidTable hid_table;

// Halves go away from zero, so 1.5 gives 2 and -1.5 gives -2, and equal moves in opposite
// directions cancel out.
int rounded(double value) { return int(std::lround(value)); }

} // namespace

bool hid_usage_to_key(uint32_t usage, Inputs::Keyboard::Key &key) {
	// The bound is tested before the table is read. On failure `key` is left as it was, so a
	// caller must not use it without checking the result.
	if(usage >= hid_table.keys.size() || hid_table.keys[usage] < 0) return false;
	key = Key(hid_table.keys[usage]);
	return true;
}

bool key_to_hid_usage(Inputs::Keyboard::Key key, uint32_t &usage) {
	// A linear search over the 232 entries, which saves keeping a second table in step with the
	// first.
	for(size_t index = 0; index < hid_table.keys.size(); ++index) {
		if(hid_table.keys[index] == int16_t(key)) {
			usage = uint32_t(index);
			return true;
		}
	}
	return false;
}

namespace {

// Writes at most `capacity` usages but returns how many there are: three keys with room for two
// write two and return 3. A null `usages` just counts.
int usages_of(const std::vector<Inputs::Keyboard::Key> &keys, uint32_t *usages, int capacity) {
	int count = 0;
	for(const Key key : keys) {
		uint32_t usage;
		// One key without a usage makes the whole sequence unusable, so the answer is 0 even if
		// earlier usages were already written.
		if(!key_to_hid_usage(key, usage)) return 0;
		if(usages && count < capacity) usages[count] = usage;
		++count;
	}
	return count;
}

} // namespace

// -1 means there is no machine or it has no keyboard; 0 means that no usable key sequence was
// found for the character.
int BRMSession::host_usages_for(char32_t character, uint32_t *usages, int capacity) {
	std::lock_guard lock(lock_);
	auto *const keyboard_machine = machine_ ? machine_->keyboard_machine() : nullptr;
	if(!keyboard_machine) return -1;
	return usages_of(keyboard_machine->host_keys_for(character), usages, capacity);
}

int BRMSession::host_usages_before(char32_t character, uint32_t *usages, int capacity) {
	std::lock_guard lock(lock_);
	auto *const keyboard_machine = machine_ ? machine_->keyboard_machine() : nullptr;
	if(!keyboard_machine) return -1;
	return usages_of(keyboard_machine->host_keys_before(character), usages, capacity);
}

int BRMSession::key_release_frames() {
	std::lock_guard lock(lock_);
	auto *const keyboard_machine = machine_ ? machine_->keyboard_machine() : nullptr;
	if(!keyboard_machine) return -1;
	return keyboard_machine->key_release_frames();
}

// Three answers, not two: -1 for no keyboard is also nonzero, so a caller has to compare with 1
// rather than test for truth.
int BRMSession::machine_is_typing() {
	std::lock_guard lock(lock_);
	auto *const keyboard_machine = machine_ ? machine_->keyboard_machine() : nullptr;
	if(!keyboard_machine) return -1;
	return keyboard_machine->is_typing() ? 1 : 0;
}

// Program key codes 288 to 292 work a console's front-panel switches: Reset and Select follow the key;
// colour and the difficulties toggle on each press. Their states are kept as options, so that a new
// machine starts with them.
void BRMSession::console_switch(MachineTypes::ConsoleSwitches &console, int code, bool pressed) {
	using Switch = MachineTypes::ConsoleSwitches::Switch;
	switch(code) {
	case 288:
	case 289:
		// The release has to arrive too, as it is what lets the switch go again.
		console.set_switch_is_enabled(code == 288 ? Switch::Reset : Switch::Select, pressed);
		options_[code == 288 ? "switch_reset" : "switch_select"] = pressed ? "true" : "false";
		break;
	case 290:
		// Only the press counts; acting on the release as well would flip the switch back at the
		// end of each tap.
		if(pressed) {
			const bool colour = option_is_true(option_value("switch_tv_color", "true"));
			options_["switch_tv_color"] = colour ? "false" : "true";
			explicit_options_.insert("switch_tv_color");
			console.set_switch_is_enabled(Switch::Colour, colour);
		}
		break;
	// The caller passes only 288 to 292, so what is left here is 291 for the left difficulty and
	// 292 for the right.
	default:
		if(pressed) {
			const char *const key = code == 291 ? "switch_left_difficulty" : "switch_right_difficulty";
			const bool a = option_value(key, "B") == "A";
			options_[key] = a ? "B" : "A";
			explicit_options_.insert(key);
			console.set_switch_is_enabled(code == 291 ? Switch::LeftPlayerDifficulty : Switch::RightPlayerDifficulty,
			                              a);
		}
		break;
	}
}

void BRMSession::send_input(const CoreInputRecord &record) {
	std::lock_guard lock(lock_);
	// The kind is checked as a plain number before it is cast to the enumeration below.
	if(!machine_ || record.kind < 1 || record.kind > 8) return;
	const bool pressed = record.pressed != 0;
	auto *const keyboard_machine = machine_->keyboard_machine();
	const auto press = [&](Key key) {
		if(keyboard_machine) keyboard_machine->get_keyboard().set_key_pressed(key, 0, pressed, false);
	};
	// Gives null both for a machine without joysticks and for a number past the last stick, so
	// callers test one result.
	const auto joystick = [&](size_t number) -> Inputs::Joystick * {
		auto *const joysticks = machine_->joystick_machine();
		if(!joysticks) return nullptr;
		const auto &sticks = joysticks->get_joysticks();
		return number < sticks.size() ? sticks[number].get() : nullptr;
	};
	// A negative index counts as the first joystick.
	const size_t index = size_t(std::max(record.index, 0));

	switch(CoreInputKind(record.kind)) {
	case CoreInputKind::Key: {
		Key key;
		// A negative code becomes a very large unsigned number and fails the table's bound check.
		if(hid_usage_to_key(uint32_t(record.code), key)) press(key);
	} break;

	case CoreInputKind::KeyCode: {
		const int code = record.code;
		// Masking out 0x13 folds the two keypads together and leaves 256 to 267 and 272 to 283;
		// 268 to 271 mask to 268 and are refused. Code 275 is 0x113: it masks to 256, its low four
		// bits give symbol 3, and being above 271 it goes to joystick 1. The lower range uses the
		// record's own index.
		if((code & ~0x13) >= 256 && (code & ~0x13) <= 267 && code >= 256 && code <= 283) {
			static constexpr char32_t keypad[] = U"0123456789*#";
			const size_t number = code <= 271 ? index : 1;
			const size_t symbol = size_t(code & 0xf);
			if(auto *const stick = joystick(number); stick && symbol < 12) {
				stick->set_input(Inputs::Joystick::Input(keypad[symbol]), pressed);
			}
			break;
		}
		if(code == 304 || code == 305) {
			press(code == 304 ? Key::Enter : Key::Escape);
			break;
		}
		// On a machine without console switches these codes go on to the key lookups below.
		if(code >= 288 && code <= 292) {
			if(auto *const console = machine_->console_switches()) {
				console_switch(*console, code, pressed);
				break;
			}
		}
		// Each press flips the deck between playing and stopped, and the option is kept in step
		// with it.
		if(code == 320 && pressed) {
			if(auto *const deck = machine_->tape_deck()) {
				const bool playing = deck->get_tape_is_playing();
				deck->set_tape_is_playing(!playing);
				options_["tape_playing"] = playing ? "false" : "true";
				break;
			}
		}
		Key key;
		// Codes in the named range are looked up in the machine's own key names; other codes are
		// read as HID usages.
		if(code >= MachineTypes::NamedKeys::FirstCode && code <= 345) {
			if(keyboard_machine) press(keyboard_machine->named_keys().for_code(code));
		} else if(hid_usage_to_key(uint32_t(code), key)) {
			press(key);
		}
	} break;

	case CoreInputKind::MouseMotion:
		if(auto *const mouse = machine_->mouse_machine()) mouse->get_mouse().move(rounded(record.x), rounded(record.y));
		break;

	case CoreInputKind::Pointer: {
		auto *const mouse = machine_->mouse_machine();
		if(!mouse) break;
		// Positions arrive as fractions of the frame, while the mouse takes relative moves. In a
		// frame 640 wide, going from 0.25 to 0.5 is 160 to 320, a move of 160.
		const double x = double(frame_width_) * double(record.x);
		const double y = double(frame_height_) * double(record.y);
		// A negative stored position means there is no earlier one, so this record only sets the
		// reference and moves nothing.
		if(last_pointer_x_ >= 0.0 && last_pointer_y_ >= 0.0) {
			mouse->get_mouse().move(rounded(x - last_pointer_x_), rounded(y - last_pointer_y_));
		}
		last_pointer_x_ = x;
		last_pointer_y_ = y;
	} break;

	case CoreInputKind::MouseButton:
		if(auto *const mouse = machine_->mouse_machine()) mouse->get_mouse().set_button_pressed(record.code, pressed);
		break;

	case CoreInputKind::Value:
		break;

	case CoreInputKind::Joystick: {
		using Input = Inputs::Joystick::Input;
		auto *const stick = joystick(index);
		// Codes 8 and 9 need a joystick at this index too, even where they end up working a
		// console switch.
		if(!stick || record.code < 0 || record.code > 9) break;
		switch(record.code) {
		case 0:
			stick->set_input(Input(Input::Up), pressed);
			break;
		case 1:
			stick->set_input(Input(Input::Down), pressed);
			break;
		case 2:
			stick->set_input(Input(Input::Left), pressed);
			break;
		case 3:
			stick->set_input(Input(Input::Right), pressed);
			break;
		case 8: {
			// A console's front-panel button: its Reset switch, or the key that stands for it.
			std::optional<Key> console_button;
			// The named keys are asked first, but a console's Reset switch takes precedence over
			// the key; with neither, the button acts as fire button 0.
			if(keyboard_machine) console_button = keyboard_machine->named_keys().console_button;
			if(auto *const console = machine_->console_switches()) {
				console->set_switch_is_enabled(MachineTypes::ConsoleSwitches::Switch::Reset, pressed);
			} else if(console_button) {
				press(*console_button);
			} else {
				stick->set_input(Input(Input::Fire, 0), pressed);
			}
		} break;
		case 9:
			if(auto *const console = machine_->console_switches()) {
				console->set_switch_is_enabled(MachineTypes::ConsoleSwitches::Switch::Select, pressed);
			}
			break;
		default:
			// Codes 4 to 7 are fire buttons 0 to 3, so code 6 presses button 2.
			stick->set_input(Input(Input::Fire, size_t(record.code - 4)), pressed);
			break;
		}
	} break;

	case CoreInputKind::Axis: {
		using Input = Inputs::Joystick::Input;
		auto *const stick = joystick(index);
		if(!stick) break;
		// Maps -1 to 1 onto 0 to 1, with a centred stick at 0.5.
		float value = record.value * 0.5f + 0.5f;
		value = std::min(value, 1.0f);
		// Written as a negated comparison so that a value that is not a number, which passes
		// through the minimum above, also becomes 0.
		if(!(value >= 0.0f)) value = 0.0f;
		if(record.code == 0) stick->set_input_value(Input(Input::Horizontal), value);
		if(record.code == 1) stick->set_input_value(Input(Input::Vertical), value);
	} break;
	}
}

void BRMSession::release_all_input() {
	std::lock_guard lock(lock_);
	if(!machine_) return;
	if(auto *const keyboard = machine_->keyboard_machine()) keyboard->get_keyboard().reset_all_keys();
	if(auto *const mouse = machine_->mouse_machine()) mouse->get_mouse().reset_all_buttons();
	if(auto *const joysticks = machine_->joystick_machine()) {
		for(const auto &stick : joysticks->get_joysticks())
			stick->reset_all_inputs();
	}
	// Forgetting the position keeps the next pointer record from moving the mouse by the whole
	// distance from the old one.
	last_pointer_x_ = last_pointer_y_ = -1.0;
}

} // namespace vy_brm
