/*
 * Checks that Commodore program files and raw tape recordings turn into the right pulses, and that
 * the tape parser reads such pulses back as the header and data they came from. Files are built in
 * memory, written to a temporary directory and opened by path; the tape then hands out a
 * serialiser, which a parser consumes or a test compares pulse by pulse. A serialiser carries its
 * own position, so a header has to be read before its data, and comparing two ways of reading
 * takes a new serialiser for each.
 */
#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/CommodoreTAP.hpp"
#include "storage/tape/formats/PRG.hpp"
#include "storage/tape/parsers/Commodore.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/CommodoreSignal.hpp"

#include <gtest/gtest.h>

using namespace Storage::Tape;
using namespace TapeFixtures;

namespace {

// The load address comes first, low byte first, so the file is length + 2 bytes long. Mixing the
// page number into each byte makes neighbouring 256-byte pages differ: byte 0 is 0x5a but byte 256
// is 0x5b, so data read back from the wrong page would not match.
std::vector<uint8_t> prg_file(uint16_t load_address, size_t length) {
	std::vector<uint8_t> file = {uint8_t(load_address), uint8_t(load_address >> 8)};
	for(size_t c = 0; c < length; c++)
		file.push_back(uint8_t(c ^ (c >> 8) ^ 0x5a));
	return file;
}

// Copies exactly twelve characters, so a shorter signature would be read past its end. With
// version, machine, video and five zeros the header comes to 20 bytes. The last four are the
// format's data size, left at 0 even where a test appends values; the pulses are expected all the
// same.
std::vector<uint8_t> tap_header(const char *signature, uint8_t version, uint8_t machine, uint8_t video) {
	std::vector<uint8_t> file(signature, signature + 12);
	file.insert(file.end(), {version, machine, video, 0, 0, 0, 0, 0});
	return file;
}

} // namespace

// A program file played as the machine's ROM would have saved it reads back through the tape parser,
// at the Vic-20's rate and at the Plus/4's.
TEST(CommodorePRGTape, PlaysBackThroughTheParser) {
	TemporaryDirectory directory;
	// 3,581 bytes loaded at 0x1001 end at 0x1dfe, the address just past the last byte, which is
	// what the header is expected to give.
	const auto file = prg_file(0x1001, 3581);
	PRG tape(directory.write("game.prg", file).string());

	for(const auto platform : {TargetPlatform::Vic20, TargetPlatform::Plus4}) {
		SCOPED_TRACE(platform);
		auto serialiser = tape.serialiser(platform);
		Commodore::Parser parser(platform);

		const auto header = parser.get_next_header(*serialiser);
		ASSERT_TRUE(header);
		EXPECT_EQ(header->type, Commodore::Header::NonRelocatableProgram);
		EXPECT_EQ(header->starting_address, 0x1001);
		EXPECT_EQ(header->ending_address, 0x1dfe);
		// The name is padded with spaces to sixteen characters and does not follow the file's own
		// name, game.prg.
		EXPECT_EQ(header->name, L"PRG             ");
		EXPECT_TRUE(header->parity_was_valid);
		// The ROM's format records each block twice. Valid parity alone would not show that the
		// second copy agrees with the first.
		EXPECT_TRUE(header->duplicate_matched);

		const auto data = parser.get_next_data(*serialiser);
		ASSERT_TRUE(data);
		// The first two bytes are the load address, which travels in the header block and not in
		// the data.
		EXPECT_EQ(data->data, std::vector<uint8_t>(file.begin() + 2, file.end()));
		EXPECT_TRUE(data->parity_was_valid);
		EXPECT_TRUE(data->duplicate_matched);

		// Nothing may be left over once the data block is read, and asking for more gives silence
		// instead of repeating the tape.
		EXPECT_TRUE(serialiser->is_at_end());
		EXPECT_EQ(serialiser->get_next_pulse().type, Pulse::Zero);
	}
}

// Looks at the raw pulses, since the parser adapts to what it hears and could read a tape back
// even at the wrong rate.
TEST(CommodorePRGTape, LeaderMarkersAndRates) {
	TemporaryDirectory directory;
	PRG tape(directory.write("game.prg", prg_file(0x1201, 10)).string());

	// Lengths are in microseconds. No platform at all (0) gets the Vic-20's timings, while the
	// general Commodore value gets the same ones as the Plus/4.
	struct Case {
		TargetPlatform::IntType platforms;
		uint32_t leader, short_wave, medium, long_wave;
	};
	const Case cases[] = {
	    {0, 179, 169, 247, 328},
	    {TargetPlatform::Vic20, 179, 169, 247, 328},
	    {TargetPlatform::Commodore, 240, 240, 480, 960},
	    {TargetPlatform::Plus4, 240, 240, 480, 960},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.platforms);
		auto serialiser = tape.serialiser(test.platforms);
		// 25,000 leader tokens of four pulses, low and high alternating...
		for(int pulse = 0; pulse < 100'000; pulse++) {
			const auto next = serialiser->get_next_pulse();
			ASSERT_EQ(next.length, Time(test.leader, 1'000'000)) << pulse;
			ASSERT_EQ(next.type, pulse & 1 ? Pulse::High : Pulse::Low) << pulse;
		}
		// ... then the word marker of the first countdown byte, 0x89: 1, 0, 0, 1, 0, 0, 0, 1, parity 0.
		std::vector<uint32_t> lengths;
		// Eight pulses are four waves of two equal halves: long and medium make the word marker,
		// then medium and short make a 1, the lowest bit of 0x89, which is sent first.
		for(int pulse = 0; pulse < 8; pulse++)
			lengths.push_back(serialiser->get_next_pulse().length.length);
		EXPECT_EQ(lengths, (std::vector<uint32_t>{test.long_wave, test.long_wave, test.medium, test.medium, test.medium,
		                                          test.medium, test.short_wave, test.short_wave}));
	}
}

// Pulses handed over in batches of any size are the pulses given one at a time: leader runs, which are
// handed over whole, stop where the countdown starts and at the batch's end; a byte's forty pulses go
// together only where they fit.
TEST(CommodorePRGTape, BatchesHoldTheSinglePulses) {
	TemporaryDirectory directory;
	PRG tape(directory.write("game.prg", prg_file(0x1001, 300)).string());

	// The reference is taken one pulse at a time, asking for the end before each, so it holds just
	// what lies on the tape and none of the silence after it.
	std::vector<Pulse> expected;
	for(auto single = tape.format_serialiser(); !single->is_at_end();)
		expected.push_back(single->get_next_pulse());

	// A batch of 39 is one short of a byte's forty pulses, 40 holds exactly one byte, and 5001 is
	// no multiple of four, so its batches end inside a leader token.
	for(const size_t size : {1, 3, 4, 7, 39, 40, 64, 5001}) {
		SCOPED_TRACE(size);
		auto batched = tape.format_serialiser();
		std::vector<Pulse> pulses, batch(size);
		// A count of zero marks the end of the tape; a short batch does not, so only the first
		// `taken` entries are copied.
		while(const size_t taken = batched->get_next_pulses(batch.data(), size))
			pulses.insert(pulses.end(), batch.begin(), batch.begin() + ptrdiff_t(taken));
		ASSERT_EQ(pulses.size(), expected.size());
		for(size_t c = 0; c < pulses.size(); c++) {
			ASSERT_EQ(pulses[c].type, expected[c].type) << c;
			ASSERT_EQ(pulses[c].length, expected[c].length) << c;
		}
	}
}

// The limits are set by 16-bit addresses: a program needs at least one byte after its load
// address, and the address just past its last byte must still fit.
TEST(CommodorePRGTape, RefusesWhatCantBeAProgram) {
	TemporaryDirectory directory;
	// In turn: an address with no contents; one byte at 0xffff, which would end at 0x10000; and
	// 65,536 bytes from address 0, which end there too.
	const std::pair<const char *, std::vector<uint8_t>> refused[] = {
	    {"two bytes", {0x01, 0x10}},
	    {"running past the top of memory", {0xff, 0xff, 0x00}},
	    {"longer than memory", std::vector<uint8_t>(65538)},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(PRG(directory.write("bad.prg", bytes).string()), PRG::Error) << name;
	}
	// The highest program that fits: one byte at 0xfffe ends at 0xffff. One address further up is
	// the refused case above.
	EXPECT_NO_THROW(PRG(directory.write("top.prg", {0xfe, 0xff, 0x00}).string()));
	// A file that can't be opened is reported by the file layer's own error type, apart from the
	// error for bad contents.
	EXPECT_THROW(PRG((directory / "missing.prg").string()), Storage::FileHolder::Error);
}

// A sampled recording of a program, in the TAP format and as a CSW, reads back through the parser: as a
// program file plays it, and at the lengths a real Vic-20 records; the parser's searches for each copy's
// leader and countdown, passing over the held pulses, stop where a search taking a symbol at a time stops,
// after noise as after a clean leader.
TEST(CommodoreTAP, RecordingsReadBackThroughTheParser) {
	TemporaryDirectory directory;
	std::vector<uint8_t> data(700);
	// Steps of an odd number go through all 256 values before repeating, so 700 bytes hold every
	// byte value at least twice.
	for(size_t c = 0; c < data.size(); c++)
		data[c] = uint8_t(c * 7);

	struct Case {
		const char *name;
		uint8_t machine;
		CommodoreSignal::Lengths lengths;
		bool csw;
	};
	const Case cases[] = {
	    {"a Vic-20 TAP at a program file's lengths", 1, {}, false},
	    {"a Vic-20 TAP at a real Vic-20's lengths", 1, CommodoreSignal::Vic20Recording, false},
	    {"a CSW at a real Vic-20's lengths", 1, CommodoreSignal::Vic20Recording, true},
	    {"a Plus/4 TAP", 2, {240, 240, 480, 960}, false},
	};
	for(const auto &test : cases) {
		for(const bool noisy : {false, true}) {
			SCOPED_TRACE(testing::Message() << test.name << (noisy ? " after noise" : ""));
			CommodoreSignal signal;
			const auto platform = test.machine == 2 ? TargetPlatform::Plus4 : TargetPlatform::Vic20;
			signal.lengths = test.lengths;
			// Waves from 100 to 599 long in a fixed, scattered order (100, 519, 438...), so that a
			// failure repeats on each run. Without noise the condition is false at once and the
			// leader comes first.
			for(uint32_t c = 0; noisy && c < 3000; c++)
				signal.wave(100 + (c * 7919) % 500);
			signal.leader(1000);
			signal.program(0x1201, data, "GAME");

			std::shared_ptr<Tape> tape;
			if(test.csw) {
				tape = std::make_shared<CSW>(directory.write("game.csw", commodore_csw(signal.pulses)).string());
			} else {
				auto tap = std::make_shared<CommodoreTAP>(
				    directory.write("game.tap", commodore_tap(signal.pulses, test.machine)).string());
				// Only the TAP's platform is checked against its header's machine byte; in the CSW
				// case the parser is simply told which machine to expect.
				EXPECT_EQ(tap->target_platforms(), platform);
				tape = tap;
			}
			// Indexed by the bool itself: element 1 is filled with search passing on, element 0
			// with it off. Each list gets the offset after the header, the offset after the data
			// and four average wave lengths. Good data alone would not prove the two alike, as a
			// search could stop a little early or late and still find the block.
			std::vector<uint64_t> offsets[2];
			for(const bool passes : {true, false}) {
				auto serialiser = tape->serialiser();
				Commodore::Parser parser(platform);
				parser.set_passes_searches(passes);
				const auto header = parser.get_next_header(*serialiser);
				ASSERT_TRUE(header);
				EXPECT_EQ(header->name, L"GAME            ");
				EXPECT_EQ(header->starting_address, 0x1201);
				offsets[passes].push_back(serialiser->get_offset());
				const auto block = parser.get_next_data(*serialiser);
				ASSERT_TRUE(block);
				EXPECT_EQ(block->data, data);
				EXPECT_TRUE(block->parity_was_valid);
				offsets[passes].push_back(serialiser->get_offset());
				// The averages are scaled up and cut to integers so that they fit the same list as
				// the offsets and any drift between the two ways of searching shows.
				for(int type = 0; type < 4; type++)
					offsets[passes].push_back(uint64_t(parser.get_average_wave_length(type) * 1e9f));
			}
			EXPECT_EQ(offsets[true], offsets[false]);
		}
	}
}

TEST(CommodoreTAP, HeadersValuesAndPulses) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		TargetPlatform::IntType platforms;
		std::vector<Pulse> pulses;
	};
	// The header is taken by value, so each case extends a copy of its own.
	const auto with = [](std::vector<uint8_t> header, std::initializer_list<uint8_t> values) {
		header.insert(header.end(), values);
		return header;
	};
	// A value counts eight clock cycles: 0x10 is 128. In version 2 it is one half wave; in
	// versions 0 and 1 it is a whole wave, given as two halves by keeping the count and doubling
	// the rate, so 0x30 becomes two pulses of 384 at 1,970,496 Hz. From version 1 on, a zero byte
	// brings a 24-bit count of single cycles, low byte first: 0x10, 0x27, 0x00 is 10,000. A
	// dropped half wave still uses up its turn, which is why two Low pulses meet in that case.
	const Case cases[] = {
	    {"a half-wave C16 recording, PAL",
	     with(tap_header("C16-TAPE-RAW", 2, 2, 0), {0x10, 0x20, 0x30}),
	     TargetPlatform::Plus4,
	     {{Pulse::Low, Time(128, 886'722)}, {Pulse::High, Time(256, 886'722)}, {Pulse::Low, Time(384, 886'722)}}},
	    {"a full-wave C64 recording, PAL",
	     with(tap_header("C64-TAPE-RAW", 1, 0, 0), {0x30}),
	     TargetPlatform::Commodore64,
	     {{Pulse::Low, Time(384, 1'970'496)}, {Pulse::High, Time(384, 1'970'496)}}},
	    {"a full-wave Vic-20 recording, PAL, in the Vic-20's cycles",
	     with(tap_header("C64-TAPE-RAW", 1, 1, 0), {0x2b}),
	     TargetPlatform::Vic20,
	     {{Pulse::Low, Time(344, 2'216'810)}, {Pulse::High, Time(344, 2'216'810)}}},
	    {"a full-wave C16 recording, NTSC",
	     with(tap_header("C16-TAPE-RAW", 1, 2, 1), {0x01}),
	     TargetPlatform::Plus4,
	     {{Pulse::Low, Time(8, 1'789'772)}, {Pulse::High, Time(8, 1'789'772)}}},
	    {"a long wave from a zero byte",
	     with(tap_header("C64-TAPE-RAW", 1, 1, 1), {0x00, 0x10, 0x27, 0x00}),
	     TargetPlatform::Vic20,
	     {{Pulse::Low, Time(10000, 2'045'454)}, {Pulse::High, Time(10000, 2'045'454)}}},
	    {"another machine is any Commodore",
	     with(tap_header("C64-TAPE-RAW", 0, 7, 0), {0x02}),
	     TargetPlatform::Commodore,
	     {{Pulse::Low, Time(16, 1'970'496)}, {Pulse::High, Time(16, 1'970'496)}}},
	    // Values of no length pass no time, and are dropped; in a half-wave file the pulses either
	    // side then join.
	    {"a zero value of version 0",
	     with(tap_header("C64-TAPE-RAW", 0, 0, 0), {0x01, 0x00, 0x02}),
	     TargetPlatform::Commodore64,
	     {{Pulse::Low, Time(8, 1'970'496)},
	      {Pulse::High, Time(8, 1'970'496)},
	      {Pulse::Low, Time(16, 1'970'496)},
	      {Pulse::High, Time(16, 1'970'496)}}},
	    {"a zero half wave",
	     with(tap_header("C16-TAPE-RAW", 2, 2, 0), {0x01, 0x00, 0x00, 0x00, 0x00, 0x02}),
	     TargetPlatform::Plus4,
	     {{Pulse::Low, Time(8, 886'722)}, {Pulse::Low, Time(16, 886'722)}}},
	    {"a truncated long value ends the tape",
	     with(tap_header("C64-TAPE-RAW", 1, 0, 0), {0x01, 0x00, 0x10}),
	     TargetPlatform::Commodore64,
	     {{Pulse::Low, Time(8, 1'970'496)}, {Pulse::High, Time(8, 1'970'496)}, {Pulse::Zero, Time(1, 1)}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		CommodoreTAP tape(directory.write("test.tap", test.file).string());
		EXPECT_EQ(tape.target_platforms(), test.platforms);

		const auto serialiser = tape.format_serialiser();
		// The second pass proves that a reset brings back the whole tape, even after silence was
		// read past its end.
		for(int pass = 0; pass < 2; pass++) {
			const auto pulses = all_pulses(*serialiser);
			// An assertion that stops the test, because the loop below indexes both lists by this
			// count.
			ASSERT_EQ(pulses.size(), test.pulses.size());
			for(size_t c = 0; c < pulses.size(); c++) {
				EXPECT_EQ(pulses[c].type, test.pulses[c].type) << c;
				EXPECT_EQ(pulses[c].length, test.pulses[c].length) << c;
			}
			// After the end: a second of silence, for ever.
			const auto after = serialiser->get_next_pulse();
			EXPECT_EQ(after.type, Pulse::Zero);
			EXPECT_EQ(after.length, Time(1, 1));
			serialiser->reset();
		}
	}
}

// The twelve signature characters, the version and the full 20-byte header are each needed; the
// cut-off header here stops after 13 bytes.
TEST(CommodoreTAP, RefusesOtherFiles) {
	TemporaryDirectory directory;
	const std::pair<const char *, std::vector<uint8_t>> refused[] = {
	    {"another signature", tap_header("C65-TAPE-RAW", 1, 0, 0)},
	    {"a later version", tap_header("C64-TAPE-RAW", 3, 0, 0)},
	    {"a header cut short", std::vector<uint8_t>{'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1}},
	    {"nothing", {}},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(CommodoreTAP(directory.write("bad.tap", bytes).string()), CommodoreTAP::Error) << name;
	}
	// A header and no recording is an empty tape.
	CommodoreTAP empty(directory.write("empty.tap", tap_header("C16-TAPE-RAW", 0, 2, 0)).string());
	// With no values after the header, the tape is at its end before any pulse is taken.
	EXPECT_TRUE(empty.serialiser()->is_at_end());
}
