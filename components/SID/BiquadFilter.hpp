#pragma once

#include <cmath>

// One second-order IIR section in single precision: the audio cookbook's low-pass, high-pass, band-pass
// (0 dB peak), notch and all-pass designs, or coefficients given directly.
namespace DSP {

class BiquadFilter {
public:
	enum class Type { LowPass, HighPass, BandPass, Notch, AllPass };

	BiquadFilter() = default;
	BiquadFilter(float b0, float b1, float b2, float a1, float a2) : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}

	// Designs for a corner or centre `frequency` and quality `q` at `sample_rate`; the state is kept.
	void configure(Type type, float sample_rate, float frequency, float q) {
		const float w0 = frequency * 6.2831855f / sample_rate;
		float sine, cosine;
		sincosf(w0, &sine, &cosine);
		const float alpha = sine / (2.0f * q);

		float b0, b1, b2;
		switch(type) {
		case Type::LowPass:
			b0 = b2 = (1.0f - cosine) / 2.0f;
			b1 = 1.0f - cosine;
			break;
		case Type::HighPass:
			b0 = b2 = (1.0f + cosine) / 2.0f;
			b1 = -(1.0f + cosine);
			break;
		case Type::BandPass:
			b0 = alpha;
			b1 = 0.0f;
			b2 = -alpha;
			break;
		case Type::Notch:
			b0 = b2 = 1.0f;
			b1 = -2.0f * cosine;
			break;
		default:
		case Type::AllPass:
			b0 = 1.0f - alpha;
			b1 = -2.0f * cosine;
			b2 = 1.0f + alpha;
			break;
		}
		const float a0 = 1.0f + alpha;
		b0_ = b0 / a0;
		b1_ = b1 / a0;
		b2_ = b2 / a0;
		a1_ = -2.0f * cosine / a0;
		a2_ = (1.0f - alpha) / a0;
	}

	// Coefficients and state to zero: the filter then outputs silence.
	void clear() { *this = BiquadFilter(); }

	// The state as though `input` had always been applied: the next output is the settled response to it.
	void settle(float input) {
		x1_ = x2_ = input;
		y1_ = y2_ = input * (b0_ + b1_ + b2_) / (1.0f + a1_ + a2_);
	}

	float apply(float x) {
		const float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
		x2_ = x1_;
		x1_ = x;
		y2_ = y1_;
		y1_ = y;
		return y;
	}

private:
	float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f; // divided through by a0
	float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
};

} // namespace DSP
