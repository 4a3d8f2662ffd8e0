#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "outputs/opengl/CompositeShaders.hpp"
#include "outputs/opengl/ScanShaders.hpp"
#include "outputs/opengl/ScanTarget.hpp"

using namespace Outputs::Display;
using namespace Outputs::Display::OpenGL;

namespace {

Outputs::Display::ScanTarget::Modals modals_with(Rect visible_area, float aspect_ratio) {
	Outputs::Display::ScanTarget::Modals modals;
	modals.visible_area = visible_area;
	modals.aspect_ratio = aspect_ratio;
	return modals;
}

} // namespace

// The display transform centres the visible area, flips y and fills the output in the limiting direction.
TEST(OpenGLCalculations, OutputTransform) {
	struct Case {
		Rect area;
		float aspect, output_aspect;
		std::array<float, 9> expected;
	} const cases[] = {
	    {Rect(0.0f, 0.0f, 1.0f, 1.0f), 4.0f / 3.0f, 4.0f / 3.0f, {2, 0, 0, 0, -2, 0, -1, 1, 1}},
	    {Rect(0.1f, 0.2f, 0.5f, 0.4f), 4.0f / 3.0f, 16.0f / 9.0f, {3.75f, 0, 0, 0, -5, 0, -1.3125f, 2, 1}},
	    // A wide picture on a square output is limited by its width: letterboxed, not cropped.
	    {Rect(0.0f, 0.0f, 1.0f, 1.0f), 2.0f, 1.0f, {2, 0, 0, 0, -1, 0, -1, 0.5f, 1}},
	};
	for(const auto &c : cases) {
		const auto matrix = output_transform(modals_with(c.area, c.aspect), c.output_aspect);
		for(size_t i = 0; i < 9; i++)
			EXPECT_NEAR(matrix[i], c.expected[i], 1e-5f) << "element " << i << " aspect " << c.aspect;
	}
}

TEST(OpenGLCalculations, CompositionSamplesPerCycle) {
	struct Case {
		InputDataType type;
		int cycles_per_line;
		float colour_cycles;
		float expected;
	} const cases[] = {
	    {InputDataType::LUMINANCE8, 228, 227.5f, 8.0f},               // 1824 samples a line.
	    {InputDataType::LUMINANCE1, 207, 1.0f, 1.0f},                 // No subcarrier to speak of.
	    {InputDataType::RED8_GREEN8_BLUE8, 1024, 400.0f, 3.0f},       // Four would overflow the buffer.
	    {InputDataType::LUMINANCE8, 4000, 1.0f, 3072.0f / 4000.0f},   // Even one per cycle overflows.
	    {InputDataType::PHASE_LINKED_LUMINANCE8, 1600, 400.0f, 1.0f}, // 3072 < 3200: four per colour cycle.
	    {InputDataType::PHASE_LINKED_LUMINANCE8, 1600, 300.0f, 1.5f}, // Room for eight per colour cycle.
	};
	for(const auto &c : cases) {
		EXPECT_FLOAT_EQ(composition_samples_per_cycle(c.type, c.cycles_per_line, 3072, c.colour_cycles), c.expected)
		    << int(c.type) << " at " << c.cycles_per_line << " cycles, " << c.colour_cycles << " colour cycles";
	}
}

// NTSC-like timing: 1824 samples a line, 227.5 colour cycles.
TEST(OpenGLCalculations, SeparationKernelsForASubcarrier) {
	const FilterKernels kernels = separation_filters(FilterParameters{1824.0f, 227.5f, 0});
	EXPECT_EQ(kernels.luminance.size(), 31u);
	// Designed with nine taps, the outermost pair negligible and trimmed.
	ASSERT_EQ(kernels.chrominance.size(), 7u);
	EXPECT_NEAR(std::accumulate(kernels.luminance.begin(), kernels.luminance.end(), 0.0f), 1.0f, 1e-4f);
	// Band-pass minus low-pass of one length: chroma carries no level of its own.
	EXPECT_NEAR(std::accumulate(kernels.chrominance.begin(), kernels.chrominance.end(), 0.0f), 0.0f, 1e-3f);
	for(size_t i = 0; i < 3; i++)
		EXPECT_FLOAT_EQ(kernels.chrominance[i], kernels.chrominance[6 - i]) << "asymmetric at " << i;

	const auto slots = kernel_slots(kernels.chrominance);
	for(size_t i = 0; i < 12; i++)
		EXPECT_EQ(slots[i], 0.0f) << i;
	for(size_t i = 0; i < 7; i++)
		EXPECT_EQ(slots[12 + i], kernels.chrominance[i]) << i;
}

// The luminance kernel passes nothing of the subcarrier itself, whose single tone is all there is of the
// chroma of an area of one colour, and all of a level: at NTSC rates (nine samples a colour cycle) and at
// PAL's (ten and more), where as designed it let some 5% of the subcarrier through.
TEST(OpenGLCalculations, LuminanceStopsAtTheSubcarrier) {
	for(const auto &[samples_per_line, cycles] : {std::pair{2048.0f, 227.5f}, std::pair{3072.0f, 283.7516f},
	                                              std::pair{2736.0f, 284.3752f}, std::pair{1824.0f, 227.5f}}) {
		const float samples = samples_per_line;
		const auto kernel = separation_filters(FilterParameters{samples, cycles, 0}).luminance;
		const auto gain = [&](double frequency) {
			double sum = 0.0;
			for(size_t i = 0; i < kernel.size(); i++)
				sum += double(kernel[i]) *
				       std::cos(2.0 * 3.14159265358979 * frequency / samples * (double(i) - double(kernel.size() / 2)));
			return sum;
		};
		EXPECT_NEAR(gain(0.0), 1.0, 1e-4) << samples << " samples, " << cycles << " cycles";
		EXPECT_NEAR(gain(cycles), 0.0, 1e-4) << samples << " samples, " << cycles << " cycles";
		// The band below keeps its shape.
		EXPECT_GT(gain(cycles * 0.25), 0.9) << samples << " samples, " << cycles << " cycles";
	}
}

// One colour cycle a line: long chroma kernels of which only the middle 31 reach the program.
TEST(OpenGLCalculations, SeparationKernelsWithoutASubcarrier) {
	const FilterKernels kernels = separation_filters(FilterParameters{207.0f, 1.0f, 0});
	ASSERT_GT(kernels.chrominance.size(), 31u);
	EXPECT_EQ(kernels.chrominance.size() % 2, 1u);

	const auto slots = kernel_slots(kernels.chrominance);
	const size_t skip = (kernels.chrominance.size() - 31) / 2;
	for(size_t i = 0; i < 31; i++)
		EXPECT_EQ(slots[i], kernels.chrominance[skip + i]) << i;
}

TEST(OpenGLCalculations, DemodulationKernels) {
	const FilterKernels composite = demodulation_filters(FilterParameters{1824.0f, 227.5f, 0});
	const FilterKernels svideo = demodulation_filters(FilterParameters{1824.0f, 227.5f, 1});

	const auto luminance = kernel_slots(composite.luminance);
	for(size_t i = 0; i < 31; i++)
		EXPECT_EQ(luminance[i], i == 15 ? 1.0f : 0.0f) << i;

	// The chroma products carry a quarter of the colour difference in either case; the kernel restores it.
	ASSERT_EQ(composite.chrominance.size(), svideo.chrominance.size());
	EXPECT_NEAR(std::accumulate(composite.chrominance.begin(), composite.chrominance.end(), 0.0f), 4.0f, 1e-3f);
	for(size_t i = 0; i < composite.chrominance.size(); i++)
		EXPECT_FLOAT_EQ(svideo.chrominance[i], composite.chrominance[i]) << i;
}
