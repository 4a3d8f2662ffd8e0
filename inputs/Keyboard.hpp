#pragma once

#include <cstddef>
#include <set>
#include <vector>

namespace Inputs {

// A host-independent keyboard: the host reports physical keys here, the keyboard records their state
// and tells its delegate, normally the machine, which turns them into its own keys.
class Keyboard {
public:
	// Keys in physical order; the host's key translation and every machine's mapper table are
	// indexed by these values, so they must not be renumbered.
	// clang-format off
	enum class Key {
		Escape, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, PrintScreen, ScrollLock, Pause,
		BackTick, k1, k2, k3, k4, k5, k6, k7, k8, k9, k0, Hyphen, Equals, Backspace,
		Tab, Q, W, E, R, T, Y, U, I, O, P, OpenSquareBracket, CloseSquareBracket, Backslash,
		CapsLock, A, S, D, F, G, H, J, K, L, Semicolon, Quote, Hash, Enter,
		LeftShift, Z, X, C, V, B, N, M, Comma, FullStop, ForwardSlash, RightShift,
		LeftControl, LeftAlt, LeftMeta, Space, RightMeta, RightAlt, RightControl,
		Left, Right, Up, Down,
		Insert, Home, PageUp, Delete, End, PageDown,
		NumLock, KeypadSlash, KeypadAsterisk, KeypadClear,
		Keypad7, Keypad8, Keypad9, KeypadPlus,
		Keypad4, Keypad5, Keypad6, KeypadMinus,
		Keypad1, Keypad2, Keypad3, KeypadEnter,
		Keypad0, KeypadDecimalPoint, KeypadEquals,
		Help,
	};
	// clang-format on
	static constexpr size_t KeyCount = size_t(Key::Help) + 1;
	static_assert(size_t(Key::Tab) == 30 && size_t(Key::Enter) == 57 && size_t(Key::Space) == 73 &&
	                  size_t(Key::Left) == 77 && size_t(Key::Keypad0) == 103 && KeyCount == 107,
	              "host key translation tables rely on these values");

	// Told of every key change, normally by the machine that owns the keyboard.
	class Delegate {
	public:
		virtual ~Delegate() = default;
		// Answers whether the key reached the machine.
		virtual bool keyboard_did_change_key(Keyboard *keyboard, Key key, bool is_pressed) = 0;
		virtual void reset_all_keys(Keyboard *keyboard) = 0;
	};

	// Observes every key but Help; exclusive.
	explicit Keyboard(const std::set<Key> &essential_modifiers);
	// Observes only the keys given; not exclusive.
	Keyboard(const std::set<Key> &observed_keys, const std::set<Key> &essential_modifiers);
	virtual ~Keyboard() = default;

	// Records the key and reports it to the delegate, whose answer is returned (false with none).
	// `value` and `is_repeat` are carried for keyboards that want them; this one ignores both.
	virtual bool set_key_pressed(Key key, char value, bool is_pressed, bool is_repeat);
	// Releases every key, then tells the delegate.
	virtual void reset_all_keys();

	virtual const std::set<Key> &observed_keys() const;
	virtual const std::set<Key> &get_essential_modifiers() const;
	virtual bool is_exclusive() const;

	void set_delegate(Delegate *delegate) { delegate_ = delegate; }
	bool get_key_state(Key key) const {
		const auto index = size_t(key);
		return index < key_states_.size() && key_states_[index];
	}

private:
	std::set<Key> observed_keys_;
	std::set<Key> essential_modifiers_;
	bool is_exclusive_ = true;
	std::vector<bool> key_states_;
	Delegate *delegate_ = nullptr;
};

} // namespace Inputs
