#include "storage/DigitalPhaseLockedLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes windows in every form the loop offers them.
struct Windows {
	std::string bits;
	void digital_phase_locked_loop_output_bit(int value) { bits.push_back(value ? '1' : '0'); }
	void digital_phase_locked_loop_output_zeros(int64_t count) { bits.append(size_t(count), '0'); }
	void digital_phase_locked_loop_output_bits(uint64_t value, int count) {
		for(int bit = count - 1; bit >= 0; --bit)
			bits.push_back((value >> bit) & 1 ? '1' : '0');
	}
};

using Loop = Storage::DigitalPhaseLockedLoop<Windows, 3>;

} // namespace

TEST(StorageDigitalPhaseLockedLoop, PulsesTakenTogetherActAsPulsesTakenOneByOne) {
	// Runs of gaps of every kind: a steady stream with jitter, pulses close enough to share a window,
	// silences long enough to close more than a word of windows, and zero-length gaps; taken from a fresh
	// loop and from one already running, in batches of every size.
	std::mt19937 random(7);
	struct Case {
		const char *name;
		int clocks_per_bit;
		std::vector<int64_t> gaps;
	};
	std::vector<Case> cases = {{"steady", 100, {}}, {"mixed", 100, {}}, {"short bits", 3, {}}};
	for(int c = 0; c < 4000; ++c) {
		cases[0].gaps.push_back(int64_t(100 * (1 + random() % 3)) + int64_t(random() % 9) - 4);
		const int kind = int(random() % 10);
		cases[1].gaps.push_back(kind == 0   ? int64_t(random() % 40)
		                        : kind == 1 ? int64_t(6000 + random() % 20000)
		                        : kind == 2 ? 0
		                                    : int64_t(80 + random() % 350));
		cases[2].gaps.push_back(int64_t(random() % 12));
	}

	for(const auto &test : cases) {
		for(const size_t batch : {size_t(1), size_t(5), size_t(63), size_t(64), size_t(1000)}) {
			SCOPED_TRACE(std::string(test.name) + " in batches of " + std::to_string(batch));
			Windows one_by_one, together;
			Loop reference(&one_by_one, test.clocks_per_bit), batched(&together, test.clocks_per_bit);

			// A loop part-way through a window, without a pulse in it yet.
			reference.run_for(1234);
			batched.run_for(1234);

			for(size_t first = 0; first < test.gaps.size(); first += batch) {
				const size_t count = std::min(batch, test.gaps.size() - first);
				for(size_t gap = first; gap < first + count; ++gap) {
					reference.run_for(test.gaps[gap]);
					reference.add_pulse();
				}
				batched.add_pulses(&test.gaps[first], count);
				ASSERT_EQ(batched.digest(), reference.digest()) << "after gap " << first + count;
				ASSERT_EQ(batched.phase(), reference.phase());
				ASSERT_EQ(batched.window_length(), reference.window_length());
			}
			EXPECT_EQ(together.bits, one_by_one.bits);
			EXPECT_GT(together.bits.size(), test.gaps.size() / 2);
		}
	}
}
