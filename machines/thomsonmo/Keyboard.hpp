#pragma once

// The MO keyboard is a matrix that the ROM scans one key at a time: it writes a key number to system PIA
// port B bits 1-6 and reads bit 7 back, low while that key is down. The MO6 family adds eight keys on an
// extension, selected by system PIA port A bit 3 low, where only port B bits 4-6 pick the key: those are
// key codes 0x40, 0x48 ... 0x78.
//
// Three layouts share the matrix: the MO5's, the MO6's (AZERTY) and the Olivetti Prodest 128's (QWERTY).

#include "analyser/static/thomsonmo/Target.hpp"
#include "inputs/Keyboard.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/thomsonmo/ThomsonMO.hpp"
#include "utility/Typer.hpp"

#include <cstdint>

namespace Thomson::MO::Keyboard {

enum class Layout : int32_t { MO5, MO6, Prodest128 };

constexpr Layout layout_for(Analyser::Static::Thomson::MOTarget::Model model) {
	using Model = Analyser::Static::Thomson::MOTarget::Model;
	switch(model) {
	case Model::MO5v1:
	case Model::MO5v11:
		return Layout::MO5;
	case Model::Prodest128:
		return Layout::Prodest128;
	default:
		return Layout::MO6;
	}
}

class KeyboardMapper : public MachineTypes::MappedKeyboardMachine::KeyboardMapper {
public:
	explicit KeyboardMapper(Layout layout = Layout::MO5) : layout_(layout) {}
	uint16_t mapped_key_for_key(Inputs::Keyboard::Key key) const override;
	MachineTypes::NamedKeys named_keys() const override;

private:
	Layout layout_;
};

// The keys that type each character, as the layout's key caps show it; shifted characters hold the Shift
// key (0x38) first.
class CharacterMapper : public Utility::CharacterMapper {
public:
	explicit CharacterMapper(Layout layout = Layout::MO5) : layout_(layout) {}
	Sequence sequence_for(char32_t character) const override;

private:
	Layout layout_;
};

} // namespace Thomson::MO::Keyboard
