/*
 * Turns host key events into ASCII codes held in a latch whose bit 7 is the strobe, with the II
 * and the IIe differing in case, shift, control and repeat. An event first passes the tests for
 * REPT, reset and the modifiers; what remains is translated by character_for and then latched or
 * released. Clearing the strobe leaves the code readable and moves any text being typed on by a
 * step. host_keys_for searches the same translation in reverse, so a change to character_for
 * changes its answers too.
 */
#include "machines/appleii/Keyboard.hpp"

#include <set>

namespace Apple::II {

namespace {

using Key = Inputs::Keyboard::Key;

// The character a key gives on a US keyboard, unshifted and shifted; 0 for none.
struct USKey {
	char plain, shifted;
};

// The range tests need each row's enumerators to be consecutive and in keyboard order, as the
// offset from the row's first key indexes the string. Taking 0x20 from a lower-case letter gives
// its capital: 'q', 0x71, becomes 'Q', 0x51.
USKey us_key(Key key) {
	if(key >= Key::Q && key <= Key::P) {
		constexpr char row[] = "qwertyuiop";
		const char c = row[int(key) - int(Key::Q)];
		return {c, char(c - 0x20)};
	}
	if(key >= Key::A && key <= Key::L) {
		constexpr char row[] = "asdfghjkl";
		const char c = row[int(key) - int(Key::A)];
		return {c, char(c - 0x20)};
	}
	if(key >= Key::Z && key <= Key::M) {
		constexpr char row[] = "zxcvbnm";
		const char c = row[int(key) - int(Key::Z)];
		return {c, char(c - 0x20)};
	}
	if(key >= Key::k1 && key <= Key::k0) {
		constexpr char plain[] = "1234567890", shifted[] = "!@#$%^&*()";
		const int index = int(key) - int(Key::k1);
		return {plain[index], shifted[index]};
	}
	switch(key) {
	default:
		return {0, 0};
	case Key::BackTick:
		return {'`', '~'};
	case Key::Hyphen:
		return {'-', '_'};
	case Key::Equals:
		return {'=', '+'};
	case Key::OpenSquareBracket:
		return {'[', '{'};
	case Key::CloseSquareBracket:
		return {']', '}'};
	case Key::Backslash:
		return {'\\', '|'};
	case Key::Semicolon:
		return {';', ':'};
	case Key::Quote:
		return {'\'', '"'};
	case Key::Comma:
		return {',', '<'};
	case Key::FullStop:
		return {'.', '>'};
	case Key::ForwardSlash:
		return {'/', '?'};
	case Key::KeypadSlash:
		return {'/', '/'};
	case Key::KeypadAsterisk:
		return {'*', '*'};
	case Key::KeypadMinus:
		return {'-', '-'};
	case Key::KeypadPlus:
		return {'+', '+'};
	case Key::KeypadEquals:
		return {'=', '='};
	case Key::KeypadDecimalPoint:
		return {'.', '.'};
	case Key::KeypadEnter:
		return {'\r', '\r'};
	case Key::Keypad0:
		return {'0', '0'};
	case Key::Keypad1:
		return {'1', '1'};
	case Key::Keypad2:
		return {'2', '2'};
	case Key::Keypad3:
		return {'3', '3'};
	case Key::Keypad4:
		return {'4', '4'};
	case Key::Keypad5:
		return {'5', '5'};
	case Key::Keypad6:
		return {'6', '6'};
	case Key::Keypad7:
		return {'7', '7'};
	case Key::Keypad8:
		return {'8', '8'};
	case Key::Keypad9:
		return {'9', '9'};
	}
}

// The II's shift: its own legends on the digit and punctuation keys, which are a US keyboard's.
int ii_shifted(int c) {
	switch(c) {
	case '\'':
		return '"';
	case ',':
		return '<';
	case '.':
		return '>';
	case '/':
		return '?';
	case '0':
		return ')';
	case '1':
		return '!';
	case '2':
		return '@';
	case '3':
		return '#';
	case '4':
		return '$';
	case '5':
		return '%';
	case '6':
		return '^';
	case '7':
		return '&';
	case '8':
		return '*';
	case '9':
		return '(';
	case ';':
		return ':';
	case '=':
		return '+';
	default:
		return c;
	}
}

constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }

bool is_rept_key(Key key) { return key >= Key::F1 && key <= Key::F11; }
bool is_reset_key(Key key) {
	switch(key) {
	case Key::F12:
	case Key::PrintScreen:
	case Key::ScrollLock:
	case Key::Pause:
	case Key::Insert:
	case Key::Home:
	case Key::PageUp:
	case Key::End:
	case Key::PageDown:
		return true;
	default:
		return false;
	}
}

} // namespace

Keyboard::Keyboard(bool is_iie, ResetDelegate &delegate)
    : Inputs::Keyboard(std::set<Key>{}), is_iie_(is_iie), reset_delegate_(delegate) {
	latched_by_key_.fill(-1);
}

// Returns -1 for a key that gives no character. Keys decided in the switch ignore the host's value
// and both modifiers.
int Keyboard::character_for(Key key, char value, bool shift, bool control) const {
	switch(key) {
	case Key::Escape:
		return 0x1b;
	case Key::Backspace:
		return is_iie_ ? 0x7f : -1;
	case Key::Tab:
		return is_iie_ ? 0x09 : -1;
	case Key::Enter:
		return 0x0d;
	case Key::Space:
		return 0x20;
	case Key::Left:
		return 0x08;
	case Key::Right:
		return 0x15;
	case Key::Up:
		return 0x0b;
	case Key::Down:
		return 0x0a;
	case Key::LeftShift:
	case Key::RightShift:
	case Key::LeftControl:
	case Key::LeftAlt:
	case Key::RightAlt:
	case Key::LeftMeta:
	case Key::RightMeta:
		return -1;
	default:
		if(is_rept_key(key) || is_reset_key(key)) return -1;
		break;
	}

	// Going through uint8_t keeps a negative char from being taken for the -1 that means no
	// character.
	int c = uint8_t(value);
	if(!c) {
		// No character from the host: the key's legend, shifted by the IIe's own shift; the II's
		// shift works on the unshifted character below.
		const USKey legends = us_key(key);
		c = uint8_t((is_iie_ && shift) ? legends.shifted : legends.plain);
		if(!c) return -1;
	}

	if(is_iie_) {
		// Control keeps the low five bits, so 'c' (0x63) and 'C' (0x43) both give 0x03.
		if(control && (is_lower(c) || is_upper(c))) c &= 0x1f;
		return c;
	}
	// Folding to capitals must come first, because the control test below accepts only capitals:
	// 'c' becomes 0x43, then 0x03.
	if(is_lower(c)) c &= ~0x20;
	if(control && is_upper(c)) c &= ~0x40;
	if(shift) c = ii_shifted(c);
	return c;
}

bool Keyboard::set_key_pressed(Key key, char value, bool is_pressed, bool is_repeat) {
	// The II's keyboard repeats only while REPT is held; the IIe's repeats of its own accord.
	if(!is_iie_ && is_repeat && !repeat_is_pressed_) return true;

	if(is_rept_key(key)) {
		repeat_is_pressed_ = is_pressed;
		// A fresh press of REPT latches the last character again even if its key is up; REPT's own
		// repeats do so only while that character is held.
		if(is_iie_ || !is_pressed || (is_repeat && !character_is_pressed_)) return true;
		keyboard_input_ = uint8_t(last_pressed_character_ | 0x80);
		return true;
	}
	if(is_reset_key(key)) {
		reset_delegate_.keyboard_did_change_reset(is_pressed);
		return true;
	}
	switch(key) {
	case Key::LeftShift:
	case Key::RightShift:
		shift_is_pressed_ = is_pressed;
		return true;
	case Key::LeftControl:
		control_is_pressed_ = is_pressed;
		return true;
	case Key::LeftAlt:
	case Key::RightMeta:
		// False tells the caller that the key was not used: the II has no Apple keys.
		if(!is_iie_) return false;
		open_apple_is_pressed_ = is_pressed;
		return true;
	case Key::LeftMeta:
	case Key::RightAlt:
		if(!is_iie_) return false;
		closed_apple_is_pressed_ = is_pressed;
		return true;
	default:
		break;
	}

	const auto index = size_t(key);
	// With shift and 1 held, '!' is latched; if shift goes up first, translating the 1 again would
	// give '1', which would not match the latch, and the key would seem to stay down.
	if(!is_pressed && index < latched_by_key_.size() && latched_by_key_[index] >= 0) {
		// Released: the character this key latched, whatever the modifiers say now.
		const auto character = uint8_t(latched_by_key_[index]);
		latched_by_key_[index] = -1;
		release(character);
		return true;
	}

	// A release with no latched character on record also comes here, and is translated with the
	// present modifiers.
	const int character = character_for(key, value, shift_is_pressed_, control_is_pressed_);
	if(character < 0) return false;
	if(is_pressed) {
		latch(uint8_t(character), key);
	} else {
		release(uint8_t(character));
	}
	return true;
}

// The newest key wins the latch, while each key's own character is kept for its release.
void Keyboard::latch(uint8_t character, Key key) {
	last_pressed_character_ = character;
	character_is_pressed_ = true;
	keyboard_input_ = uint8_t(character | 0x80);
	key_is_down_ = true;
	if(size_t(key) < latched_by_key_.size()) latched_by_key_[size_t(key)] = character;
}

// Only the newest character's release counts: with A held and then B, letting go of A changes
// neither flag. The strobe is masked off because it may or may not have been cleared by now.
void Keyboard::release(uint8_t character) {
	if(character == last_pressed_character_) character_is_pressed_ = false;
	if(character == (keyboard_input_ & 0x7f)) key_is_down_ = false;
}

// The latch and the last character are left alone, so a code still waiting can be read, and text
// being typed carries on.
void Keyboard::reset_all_keys() {
	key_is_down_ = false;
	open_apple_is_pressed_ = closed_apple_is_pressed_ = false;
	character_is_pressed_ = false;
	repeat_is_pressed_ = shift_is_pressed_ = control_is_pressed_ = false;
	latched_by_key_.fill(-1);
}

void Keyboard::clear_strobe() {
	keyboard_input_ &= 0x7f;
	if(typed_text_ && !typed_text_->advance()) typed_text_.reset();
}

// An empty string leaves text already being typed undisturbed; any other replaces it.
void Keyboard::type_string(const std::u32string &text) {
	if(text.empty()) return;
	typed_text_ = std::make_unique<Utility::TextFeeder>(text, true);
}

// Gives one key, or left shift and a key, or nothing if no such press makes the character; on the
// II, 'a' gives nothing, as letters come out as capitals.
std::vector<Inputs::Keyboard::Key> Keyboard::host_keys_for(char32_t character) const {
	const int wanted = character == U'\n' ? 0x0d : int(character);
	if(wanted < 0 || wanted > 0x7f) return {};
	// Unshifted keys are tried first, so shift is asked for only when needed: 'A' is the A key
	// alone on the II, but shift and A on the IIe.
	for(const bool shift : {false, true}) {
		for(size_t index = 0; index < KeyCount; ++index) {
			const auto key = Key(index);
			// A host value of 0 forces the use of the US legends.
			if(character_for(key, 0, shift, false) != wanted) continue;
			if(shift) return {Key::LeftShift, key};
			return {key};
		}
	}
	return {};
}

} // namespace Apple::II
