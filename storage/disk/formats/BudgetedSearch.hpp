#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace Storage::Disk {

// Finds byte strings in an image file's bytes, trying each place in turn, and gives up once a budget
// of comparisons is spent: a hostile image can ask for searches that would otherwise take minutes.
//
// Each place tried costs the bytes that match there, plus one. Places whose first byte differs cost one
// each and are passed over together, found by memchr; the budget is spent exactly as it would be trying
// them one by one, so a search runs out at the same place either way.
class BudgetedSearch {
public:
	BudgetedSearch(const std::vector<uint8_t> &image, uint64_t budget) : image_(image), budget_(budget) {}

	// The first place at or after `from` where `bytes` occur, or none if there is none or the budget runs
	// out first. No bytes occur where they stand, unless that is the image's end.
	std::optional<size_t> occurrence(size_t from, const std::vector<uint8_t> &bytes) {
		const size_t end = image_.size();
		if(bytes.empty()) return from < end ? std::optional<size_t>(from) : std::nullopt;
		if(bytes.size() > end) return std::nullopt;
		const size_t last = end - bytes.size(); // The last place a match could start.
		for(size_t position = from; position <= last; position++) {
			const auto *const found =
			    static_cast<const uint8_t *>(std::memchr(image_.data() + position, bytes[0], last + 1 - position));
			const size_t next = found ? size_t(found - image_.data()) : last + 1;
			if(next - position > budget_ - std::min(spent_, budget_)) {
				spent_ = std::max(spent_, budget_) + 1;
				return std::nullopt;
			}
			spent_ += next - position;
			if(next > last) return std::nullopt;

			position = next;
			const size_t matched = common_prefix(&image_[position], bytes.data(), bytes.size());
			spent_ += matched + 1;
			if(spent_ > budget_) return std::nullopt;
			if(matched == bytes.size()) return position;
		}
		return std::nullopt;
	}

	// Comparisons so far; past the budget once it has run out.
	uint64_t spent() const { return spent_; }

private:
	// The number of leading bytes the two have in common, at most `length`; eight at a time where it can.
	static size_t common_prefix(const uint8_t *lhs, const uint8_t *rhs, size_t length) {
		size_t matched = 0;
		for(; matched + 8 <= length; matched += 8) {
			uint64_t left, right;
			std::memcpy(&left, lhs + matched, 8);
			std::memcpy(&right, rhs + matched, 8);
			if(left != right) break;
		}
		while(matched < length && lhs[matched] == rhs[matched])
			++matched;
		return matched;
	}

	const std::vector<uint8_t> &image_;
	const uint64_t budget_;
	uint64_t spent_ = 0;
};

} // namespace Storage::Disk
