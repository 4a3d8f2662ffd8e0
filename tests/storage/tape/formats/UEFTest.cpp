/*
 * Builds small UEF images in memory, writes them to a temporary folder and checks what UEF makes
 * of them: whether it accepts the header, which platforms it reports and which pulses the chunks
 * turn into. Most pulse checks run a tape through pulses_of and turn the result into text with
 * describe, so that a case can spell out the expected pulses or build them from a string of bits.
 * The tests for rewinding and batches open the tape themselves instead, because they need to hold
 * on to the tape or its serialiser.
 */
#include "storage/tape/formats/UEF.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

using namespace AcornTapes;
using namespace TapeFixtures;
using Storage::Tape::UEF;
namespace TP = TargetPlatform;

namespace {

// The pulses of a tape up to its end, without the silence that reports the end.
std::vector<Pulse> pulses_of(UEF &tape, size_t limit = 1'000'000) {
	auto serialiser = tape.format_serialiser();
	auto pulses = all_pulses(*serialiser, limit);
	// Only one closing silence of exactly one second is dropped. A tape that ends in a gap of
	// another length therefore keeps that gap, and a tape with nothing to play gives an empty
	// list.
	if(!pulses.empty() && pulses.back().type == Pulse::Zero && pulses.back().length == Time(1, 1)) pulses.pop_back();
	return pulses;
}

// The folder and the tape last only for this call; the pulses are returned as a plain list that
// needs neither. The default limit is twice that of the overload above because the long tone test
// plays more than a million pulses.
std::vector<Pulse> pulses_of(const Bytes &file, size_t limit = 2'000'000) {
	TemporaryDirectory folder;
	UEF tape(folder.write("tape.uef", file).string());
	return pulses_of(tape, limit);
}

// Pulses as text: L, H or Z, then the length as a fraction, so that a difference reads at a glance.
std::string describe(const std::vector<Pulse> &pulses) {
	std::string result;
	for(const auto &pulse : pulses) {
		// A copy, since simplify changes the time in place and the pulse is const. Reducing the
		// fraction makes equal lengths read alike: 600/1200 and 1/2 both print as 1/2.
		Time length = pulse.length;
		length.simplify();
		// The type is used as an index into the string, so this relies on High, Low and Zero
		// having the values 0, 1 and 2.
		result += "HLZ"[pulse.type];
		result += std::to_string(length.length) + "/" + std::to_string(length.clock_rate) + " ";
	}
	if(!result.empty()) result.pop_back();
	return result;
}

// A byte as it goes on tape: a 0 start bit, eight data bits with the least significant first, and
// a 1 stop bit. So 0x01 gives 0100000001.
std::string byte_bits(uint8_t value) {
	std::string bits = "0";
	for(int bit = 0; bit < 8; bit++)
		bits += (value >> bit) & 1 ? '1' : '0';
	return bits + "1";
}

} // namespace

TEST(UEF, HeadersAreCheckedForSignatureAndVersion) {
	struct Case {
		const char *name;
		Bytes file;
		bool accepted;
	};
	// Ten bytes of signature come first, then the minor version and the major. Cutting at nine
	// bytes breaks the signature, while cutting at ten leaves it whole with no version to read.
	const Bytes header = uef_header();
	const Case cases[] = {
	    {"minor 10, major 0", uef_header(10, 0), true},
	    {"minor 0", uef_header(0, 0), true},
	    {"minor 11", uef_header(11, 0), false},
	    {"major 1", uef_header(0, 1), false},
	    {"nine bytes", Bytes(header.begin(), header.begin() + 9), false},
	    {"no version bytes", Bytes(header.begin(), header.begin() + 10), false},
	    {"a different signature", Bytes{'U', 'E', 'F', ' ', 'F', 'I', 'L', 'E', '!', 0, 0, 0}, false},
	    {"an empty file", Bytes{}, false},
	    {"a compressed header", gzipped(uef_header() + carrier(1)), true},
	    {"a compressed minor 11", gzipped(uef_header(11, 0)), false},
	    {"a damaged compressed stream", Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 0xff}, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("tape.uef", test.file).string();
		if(test.accepted) {
			// Opening the tape is the whole check, since the constructor is where a bad header
			// must be reported; nothing is played.
			EXPECT_NO_THROW(UEF tape(path));
		} else {
			EXPECT_THROW(UEF tape(path), UEF::Error);
		}
	}

	TemporaryDirectory folder;
	// A file that can't be opened must give the same error type as a malformed one, so a caller
	// has a single type to catch.
	EXPECT_THROW(UEF tape((folder / "missing.uef").string()), UEF::Error);
}

TEST(UEF, MachineChunksNarrowThePlatforms) {
	struct Case {
		const char *name;
		Bytes chunks;
		TP::IntType platforms;
	};
	const auto machine = [](uint8_t value) { return chunk(0x0005, {value}); };
	// The high four bits pick the machine and the low four don't affect the result: 0x20 and 0x21
	// both mean a Model B, and 0x4f is still an Atom. An unknown machine or an empty chunk leaves
	// the full Acorn set, as if there were no machine chunk.
	const Case cases[] = {
	    {"no machine chunk", carrier(1), TP::Acorn},
	    {"an Electron, any keyboard", machine(0x12), TP::AcornElectron},
	    {"a BBC Model A", machine(0x00), TP::BBCModelA},
	    {"a BBC Model B", machine(0x21), TP::BBCModelB},
	    {"a Master", machine(0x30), TP::BBCMaster},
	    {"an Atom", machine(0x4f), TP::AcornAtom},
	    {"an unknown machine", machine(0x50), TP::Acorn},
	    {"the later of two", machine(0x12) + machine(0x20), TP::BBCModelB},
	    {"a machine chunk cut short", chunk(0x0005, {}), TP::Acorn},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		UEF plain(folder.write("plain.uef", uef_header() + test.chunks).string());
		UEF compressed(folder.write("compressed.uef", gzipped(uef_header() + test.chunks)).string());
		// No serialiser has been made at this point, so the platforms must be known without
		// playing the tape.
		EXPECT_EQ(plain.target_platforms(), test.platforms);
		EXPECT_EQ(compressed.target_platforms(), test.platforms);
	}
}

TEST(UEF, CompressedAndPlainTapesPlayTheSamePulses) {
	const Bytes file = uef_of({Block{.data = basic_program()}}, chunk(0x0005, {0x12}));
	TemporaryDirectory folder;
	UEF plain(folder.write("plain.uef", file).string());
	UEF compressed(folder.write("compressed.uef", gzipped(file)).string());

	const auto pulses = pulses_of(plain);
	// Guards the comparison below, which would also hold if both tapes played nothing.
	EXPECT_GT(pulses.size(), 8000u);
	EXPECT_EQ(describe(pulses), describe(pulses_of(compressed)));
}

TEST(UEF, ChunksBecomeCyclesOfTheBaseFrequency) {
	// Chunk words are stored low byte first: 300 becomes 0x2c, 0x01.
	const auto word = [](uint16_t value) { return Bytes{uint8_t(value), uint8_t(value >> 8)}; };
	// Bits as cycles: a 1 two cycles of short halves, a 0 one of long halves, each four times over at 300
	// baud; halves are a quarter of a cycle of the base frequency.
	const auto cycles = [](const std::string &bits, int repeats = 1, uint32_t frequency = 1200) {
		std::string result;
		const auto half = [&](char level, uint32_t length) {
			// The length counts quarters of a cycle. At 1200 a short half is 1/4800 and a long one
			// 2/4800, reduced to 1/2400 because describe reduces its fractions too and the two
			// texts must match.
			Time time(length, frequency * 4);
			time.simplify();
			result += level + std::to_string(time.length) + "/" + std::to_string(time.clock_rate) + " ";
		};
		for(const char bit : bits) {
			// Both kinds of bit last equally long: two cycles of 1/2400 s for a 1, or one of
			// 1/1200 s for a 0.
			for(int c = 0; c < (bit == '1' ? 2 : 1) * repeats; c++) {
				half('L', bit == '1' ? 1 : 2);
				half('H', bit == '1' ? 1 : 2);
			}
		}
		if(!result.empty()) result.pop_back();
		return result;
	};
	// Protection cycles: one cycle a bit, short halves for a 1.
	const auto single_cycles = [](const std::string &bits) {
		std::string result;
		for(const char bit : bits)
			result += bit == '1' ? "L1/4800 H1/4800 " : "L1/2400 H1/2400 ";
		// Removes the last space. Unlike cycles, this needs at least one bit, as pop_back may not
		// be called on an empty string.
		result.pop_back();
		return result;
	};
	struct Case {
		const char *name;
		Bytes chunks;
		std::string pulses;
	};
	// In chunk 0x0102 the first byte says how many bits to drop from the whole body, itself
	// included: {12, 0x05, 0x0a} is 24 bits, less 12, so all of 0x05 and the low half of 0x0a are
	// played. Protection cycles go most significant bit first, and a 'P' marker halves the first
	// or last cycle: 0xa0 with a count of 3 is 101, played as a high half, a full long cycle and a
	// low half. The longest gap equals 4,294,967,295/4,000,000, a full 32-bit count, or about
	// 1,073.7 seconds.
	const Case cases[] = {
	    {"the byte 0x00", chunk(0x0100, {0x00}),
	     "L1/2400 H1/2400 L1/2400 H1/2400 L1/2400 H1/2400 L1/2400 H1/2400 L1/2400 H1/2400 L1/2400 H1/2400 "
	     "L1/2400 H1/2400 L1/2400 H1/2400 L1/2400 H1/2400 L1/4800 H1/4800 L1/4800 H1/4800"},
	    {"bytes in order", chunk(0x0100, {0x01, 0xfe}), cycles(byte_bits(0x01) + byte_bits(0xfe))},
	    {"a 1 at 300 baud", chunk(0x0117, word(300)) + carrier(1), cycles("1", 4)},
	    {"a 0 at 300 baud", chunk(0x0117, word(300)) + chunk(0x0102, {15, 0x00}), cycles("0", 4)},
	    {"back to 1200 baud", chunk(0x0117, word(300)) + chunk(0x0117, word(1200)) + carrier(1), cycles("1")},
	    {"a base frequency of 2400", chunk(0x0113, float_bytes(2400.0f)) + carrier(1), cycles("1", 1, 2400)},
	    {"a base frequency of 1199.5 rounds away from zero", chunk(0x0113, float_bytes(1199.5f)) + carrier(1),
	     cycles("1", 1, 1200)},
	    {"a base frequency below 1 is ignored", chunk(0x0113, float_bytes(0.25f)) + carrier(1), cycles("1")},
	    {"an empty tone and an empty packet chunk", carrier(0) + chunk(0x0104, {8, 'N', 1}) + carrier(1), cycles("1")},
	    {"explicit bits: 16 of 16 dropped", chunk(0x0102, {16, 0xff}) + carrier(1), cycles("1")},
	    {"explicit bits: more dropped than held", chunk(0x0102, {20, 0xff}) + carrier(1), cycles("1")},
	    {"explicit bits: 12 of 24", chunk(0x0102, {12, 0x05, 0x0a}), cycles("101000000101")},
	    {"packets of 7 bits, even parity, 2 stop bits", chunk(0x0104, {7, 'E', 2, 0x81, 0x03}),
	     cycles("0"
	            "1000000"
	            "0"
	            "11"
	            "0"
	            "1100000"
	            "0"
	            "11")},
	    {"packets of 9 bits, odd parity, no stop bit", chunk(0x0104, {9, 'O', 0, 0x01}),
	     cycles("0"
	            "100000000"
	            "0")},
	    {"a tone, a dummy byte and more tone", chunk(0x0111, {1, 0, 2, 0}), cycles("1" + byte_bits(0xaa) + "11")},
	    {"protection cycles with both half markers", chunk(0x0114, {3, 0, 0, 'P', 'P', 0xa0}),
	     "H1/4800 L1/2400 H1/2400 L1/4800"},
	    {"a single marked protection cycle", chunk(0x0114, {1, 0, 0, 'P', 'P', 0x80}), "H1/4800"},
	    {"protection cycles without markers", chunk(0x0114, {2, 0, 0, 0, 0, 0x40}), single_cycles("01")},
	    {"a gap in cycles", chunk(0x0112, word(600)), "Z1/2"},
	    {"a gap in seconds", chunk(0x0116, float_bytes(0.25f)), "Z1/4"},
	    {"gaps of no length are dropped", chunk(0x0112, word(0)) + chunk(0x0116, float_bytes(0.0f)), ""},
	    {"a negative gap is dropped", chunk(0x0116, float_bytes(-1.0f)), ""},
	    {"a gap too long to hold is held as long as can be", chunk(0x0116, float_bytes(1e6f)), "Z858993459/800000"},
	    {"unknown chunks are passed over", chunk(0x0120, {1, 2, 3}) + chunk(0x0000, {'h', 'i', 0}) + carrier(1),
	     cycles("1")},
	    {"a body that claims more than the file holds", Bytes{0x00, 0x01, 0xff, 0xff, 0xff, 0xff, 0x12, 0x34},
	     cycles(byte_bits(0x12) + byte_bits(0x34))},
	    {"protection cycles that claim more than the file holds",
	     Bytes{0x14, 0x01, 6, 0, 0, 0} + Bytes{0xff, 0xff, 0xff, 0, 0, 0x55}, single_cycles("01010101")},
	    {"a chunk header cut short", carrier(1) + Bytes{0x00, 0x01, 0x01}, cycles("1")},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(describe(pulses_of(uef_header() + test.chunks)), test.pulses);
	}
}

TEST(UEF, ALongToneIsPlayedWhole) {
	// 65,535 units at 300 baud: over a million pulses from eight bytes of chunk.
	const auto pulses = pulses_of(uef_header() + chunk(0x0117, {0x2c, 0x01}) + carrier(0xffff) + chunk(0x0112, {1, 0}));
	// At 300 baud a unit of tone is a 1 bit of eight cycles, or 16 pulses, which makes 1,048,560;
	// the extra one is the gap. That gap lasts 1/1200 s, so pulses_of doesn't take it for the end,
	// and it shows that the chunk after the tone was reached.
	ASSERT_EQ(pulses.size(), 65535u * 16 + 1);
	EXPECT_EQ(pulses.front().type, Pulse::Low);
	// The last pulse of the tone is high, so it ends on a complete cycle.
	EXPECT_EQ(pulses[pulses.size() - 2].type, Pulse::High);
	EXPECT_EQ(pulses.back().type, Pulse::Zero);
}

TEST(UEF, ResetRestartsTheChunksButKeepsTheLastBaseFrequency) {
	TemporaryDirectory folder;
	UEF tape(folder.write("tape.uef", uef_header() + carrier(1) + chunk(0x0113, float_bytes(2400.0f)) + carrier(1))
	             .string());
	// One serialiser serves both passes, since what survives a reset can only be seen on the same
	// object.
	auto serialiser = tape.format_serialiser();

	const auto first = all_pulses(*serialiser);
	ASSERT_EQ(first.size(), 9u); // Eight, then the silence that marks the end.
	EXPECT_EQ(first[0].length, Time(1, 4800));
	EXPECT_EQ(first[4].length, Time(1, 9600));

	serialiser->reset();
	const auto second = all_pulses(*serialiser);
	ASSERT_EQ(second.size(), 9u);
	// The first tone comes before the frequency chunk, yet now plays at 2400: the reset went back
	// to the first chunk without restoring 1200.
	EXPECT_EQ(second[0].length, Time(1, 9600));
	EXPECT_EQ(second[4].length, Time(1, 9600));
}

TEST(UEF, ACompressedStreamInflatesNoFurtherThanTheLimit) {
	// A machine chunk past the limit is never read; the same chunk within it is.
	const auto file_with_padding = [](size_t padding) {
		// The padding goes before the machine chunk, so its size decides whether that chunk falls
		// within the limit. Zeros also compress well, which keeps the file on disk small.
		Bytes file = uef_header() + chunk(0x0000, Bytes(padding, 0)) + chunk(0x0005, {0x12});
		return gzipped(file);
	};
	TemporaryDirectory folder;
	UEF short_tape(folder.write("short.uef", file_with_padding(1024)).string());
	EXPECT_EQ(short_tape.target_platforms(), TP::AcornElectron);
	// With this much padding the headers alone push the machine chunk past the limit. The tape
	// must still open, only without a machine to narrow its platforms.
	UEF long_tape(folder.write("long.uef", file_with_padding(UEF::MaximumInflatedSize)).string());
	EXPECT_EQ(long_tape.target_platforms(), TP::Acorn);
}

TEST(UEF, PulsesTakenInBatchesAreThoseTakenOneAtATime) {
	// Every kind of signal chunk, with slices cut inside long packets and tones, at both rates and two
	// base frequencies; the tape ends on a chunk header cut short.
	const Bytes packet{255, 'O', 255, 0x12, 0x00, 0xff, 0x80};
	// The first 0x0117 chunk switches to 300 baud and the second (0xb0, 0x04) back to 1200, so the
	// order matters: the 2000 unit tone is played at 300 baud and at the 2400 base frequency.
	const Bytes file = uef_header() + carrier(3000) + chunk(0x0100, {0x2a, 0x55, 0xff}) + chunk(0x0104, packet) +
	                   chunk(0x0111, {0x10, 0x02, 0x00, 0x03}) + chunk(0x0112, {0x58, 0x02}) +
	                   chunk(0x0117, {0x2c, 0x01}) + chunk(0x0104, packet) + chunk(0x0102, {3, 0x5a, 0xc3}) +
	                   chunk(0x0113, float_bytes(2400.0f)) + carrier(2000) + chunk(0x0117, {0xb0, 0x04}) +
	                   chunk(0x0114, {12, 0, 0, 'P', 'P', 0xa5, 0x3c}) + chunk(0x0116, float_bytes(0.5f)) +
	                   chunk(0x0100, {0x00}) + Bytes{0x10, 0x01};
	TemporaryDirectory folder;
	UEF tape(folder.write("tape.uef", file).string());
	// The two tones alone come to 3000 * 4 + 2000 * 16 = 44,000 pulses, so a total at or below
	// 40,000 would mean that playback stopped early. The batch sizes run from a single pulse to
	// thousands, so that batches end at many different places within the chunks.
	EXPECT_GT(expect_batches_match_single_pulses(tape, {1, 7, 64, 5000}), 40'000u);
}
