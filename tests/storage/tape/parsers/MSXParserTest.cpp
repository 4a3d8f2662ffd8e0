#include "storage/tape/parsers/MSX.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace MSXCASFixtures;
using Storage::Tape::BinaryTapePlayer;
using MSXParser = Storage::Tape::MSX::Parser;
using Storage::Tape::MSX::PulseByPulse;
using Storage::Tape::MSX::PulseReader;
using TapeFixtures::Pulse;
using TapeFixtures::PulseTape;

namespace {

// A recording at `baud` (2400 or 1200, as the BIOS writes): a tone of half-cycles a quarter bit long,
// then bytes of a start bit, eight data bits and two stop bits.
struct MSXSignal {
	std::vector<Pulse> pulses;
	uint32_t rate; // two pulses per 0 bit

	explicit MSXSignal(int baud) : rate(uint32_t(baud) * 4) {}

	void half(uint32_t quarters) {
		pulses.emplace_back(pulses.size() & 1 ? Pulse::Low : Pulse::High, Storage::Time(quarters, rate));
	}
	void tone(int cycles) {
		for(int c = 0; c < cycles; c++) {
			half(1);
			half(1);
		}
	}
	void bit(bool one) {
		for(int c = 0; c < (one ? 2 : 1); c++) {
			half(one ? 1 : 2);
			half(one ? 1 : 2);
		}
	}
	void byte(uint8_t value) {
		bit(false);
		for(int b = 0; b < 8; b++)
			bit((value >> b) & 1);
		bit(true);
		bit(true);
	}
	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

struct Deck {
	BinaryTapePlayer player{1'000'000};
	explicit Deck(std::shared_ptr<Storage::Tape::Tape> tape) {
		player.set_tape(std::move(tape), TargetPlatform::MSX);
		player.set_motor_control(true);
	}
};

// Everything the parser makes of a tape: each header's speed, then the bytes read at it until one fails,
// over and over until the tape ends.
template <typename TapeT> std::vector<int> transcript(TapeT &tape, bool (*at_end)(const TapeT &)) {
	std::vector<int> result;
	while(!at_end(tape)) {
		const auto speed = MSXParser::find_header(tape);
		if(!speed) {
			result.push_back(-2);
			continue;
		}
		result.push_back(speed->minimum_start_bit_duration);
		result.push_back(speed->low_high_discrimination_duration);
		int byte;
		do {
			byte = MSXParser::get_byte(*speed, tape);
			result.push_back(byte);
		} while(byte >= 0);
	}
	return result;
}

} // namespace

TEST(MSXTapeParser, ReadsAlikeFromAPlayerAndFromPulses) {
	TemporaryDirectory folder;
	const Bytes program = {0x21, 0x00, 0xc0, 0x36, 0x1f, 0xc9, 0x00, 0xff, 0x80};
	// An empty block's tone runs straight into the next block's.
	auto cas = std::make_shared<Storage::Tape::MSXCAS>(
	    folder
	        .write("game.cas",
	               binary_file("GAME", 0xc000, program, 0xc000) + block({}) + ascii_file("NOTES", "10 PRINT 1"))
	        .string());

	MSXSignal fast(2400), slow(1200), noisy(2400), wandering(2400), glitch(2400);
	for(auto *signal : {&fast, &slow}) {
		signal->tone(4000);
		for(const uint8_t value : {0x00, 0xff, 0xa5, 0x3c})
			signal->byte(value);
	}
	noisy.tone(3000);
	noisy.bit(false);
	for(int c = 0; c < 16; c++)
		noisy.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Storage::Time(1, 19200));
	noisy.tone(3000);
	noisy.byte(0x42);
	for(int c = 0; c < 6000; c++) {
		wandering.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Storage::Time(c % 2 ? 104 : 144, 1'000'000));
	}
	// Pulses too short for a tick, and silence, amid a recording.
	glitch.tone(3000);
	glitch.byte(0x81);
	glitch.pulses.emplace_back(Pulse::High, Storage::Time(1, 3'500'000));
	glitch.pulses.emplace_back(Pulse::Zero, Storage::Time(1, 2));
	glitch.tone(2500);
	glitch.byte(0x7e);

	const std::vector<std::pair<const char *, std::shared_ptr<Storage::Tape::Tape>>> tapes = {
	    {"CAS file", cas},           {"2400 baud", fast.tape()},           {"1200 baud", slow.tape()},
	    {"noisy bit", noisy.tape()}, {"wandering tone", wandering.tape()}, {"glitches", glitch.tape()},
	};
	for(const auto &[name, tape] : tapes) {
		SCOPED_TRACE(name);
		Deck deck(tape);
		const auto played = transcript<BinaryTapePlayer>(
		    deck.player, [](const BinaryTapePlayer &player) { return player.is_at_end(); });
		PulseReader reader(*tape, Storage::Tape::TapeSerialiser::NoLimit, TargetPlatform::MSX);
		const auto read = transcript<PulseReader>(reader, [](const PulseReader &pulses) { return pulses.is_at_end(); });
		EXPECT_EQ(read, played);
	}

	// The CAS file's blocks, read back in full.
	PulseReader reader(*cas, Storage::Tape::TapeSerialiser::NoLimit, TargetPlatform::MSX);
	for(const auto &block : cas->blocks()) {
		const auto speed = MSXParser::find_header(reader);
		ASSERT_TRUE(speed);
		EXPECT_EQ(speed->minimum_start_bit_duration, 24);
		Bytes read;
		for(size_t c = 0; c < block.data.size(); c++)
			read.push_back(uint8_t(MSXParser::get_byte(*speed, reader)));
		EXPECT_EQ(read, block.data);
	}
	EXPECT_FALSE(MSXParser::find_header(reader));
	EXPECT_TRUE(reader.is_at_end());
}

TEST(MSXTapeParser, PulseReaderStopsAtItsLimit) {
	MSXSignal signal(2400);
	signal.tone(4000);
	signal.byte(0x5a);
	const auto tape = signal.tape();
	for(const uint64_t limit : {uint64_t(1), uint64_t(1000), uint64_t(8000), signal.pulses.size() - 1}) {
		SCOPED_TRACE(limit);
		PulseReader reader(*tape, limit, TargetPlatform::MSX);
		uint64_t completed = 0;
		while(!reader.is_at_end()) {
			reader.complete_pulse();
			++completed;
		}
		EXPECT_EQ(completed, limit - 1) << "the last pulse taken is the one in progress";
	}
}

TEST(MSXTapeParser, ReadsBackEveryBlockOfACASFile) {
	TemporaryDirectory folder;
	const Bytes program = {0x21, 0x00, 0xc0, 0x36, 0x1f, 0xc9, 0x00, 0xff, 0x80};
	auto tape = std::make_shared<Storage::Tape::MSXCAS>(
	    folder.write("game.cas", binary_file("GAME", 0xc000, program, 0xc000) + ascii_file("NOTES", "10 PRINT 1"))
	        .string());
	Deck deck(tape);

	for(const auto &block : tape->blocks()) {
		const auto speed = MSXParser::find_header(deck.player);
		ASSERT_TRUE(speed);
		// A cycle of the 4800 Hz tone is 208 microseconds: 24 of the BIOS's counts.
		EXPECT_EQ(speed->minimum_start_bit_duration, 24);
		EXPECT_EQ(speed->low_high_discrimination_duration, 18);

		Bytes read;
		for(size_t c = 0; c < block.data.size(); c++)
			read.push_back(uint8_t(MSXParser::get_byte(*speed, deck.player)));
		EXPECT_EQ(read, block.data);
	}
	EXPECT_FALSE(MSXParser::find_header(deck.player));
	EXPECT_TRUE(deck.player.is_at_end());
}

TEST(MSXTapeParser, MeasuresTheSpeedOfEachRecording) {
	for(const int baud : {2400, 1200}) {
		SCOPED_TRACE(baud);
		MSXSignal signal(baud);
		signal.tone(4000);
		for(const uint8_t value : {0x00, 0xff, 0xa5, 0x3c})
			signal.byte(value);
		Deck deck(signal.tape());

		const auto speed = MSXParser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(speed->minimum_start_bit_duration, baud == 2400 ? 24 : 48);
		for(const int value : {0x00, 0xff, 0xa5, 0x3c})
			EXPECT_EQ(MSXParser::get_byte(*speed, deck.player), value);
		EXPECT_EQ(MSXParser::get_byte(*speed, deck.player), -1) << "the tape has ended";
	}
}

TEST(MSXTapeParser, FailsWithoutASteadyToneAPlayingTapeOrCleanBits) {
	// A tone whose half cycles wander by 40 microseconds never holds steady long enough.
	MSXSignal wandering(2400);
	for(int c = 0; c < 6000; c++) {
		wandering.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Storage::Time(c % 2 ? 104 : 144, 1'000'000));
	}
	{
		Deck deck(wandering.tape());
		EXPECT_FALSE(MSXParser::find_header(deck.player));
	}

	MSXSignal signal(2400);
	signal.tone(3000);
	signal.byte(0x42);
	{
		Deck deck(signal.tape());
		deck.player.set_motor_control(false);
		EXPECT_FALSE(MSXParser::find_header(deck.player));
		EXPECT_EQ(MSXParser::get_byte(MSXParser::FileSpeed{24, 18}, deck.player), -1);
	}

	// Too many level changes in a bit cell: a burst of the tone at twice the speed.
	MSXSignal noisy(2400);
	noisy.tone(3000);
	noisy.bit(false);
	for(int c = 0; c < 16; c++)
		noisy.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Storage::Time(1, 19200));
	noisy.tone(10);
	{
		Deck deck(noisy.tape());
		const auto speed = MSXParser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(MSXParser::get_byte(*speed, deck.player), -1);
	}

	// Tapes that end: before the speed is measured, and before a start bit.
	MSXSignal short_tone(2400);
	short_tone.tone(1000);
	{
		Deck deck(short_tone.tape());
		EXPECT_FALSE(MSXParser::find_header(deck.player));
	}
	MSXSignal tone_only(2400);
	tone_only.tone(3000);
	{
		Deck deck(tone_only.tape());
		const auto speed = MSXParser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(MSXParser::get_byte(*speed, deck.player), -1);
	}
}

TEST(MSXTapeParser, ReadsACASFileAsItsPulses) {
	// Blocks of bytes that are no recording's, after headers and amid them, some led by their length so
	// that each gets a tone of its own, read through the CAS file's own description of its signal and
	// through its pulses one by one, whole and cut short anywhere.
	uint32_t seed = 0x2545f491;
	const auto junk = [&](size_t size) {
		Bytes bytes(size);
		for(auto &byte : bytes) {
			seed = seed * 1664525 + 1013904223;
			byte = uint8_t(seed >> 24);
		}
		return bytes;
	};
	const Bytes program = {0x21, 0x00, 0xc0, 0x36, 0x1f, 0xc9, 0x00, 0xff, 0x80};
	const std::vector<std::pair<const char *, Bytes>> files = {
	    {"junk", block(junk(3000))},
	    {"junk then a file", block(junk(700)) + binary_file("GAME", 0xc000, program, 0xc000)},
	    {"a file amid junk", name_block(0xd3, "PROG") + block(junk(500)) + ascii_file("NOTES", "10 PRINT 1") +
	                             block(junk(40) + Bytes(300, 0xff) + Bytes(300, 0x00) + junk(41))},
	    {"short blocks", block({0x00}) + block({0xff, 0x7f}) + block({0x01, 0x80, 0x00}) + block(junk(9))},
	    {"junk blocks", block(word(700) + junk(700)) + block(word(301) + junk(301)) + block(word(64) + junk(64)) +
	                        block(word(200) + junk(200))},
	};
	// As media analysis listens: a header, its bytes until a few fail, then the search for the next header
	// from wherever they end; and where each search and each byte leaves the tape.
	const auto search = [](auto &reader, const PulseReader &position) {
		std::vector<int64_t> result;
		const auto note = [&] {
			result.push_back(position.get_input());
			result.push_back(position.ticks_until_next_pulse());
		};
		while(!position.is_at_end()) {
			const auto speed = MSXParser::find_header(reader);
			note();
			if(!speed) continue;
			result.push_back(speed->minimum_start_bit_duration);
			for(int failures = 0; failures < 3 && !position.is_at_end();) {
				const int byte = MSXParser::get_byte(*speed, reader);
				result.push_back(byte);
				note();
				failures += byte < 0;
			}
		}
		return result;
	};
	TemporaryDirectory folder;
	for(const auto &[name, contents] : files) {
		SCOPED_TRACE(name);
		auto cas = std::make_shared<Storage::Tape::MSXCAS>(folder.write("junk.cas", contents).string());
		auto pulses = std::make_shared<PulseTape>();
		const auto serialiser = cas->format_serialiser();
		while(!serialiser->is_at_end())
			pulses->pulses.push_back(serialiser->get_next_pulse());

		const uint64_t count = pulses->pulses.size();
		for(const uint64_t limit : {Storage::Tape::TapeSerialiser::NoLimit, count - 1, count / 2 + 3, count / 3,
		                            uint64_t(70000), uint64_t(64000)}) {
			SCOPED_TRACE(limit);
			PulseReader described(*cas, limit, TargetPlatform::MSX), plain(*pulses, limit, TargetPlatform::MSX);
			PulseByPulse one_by_one(plain);
			const auto expected = search(one_by_one, plain);
			EXPECT_GT(expected.size(), 2u);
			EXPECT_EQ(search(described, described), expected);
		}
	}
}

TEST(MSXTapeParser, ReadsAlikeTakingPulsesInBulkOrOneByOne) {
	// Recordings at the BIOS's speeds and an odd one, broken by bursts of noise, pulses too short for a
	// tick, silence and tapes that stop mid-byte, heard at two clock rates and cut off at several
	// points: each header, every byte and where each leaves the tape are the same whether the pulses
	// are taken a batch at a time or one by one.
	uint32_t seed = 0x1d872b41;
	const auto random = [&](uint32_t range) {
		seed = seed * 1664525 + 1013904223;
		return (seed >> 8) % range;
	};
	const auto recording = [&](int baud, int bytes) {
		MSXSignal signal(baud);
		signal.tone(2500);
		for(int c = 0; c < bytes; c++)
			signal.byte(uint8_t(random(256)));
		return signal;
	};

	std::vector<std::pair<const char *, MSXSignal>> signals;
	signals.emplace_back("2400 baud", recording(2400, 300));
	signals.emplace_back("1200 baud", recording(1200, 100));
	signals.emplace_back("1800 baud", recording(1800, 100));
	// Speeds either side of those, at which the window that tells a 0 from a 1 falls at other points in the
	// cells: a byte is read alike whether or not its pulses can be taken at once.
	for(const char *const baud : {"1000", "1500", "2100", "2700", "3100", "3600"}) {
		signals.emplace_back(baud, recording(std::atoi(baud), 30));
	}
	{
		// Bursts of noise of random lengths, some within a tick, amid bytes.
		auto signal = recording(2400, 40);
		for(int burst = 0; burst < 6; burst++) {
			for(uint32_t c = random(40); c; --c) {
				signal.pulses.emplace_back(random(2) ? Pulse::High : Pulse::Low, Storage::Time(random(600), 1'000'000));
			}
			for(int c = 0; c < 12; c++)
				signal.byte(uint8_t(random(256)));
		}
		signals.emplace_back("noise", std::move(signal));
	}
	{
		// Glitches and silence between bytes, then a tone and a byte cut short.
		auto signal = recording(2400, 20);
		signal.pulses.emplace_back(Pulse::High, Storage::Time(1, 3'500'000));
		signal.pulses.emplace_back(Pulse::Zero, Storage::Time(1, 2));
		signal.byte(0x5a);
		signal.pulses.emplace_back(Pulse::Low, Storage::Time(1, 3'500'000));
		signal.tone(2400);
		signal.byte(0xc3);
		signal.pulses.resize(signal.pulses.size() - 9);
		signals.emplace_back("glitches", std::move(signal));
	}
	{
		// Pulses too short for a tick, of either level, within bit cells.
		auto signal = recording(2400, 60);
		for(size_t index = 5200; index < signal.pulses.size(); index += 3 + random(20)) {
			signal.pulses.insert(signal.pulses.begin() + std::ptrdiff_t(index),
			                     Pulse(random(2) ? Pulse::High : Pulse::Low, Storage::Time(1, 3'500'000)));
		}
		signals.emplace_back("glitches within bits", std::move(signal));
	}

	// A header, then bytes until one fails and a few more, over and over to the tape's end; after each,
	// where the tape is.
	const auto transcript = [](auto &reader, auto &position) {
		std::vector<int64_t> result;
		const auto note = [&](int64_t value) {
			result.push_back(value);
			result.push_back(position.get_input());
			result.push_back(position.ticks_until_next_pulse());
			result.push_back(position.is_at_end());
		};
		while(!position.is_at_end()) {
			const auto speed = MSXParser::find_header(reader);
			note(speed ? speed->minimum_start_bit_duration : -2);
			if(!speed) continue;
			int failures = 0;
			while(failures < 3 && !position.is_at_end()) {
				const int byte = MSXParser::get_byte(*speed, reader);
				note(byte);
				failures += byte < 0;
			}
		}
		return result;
	};

	for(const auto &[name, signal] : signals) {
		SCOPED_TRACE(name);
		const auto tape = signal.tape();
		const uint64_t count = signal.pulses.size();
		for(const int64_t rate : {int64_t(1'000'000), int64_t(3'579'545)}) {
			for(const uint64_t limit : {Storage::Tape::TapeSerialiser::NoLimit, count / 2 + 1, count - 5}) {
				SCOPED_TRACE(rate);
				SCOPED_TRACE(limit);
				PulseReader bulk(*tape, limit, TargetPlatform::MSX, rate),
				    single(*tape, limit, TargetPlatform::MSX, rate);
				PulseByPulse one_by_one(single);
				const auto expected = transcript(one_by_one, single);
				EXPECT_GE(expected.size(), 8u) << "a header and a byte at least";
				EXPECT_EQ(transcript(bulk, bulk), expected);
			}
		}
	}
}
