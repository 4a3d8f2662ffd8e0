/*
 * Translates host input into Vic-20 keys along two independent paths. Physical key events go
 * through a stateless switch that yields one machine key code per host key, while typed text is
 * looked up by character in a shared table of key sequences. Neither path touches the key matrix;
 * both only hand back codes for the caller to apply.
 */
#include "machines/vic20/Keyboard.hpp"

#include "machines/vic20/Vic20.hpp"

#include "machines/commodore/keyboard/TypedCharacters.hpp"
#include <unordered_map>
#include <vector>

namespace Commodore::Vic20 {

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	using K = Inputs::Keyboard::Key;
	switch(key) {
	// clang-format off
	case K::k0: return Key0;	case K::k1: return Key1;	case K::k2: return Key2;	case K::k3: return Key3;
	case K::k4: return Key4;	case K::k5: return Key5;	case K::k6: return Key6;	case K::k7: return Key7;
	case K::k8: return Key8;	case K::k9: return Key9;

	case K::Q: return KeyQ;	case K::W: return KeyW;	case K::E: return KeyE;	case K::R: return KeyR;
	case K::T: return KeyT;	case K::Y: return KeyY;	case K::U: return KeyU;	case K::I: return KeyI;
	case K::O: return KeyO;	case K::P: return KeyP;	case K::A: return KeyA;	case K::S: return KeyS;
	case K::D: return KeyD;	case K::F: return KeyF;	case K::G: return KeyG;	case K::H: return KeyH;
	case K::J: return KeyJ;	case K::K: return KeyK;	case K::L: return KeyL;	case K::Z: return KeyZ;
	case K::X: return KeyX;	case K::C: return KeyC;	case K::V: return KeyV;	case K::B: return KeyB;
	case K::N: return KeyN;	case K::M: return KeyM;
		// clang-format on

	case K::Escape:
		return KeyRunStop;
	case K::BackTick:
		return KeyLeftArrow;
	case K::Tab:
		return KeyControl;
	// Either Alt or either Meta gives the one Commodore key, so a code can't be mapped back to a
	// single host key.
	case K::LeftAlt:
	case K::RightAlt:
	case K::LeftMeta:
	case K::RightMeta:
		return KeyCBM;
	case K::Space:
		return KeySpace;
	case K::Enter:
		return KeyReturn;
	case K::Backspace:
		return KeyDelete;
	case K::LeftShift:
		return KeyLeftShift;
	case K::RightShift:
		return KeyRightShift;

	case K::F1:
		return KeyF1;
	// The real keyboard has only F1, F3, F5 and F7, with the even numbers reached through Shift.
	// No Shift is added here, so whatever consumes the code must deal with it; the same goes for
	// cursor left and up below.
	case K::F2:
		return KeyF2;
	case K::F3:
		return KeyF3;
	case K::F4:
		return KeyF4;
	case K::F5:
		return KeyF5;
	case K::F6:
		return KeyF6;
	case K::F7:
		return KeyF7;
	case K::F8:
		return KeyF8;
	case K::F9:
		return KeyEquals;
	case K::F10:
		return KeyUpArrow;
	case K::F11:
		return KeyPound;
	case K::F12:
		return KeyHome;

	// Punctuation follows position, not legend: the Vic-20 has plus and then minus to the right of
	// 0, so the host's Hyphen gives plus and its Equals gives minus.
	case K::Hyphen:
		return KeyPlus;
	case K::Equals:
		return KeyMinus;
	case K::OpenSquareBracket:
		return KeyAt;
	case K::CloseSquareBracket:
		return KeyAsterisk;
	case K::Semicolon:
		return KeyColon;
	case K::Quote:
		return KeySemicolon;
	case K::Hash:
		return KeyUpArrow;
	case K::Comma:
		return KeyComma;
	case K::FullStop:
		return KeyFullStop;
	case K::ForwardSlash:
		return KeySlash;
	case K::Backslash:
		// Restore drives a VIA control line instead of a matrix column, so its code can't be
		// handled like the others.
		return KeyRestore;

	case K::Right:
		return KeyCursorRight;
	case K::Down:
		return KeyCursorDown;
	case K::Left:
		return KeyLeft;
	case K::Up:
		return KeyUp;

	default:
		return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	}
}

MachineTypes::NamedKeys KeyboardMapper::named_keys() const { return Machine::named_keys; }

namespace {

// Built once, before anything types.
const Utility::CharacterMapper::KeySequences &sequences() {
	static const Utility::CharacterMapper::KeySequences table = [] {
		Utility::CharacterMapper::KeySequences t;
		Commodore::add_typed_characters(t, KeyLeftShift, KeyDelete);
		// Set after the shared characters, so this entry wins if they also define the arrow.
		t[U'↑'] = {KeyUpArrow};
		return t;
	}();
	return table;
}

} // namespace

Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences(), character);
}

} // namespace Commodore::Vic20
