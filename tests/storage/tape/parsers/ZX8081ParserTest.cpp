#include "storage/tape/parsers/ZX8081.hpp"

#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

using namespace TapeFixtures;
using namespace Storage::Tape::ZX8081;

namespace {

// The ZX81 ROM's signal: 150us high and 150us low per pulse, 4 or 9 pulses per bit, 1.3ms between bits.
struct ZX81Signal {
	std::vector<Pulse> pulses;

	void bit(int pulse_count) {
		pulses.emplace_back(Pulse::Low, Time(13, 10'000));
		for(int c = 0; c < pulse_count; c++) {
			pulses.emplace_back(Pulse::High, Time(3, 20'000));
			pulses.emplace_back(Pulse::Low, Time(3, 20'000));
		}
	}
	void byte(uint8_t value) {
		for(int b = 7; b >= 0; b--)
			bit((value >> b) & 1 ? 9 : 4);
	}
	void silence() { pulses.emplace_back(Pulse::Zero, Time(1, 1)); }
	void low_second() { pulses.emplace_back(Pulse::Low, Time(1, 1)); }

	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

} // namespace

TEST(ZX8081TapeParser, BurstsOfFourAndNinePulsesAreBits) {
	ZX81Signal signal;
	signal.bit(4);
	signal.bit(9);
	signal.bit(5);
	signal.bit(4);
	signal.bit(4);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Zero);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::One);
	// Five pulses are no bit: one wave is dropped at a time, the rest of the burst each time failing
	// again, until the next good burst lines up.
	const auto third = parser.get_next_symbol(*serialiser);
	EXPECT_EQ(third, SymbolType::Unrecognised);
}

TEST(ZX8081TapeParser, ALongBurstIsDroppedAWaveAtATimeUntilABitLinesUp) {
	// A burst of 5,000 pulses and then a proper 0: the burst is no bit, so each read drops its oldest
	// wave, until the nine pulses left of it read as a 1; the 0 follows.
	ZX81Signal signal;
	signal.bit(5'000);
	signal.bit(4);
	signal.bit(4);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	// Between its rising edges the burst is 4,999 Pulse waves after the Gap before it; each read drops
	// one wave, first the Gap, then Pulses until eight are left.
	for(int c = 0; c < 1 + 4'999 - 8; c++)
		ASSERT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Unrecognised) << c;
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::One);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Zero);
}

TEST(ZX8081TapeParser, FilesBetweenGapsReadBackWithTheEndOfTapeClosingTheLast) {
	ZX81Signal signal;
	signal.low_second();
	for(const uint8_t byte : {0x12, 0xab})
		signal.byte(byte);
	signal.silence();
	signal.low_second();
	for(const uint8_t byte : {0x80, 0x00, 0xff})
		signal.byte(byte);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x12, 0xab}));
	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x80, 0x00, 0xff}));
	EXPECT_TRUE(parser.is_at_end(*serialiser));
	EXPECT_FALSE(parser.get_next_file_data(*serialiser));
}

TEST(ZX8081TapeParser, ASymbolThatInterruptsAByteIsLeftForTheNextRead) {
	ZX81Signal signal;
	signal.low_second();
	signal.byte(0x5a);
	for(int b = 0; b < 3; b++)
		signal.bit(9);
	signal.silence();
	signal.low_second();
	signal.byte(0x33);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x5a})) << "the partial byte is dropped";
	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x33}))
	    << "the gap that cut the byte starts the next file";
}
