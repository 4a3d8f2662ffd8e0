/*
 * Exercises a keyboard on its own, without a machine: which keys it observes, what it records and
 * what it tells its delegate. Key changes go in through set_key_pressed. The delegate's list of
 * calls shows what was passed on, while get_key_state shows what the keyboard itself remembers.
 * The two are checked separately because a key's recorded state does not depend on the delegate's
 * answer, or on there being a delegate.
 */
#include "inputs/Keyboard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Key = Inputs::Keyboard::Key;

struct RecordingDelegate : public Inputs::Keyboard::Delegate {
	struct Change {
		Key key;
		bool is_pressed;
		// Lets a test compare the whole call history with one EXPECT_EQ, so order and repeats
		// count too.
		bool operator==(const Change &) const = default;
	};
	std::vector<Change> changes;
	int resets = 0;
	bool answer = true;

	bool keyboard_did_change_key(Inputs::Keyboard *, Key key, bool is_pressed) override {
		changes.push_back({key, is_pressed});
		return answer;
	}
	void reset_all_keys(Inputs::Keyboard *) override { ++resets; }
};

} // namespace

TEST(Keyboard, ExclusiveKeyboardObservesEverythingButHelp) {
	const Inputs::Keyboard keyboard({Key::LeftShift});
	EXPECT_TRUE(keyboard.is_exclusive());
	EXPECT_EQ(keyboard.observed_keys().size(), 106u);
	EXPECT_TRUE(keyboard.observed_keys().contains(Key::Escape));
	EXPECT_TRUE(keyboard.observed_keys().contains(Key::KeypadEquals));
	EXPECT_FALSE(keyboard.observed_keys().contains(Key::Help));
	EXPECT_EQ(keyboard.get_essential_modifiers(), std::set<Key>{Key::LeftShift});

	// Naming the observed keys makes the keyboard non-exclusive; the modifiers move to the second
	// argument.
	const Inputs::Keyboard enter_only({Key::Enter}, {});
	EXPECT_FALSE(enter_only.is_exclusive());
	EXPECT_EQ(enter_only.observed_keys(), std::set<Key>{Key::Enter});
	EXPECT_TRUE(enter_only.get_essential_modifiers().empty());
}

TEST(Keyboard, RecordsEveryReportAndPassesOnTheDelegatesAnswer) {
	Inputs::Keyboard keyboard({});
	RecordingDelegate delegate;
	keyboard.set_delegate(&delegate);

	// Help is not observed but is still recorded and reported; a repeated press is reported again.
	EXPECT_TRUE(keyboard.set_key_pressed(Key::Help, 0, true, false));
	EXPECT_TRUE(keyboard.set_key_pressed(Key::A, 0, true, false));
	EXPECT_TRUE(keyboard.set_key_pressed(Key::A, 0, true, true));
	// A refusal changes only the return value: the release below is still recorded, so A reads as
	// up afterwards.
	delegate.answer = false;
	EXPECT_FALSE(keyboard.set_key_pressed(Key::A, 0, false, false));

	const std::vector<RecordingDelegate::Change> expected{
	    {Key::Help, true}, {Key::A, true}, {Key::A, true}, {Key::A, false}};
	EXPECT_EQ(delegate.changes, expected);
	EXPECT_TRUE(keyboard.get_key_state(Key::Help));
	EXPECT_FALSE(keyboard.get_key_state(Key::A));
}

TEST(Keyboard, WithoutDelegateRecordsAndAnswersFalse) {
	Inputs::Keyboard keyboard({});
	EXPECT_FALSE(keyboard.set_key_pressed(Key::Space, 0, true, false));
	EXPECT_TRUE(keyboard.get_key_state(Key::Space));
	// Resetting must also work with no delegate to tell.
	keyboard.reset_all_keys();
	EXPECT_FALSE(keyboard.get_key_state(Key::Space));
}

TEST(Keyboard, ResetReleasesEverythingAndAlwaysTellsTheDelegate) {
	Inputs::Keyboard keyboard({});
	RecordingDelegate delegate;
	keyboard.set_delegate(&delegate);

	// Nothing has been pressed yet, so there are no key states at all.
	keyboard.reset_all_keys();
	EXPECT_EQ(delegate.resets, 1);

	keyboard.set_key_pressed(Key::Q, 0, true, false);
	keyboard.set_key_pressed(Key::Keypad0, 0, true, false);
	keyboard.reset_all_keys();
	// One call per reset, not per key: two keys were down, yet the count rises only from 1 to 2.
	EXPECT_EQ(delegate.resets, 2);
	EXPECT_FALSE(keyboard.get_key_state(Key::Q));
	EXPECT_FALSE(keyboard.get_key_state(Key::Keypad0));
	EXPECT_EQ(delegate.changes.size(), 2u) << "a reset reports no individual releases";
}
