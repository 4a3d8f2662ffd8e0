/*
 * Turns host input into BBC key codes along two separate paths. Live key presses go through a
 * positional table, so a host key yields the BBC key assigned to it whatever character it prints;
 * typed text goes through a second table that gives the key presses needed for a character. Both
 * tables are built on first use and only read afterwards. The two hold their matrix codes
 * separately, so a corrected code has to be changed in both.
 */
#include "machines/bbcmicro/Keyboard.hpp"

#include "machines/bbcmicro/BBCMicro.hpp"

#include <unordered_map>

namespace BBCMicro {

namespace {

using K = Inputs::Keyboard::Key;

// Several host keys may share one BBC key, as both Shifts do. The match is by key, not by legend:
// the host's Equals gives 0x18, which types '^', while a typed '=' becomes Shift with 0x17.
const std::unordered_map<K, uint16_t> &host_keys() {
	static const std::unordered_map<K, uint16_t> table = {
	    {K::Escape, 0x70},
	    {K::F1, 0x20},
	    {K::F2, 0x71},
	    {K::F3, 0x72},
	    {K::F4, 0x73},
	    {K::F5, 0x14},
	    {K::F6, 0x74},
	    {K::F7, 0x75},
	    {K::F8, 0x16},
	    {K::F9, 0x76},
	    {K::F10, 0x77},
	    {K::F12, Break},

	    {K::Q, 0x10},
	    {K::W, 0x21},
	    {K::E, 0x22},
	    {K::R, 0x33},
	    {K::T, 0x23},
	    {K::Y, 0x44},
	    {K::U, 0x35},
	    {K::I, 0x25},
	    {K::O, 0x36},
	    {K::P, 0x37},
	    {K::A, 0x41},
	    {K::S, 0x51},
	    {K::D, 0x32},
	    {K::F, 0x43},
	    {K::G, 0x53},
	    {K::H, 0x54},
	    {K::J, 0x45},
	    {K::K, 0x46},
	    {K::L, 0x56},
	    {K::Z, 0x61},
	    {K::X, 0x42},
	    {K::C, 0x52},
	    {K::V, 0x63},
	    {K::B, 0x64},
	    {K::N, 0x55},
	    {K::M, 0x65},

	    {K::k1, 0x30},
	    {K::k2, 0x31},
	    {K::k3, 0x11},
	    {K::k4, 0x12},
	    {K::k5, 0x13},
	    {K::k6, 0x34},
	    {K::k7, 0x24},
	    {K::k8, 0x15},
	    {K::k9, 0x26},
	    {K::k0, 0x27},

	    {K::Hyphen, 0x17},
	    {K::Equals, 0x18},
	    {K::BackTick, 0x69},
	    {K::OpenSquareBracket, 0x38},
	    {K::CloseSquareBracket, 0x58},
	    {K::Semicolon, 0x57},
	    {K::Quote, 0x48},
	    {K::Backslash, 0x78},
	    {K::Comma, 0x66},
	    {K::FullStop, 0x67},
	    {K::ForwardSlash, 0x68},

	    {K::Enter, Return},
	    {K::Backspace, Delete},
	    {K::Space, Space},
	    {K::Left, 0x19},
	    {K::Right, 0x79},
	    {K::Up, 0x39},
	    {K::Down, 0x29},

	    {K::LeftShift, Shift},
	    {K::RightShift, Shift},
	    {K::LeftControl, Control},
	    {K::RightControl, Control},
	    // The BBC's CAPS LOCK sits where a PC's Alt is free to take it; a PC's own Caps Lock and Tab would
	    // otherwise lock the host's keyboard or move its focus while the BBC sees them.
	    {K::LeftAlt, CapsLock},
	    {K::RightAlt, CapsLock},
	};
	return table;
}

// The unshifted and shifted legends of the keys typed text uses.
struct Legend {
	char32_t character;
	uint16_t key;
	// True if Shift must go down before the key to get this character.
	bool shifted;
};
constexpr Legend legends[] = {
    {U'1', 0x30, false},  {U'!', 0x30, true},     {U'2', 0x31, false},  {U'"', 0x31, true},     {U'3', 0x11, false},
    {U'#', 0x11, true},   {U'4', 0x12, false},    {U'$', 0x12, true},   {U'5', 0x13, false},    {U'%', 0x13, true},
    {U'6', 0x34, false},  {U'&', 0x34, true},     {U'7', 0x24, false},  {U'\'', 0x24, true},    {U'8', 0x15, false},
    {U'(', 0x15, true},   {U'9', 0x26, false},    {U')', 0x26, true},   {U'0', 0x27, false},    {U'-', 0x17, false},
    {U'=', 0x17, true},   {U'^', 0x18, false},    {U'~', 0x18, true},   {U'@', 0x47, false},    {U'[', 0x38, false},
    {U'{', 0x38, true},   {U'_', 0x28, false},    {U'£', 0x28, true},   {U';', 0x57, false},    {U'+', 0x57, true},
    {U':', 0x48, false},  {U'*', 0x48, true},     {U']', 0x58, false},  {U'}', 0x58, true},     {U',', 0x66, false},
    {U'<', 0x66, true},   {U'.', 0x67, false},    {U'>', 0x67, true},   {U'/', 0x68, false},    {U'?', 0x68, true},
    {U'\\', 0x78, false}, {U'|', 0x78, true},     {U' ', Space, false}, {U'\n', Return, false}, {U'\r', Return, false},
    {U'\t', 0x60, false}, {U'\b', Delete, false},
};

const Utility::CharacterMapper::KeySequences &sequences() {
	// The lambda runs once, when the static is initialised; later calls return the same map.
	static const Utility::CharacterMapper::KeySequences table = [] {
		Utility::CharacterMapper::KeySequences result;
		// Typing begins by putting caps lock out if it is on (and ends by putting it back), so letters are
		// typed as with caps lock off: lower case unshifted, capitals shifted.
		for(const auto &legend : legends) {
			if(legend.shifted) {
				// Order matters: Shift must precede the key it modifies, and pause_after_key asks
				// for no pause after it. '!' becomes {0x00, 0x30}; the leading zero is Shift's
				// real code, not an empty entry.
				result[legend.character] = {Shift, legend.key};
			} else {
				result[legend.character] = {legend.key};
			}
		}
		// Indexed by alphabetical position, A to Z, so the order can't be changed freely.
		static constexpr uint16_t letters[26] = {0x41, 0x64, 0x52, 0x32, 0x22, 0x43, 0x53, 0x54, 0x25,
		                                         0x45, 0x46, 0x56, 0x65, 0x55, 0x36, 0x37, 0x10, 0x33,
		                                         0x51, 0x23, 0x35, 0x63, 0x21, 0x42, 0x44, 0x61};
		for(char32_t letter = U'A'; letter <= U'Z'; ++letter) {
			const uint16_t key = letters[letter - U'A'];
			// Adding 0x20 turns an ASCII capital into its lower case. For 'C', index 2 gives 0x52,
			// so 'c' is {0x52} and 'C' is {0x00, 0x52}.
			result[letter + 0x20] = {key};
			result[letter] = {Shift, key};
		}
		// Control characters 2 and 3 bracket typed text. Their codes, 0xfe01 and 0xfe02, lie
		// outside the matrix range, so they can't be mistaken for a real key.
		result[char32_t(2)] = {BeginTyping};
		result[char32_t(3)] = {EndTyping};
		return result;
	}();
	return table;
}

} // namespace

uint16_t KeyboardMapper::mapped_key_for_key(Inputs::Keyboard::Key key) const {
	// Host keys without an entry, such as Tab and F11, yield KeyNotMapped. Zero couldn't serve for
	// that, as it is Shift.
	const auto found = host_keys().find(key);
	return found == host_keys().end() ? MachineTypes::MappedKeyboardMachine::KeyNotMapped : found->second;
}

MachineTypes::NamedKeys KeyboardMapper::named_keys() const { return Machine::named_keys; }

Utility::CharacterMapper::Sequence CharacterMapper::sequence_for(char32_t character) const {
	// The table has no entry for some characters, a backtick for one; lookup_sequence decides the
	// answer for those.
	return lookup_sequence(sequences(), character);
}

} // namespace BBCMicro
