#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DSP {

// A linear-phase FIR band-pass designed by the window method: the ideal response between a low and a
// high frequency, shaped by a Kaiser window and normalised to unit gain at zero frequency.
//
// The 16-bit form, in which 32767 stands for 1.0, is what speakers convolve once per output sample;
// the float form serves video filtering. Either is symmetric with an odd length, and outer taps too
// small to matter are trimmed away in pairs, so a design may come out shorter than asked for.
class FIRFilter {
public:
	// `taps` below 4 designs 3; even counts round up to the next odd one. `high_frequency` is limited
	// to half the sample rate; `attenuation` (dB, stop band) to at least 21. Rates must be positive.
	FIRFilter(size_t taps, float sample_rate, float low_frequency, float high_frequency, float attenuation);

	static std::vector<float> float_coefficients(size_t taps, float sample_rate, float low_frequency,
	                                             float high_frequency, float attenuation);

	const std::vector<int16_t> &coefficients() const { return coefficients_; }
	size_t size() const { return coefficients_.size(); }

private:
	std::vector<int16_t> coefficients_;
};

} // namespace DSP
