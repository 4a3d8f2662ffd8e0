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
	auto tape = std::make_shared<Storage::Tape::TZX>(std::string(VYBRM_TEST_SOURCE_DIR) +
	                                                 "/storage/tape/fixtures/two_blocks.tzx");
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
	auto tape = std::make_shared<Storage::Tape::TZX>(std::string(VYBRM_TEST_SOURCE_DIR) +
	                                                 "/storage/tape/fixtures/two_blocks.tzx");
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

namespace {

// 9,000 pulses, more than two of a recording's blocks, whose lengths depend on the platforms the tape
// is told of (if it listens, as a K7 does); past its end, pulses of two seconds. Counts the producers made.
template <bool HearsPlatforms> class PlatformTape final : public Storage::Tape::Tape {
public:
	static constexpr size_t Length = 9000;
	int producers = 0;

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		++producers;
		if(HearsPlatforms) return std::make_unique<Listening>();
		return std::make_unique<Pulses>();
	}

private:
	class Pulses : public Storage::Tape::FormatSerialiser {
	public:
		Pulse get_next_pulse() override {
			if(next_ >= Length) return Pulse(Pulse::Zero, Storage::Time(2, 1));
			const auto length = unsigned(next_ % 7 + 1 + offset_);
			return Pulse(next_++ & 1 ? Pulse::High : Pulse::Low, Storage::Time(length, 4800));
		}
		void reset() override { next_ = 0; }
		bool is_at_end() const override { return next_ >= Length; }

	protected:
		size_t next_ = 0;
		TargetPlatform::IntType offset_ = 0;
	};
	class Listening final : public Pulses, public TargetPlatform::Recipient {
	public:
		void set_target_platforms(TargetPlatform::IntType platforms) override { this->offset_ = platforms & 0xff; }
	};
};

bool same(const Pulse &lhs, const Pulse &rhs) { return lhs.type == rhs.type && lhs.length == rhs.length; }

template <bool HearsPlatforms> void expect_recording_plays_as_the_tape(uint64_t budget) {
	auto tape = std::make_shared<PlatformTape<HearsPlatforms>>();
	Storage::Tape::BudgetedTape recorded(tape, budget, Storage::Tape::BudgetedTape::Source::Recorded);
	auto played_tape = std::make_shared<PlatformTape<HearsPlatforms>>();
	Storage::Tape::BudgetedTape played(played_tape, budget);

	// Readers for platforms 1, 1 again, 2 and none, each beside a reader that plays the tape itself.
	struct Pair {
		std::unique_ptr<Storage::Tape::FormatSerialiser> recorded, played;
		std::span<const Pulse> lent;
		std::vector<Pulse> lent_copy;
	};
	std::vector<Pair> readers;
	for(const int platforms : {1, 1, 2, -1}) {
		Pair pair{recorded.format_serialiser(), played.format_serialiser(), {}, {}};
		if(platforms >= 0) {
			dynamic_cast<TargetPlatform::Recipient &>(*pair.recorded).set_target_platforms(platforms);
			dynamic_cast<TargetPlatform::Recipient &>(*pair.played).set_target_platforms(platforms);
		}
		readers.push_back(std::move(pair));
	}

	// Every way of taking pulses, at random, from one reader after another; a run lent to one stays as it
	// was while the others take the recording further.
	uint32_t seed = 12345;
	const auto random = [&](uint32_t range) {
		seed = seed * 1103515245 + 12345;
		return (seed >> 8) % range;
	};
	std::vector<Pulse> buffer(5000), expected(5000);
	for(int step = 0; step < 3000; step++) {
		auto &reader = readers[random(4)];
		reader.lent = {};
		ASSERT_EQ(reader.recorded->is_at_end(), reader.played->is_at_end()) << step;
		const size_t count = random(4) ? random(40) : random(5000);
		switch(random(5)) {
		case 0:
			ASSERT_TRUE(same(reader.recorded->get_next_pulse(), reader.played->get_next_pulse())) << step;
			break;
		case 1: {
			const size_t taken = reader.recorded->get_next_pulses(buffer.data(), count);
			ASSERT_EQ(taken, reader.played->get_next_pulses(expected.data(), count)) << step;
			for(size_t index = 0; index < taken; index++)
				ASSERT_TRUE(same(buffer[index], expected[index])) << step << " " << index;
		} break;
		case 2:
		case 3: {
			// A run lent in place may be shorter than asked for; the reader beside it takes as many.
			reader.lent = reader.recorded->get_next_pulses_in_place(buffer.data(), count);
			ASSERT_EQ(reader.played->get_next_pulses(expected.data(), reader.lent.size()), reader.lent.size()) << step;
			ASSERT_TRUE(count == 0 || !reader.lent.empty() || reader.played->is_at_end()) << step;
			reader.lent_copy.assign(expected.begin(), expected.begin() + std::ptrdiff_t(reader.lent.size()));
		} break;
		default:
			if(!random(8)) {
				reader.recorded->reset();
				reader.played->reset();
			}
			break;
		}
		for(const auto &other : readers) {
			for(size_t index = 0; index < other.lent.size(); index++)
				ASSERT_TRUE(same(other.lent[index], other.lent_copy[index])) << step << " " << index;
		}
	}
	// Played once for each set of platforms that plays differently.
	EXPECT_EQ(tape->producers, HearsPlatforms ? 3 : 1);
}

} // namespace

TEST(BudgetedTape, ARecordingGivesEveryReaderWhatPlayingWould) {
	for(const uint64_t budget : {uint64_t(4), uint64_t(5000), uint64_t(9000), uint64_t(20000)}) {
		SCOPED_TRACE(budget);
		expect_recording_plays_as_the_tape<true>(budget);
		expect_recording_plays_as_the_tape<false>(budget);
	}
}
