/*
 * Turns a host key into its place in the matrix with one stateless switch, whose results are built
 * by `key` or are the base class's not-mapped marker. It works on keys, not characters: shift and
 * control have matrix places of their own and never alter another key's code.
 */
#pragma once

// The MSX keyboard matrix: lines of eight keys, a line chosen by PPI port C bits 0–3 and read on port
// B, a pressed key reading 0. A machine key code is line × 16 + bit.

#include "machines/MappedKeyboardMachine.hpp"

namespace MSX {

constexpr uint16_t key(int line, int bit) { return uint16_t(line * 16 + bit); }

struct KeyboardMapper final : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key host) const override {
		using Key = Inputs::Keyboard::Key;
		switch(host) {
		// clang-format off
		case Key::k0: return key(0, 0);	case Key::k1: return key(0, 1);	case Key::k2: return key(0, 2);
		case Key::k3: return key(0, 3);	case Key::k4: return key(0, 4);	case Key::k5: return key(0, 5);
		case Key::k6: return key(0, 6);	case Key::k7: return key(0, 7);

		case Key::k8: return key(1, 0);	case Key::k9: return key(1, 1);	case Key::Hyphen: return key(1, 2);
		case Key::Equals: return key(1, 3);	case Key::Backslash: return key(1, 4);
		case Key::OpenSquareBracket: return key(1, 5);	case Key::CloseSquareBracket: return key(1, 6);
		case Key::Semicolon: return key(1, 7);

		case Key::Quote: return key(2, 0);	case Key::BackTick: return key(2, 1);	case Key::Comma: return key(2, 2);
		case Key::FullStop: return key(2, 3);	case Key::ForwardSlash: return key(2, 4);
		case Key::A: return key(2, 6);	case Key::B: return key(2, 7);

		case Key::C: return key(3, 0);	case Key::D: return key(3, 1);	case Key::E: return key(3, 2);
		case Key::F: return key(3, 3);	case Key::G: return key(3, 4);	case Key::H: return key(3, 5);
		case Key::I: return key(3, 6);	case Key::J: return key(3, 7);

		case Key::K: return key(4, 0);	case Key::L: return key(4, 1);	case Key::M: return key(4, 2);
		case Key::N: return key(4, 3);	case Key::O: return key(4, 4);	case Key::P: return key(4, 5);
		case Key::Q: return key(4, 6);	case Key::R: return key(4, 7);

		case Key::S: return key(5, 0);	case Key::T: return key(5, 1);	case Key::U: return key(5, 2);
		case Key::V: return key(5, 3);	case Key::W: return key(5, 4);	case Key::X: return key(5, 5);
		case Key::Y: return key(5, 6);	case Key::Z: return key(5, 7);

		// Either host key gives the same code, so the result cannot tell left from right. Alt and
		// Meta differ: their right-hand keys have separate places from the left.
		case Key::LeftShift: case Key::RightShift: return key(6, 0);			// SHIFT
		case Key::LeftControl: case Key::RightControl: return key(6, 1);		// CTRL
		case Key::RightMeta: return key(6, 2);						// GRAPH
		case Key::CapsLock: return key(6, 3);						// CAPS
		case Key::LeftAlt: case Key::LeftMeta: return key(6, 4);			// CODE
		case Key::F1: return key(6, 5);	case Key::F2: return key(6, 6);	case Key::F3: return key(6, 7);

		case Key::F4: return key(7, 0);	case Key::F5: return key(7, 1);
		case Key::Escape: return key(7, 2);	case Key::Tab: return key(7, 3);
		case Key::F12: return key(7, 4);						// STOP
		case Key::Backspace: return key(7, 5);
		case Key::RightAlt: return key(7, 6);						// SELECT
		case Key::Enter: return key(7, 7);

		case Key::Space: return key(8, 0);
		// F8, F9 and F10 are second ways to reach these three places, not function keys of the
		// machine.
		case Key::Home: case Key::F8: return key(8, 1);
		case Key::Insert: case Key::F9: return key(8, 2);
		case Key::Delete: case Key::F10: return key(8, 3);
		case Key::Left: return key(8, 4);	case Key::Up: return key(8, 5);
		case Key::Down: return key(8, 6);	case Key::Right: return key(8, 7);
		// clang-format on
		default:
			// Zero could not serve as the marker, being the valid code of `k0`. F6, F7 and F11
			// have no case, so they end here.
			return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
		}
	}
};

} // namespace MSX
