/*
 * Turns host input into presses on an active-low matrix of half-rows, by two routes. A live host
 * key goes through mapped_key_for_key to a 16-bit code, which set_key_state turns into cleared or
 * set bits in rows_. A typed character goes through sequence_for, which picks one of three
 * constant tables by machine and yields the matrix codes to press in order. Several codes mean
 * different things on different machines, so the mapper, the matrix and the character tables must
 * all be built for the same Machine.
 */
#include "machines/sinclair/keyboard/Keyboard.hpp"

using namespace Sinclair::ZX::Keyboard;

void Keyboard::set_key_state(uint16_t key, bool is_pressed) {
	if(key < 0x0800) {
		// The high byte picks the half-row and the low byte is the mask. KeyP, 0x0501, gives row 5
		// and mask 0x01, so a press takes an idle row from 0xff to 0xfe.
		const size_t row = size_t(key >> 8);
		if(row < rows_.size()) set_bits(row, uint8_t(key & 0xff), is_pressed);
		return;
	}

	// Two-key combinations. Most are SHIFT plus another key; releasing one also releases SHIFT, as the
	// matrix cannot tell which host key was holding it.
	const auto shifted = [&](uint16_t other) {
		// Row 0, bit 0 is KeyShift. For KeyLeft, a press clears that bit and then bit 0x10 of row
		// 3 (Key5, 0x0310), leaving 0xfe and 0xef if both rows were idle.
		set_bits(0, 0x01, is_pressed);
		set_bits(size_t(other >> 8), uint8_t(other & 0xff), is_pressed);
	};
	switch(key) {
	case KeyDelete:
		shifted(Key0);
		break;
	case KeyBreak:
		shifted(KeySpace);
		break;
	case KeyLeft:
		shifted(Key5);
		break;
	case KeyRight:
		shifted(Key8);
		break;
	case KeyUp:
		shifted(Key7);
		break;
	case KeyDown:
		shifted(Key6);
		break;
	case KeyEdit:
		shifted(machine_ == Machine::ZX80 ? KeyEnter : Key1);
		break;

	// SYMBOL SHIFT + M; CAPS SHIFT is left alone.
	case KeySpectrumDot:
		// Both keys sit in half-row 7, so one mask of 0x06 covers them. Releasing the combination
		// also releases SYMBOL SHIFT, even if another host key still holds it.
		set_bits(7, 0x02 | 0x04, is_pressed);
		break;

	case KeyComma:
		if(machine_ == Machine::ZXSpectrum) {
			set_bits(7, 0x02 | 0x08, is_pressed); // SYMBOL SHIFT + N.
		} else {
			shifted(KeyDot);
		}
		break;

	// Codes from 0x0800 up without a case leave the matrix unchanged.
	default:
		break;
	}
}

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	using K = Inputs::Keyboard::Key;
	const bool is_spectrum = machine_ == Machine::ZXSpectrum;
	switch(key) {
	case K::LeftShift:
	case K::RightShift:
		return KeyShift;

	case K::k0:
		return Key0;
	case K::k1:
		return Key1;
	case K::k2:
		return Key2;
	case K::k3:
		return Key3;
	case K::k4:
		return Key4;
	case K::k5:
		return Key5;
	case K::k6:
		return Key6;
	case K::k7:
		return Key7;
	case K::k8:
		return Key8;
	case K::k9:
		return Key9;

	case K::A:
		return KeyA;
	case K::B:
		return KeyB;
	case K::C:
		return KeyC;
	case K::D:
		return KeyD;
	case K::E:
		return KeyE;
	case K::F:
		return KeyF;
	case K::G:
		return KeyG;
	case K::H:
		return KeyH;
	case K::I:
		return KeyI;
	case K::J:
		return KeyJ;
	case K::K:
		return KeyK;
	case K::L:
		return KeyL;
	case K::M:
		return KeyM;
	case K::N:
		return KeyN;
	case K::O:
		return KeyO;
	case K::P:
		return KeyP;
	case K::Q:
		return KeyQ;
	case K::R:
		return KeyR;
	case K::S:
		return KeyS;
	case K::T:
		return KeyT;
	case K::U:
		return KeyU;
	case K::V:
		return KeyV;
	case K::W:
		return KeyW;
	case K::X:
		return KeyX;
	case K::Y:
		return KeyY;
	case K::Z:
		return KeyZ;

	case K::Enter:
		return KeyEnter;
	case K::Space:
		return KeySpace;
	case K::FullStop:
		// On the Spectrum the matrix position of KeyDot is SYMBOL SHIFT, so a full stop needs the
		// two-key code instead.
		return is_spectrum ? uint16_t(KeySpectrumDot) : uint16_t(KeyDot);
	case K::Comma:
		return KeyComma;

	case K::LeftControl:
	case K::LeftAlt:
	case K::RightAlt:
	case K::RightControl:
		// KeySymbolShift has the same value as KeyDot, so without this test these keys would press
		// full stop on the ZX80 and ZX81.
		return is_spectrum ? uint16_t(KeySymbolShift) : MachineTypes::MappedKeyboardMachine::KeyNotMapped;

	case K::Backspace:
		return KeyDelete;
	case K::Escape:
		return KeyBreak;
	case K::F1:
	case K::BackTick:
		return KeyEdit;
	case K::Left:
		return KeyLeft;
	case K::Right:
		return KeyRight;
	case K::Up:
		return KeyUp;
	case K::Down:
		return KeyDown;

	default:
		return MachineTypes::MappedKeyboardMachine::KeyNotMapped;
	}
}

namespace {

using Sequences = Utility::CharacterMapper::KeySequences;

// Entries shared by every table: control characters, space, digits and the lower-case letters.
Sequences common_sequences(Machine machine) {
	Sequences sequences = {
	    {U'\b', {KeyShift, Key0}},
	    {U'\n', {KeyEnter}},
	    {U'\r', {KeyEnter}},
	    {U' ', {KeySpace}},
	};
	// Indexed by digit value, so the order matters. The codes can't be computed by adding to Key0,
	// as Key0 is 0x0401 but Key1 is 0x0301.
	const uint16_t digits[] = {Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9};
	for(int c = 0; c < 10; ++c)
		sequences[char32_t(U'0' + c)] = {digits[c]};

	// Must stay in alphabetical order, since index c is paired with the character 'a' + c.
	const uint16_t letters[] = {KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
	                            KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ};
	for(int c = 0; c < 26; ++c) {
		sequences[char32_t(U'a' + c)] = {letters[c]};
		// The Spectrum has both cases: capitals are CAPS SHIFT plus the letter. The ZX80 and ZX81
		// have capitals only, so the lookup falls back to the plain letter.
		if(machine == Machine::ZXSpectrum) sequences[char32_t(U'A' + c)] = {KeyShift, letters[c]};
	}
	return sequences;
}

Sequences zx80_table(Machine machine) {
	Sequences sequences = common_sequences(machine);
	sequences[U'.'] = {KeyDot};
	const std::pair<char32_t, uint16_t> shifted[] = {
	    {U'"', KeyY}, {U'$', KeyU}, {U'(', KeyI},   {U')', KeyO},          {U'*', KeyP}, {U'-', KeyJ},
	    {U'+', KeyK}, {U'=', KeyL}, {U':', KeyZ},   {U';', KeyX},          {U'?', KeyC}, {U'/', KeyV},
	    {U'<', KeyN}, {U'>', KeyM}, {U',', KeyDot}, {U'\u00a3', KeySpace},
	};
	for(const auto &[character, key] : shifted)
		sequences[character] = {KeyShift, key};
	return sequences;
}

Sequences zx81_table() {
	// Starts from the ZX80 layout and overwrites two entries: the quote moves from SHIFT + Y to
	// SHIFT + P, which frees '*' to move from P to B.
	Sequences sequences = zx80_table(Machine::ZX81);
	sequences[U'"'] = {KeyShift, KeyP};
	sequences[U'*'] = {KeyShift, KeyB};
	return sequences;
}

// The key that the extended-mode characters below are typed with has no matrix meaning yet, so
// they type as their letter alone.
constexpr uint16_t ExtendedMode = 0x080a;

Sequences spectrum_table() {
	Sequences sequences = common_sequences(Machine::ZXSpectrum);
	const std::pair<char32_t, uint16_t> symbol_shifted[] = {
	    {U'!', Key1},      {U'@', Key2}, {U'#', Key3}, {U'$', Key4}, {U'%', Key5}, {U'&', Key6},      {U'\'', Key7},
	    {U'(', Key8},      {U')', Key9}, {U'_', Key0}, {U'<', KeyR}, {U'>', KeyT}, {U';', KeyO},      {U'"', KeyP},
	    {U'\u0091', KeyH}, {U'-', KeyJ}, {U'+', KeyK}, {U'=', KeyL}, {U':', KeyZ}, {U'\u00a3', KeyX}, {U'?', KeyC},
	    {U'/', KeyV},      {U'*', KeyB}, {U',', KeyN}, {U'.', KeyM},
	};
	for(const auto &[character, key] : symbol_shifted)
		sequences[character] = {KeySymbolShift, key};

	const std::pair<char32_t, uint16_t> extended[] = {
	    {U'~', KeyA}, {U'|', KeyS}, {U'\\', KeyD}, {U'{', KeyF},
	    {U'}', KeyG}, {U'[', KeyY}, {U']', KeyU},  {U'\u00a9', KeyP},
	};
	for(const auto &[character, key] : extended)
		sequences[character] = {ExtendedMode, key};
	return sequences;
}

// Built during static initialisation, so sequence_for must not be called from another source
// file's static initialisers, which may run first.
const Sequences zx80_sequences = zx80_table(Machine::ZX80);
const Sequences zx81_sequences = zx81_table();
const Sequences spectrum_sequences = spectrum_table();

} // namespace

Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	switch(machine_) {
	case Machine::ZX80:
		return lookup_sequence(zx80_sequences, character);
	case Machine::ZX81:
		return lookup_sequence(zx81_sequences, character);
	default:
		return lookup_sequence(spectrum_sequences, character);
	}
}

bool CharacterMapper::pause_after_key(uint16_t key) const {
	if(key == KeyShift) return false;
	// The machine test matters because 0x0702 is a modifier only on the Spectrum. On the ZX80 and
	// ZX81 it is the full stop, which gets a pause like other ordinary keys.
	if(key == KeySymbolShift && machine_ == Machine::ZXSpectrum) return false;
	return true;
}
