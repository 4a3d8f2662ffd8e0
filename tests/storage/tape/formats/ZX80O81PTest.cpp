#include "storage/tape/formats/ZX80O81P.hpp"
#include "storage/tape/parsers/ZX8081.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

using namespace Storage::Tape;
using namespace ZX8081Programs;
using Storage::Data::ZX8081::file_from_data;

TEST(ZX80O81P, ProgramsPlayBackThroughTheTapeParser) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<uint8_t> expected;
		TargetPlatform::IntType platform;
		bool is_zx81;
	};
	const auto p = zx81_program(300);
	const auto o = zx80_program(200);
	std::vector<uint8_t> p_with_name = {0x80};
	p_with_name.insert(p_with_name.end(), p.begin(), p.end());
	const std::vector<Case> cases = {
	    {"game.P", p, p_with_name, 0x1000'0000, true},
	    {"game.81", p, p_with_name, 0x1000'0000, true},
	    {"game.o", o, o, 0x0800'0000, false},
	    {"game.80", o, o, 0x0800'0000, false},
	};

	for(const auto &test : cases) {
		const auto path = directory.write(test.name, test.file);
		ZX80O81P tape(path.string());
		EXPECT_EQ(tape.target_platforms(), test.platform) << test.name;

		auto serialiser = tape.serialiser();
		ZX8081::Parser parser;
		const auto file = parser.get_next_file(*serialiser);
		ASSERT_TRUE(file) << test.name;
		EXPECT_EQ(file->data, test.expected) << test.name;
		EXPECT_EQ(file->is_zx81, test.is_zx81) << test.name;
		if(test.is_zx81) {
			EXPECT_EQ(file->name, L" ");
		}
		EXPECT_FALSE(parser.get_next_file(*serialiser)) << test.name;
	}

	const auto short_o = directory.write("short.o", zx80_program(39));
	EXPECT_THROW(ZX80O81P{short_o.string()}, ZX80O81P::Error);
}

TEST(ZX80O81P, SignalShape) {
	TemporaryDirectory directory;
	const auto path = directory.write("game.o", zx80_program(40));
	ZX80O81P tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = TapeFixtures::all_pulses(*serialiser);

	// A second of quiet; then per bit a 1.3ms gap and 4 or 9 pulses of 150us high and 150us low; then
	// another second of quiet.
	EXPECT_EQ(pulses.front().length, Storage::Time(1, 1));
	EXPECT_EQ(pulses.back().length, Storage::Time(1, 1));
	EXPECT_EQ(pulses[1].length, Storage::Time(13, 10'000));
	EXPECT_EQ(pulses[2].type, Tape::Pulse::High);
	EXPECT_EQ(pulses[2].length, Storage::Time(3, 20'000));
	EXPECT_EQ(pulses[3].type, Tape::Pulse::Low);
	// The first byte is 0x11: bits 0, 0, 0, 1, ...
	EXPECT_EQ(pulses[10].length, Storage::Time(13, 10'000));
	size_t ones = 0, zeros = 0;
	for(const auto &byte : zx80_program(40))
		for(int bit = 0; bit < 8; bit++)
			((byte >> bit) & 1 ? ones : zeros)++;
	EXPECT_EQ(pulses.size(), 2 + ones * 19 + zeros * 9);
}

TEST(ZX80O81P, PulsesTakenInBatchesAreThoseTakenOneByOne) {
	TemporaryDirectory directory;
	ZX80O81P tape(directory.write("game.o", zx80_program(40)).string());
	size_t ones = 0, zeros = 0;
	for(const auto &byte : zx80_program(40))
		for(int bit = 0; bit < 8; bit++)
			((byte >> bit) & 1 ? ones : zeros)++;
	EXPECT_EQ(TapeFixtures::expect_batches_match_single_pulses(tape, {1, 5, 64, 152, 1000}), 2 + ones * 19 + zeros * 9);
}

TEST(ZX8081Files, RecognitionRules) {
	struct Case {
		const char *name;
		std::vector<uint8_t> data;
		bool accepted;
		bool is_zx81;
	};
	auto named = [](std::vector<uint8_t> name, const std::vector<uint8_t> &program) {
		name.insert(name.end(), program.begin(), program.end());
		return name;
	};
	auto with_e_line = [](std::vector<uint8_t> data, size_t index, uint16_t e_line) {
		data[index] = uint8_t(e_line);
		data[index + 1] = uint8_t(e_line >> 8);
		return data;
	};
	const std::vector<Case> cases = {
	    {"ZX81 file of exactly name + 85 bytes", named({0x80}, zx81_program(85)), true, true},
	    {"ZX81 with a three-letter name", named({0x26, 0x27, 0xa8}, zx81_program(100)), true, true},
	    {"ZX81 one byte short of the system variables", named({0x80}, zx81_program(84)), false, false},
	    {"ZX81 whose edit line lies beyond the file",
	     with_e_line(named({0x80}, zx81_program(100)), 12, uint16_t(0x4009 + 101)), false, false},
	    {"ZX80 file of 40 bytes", zx80_program(40), true, false},
	    {"ZX80 file of 39 bytes", zx80_program(39), false, false},
	    {"ZX80 with VARS after E_LINE", with_e_line(zx80_program(60), 8, 0x7000), false, false},
	    {"too short for either", std::vector<uint8_t>(11, 0x80), false, false},
	};
	for(const auto &test : cases) {
		const auto file = file_from_data(test.data);
		EXPECT_EQ(bool(file), test.accepted) << test.name;
		if(file) {
			EXPECT_EQ(file->is_zx81, test.is_zx81) << test.name;
		}
	}

	const auto file = file_from_data(named({0x26, 0x27, 0xa8}, zx81_program(100)));
	ASSERT_TRUE(file);
	EXPECT_EQ(file->name, L"ABC");
}
