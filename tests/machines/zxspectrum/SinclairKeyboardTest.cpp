/*
 * Checks the key matrix and the two mappers that feed it, for the ZX80, ZX81 and Spectrum. A plain
 * key code holds its half-row in the high byte and its bit in the low byte, so 0x0510 is bit 4 of
 * half-row 5; other codes stand for two keys pressed together. KeyboardMapper turns a host key
 * into a code and CharacterMapper turns a character into a sequence of codes. Keyboard takes codes
 * through set_key_state and shows pressed keys as cleared bits in read.
 */
#include "machines/sinclair/keyboard/Keyboard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace SinclairKeyboardTest {

// The keyboard's names, kept to this file; its Machine is named outright, apart from the machine factory's.
using namespace Sinclair::ZX::Keyboard;
using Sinclair::ZX::Keyboard::Machine;
using HostKey = Inputs::Keyboard::Key;

namespace {

// Copies the sequence into a vector, so that it can be compared with a list of keys. A character
// the machine cannot type gives an empty one.
std::vector<uint16_t> keys_of(const CharacterMapper &mapper, char32_t character) {
	const auto sequence = mapper.sequence_for(character);
	return {sequence.begin(), sequence.end()};
}

} // namespace

TEST(SinclairKeyboard, HalfRowsAreSelectedByLowAddressLines) {
	Keyboard keyboard(Machine::ZXSpectrum);
	EXPECT_EQ(keyboard.read(0xfefe), 0xff);

	keyboard.set_key_state(KeyZ, true);
	keyboard.set_key_state(KeyB, true);
	// A half-row is selected by a low bit in the high byte of the address: 0xfe clears bit 0 for
	// half-row 0, and 0x7f clears bit 7 for half-row 7.
	EXPECT_EQ(keyboard.read(0xfefe), 0xff & ~0x02);         // Half-row 0 only.
	EXPECT_EQ(keyboard.read(0x7ffe), 0xff & ~0x10);         // Half-row 7 only.
	EXPECT_EQ(keyboard.read(0x00fe), 0xff & ~0x02 & ~0x10); // Every half-row, ANDed.
	EXPECT_EQ(keyboard.read(0xfffe), 0xff);                 // None selected.

	keyboard.set_key_state(KeyZ, false);
	EXPECT_EQ(keyboard.read(0xfefe), 0xff);
	keyboard.clear_all_keys();
	EXPECT_EQ(keyboard.read(0x00fe), 0xff);
}

TEST(SinclairKeyboard, CombinedKeysPressAndReleaseBothHalves) {
	struct Case {
		Machine machine;
		uint16_t key;
		uint8_t row0, row3, row4, row6, row7; // Expected rows while pressed.
	};
	// KeyLeft clears bit 0 of half-row 0 for Shift (0xfe) and bit 4 of half-row 3 for the 5 key
	// (0xef). The same code can differ by machine: KeyComma clears bits 1 and 3 of half-row 7 on
	// the Spectrum, giving 0xf5, but Shift and bit 1 of half-row 7 on the ZX81. The last code
	// names half-row 8, one past the end, and must change nothing.
	const Case cases[] = {
	    {Machine::ZXSpectrum, KeyLeft, 0xfe, 0xef, 0xff, 0xff, 0xff},
	    {Machine::ZXSpectrum, KeyDelete, 0xfe, 0xff, 0xfe, 0xff, 0xff},
	    {Machine::ZX80, KeyEdit, 0xfe, 0xff, 0xff, 0xfe, 0xff},
	    {Machine::ZX81, KeyEdit, 0xfe, 0xfe, 0xff, 0xff, 0xff},
	    {Machine::ZX81, KeySpectrumDot, 0xff, 0xff, 0xff, 0xff, 0xf9},
	    {Machine::ZXSpectrum, KeyComma, 0xff, 0xff, 0xff, 0xff, 0xf5},
	    {Machine::ZX81, KeyComma, 0xfe, 0xff, 0xff, 0xff, 0xfd},
	    {Machine::ZXSpectrum, 0x080a, 0xff, 0xff, 0xff, 0xff, 0xff}, // Not a key at all.
	};
	for(const auto &test : cases) {
		Keyboard keyboard(test.machine);
		keyboard.set_key_state(test.key, true);
		// Selects one half-row by clearing its address line: for r = 3, 0x100 << 3 is 0x0800, and
		// its complement 0xf7ff has only bit 11 low.
		const auto row = [&](int r) { return keyboard.read(uint16_t(~(0x100 << r))); };
		EXPECT_EQ(row(0), test.row0) << std::hex << test.key;
		EXPECT_EQ(row(3), test.row3) << std::hex << test.key;
		EXPECT_EQ(row(4), test.row4) << std::hex << test.key;
		EXPECT_EQ(row(6), test.row6) << std::hex << test.key;
		EXPECT_EQ(row(7), test.row7) << std::hex << test.key;
		keyboard.set_key_state(test.key, false);
		// Reads all half-rows at once, so a half left pressed in any of them would show.
		EXPECT_EQ(keyboard.read(0x00fe), 0xff) << std::hex << test.key;
	}
}

TEST(SinclairKeyboard, ReleasingACombinationReleasesAHeldShift) {
	Keyboard keyboard(Machine::ZXSpectrum);
	keyboard.set_key_state(KeyShift, true);
	keyboard.set_key_state(KeyLeft, true);
	// The matrix does not count presses: letting go of KeyLeft raises Shift too, although KeyShift
	// itself was never released.
	keyboard.set_key_state(KeyLeft, false);
	EXPECT_EQ(keyboard.read(0xfefe), 0xff);
}

TEST(SinclairKeyboard, HostKeysMapPerMachine) {
	const KeyboardMapper zx81(Machine::ZX81), spectrum(Machine::ZXSpectrum), zx80(Machine::ZX80);
	constexpr uint16_t NotMapped = MachineTypes::MappedKeyboardMachine::KeyNotMapped;

	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::Q), 0x0201);
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::Y), 0x0510);
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::k0), Key0);
	EXPECT_EQ(zx81.mapped_key_for_key(HostKey::FullStop), 0x0702);
	// The ZX81 has a key of its own for the full stop, while the Spectrum needs the two-key code.
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::FullStop), KeySpectrumDot);
	// Only the Spectrum has a Symbol Shift, so the same host keys must stay unmapped on the other
	// two.
	for(const auto key : {HostKey::LeftControl, HostKey::LeftAlt, HostKey::RightAlt, HostKey::RightControl}) {
		EXPECT_EQ(spectrum.mapped_key_for_key(key), KeySymbolShift);
		EXPECT_EQ(zx81.mapped_key_for_key(key), NotMapped);
		EXPECT_EQ(zx80.mapped_key_for_key(key), NotMapped);
	}
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::Escape), KeyBreak);
	EXPECT_EQ(zx80.mapped_key_for_key(HostKey::BackTick), KeyEdit);
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::Tab), NotMapped);
	EXPECT_EQ(spectrum.mapped_key_for_key(HostKey::Help), NotMapped);
}

TEST(SinclairKeyboard, CharacterTablesDifferPerMachine) {
	const CharacterMapper zx80(Machine::ZX80), zx81(Machine::ZX81), spectrum(Machine::ZXSpectrum);
	using Keys = std::vector<uint16_t>;

	// The quote moves between machines in both its key and its shift, so a table used for the
	// wrong machine fails here.
	EXPECT_EQ(keys_of(zx80, U'"'), (Keys{KeyShift, KeyY}));
	EXPECT_EQ(keys_of(zx81, U'"'), (Keys{KeyShift, KeyP}));
	EXPECT_EQ(keys_of(spectrum, U'"'), (Keys{KeySymbolShift, KeyP}));
	EXPECT_EQ(keys_of(zx80, U'*'), (Keys{KeyShift, KeyP}));
	EXPECT_EQ(keys_of(zx81, U'*'), (Keys{KeyShift, KeyB}));

	// The ZX81 has no lower case: a capital types the plain letter.
	EXPECT_EQ(keys_of(zx81, U'A'), (Keys{KeyA}));
	EXPECT_EQ(keys_of(spectrum, U'A'), (Keys{KeyShift, KeyA}));
	EXPECT_EQ(keys_of(spectrum, U'+'), (Keys{KeySymbolShift, KeyK}));
	EXPECT_EQ(keys_of(spectrum, U'\u00a3'), (Keys{KeySymbolShift, KeyX}));
	EXPECT_EQ(keys_of(zx81, U'\u00a3'), (Keys{KeyShift, KeySpace}));
	EXPECT_EQ(keys_of(spectrum, U'\n'), (Keys{KeyEnter}));
	EXPECT_EQ(keys_of(zx80, U'\b'), (Keys{KeyShift, Key0}));

	// Characters with no entry in the machine's table give no keys at all, rather than a nearby
	// substitute.
	EXPECT_TRUE(keys_of(zx81, U'!').empty());
	EXPECT_TRUE(keys_of(spectrum, U'\t').empty());

	// Shift keys go down with the key they shift; the ZX81's full stop is an ordinary key.
	EXPECT_FALSE(spectrum.pause_after_key(KeyShift));
	EXPECT_FALSE(spectrum.pause_after_key(KeySymbolShift));
	EXPECT_FALSE(zx81.pause_after_key(KeyShift));
	EXPECT_TRUE(zx81.pause_after_key(KeyDot));
	EXPECT_TRUE(spectrum.pause_after_key(KeyA));
}

} // namespace SinclairKeyboardTest
