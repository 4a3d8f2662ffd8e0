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
using Storage::Tape::TapeSerialiser;
using namespace TapeFixtures;
using Storage::Tape::Acorn::Shifter;
using AcornTapeParser = Storage::Tape::Acorn::Parser;
using AcornSymbol = Storage::Tape::Acorn::SymbolType;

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
int skip_lead_tone(AcornTapeParser &parser, Storage::Tape::TapeSerialiser &serialiser) {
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
	parser.push_symbol(AcornSymbol::Zero);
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

// The pulses of a UEF file.
std::vector<Pulse> uef_pulses(const Bytes &file) {
	TemporaryDirectory folder;
	Storage::Tape::UEF tape(folder.write("tape.uef", file).string());
	return all_pulses(*tape.format_serialiser());
}

// Two files of blocks as the MOS saves them, the second of two blocks.
Bytes two_files() {
	Block first, second, third;
	first.data = basic_program();
	second.name = third.name = "DATA";
	second.flag = 0x00;
	third.number = 1;
	for(int index = 0; index < 300; index++)
		second.data.push_back(uint8_t(index * 7));
	third.data = Bytes(40, 0xff);
	return uef_of({first, second, third});
}

// A recording as fuzzing garbles it: stretches repeated and dropped, lengths changed, levels that stay,
// silences short and vast, and pulses far shorter than any window.
std::vector<Pulse> garbled(const std::vector<Pulse> &pulses, uint32_t seed) {
	const auto next = [&seed](uint32_t range) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 16) % range;
	};
	std::vector<Pulse> result;
	for(size_t index = 0; index < pulses.size(); index++) {
		Pulse pulse = pulses[index];
		switch(next(150)) {
		case 0:
			pulse.length = Time(next(40) + 1, 44100);
			break;
		case 1:
			if(!result.empty()) pulse.type = result.back().type;
			break;
		case 2:
			pulse = Pulse(Pulse::Zero, next(2) ? Time(1, 50) : Time(4000, 1));
			break;
		case 3:
			pulse.length = Time(1, 1'000'000);
			break;
		case 4: {
			const size_t from = index - std::min<size_t>(index, next(300));
			result.insert(result.end(), pulses.begin() + std::ptrdiff_t(from), pulses.begin() + std::ptrdiff_t(index));
		} break;
		case 5:
			index += next(50);
			continue;
		default:
			break;
		}
		result.push_back(pulse);
	}
	return result;
}

// A block's sync as the analyser searches for it: ten 1s of carrier, then 0x2A framed, least significant
// bit first, each bit shifted in at the top of a ten-bit window.
constexpr int Carrier = 0x3ff, Sync = 0x254;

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

	AcornTapeParser parser;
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

	AcornTapeParser parser;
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
		AcornTapeParser parser;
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

TEST(AcornShifter, SeekStopsOnThePulseWhereReadingPulseByPulseFindsThePattern) {
	// A clean recording, the same sampled at 44.1kHz from a wandering cassette, and that garbled; each
	// handed over in stretches from one pulse to the whole tape. The seek and the loop run on every pulse
	// search for the carrier and the sync in turn, and after each find both take some pulses alone,
	// starting the shifter's shortcuts again from wherever a seek leaves it: either fewer than a tone needs
	// to settle, or enough that it may. A settled tone leaves the loop's history turned by however many
	// pulses it passed, which changes nothing it does, so the loops' states are compared until then.
	const auto clean = uef_pulses(two_files());
	struct Case {
		const char *name;
		std::vector<Pulse> pulses;
		size_t least_found;
	};
	const Case cases[] = {
	    {"clean", clean, 6},
	    {"sampled", sampled(clean), 6},
	    {"garbled", garbled(sampled(clean), 1), 2},
	};
	for(const auto &test : cases) {
		for(const auto &[stretch, settling] :
		    {std::pair{size_t(1), false}, std::pair{size_t(5), true}, std::pair{size_t(256), false},
		     std::pair{size_t(256), true}, std::pair{test.pulses.size(), false}}) {
			SCOPED_TRACE(std::string(test.name) + " in stretches of " + std::to_string(stretch) +
			             (settling ? ", settling between" : ""));
			BitRecorder reference_bits, seeking_bits;
			LoopEveryPulse reference(reference_bits);
			Shifter seeking;
			seeking.set_delegate(&seeking_bits);
			const std::span<const Pulse> pulses(test.pulses);
			bool was_high = false;
			int window = 0;
			size_t at = 0, found = 0;
			bool has_settled = false;

			while(at < pulses.size()) {
				const int pattern = (found & 1) ? Sync : Carrier;
				const auto offered = pulses.subspan(at, std::min(stretch, pulses.size() - at));
				seeking_bits.bits.clear();
				const Shifter::Seek seek = seeking.seek(offered, window, pattern);

				// Pulse by pulse, up to the bit that completes the pattern or a pulse that keeps its level.
				Shifter::Seek expected{0, 0, 0, window, 0};
				for(const Pulse &pulse : offered) {
					if((pulse.type == Pulse::High) == was_high) break;
					was_high = !was_high;
					reference_bits.bits.clear();
					reference.process_pulse(pulse);
					++expected.pulses;
					++expected.trailing_pulses;
					if(reference_bits.bits.empty()) continue;
					expected.last_bit = reference_bits.bits.back().second;
					expected.window = (expected.window >> 1) | (expected.last_bit << 9);
					++expected.bits;
					expected.trailing_pulses = 0;
					if(expected.window == pattern) break;
				}
				ASSERT_EQ(seek.pulses, expected.pulses) << at;
				ASSERT_EQ(seek.bits, expected.bits) << at;
				ASSERT_EQ(seek.window, expected.window) << at;
				ASSERT_EQ(seek.trailing_pulses, expected.trailing_pulses) << at;
				if(expected.bits) {
					ASSERT_EQ(seek.last_bit, expected.last_bit) << at;
				}
				if(!has_settled) {
					ASSERT_EQ(seeking.loop_digest(), reference.loop_digest()) << at;
				}
				EXPECT_TRUE(seeking_bits.bits.empty());
				at += seek.pulses;
				window = seek.window;

				// Then pulses alone: the one that kept its level, or after a find a varying few.
				size_t alone = seek.pulses < offered.size() ? 1 : 0;
				if(seek.bits && window == pattern) alone = settling ? 20 + found++ * 13 % 60 : found++ % 17;
				for(; alone && at < pulses.size(); --alone, ++at) {
					reference_bits.bits.clear();
					seeking_bits.bits.clear();
					reference.process_pulse(pulses[at]);
					seeking.process_pulse(pulses[at]);
					was_high = pulses[at].type == Pulse::High;
					has_settled |= seeking.is_settled();
					ASSERT_EQ(seeking_bits.bits, reference_bits.bits) << at;
					for(const auto &bit : seeking_bits.bits)
						window = (window >> 1) | (bit.second << 9);
				}
			}
			EXPECT_GE(found, test.least_found);
			if(!has_settled) {
				EXPECT_EQ(seeking.loop_digest(), reference.loop_digest());
			}
		}
	}
}

TEST(AcornShifter, PulsesAfterASeekTakeNoShortcutFromBeforeIt) {
	// A settled tone, or data on the lattice, then a seek through pulses that pull the loop away, then the
	// same tone or data again: the bits after the seek are the loop's, not a shortcut's left over from
	// before it.
	const auto tone = [](Time length, size_t count) {
		std::vector<Pulse> pulses;
		for(size_t index = 0; index < count; index++)
			pulses.emplace_back(index & 1 ? Pulse::High : Pulse::Low, length);
		return pulses;
	};
	const auto data = [](size_t bits) {
		std::vector<Pulse> pulses;
		for(size_t bit = 0; bit < bits; bit++) {
			for(int pulse = 0; pulse < ((bit % 3) ? 4 : 2); pulse++)
				pulses.emplace_back(pulses.size() & 1 ? Pulse::High : Pulse::Low,
				                    (bit % 3) ? Time(1, 4800) : Time(1, 2400));
		}
		return pulses;
	};
	struct Case {
		const char *name;
		std::vector<Pulse> before, during, after;
	};
	const Case cases[] = {
	    {"settled tone", tone(Time(1, 4700), 200), tone(Time(1, 20000), 60), tone(Time(1, 4700), 200)},
	    {"data on the lattice", data(60), tone(Time(1, 20000), 60), data(60)},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		BitRecorder reference_bits, seeking_bits;
		LoopEveryPulse reference(reference_bits);
		Shifter seeking;
		seeking.set_delegate(&seeking_bits);
		for(const auto &pulse : test.before) {
			reference.process_pulse(pulse);
			seeking.process_pulse(pulse);
		}
		const size_t before = reference_bits.bits.size();
		std::span<const Pulse> during(test.during);
		int window = 0;
		while(!during.empty()) {
			const auto seek = seeking.seek(during, window, Sync);
			ASSERT_GT(seek.pulses, 0u);
			window = seek.window;
			during = during.subspan(seek.pulses);
		}
		for(const auto &pulse : test.during)
			reference.process_pulse(pulse);
		reference_bits.bits.erase(reference_bits.bits.begin() + std::ptrdiff_t(before), reference_bits.bits.end());
		for(const auto &pulse : test.after) {
			reference.process_pulse(pulse);
			seeking.process_pulse(pulse);
		}
		EXPECT_GT(seeking_bits.bits.size(), before + 20);
		EXPECT_EQ(seeking_bits.bits, reference_bits.bits);
	}
}

TEST(AcornParser, SeekTakesThePulsesAndLeavesTheBytesThatReadingBitByBitDoes) {
	// The search for each block's carrier and sync, then the first bytes after it, over whole tapes and
	// tapes cut short part way (so that a search meets the end): the same places, windows, bytes and
	// flags whether the search seeks through held pulses or reads one bit at a time.
	TemporaryDirectory folder;
	const Bytes file = two_files();
	Storage::Tape::UEF uef(folder.write("tape.uef", file).string());
	PulseTape recording, noise;
	recording.pulses = sampled(uef_pulses(file));
	noise.pulses = garbled(recording.pulses, 7);

	const auto search = [](AcornTapeParser &parser, TapeSerialiser &serialiser, int &window, int pattern,
	                       bool seeking) {
		if(seeking) {
			parser.seek(serialiser, window, pattern);
			return;
		}
		while(window != pattern && !parser.is_at_end(serialiser))
			window = (window >> 1) | (parser.get_next_bit(serialiser) << 9);
	};
	const auto read = [&](Storage::Tape::Tape &tape, uint64_t limit, bool seeking) {
		auto serialiser = limit ? tape.limited_serialiser(limit) : tape.serialiser();
		AcornTapeParser parser;
		std::vector<int64_t> trace;
		while(!parser.is_at_end(*serialiser)) {
			int window = 0;
			for(const int pattern : {Carrier, Sync}) {
				search(parser, *serialiser, window, pattern, seeking);
				trace.insert(trace.end(), {int64_t(serialiser->get_offset()), window});
			}
			for(int byte = 0; byte < 3; byte++)
				trace.push_back(parser.get_next_byte(*serialiser));
			trace.push_back(parser.get_error_flag());
			parser.reset_error_flag();
		}
		return trace;
	};

	struct Case {
		const char *name;
		Storage::Tape::Tape &tape;
		size_t least_syncs;
	};
	const Case cases[] = {{"clean", uef, 3}, {"sampled", recording, 3}, {"garbled", noise, 1}};
	for(const auto &test : cases) {
		const uint64_t pulses = all_pulses(*test.tape.format_serialiser()).size();
		for(const uint64_t limit : {uint64_t(0), pulses / 3, pulses / 2 + 17, pulses - 5}) {
			SCOPED_TRACE(std::string(test.name) + " to " + std::to_string(limit));
			const auto expected = read(test.tape, limit, false);
			EXPECT_EQ(read(test.tape, limit, true), expected);
			if(!limit) {
				size_t syncs = 0;
				for(size_t index = 3; index < expected.size(); index += 8)
					syncs += expected[index] == Sync;
				EXPECT_GE(syncs, test.least_syncs);
			}
		}
	}
}
