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
	// Reads alternate between asking for a pulse and taking a few of those held, across batch edges and
	// the end of the tape; either way the pulses, the offset and the last pulse come out the same.
	for(const uint32_t length : {1u, 63u, 64u, 65u, 200u, 255u, 256u, 257u, 600u}) {
		CountingTape tape(length);
		const auto serialiser = tape.serialiser();
		uint32_t expected = 1;
		for(size_t step = 0; !serialiser->is_at_end(); step++) {
			const auto held = serialiser->held_pulses();
			if(held.empty()) {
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
		EXPECT_EQ(tape.given, length);
	}
}
