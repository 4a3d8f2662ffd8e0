#include "storage/tape/Tape.hpp"

#include <gtest/gtest.h>

using Storage::Time;
using Pulse = Storage::Tape::Tape::Pulse;

namespace {

// Pulses of lengths 1, 2, 3 ... (in 1/1000 s), reporting its end once `length` have been given but
// going on giving more after it, as recordings that pad their ends do. Counts the pulses it gave.
class CountingTape final : public Storage::Tape::Tape {
public:
	explicit CountingTape(uint32_t length) : length_(length) {}

	uint32_t given = 0;

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(*this);
	}

private:
	class Serialiser final : public Storage::Tape::FormatSerialiser {
	public:
		explicit Serialiser(CountingTape &tape) : tape_(tape) {}
		Pulse get_next_pulse() override {
			++tape_.given;
			return Pulse(Pulse::High, Time(++next_, 1000));
		}
		void reset() override { next_ = 0; }
		bool is_at_end() const override { return next_ >= tape_.length_; }

	private:
		CountingTape &tape_;
		uint32_t next_ = 0;
	};

	uint32_t length_;
};

uint32_t length_of(const Pulse &pulse) { return pulse.length.length; }

// Blocks of pulses of lengths 1, 2, 3 ... (in 1/100000 s), queued a block at a time; a block of none
// plays as the queue's second of silence.
class RampingBlockTape final : public Storage::Tape::Tape {
public:
	explicit RampingBlockTape(std::vector<uint32_t> blocks) : blocks_(std::move(blocks)) {}

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(blocks_);
	}

private:
	class Serialiser final : public Storage::Tape::PulseQueuedSerialiser {
	public:
		explicit Serialiser(const std::vector<uint32_t> &blocks) : blocks_(blocks) {}
		void reset() override {
			clear();
			set_is_at_end(false);
			block_ = 0;
			next_ = 0;
		}

	private:
		void push_next_pulses() override {
			if(block_ == blocks_.size()) {
				set_is_at_end(true);
				return;
			}
			for(uint32_t c = 0; c < blocks_[block_]; c++)
				emplace_back(Pulse::High, Time(++next_, 100'000));
			++block_;
		}

		const std::vector<uint32_t> &blocks_;
		size_t block_ = 0;
		uint32_t next_ = 0;
	};

	std::vector<uint32_t> blocks_;
};

std::vector<uint32_t> lengths_of(const std::vector<Pulse> &pulses) {
	std::vector<uint32_t> lengths;
	for(const auto &pulse : pulses)
		lengths.push_back(pulse.length.length);
	return lengths;
}

} // namespace

TEST(TapeSerialiser, EndsExactlyAfterTheLastPulseAndNeverTakesPastIt) {
	for(const uint32_t length : {0u, 1u, 5u, 63u, 64u, 65u, 255u, 256u, 257u, 1000u}) {
		CountingTape tape(length);
		const auto serialiser = tape.serialiser();
		for(uint32_t index = 0; index < length; index++) {
			ASSERT_FALSE(serialiser->is_at_end()) << length << " " << index;
			ASSERT_EQ(length_of(serialiser->get_next_pulse()), index + 1) << length;
			ASSERT_LE(tape.given, length) << "pulses are taken ahead only up to the end";
		}
		EXPECT_TRUE(serialiser->is_at_end()) << length;
		EXPECT_EQ(serialiser->get_offset(), length);

		// Past its end a tape gives whatever its format gives there, one pulse for each asked.
		EXPECT_EQ(length_of(serialiser->get_next_pulse()), length + 1);
		EXPECT_EQ(length_of(serialiser->get_last_pulse()), length + 1);
		EXPECT_EQ(tape.given, length + 1);
		EXPECT_EQ(serialiser->get_offset(), length + 1);
	}
}

TEST(TapeSerialiser, OffsetsMoveBothWaysAcrossWhatIsHeldAhead) {
	CountingTape tape(300);
	const auto serialiser = tape.serialiser();
	for(int c = 0; c < 10; c++)
		serialiser->get_next_pulse();

	serialiser->set_offset(3);
	EXPECT_EQ(serialiser->get_offset(), 3u);
	EXPECT_EQ(length_of(serialiser->get_next_pulse()), 4u);

	serialiser->set_offset(200);
	EXPECT_EQ(length_of(serialiser->get_next_pulse()), 201u);

	serialiser->reset();
	EXPECT_EQ(serialiser->get_offset(), 0u);
	EXPECT_EQ(length_of(serialiser->get_next_pulse()), 1u);
}

TEST(TapeSerialiser, ALimitedCursorIsSilentPastItsLimitOrTheTapesEnd) {
	struct Case {
		uint32_t tape_length;
		uint64_t limit;
		uint32_t heard;
	};
	for(const auto &[tape_length, limit, heard] : {Case{100, 70, 70}, Case{70, 100, 70}, Case{100, 0, 0}}) {
		CountingTape tape(tape_length);
		const auto serialiser = tape.limited_serialiser(limit);
		for(int pass = 0; pass < 2; pass++) {
			for(uint32_t index = 0; index < heard; index++) {
				ASSERT_FALSE(serialiser->is_at_end()) << tape_length << " " << limit << " " << index;
				ASSERT_EQ(length_of(serialiser->get_next_pulse()), index + 1);
			}
			EXPECT_TRUE(serialiser->is_at_end()) << tape_length << " " << limit;
			const Pulse silence = serialiser->get_next_pulse();
			EXPECT_EQ(silence.type, Pulse::Zero);
			EXPECT_EQ(silence.length, Time(1, 1));
			EXPECT_TRUE(serialiser->is_at_end());
			EXPECT_LE(tape.given, (pass + 1) * heard) << "nothing is taken past the limit";
			serialiser->set_offset(0);
		}
	}
}

TEST(TapeSerialiser, HeldPulsesAreTheNextOnesAndTakingThemIsReadingThem) {
	// Reads alternate between asking for a pulse, having the next batch held and taking a few of those
	// held, across batch edges and the end of the tape; either way the pulses, the offset and the last
	// pulse come out the same.
	for(const uint32_t length : {1u, 63u, 64u, 65u, 200u, 255u, 256u, 257u, 600u}) {
		CountingTape tape(length);
		const auto serialiser = tape.serialiser();
		uint32_t expected = 1;
		for(size_t step = 0; !serialiser->is_at_end(); step++) {
			const auto held = serialiser->held_pulses();
			if(held.empty()) {
				if(step % 3 == 1) {
					ASSERT_TRUE(serialiser->hold_next_batch()) << length;
					ASSERT_EQ(serialiser->get_offset(), expected - 1) << length;
					continue;
				}
				ASSERT_EQ(length_of(serialiser->get_next_pulse()), expected++) << length;
				continue;
			}
			for(size_t index = 0; index < held.size(); index++)
				ASSERT_EQ(length_of(held[index]), expected + index) << length << " " << step;
			const size_t count = std::min(held.size(), step % 4);
			serialiser->take_held_pulses(count);
			expected += uint32_t(count);
			ASSERT_EQ(serialiser->get_offset(), expected - 1) << length;
			if(count) {
				ASSERT_EQ(length_of(serialiser->get_last_pulse()), expected - 1) << length;
			}
		}
		EXPECT_EQ(expected, length + 1) << "every pulse once, and none past the end";
		EXPECT_TRUE(serialiser->held_pulses().empty());
		EXPECT_FALSE(serialiser->hold_next_batch()) << length;
		EXPECT_EQ(tape.given, length);
	}
}

TEST(TapeSerialiser, PulsesLentFromABlockQueueAreThoseItGivesOneAtATime) {
	// Blocks shorter and longer than a batch, one of exactly a batch, and an empty one: a batch is lent
	// straight from the queue only when the queue holds all of it, and is otherwise copied across the
	// blocks' edges. Either way the pulses, the end and the offsets are those of the producer asked for
	// one pulse at a time.
	RampingBlockTape tape({1, 63, 64, 65, 128, 0, 200, 3, 64});
	std::vector<Pulse> expected;
	for(auto producer = tape.format_serialiser(); !producer->is_at_end();)
		expected.push_back(producer->get_next_pulse());
	// The blocks' pulses, a second of silence for the empty block and one as the producer finds its end.
	ASSERT_EQ(expected.size(), 590u);

	const auto serialiser = tape.serialiser();
	for(const size_t rewind_to : {size_t(0), size_t(70), size_t(300)}) {
		serialiser->set_offset(rewind_to);
		std::vector<Pulse> read(expected.begin(), expected.begin() + std::ptrdiff_t(rewind_to));
		for(size_t step = 0; !serialiser->is_at_end(); step++) {
			// Alternately a pulse asked for and some of those held read in place.
			const auto held = serialiser->held_pulses();
			const size_t count = std::min(held.size(), step % 5 * 7);
			if(!count) {
				read.push_back(serialiser->get_next_pulse());
				continue;
			}
			read.insert(read.end(), held.begin(), held.begin() + std::ptrdiff_t(count));
			serialiser->take_held_pulses(count);
			ASSERT_EQ(length_of(serialiser->get_last_pulse()), length_of(read.back()));
		}
		EXPECT_EQ(lengths_of(read), lengths_of(expected)) << "from " << rewind_to;
		EXPECT_EQ(serialiser->get_offset(), expected.size());
	}

	for(const uint64_t limit : {1, 64, 65, 127, 128, 129, 400}) {
		const auto limited = tape.limited_serialiser(limit);
		std::vector<Pulse> read;
		while(!limited->is_at_end())
			read.push_back(limited->get_next_pulse());
		EXPECT_EQ(lengths_of(read), lengths_of({expected.begin(), expected.begin() + std::ptrdiff_t(limit)}))
		    << "limited to " << limit;
	}
}
