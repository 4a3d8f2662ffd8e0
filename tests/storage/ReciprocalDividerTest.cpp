#include "storage/ReciprocalDivider.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

TEST(StorageReciprocalDivider, QuotientsAreThoseOfDivision) {
	// Divisors at every kind of edge: one, powers of two and their neighbours at each end of the range,
	// the loop's and a cell's usual clock counts, and random ones; numerators at and around each multiple
	// that matters, at the range's ends, and random.
	std::mt19937_64 random(11);
	std::vector<uint64_t> divisors = {
	    1, 2, 3, 5, 7, 10, 100, 641, 1'000'000'007, 0xffff'ffff, uint64_t(1) << 32, (uint64_t(1) << 32) + 1};
	for(int bit = 1; bit < 64; bit += 7) {
		divisors.push_back(uint64_t(1) << bit);
		divisors.push_back((uint64_t(1) << bit) + 1);
		divisors.push_back((uint64_t(1) << bit) - 1 + (bit == 1));
	}
	for(const uint64_t top : {uint64_t(1) << 63, (uint64_t(1) << 63) + 1, ~uint64_t(0) - 1, ~uint64_t(0)})
		divisors.push_back(top);
	for(int c = 0; c < 40; ++c)
		divisors.push_back((random() >> (random() % 64)) | 1);

	for(const uint64_t divisor : divisors) {
		SCOPED_TRACE(divisor);
		const Storage::ReciprocalDivider divider(divisor);
		std::vector<uint64_t> numerators = {0,
		                                    1,
		                                    divisor - 1,
		                                    divisor,
		                                    divisor + 1,
		                                    ~uint64_t(0),
		                                    ~uint64_t(0) - 1,
		                                    uint64_t(1) << 63,
		                                    0xffff'ffff,
		                                    uint64_t(1) << 32};
		for(const uint64_t multiple : {uint64_t(2), uint64_t(3), uint64_t(1000), ~uint64_t(0) / divisor}) {
			numerators.push_back(divisor * multiple - 1);
			numerators.push_back(divisor * multiple);
		}
		for(int c = 0; c < 2000; ++c)
			numerators.push_back(random() >> (random() % 64));
		for(const uint64_t numerator : numerators)
			ASSERT_EQ(divider.quotient(numerator), numerator / divisor) << numerator;
	}
}
