#include "machines/appleiigs/ADBKeyboardMapper.hpp"

#include <array>
#include <cstddef>

using namespace Apple::ADB;

namespace {

using Key = Inputs::Keyboard::Key;
constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// ADB key codes, in the order of Inputs::Keyboard::Key.
// clang-format off
constexpr std::array<uint16_t, Inputs::Keyboard::KeyCount> key_codes = {
	53,                                                           // Escape
	122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,       // F1..F12
	None, None, None,                                             // PrintScreen, ScrollLock, Pause
	50,                                                           // BackTick
	18, 19, 20, 21, 23, 22, 26, 28, 25, 29,                       // 1..0
	27, 24, 51,                                                   // Hyphen, Equals, Backspace
	48,                                                           // Tab
	12, 13, 14, 15, 17, 16, 32, 34, 31, 35,                       // Q..P
	33, 30, 42,                                                   // [ ] Backslash
	57,                                                           // CapsLock
	0, 1, 2, 3, 5, 4, 38, 40, 37,                                 // A..L
	41, 39, None, 36,                                             // Semicolon, Quote, Hash, Enter
	56,                                                           // LeftShift
	6, 7, 8, 9, 11, 45, 46,                                       // Z..M
	43, 47, 44,                                                   // Comma, FullStop, ForwardSlash
	123,                                                          // RightShift
	54, 58, 55, 49, 55, 124, 125,                                 // LeftControl, LeftAlt, LeftMeta, Space,
	                                                              // RightMeta, RightAlt, RightControl
	59, 60, 62, 61,                                               // Left, Right, Up, Down
	None, 115, 116, 117, 119, 121,                                // Insert, Home, PageUp, Delete, End, PageDown
	None, 75, 67, 71,                                             // NumLock, keypad / * Clear
	89, 91, 92, 69,                                               // keypad 7 8 9 +
	86, 87, 88, 78,                                               // keypad 4 5 6 -
	83, 84, 85, 76,                                               // keypad 1 2 3 Enter
	82, 65, 81,                                                   // keypad 0 . =
	114,                                                          // Help
};
// clang-format on
static_assert(key_codes[size_t(Key::Space)] == 49 && key_codes[size_t(Key::Left)] == 59 &&
                  key_codes[size_t(Key::Keypad0)] == 82 && key_codes[size_t(Key::A)] == 0 &&
                  key_codes[size_t(Key::Help)] == 114,
              "the table follows the order of Inputs::Keyboard::Key");

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	const auto index = size_t(key);
	return index < key_codes.size() ? key_codes[index] : None;
}
