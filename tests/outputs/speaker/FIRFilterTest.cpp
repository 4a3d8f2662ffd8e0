#include "outputs/speaker/FIRFilter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

struct Design {
	size_t taps;
	float rate, low, high, attenuation;
};

// The gain of a set of 16-bit coefficients at `frequency`, from its linear-phase response.
double gain_at(const std::vector<int16_t> &coefficients, double frequency, double rate) {
	const double centre = double(coefficients.size() - 1) / 2.0;
	double sum = 0.0;
	for(size_t c = 0; c < coefficients.size(); c++) {
		sum += coefficients[c] / 32767.0 * std::cos(2.0 * std::numbers::pi * frequency / rate * (double(c) - centre));
	}
	return sum;
}

} // namespace

TEST(FIRFilter, LengthFollowsTheTapsAskedFor) {
	// A wide pass band with a mild window keeps the outer taps large enough to survive trimming.
	const struct { size_t asked, designed; } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 5}, {6, 7}, {31, 31}};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.asked);
		EXPECT_EQ(DSP::FIRFilter::float_coefficients(test.asked, 1000.0f, 0.0f, 210.0f, 30.0f).size(), test.designed);
		EXPECT_EQ(DSP::FIRFilter(test.asked, 1000.0f, 0.0f, 210.0f, 30.0f).size(), test.designed);
	}
}

TEST(FIRFilter, DesignsAreSymmetricWithUnitGainAtZeroFrequency) {
	const Design designs[] = {
	    {95, 1'000'000.0f, 0.0f, 22050.0f, 60.0f},      {87, 1'000'000.0f, 0.0f, 24000.0f, 60.0f},
	    {31, 14'318'180.0f, 0.0f, 1'500'000.0f, 60.0f}, {1479, 17'734'475.0f, 0.0f, 24000.0f, 60.0f},
	    {15, 48000.0f, 0.0f, 5000.0f, 21.0f},
	};
	for(const auto &design : designs) {
		SCOPED_TRACE(design.taps);
		const DSP::FIRFilter filter(design.taps, design.rate, design.low, design.high, design.attenuation);
		const auto &coefficients = filter.coefficients();
		ASSERT_EQ(coefficients.size() % 2, 1u);
		for(size_t c = 0; c < coefficients.size(); c++) {
			ASSERT_EQ(coefficients[c], coefficients[coefficients.size() - 1 - c]);
		}
		// Trimming stops at the first end tap that matters.
		EXPECT_GT(std::abs(coefficients.front()), 2);
		long sum = 0;
		for(const auto coefficient : coefficients)
			sum += coefficient;
		// Truncation and trimming move the sum by under one unit per tap.
		EXPECT_NEAR(double(sum), 32767.0, double(design.taps));

		const auto floats =
		    DSP::FIRFilter::float_coefficients(design.taps, design.rate, design.low, design.high, design.attenuation);
		double float_sum = 0.0;
		for(const auto coefficient : floats)
			float_sum += coefficient;
		// Trimming at 1e-4 cuts whole side lobes from long designs, whose taps are all small.
		EXPECT_NEAR(float_sum, 1.0, design.taps > 100 ? 2e-2 : 2e-3);
	}
}

TEST(FIRFilter, TrimsOuterTapsTooSmallToMatter) {
	// 95 taps for a 22 kHz cut-off at 1 MHz: the window takes the outermost taps well under 16-bit
	// resolution.
	const DSP::FIRFilter filter(95, 1'000'000.0f, 0.0f, 22050.0f, 60.0f);
	EXPECT_LT(filter.size(), 95u);
	EXPECT_GE(std::abs(filter.coefficients().front()), 3);
}

TEST(FIRFilter, LimitsItsArguments) {
	// A pass band beyond half the rate ends at half the rate.
	EXPECT_EQ(DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 700.0f, 60.0f),
	          DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 500.0f, 60.0f));
	EXPECT_EQ(DSP::FIRFilter(31, 1000.0f, 0.0f, 900.0f, 60.0f).coefficients(),
	          DSP::FIRFilter(31, 1000.0f, 0.0f, 500.0f, 60.0f).coefficients());

	// Below 21 dB the window is designed for 21 dB.
	EXPECT_EQ(DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 200.0f, 5.0f),
	          DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 200.0f, 21.0f));
	EXPECT_NE(DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 200.0f, 50.0f),
	          DSP::FIRFilter::float_coefficients(31, 1000.0f, 0.0f, 200.0f, 50.5f));
}

TEST(FIRFilter, SixtyDecibelDesignStopsItsStopBand) {
	const DSP::FIRFilter filter(95, 1'000'000.0f, 0.0f, 22050.0f, 60.0f);
	EXPECT_NEAR(gain_at(filter.coefficients(), 0.0, 1e6), 1.0, 2e-3);
	EXPECT_NEAR(gain_at(filter.coefficients(), 1000.0, 1e6), 1.0, 1e-2);
	// The first side lobes past the transition band reach about -58 dB; from 60 kHz on the stop band
	// holds 60 dB.
	for(double frequency = 60000.0; frequency < 500000.0; frequency += 997.0) {
		ASSERT_LT(std::abs(gain_at(filter.coefficients(), frequency, 1e6)), 1e-3) << frequency;
	}
}
