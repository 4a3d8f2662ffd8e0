#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Checks that a sound chip gives one stream however the speaker asks for it: in one block, in blocks
// of any size (a step's level carries from one call to the next), after skips, and added into a
// buffer. `make` returns a fresh rig (with `queue` and `chip` members) already programmed identically.
template <typename Make> void expect_every_form_agrees(Make make, size_t length) {
	const auto read = [](auto &rig, size_t count) {
		rig.queue.lock_flush();
		std::vector<int16_t> samples(count);
		rig.chip->get_samples(count, samples.data());
		return samples;
	};
	auto whole = make();
	const auto reference = read(*whole, length);

	auto pieces = make();
	std::vector<int16_t> joined;
	for(size_t size = 1; joined.size() < length; size = size % 97 + 1) {
		const auto part = read(*pieces, std::min(size, length - joined.size()));
		joined.insert(joined.end(), part.begin(), part.end());
	}
	EXPECT_EQ(joined, reference);

	auto skipped = make();
	skipped->queue.lock_flush();
	size_t position = 0;
	for(const size_t skip : {size_t(1), size_t(7), length / 5}) {
		skipped->chip->skip_samples(skip);
		position += skip;
	}
	const auto tail = read(*skipped, length - position);
	EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + ptrdiff_t(position)));

	if constexpr(requires { whole->chip->mix_samples(size_t(0), (int16_t *)nullptr); }) {
		auto mixed = make();
		mixed->queue.lock_flush();
		std::vector<int16_t> sum(length, -100);
		mixed->chip->mix_samples(length, sum.data());
		for(size_t c = 0; c < length; c++)
			ASSERT_EQ(sum[c], int16_t(reference[c] - 100)) << c;
	}
}
