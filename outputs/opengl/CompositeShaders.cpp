#include "outputs/opengl/CompositeShaders.hpp"

#include <cmath>

#include "outputs/speaker/FIRFilter.hpp"

using namespace Outputs::Display::OpenGL;

namespace {

constexpr float Attenuation = 60.0f;

// The gain of a symmetric kernel at f cycles per line, s samples per line.
double gain_at(const std::vector<double> &kernel, double f, double s) {
	const double centre = double(kernel.size() / 2);
	double gain = 0.0;
	for(size_t i = 0; i < kernel.size(); i++)
		gain += kernel[i] * std::cos(2.0 * 3.14159265358979323846 * f / s * (double(i) - centre));
	return gain;
}

// An area of one colour carries its chroma as a single tone at the subcarrier, and whatever of that tone the
// luminance low-pass lets through shows as fine stripes: its stop band is only some 26 dB down there where a
// colour cycle is ten samples or more (PAL), a few steps of ripple on a strong colour, and 40 dB at nine (NTSC).
// So a tone at the subcarrier under a Hann window is mixed into the kernel, in the amount that leaves it unit
// gain at zero frequency and none at all at the subcarrier; the band below it keeps its shape but for a few
// per cent next to the subcarrier.
void notch_subcarrier(std::vector<float> &kernel, float samples_per_line, float colour_cycles_per_line) {
	const size_t n = kernel.size();
	if(n < 3) return;
	const double s = samples_per_line, c = colour_cycles_per_line;
	const double half = double(n / 2);
	std::vector<double> base(kernel.begin(), kernel.end()), tone(n);
	for(size_t i = 0; i < n; i++) {
		const double offset = double(i) - half;
		tone[i] = (0.5 + 0.5 * std::cos(3.14159265358979323846 * offset / (half + 1.0))) *
		          std::cos(2.0 * 3.14159265358979323846 * c / s * offset);
	}
	// a x base + b x tone: gain 1 at zero frequency, 0 at the subcarrier.
	const double base_zero = gain_at(base, 0.0, s), base_carrier = gain_at(base, c, s);
	const double tone_zero = gain_at(tone, 0.0, s), tone_carrier = gain_at(tone, c, s);
	const double determinant = base_zero * tone_carrier - tone_zero * base_carrier;
	if(std::abs(determinant) < 1e-9) return;
	const double a = tone_carrier / determinant, b = -base_carrier / determinant;
	for(size_t i = 0; i < n; i++)
		kernel[i] = float(a * base[i] + b * tone[i]);
}

} // namespace

FilterKernels Outputs::Display::OpenGL::separation_filters(const FilterParameters &parameters) {
	const float s = parameters.samples_per_line;
	const float c = parameters.colour_cycles_per_line;

	FilterKernels kernels;
	kernels.luminance = DSP::FIRFilter::float_coefficients(31, s, c / 6.0f, c / 2.0f, Attenuation);
	notch_subcarrier(kernels.luminance, s, c);

	// Enough taps to span one colour cycle, and odd.
	const size_t taps = size_t(std::ceil(s / c)) | 1;

	// Chroma is everything from the subcarrier up, less everything below it: a band-pass that sums to zero,
	// so that the chroma signal carries no level of its own.
	kernels.chrominance = DSP::FIRFilter::float_coefficients(taps, s, c, s, Attenuation);
	const std::vector<float> lowpass = DSP::FIRFilter::float_coefficients(taps, s, 0.0f, c, Attenuation);

	// Trimming may have left the two of different lengths: subtract centre on centre.
	const size_t overlap = std::min(kernels.chrominance.size(), lowpass.size());
	const size_t a = (kernels.chrominance.size() - overlap) / 2;
	const size_t b = (lowpass.size() - overlap) / 2;
	for(size_t i = 0; i < overlap; i++)
		kernels.chrominance[a + i] -= lowpass[b + i];

	// Each design is scaled to unit gain at zero frequency, which a band from the subcarrier up barely has:
	// as made, the difference passes the subcarrier about twice over, and the chroma products it leads to
	// overflow the 8-bit separation buffer for any strong colour. Chroma is meant to pass the subcarrier
	// as it is.
	const float centre = float(kernels.chrominance.size() / 2);
	float gain = 0.0f;
	for(size_t i = 0; i < kernels.chrominance.size(); i++)
		gain += kernels.chrominance[i] * std::cos(2.0f * 3.14159265f * c / s * (float(i) - centre));
	if(std::abs(gain) > 0.01f) {
		for(auto &coefficient : kernels.chrominance)
			coefficient /= gain;
	}
	return kernels;
}

FilterKernels Outputs::Display::OpenGL::demodulation_filters(const FilterParameters &parameters) {
	const float s = parameters.samples_per_line;
	const float c = parameters.colour_cycles_per_line;

	FilterKernels kernels;
	kernels.luminance = {1.0f};
	kernels.chrominance = DSP::FIRFilter::float_coefficients(31, s, 0.05f * c, 0.5f * c, Attenuation);

	// The chroma products arrive as a quarter of the colour difference: half is lost to storing the product
	// boxed about 0.5, half to the product with the quadrature, whose low-pass leaves half the component.
	for(auto &coefficient : kernels.chrominance)
		coefficient *= 4.0f;
	return kernels;
}

std::array<float, KernelTaps> Outputs::Display::OpenGL::kernel_slots(const std::vector<float> &kernel) {
	std::array<float, KernelTaps> slots{};
	const size_t n = kernel.size();
	if(n <= size_t(KernelTaps)) {
		const size_t first = (size_t(KernelTaps) - n) / 2;
		for(size_t i = 0; i < n; i++)
			slots[first + i] = kernel[i];
	} else {
		const size_t skip = (n - size_t(KernelTaps)) / 2;
		for(size_t i = 0; i < size_t(KernelTaps); i++)
			slots[i] = kernel[skip + i];
	}
	return slots;
}

#if defined(VYBRM_HAVE_GLES3)

#include <limits>
#include <string>

namespace {

const std::vector<std::string> ZoneAttributes = {"zoneBegin", "zoneEnd"};

// One quad spanning buffer columns 0 to samplesPerLine and the zone's lines, line 0 at the top. With
// coordinates, eleven texture positions spread over the 31 filter taps are interpolated; the other taps are
// derived from the centre one, since only 16 vec2 varyings are guaranteed to exist.
constexpr const char *ZoneVertex = R"glsl(
uniform float samplesPerLine;
uniform vec2 bufferSize;

in float zoneBegin;
in float zoneEnd;

#if defined(USES_COORDINATES)
out vec2 coordinates[11];
#endif

void main(void) {
	float lateral = float(gl_VertexID & 1);
	float longitudinal = float((gl_VertexID & 2) >> 1);

	float sampleY = bufferSize.y - mix(zoneBegin, zoneEnd, longitudinal);
	float centreX = lateral * samplesPerLine;

#if defined(USES_COORDINATES)
	const float offsets[11] = float[11](-14.0, -11.0, -8.0, -5.0, -2.0, 0.0, 2.0, 5.0, 8.0, 11.0, 14.0);
	for(int c = 0; c < 11; c++) {
		coordinates[c] = vec2(centreX + offsets[c], sampleY) / bufferSize;
	}
#endif

	gl_Position = vec4((vec2(centreX, sampleY) / bufferSize - vec2(0.5)) * 2.0, 0.0, 1.0);
}
)glsl";

constexpr const char *KernelPrelude = R"glsl(
uniform sampler2D source;
uniform vec2 bufferSize;

in vec2 coordinates[11];
out vec4 outputColour;

#define KernelCentre 15

vec2 coordinate(int tap) {
	switch(tap) {
		case 1: return coordinates[0];
		case 4: return coordinates[1];
		case 7: return coordinates[2];
		case 10: return coordinates[3];
		case 13: return coordinates[4];
		case 15: return coordinates[5];
		case 17: return coordinates[6];
		case 20: return coordinates[7];
		case 23: return coordinates[8];
		case 26: return coordinates[9];
		case 29: return coordinates[10];
		default: return coordinates[5] + vec2(float(tap - KernelCentre) / bufferSize.x, 0.0);
	}
}

int slot(int tap) { return tap <= KernelCentre ? tap : 30 - tap; }
)glsl";

constexpr const char *SeparationFragment = R"glsl(
uniform vec2 filterCoefficients[16];

void main(void) {
	vec4 centre = texture(source, coordinate(KernelCentre));
	vec2 channels = vec2(0.0);
	for(int tap = 0; tap < 31; tap++) {
		float level = tap == KernelCentre ? centre.r : texture(source, coordinate(tap)).r;
		channels += level * filterCoefficients[slot(tap)];
	}

	float A = centre.a;
	float isColour = A >= 0.01 ? 1.0 : 0.0;
	float chromaScale = isColour > 0.5 ? A : 1.0;
	float lumaScale = isColour > 0.5 ? 1.0 - 2.0 * A : 1.0;
	vec2 quadrature = centre.gb * 2.0 - vec2(1.0);
#if defined(SIGNED_PRODUCTS)
	vec2 products = isColour * channels.y * quadrature / chromaScale;
#else
	// The products with the subcarrier's quadrature are stored boxed, as S-Video's are: half of each about
	// 0.5, so that chroma of full amplitude fits an 8-bit buffer.
	vec2 products = 0.5 * isColour * channels.y * quadrature / chromaScale + vec2(0.5);
#endif
	outputColour = vec4((channels.x - A) / lumaScale, products, 1.0);
}
)glsl";

constexpr const char *DemodulationFragment = R"glsl(
uniform vec3 filterCoefficients[16];
uniform mat3 toRGB;

void main(void) {
	vec3 centre = texture(source, coordinate(KernelCentre)).rgb;
	vec3 channels = vec3(0.0);
#if defined(SIGNED_PRODUCTS)
	const vec3 zero = vec3(0.0);
#else
	const vec3 zero = vec3(0.0, 0.5, 0.5);
#endif
	for(int tap = 0; tap < 31; tap++) {
		vec3 texel = tap == KernelCentre ? centre : texture(source, coordinate(tap)).rgb;
		channels += (texel - zero) * filterCoefficients[slot(tap)];
	}
#if defined(MONOCHROME)
	// A monochrome set has no colour decoder: it shows the luminance alone.
	channels.yz = vec2(0.0);
#endif
	outputColour = vec4(toRGB * channels, 1.0);
}
)glsl";

constexpr const char *FillFragment = R"glsl(
uniform vec4 colour;
out vec4 outputColour;

void main(void) {
	outputColour = colour;
}
)glsl";

// Column-major: the coefficients of Y, of the second component, of the third, each for red, green, blue.
constexpr GLfloat RGBFromYIQ[] = {1.0f, 1.0f, 1.0f, 0.956f, -0.272f, -1.106f, 0.621f, -0.647f, 1.703f};
constexpr GLfloat RGBFromYUV[] = {1.0f, 1.0f, 1.0f, 0.0f, -0.39465f, 2.03211f, 1.13983f, -0.5806f, 0.0f};

Shader zone_program(API api, const std::string &vertex_defines, const char *fragment, VertexArray &zones) {
	Shader shader(api, vertex_defines + ZoneVertex, fragment, ZoneAttributes);
	zones.bind_all();
	shader.enable_vertex_attribute("zoneBegin", 1, GL_UNSIGNED_SHORT, GL_FALSE, 4, nullptr, 1);
	shader.enable_vertex_attribute("zoneEnd", 1, GL_UNSIGNED_SHORT, GL_FALSE, 4, reinterpret_cast<const void *>(2), 1);
	return shader;
}

void set_geometry(const Shader &shader, int samples_per_line, int buffer_width, int buffer_height) {
	shader.set_uniform("samplesPerLine", float(samples_per_line));
	shader.set_uniform("bufferSize", float(buffer_width), float(buffer_height));
}

// Builds a filtering program over the zones with its geometry, source and the first 16 slots of each kernel:
// luminance in the first component of "filterCoefficients", chrominance in each of the others.
Shader filter_program(API api, const std::string &body, const FilterKernels &kernels, GLint components,
                      int samples_per_line, int buffer_width, int buffer_height, VertexArray &zones,
                      GLenum source_unit) {
	Shader shader = zone_program(api, "#define USES_COORDINATES\n", (KernelPrelude + body).c_str(), zones);
	set_geometry(shader, samples_per_line, buffer_width, buffer_height);
	shader.set_uniform("source", GLint(source_unit - GL_TEXTURE0));

	const auto luminance = kernel_slots(kernels.luminance);
	const auto chrominance = kernel_slots(kernels.chrominance);
	GLfloat coefficients[3 * 16];
	for(size_t c = 0; c < 16; c++) {
		GLfloat *const slot = &coefficients[c * size_t(components)];
		slot[0] = luminance[c];
		for(GLint component = 1; component < components; component++)
			slot[component] = chrominance[c];
	}
	shader.set_uniform("filterCoefficients", components, 16, coefficients);
	return shader;
}

} // namespace

Shader Outputs::Display::OpenGL::separation_shader(API api, int samples_per_line, int buffer_width, int buffer_height,
                                                   VertexArray &zones, float colour_cycles_per_line, GLenum source_unit,
                                                   bool signed_products) {
	return filter_program(api, std::string(signed_products ? "#define SIGNED_PRODUCTS\n" : "") + SeparationFragment,
	                      separation_filters(FilterParameters{float(samples_per_line), colour_cycles_per_line, 0}), 2,
	                      samples_per_line, buffer_width, buffer_height, zones, source_unit);
}

Shader Outputs::Display::OpenGL::demodulation_shader(API api, ColourSpace colour_space, DisplayType display_type,
                                                     int samples_per_line, int buffer_width,
                                                     float colour_cycles_per_line, int buffer_height,
                                                     VertexArray &zones, GLenum source_unit, bool signed_products) {
	const bool is_composite =
	    display_type == DisplayType::CompositeColour || display_type == DisplayType::CompositeMonochrome;
	signed_products = signed_products && is_composite;
	const std::string body =
	    std::string(display_type == DisplayType::CompositeMonochrome ? "#define MONOCHROME\n" : "") +
	    (signed_products ? "#define SIGNED_PRODUCTS\n" : "") + DemodulationFragment;
	FilterKernels kernels =
	    demodulation_filters(FilterParameters{float(samples_per_line), colour_cycles_per_line, is_composite ? 0 : 1});
	// Products stored as they are lost nothing to boxing: half the gain restores them.
	if(signed_products) {
		for(auto &coefficient : kernels.chrominance)
			coefficient *= 0.5f;
	}
	Shader shader =
	    filter_program(api, body, kernels, 3, samples_per_line, buffer_width, buffer_height, zones, source_unit);
	shader.set_uniform_matrix("toRGB", 3, false, colour_space == ColourSpace::YIQ ? RGBFromYIQ : RGBFromYUV);
	return shader;
}

FillShader::FillShader(API api, int samples_per_line, int buffer_width, int buffer_height, VertexArray &zones)
    : shader_(zone_program(api, "", FillFragment, zones)) {
	set_geometry(shader_, samples_per_line, buffer_width, buffer_height);
}

void FillShader::set_colour(float r, float g, float b, float a) {
	shader_.bind();
	// A NaN compares unequal to everything, so it always counts as a change.
	if(r == colour_[0] && g == colour_[1] && b == colour_[2] && a == colour_[3]) return;
	colour_[0] = r;
	colour_[1] = g;
	colour_[2] = b;
	colour_[3] = a;
	shader_.set_uniform("colour", r, g, b, a);
}

#endif
