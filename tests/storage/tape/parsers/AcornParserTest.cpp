#include "storage/tape/parsers/Acorn.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/formats/UEF.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <span>

using namespace AcornTapes;
using namespace TapeFixtures;
using Storage::Tape::Acorn::Parser;
using Storage::Tape::Acorn::Shifter;
using Storage::Tape::Acorn::SymbolType;

namespace {

// Records each bit the shifter reports with the number of pulses fed when it came.
struct BitRecorder final : public Shifter::Delegate {
	std::vector<std::pair<size_t, int>> bits;
	size_t pulses = 0;
	void acorn_shifter_output_bit(int value) override { bits.emplace_back(pulses, value); }
};

// Feeds `count` pulses of alternating level, each `length` long, and returns what was recorded after the
// loop's first `settling` pulses.
std::vector<std::pair<size_t, int>> bits_after(const std::vector<Pulse> &pattern, size_t count, size_t settling) {
	Shifter shifter;
	BitRecorder recorder;
	shifter.set_delegate(&recorder);
	for(size_t index = 0; index < count; index++) {
		shifter.process_pulse(pattern[index % pattern.size()]);
		++recorder.pulses;
	}
	std::vector<std::pair<size_t, int>> result;
	for(const auto &bit : recorder.bits) {
		if(bit.first > settling) result.push_back(bit);
	}
	return result;
}

// Reads a tone up to the first start bit, which is handed back for the next byte read; a 0 before ten 1s
// in a row is the loop still settling. Returns the count of 1s read.
int skip_lead_tone(Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
	int ones = 0, run = 0;
	while(!parser.is_at_end(serialiser)) {
		if(parser.get_next_bit(serialiser)) {
			++ones;
			++run;
		} else if(run >= 10) {
			break;
		} else {
			run = 0;
		}
	}
	parser.push_symbol(SymbolType::Zero);
	return ones;
}

// The shifter as first built, running its loop for every pulse: what a settled tone must still report.
class LoopEveryPulse {
public:
	explicit LoopEveryPulse(BitRecorder &recorder) : recorder_(recorder) {}

	void process_pulse(const Pulse &pulse) {
		const float ticks = float(pulse.length.length) / float(pulse.length.clock_rate) * 1'920'000.0f;
		constexpr int32_t Longest = std::numeric_limits<int32_t>::max();
		pll_.run_for(ticks >= float(Longest) ? Longest : ticks > 0.0f ? int32_t(ticks) : 0);
		const bool is_high = pulse.type == Pulse::High;
		if(is_high != was_high_) pll_.add_pulse();
		was_high_ = is_high;
	}

	void digital_phase_locked_loop_output_bit(int bit) {
		pattern_ = ((pattern_ << 1) | bit) & 0xf;
		if(bit && (pattern_ == 0xf || pattern_ == 0x5)) {
			recorder_.acorn_shifter_output_bit(pattern_ == 0xf);
			pattern_ = 0;
		}
	}
	void digital_phase_locked_loop_output_zeros(int64_t count) {
		pattern_ = count >= 4 ? 0 : (pattern_ << count) & 0xf;
	}
	uint64_t loop_digest() const { return pll_.digest(); }

private:
	BitRecorder &recorder_;
	Storage::DigitalPhaseLockedLoop<LoopEveryPulse, 15> pll_{this, 400};
	bool was_high_ = false;
	int pattern_ = 0;
};

} // namespace

TEST(AcornShifter, HighToneGivesA1EveryFourPulsesAndLowToneA0EveryTwo) {
	struct Case {
		const char *name;
		std::vector<Pulse> pattern;
		size_t pulses_per_bit;
		int bit;
	};
	const Case cases[] = {
	    {"2400Hz", {Pulse(Pulse::Low, Time(1, 4800)), Pulse(Pulse::High, Time(1, 4800))}, 4, 1},
	    {"1200Hz", {Pulse(Pulse::Low, Time(1, 2400)), Pulse(Pulse::High, Time(1, 2400))}, 2, 0},
	    // Two pulses of one level are one level change: this is 1200Hz too.
	    {"1200Hz as pairs of pulses",
	     {Pulse(Pulse::Low, Time(1, 4800)), Pulse(Pulse::Low, Time(1, 4800)), Pulse(Pulse::High, Time(1, 4800)),
	      Pulse(Pulse::High, Time(1, 4800))},
	     4,
	     0},
	    // Silence reads as low.
	    {"1200Hz with silence for low", {Pulse(Pulse::Zero, Time(1, 2400)), Pulse(Pulse::High, Time(1, 2400))}, 2, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto bits = bits_after(test.pattern, 400, 100);
		ASSERT_GE(bits.size(), 60u);
		for(size_t index = 0; index < bits.size(); index++) {
			EXPECT_EQ(bits[index].second, test.bit);
			if(index) {
				EXPECT_EQ(bits[index].first - bits[index - 1].first, test.pulses_per_bit);
			}
		}
	}
}

TEST(AcornShifter, SettledTonesReportTheBitsThatRunningTheLoopOnEveryPulseWould) {
	// Runs of one pulse, as tones are, broken by data, silence, pulses shorter than a window and lengths
	// that don't divide into windows; and a stretch of runs of random lengths, levels and counts.
	const auto tone = [](std::vector<Pulse> &pulses, Time length, size_t count, Pulse::Type first = Pulse::Low) {
		for(size_t index = 0; index < count; index++)
			pulses.emplace_back((index & 1) ? (first == Pulse::Low ? Pulse::High : Pulse::Low) : first, length);
	};
	struct Case {
		const char *name;
		std::vector<Pulse> pulses;
	};
	std::vector<Case> cases;
	{
		Case &test = cases.emplace_back(Case{"2400Hz, 1200Hz, 2400Hz", {}});
		tone(test.pulses, Time(1, 4800), 3000);
		tone(test.pulses, Time(1, 2400), 1000);
		tone(test.pulses, Time(1, 4800), 3000);
	}
	{
		Case &test = cases.emplace_back(Case{"fast and slow tapes", {}});
		tone(test.pulses, Time(1, 4900), 2000);
		tone(test.pulses, Time(7, 33000), 2000);
		tone(test.pulses, Time(1, 2300), 2000);
	}
	{
		Case &test = cases.emplace_back(Case{"tones between silences and short pulses", {}});
		tone(test.pulses, Time(1, 4800), 500);
		tone(test.pulses, Time(1, 50), 3, Pulse::Zero);
		tone(test.pulses, Time(1, 4800), 500, Pulse::High);
		tone(test.pulses, Time(1, 48000), 300);
		tone(test.pulses, Time(1, 4800), 500);
		test.pulses.emplace_back(Pulse::High, Time(3, 4800));
		tone(test.pulses, Time(1, 4800), 500);
		tone(test.pulses, Time(1, 1), 2);
		tone(test.pulses, Time(1, 4800), 500);
	}
	{
		Case &test = cases.emplace_back(Case{"a tape of blocks", {}});
		AcornTapes::Block block;
		block.data = basic_program();
		TemporaryDirectory folder;
		Storage::Tape::UEF tape(folder.write("blocks.uef", uef_of({block, block})).string());
		test.pulses = all_pulses(*tape.format_serialiser());
	}
	{
		// Data bits, pulses of one or two windows, in stretches of every length up to three times the
		// loop's history, each ended by a pulse off the windows' lattice whose effect depends on every
		// gap the loop remembers.
		Case &test = cases.emplace_back(Case{"data between pulses off the lattice", {}});
		tone(test.pulses, Time(1, 4800), 600);
		uint32_t bits = 0x9e3779b9;
		for(size_t stretch = 1; stretch <= 48; stretch++) {
			for(size_t bit = 0; bit < stretch; bit++) {
				bits = bits * 1103515245u + 12345u;
				tone(test.pulses, (bits >> 20) & 1 ? Time(1, 4800) : Time(1, 2400), 2,
				     test.pulses.back().type == Pulse::High ? Pulse::Low : Pulse::High);
			}
			// Pulses of a window and a half or so, whose windows hang on the window length the remembered
			// gaps average to.
			const Time off_lattice[] = {Time(1, 3100), Time(1, 3500), Time(1, 2900), Time(1, 5100)};
			for(size_t pulse = 0; pulse < 12; pulse++) {
				bits = bits * 1103515245u + 12345u;
				test.pulses.emplace_back(test.pulses.back().type == Pulse::High ? Pulse::Low : Pulse::High,
				                         off_lattice[(bits >> 20) & 3]);
			}
		}
	}
	{
		Case &test = cases.emplace_back(Case{"random runs", {}});
		const Time lengths[] = {Time(1, 4800), Time(1, 2400), Time(1, 4700),
		                        Time(1, 9600), Time(1, 1200), Time(1, 3000)};
		uint32_t seed = 12345;
		const auto next = [&seed](uint32_t range) {
			seed = seed * 1103515245u + 12345u;
			return (seed >> 16) % range;
		};
		for(int run = 0; run < 400; run++) {
			tone(test.pulses, lengths[next(std::size(lengths))], next(80) + 1, Pulse::Type(next(3)));
		}
	}

	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Shifter shifter;
		BitRecorder fast, reference;
		shifter.set_delegate(&fast);
		LoopEveryPulse loop(reference);
		for(const auto &pulse : test.pulses) {
			shifter.process_pulse(pulse);
			loop.process_pulse(pulse);
			++fast.pulses;
			++reference.pulses;
		}
		EXPECT_GT(reference.bits.size(), 100u);
		EXPECT_EQ(fast.bits, reference.bits);

		// The same pulses handed over in stretches of several sizes give the same bits; the recorder's count
		// moves a stretch at a time, so each bit is checked for its value and the stretch it came in.
		for(const size_t stretch : {size_t(1), size_t(3), size_t(64), size_t(1000)}) {
			SCOPED_TRACE(stretch);
			Shifter bulk_shifter;
			BitRecorder bulk;
			bulk_shifter.set_delegate(&bulk);
			std::span<const Pulse> pulses(test.pulses);
			while(!pulses.empty()) {
				const size_t count = std::min(stretch, pulses.size());
				bulk_shifter.process_pulses(pulses.first(count));
				pulses = pulses.subspan(count);
				bulk.pulses += count;
			}
			ASSERT_EQ(bulk.bits.size(), reference.bits.size());
			for(size_t index = 0; index < bulk.bits.size(); index++) {
				EXPECT_EQ(bulk.bits[index].second, reference.bits[index].second) << index;
				EXPECT_EQ(bulk.bits[index].first / stretch, reference.bits[index].first / stretch) << index;
			}
		}
	}
}

TEST(AcornShifter, DataPassingTheLoopByLeavesItAsRunningItOnEveryPulseWould) {
	// Bits alternating 1, 0, 1, 0, so that no tone settles, in stretches of every length up to over twice
	// the loop's history; the loops are compared after each stretch and after a pulse off the lattice
	// of windows that follows it.
	Shifter shifter;
	BitRecorder fast, reference;
	shifter.set_delegate(&fast);
	LoopEveryPulse loop(reference);
	bool high = false;
	const auto feed = [&](Time length) {
		high = !high;
		const Pulse pulse(high ? Pulse::High : Pulse::Low, length);
		shifter.process_pulse(pulse);
		loop.process_pulse(pulse);
	};
	const auto bits = [&](size_t count) {
		for(size_t bit = 0; bit < count; bit++) {
			for(int pulse = 0; pulse < ((bit & 1) ? 2 : 4); pulse++)
				feed((bit & 1) ? Time(1, 2400) : Time(1, 4800));
		}
	};
	bits(100);
	for(size_t stretch = 1; stretch <= 40; stretch++) {
		SCOPED_TRACE(stretch);
		bits(stretch);
		EXPECT_EQ(shifter.loop_digest(), loop.loop_digest());
		feed(Time(1, 2900));
		EXPECT_EQ(shifter.loop_digest(), loop.loop_digest());
	}
	EXPECT_GT(reference.bits.size(), 500u);
	EXPECT_EQ(fast.bits, reference.bits);
}

TEST(AcornParser, FramedBytesAndWordsReadBackFromAUEFWithTheirCRC) {
	// Lead tone, the bytes 0x2A, 0x34 0x12, 0x00 0x19 0xFF 0xFF, then a byte whose stop bit is a 0 and a
	// last good byte: explicit bits 0 (start), 0x55, 0 (no stop).
	const Bytes body{0x2a, 0x34, 0x12, 0x00, 0x19, 0xff, 0xff};
	const Bytes file =
	    uef_header() + carrier(200) + chunk(0x0100, body) + chunk(0x0102, {14, 0xaa, 0x00}) + chunk(0x0100, {0x81});
	TemporaryDirectory folder;
	Storage::Tape::UEF tape(folder.write("bytes.uef", file).string());
	auto serialiser = tape.serialiser();

	Parser parser;
	skip_lead_tone(parser, *serialiser);

	EXPECT_EQ(parser.get_next_byte(*serialiser), 0x2a);
	EXPECT_EQ(parser.get_crc(), crc16({0x2a}));
	EXPECT_EQ(parser.get_next_short(*serialiser), 0x1234);
	EXPECT_EQ(parser.get_next_word(*serialiser), 0xffff1900u);
	EXPECT_EQ(parser.get_crc(), crc16(body));
	EXPECT_FALSE(parser.get_error_flag());

	// A failed byte leaves the CRC as it was.
	EXPECT_EQ(parser.get_next_byte(*serialiser), -1);
	EXPECT_TRUE(parser.get_error_flag());
	EXPECT_EQ(parser.get_crc(), crc16(body));

	parser.reset_error_flag();
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0x81);
	EXPECT_FALSE(parser.get_error_flag());

	// At the end of the tape a byte can't frame.
	EXPECT_EQ(parser.get_next_byte(*serialiser), -1);
	EXPECT_TRUE(parser.is_at_end(*serialiser));
}

TEST(AcornParser, ALongSilenceDoesNotLoseTheNextBlock) {
	// A gap of over a thousand seconds, as a hostile file can ask for, then a tone and a byte.
	const Bytes file =
	    uef_header() + carrier(200) + chunk(0x0116, float_bytes(4000.0f)) + carrier(200) + chunk(0x0100, {0x5a});
	TemporaryDirectory folder;
	Storage::Tape::UEF tape(folder.write("gap.uef", file).string());
	auto serialiser = tape.serialiser();

	Parser parser;
	// Past the first tone, the gap and the second tone. The loop, its pattern emptied by the silence, sees
	// the change at the gap's end, an empty window and the tone's first change as one cycle of the low
	// tone: a lone 0, as a real cassette interface reads between a gap and its tone.
	int ones = skip_lead_tone(parser, *serialiser);
	EXPECT_EQ(parser.get_next_bit(*serialiser), 0);
	ones += skip_lead_tone(parser, *serialiser);
	EXPECT_GT(ones, 300);
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0x5a);
}

TEST(AcornParser, SkippedToneBitsAreTheOnesReadingWouldGive) {
	// Long tones around framed bytes, packets padded with long runs of 0s, a 300-baud stretch and a gap:
	// skipping after every bit read takes the same pulses, counts the same bits and leaves the same bytes
	// to read as reading every bit does.
	const Bytes file = uef_header() + carrier(3000) + chunk(0x0100, {0x2a, 0x55, 0xff}) + carrier(700) +
	                   chunk(0x0104, {8, 'N', 1, 0x00, 0xff}) + chunk(0x0104, {255, 'N', 3, 0x81, 0x00}) +
	                   chunk(0x0116, float_bytes(0.5f)) + carrier(999) + chunk(0x0117, {0x2c, 0x01}) +
	                   chunk(0x0104, {200, 'E', 40, 0x7f}) + chunk(0x0117, {0xb0, 0x04}) + chunk(0x0100, {0x5a, 0x00});
	TemporaryDirectory folder;
	Storage::Tape::UEF tape(folder.write("tones.uef", file).string());

	const auto read = [&](bool skipping) {
		auto serialiser = tape.serialiser();
		Parser parser;
		std::vector<uint64_t> trace;
		uint64_t counts[2]{}, skipped[2]{};
		int last = -1;
		while(!parser.is_at_end(*serialiser)) {
			const int bit = parser.get_next_bit(*serialiser);
			// Where one tone gives way to the other, the reading must stand at the same place.
			if(bit != last) trace.insert(trace.end(), {counts[0], counts[1], serialiser->get_offset()});
			last = bit;
			++counts[bit];
			if(skipping) {
				const size_t count = parser.skip_tone_bits(*serialiser, bit);
				counts[bit] += count;
				skipped[bit] += count;
				// Only a tone of the bit asked for is passed over.
				EXPECT_EQ(parser.skip_tone_bits(*serialiser, bit ^ 1), 0u);
			}
		}
		if(skipping) {
			EXPECT_GT(skipped[1], 1500u);
			EXPECT_GT(skipped[0], 400u);
		}
		trace.insert(trace.end(), {counts[0], counts[1]});
		return trace;
	};
	EXPECT_EQ(read(true), read(false));
}
