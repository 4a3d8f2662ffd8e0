#include "utility/Typer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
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
class Recorder : public Typer::Delegate {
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
std::string step_through(Typer &typer, Recorder &recorder) {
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
	Recorder recorder;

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
		Recorder recorder;
		Typer typer(test.text, HalfCycles(0), HalfCycles(0), mapper, &recorder);
		EXPECT_EQ(step_through(typer, recorder), test.log) << std::string(test.text, test.text + 2);
		EXPECT_EQ(recorder.finishes, 0) << "stepping by hand does not report the end";
	}
}

TEST(Typer, RunsStepsAtItsFrequencyAfterItsDelay) {
	TableMapper mapper(letters);
	Recorder recorder;
	Typer typer(U"AB", HalfCycles(0), HalfCycles(10), mapper, &recorder);

	// Delay 0: nothing until more than one period has passed.
	typer.run_for(HalfCycles(10));
	EXPECT_EQ(recorder.log, "");
	typer.run_for(HalfCycles(1));
	EXPECT_EQ(recorder.log, "- ");

	// Then one step per further period: press A, release, press B, then the end.
	typer.run_for(HalfCycles(10));
	EXPECT_EQ(recorder.log, "- 1 ");
	typer.run_for(HalfCycles(25));
	EXPECT_EQ(recorder.log, "- 1 - 2 ");
	EXPECT_EQ(recorder.finishes, 0);
	typer.run_for(HalfCycles(5));
	EXPECT_EQ(recorder.log, "- 1 - 2 done ");

	// A finished typer does nothing more.
	typer.run_for(HalfCycles(1000));
	EXPECT_EQ(recorder.finishes, 1);
}

TEST(Typer, TheDelayRunningOutExactlyPerformsAStep) {
	TableMapper mapper(letters);
	Recorder recorder;
	Typer typer(U"A", HalfCycles(5), HalfCycles(100), mapper, &recorder);
	typer.run_for(HalfCycles(4));
	EXPECT_EQ(recorder.log, "");
	typer.run_for(HalfCycles(1));
	EXPECT_EQ(recorder.log, "- ");
}

TEST(Typer, FrequencyZeroTypesEverythingInOneCall) {
	TableMapper mapper(letters);
	Recorder recorder;
	Typer typer(U"RUN", HalfCycles(3), HalfCycles(0), mapper, &recorder);
	typer.run_for(HalfCycles(3));
	EXPECT_EQ(recorder.log, "- ");
	typer.run_for(HalfCycles(1));
	EXPECT_EQ(recorder.log, "- 3 - 4 - 5 done ");
}

TEST(Typer, NothingTypeableMeansNothingHappens) {
	TableMapper mapper(letters);
	Recorder recorder;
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
