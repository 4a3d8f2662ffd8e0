#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/TZX.hpp"
#include "storage/tape/formats/UEF.hpp"

#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <vector>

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

TEST(BudgetedTape, LendsTheTapesOwnPulsesUpToItsBudget) {
	// A TZX keeps each block's pulses queued and lends runs of them: through a budget, runs taken in
	// place are the pulses the tape gives one at a time, and stop at the budget.
	auto tape = std::make_shared<Storage::Tape::TZX>(VYBRM_TEST_SOURCE_DIR "/storage/tape/fixtures/two_blocks.tzx");
	const size_t total = TapeFixtures::all_pulses(*tape->format_serialiser()).size();
	ASSERT_GT(total, 3000u);

	for(const size_t batch : {size_t(1), size_t(7), size_t(256), size_t(1000)}) {
		SCOPED_TRACE(batch);
		Storage::Tape::BudgetedTape budgeted(tape, 3000);
		auto lent = budgeted.format_serialiser(), single = tape->format_serialiser();
		std::vector<Pulse> buffer(batch);
		size_t count = 0;
		bool any_lent = false;
		while(true) {
			const auto run = lent->get_next_pulses_in_place(buffer.data(), batch);
			if(run.empty()) break;
			any_lent |= run.data() != buffer.data();
			for(const auto &pulse : run) {
				const auto expected = single->get_next_pulse();
				ASSERT_EQ(pulse.type, expected.type) << count;
				ASSERT_EQ(pulse.length, expected.length) << count;
				++count;
			}
		}
		EXPECT_EQ(count, 3000u);
		EXPECT_TRUE(lent->is_at_end());
		EXPECT_TRUE(any_lent);
	}
}

TEST(BudgetedTape, FormatsAreSeenThroughBudgets) {
	auto tape = std::make_shared<Storage::Tape::TZX>(VYBRM_TEST_SOURCE_DIR "/storage/tape/fixtures/two_blocks.tzx");
	const auto inner = std::make_shared<Storage::Tape::BudgetedTape>(tape, 500);
	const Storage::Tape::BudgetedTape outer(inner, 800);

	struct Case {
		const char *name;
		const Storage::Tape::Tape &tape;
		uint64_t pulses, expected_pulses;
	};
	const Case cases[] = {
	    {"the tape itself", *tape, 1000, 1000},
	    {"through one budget", *inner, 1000, 500},
	    {"a budget larger than the reader's own", *inner, 200, 200},
	    {"through two, the smaller inside", outer, 1000, 500},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		uint64_t pulses = test.pulses;
		EXPECT_EQ(Storage::Tape::format_as<Storage::Tape::TZX>(test.tape, pulses), tape.get());
		EXPECT_EQ(pulses, test.expected_pulses);
		EXPECT_EQ(Storage::Tape::format_as<Storage::Tape::UEF>(test.tape), nullptr);
	}
}
