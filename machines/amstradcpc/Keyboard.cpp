/*
 * Translates host input into the CPC's matrix codes by two separate routes. Live key presses go
 * through an array built at compile time and indexed by host key, one code per key. Typed text
 * goes through a map built on first use, which gives each character the codes to press in order.
 * The two tables share only the code format, so a change to one does not carry over to the other.
 */
#include "machines/amstradcpc/Keyboard.hpp"

#include "machines/amstradcpc/AmstradCPC.hpp"

#include <array>

namespace AmstradCPC {

namespace {

using Key = Inputs::Keyboard::Key;
// Marks a host key that has no CPC counterpart.
constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// Indexed by host key, Escape to KeypadEquals. The function keys land on the CPC's numeric keypad, which
// is where its own function keys are.
constexpr auto host_keys = [] {
	// Sized so that KeypadEquals is the last valid index. A later key added to the list below
	// would index past the array, which constant evaluation rejects at compile time.
	std::array<uint16_t, size_t(Key::KeypadEquals) + 1> table{};
	// Zero cannot stand for "unmapped": it is key(0, 0), the code of cursor up, so every slot
	// starts as None instead.
	table.fill(None);
	// Codes may repeat, since several host keys can work one CPC key: F9 and Keypad9 both give
	// key(0, 3), which is 0x03. The pairing does not follow the host's legends: the host's
	// CloseSquareBracket gives key(2, 1), which types '[' on the CPC.
	const std::pair<Key, uint16_t> keys[] = {
	    {Key::Up, key(0, 0)},
	    {Key::Right, key(0, 1)},
	    {Key::Down, key(0, 2)},
	    {Key::F9, key(0, 3)},
	    {Key::Keypad9, key(0, 3)},
	    {Key::F6, key(0, 4)},
	    {Key::Keypad6, key(0, 4)},
	    {Key::F3, key(0, 5)},
	    {Key::Keypad3, key(0, 5)},
	    {Key::KeypadEnter, key(0, 6)},
	    {Key::Left, key(1, 0)},
	    {Key::BackTick, key(1, 1)},
	    {Key::F7, key(1, 2)},
	    {Key::Keypad7, key(1, 2)},
	    {Key::F8, key(1, 3)},
	    {Key::Keypad8, key(1, 3)},
	    {Key::F5, key(1, 4)},
	    {Key::Keypad5, key(1, 4)},
	    {Key::F1, key(1, 5)},
	    {Key::Keypad1, key(1, 5)},
	    {Key::F2, key(1, 6)},
	    {Key::Keypad2, key(1, 6)},
	    {Key::F10, key(1, 7)},
	    {Key::Keypad0, key(1, 7)},
	    {Key::F12, key(2, 0)},
	    {Key::CloseSquareBracket, key(2, 1)},
	    {Key::Enter, key(2, 2)},
	    {Key::F11, key(2, 3)},
	    {Key::Hash, key(2, 3)},
	    {Key::F4, key(2, 4)},
	    {Key::Keypad4, key(2, 4)},
	    {Key::LeftShift, KeyShift},
	    {Key::RightShift, KeyShift},
	    {Key::Backslash, key(2, 6)},
	    {Key::LeftControl, KeyControl},
	    {Key::RightControl, KeyControl},
	    {Key::LeftAlt, KeyControl},
	    {Key::RightAlt, KeyControl},
	    {Key::LeftMeta, KeyControl},
	    {Key::RightMeta, KeyControl},
	    {Key::Equals, key(3, 0)},
	    {Key::Hyphen, key(3, 1)},
	    {Key::KeypadMinus, key(3, 1)},
	    {Key::KeypadEquals, key(3, 1)},
	    {Key::OpenSquareBracket, key(3, 2)},
	    {Key::P, key(3, 3)},
	    {Key::Quote, key(3, 4)},
	    {Key::KeypadPlus, key(3, 4)},
	    {Key::Semicolon, key(3, 5)},
	    {Key::KeypadAsterisk, key(3, 5)},
	    {Key::ForwardSlash, key(3, 6)},
	    {Key::KeypadSlash, key(3, 6)},
	    {Key::FullStop, key(3, 7)},
	    {Key::KeypadDecimalPoint, key(3, 7)},
	    {Key::k0, key(4, 0)},
	    {Key::k9, key(4, 1)},
	    {Key::O, key(4, 2)},
	    {Key::I, key(4, 3)},
	    {Key::L, key(4, 4)},
	    {Key::K, key(4, 5)},
	    {Key::M, key(4, 6)},
	    {Key::Comma, key(4, 7)},
	    {Key::k8, key(5, 0)},
	    {Key::k7, key(5, 1)},
	    {Key::U, key(5, 2)},
	    {Key::Y, key(5, 3)},
	    {Key::H, key(5, 4)},
	    {Key::J, key(5, 5)},
	    {Key::N, key(5, 6)},
	    {Key::Space, key(5, 7)},
	    {Key::k6, key(6, 0)},
	    {Key::k5, key(6, 1)},
	    {Key::R, key(6, 2)},
	    {Key::T, key(6, 3)},
	    {Key::G, key(6, 4)},
	    {Key::F, key(6, 5)},
	    {Key::B, key(6, 6)},
	    {Key::V, key(6, 7)},
	    {Key::k4, key(7, 0)},
	    {Key::k3, key(7, 1)},
	    {Key::E, key(7, 2)},
	    {Key::W, key(7, 3)},
	    {Key::S, key(7, 4)},
	    {Key::D, key(7, 5)},
	    {Key::C, key(7, 6)},
	    {Key::X, key(7, 7)},
	    {Key::k1, key(8, 0)},
	    {Key::k2, key(8, 1)},
	    {Key::Escape, key(8, 2)},
	    {Key::Q, key(8, 3)},
	    {Key::Tab, key(8, 4)},
	    {Key::A, key(8, 5)},
	    {Key::CapsLock, key(8, 6)},
	    {Key::Z, key(8, 7)},
	    {Key::Backspace, key(9, 7)},
	    {Key::KeypadClear, key(9, 7)},
	};
	// A host key listed twice would keep only its last code, without any warning.
	for(const auto &[host, code] : keys)
		table[size_t(host)] = code;
	return table;
}();

// Each character with the key that types it, alone or after Shift.
const Utility::CharacterMapper::KeySequences &sequences() {
	// Built by the first call and kept for the life of the program, so the returned reference
	// stays valid.
	static const Utility::CharacterMapper::KeySequences table = [] {
		struct Row {
			uint16_t code;
			// Zero in `shifted` means that Shift adds no character worth listing for this key.
			char32_t alone, shifted;
		};
		// These are the characters the CPC itself produces, so Shift with 2 gives '"' and Shift
		// with 0 gives '_'.
		const Row rows[] = {
		    {key(2, 1), U'[', U'{'},           {key(2, 2), U'\r', 0},
		    {key(2, 3), U']', U'}'},           {key(2, 6), U'\\', 0},
		    {key(3, 0), U'\u2191', U'\u00a3'}, {key(3, 1), U'-', U'='},
		    {key(3, 2), U'@', U'|'},           {key(3, 3), U'p', U'P'},
		    {key(3, 4), U';', U'+'},           {key(3, 5), U':', U'*'},
		    {key(3, 6), U'/', U'?'},           {key(3, 7), U'.', U'>'},
		    {key(4, 0), U'0', U'_'},           {key(4, 1), U'9', U')'},
		    {key(4, 2), U'o', U'O'},           {key(4, 3), U'i', U'I'},
		    {key(4, 4), U'l', U'L'},           {key(4, 5), U'k', U'K'},
		    {key(4, 6), U'm', U'M'},           {key(4, 7), U',', U'<'},
		    {key(5, 0), U'8', U'('},           {key(5, 1), U'7', U'\''},
		    {key(5, 2), U'u', U'U'},           {key(5, 3), U'y', U'Y'},
		    {key(5, 4), U'h', U'H'},           {key(5, 5), U'j', U'J'},
		    {key(5, 6), U'n', U'N'},           {key(5, 7), U' ', 0},
		    {key(6, 0), U'6', U'&'},           {key(6, 1), U'5', U'%'},
		    {key(6, 2), U'r', U'R'},           {key(6, 3), U't', U'T'},
		    {key(6, 4), U'g', U'G'},           {key(6, 5), U'f', U'F'},
		    {key(6, 6), U'b', U'B'},           {key(6, 7), U'v', U'V'},
		    {key(7, 0), U'4', U'$'},           {key(7, 1), U'3', U'#'},
		    {key(7, 2), U'e', U'E'},           {key(7, 3), U'w', U'W'},
		    {key(7, 4), U's', U'S'},           {key(7, 5), U'd', U'D'},
		    {key(7, 6), U'c', U'C'},           {key(7, 7), U'x', U'X'},
		    {key(8, 0), U'1', U'!'},           {key(8, 1), U'2', U'"'},
		    {key(8, 3), U'q', U'Q'},           {key(8, 5), U'a', U'A'},
		    {key(8, 7), U'z', U'Z'},           {key(9, 7), U'\b', 0},
		};
		Utility::CharacterMapper::KeySequences result;
		for(const auto &row : rows) {
			// For the row of key(8, 5), 'a' becomes {0x85} and 'A' becomes {0x25, 0x85}. Shift has
			// to come first so that it is already held when the key registers.
			result[row.alone] = {row.code};
			// Without the test, the rows with no shifted character would all write an entry for
			// character 0.
			if(row.shifted) result[row.shifted] = {KeyShift, row.code};
		}
		// Line feed presses the same key as the carriage return in the table, so text with either
		// line ending can be typed.
		result[U'\n'] = {key(2, 2)};
		// The CPC's character 0x5E, ASCII's caret, is the arrow on that key; tab has a key of its own.
		result[U'^'] = {key(3, 0)};
		result[U'\t'] = {key(8, 4)};
		return result;
	}();
	return table;
}

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Key key) const {
	const auto index = size_t(key);
	// Host keys numbered beyond the table are reported as unmapped rather than read from outside
	// it.
	return index < host_keys.size() ? host_keys[index] : None;
}

MachineTypes::NamedKeys KeyboardMapper::named_keys() const { return Machine::named_keys; }

// Characters with no entry, such as '~', are left to lookup_sequence to answer for.
Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences(), character);
}

} // namespace AmstradCPC
