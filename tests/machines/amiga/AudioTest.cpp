// Paula's audio channels driven through the chipset's registers: DMA playback with its byte order and
// interrupts, direct playback, volumes and modulation.

#include "ChipsetRig.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace AmigaTest;

namespace {

constexpr uint16_t AUD0LCH = 0x0a0, AUD0LEN = 0x0a4, AUD0PER = 0x0a6, AUD0VOL = 0x0a8, AUD0DAT = 0x0aa;
constexpr uint16_t AUD0EN = 0x0001;

void run_slots(ChipsetRig &rig, int slots) { rig.chipset.run_for(HalfCycles(4 * slots)); }

// The distinct sample bytes channel 0 plays over `slots` colour clocks, in order.
std::vector<int> played(ChipsetRig &rig, int slots) {
	std::vector<int> bytes;
	int previous = rig.chipset.audio().channel(0).sample;
	for(int slot = 0; slot < slots; ++slot) {
		run_slots(rig, 1);
		const int sample = uint8_t(rig.chipset.audio().channel(0).sample);
		if(sample != previous) bytes.push_back(sample);
		previous = sample;
	}
	return bytes;
}

TEST(AmigaAudio, EveryChannelAsksForAWordAtPowerOn) {
	ChipsetRig rig;
	run_slots(rig, 1);
	EXPECT_EQ(rig.read(INTREQR) & AudioRequests, AudioRequests);
	for(int channel = 0; channel < 4; ++channel)
		EXPECT_EQ(rig.chipset.audio().channel(channel).state, Amiga::Audio::State::HighByte);
}

TEST(AmigaAudio, DMAPlaysEachWordLowByteFirstAndInterruptsPerBlock) {
	ChipsetRig rig;
	rig.poke(0x1000, {0x0102, 0x0304, 0x0506});
	rig.set_pointer(AUD0LCH, 0x1000);
	rig.write(AUD0LEN, 3);
	rig.write(AUD0PER, 400); // a byte per 400 colour clocks: each word arrives within its first byte
	rig.write(AUD0VOL, 64);
	rig.write(INTREQ, 0x7fff);
	rig.write(DMACON, SET | DMAEN | AUD0EN);

	// The first word's arrival asks for the interrupt: the location registers may be reloaded.
	run_slots(rig, Amiga::Chipset::LineLength);
	EXPECT_TRUE(rig.read(INTREQR) & 0x0080);
	rig.write(INTREQ, 0x0080);

	// The word fetched at the DMA start counts towards the first block, so it plays a word short.
	std::vector<int> bytes = played(rig, 400 * 14);
	bytes.resize(10);
	EXPECT_EQ(bytes, (std::vector<int>{0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}));
	// One more interrupt: the block's end, at the next word start.
	EXPECT_TRUE(rig.read(INTREQR) & 0x0080);

	// DMA off, with the request still pending: the channel finishes its word and goes idle.
	rig.write(DMACON, AUD0EN);
	run_slots(rig, 400 * 3);
	EXPECT_EQ(rig.chipset.audio().channel(0).state, Amiga::Audio::State::Idle);
}

TEST(AmigaAudio, DirectPlaybackAsksForAWordPerWord) {
	ChipsetRig rig;
	rig.write(AUD0PER, 10);
	rig.write(AUD0VOL, 0x7f); // bit 6: full volume
	EXPECT_EQ(rig.chipset.audio().channel(0).volume, 64);
	rig.write(AUD0VOL, 0x3f);
	EXPECT_EQ(rig.chipset.audio().channel(0).volume, 63);
	run_slots(rig, 1);
	rig.write(INTREQ, 0x0780);
	rig.write(AUD0DAT, 0x7f80);

	// Each word end without a new word plays the last one again and asks again.
	int interrupts = 0;
	std::vector<int> bytes;
	for(int slot = 0; slot < 200; ++slot) {
		run_slots(rig, 1);
		const int sample = uint8_t(rig.chipset.audio().channel(0).sample);
		if(bytes.empty() || bytes.back() != sample) bytes.push_back(sample);
		if(rig.read(INTREQR) & 0x0080) {
			++interrupts;
			rig.write(INTREQ, 0x0080);
		}
	}
	EXPECT_EQ(interrupts, 10); // a word per 20 clocks
	ASSERT_GE(bytes.size(), 19u);
	for(size_t index = 2; index < bytes.size(); ++index)
		EXPECT_EQ(bytes[index] ^ bytes[index - 1], 0xff);

	// A request left pending stops it at the next word end.
	run_slots(rig, 40);
	EXPECT_EQ(rig.chipset.audio().channel(0).state, Amiga::Audio::State::Idle);
}

TEST(AmigaAudio, VolumeGatesAndModulation) {
	ChipsetRig rig;
	rig.write(AUD0VOL, 16);
	rig.write(AUD0PER, 1000);
	run_slots(rig, 1);
	rig.write(AUD0DAT, 0x4040);
	run_slots(rig, 1000); // past the first word start, so the volume is latched

	// Sixteen clocks on in every sixty-four.
	int on = 0;
	for(int slot = 0; slot < 64 * 4; ++slot) {
		run_slots(rig, 1);
		on += rig.chipset.audio().channel(0).gate;
	}
	EXPECT_EQ(on, 16 * 4);

	// Modulating channel 1's volume silences channel 0 and gives channel 1 the word's whole low byte.
	rig.write(ADKCON, SET | 0x0001);
	rig.write(AUD0DAT, 0x0050);
	rig.write(INTREQ, 0x0780);
	run_slots(rig, 3000);
	EXPECT_FALSE(rig.chipset.audio().channel(0).gate);
	EXPECT_EQ(rig.chipset.audio().channel(1).volume, 0x50);
}

} // namespace
