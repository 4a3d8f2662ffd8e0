#include "utility/Typer.hpp"

using namespace Utility;

namespace {

constexpr char32_t BeginText = 0x02;
constexpr char32_t EndText = 0x03;

} // namespace

CharacterMapper::Sequence CharacterMapper::lookup_sequence(const KeySequences &sequences, char32_t character) {
	auto found = sequences.find(character);
	if(found == sequences.end() && character >= U'A' && character <= U'Z') {
		found = sequences.find(character + 32);
	}
	if(found == sequences.end()) return {};
	return Sequence(found->second);
}

Typer::Typer(const std::u32string &string, HalfCycles delay, HalfCycles frequency, CharacterMapper &character_mapper,
             Delegate *delegate)
    : frequency_(frequency), counter_(-delay), delegate_(delegate), character_mapper_(character_mapper) {
	// Machines that want keys around every text map the begin- and end-of-text control codes.
	if(!character_mapper_.sequence_for(BeginText).empty()) string_.push_back(BeginText);
	if(!character_mapper_.sequence_for(EndText).empty()) string_.push_back(EndText);
	append(string);
}

void Typer::append(const std::u32string &string) {
	// Drop what has been typed, but keep the character just typed: the next one is compared with it.
	if(string_pointer_ > 1) {
		string_.erase(0, string_pointer_ - 1);
		string_pointer_ = 1;
	}

	size_t insertion_point = string_.size();
	if(!string_.empty() && string_.back() == EndText) --insertion_point;

	for(const char32_t character : string) {
		if(character_mapper_.sequence_for(character).empty()) continue;
		string_.insert(insertion_point, 1, character);
		++insertion_point;
	}
}

uint16_t Typer::press_next_key() {
	const auto sequence = character_mapper_.sequence_for(string_[string_pointer_]);

	size_t phase = phase_++;
	if(!phase) {
		delegate_->clear_all_keys();
		if(character_mapper_.pause_after_release_all()) return DelaySlot;

		// A machine scanning its keyboard sees two presses of one key only if it sees it up between them.
		if(string_pointer_ > 0 && string_[string_pointer_ - 1] == string_[string_pointer_]) return DelaySlot;

		++phase_;
		phase = 1;
	}

	if(phase - 1 >= sequence.size()) return EndSequence;

	// Keys of one sequence stay down together until the next character releases them all.
	const uint16_t key = sequence[phase - 1];
	delegate_->set_key_state(key, true);
	return key;
}

bool Typer::type_next_character() {
	if(string_pointer_ >= string_.size()) return false;

	while(true) {
		const uint16_t key = press_next_key();
		if(key == EndSequence) {
			phase_ = 0;
			++string_pointer_;
			if(string_pointer_ >= string_.size()) return false;
			continue;
		}
		if(character_mapper_.pause_after_key(key)) return true;
	}
}

TextFeeder::TextFeeder(const std::u32string &text, bool use_carriage_returns) {
	if(!use_carriage_returns) {
		text_ = text;
		return;
	}

	text_.reserve(text.size());
	char32_t previous = 0;
	for(const char32_t character : text) {
		if(character == U'\n') {
			if(previous != U'\r') text_.push_back(U'\r');
		} else {
			text_.push_back(character);
		}
		previous = character;
	}
}
