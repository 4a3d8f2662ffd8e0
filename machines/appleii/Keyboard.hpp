#pragma once

// The Apple II keyboard: a character keyboard. Its encoder latches the character of each key press,
// with a strobe bit the program clears once it has taken it; the program never sees key positions.
//
// The II and II+ keyboard has capitals only, a shift that gives the symbols of the digit and
// punctuation keys, and a REPT key that types the last character again. The IIe's gives lower case,
// and adds the two Apple keys (read as push buttons 0 and 1) and an any-key-down flag.
//
// Host keys arrive with the character the host says they made; a host that reports none (this
// library's session reports key positions only) gets the character a US keyboard gives, which is
// what the Apple keyboards' legends are. Each press remembers what it latched, so that its release
// is matched by that character whatever the modifiers have done since.
//
// Text typed by the machine (type_string) is handed to the program one character per strobe, as
// fast as the program takes it.
//
// RESET is the keyboard's too: it holds the processor in reset while down, and its release puts the
// IIe's memory switches back to their power-on state.

#include "inputs/Keyboard.hpp"
#include "utility/Typer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Apple::II {

class Keyboard : public Inputs::Keyboard {
public:
	// The machine's side of the RESET key.
	class ResetDelegate {
	public:
		virtual void keyboard_did_change_reset(bool is_pressed) = 0;

	protected:
		~ResetDelegate() = default;
	};

	Keyboard(bool is_iie, ResetDelegate &delegate);

	bool set_key_pressed(Key key, char value, bool is_pressed, bool is_repeat) override;
	void reset_all_keys() override;

	// The program takes the latched character.
	void clear_strobe();

	// Text to hand to the program; replaces any still being typed. An empty text types nothing.
	void type_string(const std::u32string &text);
	bool is_typing() const { return bool(typed_text_); }

	// What the program reads at $C000: typed text's current character with the strobe set, or the latch.
	uint8_t keyboard_data() const {
		return typed_text_ ? uint8_t(uint8_t(typed_text_->current()) | 0x80) : keyboard_input_;
	}
	bool key_is_down() const { return key_is_down_; }
	bool open_apple_is_pressed() const { return open_apple_is_pressed_; }
	bool closed_apple_is_pressed() const { return closed_apple_is_pressed_; }

	// The host keys, pressed together in order, that make this keyboard latch `character` as it
	// stands; empty when no key gives it.
	std::vector<Key> host_keys_for(char32_t character) const;

private:
	// The character a key gives with these modifiers, from the value the host reported (0: none);
	// -1 for a key that latches nothing.
	int character_for(Key key, char value, bool shift, bool control) const;
	void latch(uint8_t character, Key key);
	void release(uint8_t character);

	const bool is_iie_;
	ResetDelegate &reset_delegate_;

	bool open_apple_is_pressed_ = false;
	bool closed_apple_is_pressed_ = false;
	uint8_t keyboard_input_ = 0;
	bool key_is_down_ = false;
	uint8_t last_pressed_character_ = 0;
	bool character_is_pressed_ = false;
	bool repeat_is_pressed_ = false;
	bool shift_is_pressed_ = false;
	bool control_is_pressed_ = false;
	std::unique_ptr<Utility::TextFeeder> typed_text_;

	// What each host key's press latched, or -1: its release is matched by this.
	std::array<int16_t, KeyCount> latched_by_key_;
};

} // namespace Apple::II
