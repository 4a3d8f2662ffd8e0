#include "storage/tape/parsers/Oric.hpp"

#include "storage/tape/formats/OricTAP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/OricTapes.hpp"

#include <gtest/gtest.h>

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
