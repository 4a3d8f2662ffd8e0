/*
 * Drives an SCC through its registers and checks the samples it gives against worked-out pitches
 * and levels. An SCCRig owns the chip and its queue; the tests write waveforms, periods,
 * amplitudes and the enable mask, then draw samples through the rig. The pitch tests fold those
 * samples into runs of equal level, so that a run's length tells how long one waveform byte
 * lasted. The chip keeps its place between calls, so loops over cases build a fresh rig each time.
 */
#include "SampleSourceForms.hpp"
#include "components/KonamiSCC/SCC.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Konami::SCC;
using Queue = SCC::Queue;

// A range of 19125 makes one unit of level per unit of byte × amplitude.
constexpr int16_t unit_range = 19125;

// The queue is declared before the chip, which is built from it, and so outlives it; the
// destructor stops the queue while the chip still exists.
struct SCCRig {
	explicit SCCRig(int16_t range = unit_range) : chip(std::make_unique<SCC>(queue)) {
		chip->set_sample_volume_range(range);
	}
	~SCCRig() { queue.stop(); }

	std::vector<int16_t> samples(size_t count) {
		// Work still waiting in the queue is done before the samples are drawn.
		queue.lock_flush();
		std::vector<int16_t> result(count);
		chip->get_samples(count, result.data());
		return result;
	}

	void set_period(int channel, int period) {
		chip->write(uint16_t(0x9880 + channel * 2), uint8_t(period));
		chip->write(uint16_t(0x9881 + channel * 2), uint8_t(period >> 8));
	}

	Queue queue;
	std::unique_ptr<SCC> chip;
};

// A distinct waveform per wave: consecutive bytes always differ.
int8_t wave_byte(int wave, int index) { return int8_t((index * 7 + wave * 29) % 64 * 4 - 128); }

struct LevelRun {
	int16_t level;
	size_t length;
};

// Levels 5, 5, 0 become {5, 2}, {0, 1}. Equal neighbouring bytes would merge into one run, so a
// timed waveform must change at every step.
std::vector<LevelRun> runs(const std::vector<int16_t> &samples) {
	std::vector<LevelRun> result;
	for(const auto sample : samples) {
		if(result.empty() || result.back().level != sample) {
			result.push_back({sample, 1});
		} else {
			++result.back().length;
		}
	}
	return result;
}

} // namespace

TEST(KonamiSCC, EachChannelPlaysItsWaveformAtTheDocumentedPitch) {
	// Konami gives clock / (32 × (P + 1)): each waveform byte lasts P + 1 cycles of the 3.58 MHz clock,
	// which is (P + 1) / 2 samples of the MSX's 1.79 MHz speaker.
	for(int channel = 0; channel < 5; channel++) {
		for(const int period : {0x1f, 0x100, 0x3ff, 0xfff}) {
			SCOPED_TRACE("channel " + std::to_string(channel) + " period " + std::to_string(period));
			SCCRig rig;
			for(int address = 0; address < 0x80; address++) {
				rig.chip->write(uint16_t(0x9800 + address), uint8_t(wave_byte(address >> 5, address & 31)));
			}
			// The other channels run at short periods but stay disabled, so a period applied to
			// the wrong channel shows.
			for(int other = 0; other < 5; other++)
				rig.set_period(other, 3 + other);
			rig.set_period(channel, period);
			rig.chip->write(0x988a + channel, 15);
			rig.chip->write(0x988f, uint8_t(1 << channel));

			// A waveform lasts 16 × (P + 1) samples, so three give about 96 runs. The first is
			// dropped as it may be partial, and a 66th must exist to prove the 65th ended.
			const auto all = runs(rig.samples(size_t(period + 1) * 16 * 3));
			ASSERT_GE(all.size(), 66u);
			const std::vector<LevelRun> cycle(all.begin() + 1, all.begin() + 65); // two whole waveforms

			const int wave = std::min(channel, 3);
			int index = 0;
			// No byte repeats within a wave, since 7 is odd, so the first match fixes the phase.
			while(wave_byte(wave, index) * 15 != cycle[0].level)
				++index;
			size_t length = 0;
			for(size_t c = 0; c < cycle.size(); c++) {
				ASSERT_EQ(cycle[c].level, wave_byte(wave, (index + int(c)) & 31) * 15) << c;
				// An odd P + 1 alternates between two lengths: period 0x100 gives 128 or 129
				// samples a byte, and 64 bytes still total 257 × 32.
				EXPECT_LE(cycle[c].length, size_t(period + 2) / 2);
				EXPECT_GE(cycle[c].length, size_t(period + 1) / 2);
				length += cycle[c].length;
			}
			EXPECT_EQ(length, size_t(period + 1) * 32);
		}
	}
}

TEST(KonamiSCC, PeriodBytesCombineInEitherOrder) {
	for(const bool high_first : {false, true}) {
		SCCRig rig;
		for(int address = 0; address < 32; address++)
			rig.chip->write(uint16_t(address), uint8_t(address * 8));
		if(high_first) rig.chip->write(0x81, 0x01);
		rig.chip->write(0x80, 0x20);
		if(!high_first) rig.chip->write(0x81, 0xf1); // only the low nibble counts
		rig.chip->write(0x8a, 1);
		rig.chip->write(0x8f, 1);
		const auto all = runs(rig.samples(0x121 * 16 * 2));
		size_t length = 0;
		for(size_t c = 1; c < 33; c++)
			length += all[c].length;
		EXPECT_EQ(length, size_t(0x121) * 16) << high_first;
	}
}

TEST(KonamiSCC, RegistersAreWriteOnlyAndTheWaveformMemoryReadsBack) {
	SCCRig rig;
	for(int address = 0; address < 0x100; address++)
		rig.chip->write(uint16_t(0x9800 | address), uint8_t(~address));
	// From 0x80 up the values written run from 0x7f down to 0, so 0xff cannot be an echo.
	for(int address = 0; address < 0x100; address++) {
		EXPECT_EQ(rig.chip->read(uint16_t(0x9800 | address)), address < 0x80 ? uint8_t(~address) : 0xff) << address;
	}
}

TEST(KonamiSCC, ChannelsThreeAndFourShareOneWaveformAtTheirOwnRates) {
	SCCRig rig;
	for(int address = 0x60; address < 0x80; address++)
		rig.chip->write(uint16_t(address), uint8_t(address & 1 ? 100 : 0));
	rig.set_period(3, 1); // one byte a sample
	rig.set_period(4, 3); // one byte every two samples
	rig.chip->write(0x8d, 1);
	rig.chip->write(0x8e, 1);
	rig.chip->write(0x8f, 0x18);
	// Channel 3 gives 100, 0, 100, 0 and channel 4 gives 100, 100, 0, 0; the first sample already
	// holds byte 1.
	const auto samples = rig.samples(8);
	// Channel 3 alternates every sample, channel 4 every other.
	EXPECT_EQ(samples, (std::vector<int16_t>{200, 100, 100, 0, 200, 100, 100, 0}));
}

TEST(KonamiSCC, DisabledChannelsStandStillAndResumeWhereTheyStood) {
	SCCRig rig, reference;
	for(auto *each : {&rig, &reference}) {
		for(int address = 0; address < 32; address++)
			each->chip->write(uint16_t(address), uint8_t(address * 3));
		each->set_period(0, 9);
		each->chip->write(0x8a, 15);
		each->chip->write(0x8f, 1);
	}
	const auto before = rig.samples(100);
	EXPECT_FALSE(rig.chip->is_zero_level());

	rig.chip->write(0x8f, 0xe0); // only bits 0 to 4 enable channels
	// At five samples a byte, 1000 samples would move a running channel 200 bytes, 8 past a whole
	// waveform, so the comparison with the reference would fail.
	EXPECT_EQ(rig.samples(1000), std::vector<int16_t>(1000, 0));
	EXPECT_TRUE(rig.chip->is_zero_level());
	// A non-zero fill tells adding nothing from overwriting with zeros.
	std::vector<int16_t> untouched(1000, 7);
	rig.chip->mix_samples(untouched.size(), untouched.data());
	EXPECT_EQ(untouched, std::vector<int16_t>(1000, 7));

	rig.chip->write(0x8f, 1);
	auto joined = before;
	const auto after = rig.samples(300);
	joined.insert(joined.end(), after.begin(), after.end());
	EXPECT_EQ(joined, reference.samples(400));
}

TEST(KonamiSCC, LevelsScaleBySignedByteAmplitudeAndRange) {
	SCCRig rig;
	for(int address = 0; address < 32; address++)
		rig.chip->write(uint16_t(address), 0x80);
	rig.chip->write(0x8a, 15);
	rig.set_period(0, 0xfff);
	rig.chip->write(0x8f, 1);
	EXPECT_EQ(rig.samples(1)[0], -1920);

	SCCRig full(32767);
	for(int wave = 0; wave < 4; wave++)
		full.chip->write(uint16_t(wave * 32 + 1), 0x7f);
	for(int channel = 0; channel < 5; channel++) {
		full.set_period(channel, 0xfff);
		full.chip->write(uint16_t(0x8a + channel), 15);
	}
	full.chip->write(0x8f, 0x1f);
	// The sum is scaled once, giving 16319; rounding each channel down first would give 5 × 3263 =
	// 16315.
	EXPECT_EQ(full.samples(1)[0], 5 * 127 * 15 * 32767 / 19125);
}

TEST(KonamiSCC, StepsCarryAcrossCallsOfAnySizeAndEveryFormAgrees) {
	expect_every_form_agrees(
	    [] {
		    auto rig = std::make_unique<SCCRig>(32767);
		    for(int address = 0; address < 0x80; address++)
			    rig->chip->write(uint16_t(address), uint8_t(address * 37));
		    for(int channel = 0; channel < 5; channel++) {
			    // Channel 0 steps two bytes a sample and channel 4 one every ten and a half, so
			    // half-samples must carry over between calls.
			    rig->set_period(channel, channel * 5);
			    rig->chip->write(uint16_t(0x8a + channel), uint8_t(15 - channel));
		    }
		    rig->chip->write(0x8f, 0x1b);
		    return rig;
	    },
	    20000);
}
