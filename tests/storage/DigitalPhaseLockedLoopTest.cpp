#include "storage/DigitalPhaseLockedLoop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct BitCollector {
	std::string bits;
	void digital_phase_locked_loop_output_bit(int value) { bits.push_back(value ? '1' : '0'); }
};

using Loop = Storage::DigitalPhaseLockedLoop<BitCollector, 3>;

} // namespace

TEST(StorageDigitalPhaseLockedLoop, WindowTracksPulseSpacing) {
	BitCollector collector;
	Loop pll(&collector, 100);

	// The first gap of two bits is averaged against the two initial one-clock entries: (2 + 200) / (2 + 2).
	pll.run_for(200);
	collector.bits.clear();
	pll.add_pulse();
	EXPECT_EQ(pll.window_length(), 50);

	// Once three real gaps have displaced the initial entries the window is the bit length, and a
	// steady stream of pulses two bits apart decodes as 1 0 1 0 ...
	for(int c = 0; c < 20; ++c) {
		pll.run_for(200);
		pll.add_pulse();
	}
	EXPECT_EQ(pll.window_length(), 100);
	collector.bits.clear();
	for(int c = 0; c < 8; ++c) {
		pll.run_for(200);
		pll.add_pulse();
	}
	EXPECT_EQ(collector.bits, "0101010101010101");
}

TEST(StorageDigitalPhaseLockedLoop, WindowsWithoutPulsesAndRepeatedPulses) {
	BitCollector collector;
	Loop pll(&collector, 100);
	pll.run_for(350);
	EXPECT_EQ(collector.bits, "000");
	EXPECT_EQ(pll.phase(), 50);

	// A second pulse in a window that already had one produces nothing and changes nothing.
	collector.bits.clear();
	pll.add_pulse();
	const auto window = pll.window_length(), phase = pll.phase();
	pll.add_pulse();
	EXPECT_EQ(collector.bits, "1");
	EXPECT_EQ(pll.window_length(), window);
	EXPECT_EQ(pll.phase(), phase);

	// A window that already reported its 1 does not also report a 0 when it closes.
	collector.bits.clear();
	pll.run_for(window * 3 - phase);
	EXPECT_EQ(collector.bits, "00");
}

// The data separator's job: recover bits from gaps of 2, 3 and 4 cells (as MFM produces) despite
// each transition landing up to 15% of a cell early or late, and despite the disk's speed drifting.
TEST(StorageDigitalPhaseLockedLoop, DecodesJitteredAndDriftingGaps) {
	struct Case {
		const char *name;
		double jitter;        // Fraction of a cell, uniformly ±.
		double drift_per_gap; // Relative change in cell length per gap.
	};
	const Case cases[] = {
	    {"exact", 0.0, 0.0},
	    {"±15% jitter", 0.15, 0.0},
	    {"slow drift to 4% fast", 0.0, -0.04 / 3000},
	    {"slow drift to 4% slow with jitter", 0.10, 0.04 / 3000},
	};

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		std::mt19937 random(1234);
		std::uniform_int_distribution<int> gap_cells(2, 4);
		std::uniform_real_distribution<double> jitter(-test.jitter, test.jitter);

		BitCollector collector;
		Loop pll(&collector, 1000);

		std::string expected;
		double cell = 1000.0;
		double ideal = 0.0; // Ideal time of the current transition.
		double now = 0.0;   // Time already given to the loop.
		for(int gap = 0; gap < 3000; ++gap) {
			const int cells = gap_cells(random);
			ideal += cells * cell;
			const double actual = ideal + jitter(random) * cell;
			const auto clocks = int64_t(std::llround(actual - now));
			pll.run_for(clocks);
			now += double(clocks);
			pll.add_pulse();
			expected += std::string(size_t(cells - 1), '0') + "1";
			cell *= 1.0 + test.drift_per_gap;
		}

		// Allow the loop its first few gaps to lock, then compare the tails.
		const size_t tail = expected.size() - 200;
		ASSERT_GE(collector.bits.size(), tail);
		EXPECT_EQ(collector.bits.substr(collector.bits.size() - tail), expected.substr(expected.size() - tail));
	}
}
