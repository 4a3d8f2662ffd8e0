#pragma once

// What the Vic-20 and the Plus/4 type alike: their keyboards carry the same legends for the letters,
// the digits and the punctuation, Shift giving the same second characters, so one table serves both.

#include "utility/Typer.hpp"

#include <cstdint>

namespace Commodore {

// Adds to `table` the characters those keys type. `Key` is the model's enumeration of its matrix codes,
// which names those keys alike (KeyA to KeyZ, Key0 to Key9, KeyReturn, KeySpace, KeyAt, KeyPlus,
// KeyMinus, KeyAsterisk, KeyPound, KeyEquals, KeyColon, KeySemicolon, KeyComma, KeyFullStop and
// KeySlash); the two keys each names its own way are given. '!' to ')' are the shifted 1 to 9, '[' and
// ']' the shifted colon and semicolon, '<', '>' and '?' the shifted comma, full stop and slash.
template <typename Key>
void add_typed_characters(Utility::CharacterMapper::KeySequences &table, Key shift, Key delete_key) {
	const uint16_t letters[] = {Key::KeyA, Key::KeyB, Key::KeyC, Key::KeyD, Key::KeyE, Key::KeyF, Key::KeyG,
	                            Key::KeyH, Key::KeyI, Key::KeyJ, Key::KeyK, Key::KeyL, Key::KeyM, Key::KeyN,
	                            Key::KeyO, Key::KeyP, Key::KeyQ, Key::KeyR, Key::KeyS, Key::KeyT, Key::KeyU,
	                            Key::KeyV, Key::KeyW, Key::KeyX, Key::KeyY, Key::KeyZ};
	const uint16_t digits[] = {Key::Key0, Key::Key1, Key::Key2, Key::Key3, Key::Key4,
	                           Key::Key5, Key::Key6, Key::Key7, Key::Key8, Key::Key9};
	for(int c = 0; c < 26; c++)
		table[char32_t('a' + c)] = {letters[c]};
	for(int c = 0; c < 10; c++)
		table[char32_t('0' + c)] = {digits[c]};
	for(int c = 0; c < 9; c++)
		table[char32_t('!' + c)] = {shift, digits[c + 1]};

	table[8] = {delete_key};
	table[10] = {Key::KeyReturn};
	table[13] = {Key::KeyReturn};
	table[' '] = {Key::KeySpace};
	table['@'] = {Key::KeyAt};
	table['+'] = {Key::KeyPlus};
	table['-'] = {Key::KeyMinus};
	table['*'] = {Key::KeyAsterisk};
	table[U'£'] = {Key::KeyPound};
	table['='] = {Key::KeyEquals};
	table[':'] = {Key::KeyColon};
	table[';'] = {Key::KeySemicolon};
	table[','] = {Key::KeyComma};
	table['.'] = {Key::KeyFullStop};
	table['/'] = {Key::KeySlash};
	table['['] = {shift, Key::KeyColon};
	table[']'] = {shift, Key::KeySemicolon};
	table['<'] = {shift, Key::KeyComma};
	table['>'] = {shift, Key::KeyFullStop};
	table['?'] = {shift, Key::KeySlash};
}

} // namespace Commodore
