#pragma once

#include "utility/ClockReceiver.hpp"
#include "utility/KeyActions.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Utility {

// A machine's table from characters to the sequences of its own keys that type them.
class CharacterMapper {
public:
	virtual ~CharacterMapper() = default;

	// The keys to press, in order, to type `character`; empty when the machine cannot type it.
	using Sequence = std::span<const uint16_t>;
	virtual Sequence sequence_for(char32_t character) const = 0;

	// Whether a typing step ends once every key has been released between two characters.
	virtual bool pause_after_release_all() const { return true; }
	// Whether a typing step ends after pressing `key`. Shift-type keys answer false, so that they go
	// down in the same step as the key they modify.
	virtual bool pause_after_key(uint16_t) const { return true; }

	using KeySequences = std::unordered_map<char32_t, std::vector<uint16_t>>;

	// Looks `character` up in `sequences`, falling back from an upper-case letter to its lower-case
	// form so that machines with one case can still type the other.
	static Sequence lookup_sequence(const KeySequences &sequences, char32_t character);
};

// Types a text into a machine by pressing its keys over emulated time, a step at a time, after an
// initial delay.
//
// Two reserved key codes take part in typing and are never machine keys: EndSequence closes a
// character's sequence and DelaySlot is a step with every key up.
class Typer {
public:
	static constexpr uint16_t EndSequence = 0xffff;
	static constexpr uint16_t DelaySlot = 0xfffd;

	class Delegate : public MachineTypes::KeyActions {
	public:
		virtual ~Delegate() = default;

		virtual void typer_did_finish(Typer *typer) = 0;
		virtual HalfCycles get_typer_delay(const std::u32string &) const { return HalfCycles(0); }
		virtual HalfCycles get_typer_frequency() const { return HalfCycles(0); }

		// The table this delegate types from, and whether it is typing now; for those that ask which
		// keys type a character, and whether the machine's own text is still going in.
		virtual const CharacterMapper *typing_character_mapper() const { return nullptr; }
		virtual bool is_typing_text() const { return false; }
	};

	Typer(const std::u32string &string, HalfCycles delay, HalfCycles frequency, CharacterMapper &character_mapper,
	      Delegate *delegate);

	// Adds text behind whatever is still to type (but ahead of a closing end-of-text marker).
	void append(const std::u32string &string);

	// Called for every bus cycle while the machine holds a typer; cheap while no step is due.
	void run_for(HalfCycles duration) {
		if(string_pointer_ >= string_.size()) return;

		const HalfCycles zero(0);
		if(counter_ < zero && counter_ + duration >= zero) {
			if(!type_next_character()) {
				delegate_->typer_did_finish(this);
				return;
			}
		}

		counter_ += duration;
		while(string_pointer_ < string_.size() && counter_ > frequency_) {
			counter_ -= frequency_;
			if(!type_next_character()) {
				delegate_->typer_did_finish(this);
				return;
			}
		}
	}

	// How long a run may be without a step falling due: run_for takes a step only once it has been given
	// at least this much in all, so the time up to just short of it may be handed over in one call as well
	// as in many. Never less than one half-cycle; the largest value once the text is used up.
	HalfCycles time_to_next_step() const {
		if(string_pointer_ >= string_.size()) return HalfCycles::max();
		if(counter_ < HalfCycles(0)) return -counter_;
		const HalfCycles time = frequency_ - counter_ + HalfCycles(1);
		return time > HalfCycles(1) ? time : HalfCycles(1);
	}

	// Performs one typing step now, regardless of time. Answers true while text remains, false once
	// it is used up (without telling the delegate).
	bool type_next_character();

	// The last character typed, if any, followed by those still to type; and the one being typed.
	const std::u32string &string() const { return string_; }
	size_t position() const { return string_pointer_; }

private:
	std::u32string string_;
	size_t string_pointer_ = 0;

	HalfCycles frequency_;
	HalfCycles counter_;
	size_t phase_ = 0;

	Delegate *delegate_;
	CharacterMapper &character_mapper_;

	uint16_t press_next_key();
};

// The typing half of a machine: owns the running typer and queues text into it. The machine inherits
// this, supplies set_key_state and clear_all_keys, optionally the delay and frequency, and runs
// `typer_` from its bus loop while it is non-null.
template <typename CharacterMapperT> class TypeRecipient : public Typer::Delegate {
protected:
	template <typename... Args> TypeRecipient(Args &&...args) : character_mapper_(std::forward<Args>(args)...) {}

	// What a machine's type_string calls.
	void add_typer(const std::u32string &string) {
		if(string.empty()) return;
		if(typer_) {
			typer_->append(string);
			return;
		}
		typer_ =
		    std::make_unique<Typer>(string, get_typer_delay(string), get_typer_frequency(), character_mapper_, this);
	}

	bool has_sequence_for(char32_t character) const { return !character_mapper_.sequence_for(character).empty(); }

public:
	const CharacterMapper *typing_character_mapper() const override { return &character_mapper_; }
	bool is_typing_text() const override { return bool(typer_); }

protected:
	// The finished typer is only retired here: it is still inside its own run_for.
	void typer_did_finish(Typer *) override {
		clear_all_keys();
		previous_typer_ = std::move(typer_);
	}

	std::unique_ptr<Typer> typer_;
	CharacterMapperT character_mapper_;

private:
	std::unique_ptr<Typer> previous_typer_;
};

// Presents a text one character at a time, for machines whose keyboard hardware delivers whole
// characters.
class TextFeeder {
public:
	// With `use_carriage_returns`, line feeds become carriage returns and a CR LF pair becomes one CR.
	TextFeeder(const std::u32string &text, bool use_carriage_returns);

	// The low eight bits of the current character, or 0 at the end.
	char current() const { return cursor_ < text_.size() ? char(text_[cursor_] & 0xff) : 0; }

	// Moves to the next character; answers whether one remains.
	bool advance() {
		if(cursor_ >= text_.size()) return false;
		++cursor_;
		return cursor_ < text_.size();
	}

private:
	std::u32string text_;
	size_t cursor_ = 0;
};

} // namespace Utility
