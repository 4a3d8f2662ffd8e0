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

namespace {

// Each pulse's length in whole seconds is a wave; a wave of 0 closes a symbol of however many waves
// came before it, and every read that finds no closing wave takes one wave off the front, so that a
// long queue drains one wave at a time behind a growing tail.
class RunParser final : public Storage::Tape::PulseClassificationParser<uint32_t, uint64_t> {
public:
	std::vector<uint32_t> fronts;

	void process_pulse(const Pulse &pulse) override { push_wave(pulse.length.length); }
	uint64_t removed() const { return removed_waves(); }

private:
	void inspect_waves(std::span<const uint32_t> waves) override {
		fronts.push_back(waves.front());
		if(waves.back() == 0) {
			push_symbol(waves.size());
			remove_waves(waves.size());
		} else if(waves.size() > 100) {
			push_symbol(0);
			remove_waves(1);
		}
	}
};

} // namespace

TEST(TapeParser, WavesLeaveTheQueueInOrderHoweverLongItGrows) {
	// Waves 1...1000, then a closing 0: the queue first grows to 101, then loses its oldest wave per
	// pulse, across many compactions of its storage.
	auto tape = std::make_shared<PulseTape>();
	for(uint32_t c = 1; c <= 1000; c++)
		tape->pulses.emplace_back(Pulse::High, Time(c, 1));
	tape->pulses.emplace_back(Pulse::High, Time(0, 1));
	auto serialiser = tape->serialiser();
	RunParser parser;

	for(int c = 0; c < 900; c++)
		ASSERT_EQ(parser.get_next_symbol(*serialiser), 0u) << c;
	EXPECT_EQ(parser.removed(), 900u);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), 101u) << "the 100 waves left and the closing one";
	EXPECT_EQ(parser.removed(), 1001u);

	// The oldest wave seen at each inspection: 1 while the queue fills, then one later each pulse.
	ASSERT_EQ(parser.fronts.size(), 1001u);
	for(size_t c = 0; c < parser.fronts.size(); c++)
		ASSERT_EQ(parser.fronts[c], c < 101 ? 1u : uint32_t(c - 99)) << c;
}

TEST(TapeParser, WavesPushedAndRemovedAtOnceAreThoseQueuedAndRemovedInTurn) {
	// A parser passing along a run replaces its queue's oldest waves with as many new ones in place;
	// the queue must then hold what pushing them and removing as many would have left, from every
	// place its read index may stand and for runs shorter and longer than the queue.
	for(const size_t removed_first : {0, 1, 5, 40}) {
		for(const size_t length : {0, 1, 3, 8}) {
			for(const size_t count : {0, 1, 2, 8, 9, 30}) {
				Storage::Tape::WaveQueue<uint32_t> in_place, in_turn;
				for(uint32_t wave = 0; wave < removed_first + length; wave++) {
					in_place.push(wave);
					in_turn.push(wave);
				}
				in_place.remove(removed_first);
				in_turn.remove(removed_first);
				std::vector<uint32_t> arriving;
				for(size_t c = 0; c < count; c++)
					arriving.push_back(uint32_t(1000 + c));

				in_place.push_and_remove(count, [&](size_t arrival) { return arriving[arrival]; });
				in_turn.push(arriving.data(), count);
				in_turn.remove(count);
				const auto place = in_place.waves(), turn = in_turn.waves();
				EXPECT_EQ(std::vector<uint32_t>(place.begin(), place.end()),
				          std::vector<uint32_t>(turn.begin(), turn.end()))
				    << removed_first << " " << length << " " << count;
				EXPECT_EQ(in_place.removed(), in_turn.removed());
			}
		}
	}
}
