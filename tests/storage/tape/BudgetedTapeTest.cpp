#include "storage/tape/BudgetedTape.hpp"

#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

using Pulse = Storage::Tape::Tape::Pulse;

TEST(BudgetedTape, EndsAfterItsPulsesAndStartsAfreshAtEachRewind) {
	auto tape = std::make_shared<TapeFixtures::PulseTape>();
	for(int index = 0; index < 10; index++)
		tape->pulses.emplace_back(index & 1 ? Pulse::High : Pulse::Low, Storage::Time(unsigned(index + 1), 4800));

	Storage::Tape::BudgetedTape budgeted(tape, 4);
	const auto serialiser = budgeted.serialiser();
	for(int pass = 0; pass < 2; pass++) {
		for(int index = 0; index < 4; index++) {
			ASSERT_FALSE(serialiser->is_at_end()) << pass << " " << index;
			EXPECT_EQ(serialiser->get_next_pulse().length, Storage::Time(unsigned(index + 1), 4800));
		}
		EXPECT_TRUE(serialiser->is_at_end());
		// Past the budget the tape is silent, a second at a time.
		const auto silence = serialiser->get_next_pulse();
		EXPECT_EQ(silence.type, Pulse::Zero);
		EXPECT_EQ(silence.length, Storage::Time(1, 1));
		serialiser->reset();
	}

	// A tape shorter than the budget ends where it ends.
	Storage::Tape::BudgetedTape generous(tape, 100);
	EXPECT_EQ(TapeFixtures::all_pulses(*generous.format_serialiser()).size(), 10u);
}
