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

using WindowLoop = Storage::DigitalPhaseLockedLoop<Windows, 3>;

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
	std::vector<Case> cases = {
	    {"steady", 100, {}}, {"mixed", 100, {}}, {"short bits", 3, {}}, {"edges", 100, {}}, {"one clock", 1, {}}};

	// Gaps at the edges of what a run takes without division: exact multiples of the window (a pulse on
	// a window's edge closes it, and the fourth such closes too many windows), a clock either side of
	// them, and gaps that move the window by four clocks or five.
	const std::vector<int64_t> edges = {0,   1,   99,  100, 101, 199, 200, 201, 299,
	                                    300, 301, 399, 400, 401, 112, 88,  115, 85};
	for(int c = 0; c < 4000; ++c) {
		const int64_t edge = edges[random() % edges.size()];
		// Mostly steady spacing, so that the window stays where the edges are edges.
		cases[3].gaps.push_back(random() % 4 ? int64_t(100 * (1 + random() % 3)) : edge);
		cases[4].gaps.push_back(random() % 8 ? int64_t(random() % 5) : edge);
	}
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
			WindowLoop reference(&one_by_one, test.clocks_per_bit), batched(&together, test.clocks_per_bit);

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

TEST(StorageDigitalPhaseLockedLoop, AdaptsAsPlainArithmeticSays) {
	// The loop as its description gives it, in plain signed division: a gap of under half a bit counts
	// as one bit, the window is the history's clocks over its bits and at least one clock, and the phase
	// moves half-way to the window's centre. Gaps from none to far beyond 32 bits of clocks, some taken
	// back (a negative run), at bit lengths from one clock up.
	struct Plain {
		int64_t clocks_per_bit, window, phase = 0, offset = 0;
		int64_t bits[3] = {1, 1, 1}, clocks[3] = {1, 1, 1};
		size_t index = 0;
		bool had_pulse = false;
		std::string out;

		void run_for(int64_t gap) {
			offset += gap;
			phase += gap;
			if(phase < window) return;
			const int64_t empty = phase / window - had_pulse;
			if(empty > 0) out += std::to_string(empty) + "z";
			had_pulse = false;
			phase %= window;
		}
		void add_pulse() {
			if(had_pulse) return;
			had_pulse = true;
			out.push_back('1');
			bits[index] = std::max<int64_t>((offset + clocks_per_bit / 2) / clocks_per_bit, 1);
			clocks[index] = offset;
			index = (index + 1) % 3;
			offset = 0;
			window = std::max<int64_t>((clocks[0] + clocks[1] + clocks[2]) / (bits[0] + bits[1] + bits[2]), 1);
			phase -= (phase - window / 2 + 1) >> 1;
		}
	};

	// Runs of empty windows are noted by their length, as some are far too long to write out, however
	// the loop hands them over.
	struct Tally {
		std::string out;
		int64_t zeros = 0;
		void digital_phase_locked_loop_output_bit(int value) {
			if(!value) {
				++zeros;
				return;
			}
			if(zeros) out += std::to_string(zeros) + "z";
			zeros = 0;
			out.push_back('1');
		}
		void digital_phase_locked_loop_output_zeros(int64_t count) { zeros += count; }
		void digital_phase_locked_loop_output_bits(uint64_t value, int count) {
			for(int bit = count - 1; bit >= 0; --bit)
				digital_phase_locked_loop_output_bit(int(value >> bit) & 1);
		}
	};

	std::mt19937_64 random(5);
	for(const int clocks_per_bit : {1, 2, 3, 100, 127, 4096, 1'000'003}) {
		SCOPED_TRACE(clocks_per_bit);
		Tally windows, batched_windows;
		Storage::DigitalPhaseLockedLoop<Tally, 3> loop(&windows, clocks_per_bit),
		    batched(&batched_windows, clocks_per_bit);
		Plain plain{clocks_per_bit, clocks_per_bit};
		std::vector<int64_t> gaps;
		for(int c = 0; c < 3000; ++c) {
			const int kind = int(random() % 8);
			const int64_t gap = kind == 0   ? -int64_t(random() % (4 * uint64_t(clocks_per_bit)))
			                    : kind == 1 ? int64_t(random() >> (random() % 30 + 24))
			                                : int64_t(random() % (4 * uint64_t(clocks_per_bit) + 2));
			gaps.push_back(gap);
			loop.run_for(gap);
			plain.run_for(gap);
			loop.add_pulse();
			plain.add_pulse();
			ASSERT_EQ(loop.window_length(), plain.window) << "after gap " << c;
			ASSERT_EQ(loop.phase(), plain.phase) << "after gap " << c;
		}
		EXPECT_EQ(windows.out + std::to_string(windows.zeros), plain.out + "0");

		// The same gaps taken in runs, windows far too long for a run's quick path among them.
		for(size_t first = 0; first < gaps.size(); first += 7)
			batched.add_pulses(&gaps[first], std::min<size_t>(7, gaps.size() - first));
		EXPECT_EQ(batched.window_length(), plain.window);
		EXPECT_EQ(batched.phase(), plain.phase);
		EXPECT_EQ(batched_windows.out + std::to_string(batched_windows.zeros), plain.out + "0");
	}
}
