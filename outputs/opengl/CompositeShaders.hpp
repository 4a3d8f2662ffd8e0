#pragma once

#include <array>
#include <vector>

#include "outputs/display/ScanTarget.hpp"
#include "outputs/opengl/OpenGL.hpp"

// Decoding of composed lines: separation of a composite level into luminance and quadrature chroma,
// demodulation of chroma into colour difference and then RGB, and a fill that blanks processed lines.
// Each program draws one quad per run of buffer lines (a zone).
namespace Outputs::Display::OpenGL {

struct FilterParameters {
	float samples_per_line = 0.0f;
	float colour_cycles_per_line = 0.0f;
	int32_t is_svideo = 0; // 1 when demodulating S-Video; both kinds of chroma product decode alike.
};

// Two odd-length symmetric kernels, each centred on its middle element.
struct FilterKernels {
	std::vector<float> luminance;
	std::vector<float> chrominance;
};

FilterKernels separation_filters(const FilterParameters &parameters);
FilterKernels demodulation_filters(const FilterParameters &parameters);

// The programs read 31 taps centred on slot 15; a shorter kernel is centred among zeroes and of a longer
// one only the middle 31 coefficients are kept. Only slots 0..15 are uploaded, the programs mirror the rest.
constexpr int KernelTaps = 31;
constexpr int KernelCentre = 15;
std::array<float, KernelTaps> kernel_slots(const std::vector<float> &kernel);

} // namespace Outputs::Display::OpenGL

#if defined(VYBRM_HAVE_GLES3)

#include "outputs/opengl/Shader.hpp"
#include "outputs/opengl/VertexArray.hpp"

namespace Outputs::Display::OpenGL {

// With signed_products the chroma products are stored as they are rather than boxed about 0.5: for a
// separation buffer of half floats, whose steps are finer the nearer zero a value lies. Separation and
// composite demodulation must agree on it.
Shader separation_shader(API api, int samples_per_line, int buffer_width, int buffer_height, VertexArray &zones,
                         float colour_cycles_per_line, GLenum source_unit, bool signed_products = false);

Shader demodulation_shader(API api, ColourSpace colour_space, DisplayType display_type, int samples_per_line,
                           int buffer_width, float colour_cycles_per_line, int buffer_height, VertexArray &zones,
                           GLenum source_unit, bool signed_products = false);

// Writes one constant colour over a zone.
class FillShader {
public:
	FillShader(API api, int samples_per_line, int buffer_width, int buffer_height, VertexArray &zones);

	// Binds the program; sets the uniform only when the colour changed.
	void set_colour(float r, float g, float b, float a);
	void bind() const { shader_.bind(); }

private:
	Shader shader_;
	float colour_[4]{};
};

} // namespace Outputs::Display::OpenGL

#endif
