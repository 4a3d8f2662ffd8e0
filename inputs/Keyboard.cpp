/*
 * Keeps a vector of pressed states that starts empty and grows as higher keys are reported, and
 * hands key changes and resets to the delegate, if one is set.
 */
#include "inputs/Keyboard.hpp"

#include <algorithm>

using namespace Inputs;

namespace {

std::set<Keyboard::Key> every_key_but_help() {
	std::set<Keyboard::Key> keys;
	// Help is the last enumerator, so stopping before it leaves out that key alone.
	for(size_t key = size_t(Keyboard::Key::Escape); key < size_t(Keyboard::Key::Help); ++key) {
		keys.insert(Keyboard::Key(key));
	}
	return keys;
}

} // namespace

Keyboard::Keyboard(const std::set<Key> &essential_modifiers)
    : observed_keys_(every_key_but_help()), essential_modifiers_(essential_modifiers), is_exclusive_(true) {}

Keyboard::Keyboard(const std::set<Key> &observed_keys, const std::set<Key> &essential_modifiers)
    : observed_keys_(observed_keys), essential_modifiers_(essential_modifiers), is_exclusive_(false) {}

bool Keyboard::set_key_pressed(Key key, char, bool is_pressed, bool) {
	const auto index = size_t(key);
	// Key 57 on an empty vector makes it 58 long; get_key_state reads keys past the end as
	// released.
	if(index >= key_states_.size()) key_states_.resize(index + 1, false);

	// No comparison with the previous state: a held key that the host repeats is reported again.
	key_states_[index] = is_pressed;

	return delegate_ ? delegate_->keyboard_did_change_key(this, key, is_pressed) : false;
}

void Keyboard::reset_all_keys() {
	// Cleared first, so a delegate that asks for key states finds them released.
	std::fill(key_states_.begin(), key_states_.end(), false);
	if(delegate_) delegate_->reset_all_keys(this);
}

const std::set<Keyboard::Key> &Keyboard::observed_keys() const { return observed_keys_; }

const std::set<Keyboard::Key> &Keyboard::get_essential_modifiers() const { return essential_modifiers_; }

bool Keyboard::is_exclusive() const { return is_exclusive_; }
