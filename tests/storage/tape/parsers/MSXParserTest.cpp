#include "storage/tape/parsers/MSX.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

#include <gtest/gtest.h>

using namespace MSXCASFixtures;
using Storage::Tape::BinaryTapePlayer;
using Storage::Tape::MSX::Parser;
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

} // namespace

TEST(MSXTapeParser, ReadsBackEveryBlockOfACASFile) {
	TemporaryDirectory folder;
	const Bytes program = {0x21, 0x00, 0xc0, 0x36, 0x1f, 0xc9, 0x00, 0xff, 0x80};
	auto tape = std::make_shared<Storage::Tape::MSXCAS>(
	    folder.write("game.cas", binary_file("GAME", 0xc000, program, 0xc000) + ascii_file("NOTES", "10 PRINT 1"))
	        .string());
	Deck deck(tape);

	for(const auto &block : tape->blocks()) {
		const auto speed = Parser::find_header(deck.player);
		ASSERT_TRUE(speed);
		// A cycle of the 4800 Hz tone is 208 microseconds: 24 of the BIOS's counts.
		EXPECT_EQ(speed->minimum_start_bit_duration, 24);
		EXPECT_EQ(speed->low_high_discrimination_duration, 18);

		Bytes read;
		for(size_t c = 0; c < block.data.size(); c++)
			read.push_back(uint8_t(Parser::get_byte(*speed, deck.player)));
		EXPECT_EQ(read, block.data);
	}
	EXPECT_FALSE(Parser::find_header(deck.player));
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

		const auto speed = Parser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(speed->minimum_start_bit_duration, baud == 2400 ? 24 : 48);
		for(const int value : {0x00, 0xff, 0xa5, 0x3c})
			EXPECT_EQ(Parser::get_byte(*speed, deck.player), value);
		EXPECT_EQ(Parser::get_byte(*speed, deck.player), -1) << "the tape has ended";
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
		EXPECT_FALSE(Parser::find_header(deck.player));
	}

	MSXSignal signal(2400);
	signal.tone(3000);
	signal.byte(0x42);
	{
		Deck deck(signal.tape());
		deck.player.set_motor_control(false);
		EXPECT_FALSE(Parser::find_header(deck.player));
		EXPECT_EQ(Parser::get_byte(Parser::FileSpeed{24, 18}, deck.player), -1);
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
		const auto speed = Parser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(Parser::get_byte(*speed, deck.player), -1);
	}

	// Tapes that end: before the speed is measured, and before a start bit.
	MSXSignal short_tone(2400);
	short_tone.tone(1000);
	{
		Deck deck(short_tone.tape());
		EXPECT_FALSE(Parser::find_header(deck.player));
	}
	MSXSignal tone_only(2400);
	tone_only.tone(3000);
	{
		Deck deck(tone_only.tape());
		const auto speed = Parser::find_header(deck.player);
		ASSERT_TRUE(speed);
		EXPECT_EQ(Parser::get_byte(*speed, deck.player), -1);
	}
}
