#include "utility/Typer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using Utility::CharacterMapper;
using Utility::Typer;

namespace {

constexpr uint16_t Shift = 50;

// Maps characters through a table given by the test; Shift does not end a step.
class TableMapper : public CharacterMapper {
public:
	explicit TableMapper(KeySequences table, bool pause_after_release = true)
	    : table_(std::move(table)), pause_after_release_(pause_after_release) {}

	Sequence sequence_for(char32_t character) const override { return lookup_sequence(table_, character); }
	bool pause_after_release_all() const override { return pause_after_release_; }
	bool pause_after_key(uint16_t key) const override { return key != Shift; }

private:
	KeySequences table_;
	bool pause_after_release_;
};

// Writes down what the typer does, step by step: "-" for a release of all keys, the key code for a
// press, "|" between the steps the test performs and "done" when told the text is finished.
class KeyRecorder : public Typer::Delegate {
public:
	void set_key_state(uint16_t key, bool is_pressed) override {
		EXPECT_TRUE(is_pressed) << "a typer only presses keys; releases are all at once";
		log += std::to_string(key) + " ";
	}
	void clear_all_keys() override { log += "- "; }
	void typer_did_finish(Typer *) override {
		log += "done ";
		++finishes;
	}

	std::string log;
	int finishes = 0;
};

// Performs steps until the typer reports the end, marking each step in the log.
std::string step_through(Typer &typer, KeyRecorder &recorder) {
	while(typer.type_next_character())
		recorder.log += "| ";
	return recorder.log;
}

const CharacterMapper::KeySequences letters{
    {U'a', {1}}, {U'b', {2}}, {U'r', {3}}, {U'u', {4}}, {U'n', {5}}, {U'x', {6}}, {U'!', {Shift, 7}}, {U'3', {8, 9}},
};

CharacterMapper::KeySequences with_markers() {
	auto table = letters;
	table[0x02] = {20};
	table[0x03] = {21};
	return table;
}

} // namespace

TEST(Typer, LooksUpLowerCaseForUpperButNotTheReverse) {
	const CharacterMapper::KeySequences lower{{U'a', {1, 2}}};
	const CharacterMapper::KeySequences upper{{U'A', {3}}};
	EXPECT_EQ(CharacterMapper::lookup_sequence(lower, U'A').size(), 2u);
	EXPECT_EQ(CharacterMapper::lookup_sequence(lower, U'A')[1], 2);
	EXPECT_TRUE(CharacterMapper::lookup_sequence(upper, U'a').empty());
	EXPECT_TRUE(CharacterMapper::lookup_sequence(lower, U'[').empty());
}

TEST(Typer, WrapsTextInMarkersAndAppendsBeforeTheClosingOne) {
	TableMapper mapper(with_markers());
	KeyRecorder recorder;

	// The unmappable characters are dropped.
	Typer early(U"R?U~N", HalfCycles(0), HalfCycles(0), mapper, &recorder);
	EXPECT_EQ(early.string(), U"\x02RUN\x03");

	// Appending while R is being typed.
	while(early.position() < 1)
		early.type_next_character();
	early.append(U"X");
	EXPECT_EQ(early.string(), U"\x02RUNX\x03");

	// Appending while N is being typed trims all but the character before it.
	Typer late(U"RUN", HalfCycles(0), HalfCycles(0), mapper, &recorder);
	while(late.position() < 3)
		late.type_next_character();
	late.append(U"X");
	EXPECT_EQ(late.string(), U"UNX\x03");
	EXPECT_EQ(late.position(), 1u);
	EXPECT_EQ(late.string()[late.position()], U'N');
}

TEST(Typer, StepsThroughKeysWithThePacingTheMapperAsks) {
	struct Case {
		const char32_t *text;
		bool pause_after_release;
		const char *log;
	};
	const Case cases[] = {
	    // A release step, then one step per key; the last step finds the end.
	    {U"AB", true, "- | 1 | - | 2 | "},
	    {U"3", true, "- | 8 | 9 | "},
	    // A shift goes down in the same step as the key it modifies.
	    {U"!", true, "- | 50 7 | "},
	    // The release shares a step with the next key...
	    {U"AB", false, "- 1 | - 2 | "},
	    // ...except between equal characters, which must be seen to come up in between.
	    {U"AA", false, "- 1 | - | 1 | "},
	    {U"AA", true, "- | 1 | - | 1 | "},
	};
	for(const auto &test : cases) {
		TableMapper mapper(letters, test.pause_after_release);
		KeyRecorder recorder;
		Typer typer(test.text, HalfCycles(0), HalfCycles(0), mapper, &recorder);
		EXPECT_EQ(step_through(typer, recorder), test.log) << std::string(test.text, test.text + 2);
		EXPECT_EQ(recorder.finishes, 0) << "stepping by hand does not report the end";
	}
}

TEST(Typer, RunsStepsAtItsFrequencyAfterItsDelay) {
	struct Run {
		int half_cycles;
		const char *log_after;
	};
	struct Case {
		const char32_t *text;
		int delay, frequency;
		std::vector<Run> runs;
	};
	const Case cases[] = {
	    // Delay 0: the first step comes once more than one period has passed, then one per period:
	    // release, press A, release, press B, then the end.
	    {U"AB",
	     0,
	     10,
	     {{10, ""}, {1, "- "}, {10, "- 1 "}, {25, "- 1 - 2 "}, {5, "- 1 - 2 done "}, {1000, "- 1 - 2 done "}}},
	    // The delay running out exactly at the end of a call performs a step in that call.
	    {U"A", 5, 100, {{4, ""}, {1, "- "}}},
	    // Frequency 0 types everything once the counter is above zero.
	    {U"RUN", 3, 0, {{3, "- "}, {1, "- 3 - 4 - 5 done "}}},
	};
	for(const auto &test : cases) {
		TableMapper mapper(letters);
		KeyRecorder recorder;
		Typer typer(test.text, HalfCycles(test.delay), HalfCycles(test.frequency), mapper, &recorder);
		int time = 0;
		for(const auto &run : test.runs) {
			typer.run_for(HalfCycles(run.half_cycles));
			time += run.half_cycles;
			EXPECT_EQ(recorder.log, run.log_after)
			    << "at " << time << " with delay " << test.delay << ", frequency " << test.frequency;
		}
		EXPECT_LE(recorder.finishes, 1);
	}
}

// A machine may hold time back from its typer until time_to_next_step has passed, handing it over in one
// run: each step then falls in the same short piece of time as when the typer is run for every piece.
TEST(Typer, TimeHeldBackUntilTheNextStepTypesAsEveryPieceDoes) {
	const struct { int delay, frequency; } cases[] = {{0, 10}, {7, 25}, {40, 1}, {3, 0}};
	for(const auto &test : cases) {
		// The time at the end of each piece of time in which the log grew, with the log then.
		std::vector<std::pair<int, std::string>> seen[2];
		for(const bool held_back : {false, true}) {
			TableMapper mapper(letters);
			KeyRecorder recorder;
			Typer typer(U"AB!3RUN", HalfCycles(test.delay), HalfCycles(test.frequency), mapper, &recorder);
			uint32_t seed = 99;
			int time = 0, pending = 0;
			for(int piece = 0; piece < 600 && !recorder.finishes; piece++) {
				seed = seed * 1664525u + 1013904223u;
				const int length = int(seed >> 28) + 1;
				time += length;
				const size_t before = recorder.log.size();
				if(held_back) {
					pending += length;
					if(pending >= typer.time_to_next_step().as_integral()) {
						typer.run_for(HalfCycles(pending));
						pending = 0;
					}
				} else {
					typer.run_for(HalfCycles(length));
				}
				if(recorder.log.size() != before) seen[held_back].emplace_back(time, recorder.log);
			}
			EXPECT_EQ(recorder.finishes, 1);
		}
		EXPECT_EQ(seen[0], seen[1]) << "delay " << test.delay << ", frequency " << test.frequency;
	}
}

TEST(Typer, NothingTypeableMeansNothingHappens) {
	TableMapper mapper(letters);
	KeyRecorder recorder;
	Typer typer(U"???", HalfCycles(0), HalfCycles(0), mapper, &recorder);
	EXPECT_TRUE(typer.string().empty());
	typer.run_for(HalfCycles(100));
	EXPECT_FALSE(typer.type_next_character());
	EXPECT_EQ(recorder.log, "");
}

TEST(TextFeeder, PresentsCharactersOneAtATime) {
	struct Case {
		std::u32string text;
		bool use_carriage_returns;
		std::string presented;
	};
	const Case cases[] = {
	    {U"A\r\nB\n\n", true, "A\rB\r\r"},
	    {U"A\r\nB\n\n", false, "A\r\nB\n\n"},
	    {U"\r\r\n", true, "\r\r"},
	    {U"\x141Z", false, "AZ"}, // only the low eight bits reach the keyboard
	    {U"", true, ""},
	};
	for(const auto &test : cases) {
		Utility::TextFeeder feeder(test.text, test.use_carriage_returns);
		std::string presented;
		if(feeder.current()) {
			do {
				presented.push_back(feeder.current());
			} while(feeder.advance());
		}
		EXPECT_EQ(presented, test.presented);
		EXPECT_EQ(feeder.current(), 0);
		EXPECT_FALSE(feeder.advance());
	}
}
