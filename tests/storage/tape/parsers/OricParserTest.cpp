#include "storage/tape/parsers/Oric.hpp"

#include "storage/tape/formats/OricTAP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/OricTapes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>

using namespace Storage::Tape;
using namespace OricTapes;

TEST(OricParser, BytesAtEitherSpeedAfterTheirLeadIn) {
	for(const bool fast : {true, false}) {
		Signal signal;
		for(int c = 0; c < 4; c++)
			signal.byte(0x16, fast);
		signal.byte(0x24, fast);
		signal.byte(0x41, fast);
		signal.byte(0x00, fast);
		// Then the first five bits of another word.
		const size_t before = signal.pulses.size();
		signal.byte(0xff, fast);
		signal.pulses.resize(before + (fast ? 10 : 8 + 4 * 16));
		const auto tape = signal.tape();
		auto serialiser = tape->serialiser();

		Oric::Parser parser;
		EXPECT_EQ(parser.sync_and_get_encoding_speed(*serialiser), fast);
		EXPECT_FALSE(serialiser->is_at_end());
		std::vector<int> bytes;
		for(int c = 0; c < 6; c++)
			bytes.push_back(parser.get_next_byte(*serialiser, fast));
		EXPECT_EQ(bytes, (std::vector<int>{0x16, 0x16, 0x16, 0x24, 0x41, 0x00})) << fast;

		// The tape ends inside the last word.
		EXPECT_EQ(parser.get_next_byte(*serialiser, fast), -1);
	}
}

TEST(OricParser, CycleLengthsClassifyAsBits) {
	// A start bit, then data bits as cycles of the given high time; a cycle too long for a bit is
	// passed over.
	struct Case {
		const char *name;
		std::vector<uint32_t> cycles; // High times in 1/4800 s, each after 1/4800 s low.
		int byte;
	};
	const std::vector<Case> cases = {
	    {"417 us is a 1, 625 us a 0", {2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1}, 0x41},
	    {"a 1.5 ms cycle is no bit", {2, 1, 6, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1}, 0x41},
	};
	for(const auto &test : cases) {
		Signal signal;
		for(const uint32_t high : test.cycles)
			signal.cycle(high);
		signal.cycle(1);
		signal.cycle(1);
		const auto tape = signal.tape();
		auto serialiser = tape->serialiser();
		Oric::Parser parser;
		EXPECT_EQ(parser.get_next_byte(*serialiser, true), test.byte) << test.name;
	}
}

TEST(OricParser, TheSlowLeadInIsFoundAtItsFiftySecondCycle) {
	Signal signal;
	signal.byte(0x16, false);
	const auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Oric::Parser parser;
	EXPECT_FALSE(parser.sync_and_get_encoding_speed(*serialiser));
	// Cycle 52 is measured at the rising edge that starts cycle 53.
	EXPECT_EQ(serialiser->get_offset(), 52u * 2u + 2u);
}

TEST(OricParser, ReadsATAPFileAsPlayed) {
	TemporaryDirectory directory;
	std::vector<uint8_t> data(200);
	for(size_t index = 0; index < data.size(); index++)
		data[index] = uint8_t(index * 13);
	const auto file = tap_file("PROGRAM", 0x80, 0xc7, 0x0600, data);
	OricTAP tape(directory.write("tape.tap", file).string());
	auto serialiser = tape.serialiser();

	Oric::Parser parser;
	ASSERT_TRUE(parser.sync_and_get_encoding_speed(*serialiser));
	std::vector<uint8_t> read;
	while(true) {
		const int byte = parser.get_next_byte(*serialiser, true);
		if(byte < 0) break;
		read.push_back(uint8_t(byte));
	}
	// Past the lead-in: the file as it stands from its 0x24, then the 0xFF sent at its end.
	const auto start = std::find(read.begin(), read.end(), 0x24);
	ASSERT_NE(start, read.end());
	std::vector<uint8_t> expected(file.begin() + 3, file.end());
	expected.push_back(0xff);
	EXPECT_EQ(std::vector<uint8_t>(start, read.end()), expected);
}

namespace {

// Noise that a search for a lead-in passes through in every way it can: waves of every kind, starts of
// either lead-in of every length broken by a stray wave, whole lead-ins behind queues short and long,
// pulses that make no rising edge, silence, and cycles on, either side of, or beyond every limit.
std::vector<Pulse> lead_in_noise(uint32_t seed) {
	std::mt19937 random(seed);
	Signal slow_lead_in, fast_lead_in;
	slow_lead_in.byte(0x16, false);
	fast_lead_in.byte(0x16, true);
	const uint32_t highs[] = {1, 2, 4, 8}; // Short, medium, long and unrecognised cycles.
	Signal signal;
	const auto stray = [&] { signal.cycle(highs[random() % 4]); };
	const auto start_of = [&](const Signal &lead_in, size_t cycles) {
		signal.pulses.insert(signal.pulses.end(), lead_in.pulses.begin(),
		                     lead_in.pulses.begin() + std::ptrdiff_t(2 * cycles));
	};
	for(int piece = 0; piece < 600; piece++) {
		switch(random() % 8) {
		case 0:
			for(uint32_t c = random() % 12; c < 12; c++)
				stray();
			break;
		case 1:
			start_of(slow_lead_in, 1 + random() % 57);
			stray();
			break;
		case 2:
			start_of(fast_lead_in, 1 + random() % 10);
			stray();
			break;
		case 3:
			start_of(slow_lead_in, 1 + random() % 52);
			stray();
			[[fallthrough]];
		case 4:
			for(const bool fast : {true, false}) {
				if(random() % 2) signal.byte(0x16, fast);
			}
			break;
		case 5: {
			// A cycle of each length about each limit, measured from a rising edge of no length.
			const uint32_t lengths[] = {511, 512, 513, 727, 728, 729, 1'455, 1'456, 1'457};
			signal.pulses.emplace_back(Pulse::Low, Time(1, 4800));
			signal.pulses.emplace_back(Pulse::High, Time(0, 1));
			signal.pulses.emplace_back(Pulse::Low, Time(lengths[random() % 9], 1'000'000));
			signal.pulses.emplace_back(Pulse::High, Time(0, 1));
			break;
		}
		case 6:
			// No rising edge between two highs or across silence; a length of no clock is infinite, and
			// of none in no clock not a number.
			signal.pulses.emplace_back(Pulse::High, Time(1, 4800));
			signal.pulses.emplace_back(random() % 2 ? Pulse::High : Pulse::Zero, Time(1, 4800));
			if(random() % 4 == 0) signal.pulses.emplace_back(Pulse::Low, Time(1, 0));
			if(random() % 4 == 0) signal.pulses.emplace_back(Pulse::Low, Time(0, 0));
			break;
		default:
			signal.byte(uint8_t(random()), random() % 2);
			break;
		}
	}
	return signal.pulses;
}

} // namespace

TEST(OricParser, SearchingInBatchesLeavesWhatTakingEachPulseLeaves) {
	// The search for a lead-in passes over pulses without keeping its queue, and rebuilds it where a
	// wave would do more than slide it on. Whatever it finds, and wherever it stops, the parser must be
	// as taking the same pulses one at a time leaves it. After each lead-in found the parser reads bits
	// at that speed for a while, leaving what it queued for the next search to begin with.
	enum class Reading { Sync, Fast, Slow };
	const auto blank_tape = std::make_shared<TapeFixtures::PulseTape>();
	// A read from a blank tape only sets what the parser looks for, or takes the symbol waiting.
	const auto blank = blank_tape->serialiser();
	const auto begin = [&](Oric::Parser &parser, Reading reading) {
		if(reading == Reading::Sync) {
			parser.sync_and_get_encoding_speed(*blank);
		} else {
			parser.get_next_byte(*blank, reading == Reading::Fast);
		}
	};

	int slow_found = 0, fast_found_at_once = 0, fast_found_late = 0, fast_waits = 0, long_slides = 0;
	for(const uint32_t seed : {1u, 2u, 3u}) {
		const auto pulses = lead_in_noise(seed);
		for(const size_t batch : {size_t(1), size_t(2), size_t(3), size_t(64), size_t(255), pulses.size()}) {
			Oric::Parser one, many;
			Reading reading = Reading::Sync;
			size_t reading_ends = 0;
			for(size_t at = 0; at < pulses.size();) {
				const auto where = [&] {
					return std::to_string(seed) + " " + std::to_string(batch) + " " + std::to_string(at);
				};
				const size_t end = std::min(
				    {(at / batch + 1) * batch, pulses.size(), reading == Reading::Sync ? pulses.size() : reading_ends});
				const size_t used = many.process_pulses(std::span(pulses).subspan(at, end - at));
				ASSERT_GT(used, 0u) << where();
				for(size_t index = at; index < at + used; index++) {
					ASSERT_FALSE(one.has_next_symbol()) << where();
					const size_t queued = one.queued_waves().size();
					const bool fast_front = queued && one.queued_waves()[0] == Oric::WaveType::Medium;
					one.process_pulse(pulses[index]);
					if(reading != Reading::Sync) continue;
					const size_t now_queued = one.queued_waves().size();
					if(one.has_next_symbol()) {
						++(queued == 51 && !fast_front ? slow_found
						   : queued < 10               ? fast_found_at_once
						                               : fast_found_late);
					}
					fast_waits += now_queued > queued && fast_front;
					long_slides += now_queued == queued && queued >= 20;
				}
				at += used;
				ASSERT_TRUE(one == many) << where();
				// A pass stops early only after the pulse that made a symbol.
				if(at < end) {
					ASSERT_TRUE(many.has_next_symbol()) << where();
				}

				if(many.has_next_symbol()) {
					const auto symbol = many.get_next_symbol(*blank);
					ASSERT_EQ(one.get_next_symbol(*blank), symbol) << where();
					if(reading == Reading::Sync) {
						reading = symbol == Oric::SymbolType::FoundFast ? Reading::Fast : Reading::Slow;
						reading_ends = at + 400;
						begin(one, reading);
						begin(many, reading);
					}
				}
				if(reading != Reading::Sync && at >= reading_ends) {
					reading = Reading::Sync;
					begin(one, reading);
					begin(many, reading);
				}
			}
		}
	}
	EXPECT_GT(slow_found, 0);
	EXPECT_GT(fast_found_at_once, 0);
	EXPECT_GT(fast_found_late, 0);
	EXPECT_GT(fast_waits, 0);
	EXPECT_GT(long_slides, 0);
}
