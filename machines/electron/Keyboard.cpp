/*
 * Translates host input to the Electron's key codes by two separate routes. Key presses go through
 * KeyboardMapper, which indexes a table built at compile time; characters to be typed go through
 * CharacterMapper, which looks up a map of key sequences built on first use. Both tables spell out
 * matrix codes independently, so a changed key position has to be changed in each.
 */
#include "machines/electron/Keyboard.hpp"

#include "machines/electron/Electron.hpp"

#include <array>

namespace Electron {

namespace {

using HostKey = Inputs::Keyboard::Key;
constexpr uint16_t NotMapped = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// Host key to matrix position, indexed by the host key's value from Escape to Keypad0.
constexpr std::array<uint16_t, 104> host_table = [] {
	std::array<uint16_t, 104> table{};
	// Value-initialised entries are 0, which is not the unmapped marker, so the fill must come
	// before any set; host keys not set below, such as F11, keep NotMapped.
	table.fill(NotMapped);
	const auto set = [&](HostKey key, uint16_t code) { table[size_t(key)] = code; };

	// Relies on the host's F1 to F10 having consecutive values. Codes run from 0xfe00 to 0xfe09;
	// an eleventh pass would produce 0xfe0a, which is Break.
	for(int k = 0; k < 10; ++k)
		set(HostKey(int(HostKey::F1) + k), uint16_t(Key::F1 + k));
	set(HostKey::F12, Key::Break);

	set(HostKey::Right, 0x01);
	set(HostKey::BackTick, 0x02);
	set(HostKey::Backslash, 0x02);
	set(HostKey::Space, Key::Space);
	set(HostKey::Left, 0x11);
	set(HostKey::Down, 0x12);
	set(HostKey::Enter, Key::Return);
	set(HostKey::KeypadEnter, Key::Return);
	set(HostKey::Backspace, 0x18);
	set(HostKey::Delete, 0x18);
	set(HostKey::Hyphen, 0x21);
	set(HostKey::KeypadMinus, 0x21);
	set(HostKey::Up, 0x22);
	set(HostKey::Quote, 0x24);
	set(HostKey::KeypadPlus, 0x24);
	set(HostKey::P, 0x32);
	set(HostKey::Semicolon, 0x34);
	set(HostKey::ForwardSlash, 0x38);
	set(HostKey::O, 0x42);
	set(HostKey::L, 0x44);
	set(HostKey::FullStop, 0x48);
	set(HostKey::I, 0x52);
	set(HostKey::K, 0x54);
	set(HostKey::Comma, 0x58);
	set(HostKey::U, 0x62);
	set(HostKey::J, 0x64);
	set(HostKey::M, 0x68);
	set(HostKey::Y, 0x72);
	set(HostKey::H, 0x74);
	set(HostKey::N, 0x78);
	set(HostKey::T, 0x82);
	set(HostKey::G, 0x84);
	set(HostKey::B, 0x88);
	set(HostKey::R, 0x92);
	set(HostKey::F, 0x94);
	set(HostKey::V, 0x98);
	set(HostKey::E, 0xa2);
	set(HostKey::D, 0xa4);
	set(HostKey::C, 0xa8);
	set(HostKey::W, 0xb2);
	set(HostKey::S, 0xb4);
	set(HostKey::X, 0xb8);
	set(HostKey::Q, 0xc2);
	set(HostKey::A, 0xc4);
	set(HostKey::Z, 0xc8);

	// Digits run down the columns: 0 in column 3, then 9 in 4 up to 1 in 12; the keypad's press the same.
	const HostKey digits[] = {HostKey::k0, HostKey::k1, HostKey::k2, HostKey::k3, HostKey::k4,
	                          HostKey::k5, HostKey::k6, HostKey::k7, HostKey::k8, HostKey::k9};
	const HostKey keypad[] = {HostKey::Keypad0, HostKey::Keypad1, HostKey::Keypad2, HostKey::Keypad3, HostKey::Keypad4,
	                          HostKey::Keypad5, HostKey::Keypad6, HostKey::Keypad7, HostKey::Keypad8, HostKey::Keypad9};
	for(int d = 0; d < 10; ++d) {
		// For example, 9 gives column 4 and code 0x41, 1 gives column 12 and 0xc1, and 0 takes the
		// exception, 0x31.
		const uint16_t code = uint16_t(((d ? 13 - d : 3) << 4) | 1);
		set(digits[d], code);
		set(keypad[d], code);
	}

	set(HostKey::Escape, Key::Escape);
	for(const auto key : {HostKey::Tab, HostKey::LeftAlt, HostKey::RightAlt, HostKey::LeftMeta, HostKey::RightMeta})
		set(key, Key::Func);
	set(HostKey::CapsLock, Key::Control);
	set(HostKey::LeftControl, Key::Control);
	set(HostKey::RightControl, Key::Control);
	set(HostKey::LeftShift, Key::Shift);
	set(HostKey::RightShift, Key::Shift);
	return table;
}();

using Sequences = Utility::CharacterMapper::KeySequences;

// The function-local static is built once, on the first call, and the reference stays good for
// later lookups.
const Sequences &sequences() {
	static const Sequences table = [] {
		Sequences map;
		const uint16_t letters[26] = {0xc4, 0x88, 0xa8, 0xa4, 0xa2, 0x94, 0x84, 0x74, 0x52, 0x64, 0x54, 0x44, 0x68,
		                              0x78, 0x42, 0x32, 0xc2, 0x92, 0xb4, 0x82, 0x62, 0x98, 0xb2, 0xb8, 0x72, 0xc8};
		// Capitals are the bare key and lower case takes Shift, the reverse of a typical host: 'A'
		// is 0xc4 alone, 'a' is Shift then 0xc4.
		for(int c = 0; c < 26; ++c) {
			map[char32_t('A' + c)] = {letters[c]};
			map[char32_t('a' + c)] = {Key::Shift, letters[c]};
		}

		// Indexed by digit, so '@' comes first, as Shift with 0, and '!' is Shift with 1.
		const char32_t shifted_digits[] = {U'@', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')'};
		for(int d = 0; d < 10; ++d) {
			const uint16_t code = uint16_t(((d ? 13 - d : 3) << 4) | 1);
			map[char32_t('0' + d)] = {code};
			map[shifted_digits[d]] = {Key::Shift, code};
		}

		const std::pair<char32_t, uint16_t> alone[] = {
		    {U' ', 0x08}, {U'\b', 0x18}, {U'\n', 0x14}, {U'\r', 0x14}, {U'-', 0x21},
		    {U':', 0x24}, {U';', 0x34},  {U',', 0x58},  {U'.', 0x48},  {U'/', 0x38},
		};
		for(const auto &[character, code] : alone)
			map[character] = {code};

		// Code point 163 is the pound sign, given as a number to keep the source plain ASCII.
		const std::pair<char32_t, uint16_t> shifted[] = {
		    {U'=', 0x21}, {U'*', 0x24}, {U'+', 0x34}, {U'<', 0x58},          {U'>', 0x48}, {U'?', 0x38},
		    {U'^', 0x11}, {U'|', 0x01}, {U'_', 0x12}, {char32_t(163), 0x22}, {U'[', 0x02},
		};
		for(const auto &[character, code] : shifted)
			map[character] = {Key::Shift, code};

		const std::pair<char32_t, uint16_t> controlled[] = {
		    {U'~', 0x11}, {U'\\', 0x01}, {U'{', 0x22}, {U'}', 0x12}, {U']', 0x02},
		};
		for(const auto &[character, code] : controlled)
			map[character] = {Key::Control, code};
		return map;
	}();
	return table;
}

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	// A negative key value becomes a huge index here, so the single upper bound check below
	// rejects it along with keys past the table's end.
	const auto index = size_t(key);
	return index < host_table.size() ? host_table[index] : NotMapped;
}

MachineTypes::NamedKeys KeyboardMapper::named_keys() const { return Machine::named_keys; }

// Only the table is supplied here; the inherited lookup decides the answer for a character without
// an entry, such as the back tick.
Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences(), character);
}

} // namespace Electron
