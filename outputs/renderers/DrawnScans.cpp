#include "outputs/renderers/DrawnScans.hpp"

#include <algorithm>
#include <cstring>

namespace vy_brm {

void DrawnScans::reset(int rows) {
	const size_t count = size_t(std::max(rows, 0));
	scans_.clear();
	scans_.resize(count);
	rows_.assign(count, {});
	open_row_ = 0;
	bytes_ = 0;
	pixel_bytes_ = 0;
}

DrawnScans::Scan *DrawnScans::remember(int row, const Scan &shape, const uint8_t *samples, size_t length) {
	if(row < 0 || size_t(row) >= scans_.size()) return nullptr;
	auto &scans = scans_[size_t(row)];
	auto found = std::find_if(scans.begin(), scans.end(), [&](const std::unique_ptr<Scan> &scan) {
		return scan->left == shape.left && scan->right == shape.right;
	});
	if(found == scans.end()) {
		if(scans.size() >= MaximumScansPerRow || bytes_ + length > MaximumBytes) return nullptr;
		// Held-back paints point at these records, so each has a place of its own that does not move.
		found = scans.insert(scans.end(), std::make_unique<Scan>());
		(*found)->left = shape.left;
		(*found)->right = shape.right;
		(*found)->paint = 0;
	} else if((*found)->pass == pass_) {
		// Met twice in one pass: the second is painted as it comes.
		return nullptr;
	}

	Scan &scan = **found;
	const bool same_samples = scan.paint && scan.sample_span == shape.sample_span && scan.samples.size() == length &&
	                          !memcmp(scan.samples.data(), samples, length);
	scan.first_sample = shape.first_sample;
	scan.low = shape.low;
	scan.pass = pass_;
	if(same_samples && scan.variant == shape.variant) return &scan;

	if(same_samples) {
		// The same samples in another variant: one met lately takes its paint again, and the one left joins
		// the earlier ones, the least recent of which drops out.
		const Scan::Earlier left{scan.variant, scan.paint};
		size_t slot = scan.earlier.size() - 1;
		for(size_t c = 0; c < scan.earlier.size(); c++) {
			if(scan.earlier[c].paint && scan.earlier[c].variant == shape.variant) {
				slot = c;
				break;
			}
		}
		const Scan::Earlier returning = scan.earlier[slot];
		for(size_t c = slot; c > 0; c--)
			scan.earlier[c] = scan.earlier[c - 1];
		scan.earlier[0] = left;
		scan.variant = shape.variant;
		scan.paint = returning.paint && returning.variant == shape.variant ? returning.paint : next_paint_++;
		return &scan;
	}

	bytes_ -= scan.samples.capacity();
	scan.samples.assign(samples, samples + length);
	bytes_ += scan.samples.capacity();
	scan.sample_span = shape.sample_span;
	scan.variant = shape.variant;
	scan.paint = next_paint_++;
	scan.earlier.fill({});
	return &scan;
}

uint32_t *DrawnScans::pixels_for(Scan &scan, size_t count, bool &known) {
	known = false;
	Scan::Pixels *victim = &scan.converted[0];
	for(auto &kept : scan.converted) {
		if(kept.paint == scan.paint && kept.pixels.size() == count) {
			kept.used = ++pixels_used_;
			known = true;
			return kept.pixels.data();
		}
		if(kept.used < victim->used) victim = &kept;
	}
	if(victim->pixels.size() != count) {
		const size_t had = victim->pixels.capacity() * sizeof(uint32_t);
		if(count * sizeof(uint32_t) > had && pixel_bytes_ - had + count * sizeof(uint32_t) > MaximumPixelBytes)
			return nullptr;
		victim->pixels.resize(count);
		pixel_bytes_ += victim->pixels.capacity() * sizeof(uint32_t) - had;
	}
	victim->paint = scan.paint;
	victim->used = ++pixels_used_;
	return victim->pixels.data();
}

void DrawnScans::release_pixels(Scan &scan) {
	for(auto &kept : scan.converted)
		pixel_bytes_ -= kept.pixels.capacity() * sizeof(uint32_t);
}

void DrawnScans::forget_unmet() {
	for(auto &scans : scans_) {
		for(auto &scan : scans) {
			if(scan->pass != pass_) {
				bytes_ -= scan->samples.capacity();
				release_pixels(*scan);
			}
		}
		std::erase_if(scans, [&](const std::unique_ptr<Scan> &scan) { return scan->pass != pass_; });
	}
}

} // namespace vy_brm
