#include "outputs/speaker/FIRFilter.hpp"

#include <cmath>
#include <numbers>

// Window-method design after Kaiser's formulae: the ideal response is the difference of two ideal
// low-pass responses, the window's shape parameter follows from the stop-band attenuation, and the
// whole design runs in single precision, as the coefficients only need 16 bits in the end.

namespace {

// The zeroth-order modified Bessel function of the first kind, by its power series.
float bessel_i0(float x) {
	float sum = 1.0f, term = 1.0f;
	const float x_squared = x * x;
	for(int j = 2;; j += 2) {
		term *= x_squared / float(j * j);
		sum += term;
		if(term <= sum * 1e-6f) break;
	}
	return sum;
}

float kaiser_beta(float attenuation) {
	if(attenuation < 21.0f) return 0.0f;
	if(attenuation > 50.0f) return 0.1102f * (attenuation - 8.7f);
	const float excess = attenuation - 21.0f;
	return 0.5842f * std::pow(excess, 0.4f) + 0.07886f * excess;
}

// The whole windowed response, normalised to unit gain at zero frequency, from the design arguments.
std::vector<float> design(size_t taps, float sample_rate, float low_frequency, float high_frequency,
                          float attenuation) {
	const size_t length = (taps < 4 ? 3 : taps) | 1;
	const size_t half_length = length / 2;

	attenuation = std::max(21.0f, attenuation);
	if(sample_rate / 2.0f < high_frequency) high_frequency = sample_rate / 2.0f;

	// The ideal half response.
	std::vector<float> half(half_length + 1);
	half[0] = 2.0f * (high_frequency - low_frequency) / sample_rate;
	for(size_t k = 1; k <= half_length; k++) {
		const float a = float(k) * std::numbers::pi_v<float>;
		const float b = (2.0f / sample_rate) * a;
		half[k] = (std::sin(high_frequency * b) - std::sin(low_frequency * b)) / a;
	}

	// Window it and mirror it about the centre.
	std::vector<float> response(2 * half_length + 1);
	const float beta = kaiser_beta(attenuation);
	const float i0_beta = bessel_i0(beta);
	const float half_squared = float(half_length * half_length);
	for(size_t i = 0; i <= half_length; i++) {
		const float window = bessel_i0(beta * std::sqrt(1.0f - float(i * i) / half_squared)) / i0_beta;
		response[half_length + i] = response[half_length - i] = half[i] * window;
	}

	float sum = 0.0f;
	for(const float coefficient : response)
		sum += coefficient;
	for(float &coefficient : response)
		coefficient /= sum;
	return response;
}

// Removes outer pairs while both ends are small enough not to matter.
template <typename T, typename IsSmall> void trim(std::vector<T> &coefficients, IsSmall is_small) {
	size_t start = 0, end = coefficients.size();
	while(end > start && is_small(coefficients[start]) && is_small(coefficients[end - 1])) {
		++start;
		// One small coefficient standing alone is removed with nothing to pair it.
		if(end > start) --end;
	}
	coefficients.erase(coefficients.begin() + ptrdiff_t(end), coefficients.end());
	coefficients.erase(coefficients.begin(), coefficients.begin() + ptrdiff_t(start));
}

} // namespace

namespace DSP {

FIRFilter::FIRFilter(size_t taps, float sample_rate, float low_frequency, float high_frequency, float attenuation) {
	const auto response = design(taps, sample_rate, low_frequency, high_frequency, attenuation);
	std::vector<int16_t> coefficients;
	coefficients.reserve(response.size());
	for(const float value : response) {
		// Truncates toward zero; a design normalised by a near-zero sum (a band-pass that excludes
		// zero frequency) or by non-finite rates is held to the 16-bit range rather than left undefined.
		const float scaled = value * 32767.0f;
		coefficients.push_back(scaled >= 32767.0f    ? int16_t(32767)
		                       : scaled <= -32768.0f ? int16_t(-32768)
		                       : scaled == scaled    ? int16_t(scaled)
		                                             : int16_t(0));
	}
	trim(coefficients, [](int16_t value) { return std::abs(int(value)) <= 2; });
	coefficients_ = std::move(coefficients);
}

std::vector<float> FIRFilter::float_coefficients(size_t taps, float sample_rate, float low_frequency,
                                                 float high_frequency, float attenuation) {
	auto response = design(taps, sample_rate, low_frequency, high_frequency, attenuation);
	trim(response, [](float value) { return !(std::abs(value) > 1e-4f); });
	return response;
}

} // namespace DSP
