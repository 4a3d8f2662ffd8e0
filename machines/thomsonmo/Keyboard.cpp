#include "machines/thomsonmo/Keyboard.hpp"

#include <array>

namespace Thomson::MO::Keyboard {

namespace {

using Key = Inputs::Keyboard::Key;
constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

// The MO5's legends against the host keys that carry them, by machine key number.
constexpr auto mo5_table = [] {
	std::array<uint16_t, 128> table{};
	table.fill(None);
	const auto map = [&](Key key, uint16_t code) { table[size_t(key)] = code; };
	map(Key::N, 0x00), map(Key::J, 0x02), map(Key::H, 0x03), map(Key::U, 0x04), map(Key::Y, 0x05);
	map(Key::k7, 0x06), map(Key::k6, 0x07), map(Key::Comma, 0x08), map(Key::Insert, 0x09), map(Key::K, 0x0a);
	map(Key::G, 0x0b), map(Key::I, 0x0c), map(Key::T, 0x0d), map(Key::k8, 0x0e), map(Key::k5, 0x0f);
	map(Key::FullStop, 0x10), map(Key::Home, 0x11), map(Key::L, 0x12), map(Key::F, 0x13), map(Key::O, 0x14);
	map(Key::R, 0x15), map(Key::k9, 0x16), map(Key::k4, 0x17), map(Key::OpenSquareBracket, 0x18);
	map(Key::Right, 0x19), map(Key::Semicolon, 0x1a), map(Key::M, 0x1a), map(Key::D, 0x1b), map(Key::P, 0x1c);
	map(Key::E, 0x1d), map(Key::k0, 0x1e), map(Key::k3, 0x1f), map(Key::Space, 0x20), map(Key::Down, 0x21);
	map(Key::B, 0x22), map(Key::S, 0x23), map(Key::ForwardSlash, 0x24), map(Key::W, 0x25), map(Key::Hyphen, 0x26);
	map(Key::k2, 0x27), map(Key::X, 0x28), map(Key::Left, 0x29), map(Key::V, 0x2a), map(Key::A, 0x2b);
	map(Key::CloseSquareBracket, 0x2c), map(Key::Quote, 0x2c), map(Key::Q, 0x2d), map(Key::Equals, 0x2e);
	map(Key::k1, 0x2f), map(Key::Z, 0x30), map(Key::Up, 0x31), map(Key::C, 0x32), map(Key::LeftMeta, 0x33);
	map(Key::RightMeta, 0x33), map(Key::Enter, 0x34), map(Key::Tab, 0x35), map(Key::LeftControl, 0x35);
	map(Key::RightControl, 0x35), map(Key::Backspace, 0x36), map(Key::Escape, 0x37), map(Key::LeftShift, 0x38);
	map(Key::RightShift, 0x38), map(Key::LeftAlt, 0x39), map(Key::RightAlt, 0x39);
	return table;
}();

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	const auto index = size_t(key);
	return index < mo5_table.size() ? mo5_table[index] : None;
}

} // namespace Thomson::MO::Keyboard
