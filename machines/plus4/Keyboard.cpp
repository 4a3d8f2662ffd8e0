/*
 * Turns host keys and typed characters into Plus/4 matrix codes. A host key gives one code through
 * a switch; a character gives a sequence of codes from a table built on first use. Both answer
 * with the Key codes, so a pressed key and a typed one reach the matrix in the same form.
 */
#include "machines/plus4/Keyboard.hpp"

#include "machines/plus4/Plus4.hpp"

#include "machines/commodore/keyboard/TypedCharacters.hpp"

namespace Commodore::Plus4 {

// Several host keys may share one code, as both Shifts do, but a host key gives at most one.
// KeyPound is the one matrix key that no host key reaches.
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

	case K::Backspace:
		return KeyInsDel;
	case K::Enter:
		return KeyReturn;
	case K::F4:
		return KeyHelp;
	case K::F1:
		return KeyF1;
	case K::F2:
		return KeyF2;
	case K::F3:
		return KeyF3;
	// The punctuation keys go by position rather than by legend: the host's [ gives @ and its ]
	// gives +, as its quote gives the colon below.
	case K::OpenSquareBracket:
		return KeyAt;
	case K::LeftShift:
	case K::RightShift:
		return KeyShift;
	case K::Down:
		return KeyDown;
	case K::Up:
		return KeyUp;
	case K::FullStop:
		return KeyFullStop;
	case K::Quote:
		return KeyColon;
	case K::Comma:
		return KeyComma;
	case K::Left:
		return KeyLeft;
	case K::BackTick:
		return KeyAsterisk;
	case K::Semicolon:
		return KeySemicolon;
	case K::Right:
		return KeyRight;
	case K::Escape:
		return KeyEscape;
	case K::Equals:
		return KeyEquals;
	case K::CloseSquareBracket:
		return KeyPlus;
	case K::Hyphen:
		return KeyMinus;
	case K::ForwardSlash:
		return KeySlash;
	case K::F11:
	case K::Backslash:
		return KeyClear;
	case K::LeftControl:
	case K::RightControl:
		return KeyControl;
	case K::Space:
		return KeySpace;
	case K::LeftAlt:
	case K::RightAlt:
		return KeyCommodore;
	case K::F12:
		return KeyRunStop;
	// Host keys without a counterpart must give this marker, since 0 is not a spare value among
	// 16-bit codes that callers could test for.
	default:
		return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	}
}

MachineTypes::NamedKeys KeyboardMapper::named_keys() const { return Machine::named_keys; }

namespace {

const Utility::CharacterMapper::KeySequences &sequences() {
	// Built once, at the first call, and shared by every mapper afterwards; C++ makes the
	// initialisation of a local static thread-safe.
	static const Utility::CharacterMapper::KeySequences table = [] {
		Utility::CharacterMapper::KeySequences t;
		// The shared Commodore characters go in first, so the assignment after them decides what
		// the up arrow types.
		Commodore::add_typed_characters(t, KeyShift, KeyInsDel);
		// The up arrow is the shifted 0.
		t[U'↑'] = {KeyShift, Key0};
		return t;
	}();
	return table;
}

} // namespace

// The table outlives each mapper, so the lookup works on storage that stays valid until the
// program ends.
Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	return lookup_sequence(sequences(), character);
}

} // namespace Commodore::Plus4
