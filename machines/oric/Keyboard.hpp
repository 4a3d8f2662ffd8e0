/*
 * Translates host keys into the codes of the Oric's keyboard matrix through one stateless switch.
 * A matrix code splits into a row and a one-bit mask, so finding the key's place needs no second
 * table. The two special codes travel through the same return type but lie outside that grid, so
 * they have to be told apart before a code is split.
 */
#pragma once

#include "machines/MappedKeyboardMachine.hpp"

#include <cstdint>

namespace Oric {

// Machine key codes: the high byte is the keyboard row (0..7), the low byte the key's bit within the row.
// Two codes lie outside the matrix: the NMI button beside the keyboard and the Jasmin's boot button.
inline constexpr uint16_t SpecialKeyNMI = 0xfe00;
// Split like a matrix code, this would give row 0xfe and mask 0x01, far beyond row 7, so both
// special codes must be compared whole.
inline constexpr uint16_t SpecialKeyJasminReset = 0xfe01;

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override {
		using Key = Inputs::Keyboard::Key;
		switch(key) {
			// clang-format off
		case Key::k7: return 0x0001; case Key::N: return 0x0002; case Key::k5: return 0x0004;
		case Key::V: return 0x0008; case Key::k1: return 0x0020; case Key::X: return 0x0040;
		case Key::k3: return 0x0080;
		case Key::J: return 0x0101; case Key::T: return 0x0102; case Key::R: return 0x0104;
		case Key::F: return 0x0108; case Key::Escape: case Key::Tab: return 0x0120;
		// Q's 0x0140 is row 1 with mask 0x40, which is bit 6.
		case Key::Q: return 0x0140; case Key::D: return 0x0180;
		case Key::M: return 0x0201; case Key::k6: return 0x0202; case Key::B: return 0x0204;
		case Key::k4: return 0x0208;
		// Several host keys can share one code, as these three do, and the code no longer tells
		// which was pressed. The two shifts stay distinct: 0x0410 is row 4 and 0x0710 is row 7,
		// with the same mask.
		case Key::CapsLock: case Key::LeftControl: case Key::RightControl: return 0x0210;
		case Key::Z: return 0x0220; case Key::k2: return 0x0240; case Key::C: return 0x0280;
		case Key::K: return 0x0301; case Key::k9: return 0x0302; case Key::Semicolon: return 0x0304;
		case Key::Hyphen: return 0x0308; case Key::Backslash: return 0x0340; case Key::Quote: return 0x0380;
		case Key::Space: return 0x0401; case Key::Comma: return 0x0402; case Key::FullStop: return 0x0404;
		case Key::Up: return 0x0408; case Key::LeftShift: return 0x0410; case Key::Left: return 0x0420;
		case Key::Down: return 0x0440; case Key::Right: return 0x0480;
		case Key::U: return 0x0501; case Key::I: return 0x0502; case Key::O: return 0x0504;
		case Key::P: return 0x0508;
		case Key::LeftAlt: case Key::LeftMeta: case Key::RightMeta: case Key::RightAlt: return 0x0510;
		case Key::Backspace: case Key::Delete: return 0x0520;
		case Key::CloseSquareBracket: return 0x0540; case Key::OpenSquareBracket: return 0x0580;
		case Key::Y: return 0x0601; case Key::H: return 0x0602; case Key::G: return 0x0604;
		case Key::E: return 0x0608; case Key::A: return 0x0620; case Key::S: return 0x0640;
		case Key::W: return 0x0680;
		case Key::k8: return 0x0701; case Key::L: return 0x0702; case Key::k0: return 0x0704;
		case Key::ForwardSlash: return 0x0708; case Key::RightShift: return 0x0710;
		case Key::Enter: return 0x0720; case Key::Equals: return 0x0780;
		case Key::F12: return SpecialKeyNMI; case Key::F1: return SpecialKeyJasminReset;
			// clang-format on
		default:
			// A host key without a case above gets this marker instead of a matrix code.
			return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
		}
	}
};

} // namespace Oric
