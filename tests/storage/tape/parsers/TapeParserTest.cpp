#include "storage/tape/parsers/TapeParser.hpp"

#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

using namespace TapeFixtures;

namespace {

enum class Symbol { None, High, Low, End };

// Makes a symbol of every non-silent pulse; silence makes none. Counts the end-of-tape calls.
class LevelParser final : public Storage::Tape::Parser<Symbol> {
public:
	int end_calls = 0;
	bool push_at_end = false;

	void process_pulse(const Pulse &pulse) override {
		if(pulse.type == Pulse::High) push_symbol(Symbol::High);
		if(pulse.type == Pulse::Low) push_symbol(Symbol::Low);
	}

private:
	void mark_end() override {
		++end_calls;
		if(push_at_end) push_symbol(Symbol::End);
	}
};

} // namespace

TEST(TapeParser, TakesPulsesOnlyUpToTheOneThatCompletesASymbol) {
	auto tape = std::make_shared<PulseTape>();
	tape->pulses = {
	    {Pulse::Zero, Time(1, 10)}, {Pulse::Zero, Time(1, 10)}, {Pulse::High, Time(1, 10)}, {Pulse::Low, Time(1, 10)}};
	auto serialiser = tape->serialiser();
	LevelParser parser;

	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::High);
	EXPECT_EQ(serialiser->get_offset(), 3u);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::Low);
	EXPECT_EQ(serialiser->get_offset(), 4u);
	EXPECT_TRUE(parser.is_at_end(*serialiser));
	EXPECT_EQ(parser.end_calls, 0);
}

TEST(TapeParser, AtTheEndEachReadCallsMarkEndAndRepeatsTheLastSymbol) {
	auto tape = std::make_shared<PulseTape>();
	auto serialiser = tape->serialiser();
	LevelParser parser;

	EXPECT_TRUE(parser.is_at_end(*serialiser));
	parser.push_symbol(Symbol::Low);
	EXPECT_FALSE(parser.is_at_end(*serialiser)) << "a waiting symbol is not the end";
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::Low);
	EXPECT_EQ(parser.end_calls, 0);

	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::Low);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::Low);
	EXPECT_EQ(parser.end_calls, 2);
	EXPECT_EQ(serialiser->get_offset(), 0u) << "no pulse is taken past the end";

	parser.push_at_end = true;
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::End);
}

TEST(TapeParser, AGivenBackSymbolComesFirstAndASecondReplacesIt) {
	auto tape = std::make_shared<PulseTape>();
	tape->pulses = {{Pulse::High, Time(1, 10)}};
	auto serialiser = tape->serialiser();
	LevelParser parser;

	parser.push_symbol(Symbol::Low);
	parser.push_symbol(Symbol::End);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::End);
	EXPECT_EQ(serialiser->get_offset(), 0u);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), Symbol::High);
}

TEST(TapeParser, ErrorFlagIsKeptUntilCleared) {
	LevelParser parser;
	EXPECT_FALSE(parser.get_error_flag());
	parser.set_error_flag();
	EXPECT_TRUE(parser.get_error_flag());
	parser.reset_error_flag();
	EXPECT_FALSE(parser.get_error_flag());
}
