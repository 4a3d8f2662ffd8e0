#include "storage/disk/formats/BudgetedSearch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using Storage::Disk::BudgetedSearch;

namespace {

// Every place tried in turn, each costing the bytes that match there plus one.
struct PlaceByPlace {
	const std::vector<uint8_t> &image;
	uint64_t budget;
	uint64_t spent = 0;

	std::optional<size_t> occurrence(size_t from, const std::vector<uint8_t> &bytes) {
		const size_t end = image.size();
		if(bytes.empty()) return from < end ? std::optional<size_t>(from) : std::nullopt;
		for(size_t position = from; position + bytes.size() <= end; position++) {
			size_t matched = 0;
			while(matched < bytes.size() && image[position + matched] == bytes[matched])
				++matched;
			spent += matched + 1;
			if(spent > budget) return std::nullopt;
			if(matched == bytes.size()) return position;
		}
		return std::nullopt;
	}
};

} // namespace

// Passing over places whose first byte differs finds what trying every place finds, and runs out of
// budget at the same place: the same answer and the same spending after every search of a sequence.
TEST(BudgetedSearch, FindsAndRunsOutWhereTryingEveryPlaceWould) {
	std::minstd_rand next(21); // Fully specified by the standard, so the same cases everywhere.
	const uint8_t alphabet[] = {0xa1, 0xa1, 0xfb, 0x4e};

	for(int trial = 0; trial < 3000; trial++) {
		std::vector<uint8_t> image(next() % 160);
		for(auto &byte : image)
			byte = alphabet[next() % 4];
		const uint64_t budgets[] = {0, 1, 7, 40, 300, 100000};
		const uint64_t budget = budgets[trial % std::size(budgets)];

		BudgetedSearch search(image, budget);
		PlaceByPlace reference{image, budget};
		for(int call = 0; call < 8; call++) {
			// Patterns made up, or taken from the image (and perhaps spoilt in their last byte), of up
			// to twenty bytes: longer than a word, so that both halves of the prefix match are used.
			std::vector<uint8_t> bytes(next() % 21);
			const size_t source = image.empty() ? 0 : next() % image.size();
			for(size_t index = 0; index < bytes.size(); index++) {
				bytes[index] =
				    (call & 1) && source + index < image.size() ? image[source + index] : alphabet[next() % 4];
			}
			if(!bytes.empty() && next() % 3 == 0) bytes.back() ^= 1;
			const size_t from = next() % (image.size() + 3);

			SCOPED_TRACE(testing::Message() << "trial " << trial << ", call " << call << ": " << bytes.size()
			                                << " bytes from " << from << " in " << image.size());
			EXPECT_EQ(search.occurrence(from, bytes), reference.occurrence(from, bytes));
			ASSERT_EQ(search.spent(), reference.spent);
		}
	}
}
