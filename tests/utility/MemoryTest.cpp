/*
 * Checks that bytes pack in pairs, high byte first, and that a random fill takes one std::rand()
 * value per byte, so reseeding replays it.
 */
#include "utility/MemoryFill.hpp"
#include "utility/MemoryPacker.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

TEST(Memory, PacksBytesIntoBigEndianWords) {
	// The stale word shows that packing replaces the vector's contents.
	std::vector<uint16_t> words{0xdead};
	Memory::PackBigEndianWords({0x12, 0x34, 0x56, 0x78}, words);
	EXPECT_EQ(words, (std::vector<uint16_t>{0x1234, 0x5678}));

	Memory::PackBigEndianWords({}, words);
	EXPECT_TRUE(words.empty());

	// Four bytes make two words, so the third element must keep 0xffff.
	std::array<uint16_t, 3> fixed{0xffff, 0xffff, 0xffff};
	Memory::PackBigEndianWords({0xab, 0xcd, 0x01, 0x02}, fixed.data());
	EXPECT_EQ(fixed, (std::array<uint16_t, 3>{0xabcd, 0x0102, 0xffff}));
}

TEST(Memory, RandomFillFollowsTheSeededSequence) {
	std::array<uint8_t, 64> first{}, second{};

	Memory::seed_random(1234);
	Memory::FillWithRandom(first.data(), first.size());
	Memory::seed_random(1234);
	Memory::FillWithRandom(second.data(), second.size());
	EXPECT_EQ(first, second);

	// Each byte is one call's top bits.
	Memory::seed_random(1234);
	for(const auto byte : first)
		EXPECT_EQ(byte, uint8_t(std::rand() >> 24));

	// An empty fill draws nothing from the sequence.
	Memory::seed_random(99);
	Memory::FillWithRandom(nullptr, 0);
	// Had the empty fill drawn a value, this would be the second after the seed, not the first.
	const int next = std::rand();
	Memory::seed_random(99);
	EXPECT_EQ(next, std::rand());
}
