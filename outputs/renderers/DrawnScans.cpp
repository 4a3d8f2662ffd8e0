#include "outputs/renderers/DrawnScans.hpp"

#include <algorithm>
#include <cstring>

namespace vy_brm {

void DrawnScans::reset(int rows) {
	const size_t count = size_t(std::max(rows, 0));
	scans_.assign(count, {});
	rows_.assign(count, {});
	open_row_ = 0;
	bytes_ = 0;
}

DrawnScans::Scan *DrawnScans::remember(int row, const Scan &shape, const uint8_t *samples, size_t length) {
	if(row < 0 || size_t(row) >= scans_.size()) return nullptr;
	auto &scans = scans_[size_t(row)];
	auto found = std::find_if(scans.begin(), scans.end(),
	                          [&](const Scan &scan) { return scan.left == shape.left && scan.right == shape.right; });
	if(found == scans.end()) {
		if(scans.size() >= MaximumScansPerRow || bytes_ + length > MaximumBytes) return nullptr;
		// Held-back paints point at these records: the row's records never move once made.
		if(scans.empty()) scans.reserve(MaximumScansPerRow);
		found = scans.emplace(scans.end());
		found->left = shape.left;
		found->right = shape.right;
		found->paint = 0;
	} else if(found->pass == pass_) {
		// Met twice in one pass: the second is painted as it comes.
		return nullptr;
	}

	Scan &scan = *found;
	const bool same = scan.paint && scan.sample_span == shape.sample_span && scan.variant == shape.variant &&
	                  scan.samples.size() == length && !memcmp(scan.samples.data(), samples, length);
	scan.first_sample = shape.first_sample;
	scan.low = shape.low;
	scan.pass = pass_;
	if(!same) {
		bytes_ -= scan.samples.capacity();
		scan.samples.assign(samples, samples + length);
		bytes_ += scan.samples.capacity();
		scan.sample_span = shape.sample_span;
		scan.variant = shape.variant;
		scan.paint = next_paint_++;
	}
	return &scan;
}

void DrawnScans::forget_unmet() {
	for(auto &scans : scans_) {
		for(const auto &scan : scans) {
			if(scan.pass != pass_) bytes_ -= scan.samples.capacity();
		}
		std::erase_if(scans, [&](const Scan &scan) { return scan.pass != pass_; });
	}
}

} // namespace vy_brm
