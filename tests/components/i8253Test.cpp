// The 8253's counting modes clock by clock, its latched reads and its access modes, through an observer
// that records every change of a channel's output with the clock it happened on.

#include "components/8253/i8253.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct OutputObserver {
	int clock = 0;
	struct Edge {
		int channel, clock;
		bool output;
		bool operator==(const Edge &) const = default;
	};
	std::vector<Edge> edges;
	void update_output(int channel, bool output) { edges.push_back({channel, clock, output}); }
};

struct Timer {
	OutputObserver observer;
	Intel::i8253::i8253<OutputObserver> pit{observer};

	void program(uint8_t control, int channel, std::vector<uint8_t> count) {
		pit.set_control(control);
		for(const auto byte : count)
			pit.write(channel, byte);
	}
	void run(int clocks) {
		for(int c = 0; c < clocks; ++c) {
			++observer.clock;
			pit.tick();
		}
	}
	// Clocks on which channel 0's output rose.
	std::vector<int> rises(int channel = 0) const {
		std::vector<int> result;
		for(const auto &edge : observer.edges)
			if(edge.channel == channel && edge.output) result.push_back(edge.clock);
		return result;
	}
};

} // namespace

TEST(i8253, ModesClockByClock) {
	struct Case {
		const char *name;
		uint8_t control;
		std::vector<uint8_t> count;
		int clocks;
		std::vector<OutputObserver::Edge> edges; // after programming; clock 0 is the control word and count
	};
	for(const auto &test : std::vector<Case>{
	        // Mode 2 rises at once with the control word, then is low for one clock in every four.
	        {"mode 2, count 4",
	         0x34,
	         {4, 0},
	         9,
	         {{0, 0, true}, {0, 3, false}, {0, 4, true}, {0, 7, false}, {0, 8, true}}},
	        // The first high phase of an odd count loses bit 0; then high 3, low 2.
	        {"mode 3, count 5",
	         0x36,
	         {5, 0},
	         9,
	         {{0, 0, true}, {0, 2, false}, {0, 4, true}, {0, 7, false}, {0, 9, true}}},
	        // Mode 0 rises on the third clock after its count and stays high.
	        {"mode 0, count 3", 0x30, {3, 0}, 70000, {{0, 3, true}}},
	        {"mode 0, count 0", 0x30, {0, 0}, 3, {{0, 1, true}}},
	        // Mode 4 is not counted.
	        {"mode 4", 0x38, {3, 0}, 10, {}},
	    }) {
		SCOPED_TRACE(test.name);
		Timer timer;
		timer.program(test.control, 0, test.count);
		timer.run(test.clocks);
		EXPECT_EQ(timer.observer.edges.size(), test.edges.size());
		for(size_t c = 0; c < std::min(test.edges.size(), timer.observer.edges.size()); ++c) {
			EXPECT_EQ(timer.observer.edges[c].clock, test.edges[c].clock) << "edge " << c;
			EXPECT_EQ(timer.observer.edges[c].output, test.edges[c].output) << "edge " << c;
		}
	}
}

TEST(i8253, TheBIOSTickIsEvery65536Clocks) {
	Timer timer;
	timer.program(0x36, 0, {0, 0});
	EXPECT_EQ(timer.rises(), std::vector<int>{0}) << "the control word alone raises the output";
	timer.run(65536 * 3);
	EXPECT_EQ(timer.rises(), (std::vector<int>{0, 65536, 131072, 196608}));

	// A mode word that is not implemented stops the channel; a later one restarts it.
	timer.program(0x38, 0, {});
	timer.run(70000);
	EXPECT_EQ(timer.rises().size(), 4u);
	timer.program(0x34, 0, {10, 0});
	timer.run(20);
	EXPECT_EQ(timer.rises().size(), 6u);
}

TEST(i8253, ReadsReturnTheLatchAndAccessModesKeepTheOtherByte) {
	Timer timer;
	timer.program(0x34, 0, {0x34, 0x12});
	timer.run(100);
	EXPECT_EQ(timer.pit.read(0), 0x34) << "without a latch command, reads give the count written";
	EXPECT_EQ(timer.pit.read(0), 0x12);

	timer.pit.set_control(0x00);
	timer.run(5);
	const uint16_t latched = uint16_t(0x1234 - 100);
	EXPECT_EQ(timer.pit.read(0), uint8_t(latched));
	EXPECT_EQ(timer.pit.read(0), uint8_t(latched >> 8));

	// Low byte only, then high byte only: each keeps the other half of the reload.
	timer.program(0x50, 1, {0xab}); // channel 1, low only, mode 0
	timer.program(0x60, 1, {0xcd}); // channel 1, high only
	EXPECT_EQ(timer.pit.read(1), 0xcd);
	timer.program(0x50, 1, {0x12});
	EXPECT_EQ(timer.pit.read(1), 0x12);
	timer.program(0x70, 1, {});
	EXPECT_EQ(timer.pit.read(1), 0x12);
	EXPECT_EQ(timer.pit.read(1), 0xcd);

	// Select 3 changes nothing.
	const auto edges = timer.observer.edges.size();
	timer.pit.set_control(0xc0);
	EXPECT_EQ(timer.observer.edges.size(), edges);
}
