#include "storage/tape/formats/K7.hpp"
#include "storage/tape/formats/LEP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ThomsonTapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Storage::Tape;
using TapeFixtures::all_pulses;
using Pulse = Tape::Pulse;
using Storage::Time;

namespace {

// The bytes of an MO recording, read back by the lengths of its half-waves, checking as it goes that
// every bit starts with a change of level and that a 1's two halves differ in level.
std::vector<uint8_t> mo_bytes(const std::vector<Pulse> &pulses) {
	std::vector<uint8_t> bytes;
	int bits = 0, value = 0;
	Pulse::Type level = pulses.empty() ? Pulse::High : Pulse::Type(pulses[0].type ^ 1);
	for(size_t index = 0; index < pulses.size(); index++) {
		EXPECT_NE(pulses[index].type, level) << "bit " << bytes.size() * 8 + size_t(bits) << " starts without a change";
		if(pulses[index].length == Time(1, 1200)) {
			value <<= 1;
		} else {
			EXPECT_EQ(pulses[index].length, Time(1, 2400));
			++index;
			if(index == pulses.size()) break;
			EXPECT_EQ(pulses[index].length, Time(1, 2400));
			EXPECT_NE(pulses[index].type, pulses[index - 1].type);
			value = (value << 1) | 1;
		}
		level = pulses[index].type;
		if(++bits == 8) {
			bytes.push_back(uint8_t(value));
			bits = value = 0;
		}
	}
	return bytes;
}

std::vector<uint8_t> repeated(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

std::vector<Pulse> play(Tape &tape, TargetPlatform::IntType platforms = ~TargetPlatform::IntType(0)) {
	std::vector<Pulse> pulses;
	auto serialiser = tape.serialiser(platforms);
	while(!serialiser->is_at_end() && pulses.size() < 1'000'000)
		pulses.push_back(serialiser->get_next_pulse());
	// The pulse taken as the end is found is a second of silence.
	if(!pulses.empty() && pulses.back().type == Pulse::Zero) pulses.pop_back();
	return pulses;
}

} // namespace

TEST(K7, LeadInBeforeTheFirstByteAndAGapAfterEachBlock) {
	using ThomsonTapes::operator+;
	TemporaryDirectory directory;
	const std::vector<uint8_t> after_block = repeated(50, 0x01) + std::vector<uint8_t>{0xff};
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<uint8_t> played;
	};
	const std::vector<Case> cases = {
	    {"one block",
	     {0x3c, 0x5a, 0x00, 0x03, 0x55, 0x66},
	     repeated(10, 0x01) + std::vector<uint8_t>{0x3c, 0x5a, 0x00, 0x03, 0x55, 0x66} + after_block},
	    // A length of 1 counts 255 data bytes and the checksum.
	    {"length byte 1", std::vector<uint8_t>{0x3c, 0x5a, 0x01, 0x01} + repeated(256, 0x3c),
	     repeated(10, 0x01) + std::vector<uint8_t>{0x3c, 0x5a, 0x01, 0x01} + repeated(256, 0x3c) + after_block},
	    // The sync may straddle anything before it; bytes outside blocks are copied as they stand.
	    {"noise and two blocks",
	     std::vector<uint8_t>{0x11, 0x3c} + ThomsonTapes::block(0x01, {0x22}) + std::vector<uint8_t>{0x5a} +
	         ThomsonTapes::block(0xff, {}),
	     repeated(10, 0x01) + std::vector<uint8_t>{0x11, 0x3c} + ThomsonTapes::block(0x01, {0x22}) +
	         repeated(50, 0x01) + std::vector<uint8_t>{0x5a} + ThomsonTapes::block(0xff, {}) + after_block},
	    {"no block at all", {0x12, 0x34}, repeated(10, 0x01) + std::vector<uint8_t>{0x12, 0x34, 0xff}},
	};
	for(const auto &test : cases) {
		K7 tape(directory.write("tape.k7", test.file).string());
		EXPECT_EQ(mo_bytes(play(tape)), test.played) << test.name;
		// Those bytes, as the tape says it plays them; the first few of them.
		EXPECT_EQ(tape.played_bytes(100'000), test.played) << test.name;
		EXPECT_EQ(tape.played_bytes(12), std::vector<uint8_t>(test.played.begin(), test.played.begin() + 12))
		    << test.name;
	}
}

TEST(K7, ARewindPlaysTheTapeAgainFromItsStart) {
	// Rewound just after a 0x3C has been played, a tape that starts 0x5A has no block sync there: bytes
	// played before the rewind are no part of the tape played after it.
	using ThomsonTapes::operator+;
	TemporaryDirectory directory;
	const std::vector<uint8_t> bytes = {0x5a, 0x3c, 0x03, 0x07, 0x08, 0x09};
	K7 tape(directory.write("tape.k7", bytes).string());
	const auto serialiser = tape.format_serialiser();
	// The lead-in, 0x5A and the first half-wave of 0x3C.
	for(int pulse = 0; pulse < 10 * 9 + 12 + 1; pulse++)
		serialiser->get_next_pulse();
	serialiser->reset();
	std::vector<Pulse> pulses;
	while(!serialiser->is_at_end())
		pulses.push_back(serialiser->get_next_pulse());
	pulses.pop_back();
	EXPECT_EQ(mo_bytes(pulses), repeated(10, 0x01) + bytes + std::vector<uint8_t>{0xff});
}

TEST(K7, ByteShapesAndRewind) {
	TemporaryDirectory directory;
	K7 tape(directory.write("tape.k7", {0x80}).string());
	auto serialiser = tape.serialiser();
	const auto first = play(tape);

	// 0x80 after the ten lead-in bytes: a short pair, then seven single long half-waves.
	const size_t lead_in = 10 * (7 + 2);
	ASSERT_GE(first.size(), lead_in + 9);
	EXPECT_EQ(first[lead_in].length, Time(1, 2400));
	EXPECT_EQ(first[lead_in + 1].length, Time(1, 2400));
	for(size_t index = lead_in + 2; index < lead_in + 9; index++)
		EXPECT_EQ(first[index].length, Time(1, 1200));

	// A rewind plays the same lengths again (the level may start either way).
	for(size_t c = 0; c < 30; c++)
		serialiser->get_next_pulse();
	serialiser->reset();
	std::vector<Pulse> again;
	while(!serialiser->is_at_end())
		again.push_back(serialiser->get_next_pulse());
	again.pop_back();
	ASSERT_EQ(again.size(), first.size());
	for(size_t index = 0; index < again.size(); index++)
		EXPECT_EQ(again[index].length, first[index].length);
}

TEST(K7, TOBytesHaveStartAndStopBits) {
	TemporaryDirectory directory;
	K7 tape(directory.write("tape.k7", {0x3c}).string());
	const auto pulses = play(tape, TargetPlatform::ThomsonTO);

	// Bits back from the bursts: a bit of five cycles is a 0, of seven a 1; each 70/63000 s long.
	std::vector<int> bits;
	for(size_t index = 0; index < pulses.size();) {
		const Time half = pulses[index].length;
		const int cycles = half == Time(7, 63000) ? 5 : 7;
		ASSERT_TRUE(half == Time(7, 63000) || half == Time(5, 63000));
		for(int c = 0; c < cycles; c++, index += 2) {
			ASSERT_LT(index + 1, pulses.size());
			EXPECT_EQ(pulses[index].type, Pulse::Low);
			EXPECT_EQ(pulses[index + 1].type, Pulse::High);
			EXPECT_EQ(pulses[index].length, half);
			EXPECT_EQ(pulses[index + 1].length, half);
		}
		bits.push_back(cycles == 7);
	}

	// Lead-in, the byte, then the 0xFF read at the end: eleven bits each, least significant first.
	ASSERT_EQ(bits.size(), 12u * 11u);
	for(size_t byte = 0; byte < 12; byte++) {
		const int expected = byte < 10 ? 0x01 : byte == 10 ? 0x3c : 0xff;
		int value = 0;
		EXPECT_EQ(bits[byte * 11], 0);
		for(int bit = 0; bit < 8; bit++)
			value |= bits[byte * 11 + 1 + size_t(bit)] << bit;
		EXPECT_EQ(value, expected) << byte;
		EXPECT_EQ(bits[byte * 11 + 9], 1);
		EXPECT_EQ(bits[byte * 11 + 10], 1);
	}
}

TEST(LEP, EachByteIsAHalfWave) {
	TemporaryDirectory directory;
	LEP tape(directory.write("tape.lep", {0x05, 0xfb, 0x00, 0x80, 0x7f}).string());
	const std::vector<Pulse> expected = {
	    {Pulse::High, Time(5, 20000)},  {Pulse::Low, Time(5, 20000)},
	    {Pulse::Low, Time(127, 20000)}, // A zero byte keeps the level.
	    {Pulse::Low, Time(128, 20000)}, {Pulse::High, Time(127, 20000)},
	    {Pulse::Low, Time(1, 20000)}, // The 0xFF read at the end.
	};
	const auto pulses = play(tape);
	ASSERT_EQ(pulses.size(), expected.size());
	for(size_t index = 0; index < pulses.size(); index++) {
		EXPECT_EQ(pulses[index].type, expected[index].type) << index;
		EXPECT_EQ(pulses[index].length, expected[index].length) << index;
	}
}

TEST(LEP, PlaysAlikePulseByPulseAndInBatches) {
	// A recording longer than the file is read at a time, with runs that keep the level: each byte's
	// half-wave, then the short low one read past the end, whether taken one at a time or in batches
	// of any size after a rewind.
	std::vector<uint8_t> bytes(10'000);
	uint32_t seed = 0x6b43a9b5;
	for(auto &byte : bytes) {
		seed = seed * 1664525 + 1013904223;
		byte = (seed >> 24) < 40 ? 0 : uint8_t(seed >> 16);
	}
	// A first byte that keeps the level holds the tape's starting level, after a rewind too.
	bytes[0] = 0;
	std::vector<Pulse> expected;
	Pulse::Type level = Pulse::High;
	for(const uint8_t byte : bytes) {
		if(byte) level = byte & 0x80 ? Pulse::Low : Pulse::High;
		const int magnitude = byte ? std::abs(int(int8_t(byte))) : 127;
		expected.emplace_back(level, Time(uint32_t(magnitude), 20000));
	}
	expected.emplace_back(Pulse::Low, Time(1, 20000));

	TemporaryDirectory directory;
	LEP tape(directory.write("tape.lep", bytes).string());
	const auto same = [](const std::vector<Pulse> &lhs, const std::vector<Pulse> &rhs) {
		return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin(), [](Pulse a, Pulse b) {
			       return a.type == b.type && a.length.length == b.length.length &&
			              a.length.clock_rate == b.length.clock_rate;
		       });
	};
	const auto serialiser = tape.format_serialiser();
	std::vector<Pulse> single;
	while(!serialiser->is_at_end())
		single.push_back(serialiser->get_next_pulse());
	EXPECT_TRUE(same(single, expected));
	for(const size_t batch : {size_t(1), size_t(7), size_t(4096), size_t(5000), size_t(20000)}) {
		serialiser->reset();
		std::vector<Pulse> batched, buffer(batch);
		while(const size_t taken = serialiser->get_next_pulses(buffer.data(), batch))
			batched.insert(batched.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(taken));
		EXPECT_TRUE(same(batched, expected)) << batch << " at a time";
	}
}

TEST(ThomsonTapes, EmptyFilesAndFoldersAreRefused) {
	TemporaryDirectory directory;
	const auto empty = directory.write("empty.k7", {}).string();
	EXPECT_THROW(K7{empty}, K7::Error);
	EXPECT_THROW(LEP{empty}, LEP::Error);
	std::filesystem::create_directories(directory / "folder.k7");
	EXPECT_ANY_THROW(K7{(directory / "folder.k7").string()});
	EXPECT_ANY_THROW(LEP{(directory / "folder.k7").string()});
	EXPECT_THROW(K7{(directory / "missing.k7").string()}, Storage::FileHolder::Error);
}
