/*
 * Checks the bit string against std::vector<bool>, which serves as the model: a test builds both
 * from the same repeatable pattern, applies one operation to each and compares the results. The
 * comparison helper also looks at the underlying 64-bit words, since stray bits there would not
 * show through indexing. Lengths are chosen around multiples of 64, where an operation has to
 * split or join words.
 */
#include "storage/disk/BitString.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Storage::Disk::BitString;

namespace {

// A reproducible pattern of `count` bits; each seed gives a different one.
std::vector<bool> pattern(size_t count, uint32_t seed) {
	std::vector<bool> bits;
	// Unsigned arithmetic wraps by definition, so a seed gives the same bits on any platform with
	// a 32-bit unsigned int.
	uint32_t state = seed * 2654435761u + 1;
	for(size_t c = 0; c < count; ++c) {
		state = state * 1103515245u + 12345u;
		// The low bits of a power-of-two generator repeat quickly (bit 0 merely alternates), so
		// bit 16 is taken: its period of 2^17 is far longer than any pattern here.
		bits.push_back((state >> 16) & 1);
	}
	return bits;
}

// Checks every bit, the size and that the bits past the end of the last word are clear (which equality
// and searching rely on).
void expect_bits(const BitString &actual, const std::vector<bool> &expected) {
	// A failed ASSERT leaves this helper but not the calling test. It has to come first, as the
	// loop below indexes both sides up to the expected size.
	ASSERT_EQ(actual.size(), expected.size());
	for(size_t c = 0; c < expected.size(); ++c)
		ASSERT_EQ(actual[c], expected[c]) << "bit " << c;
	ASSERT_EQ(actual.words().size(), (expected.size() + 63) / 64);
	// A multiple of 64 has no spare bits, and for length 0 there is no last word to look at.
	if(expected.size() & 63) {
		// The first bit of a string is the top bit of its word, so shifting left by the bits in
		// use leaves the unused ones: at 65 bits, a shift by 1 discards bit 64 and leaves 63 that
		// must be zero.
		EXPECT_EQ(actual.words().back() << (expected.size() & 63), 0u) << "bits past the end are set";
	}
}

// Lengths either side of word edges.
constexpr size_t lengths[] = {0, 1, 7, 63, 64, 65, 127, 128, 129, 200};

} // namespace

TEST(StorageBitString, AppendsValuesAcrossWordEdges) {
	for(const size_t length : lengths) {
		for(const int count : {1, 8, 16, 63, 64}) {
			SCOPED_TRACE(testing::Message() << length << " bits, then " << count);
			const uint64_t value = 0xa5c3'9617'f00f'1e2dull | 1; // Bits set above `count` must be ignored.
			auto expected = pattern(length, 1);
			BitString bits(expected);
			bits.append_bits(value, count);
			// Values go in most significant bit first, so the model is filled from bit count - 1
			// downwards.
			for(int bit = count - 1; bit >= 0; --bit)
				expected.push_back((value >> bit) & 1);
			expect_bits(bits, expected);

			// And read back from where they went.
			const uint64_t mask = count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
			// The value comes back right-aligned: 8 bits give 0x2d and 16 give 0x1e2d. The mask
			// treats 64 apart because shifting a 64-bit value by 64 is undefined.
			EXPECT_EQ(bits.bits_at(length, count), value & mask);
		}
	}
}

TEST(StorageBitString, AppendsUnalignedRangesOfAnother) {
	const auto source_bits = pattern(300, 2);
	const BitString source(source_bits);
	for(const size_t length : lengths) {
		for(const size_t first : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65)}) {
			// The largest case, 235 bits from 65, ends exactly at the source's 300th bit.
			for(const size_t count :
			    {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(130), size_t(235)}) {
				SCOPED_TRACE(testing::Message() << length << " bits, then " << count << " from " << first);
				auto expected = pattern(length, 3);
				BitString bits(expected);
				bits.append(source, first, count);
				expected.insert(expected.end(), source_bits.begin() + std::ptrdiff_t(first),
				                source_bits.begin() + std::ptrdiff_t(first + count));
				expect_bits(bits, expected);
				EXPECT_EQ(bits.slice(length, count), source.slice(first, count));
			}
		}
	}
}

TEST(StorageBitString, RotatesRightByAnyAmount) {
	for(const size_t length : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(200)}) {
		// Amounts at or above the length must wrap: length + 1 acts as a rotation by one, or by
		// none when the length is 1.
		for(const size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), length, length + 1}) {
			SCOPED_TRACE(testing::Message() << length << " bits by " << n);
			const auto original = pattern(length, 4);
			BitString bits(original);
			bits.rotate_right(n);
			auto expected = original;
			const size_t shift = n % length;
			// std::rotate makes its middle argument the new first element, so passing end - shift
			// brings the last shift bits to the front.
			std::rotate(expected.begin(), expected.end() - std::ptrdiff_t(shift), expected.end());
			expect_bits(bits, expected);
		}
	}
	// Kept out of the loop, where the model's n % length would divide by zero.
	BitString empty;
	empty.rotate_right(5);
	EXPECT_TRUE(empty.empty());
}

TEST(StorageBitString, FindsEachSetBitInTurn) {
	for(const size_t length : lengths) {
		SCOPED_TRACE(testing::Message() << length << " bits");
		const auto expected = pattern(length, 5);
		const BitString bits(expected);
		std::vector<size_t> found, wanted;
		// A search that finds nothing returns the size, which ends the loop. After a hit on the
		// last bit, the search starts at the size itself.
		for(size_t index = bits.find_next_set(0); index < bits.size(); index = bits.find_next_set(index + 1))
			found.push_back(index);
		for(size_t c = 0; c < length; ++c)
			if(expected[c]) wanted.push_back(c);
		EXPECT_EQ(found, wanted);
		EXPECT_EQ(BitString(length, false).find_next_set(0), length);
		// A start past the end must still give the size, not the start.
		EXPECT_EQ(bits.find_next_set(length + 10), length);
	}
}

TEST(StorageBitString, ResizesFillsAndInsertsAcrossWordEdges) {
	for(const size_t length : lengths) {
		for(const size_t other : lengths) {
			SCOPED_TRACE(testing::Message() << length << " bits to " << other);
			for(const bool value : {false, true}) {
				auto expected = pattern(length, 6);
				BitString bits(expected);
				bits.resize(other, value);
				expected.resize(other, value);
				expect_bits(bits, expected);
			}

			// Fill a range that starts and ends anywhere.
			auto expected = pattern(200, 7);
			BitString bits(expected);
			// The end is held to 200, so 128 + 127 stops there; a length of 200, or an other of 0,
			// gives an empty range that must change nothing.
			const size_t end = std::min<size_t>(200, length + other);
			bits.fill(length, end, true);
			for(size_t c = length; c < end; ++c)
				expected[c] = true;
			expect_bits(bits, expected);
			bits.fill(length, end, false);
			for(size_t c = length; c < end; ++c)
				expected[c] = false;
			expect_bits(bits, expected);

			// Insert in the middle, as std::vector<bool> does.
			auto inserted = pattern(length, 8);
			BitString into(inserted);
			// Lengths 0 and 1 both give position 0, so inserting at the very front is covered too.
			const size_t at = length / 2;
			into.insert(into.begin() + std::ptrdiff_t(at), other, true);
			inserted.insert(inserted.begin() + std::ptrdiff_t(at), other, true);
			expect_bits(into, inserted);
		}
	}
}

TEST(StorageBitString, ComparesAndConvertsLikeAVectorOfBool) {
	const auto expected = pattern(130, 9);
	BitString bits;
	for(const bool bit : expected)
		bits.push_back(bit);
	EXPECT_TRUE(bits == expected);
	EXPECT_EQ(std::vector<bool>(bits), expected);
	EXPECT_EQ(std::vector<bool>(bits.begin() + 3, bits.begin() + 70),
	          std::vector<bool>(expected.begin() + 3, expected.begin() + 70));

	// A shorter string with the same leading bits is not equal; nor is one differing in its last bit.
	BitString shorter = bits;
	// 129 and 130 bits both take three words, so comparing the number of words can't tell these
	// two apart.
	shorter.resize(129);
	EXPECT_FALSE(shorter == bits);
	BitString flipped = bits;
	flipped[129] = !bits[129];
	EXPECT_FALSE(flipped == bits);
	flipped.set(129, bits[129]);
	EXPECT_TRUE(flipped == bits);
	// The inner parentheses keep the preprocessor from splitting the braced lists at their commas.
	EXPECT_EQ((BitString{true, false, true}), (std::vector<bool>{true, false, true}));
}
