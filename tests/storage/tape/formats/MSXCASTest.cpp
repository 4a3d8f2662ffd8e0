/*
 * Checks how an MSX cassette image is cut into blocks and how those blocks play as tones, bits and
 * silence. An eight-byte header starts each block, and a name block decides how the extent of the
 * data after it is found: from addresses for a binary, from line links for BASIC, by looking for
 * headers for ASCII. Playback is decoded back into bytes, then the plain list of pulses serves as
 * the reference for batches and for skipping. Skipping goes through the ToneProducer side of the
 * serialiser, which shares its position with pulse-by-pulse reading, so the two can be mixed
 * freely.
 */
#include "storage/tape/formats/MSXCAS.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/MSXCASFixtures.hpp"
#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace MSXCASFixtures;
using Storage::Tape::MSXCAS;
using Pulse = Storage::Tape::Tape::Pulse;

namespace {

// The file name is fixed, so a folder holds one tape at a time; tests that loop over cases make a
// new folder for each.
MSXCAS open(const TemporaryDirectory &folder, const Bytes &file) {
	return MSXCAS(folder.write("tape.cas", file).string());
}

// The flags stand for what is played ahead of the data: a second of silence, and the longer of the
// two leader tones.
struct ExpectedBlock {
	bool silence_before, long_header;
	Bytes data;
};

// What a serialiser plays, read back as the recording it is: tones, bits and gaps.
struct Playback {
	struct Block {
		bool silence_before = false;
		size_t tone_cycles = 0;
		Bytes data;
	};
	std::vector<Block> blocks;
	// Cleared when a gap, a start bit or a stop bit is not as it should be, or when the pulses run
	// out inside a byte.
	bool well_formed = true;
};

// Expects a serialiser at its start and leaves it at its end. All pulses are collected first, so
// that the decoder can look one pulse ahead.
Playback play(Storage::Tape::FormatSerialiser &serialiser) {
	Playback result;
	bool silence = false;
	std::vector<Pulse> pulses;
	while(!serialiser.is_at_end())
		pulses.push_back(serialiser.get_next_pulse());

	size_t index = 0;
	// Length in units of 1/9600 s, so a one-second silence is 9600 units. The division drops
	// fractions.
	const auto units = [&](size_t at) { return pulses[at].length.length * 9600 / pulses[at].length.clock_rate; };
	while(index < pulses.size()) {
		if(pulses[index].type == Pulse::Zero) {
			if(units(index) != 9600) result.well_formed = false;
			silence = true;
			++index;
			continue;
		}
		Playback::Block block;
		// Silence is noted when it is met and handed to the next block only, so a data block that
		// follows its name block directly gets false.
		block.silence_before = silence;
		silence = false;

		// The tone: single-unit half cycles until the first start bit's two-unit pulse.
		while(index + 1 < pulses.size() && units(index) == 1 && units(index + 1) == 1 &&
		      pulses[index].type == Pulse::High && pulses[index + 1].type == Pulse::Low) {
			++block.tone_cycles;
			index += 2;
		}
		// Bytes, eleven bits each; a 1 is two one-unit cycles, a 0 one two-unit cycle.
		while(index < pulses.size() && pulses[index].type != Pulse::Zero && units(index) == 2) {
			// Bit 0 is the start bit, a 0; bits 1 to 8 are data, lowest first; bits 9 and 10 are
			// stop bits, both 1. The byte 0x05 thus has seven 0s and four 1s, which take 7 * 2 + 4
			// * 4 = 30 pulses.
			int byte = 0;
			for(int bit = 0; bit < 11; bit++) {
				// A byte cut off by the end of the tape gives up at once, leaving out the block it
				// belongs to.
				if(index + 1 >= pulses.size()) {
					result.well_formed = false;
					return result;
				}
				const bool one = units(index) == 1;
				// Only the first pulse of a bit is measured; the rest of its two cycles or one
				// cycle is stepped over unmeasured.
				index += one ? 4 : 2;
				if(bit >= 1 && bit <= 8) byte |= int(one) << (bit - 1);
				if((bit == 0 && one) || (bit >= 9 && !one)) result.well_formed = false;
			}
			block.data.push_back(uint8_t(byte));
		}
		result.blocks.push_back(block);
	}
	return result;
}

} // namespace

// Each case pairs a file with the exact blocks expected, so bytes that are dropped matter as much
// as those that are kept.
TEST(MSXCAS, BlocksAreFoundByTheirHeaders) {
	struct Case {
		const char *name;
		Bytes file;
		std::vector<ExpectedBlock> blocks;
	};
	// Ten equal type bytes and a six-character name make up a name block: 0xea announces ASCII,
	// 0xd0 a binary and 0xd3 BASIC.
	const Bytes ascii_name = Bytes(10, 0xea) + Bytes{'H', 'E', 'L', 'L', 'O', ' '};
	const Bytes text(256, 'x');
	// A binary's length is its end minus its start plus 7: six address bytes, and one because the
	// end is inclusive. From 0x9000 to 0x9010 that is 23 bytes, which cover the block's own 8, the
	// next header's 8 and seven of the fifteen 7s; one step of eight then takes the rest. From
	// 0x9007 to 0x9000 it is 0, so the block simply runs on to the next header.
	const Case cases[] = {
	    {"a lone name block", block(ascii_name), {{false, true, ascii_name}}},
	    {"bytes before the first header are dropped", Bytes{1, 2, 3} + block(ascii_name), {{false, true, ascii_name}}},
	    {"padding, and a 0x1F that starts no header, join the block before",
	     block(ascii_name) + Bytes{0, 0x1f, 0, 0, 0, 0, 0, 0, 0},
	     {{false, true, ascii_name + Bytes{0, 0x1f, 0, 0, 0, 0, 0, 0, 0}}}},
	    {"bytes at the end too few for a header's eight are dropped",
	     block(ascii_name) + Bytes{1, 2, 3, 4, 5, 6, 7},
	     {{false, true, ascii_name}}},
	    {"padding is taken in steps of eight, and the last step short of eight is dropped",
	     block(ascii_name) + Bytes(12, 0),
	     {{false, true, ascii_name + Bytes(8, 0)}}},
	    {"a 0x1F that starts no header starts the steps afresh",
	     block(ascii_name) + Bytes{0, 0, 0, 0x1f} + Bytes(8, 0),
	     {{false, true, ascii_name + Bytes{0, 0, 0, 0x1f} + Bytes(7, 0)}}},
	    {"a header at an odd position",
	     block(ascii_name) + Bytes{9, 9, 9} + block(text) + Bytes(8, 0),
	     {{false, true, ascii_name + Bytes{9, 9, 9}}, {false, false, text + Bytes(8, 0)}}},
	    {"a binary block claiming more than it holds takes in the next header",
	     name_block(0xd0, "BIN") + block(word(0x9000) + word(0x9010) + word(0x9000) + Bytes{1, 2}) +
	         block(Bytes(15, 7)),
	     {{false, true, Bytes(10, 0xd0) + Bytes{'B', 'I', 'N', ' ', ' ', ' '}},
	      {false, false, word(0x9000) + word(0x9010) + word(0x9000) + Bytes{1, 2} + block_header() + Bytes(15, 7)}}},
	    {"the second file's name block follows a second of silence; a data block never does",
	     binary_file("ONE", 0x9000, {0xaa}, 0x9000) + binary_file("TWO", 0xa000, {1, 2, 3, 4}, 0xa000),
	     {{false, true, Bytes(10, 0xd0) + Bytes{'O', 'N', 'E', ' ', ' ', ' '}},
	      {false, false, word(0x9000) + word(0x9000) + word(0x9000) + Bytes{0xaa}},
	      {true, true, Bytes(10, 0xd0) + Bytes{'T', 'W', 'O', ' ', ' ', ' '}},
	      {false, false, word(0xa000) + word(0xa003) + word(0xa000) + Bytes{1, 2, 3, 4}}}},
	    {"ASCII blocks run until a name block",
	     block(ascii_name) + block(text) + block(text) + name_block(0xd3, "NEXT") + block(Bytes(10, 0)),
	     {{false, true, ascii_name},
	      {false, false, text},
	      {false, false, text},
	      {true, true, Bytes(10, 0xd3) + Bytes{'N', 'E', 'X', 'T', ' ', ' '}},
	      // A zero link, then padding but for the file's last byte.
	      {false, false, Bytes(9, 0)}}},
	    {"a BASIC link that doesn't move on ends the walk; the block still runs to the next header",
	     name_block(0xd3, "B") + block(word(0x8001) + Bytes(20, 0x55)) + block(Bytes(12, 1)),
	     {{false, true, Bytes(10, 0xd3) + Bytes{'B', ' ', ' ', ' ', ' ', ' '}},
	      {false, false, word(0x8001) + Bytes(20, 0x55)},
	      {false, false, Bytes(12, 1)}}},
	    {"a binary end exactly seven below its start takes no bytes of its own",
	     name_block(0xd0, "Z") + block(word(0x9007) + word(0x9000)) + block(Bytes(12, 2)),
	     {{false, true, Bytes(10, 0xd0) + Bytes{'Z', ' ', ' ', ' ', ' ', ' '}},
	      {false, false, word(0x9007) + word(0x9000)},
	      {false, false, Bytes(12, 2)}}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const MSXCAS tape = open(folder, test.file);
		// The counts have to agree before the loop indexes both lists.
		ASSERT_EQ(tape.blocks().size(), test.blocks.size());
		for(size_t c = 0; c < test.blocks.size(); c++) {
			SCOPED_TRACE(c);
			EXPECT_EQ(tape.blocks()[c].silence_before, test.blocks[c].silence_before);
			EXPECT_EQ(tape.blocks()[c].long_header, test.blocks[c].long_header);
			EXPECT_EQ(tape.blocks()[c].data, test.blocks[c].data);
		}
	}
}

// Follows an intact chain of line links to its end; the cases above have only a link that is zero
// at once or doesn't move on.
TEST(MSXCAS, BASICBlocksEndWithTheirLineChain) {
	TemporaryDirectory folder;
	const Bytes file = basic_file("PROG", {{10, 0, 0x91, 0}, {20, 0, 0x81, 0}});
	// Seven zeros are added on purpose: with the last link byte, which the length leaves out, they
	// make one full step of eight, so nothing is dropped. The program starts 32 bytes in, after a
	// header of 8, a name of 16 and a second header of 8.
	const MSXCAS tape = open(folder, file + Bytes(7, 0));
	ASSERT_EQ(tape.blocks().size(), 2u);
	// The program to its zero link, whose last byte the length leaves out, then the padding.
	const Bytes program(file.begin() + 16 + 16, file.end());
	EXPECT_EQ(tape.blocks()[1].data, program + Bytes(7, 0));
}

// A file that yields no block at all is an error, not an empty tape.
TEST(MSXCAS, RefusesFilesWithoutBlocks) {
	// The last case is one past the limit: an end eight below its start gives a length of -1,
	// where seven below gives 0 and is accepted.
	const std::pair<const char *, Bytes> cases[] = {
	    {"empty", {}},
	    {"no header", Bytes(100, 0x1f)},
	    {"a header and nine bytes", block(Bytes(9, 0xea))},
	    {"a truncated header", Bytes(block_header().begin(), block_header().end() - 1) + Bytes(20, 0)},
	    {"a binary end address more than seven below its start",
	     name_block(0xd0, "X") + block(word(0x9008) + word(0x9000) + Bytes(6, 0))},
	};
	for(const auto &[name, file] : cases) {
		SCOPED_TRACE(name);
		TemporaryDirectory folder;
		EXPECT_THROW(open(folder, file), MSXCAS::Error);
	}
}

TEST(MSXCAS, PlaysTonesBitsAndGapsAsTheBIOSRecords) {
	TemporaryDirectory folder;
	// One file of each kind, each a name block and a data block, which makes six blocks in all.
	MSXCAS tape = open(folder, binary_file("ONE", 0x9000, {1, 2, 3}, 0x9000) + basic_file("TWO", {{10, 0, 0x81, 0}}) +
	                               ascii_file("THREE", "10 END"));
	auto serialiser = tape.format_serialiser();
	const Playback playback = play(*serialiser);
	EXPECT_TRUE(playback.well_formed);

	// Name blocks get the long tone, four times the short one in cycles. Silence comes before the
	// second and third files' names, but not before the first.
	const std::vector<std::pair<bool, size_t>> expected_tones = {{false, 31744}, {false, 7936}, {true, 31744},
	                                                             {false, 7936},  {true, 31744}, {false, 7936}};
	ASSERT_EQ(playback.blocks.size(), expected_tones.size());
	for(size_t c = 0; c < expected_tones.size(); c++) {
		SCOPED_TRACE(c);
		EXPECT_EQ(playback.blocks[c].silence_before, expected_tones[c].first);
		EXPECT_EQ(playback.blocks[c].tone_cycles, expected_tones[c].second);
		EXPECT_EQ(playback.blocks[c].data, tape.blocks()[c].data);
	}

	EXPECT_TRUE(serialiser->is_at_end());
	// Past the end the serialiser keeps answering, with a second of silence.
	const auto after = serialiser->get_next_pulse();
	EXPECT_EQ(after.type, Pulse::Zero);
	EXPECT_EQ(after.length, Storage::Time(1, 1));

	// The reset comes after a pulse was read beyond the end, and must still bring back every
	// block.
	serialiser->reset();
	EXPECT_FALSE(serialiser->is_at_end());
	EXPECT_EQ(play(*serialiser).blocks.size(), expected_tones.size());
}

TEST(MSXCAS, PassesOverToneAndTakesBatchesAsIfPlayingEachPulse) {
	TemporaryDirectory folder;
	// The empty block between the files has a tone but no bytes, so nothing but its length parts
	// that tone from the next.
	MSXCAS tape = open(folder, binary_file("ONE", 0x9000, {1, 2, 3}, 0x9000) + block({}) + ascii_file("TWO", "10 END"));
	auto played = tape.format_serialiser();
	std::vector<Pulse> expected;
	while(!played->is_at_end())
		expected.push_back(played->get_next_pulse());

	// Skips of every size, from one pulse to the whole of each tone, in turn with single pulses; the tone
	// of the empty block runs straight into the next.
	for(const uint64_t skip : {uint64_t(1), uint64_t(7), uint64_t(4000), ~uint64_t(0)}) {
		// Each round moves by the skip and one pulse more. A skip of 4000 thus moves 4001, so that
		// successive rounds within a long tone start on opposite halves of a cycle. The largest
		// value always takes the whole tone.
		SCOPED_TRACE(skip);
		auto serialiser = tape.format_serialiser();
		// Casting to a reference throws if the serialiser offers no tone skipping, so the test
		// can't pass by leaving the skips out.
		auto &tone = dynamic_cast<Storage::Tape::ToneProducer &>(*serialiser);
		size_t position = 0;
		while(!serialiser->is_at_end()) {
			ASSERT_LT(position, expected.size());
			Pulse next;
			// The result counts the alternating pulses of equal length from here on, and `next`
			// receives the first of them without moving the tape. Zero means no tone here, and
			// `next` is then not looked at.
			if(const uint64_t ahead = tone.tone_ahead(next)) {
				EXPECT_EQ(next.type, expected[position].type) << position;
				EXPECT_EQ(next.length, expected[position].length) << position;
				const uint64_t count = std::min(skip, ahead);
				for(uint64_t c = 0; c < count; c++) {
					ASSERT_EQ(expected[position + c].type,
					          c & 1 ? (next.type == Pulse::High ? Pulse::Low : Pulse::High) : next.type);
					ASSERT_EQ(expected[position + c].length, next.length);
				}
				tone.skip_tone(count);
				position += count;
			}
			// A skip may use up the last pulses; one more would be the silence after the end,
			// which the expected list doesn't hold.
			if(serialiser->is_at_end()) break;
			const Pulse pulse = serialiser->get_next_pulse();
			EXPECT_EQ(pulse.type, expected[position].type) << position;
			EXPECT_EQ(pulse.length, expected[position].length) << position;
			++position;
		}
		// Checks that skips and single pulses together covered the tape exactly once.
		EXPECT_EQ(position, expected.size());
	}

	// Batches of every size give the same pulses, the last batch ending with the tape.
	for(const size_t size : {size_t(1), size_t(3), size_t(5), size_t(64), size_t(100'000)}) {
		SCOPED_TRACE(size);
		auto serialiser = tape.format_serialiser();
		std::vector<Pulse> batch(size), taken;
		while(!serialiser->is_at_end()) {
			const size_t count = serialiser->get_next_pulses(batch.data(), size);
			// A batch of nothing before the end would keep this loop going for ever, so it stops
			// the test.
			ASSERT_GT(count, 0u);
			taken.insert(taken.end(), batch.begin(), batch.begin() + std::ptrdiff_t(count));
		}
		ASSERT_EQ(taken.size(), expected.size());
		for(size_t c = 0; c < taken.size(); c++) {
			ASSERT_EQ(taken[c].type, expected[c].type) << c;
			ASSERT_EQ(taken[c].length, expected[c].length) << c;
		}
	}
}

TEST(MSXCAS, DescribesTheStretchesOfItsBytesThatHoldNoTone) {
	// Bytes whose runs of one cell value are as long (0xff 0x00) and as short (0x55) as can be, blocks
	// whose last byte ends in a 1 bit and in a 0, and a file.
	TemporaryDirectory folder;
	// In 0xff the eight 1 bits and two stop bits make a run of 40 short pulses; the 0x00 after it,
	// with its start bit, makes 18 long ones. In 0x55 the bits alternate from the start bit on, so
	// each run is a single bit, 4 short or 2 long pulses, until the stop bits.
	MSXCAS tape =
	    open(folder, block({0x05, 0x00, 0xff, 0x00, 0x55, 0xaa, 0x80}) + block({0x00, 0x00}) +
	                     binary_file("BIN", 0x9000, {0xff, 0x00, 0x3c, 0x01}, 0x9000) + block({0x01, 0x00, 0x7f}));
	auto played = tape.format_serialiser();
	std::vector<Pulse> expected;
	while(!played->is_at_end())
		expected.push_back(played->get_next_pulse());
	const auto length = [&](size_t index) { return expected[index].length; };

	// Every position is looked at as the tape plays; from every seventh stretch, a second copy passes
	// over it, having passed over the tones before.
	auto walker = tape.format_serialiser();
	// A const reference is enough, since looking at a stretch must not move the tape.
	const auto &walking = dynamic_cast<Storage::Tape::ToneProducer &>(*walker);
	size_t stretches = 0;
	// The walker advances in the loop's own step, so it keeps pace with `position` even when an
	// iteration is cut short by `continue`.
	for(size_t position = 0; position < expected.size(); position++, walker->get_next_pulse()) {
		SCOPED_TRACE(position);
		const auto stretch = walking.stretch_ahead();
		if(!stretch.pulses) continue;

		// The pulses alternate from the first type given, in runs of one of the two lengths...
		const size_t end = position + stretch.pulses;
		// The checks after the loop read the two pulses that follow the stretch, so both must
		// exist.
		ASSERT_LT(end + 1, expected.size());
		size_t run = 0;
		for(size_t c = position; c < end; c++) {
			EXPECT_EQ(expected[c].type, (c - position) & 1
			                                ? (stretch.first_type == Pulse::High ? Pulse::Low : Pulse::High)
			                                : stretch.first_type);
			EXPECT_TRUE(length(c) == stretch.lengths[0] || length(c) == stretch.lengths[1]);
			// Counts pulses of equal length so far, starting again at 1 when the length changes.
			// The count begins at `position`, so a run already under way there shows only its
			// remainder.
			run = (c > position && length(c) == length(c - 1)) ? run + 1 : 1;
			EXPECT_LE(run, stretch.longest_run);
			// `c + 1 - run` is where the current run began. A run that began at `position` may be
			// the tail of a longer one and is let off; later ones must hold at least one whole
			// cycle. With `position` 100, a run over 103 and 104 gives 104 + 1 - 2 = 103 and is
			// checked.
			if(c + 1 < end && length(c + 1) != length(c) && c + 1 - run > position) {
				EXPECT_GE(run, 2u);
			}
		}
		// ...the last whole, and the pulse after them starts a run of the other length.
		EXPECT_GE(run, 2u);
		EXPECT_NE(length(end), length(end - 1));
		EXPECT_EQ(length(end + 1), length(end));
		EXPECT_NE(expected[end].type, expected[end - 1].type);

		// Passing over them leaves the rest to play.
		if(stretches++ % 7) continue;
		auto serialiser = tape.format_serialiser();
		auto &producer = dynamic_cast<Storage::Tape::ToneProducer &>(*serialiser);
		for(size_t c = 0; c < position;) {
			Pulse next;
			if(const uint64_t tone = producer.tone_ahead(next)) {
				// Limited to the pulses still missing, as a tone can run on past `position`.
				const uint64_t count = std::min<uint64_t>(tone, position - c);
				producer.skip_tone(count);
				c += count;
			} else {
				serialiser->get_next_pulse();
				++c;
			}
		}
		// Having got here by skipping tones must show the same stretch as having played every
		// pulse.
		ASSERT_EQ(producer.stretch_ahead().pulses, stretch.pulses);
		producer.skip_stretch();
		// skip_stretch() takes no count and passes over the whole stretch, so playing resumes at
		// `end`.
		for(size_t c = end; c < expected.size(); c++) {
			ASSERT_FALSE(serialiser->is_at_end());
			const Pulse pulse = serialiser->get_next_pulse();
			ASSERT_EQ(pulse.type, expected[c].type) << c;
			ASSERT_EQ(pulse.length, expected[c].length) << c;
		}
		EXPECT_TRUE(serialiser->is_at_end());
	}
	// Positions without a stretch are passed over silently, so this makes sure that the checks
	// above ran often enough to mean something.
	EXPECT_GT(stretches, 100u);
}
