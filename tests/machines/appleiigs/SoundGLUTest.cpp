// The IIgs sound GLU and its DOC, driven through the registers as the 65C816 drives them: wavetables
// written into sound RAM through C03D, oscillators set up through the DOC's registers, and the sample
// stream read back from the speaker's fill buffer.

#include "machines/appleiigs/Sound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using SoundGLU = Apple::IIgs::Sound::GLU;

constexpr float DOCRate = 894886.25f;

// C03C values: full volume, reaching the DOC's registers or sound RAM, with auto-increment.
constexpr uint8_t Registers = 0x0f, RAM = 0x4f, RAMIncrementing = 0x6f;

void write_ram(SoundGLU &glu, uint16_t address, const std::vector<uint8_t> &bytes) {
	glu.set_control(RAMIncrementing);
	glu.set_address_low(uint8_t(address));
	glu.set_address_high(uint8_t(address >> 8));
	for(const uint8_t byte : bytes)
		glu.set_data(byte);
	glu.set_control(Registers);
}

void write_register(SoundGLU &glu, uint8_t address, uint8_t value) {
	glu.set_control(Registers);
	glu.set_address_low(address);
	glu.set_data(value);
}

// A DOC register as the 65C816 must read it: one read to fetch, a second to see what was fetched.
uint8_t read_register(SoundGLU &glu, uint8_t address) {
	glu.set_control(Registers);
	glu.set_address_low(address);
	glu.get_data();
	return glu.get_data();
}

// Sets up oscillator `n`: a 256-byte table at `page`, resolution `resolution`, and its control.
void start_oscillator(SoundGLU &glu, int n, uint8_t page, uint16_t frequency, uint8_t control, uint8_t resolution = 0) {
	write_register(glu, uint8_t(0x00 + n), uint8_t(frequency));
	write_register(glu, uint8_t(0x20 + n), uint8_t(frequency >> 8));
	write_register(glu, uint8_t(0x40 + n), 0xff);
	write_register(glu, uint8_t(0x80 + n), page);
	write_register(glu, uint8_t(0xc0 + n), resolution);
	write_register(glu, uint8_t(0xa0 + n), control);
}

// Runs the DOC and collects every sample it made, handing each block on as the machine's flush would.
std::vector<int16_t> run_and_collect(SoundGLU &glu, int cycles) {
	std::vector<int16_t> samples;
	while(cycles > 0) {
		const int step = std::min(cycles, 400);
		glu.run_for(Cycles(step));
		const auto &buffer = glu.speaker().fill_buffer();
		samples.insert(samples.end(), buffer.begin(), buffer.end());
		glu.flush();
		cycles -= step;
	}
	return samples;
}

// A square wave: 128 bytes of `low`, 128 of `high`.
std::vector<uint8_t> square(uint8_t low, uint8_t high) {
	std::vector<uint8_t> table(256, low);
	std::fill(table.begin() + 128, table.end(), high);
	return table;
}

} // namespace

TEST(IIgsSoundGLU, DataRegisterWalksAndReadsOneBehind) {
	SoundGLU glu(DOCRate);

	// Auto-increment carries writes across the top of sound RAM to the bottom.
	write_ram(glu, 0xfffe, {0x11, 0x22, 0x33, 0x44});
	EXPECT_EQ(glu.peek_ram(0xfffe), 0x11);
	EXPECT_EQ(glu.peek_ram(0xffff), 0x22);
	EXPECT_EQ(glu.peek_ram(0x0000), 0x33);
	EXPECT_EQ(glu.peek_ram(0x0001), 0x44);
	EXPECT_EQ(glu.get_address_high(), 0x00);
	EXPECT_EQ(glu.get_address_low(), 0x02);

	// Reads: each returns what the read before it fetched.
	glu.set_control(RAMIncrementing);
	glu.set_address_low(0xfe);
	glu.set_address_high(0xff);
	const uint8_t stale = glu.get_data();
	(void)stale;
	EXPECT_EQ(glu.get_data(), 0x11);
	EXPECT_EQ(glu.get_data(), 0x22);
	EXPECT_EQ(glu.get_data(), 0x33);

	// Without auto-increment the address stays put.
	glu.set_control(RAM);
	glu.set_address_low(0x01);
	glu.set_address_high(0x00);
	glu.get_data();
	EXPECT_EQ(glu.get_data(), 0x44);
	EXPECT_EQ(glu.get_data(), 0x44);
	EXPECT_EQ(glu.get_address_low(), 0x01);
}

TEST(IIgsSoundGLU, ControlAndGlobalRegistersReadBack) {
	SoundGLU glu(DOCRate);
	glu.set_control(0xa3);
	EXPECT_EQ(glu.get_control(), 0x3f) << "bits 0..4 read as 1, bit 7 as 0";

	EXPECT_EQ(read_register(glu, 0xe1), 0xc1) << "one oscillator enabled at power-on";
	write_register(glu, 0xe1, 0x3e);
	EXPECT_EQ(read_register(glu, 0xe1), 0xff);
	EXPECT_EQ(read_register(glu, 0xe2), 0x80);
	EXPECT_EQ(read_register(glu, 0xf0), 0xff);
	EXPECT_EQ(read_register(glu, 0xe0), 0xc1) << "no interrupt to report";

	write_register(glu, 0x45, 0x99);
	write_register(glu, 0x65, 0x12); // the sample register is the DOC's own
	EXPECT_EQ(read_register(glu, 0x45), 0x99);
	EXPECT_EQ(read_register(glu, 0x65), 0x00);
}

// One oscillator enabled is serviced every third cycle (two idle slots follow it); all 32, every 34th.
// A 256-byte square wave stepped one byte a service at resolution 0 (frequency 0x200) therefore repeats
// every 256 services.
TEST(IIgsSoundGLU, OscillatorPlaysASquareWaveAtItsRate) {
	struct Case {
		uint8_t enable;
		int cycles_per_service;
	};
	for(const Case test : {Case{0x00, 3}, Case{0x3e, 34}}) {
		SCOPED_TRACE(test.cycles_per_service);
		SoundGLU glu(DOCRate);
		write_ram(glu, 0x1000, square(0x40, 0xc0));
		write_register(glu, 0xe1, test.enable);
		start_oscillator(glu, 0, 0x10, 0x200, 0x00);

		const int period = 256 * test.cycles_per_service;
		const auto samples = run_and_collect(glu, period * 4);

		// The levels: speaker low (-32767) plus 8 x (byte - 128) x volume 255, at volume 15, / 135.
		const int16_t high = int16_t(15 * (-32767 + 8 * 64 * 255) / 135);
		const int16_t low = int16_t(15 * (-32767 + 8 * -64 * 255) / 135);
		EXPECT_NE(std::find(samples.begin(), samples.end(), high), samples.end());
		EXPECT_NE(std::find(samples.begin(), samples.end(), low), samples.end());

		// The rising edges are a period apart; other oscillators' slots, silent, come between.
		std::vector<size_t> rises;
		int16_t last = 0;
		for(size_t index = 0; index < samples.size(); index++) {
			if(samples[index] != high && samples[index] != low) continue;
			if(samples[index] == high && last == low) rises.push_back(index);
			last = samples[index];
		}
		ASSERT_GE(rises.size(), 3u);
		for(size_t edge = 1; edge < rises.size(); edge++) {
			EXPECT_EQ(int(rises[edge] - rises[edge - 1]), period);
		}
	}
}

TEST(IIgsSoundGLU, SpeakerAndVolume) {
	SoundGLU glu(DOCRate);
	glu.set_control(0x0f);
	auto samples = run_and_collect(glu, 30);
	EXPECT_EQ(samples.back(), -3640);
	glu.toggle_speaker();
	samples = run_and_collect(glu, 30);
	EXPECT_EQ(samples.back(), 3640) << "32767 x 15 / 135";

	// Volume 0 silences everything, the speaker included.
	write_ram(glu, 0x2000, square(0xff, 0xff));
	start_oscillator(glu, 0, 0x20, 0x200, 0x00);
	glu.set_control(0x00);
	samples = run_and_collect(glu, 300);
	EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
}

// How an oscillator ends: a zero byte halts it in any mode; one-shot halts at the end of its table;
// free run wraps. With its interrupt enabled, each halt raises the interrupt that E0 then reports.
TEST(IIgsSoundGLU, OscillatorHaltsAndInterrupts) {
	struct Case {
		const char *name;
		uint8_t control;
		bool zero_byte;
		bool halts;
		bool interrupts;
	};
	const Case cases[] = {
	    {"free run through a zero byte", 0x08, true, true, true},
	    {"free run, zero byte, no interrupt", 0x00, true, true, false},
	    {"free run wrapping", 0x00, false, false, false},
	    {"free run wrapping, interrupt", 0x08, false, false, true},
	    {"one shot to the table's end", 0x0a, false, true, true},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		SoundGLU glu(DOCRate);
		auto table = square(0x30, 0xd0);
		if(test.zero_byte) table[200] = 0x00;
		write_ram(glu, 0x3000, table);
		start_oscillator(glu, 3, 0x30, 0x200, test.control);
		write_register(glu, 0xe1, 0x06); // four oscillators: 3 is the last

		run_and_collect(glu, 6 * 300);
		const bool halted = read_register(glu, 0xa3) & 0x01;
		EXPECT_EQ(halted, test.halts);
		EXPECT_EQ(glu.get_interrupt_line(), test.interrupts);
		if(test.zero_byte) {
			EXPECT_EQ(read_register(glu, 0x63), 0xd0) << "the last non-zero byte";
		}

		glu.set_control(Registers);
		glu.set_address_low(0xe0);
		glu.get_data(); // fetches E0, acknowledging what it reports
		const uint8_t reported = glu.get_data();
		if(test.interrupts) {
			EXPECT_EQ(reported, 0x47) << "oscillator 3, bit 7 clear";
			if(test.halts) {
				EXPECT_FALSE(glu.get_interrupt_line());
			}
			EXPECT_EQ(glu.get_data(), 0xc1) << "reported once";
		} else {
			EXPECT_EQ(reported, 0xc1);
		}
	}
}

TEST(IIgsSoundGLU, ControlWritesHaltRewindAndAcknowledge) {
	SoundGLU glu(DOCRate);
	auto table = square(0x30, 0xd0);
	table[10] = 0x00;
	write_ram(glu, 0x4000, table);
	start_oscillator(glu, 0, 0x40, 0x200, 0x08);
	run_and_collect(glu, 3 * 20);
	EXPECT_TRUE(glu.get_interrupt_line());

	// Any control write clears the oscillator's pending interrupt.
	write_register(glu, 0xa0, 0x01);
	EXPECT_FALSE(glu.get_interrupt_line());

	// Halted one-shot rewinds: restarted, it plays from the table's start (0x30s) again.
	write_ram(glu, 0x4000, square(0x30, 0xd0));
	write_register(glu, 0xa0, 0x03);
	write_register(glu, 0xa0, 0x02);
	const auto samples = run_and_collect(glu, 3 * 100);
	const int16_t low = int16_t(15 * (-32767 + 8 * (0x30 - 128) * 255) / 135);
	EXPECT_EQ(samples[10], low);
	EXPECT_EQ(read_register(glu, 0x60), 0x30);
}

// Swap mode: oscillator 0 plays its table once, halts and starts its partner, which starts from the
// beginning of its own table.
TEST(IIgsSoundGLU, SwapModeHandsOverToThePartner) {
	SoundGLU glu(DOCRate);
	write_ram(glu, 0x5000, square(0x50, 0x60));
	write_ram(glu, 0x6000, square(0xa0, 0xb0));
	write_register(glu, 0xe1, 0x02); // two oscillators
	start_oscillator(glu, 1, 0x60, 0x200, 0x07);
	start_oscillator(glu, 0, 0x50, 0x200, 0x06);

	run_and_collect(glu, 4 * 100);
	EXPECT_EQ(read_register(glu, 0xa1) & 1, 1) << "the partner waits";
	EXPECT_EQ(read_register(glu, 0x60), 0x50);

	run_and_collect(glu, 4 * 256);
	EXPECT_EQ(read_register(glu, 0xa0) & 1, 1) << "oscillator 0 halted at its end";
	EXPECT_EQ(read_register(glu, 0xa1) & 1, 0) << "and started its partner";
	EXPECT_EQ(read_register(glu, 0x61), 0xa0) << "which begins at its table's start";
}

// Sync/amplitude modulation: the odd oscillator is silent and its bytes become the even one's volume.
TEST(IIgsSoundGLU, OddOscillatorModulatesItsPartnersVolume) {
	SoundGLU glu(DOCRate);
	write_ram(glu, 0x7000, std::vector<uint8_t>(256, 0x42));
	write_ram(glu, 0x7100, std::vector<uint8_t>(256, 0xff));
	write_register(glu, 0xe1, 0x04); // three oscillators
	start_oscillator(glu, 1, 0x70, 0x200, 0x04);
	start_oscillator(glu, 2, 0x71, 0x200, 0x00);
	run_and_collect(glu, 5 * 10);
	EXPECT_EQ(read_register(glu, 0x42), 0x42);
}
