/*
 * Turns host keys and typed characters into MO matrix codes for three layouts, by two separate
 * routes. Host keys go through `tables`, built at compile time and indexed by layout, then by key;
 * typed characters go through one of three sequence maps, filled during static initialisation.
 * Both routes name the machine's keys by the same codes, so a code that changes in one has to
 * change in the other. Each mapper picks its table or map from the layout it was constructed with.
 */
#include "machines/thomsonmo/Keyboard.hpp"

#include <array>

namespace Thomson::MO::Keyboard {

namespace {

using Key = Inputs::Keyboard::Key;
constexpr uint16_t None = MachineTypes::MappedKeyboardMachine::KeyNotMapped;
using KeyTable = std::array<uint16_t, Inputs::Keyboard::KeyCount>;

// The keys every layout puts in the same place.
constexpr void map_common(KeyTable &table) {
	// Codes follow the key's position, not its letter: Key::A gets 0x2b, which the sequences below
	// use for q on the MO5 and MO6 but for a on the Prodest 128.
	const auto map = [&](Key key, uint16_t code) { table[size_t(key)] = code; };
	map(Key::N, 0x00), map(Key::J, 0x02), map(Key::H, 0x03), map(Key::U, 0x04), map(Key::Y, 0x05);
	map(Key::k7, 0x06), map(Key::k6, 0x07), map(Key::Insert, 0x09), map(Key::K, 0x0a), map(Key::G, 0x0b);
	map(Key::I, 0x0c), map(Key::T, 0x0d), map(Key::k8, 0x0e), map(Key::k5, 0x0f), map(Key::L, 0x12);
	map(Key::F, 0x13), map(Key::O, 0x14), map(Key::R, 0x15), map(Key::k9, 0x16), map(Key::k4, 0x17);
	map(Key::Right, 0x19), map(Key::D, 0x1b), map(Key::P, 0x1c), map(Key::E, 0x1d), map(Key::k0, 0x1e);
	map(Key::k3, 0x1f), map(Key::Space, 0x20), map(Key::Down, 0x21), map(Key::B, 0x22), map(Key::S, 0x23);
	map(Key::W, 0x25), map(Key::k2, 0x27), map(Key::X, 0x28), map(Key::Left, 0x29), map(Key::V, 0x2a);
	map(Key::A, 0x2b), map(Key::CloseSquareBracket, 0x2c), map(Key::Q, 0x2d), map(Key::k1, 0x2f);
	map(Key::Z, 0x30), map(Key::Up, 0x31), map(Key::C, 0x32), map(Key::LeftMeta, 0x33);
	map(Key::RightMeta, 0x33), map(Key::Enter, 0x34), map(Key::LeftControl, 0x35), map(Key::RightControl, 0x35);
	map(Key::Backspace, 0x36), map(Key::LeftShift, 0x38), map(Key::RightShift, 0x38), map(Key::LeftAlt, 0x39);
	map(Key::RightAlt, 0x39);
}

// The MO6 and the Prodest 128 add Delete, Caps Lock, five function keys and the extension's keys, and move
// STOP to Tab.
constexpr void map_mo6_common(KeyTable &table) {
	const auto map = [&](Key key, uint16_t code) { table[size_t(key)] = code; };
	// STOP is 0x37. Escape, which carries it on the MO5, gets no entry here or in the common keys,
	// so it stays None on these two layouts.
	map(Key::Delete, 0x01), map(Key::BackTick, 0x18), map(Key::Tab, 0x37);
	map(Key::CapsLock, 0x3a), map(Key::F1, 0x3b), map(Key::F2, 0x3c), map(Key::F3, 0x3d), map(Key::F4, 0x3e);
	// Codes from 0x40 up belong to the extension's keys, which the MO5 lacks, so they must stay
	// out of map_common.
	map(Key::F5, 0x3f), map(Key::OpenSquareBracket, 0x58);
}

// The array's order is that of the Layout enumerators, which index it directly; a new layout needs
// a larger array as well as its own block.
constexpr auto tables = [] {
	std::array<KeyTable, 3> all{};
	for(auto &table : all) {
		// This has to come before any mapping: 0x00 is the code of N, so a key left at the array's
		// initial zero would press N instead of nothing.
		table.fill(None);
		map_common(table);
	}

	auto &mo5 = all[size_t(Layout::MO5)];
	const auto map5 = [&](Key key, uint16_t code) { mo5[size_t(key)] = code; };
	map5(Key::Comma, 0x08), map5(Key::FullStop, 0x10), map5(Key::Home, 0x11), map5(Key::OpenSquareBracket, 0x18);
	// Several host keys may share one machine key: Semicolon and M both give 0x1a, Quote joins
	// CloseSquareBracket on 0x2c, and Tab joins the Control keys on 0x35.
	map5(Key::Semicolon, 0x1a), map5(Key::M, 0x1a), map5(Key::ForwardSlash, 0x24), map5(Key::Hyphen, 0x26);
	map5(Key::Quote, 0x2c), map5(Key::Equals, 0x2e), map5(Key::Tab, 0x35), map5(Key::Escape, 0x37);

	auto &mo6 = all[size_t(Layout::MO6)];
	map_mo6_common(mo6);
	const auto map6 = [&](Key key, uint16_t code) { mo6[size_t(key)] = code; };
	map6(Key::Comma, 0x08), map6(Key::FullStop, 0x10), map6(Key::M, 0x1a), map6(Key::ForwardSlash, 0x24);
	map6(Key::Hyphen, 0x26), map6(Key::Equals, 0x2e), map6(Key::Quote, 0x48), map6(Key::Backslash, 0x50);
	map6(Key::Semicolon, 0x60);
	// The key of < and > beside Shift, which no US keyboard has, is on the key beside Enter.
	map6(Key::Hash, 0x11);

	auto &prodest = all[size_t(Layout::Prodest128)];
	map_mo6_common(prodest);
	const auto mapp = [&](Key key, uint16_t code) { prodest[size_t(key)] = code; };
	// A host key need not type the character it is named after: ForwardSlash gives 0x11, which
	// prodest_sequences uses for the hyphen, while Hyphen gives 0x50.
	mapp(Key::M, 0x08), mapp(Key::Comma, 0x10), mapp(Key::ForwardSlash, 0x11), mapp(Key::Semicolon, 0x1a);
	mapp(Key::FullStop, 0x24), mapp(Key::Equals, 0x26), mapp(Key::Backslash, 0x2e), mapp(Key::Hyphen, 0x50);
	mapp(Key::Quote, 0x60);
	return all;
}();

// MARK: - Typing.

using Sequences = Utility::CharacterMapper::KeySequences;
// Must equal the code map_common gives to LeftShift and RightShift.
constexpr uint16_t Shift = 0x38;

// Letters and digits: the letter alone for lower case, with Shift for upper case. The key of each letter is
// that of the AZERTY key cap named in its place in `letters_a_to_z`, so a QWERTY keyboard names the swaps.
void add_letters_and_digits(Sequences &sequences, const char *letters_a_to_z) {
	static constexpr uint16_t letter_keys[26] = {
	    0x2d, 0x22, 0x32, 0x1b, 0x1d, 0x13, 0x0b, 0x03, 0x0c, 0x02, 0x0a, 0x12, 0x1a,
	    0x00, 0x14, 0x1c, 0x2b, 0x15, 0x23, 0x0d, 0x04, 0x2a, 0x30, 0x28, 0x05, 0x25,
	};
	for(char32_t c = 'a'; c <= 'z'; c++) {
		// On the Prodest 128, 'a' finds 'q' at index 0 of the string, and entry 16 of
		// `letter_keys` is 0x2b. The string must hold 26 lower-case letters, since neither index
		// is checked.
		const char source = letters_a_to_z[c - 'a'];
		const uint16_t key = letter_keys[source - 'a'];
		sequences[c] = {key};
		sequences[c - 'a' + 'A'] = {Shift, key};
	}
	static constexpr uint16_t digit_keys[10] = {0x1e, 0x2f, 0x27, 0x1f, 0x17, 0x0f, 0x07, 0x06, 0x0e, 0x16};
	for(char32_t c = '0'; c <= '9'; c++)
		sequences[c] = {digit_keys[c - '0']};
	// Line feed and carriage return both press Enter, so a CR LF pair in typed text presses it
	// twice.
	sequences[U'\n'] = sequences[U'\r'] = {0x34};
	sequences[U' '] = {0x20};
}

// Characters without an entry, such as the square brackets and underscore here, are left to
// lookup_sequence's handling of a missing character.
const Sequences mo5_sequences = [] {
	Sequences s;
	add_letters_and_digits(s, "abcdefghijklmnopqrstuvwxyz");
	s[U'!'] = {Shift, 0x2f}, s[U'"'] = {Shift, 0x27}, s[U'#'] = {Shift, 0x1f}, s[U'$'] = {Shift, 0x17};
	s[U'%'] = {Shift, 0x0f}, s[U'&'] = {Shift, 0x07}, s[U'\''] = {Shift, 0x06}, s[U'('] = {Shift, 0x0e};
	s[U')'] = {Shift, 0x16}, s[U'*'] = {0x2c}, s[U'+'] = {0x2e}, s[U','] = {0x08}, s[U'-'] = {0x26};
	s[U'.'] = {0x10}, s[U'/'] = {0x24}, s[U':'] = {Shift, 0x2c}, s[U';'] = {Shift, 0x2e};
	s[U'<'] = {Shift, 0x08}, s[U'='] = {Shift, 0x26}, s[U'>'] = {Shift, 0x10}, s[U'?'] = {Shift, 0x24};
	s[U'@'] = {0x18}, s[U'\\'] = {Shift, 0x1e}, s[U'^'] = {Shift, 0x18};
	return s;
}();

const Sequences mo6_sequences = [] {
	Sequences s;
	add_letters_and_digits(s, "abcdefghijklmnopqrstuvwxyz");
	// Digits are typed without Shift, so the other sign on a digit's key takes it: 0x1f alone is 3
	// and with Shift is the double quote.
	s[U'!'] = {Shift, 0x0e}, s[U'"'] = {Shift, 0x1f}, s[U'#'] = {0x18}, s[U'$'] = {Shift, 0x2c};
	s[U'%'] = {Shift, 0x60}, s[U'&'] = {0x2c}, s[U'\''] = {Shift, 0x17}, s[U'('] = {Shift, 0x0f};
	s[U')'] = {0x50}, s[U'*'] = {Shift, 0x2f}, s[U'+'] = {0x2e}, s[U','] = {0x08}, s[U'-'] = {0x26};
	s[U'.'] = {Shift, 0x10}, s[U'/'] = {Shift, 0x24}, s[U':'] = {0x24}, s[U';'] = {0x10};
	s[U'<'] = {Shift, 0x11}, s[U'='] = {Shift, 0x2e}, s[U'>'] = {0x11}, s[U'?'] = {Shift, 0x08};
	s[U'@'] = {Shift, 0x18}, s[U'['] = {0x40}, s[U'\\'] = {Shift, 0x26}, s[U']'] = {0x48}, s[U'^'] = {0x58};
	s[U'_'] = {Shift, 0x07}, s[U'{'] = {Shift, 0x40}, s[U'}'] = {Shift, 0x48}, s[U'\u00a8'] = {Shift, 0x58};
	s[U'\u00ba'] = {Shift, 0x50}, s[U'\u00e0'] = {Shift, 0x1e}, s[U'\u00e7'] = {Shift, 0x16};
	s[U'\u00e8'] = {Shift, 0x06}, s[U'\u00e9'] = {Shift, 0x27}, s[U'\u00f9'] = {0x60};
	return s;
}();

// The Prodest 128 is a QWERTY keyboard: A with Q, Z with W and M on the MO6's comma.
const Sequences prodest_sequences = [] {
	Sequences s;
	add_letters_and_digits(s, "qbcdefghijklmnoparstuvzxyw");
	// Replaces the 0x1a entries just made for both cases, so it must follow the call above. The
	// string can't express this move, as 0x08 is not among the 26 letter keys.
	s[U'm'] = {0x08}, s[U'M'] = {Shift, 0x08};
	s[U'!'] = {Shift, 0x2f}, s[U'"'] = {Shift, 0x27}, s[U'#'] = {0x48}, s[U'$'] = {Shift, 0x17};
	s[U'%'] = {Shift, 0x0f}, s[U'&'] = {Shift, 0x07}, s[U'\''] = {0x26}, s[U'('] = {Shift, 0x0e};
	s[U')'] = {Shift, 0x16}, s[U'*'] = {Shift, 0x2c}, s[U'+'] = {0x2c}, s[U','] = {0x10}, s[U'-'] = {0x11};
	s[U'.'] = {0x24}, s[U'/'] = {Shift, 0x06}, s[U':'] = {Shift, 0x24}, s[U';'] = {Shift, 0x10};
	s[U'<'] = {Shift, 0x40}, s[U'='] = {Shift, 0x1e}, s[U'>'] = {0x40}, s[U'?'] = {Shift, 0x50};
	s[U'@'] = {Shift, 0x58}, s[U'['] = {0x18}, s[U'\\'] = {Shift, 0x37}, s[U']'] = {0x2e};
	// The grave accent is the one pair that doesn't begin with Shift: 0x33 is the key the host's
	// Meta keys map to, and 0x26 alone would type an apostrophe.
	s[U'^'] = {Shift, 0x48}, s[U'_'] = {Shift, 0x11}, s[U'`'] = {0x33, 0x26}, s[U'{'] = {Shift, 0x18};
	s[U'}'] = {Shift, 0x2e}, s[U'\u00a1'] = {0x60}, s[U'\u00a3'] = {Shift, 0x26}, s[U'\u00a7'] = {Shift, 0x1f};
	s[U'\u00a8'] = {Shift, 0x60}, s[U'\u00bf'] = {0x58}, s[U'\u00e7'] = {0x50};
	return s;
}();

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	const auto &table = tables[size_t(layout_)];
	const auto index = size_t(key);
	// A key value beyond the table reads as unmapped rather than past its end; the layout has no
	// such check.
	return index < table.size() ? table[index] : None;
}

// Code 341 is STOP: Escape on the MO5, Tab on the later keyboards.
MachineTypes::NamedKeys KeyboardMapper::named_keys() const {
	// The name has to follow the tables: 0x37 sits on Escape for the MO5 but on Tab for the
	// others, and Tab on the MO5 would give 0x35 instead.
	if(layout_ == Layout::MO5) return Machine::named_keys;
	return MachineTypes::NamedKeys::with({{341, Key::Tab}});
}

CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	switch(layout_) {
	case Layout::MO5:
		return lookup_sequence(mo5_sequences, character);
	case Layout::MO6:
		return lookup_sequence(mo6_sequences, character);
	// Takes the Prodest 128, the one enumerator without a case of its own; a layout added later
	// would land here too.
	default:
		return lookup_sequence(prodest_sequences, character);
	}
}

} // namespace Thomson::MO::Keyboard
