#include "storage/tape/formats/CoCoCAS.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/CoCoTapes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace Storage::Tape;
using namespace CoCoTapes;
using Pulse = Tape::Pulse;
using Storage::Time;

namespace {

using Bytes = std::vector<uint8_t>;

// The file's bits moved `shift` places later, least significant first.
Bytes shifted(const Bytes &bytes, int shift) {
	Bytes result(bytes.size() + 1, 0);
	for(size_t index = 0; index < bytes.size(); index++) {
		result[index] |= uint8_t(bytes[index] << shift);
		result[index + 1] |= uint8_t(bytes[index] >> (8 - shift));
	}
	return result;
}

std::vector<Bytes> blocks_of(const CoCoCAS &tape) {
	std::vector<Bytes> blocks;
	for(size_t index = 0; index < tape.block_count(); index++)
		blocks.push_back(tape.block(index));
	return blocks;
}

// The bytes played, read back from the cycles: a Low then High pulse of 1/4800 s each is a 1, of 1/2400 s a 0.
Bytes played_bytes(Tape &tape, size_t &pulse_count) {
	auto serialiser = tape.serialiser();
	Bytes bytes;
	int value = 0, bits = 0;
	pulse_count = 0;
	while(true) {
		const auto low = serialiser->get_next_pulse();
		if(low.type == Pulse::Zero) break;
		const auto high = serialiser->get_next_pulse();
		pulse_count += 2;
		EXPECT_EQ(low.type, Pulse::Low);
		EXPECT_EQ(high.type, Pulse::High);
		EXPECT_EQ(low.length, high.length);
		EXPECT_TRUE(low.length == Time(1, 4800) || low.length == Time(1, 2400));
		value |= (low.length == Time(1, 4800)) << bits;
		if(++bits == 8) {
			bytes.push_back(uint8_t(value));
			value = bits = 0;
		}
	}
	EXPECT_TRUE(serialiser->is_at_end());
	EXPECT_EQ(bits, 0);
	return bytes;
}

} // namespace

TEST(CoCoCAS, BlocksFoundAtAnyAlignment) {
	TemporaryDirectory directory;
	const Bytes one = {0x3c, 0x00, 0x02, 0x41, 0x42, 0x85};
	const Bytes plain = Bytes(128, 0x55) + one + Bytes{0x55};
	Bytes bad_then_good = block(0x01, {1, 2, 3});
	bad_then_good.back() ^= 1;
	bad_then_good = bad_then_good + block(0x01, {4, 5});

	struct Case {
		const char *name;
		Bytes file;
		std::vector<Bytes> blocks;
	};
	const std::vector<Case> cases = {
	    {"one block", plain, {one}},
	    {"shifted by three bits", shifted(plain, 3), {one}},
	    {"shifted by seven bits", shifted(plain, 7), {one}},
	    {"a bad checksum drops its block only", bad_then_good, {{0x3c, 0x01, 0x02, 4, 5, 0x0c}}},
	    {"length 0: checksum is the type", block(0x05, {}, 2), {{0x3c, 0x05, 0x00, 0x05}}},
	    // A checksum of 0x3C is the sync of a block that follows at once.
	    {"checksum doubles as a sync",
	     Bytes{0x3c, 0x01, 0x01, 0x3a, 0x3c, 0x07, 0x00, 0x07},
	     {{0x3c, 0x01, 0x01, 0x3a, 0x3c}, {0x3c, 0x07, 0x00, 0x07}}},
	    {"a block cut off ends the search",
	     block(0x02, {9}) + Bytes{0x3c, 0x01, 0x05, 1, 2},
	     {{0x3c, 0x02, 0x01, 9, 0x0c}}},
	};
	for(const auto &test : cases) {
		CoCoCAS tape(directory.write("tape.cas", test.file).string());
		EXPECT_EQ(blocks_of(tape), test.blocks) << test.name;
	}

	// The sync at every bit position of the first dozen bytes, and last in the file; the search for it
	// takes several positions at a time.
	const Bytes last = {0x3c, 0x00, 0x00, 0x00};
	for(size_t prefix = 0; prefix < 12; prefix++) {
		for(int shift = 0; shift < 8; shift++) {
			const Bytes file = shift ? shifted(Bytes(prefix, 0) + last, shift) : Bytes(prefix, 0) + last;
			CoCoCAS tape(directory.write("tape.cas", file).string());
			EXPECT_EQ(blocks_of(tape), std::vector<Bytes>{last}) << prefix << " bytes, shift " << shift;
		}
	}
}

TEST(CoCoCAS, BlocksInNoiseAreThoseABitByBitSearchFinds) {
	// Noise with blocks planted at each of the eight alignments, against the search done the slow way:
	// every bit position in turn, each candidate's checksum summed byte by byte. A false sync in the
	// noise whose checksum holds by chance is a block too.
	const auto bit_by_bit = [](const Bytes &file) {
		const auto byte_at = [&](size_t bit) {
			int value = 0;
			for(size_t index = 0; index < 8; index++)
				value |= ((file[(bit + index) / 8] >> ((bit + index) % 8)) & 1) << index;
			return uint8_t(value);
		};
		const size_t bits = file.size() * 8;
		std::vector<Bytes> blocks;
		for(size_t position = 0; position + 24 <= bits;) {
			if(byte_at(position) != 0x3c) {
				++position;
				continue;
			}
			const size_t length = byte_at(position + 16);
			if(position + (length + 4) * 8 > bits) break;
			Bytes found;
			uint8_t sum = 0;
			for(size_t index = 0; index < length + 4; index++) {
				found.push_back(byte_at(position + index * 8));
				if(index && index < length + 3) sum = uint8_t(sum + found.back());
			}
			if(sum != found.back()) {
				++position;
				continue;
			}
			blocks.push_back(found);
			position += (length + 3) * 8;
		}
		return blocks;
	};

	TemporaryDirectory directory;
	std::mt19937 random(1980);
	for(int trial = 0; trial < 8; trial++) {
		Bytes file;
		for(int part = 0; part < 8; part++) {
			Bytes noise(size_t(random() % 3000));
			for(auto &byte : noise)
				byte = uint8_t(random());
			Bytes data(size_t(random() % 256));
			for(auto &byte : data)
				byte = uint8_t(random());
			file = file + noise + shifted(block(uint8_t(random()), data, 2), (trial + part) % 8);
		}
		SCOPED_TRACE(trial);
		const auto expected = bit_by_bit(file);
		// Most of the planted blocks: a false sync whose length runs past the end of the file ends the
		// search early.
		EXPECT_GE(expected.size(), 6u);
		CoCoCAS tape(directory.write("tape.cas", file).string());
		EXPECT_EQ(blocks_of(tape), expected);
	}
}

TEST(CoCoCAS, EachBlockPlaysAfterItsLeader) {
	TemporaryDirectory directory;
	const Bytes first = {0x3c, 0x00, 0x02, 0x41, 0x42, 0x85};
	const Bytes second = {0x3c, 0xff, 0x00, 0xff};
	const Bytes leader(150, 0x55);

	size_t pulses = 0;
	CoCoCAS one(directory.write("one.cas", Bytes(128, 0x55) + first + Bytes{0x55}).string());
	EXPECT_EQ(played_bytes(one, pulses), leader + first);
	EXPECT_EQ(pulses, 2496u);

	CoCoCAS two(directory.write("two.cas", Bytes(3, 0x55) + first + Bytes(7, 0x55) + second).string());
	EXPECT_EQ(played_bytes(two, pulses), leader + first + leader + second);
}

TEST(CoCoCAS, PlaysAlikePulseByPulseAndInBatches) {
	// Every byte played, leaders included, is sixteen pulses; then one of silence brings the end. Taken
	// one at a time, asking for the end before each, or in batches of any size, cutting bytes anywhere.
	TemporaryDirectory directory;
	const Bytes first = {0x3c, 0x00, 0x02, 0x41, 0xbe, 0x01};
	const Bytes second = {0x3c, 0x81, 0x01, 0x7e, 0x00};
	CoCoCAS tape(directory.write("tape.cas", Bytes(5, 0x55) + first + Bytes{0x12, 0x34} + second).string());

	std::vector<Pulse> expected;
	for(const uint8_t byte : tape.played_bytes(SIZE_MAX)) {
		for(int bit = 0; bit < 8; bit++) {
			const Time length = (byte >> bit) & 1 ? Time(1, 4800) : Time(1, 2400);
			expected.emplace_back(Pulse::Low, length);
			expected.emplace_back(Pulse::High, length);
		}
	}
	expected.emplace_back(Pulse::Zero, Time(1, 1));
	ASSERT_EQ(expected.size(), (2 * CoCoCAS::LeaderLength + first.size() + second.size()) * 16 + 1);

	const auto same = [](const std::vector<Pulse> &lhs, const std::vector<Pulse> &rhs) {
		return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin(), [](Pulse a, Pulse b) {
			       return a.type == b.type && a.length.length == b.length.length &&
			              a.length.clock_rate == b.length.clock_rate;
		       });
	};
	const auto serialiser = tape.format_serialiser();
	for(int pass = 0; pass < 2; pass++) {
		std::vector<Pulse> single;
		while(!serialiser->is_at_end())
			single.push_back(serialiser->get_next_pulse());
		EXPECT_TRUE(same(single, expected)) << "pass " << pass;
		EXPECT_EQ(serialiser->get_next_pulse().type, Pulse::Zero);
		serialiser->reset();
	}
	for(const size_t batch : {size_t(1), size_t(5), size_t(16), size_t(17), size_t(256), size_t(100000)}) {
		serialiser->reset();
		std::vector<Pulse> batched, buffer(batch);
		while(const size_t taken = serialiser->get_next_pulses(buffer.data(), batch))
			batched.insert(batched.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(taken));
		EXPECT_TRUE(same(batched, expected)) << batch << " at a time";
		EXPECT_TRUE(serialiser->is_at_end());
	}
}

TEST(CoCoCAS, FilesWithoutAnIntactBlockAreRefused) {
	TemporaryDirectory directory;
	const std::vector<std::pair<const char *, Bytes>> refused = {
	    {"empty", {}},
	    {"leader only", Bytes(300, 0x55)},
	    {"a block with a bad checksum", Bytes{0x3c, 0x01, 0x01, 0x00, 0x00}},
	    {"a block cut off", Bytes{0x3c, 0x01, 0x03, 0x00}},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(CoCoCAS(directory.write("bad.cas", bytes).string()), CoCoCAS::Error) << name;
	}

	// Longer than any cassette: refused without being read.
	const auto huge = directory.write("huge.cas", block(0x01, {1}));
	std::filesystem::resize_file(huge, 1'000'000'000);
	EXPECT_THROW(CoCoCAS(huge.string()), CoCoCAS::Error);
}
