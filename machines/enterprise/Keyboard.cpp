/*
 * Ties host keys and typed characters to the keyboard matrix through one table of positions.
 * build_key_table inverts it into an array from host key to matrix code, which KeyboardMapper
 * reads; sequences inverts it into a map from character to the codes to press, which
 * CharacterMapper searches. Both are built on first use and then only read, so a key added or
 * moved in the table reaches both.
 */
#include "machines/enterprise/Keyboard.hpp"

#include <array>

using namespace Enterprise;

namespace {

using Key = Inputs::Keyboard::Key;
constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// Host keys, and the characters typed unshifted and shifted, at each matrix position.
struct Position {
	// For example, 0x0320 is row 3, bit 5: the key that types 3.
	uint16_t code;
	Key keys[2];
	// Entries of keys past this count are filler with value zero, so they must not be read as
	// keys.
	int key_count;
	// Zero where the key types no character; sequences skips it.
	char32_t plain, shifted;
};

// clang-format off
constexpr Position positions[] = {
	{0x0001, {Key::N}, 1, U'n', U'N'},
	{0x0002, {Key::Backslash}, 1, U'\\', U'|'},
	{0x0004, {Key::B}, 1, U'b', U'B'},
	{0x0008, {Key::C}, 1, U'c', U'C'},
	{0x0010, {Key::V}, 1, U'v', U'V'},
	{0x0020, {Key::X}, 1, U'x', U'X'},
	{0x0040, {Key::Z}, 1, U'z', U'Z'},
	{0x0080, {Key::LeftShift}, 1, 0, 0},
	{0x0101, {Key::H}, 1, U'h', U'H'},
	{0x0102, {Key::CapsLock}, 1, 0, 0},
	{0x0104, {Key::G}, 1, U'g', U'G'},
	{0x0108, {Key::D}, 1, U'd', U'D'},
	{0x0110, {Key::F}, 1, U'f', U'F'},
	{0x0120, {Key::S}, 1, U's', U'S'},
	{0x0140, {Key::A}, 1, U'a', U'A'},
	{0x0180, {Key::LeftControl, Key::RightControl}, 2, 0, 0},
	{0x0201, {Key::U}, 1, U'u', U'U'},
	{0x0202, {Key::Q}, 1, U'q', U'Q'},
	{0x0204, {Key::Y}, 1, U'y', U'Y'},
	{0x0208, {Key::R}, 1, U'r', U'R'},
	{0x0210, {Key::T}, 1, U't', U'T'},
	{0x0220, {Key::E}, 1, U'e', U'E'},
	{0x0240, {Key::W}, 1, U'w', U'W'},
	{0x0280, {Key::Tab}, 1, U'\t', 0},
	{0x0301, {Key::k7}, 1, U'7', U'\''},
	{0x0302, {Key::k1}, 1, U'1', U'!'},
	{0x0304, {Key::k6}, 1, U'6', U'&'},
	{0x0308, {Key::k4}, 1, U'4', U'$'},
	{0x0310, {Key::k5}, 1, U'5', U'%'},
	{0x0320, {Key::k3}, 1, U'3', U'\u00a3'},
	{0x0340, {Key::k2}, 1, U'2', U'"'},
	{0x0380, {Key::Escape}, 1, U'\x1b', 0},
	{0x0401, {Key::F4, Key::Keypad4}, 2, 0, 0},
	{0x0402, {Key::F8, Key::Keypad8}, 2, 0, 0},
	{0x0404, {Key::F3, Key::Keypad3}, 2, 0, 0},
	{0x0408, {Key::F6, Key::Keypad6}, 2, 0, 0},
	{0x0410, {Key::F5, Key::Keypad5}, 2, 0, 0},
	{0x0420, {Key::F7, Key::Keypad7}, 2, 0, 0},
	{0x0440, {Key::F2, Key::Keypad2}, 2, 0, 0},
	{0x0480, {Key::F1, Key::Keypad1}, 2, 0, 0},
	{0x0501, {Key::k8}, 1, U'8', U'('},
	{0x0504, {Key::k9}, 1, U'9', U')'},
	{0x0508, {Key::Hyphen}, 1, U'-', U'='},
	{0x0510, {Key::k0}, 1, U'0', U'_'},
	{0x0520, {Key::Equals}, 1, U'^', U'~'},
	{0x0540, {Key::Backspace}, 1, U'\b', 0},
	{0x0601, {Key::J}, 1, U'j', U'J'},
	{0x0604, {Key::K}, 1, U'k', U'K'},
	{0x0608, {Key::Semicolon}, 1, U';', U'+'},
	{0x0610, {Key::L}, 1, U'l', U'L'},
	{0x0620, {Key::Quote}, 1, U':', U'*'},
	{0x0640, {Key::CloseSquareBracket}, 1, U']', U'}'},
	{0x0701, {Key::End}, 1, 0, 0},
	{0x0702, {Key::Down}, 1, 0, 0},
	{0x0704, {Key::Right}, 1, 0, 0},
	{0x0708, {Key::Up}, 1, 0, 0},
	{0x0720, {Key::Left}, 1, 0, 0},
	{0x0740, {Key::Enter}, 1, U'\n', 0},
	{0x0780, {Key::LeftAlt, Key::RightAlt}, 2, 0, 0},
	{0x0801, {Key::M}, 1, U'm', U'M'},
	{0x0802, {Key::Delete}, 1, 0, 0},
	{0x0804, {Key::Comma}, 1, U',', U'<'},
	{0x0808, {Key::ForwardSlash}, 1, U'/', U'?'},
	{0x0810, {Key::FullStop}, 1, U'.', U'>'},
	{0x0820, {Key::RightShift}, 1, 0, 0},
	{0x0840, {Key::Space}, 1, U' ', 0},
	{0x0880, {Key::Insert}, 1, 0, 0},
	{0x0901, {Key::I}, 1, U'i', U'I'},
	{0x0904, {Key::O}, 1, U'o', U'O'},
	{0x0908, {Key::BackTick}, 1, U'@', U'`'},
	{0x0910, {Key::P}, 1, U'p', U'P'},
	{0x0920, {Key::OpenSquareBracket}, 1, U'[', U'{'},
};
// clang-format on

constexpr size_t MappedKeys = 102; // Host keys above Keypad0 reach nothing.

std::array<uint16_t, MappedKeys> build_key_table() {
	std::array<uint16_t, MappedKeys> table;
	// Any host key that no position names keeps this value and so reads as not mapped.
	table.fill(None);
	for(const auto &position : positions) {
		for(int c = 0; c < position.key_count; ++c) {
			const auto index = size_t(position.keys[c]);
			// Drops a key whose number lies past the array; mapped_key_for_key makes the same test
			// before reading.
			if(index < MappedKeys) table[index] = position.code;
		}
	}
	return table;
}

const Utility::CharacterMapper::KeySequences &sequences() {
	static const Utility::CharacterMapper::KeySequences table = [] {
		Utility::CharacterMapper::KeySequences result;
		for(const auto &position : positions) {
			// Written by assignment, so a character listed at two positions would take the later
			// one.
			if(position.plain) result[position.plain] = {position.code};
			// Shift comes before the key it modifies: the pound sign becomes 0x0080, then 0x0320.
			if(position.shifted) result[position.shifted] = {KeyLeftShift, position.code};
		}
		// Carriage return types the same Enter key that the table gives for a newline.
		result[U'\r'] = {0x0740};
		return result;
	}();
	return table;
}

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	// A local static is initialised once, even if several threads make the first call together.
	static const auto table = build_key_table();
	const auto index = size_t(key);
	return index < MappedKeys ? table[index] : None;
}

Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences(), character);
}
