#include "storage/tape/formats/OricTAP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/OricTapes.hpp"

#include <gtest/gtest.h>

using namespace Storage::Tape;
using namespace OricTapes;

namespace {

// What a tape plays, as 13-bit words and, between them, a gap (-1 for each run of gap pulses).
std::vector<int> played(Tape &tape) {
	auto serialiser = tape.serialiser();
	std::vector<int> words;
	int word = 0, bits = 0;
	bool in_gap = false;
	for(size_t count = 0; !serialiser->is_at_end() && count < 1'000'000; count++) {
		const auto pulse = serialiser->get_next_pulse();
		if(pulse.type == Pulse::Zero) {
			EXPECT_EQ(pulse.length, Time(1, 1));
			continue;
		}
		if(pulse.length == Time(100, 4800)) {
			if(!in_gap) words.push_back(-1);
			in_gap = true;
			continue;
		}
		in_gap = false;
		EXPECT_EQ(pulse.type, Pulse::Low);
		EXPECT_EQ(pulse.length, Time(1, 4800));
		const auto high = serialiser->get_next_pulse();
		EXPECT_EQ(high.type, Pulse::High);
		EXPECT_TRUE(high.length == Time(1, 4800) || high.length == Time(2, 4800));
		word |= (high.length == Time(1, 4800)) << bits;
		if(++bits == 13) {
			words.push_back(word);
			word = bits = 0;
		}
	}
	EXPECT_TRUE(serialiser->is_at_end());
	return words;
}

std::vector<int> words_of(const std::vector<uint8_t> &bytes) {
	std::vector<int> words;
	for(const uint8_t byte : bytes)
		words.push_back(word(byte));
	return words;
}

std::vector<int> operator+(std::vector<int> lhs, const std::vector<int> &rhs) {
	lhs.insert(lhs.end(), rhs.begin(), rhs.end());
	return lhs;
}

std::vector<int> lead_in() { return words_of(std::vector<uint8_t>(258, 0x16)) + words_of({0x24}); }

} // namespace

TEST(OricTAP, WordsAreFramedAndParityChecked) {
	EXPECT_EQ(OricTapes::word(0x00), 0x1c00);
	EXPECT_EQ(OricTapes::word(0x01), 0x1e02);
}

TEST(OricTAP, FilesPlayWithTheROMsLeadInAndGap) {
	TemporaryDirectory directory;
	const std::vector<uint8_t> header = {0x00, 0x00, 0x80, 0xc7, 0x05, 0x03, 0x05, 0x00, 0x00, 'A', 0x00};

	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<int> words;
	};
	std::vector<uint8_t> two = tap_file("A", 0x80, 0xc7, 0x0500, {0x16, 0x16, 0x16, 0x41}, 40);
	const auto second = tap_file("B", 0x00, 0x00, 0x0600, {0x42});
	two.insert(two.end(), second.begin(), second.end());
	const std::vector<uint8_t> second_header = {0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 'B', 0x00};

	const std::vector<Case> cases = {
	    // Three syncs of the file's own become 258; the end of the file is sent as 0xFF.
	    {"one file", tap_file("A", 0x80, 0xc7, 0x0500, {1, 2, 3, 4}),
	     lead_in() + words_of(header) + std::vector<int>{-1} + words_of({1, 2, 3, 4, 0xff})},
	    // Syncs within the stated length are data; one after it starts the next file's lead-in.
	    {"two files", two,
	     lead_in() + words_of(header) + std::vector<int>{-1} + words_of({0x16, 0x16, 0x16, 0x41, 0x16}) + lead_in() +
	         words_of(second_header) + std::vector<int>{-1} + words_of({0x42, 0xff})},
	    // A file cut short in its data ends with the file, as any file does; so does one whose header
	    // claims 64 KB of data from a single byte.
	    {"data cut short",
	     [] {
		     auto file = tap_file("A", 0x80, 0xc7, 0x0500, {1, 2, 3, 4});
		     file.resize(file.size() - 2);
		     return file;
	     }(),
	     lead_in() + words_of(header) + std::vector<int>{-1} + words_of({1, 2, 0xff})},
	    {"a length the file doesn't hold",
	     [] {
		     auto file = tap_file("A", 0x80, 0xc7, 0x0000, {1});
		     file[8] = file[9] = 0xff;
		     return file;
	     }(),
	     lead_in() + words_of({0x00, 0x00, 0x80, 0xc7, 0xff, 0xff, 0x00, 0x00, 0x00, 'A', 0x00}) +
	         std::vector<int>{-1} + words_of({1, 0xff})},
	};
	for(const auto &test : cases) {
		OricTAP tape(directory.write("tape.tap", test.file).string());
		EXPECT_EQ(played(tape), test.words) << test.name;
	}
}

TEST(OricTAP, FilesThatDontBeginAsTapesAreRefused) {
	TemporaryDirectory directory;
	const auto good = tap_file("A", 0x00, 0x00, 0x0500, {1});
	EXPECT_NO_THROW(OricTAP(directory.write("good.tap", good).string()));

	const std::vector<std::pair<const char *, std::vector<uint8_t>>> refused = {
	    {"two syncs", std::vector<uint8_t>(good.begin() + 1, good.end())},
	    {"no 0x24", {0x16, 0x16, 0x16, 0x16, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
	    {"syncs only", std::vector<uint8_t>(100, 0x16)},
	    {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
	    {"empty", {}},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(OricTAP(directory.write("bad.tap", bytes).string()), OricTAP::Error) << name;
	}
}

TEST(OricTAP, PulsesTakenInBatchesAreThoseTakenOneByOne) {
	// Two files, with a gap between each header and its data, the second cut short in its data.
	TemporaryDirectory directory;
	auto file = tap_file("A", 0x80, 0xc7, 0x0500, {0x16, 0x16, 0x41}, 5);
	const auto second = tap_file("B", 0x00, 0x00, 0x0600, {1, 2, 3});
	file.insert(file.end(), second.begin(), second.end() - 1);
	OricTAP tape(directory.write("tape.tap", file).string());
	// Two lead-ins of 259 words, two headers of 11 and the data and end words, each 26 pulses; two gaps
	// of eight; and the silence that ends the tape.
	EXPECT_EQ(TapeFixtures::expect_batches_match_single_pulses(tape, {1, 7, 26, 64, 1000}),
	          (2 * 259 + 2 * 11 + 4 + 3) * 26 + 2 * 8 + 1);
}
