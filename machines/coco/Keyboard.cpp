/*
 * Turns input into matrix codes in two ways: a host key gives one code, and a character gives a
 * sequence of codes. Both use the same helpers for letters and digits, so a change to either
 * helper moves those keys in both. The character table is built once at start-up and is constant
 * from then on.
 */
#include "machines/coco/Keyboard.hpp"

#include <utility>

namespace Tandy::CoCo::Keyboard {

namespace {

// The letters' positions: A is column 1 of row 0, and they run on in column-then-row order.
constexpr uint16_t letter(char32_t upper_case) {
	const int index = int(upper_case - U'A') + 1;
	// 'A' has index 1, so column 1 of row 0; 'Z' has 26, so column 2 of row 3. Lower-case input
	// would land in the wrong rows, so callers pass capitals.
	return key(index & 7, index >> 3);
}

// Ten digits overflow an eight-column row: 7 is column 7 of row 4, and 8 is column 0 of row 5.
constexpr uint16_t digit(int value) { return key(value & 7, 4 + (value >> 3)); }

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key host) const {
	using Key = Inputs::Keyboard::Key;
	switch(host) {
	case Key::Escape:
		return KeyBreak;
	case Key::k1:
	case Key::k2:
	case Key::k3:
	case Key::k4:
	case Key::k5:
	case Key::k6:
	case Key::k7:
	case Key::k8:
	case Key::k9:
		// This needs k1 to k9 to be consecutive in the host's enumeration.
		return digit(int(host) - int(Key::k1) + 1);
	case Key::k0:
		return digit(0);
	case Key::Hyphen:
		return key(2, 5); // ':'
	case Key::Equals:
		return key(5, 5); // '-'
	case Key::Backspace:
	case Key::Left:
		return key(5, 3);
	case Key::Right:
		return key(6, 3);
	case Key::Up:
		return key(3, 3);
	case Key::Down:
		return key(4, 3);
	case Key::OpenSquareBracket:
		return KeyClear;
	case Key::Semicolon:
		return key(3, 5);
	case Key::Enter:
		return KeyEnter;
	case Key::LeftShift:
	case Key::RightShift:
		return KeyShift;
	case Key::Comma:
		return key(4, 5);
	case Key::FullStop:
		return key(6, 5);
	case Key::ForwardSlash:
		return key(7, 5);
	case Key::Space:
		return key(7, 3);

	default:
		break;
	}

	using enum Inputs::Keyboard::Key;
	// Searching a table means the letters need not be consecutive in the enumeration.
	constexpr Key letters[] = {A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z};
	for(int index = 0; index < 26; index++) {
		if(letters[index] == host) return letter(char32_t(U'A' + index));
	}
	return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
}

namespace {

Utility::CharacterMapper::KeySequences character_table() {
	Utility::CharacterMapper::KeySequences sequences;
	sequences.max_load_factor(1.0f);
	sequences[U'\n'] = {KeyEnter};
	sequences[U'\r'] = {KeyEnter};
	sequences[U' '] = {key(7, 3)};
	sequences[U'@'] = {key(0, 0)};
	for(int value = 0; value < 10; value++)
		sequences[char32_t(U'0' + value)] = {digit(value)};
	// Shifted digits give ! " # $ % & ' ( ).
	for(int value = 1; value < 10; value++)
		sequences[char32_t(U'!' + value - 1)] = {KeyShift, digit(value)};
	for(char32_t c = U'A'; c <= U'Z'; c++) {
		// A capital is Shift with the letter's key; the small letter is the key alone.
		sequences[c] = {KeyShift, letter(c)};
		sequences[c - U'A' + U'a'] = {letter(c)};
	}
	// The order matters: the pairs take columns 2 to 7 of row 5 in turn, after 8 and 9 in columns
	// 0 and 1.
	const std::pair<char32_t, char32_t> punctuation[] = {
	    {U':', U'*'}, {U';', U'+'}, {U',', U'<'}, {U'-', U'='}, {U'.', U'>'}, {U'/', U'?'},
	};
	int column = 2;
	for(const auto &[plain, shifted] : punctuation) {
		sequences[plain] = {key(column, 5)};
		sequences[shifted] = {KeyShift, key(column, 5)};
		column++;
	}
	return sequences;
}

const Utility::CharacterMapper::KeySequences sequences = character_table();

} // namespace

Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences, character);
}

} // namespace Tandy::CoCo::Keyboard
