#pragma once

#include "storage/tape/Tape.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace TapeFixtures {

using Storage::Time;
using Storage::Tape::Tape;
using Pulse = Storage::Tape::Tape::Pulse;

// A tape made of a fixed list of pulses; after them it gives silence and reports its end.
class PulseTape : public Tape {
public:
	std::vector<Pulse> pulses;

	std::unique_ptr<Storage::Tape::FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(pulses);
	}

private:
	class Serialiser : public Storage::Tape::FormatSerialiser {
	public:
		explicit Serialiser(const std::vector<Pulse> &pulses) : pulses_(pulses) {}
		Pulse get_next_pulse() override {
			if(next_ == pulses_.size()) return Pulse(Pulse::Zero, Time(1, 1));
			return pulses_[next_++];
		}
		void reset() override { next_ = 0; }
		bool is_at_end() const override { return next_ == pulses_.size(); }

	private:
		const std::vector<Pulse> &pulses_;
		size_t next_ = 0;
	};
};

// Appends pulses alternating in level, lengths in T-states of a 3.5MHz clock.
struct SpectrumSignal {
	std::vector<Pulse> pulses;
	bool high = false;

	void pulse(uint32_t t_states) {
		pulses.emplace_back(high ? Pulse::High : Pulse::Low, Time(t_states, 3'500'000));
		high = !high;
	}

	// A block as the ROM records it: pilot, sync, then each bit as two pulses, MSB first.
	void block(const std::vector<uint8_t> &bytes, int pilot_count = 3223, uint32_t pilot = 2168, uint32_t sync1 = 667,
	           uint32_t sync2 = 735, uint32_t zero = 855, uint32_t one = 1710) {
		for(int c = 0; c < pilot_count; c++)
			pulse(pilot);
		pulse(sync1);
		pulse(sync2);
		for(const uint8_t byte : bytes) {
			for(int bit = 7; bit >= 0; bit--) {
				const uint32_t length = (byte >> bit) & 1 ? one : zero;
				pulse(length);
				pulse(length);
			}
		}
	}

	void silence(uint32_t seconds = 1) { pulses.emplace_back(Pulse::Zero, Time(seconds, 1)); }

	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

// Every pulse of a serialiser up to its end (with a generous cap against a tape that never ends).
inline std::vector<Pulse> all_pulses(Storage::Tape::FormatSerialiser &serialiser, size_t limit = 10'000'000) {
	std::vector<Pulse> result;
	while(!serialiser.is_at_end() && result.size() < limit) {
		result.push_back(serialiser.get_next_pulse());
	}
	return result;
}

// Checks that `tape` gives the same pulses, and ends at the same place, whether they are taken in batches
// of each of `batches` or one at a time; answers the number of pulses, which every batch size must agree on.
inline size_t expect_batches_match_single_pulses(Tape &tape, std::initializer_list<size_t> batches) {
	std::optional<size_t> first_count;
	size_t count = 0;
	for(const size_t batch : batches) {
		auto single = tape.format_serialiser(), batched = tape.format_serialiser();
		std::vector<Pulse> pulses(batch);
		count = 0;
		while(const size_t taken = batched->get_next_pulses(pulses.data(), batch)) {
			for(size_t index = 0; index < taken; index++, count++) {
				EXPECT_FALSE(single->is_at_end()) << batch << " " << count;
				const Pulse expected = single->get_next_pulse();
				EXPECT_EQ(pulses[index].type, expected.type) << batch << " " << count;
				EXPECT_EQ(pulses[index].length, expected.length) << batch << " " << count;
			}
		}
		EXPECT_TRUE(single->is_at_end()) << batch;
		EXPECT_TRUE(batched->is_at_end()) << batch;
		if(!first_count) first_count = count;
		EXPECT_EQ(count, *first_count) << batch;
	}
	return count;
}

} // namespace TapeFixtures
