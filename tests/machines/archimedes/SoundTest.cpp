// The sound channels, driven through the memory and video controllers' registers as a guest drives
// them: buffers given by Sstart, SendN and Sptr, the period and stereo registers, the DMA enable.

#include "ArchimedesTestMachine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

using ArchimedesTest::Machine;

class SoundHost {
public:
	SoundHost() : machine_(std::make_unique<Machine>()) {}

	void memc(uint32_t select, uint32_t address) {
		EXPECT_TRUE(machine_->memory().write(0x360'0000 | (select << 17) | (address >> 2), uint32_t(0), false));
	}
	void video(uint32_t reg, uint32_t value) {
		EXPECT_TRUE(machine_->memory().write(0x340'0000, (reg << 24) | value, false));
	}
	void buffer(uint32_t start, uint32_t end) {
		memc(4, start);
		memc(5, end);
	}
	void play() {
		memc(6, 0);
		enable_dma(true);
	}
	// The control register takes its bits from the address as they stand: bit 11 enables sound DMA.
	void enable_dma(bool enabled) {
		EXPECT_TRUE(machine_->memory().write(0x36e'0000 | (enabled ? 0x800 : 0), uint32_t(0), false));
	}
	bool sound_wanted() {
		uint32_t value = 0;
		EXPECT_TRUE(machine_->memory().read(0x320'0020, value, false));
		return value & 0x02'0000;
	}

	uint8_t *ram() { return machine_->memory().ram(); }
	Archimedes::SoundChannels<Machine::IOC> &sound() { return machine_->io().sound(); }

private:
	std::unique_ptr<Machine> machine_;
};

TEST(ArchimedesSound, FetchPeriod) {
	// Ticks between fetches by period register: (period + 2) mod 256, 0 meaning 256.
	for(const auto &[period, interval] : {std::pair{0, 2}, {1, 3}, {254, 256}, {255, 1}}) {
		SoundHost host;
		for(uint32_t index = 0; index < 64; ++index)
			host.ram()[0x1000 + index] = uint8_t(2 + index * 2); // rising positive levels
		host.video(0xc0, uint32_t(period));
		host.buffer(0x1000, 0x1040);
		host.play();
		std::vector<int> changes;
		int16_t last = 0;
		for(int tick = 0; tick < 1200; ++tick) {
			host.sound().tick();
			if(host.sound().output_left() != last) changes.push_back(tick);
			last = host.sound().output_left();
		}
		ASSERT_GE(changes.size(), 3u) << "period " << period;
		EXPECT_EQ(changes[2] - changes[1], interval) << "period " << period;
	}
}

TEST(ArchimedesSound, LevelsAndStereoPositions) {
	struct Case {
		uint8_t byte;
		uint32_t position;
		int left, right;
	};
	const Case cases[] = {
	    {0xfe, 1, 32767, 0}, {0xff, 7, 0, -32767}, {0xfe, 4, 16383, 16383},         {0xfe, 0, 0, 0},
	    {0x00, 4, 0, 0},     {0x01, 4, 0, 0},      {0x11, 2, -68 * 5 / 6, -68 / 6},
	};
	for(const Case &c : cases) {
		SoundHost host;
		host.ram()[0x2000] = c.byte;
		host.video(0x64, c.position); // byte place 0
		host.video(0xc0, 1);          // the first fetch on the first tick
		host.buffer(0x2000, 0x2010);
		host.play();
		host.sound().tick();
		EXPECT_EQ(std::make_pair(int(host.sound().output_left()), int(host.sound().output_right())),
		          std::make_pair(c.left, c.right))
		    << "byte " << int(c.byte) << " position " << c.position;
	}
}

TEST(ArchimedesSound, BuffersSwapHaltAndInterrupt) {
	// Period 1: fetches on ticks 1, 4, 7 ...
	SoundHost host;
	const auto run = [&](int ticks) {
		for(int tick = 0; tick < ticks; ++tick)
			host.sound().tick();
	};
	host.video(0xc0, 1);
	EXPECT_TRUE(host.sound_wanted()) << "no next buffer after reset";
	host.buffer(0x3000, 0x3010);
	EXPECT_FALSE(host.sound_wanted());
	host.play();
	EXPECT_TRUE(host.sound_wanted()) << "the buffer started; the next is wanted";

	// A next buffer given in time is swapped in at the exact end of the one block.
	host.buffer(0x4000, 0x4020);
	run(48);
	EXPECT_EQ(host.sound().current(), 0x4000u);
	EXPECT_FALSE(host.sound().halted());
	EXPECT_TRUE(host.sound_wanted());

	// None given: it halts at the end, keeping the last sample for that tick, until the guest swaps.
	host.ram()[0x401f] = 0x80;
	run(93);
	EXPECT_FALSE(host.sound().halted());
	run(1);
	EXPECT_TRUE(host.sound().halted());
	EXPECT_EQ(host.sound().output_left(), 2052 * 3 / 6);
	run(100);
	EXPECT_TRUE(host.sound().halted());

	// An end below the start wraps within the 512 KB the DMA reaches rather than running on.
	host.buffer(0x7'ffe0, 0x100);
	host.play();
	run(100);
	EXPECT_EQ(host.sound().current(), 0u);
	EXPECT_FALSE(host.sound().halted());
}

// Ticks run in stretches (the machine runs them so while the processor waits in a polling loop) give
// what as many single ticks give: the samples the speaker gets, the place in the buffer, the swap and
// the halt, and, where a buffer may change, no stretch running past the tick where it can first.
TEST(ArchimedesSound, StretchesOfTicksMatchSingleTicks) {
	for(const int period : {0, 1, 4, 100, 254, 255}) {
		SCOPED_TRACE(testing::Message() << "period " << period);
		std::array<SoundHost, 2> hosts;
		uint32_t seed = 77u + uint32_t(period);
		const auto random = [&seed](uint32_t range) {
			seed = seed * 1103515245u + 12345u;
			return (seed >> 8) % range;
		};
		for(uint32_t index = 0; index < 0x400; ++index) {
			const uint8_t byte = uint8_t(random(256));
			for(auto &host : hosts)
				host.ram()[0x5000 + index] = byte;
		}
		for(auto &host : hosts) {
			host.video(0xc0, uint32_t(period));
			host.video(0x60, 1);
			host.video(0x6c, 6);
			host.buffer(0x5000, 0x5040);
			host.play();
		}

		for(int round = 0; round < 400; ++round) {
			// Now and then, a next buffer; once, the DMA off for a while.
			if(random(8) == 0) {
				const uint32_t start = 0x5000 + 16 * random(48), end = start + 16 + 16 * random(4);
				for(auto &host : hosts)
					host.buffer(start, end);
			}
			for(auto &host : hosts) {
				if(round == 200) host.video(0xc0, uint32_t(period)); // the period register restarts the countdown
				if(round == 300) host.enable_dma(false);
				if(round == 320) host.enable_dma(true);
			}

			int ticks = 1 + int(random(700));
			const int safe = hosts[1].sound().ticks_before_buffer_change();
			ASSERT_GE(safe, 0);
			const bool wanted = hosts[1].sound_wanted();
			// (safe may be the largest int, where nothing can change the buffer.)
			if(random(2) && safe < ticks) ticks = safe + 1;
			const bool halted = hosts[1].sound().halted();
			for(int tick = 0; tick < ticks; ++tick) {
				hosts[0].sound().tick();
				if(tick < safe) {
					ASSERT_EQ(hosts[0].sound_wanted(), wanted) << "round " << round << " tick " << tick;
					ASSERT_EQ(hosts[0].sound().halted(), halted) << "round " << round << " tick " << tick;
				}
			}
			hosts[1].sound().run(ticks);

			const auto &a = hosts[0].sound(), &b = hosts[1].sound();
			ASSERT_EQ(a.current(), b.current()) << "round " << round;
			ASSERT_EQ(a.halted(), b.halted()) << "round " << round;
			ASSERT_EQ(a.output_left(), b.output_left()) << "round " << round;
			ASSERT_EQ(a.output_right(), b.output_right()) << "round " << round;
			ASSERT_EQ(hosts[0].sound().speaker().fill_buffer(), hosts[1].sound().speaker().fill_buffer())
			    << "round " << round;
		}
	}
}

} // namespace
