#pragma once

#include <algorithm>
#include <cstdint>

namespace vy_brm {

// Which write-area sample each column of a scan shows: the one under the column's centre. Column j of a
// scan whose left edge is column M and right edge column N shows sample
//     d0 + (2(j - M) + 1) x span / (2(N - M)), rounded towards zero, then limited to the row (0..2047),
// span being the scan's signed count of samples. Stepping from column to column adds a whole number and a
// remainder, so no division or conversion is needed per column.
//
// The picture was first drawn with that position worked in single precision, and stored pictures depend on
// it: where the exact position lies within single precision's error of a sample boundary, or the scan is
// too large for the error bound to hold, the column is worked in single precision, as before.
class SampleStepper {
public:
	// With `limited` false the sample is not limited to the row: a distance from first_sample when that is 0.
	SampleStepper(int left, int right, int first_column, int first_sample, int sample_span, bool limited = true)
	    : left_(left), first_sample_(first_sample), column_(first_column), width_f_(float(right - left)),
	      sample_span_f_(float(sample_span)), negative_(sample_span < 0), limited_(limited) {
		const int64_t magnitude = negative_ ? -int64_t(sample_span) : int64_t(sample_span);
		const int64_t width = int64_t(right) - int64_t(left);
		const int64_t offset = int64_t(first_column) - int64_t(left);
		// Column offsets below 2^22 keep (offset + 0.5) exact in single precision; with widths and spans below
		// 2^20 the two roundings stay within magnitude x 2^-22 of the exact position.
		exact_ = width > 0 && width < (1 << 20) && magnitude < (1 << 20) && offset >= 0 && offset < (1 << 22);
		if(!exact_) return;
		denominator_ = 2 * width;
		const int64_t numerator = (2 * offset + 1) * magnitude;
		whole_ = numerator / denominator_;
		remainder_ = numerator % denominator_;
		step_whole_ = (2 * magnitude) / denominator_;
		step_remainder_ = (2 * magnitude) % denominator_;
		margin_ = magnitude ? ((magnitude * denominator_) >> 22) + 1 : 0;
	}

	// The sample for the current column; then moves to the next column.
	int next() {
		int offset;
		if(exact_ && remainder_ >= margin_ && denominator_ - remainder_ >= margin_) {
			offset = int(negative_ ? -whole_ : whole_);
		} else {
			const float fraction = (float(column_ - left_) + 0.5f) / width_f_;
			offset = int(fraction * sample_span_f_);
		}
		++column_;
		whole_ += step_whole_;
		remainder_ += step_remainder_;
		if(remainder_ >= denominator_) {
			remainder_ -= denominator_;
			++whole_;
		}
		return limited_ ? std::clamp(first_sample_ + offset, 0, 2047) : first_sample_ + offset;
	}

private:
	int left_, first_sample_, column_;
	float width_f_, sample_span_f_;
	bool negative_, limited_, exact_ = false;
	int64_t denominator_ = 1, whole_ = 0, remainder_ = 0, step_whole_ = 0, step_remainder_ = 0, margin_ = 0;
};

} // namespace vy_brm
