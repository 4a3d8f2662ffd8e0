/*
 * Builds the programs that turn stored scans into a picture, and settles how finely a line is
 * sampled on the way. Composition draws each scan into a buffer of lines, in the column given by
 * its cycles since retrace and the row given by its line; line output reads that buffer back and
 * draws the lines along the beam's path. Scan output skips the buffer and goes straight from
 * samples to RGB. The builders record the attribute layout in the caller's vertex array and set
 * the fixed uniforms, while scale and alpha are set separately. CopyShader draws a whole texture.
 */
#include "outputs/opengl/ScanShaders.hpp"

#include <cmath>

using namespace Outputs::Display::OpenGL;

float Outputs::Display::OpenGL::composition_samples_per_cycle(InputDataType type, int cycles_per_line, int buffer_width,
                                                              float colour_cycles_per_line) {
	const float c = colour_cycles_per_line;
	const auto line = float(cycles_per_line);
	const auto width = float(buffer_width);

	// Four luminances per colour cycle arrive already phase-linked: sample them at a fixed rate per colour
	// cycle rather than per input cycle.
	if(type == InputDataType::PHASE_LINKED_LUMINANCE8) {
		// Eight columns per colour cycle put two on each of the sample's four luminances, and four
		// put one. With the numbers above, 1820 columns fit in 2048 and the result is 1820 / 1365,
		// or 1.33.
		const float per_colour_cycle = width >= 8.0f * c ? 8.0f : 4.0f;
		return c * per_colour_cycle / line;
	}

	const float m = std::ceil(8.0f * c / line);
	if(width >= m * line) return m;
	// One less than the rounded-up count is below 8c / line, so it fits any buffer at least 8c
	// wide.
	if(m > 1.0f) return m - 1.0f;
	// Here even one column per cycle is too many, so the line is squeezed to fit: 2560 cycles in
	// 2048 columns give 0.8.
	return width / line;
}

#if defined(VYBRM_HAVE_GLES3)

#include <string>
#include <vector>

namespace {

// These names must match the INPUT_ tests in SamplingFragment letter for letter; one that matches
// none leaves the fragment without a sampling function, and it does not compile.
const char *input_name(Outputs::Display::InputDataType type) {
	using Outputs::Display::InputDataType;
	switch(type) {
	case InputDataType::LUMINANCE1:
		return "LUMINANCE1";
	case InputDataType::LUMINANCE8:
		return "LUMINANCE8";
	case InputDataType::PHASE_LINKED_LUMINANCE8:
		return "PHASE_LINKED_LUMINANCE8";
	case InputDataType::LUMINANCE8_PHASE8:
		return "LUMINANCE8_PHASE8";
	case InputDataType::RED1_GREEN1_BLUE1:
		return "RED1_GREEN1_BLUE1";
	case InputDataType::RED2_GREEN2_BLUE2:
		return "RED2_GREEN2_BLUE2";
	case InputDataType::RED4_GREEN4_BLUE4:
		return "RED4_GREEN4_BLUE4";
	case InputDataType::RED8_GREEN8_BLUE8:
		return "RED8_GREEN8_BLUE8";
	}
	return "UNKNOWN";
}

// Both composite types are composed alike and part only at demodulation, where monochrome drops
// the chroma. RGB matches neither OUTPUT_ test in SamplingFragment and takes its last branch.
const char *output_name(Outputs::Display::DisplayType type) {
	using Outputs::Display::DisplayType;
	switch(type) {
	case DisplayType::RGB:
		return "RGB";
	case DisplayType::SVideo:
		return "SVIDEO";
	case DisplayType::CompositeColour:
	case DisplayType::CompositeMonochrome:
		return "COMPOSITE";
	}
	return "UNKNOWN";
}

// The closing newline keeps the shader text that follows off the last directive.
std::string defines(Outputs::Display::InputDataType input, const char *output) {
	return std::string("#define INPUT_") + input_name(input) + "\n#define OUTPUT_" + output + "\n";
}

// Every scan program binds the same locations, whether or not it reads every attribute.
const std::vector<std::string> ScanAttributes = {
    "scanEndpoint0Position",
    "scanEndpoint0DataOffset",
    "scanEndpoint0CyclesSinceRetrace",
    "scanEndpoint0CompositeAngle",
    "scanEndpoint1Position",
    "scanEndpoint1DataOffset",
    "scanEndpoint1CyclesSinceRetrace",
    "scanEndpoint1CompositeAngle",
    "scanDataY",
    "scanLine",
    "scanCompositeAmplitude",
};

const std::vector<std::string> LineAttributes = {
    "lineEndpoint0Position",
    "lineEndpoint0CyclesSinceRetrace",
    "lineEndpoint1Position",
    "lineEndpoint1CyclesSinceRetrace",
    "lineLine",
};

// Byte layout of a stored scan: end point n at 10n, then the amplitude, data row and line.
constexpr GLsizei ScanStride = 28;
// Two end points of 6 bytes (x, y, cycles since retrace), then the line number at byte 12: 2 x 6 +
// 2 = 14.
constexpr GLsizei LineStride = 14;

const void *offset(size_t bytes) { return reinterpret_cast<const void *>(bytes); }

// The shaders take the corner from gl_VertexID, so a scan's values must hold for all four vertices
// of its quad. Unless normalised, an integer arrives at its plain value: 300 as 300.0.
void enable_scan_attribute(const Shader &shader, const std::string &name, GLint size, GLenum type, size_t at,
                           GLboolean normalised = GL_FALSE) {
	shader.enable_vertex_attribute(name, size, type, normalised, ScanStride, offset(at), 1);
}

// Column-major: the Y, second and third coefficients of red, then of green, then of blue.
constexpr GLfloat YIQFromRGB[] = {0.299f, 0.596f, 0.211f, 0.587f, -0.274f, -0.523f, 0.114f, -0.322f, 0.312f};
constexpr GLfloat YUVFromRGB[] = {0.299f, -0.14713f, 0.615f, 0.587f, -0.28886f, -0.51499f, 0.114f, 0.436f, -0.10001f};

// Which quad corner this vertex is: lateral picks the end point, longitudinal the long edge.
constexpr const char *QuadCorner = R"glsl(
	float lateral = float(gl_VertexID & 1);
	float longitudinal = float((gl_VertexID & 2) >> 1);
)glsl";

const std::string CompositionVertex = std::string(R"glsl(
uniform float cyclesSinceRetraceMultiplier;
uniform vec2 sourceSize;
uniform vec2 targetSize;
uniform float unitPhaseOffset;

in float scanEndpoint0DataOffset;
in float scanEndpoint0CyclesSinceRetrace;
in float scanEndpoint0CompositeAngle;
in float scanEndpoint1DataOffset;
in float scanEndpoint1CyclesSinceRetrace;
in float scanEndpoint1CompositeAngle;
in float scanDataY;
in float scanLine;
in float scanCompositeAmplitude;

out vec2 coordinate;
out float phase;
out float unitPhase;
out float compositeAmplitude;

void main(void) {)glsl") + QuadCorner +
                                      R"glsl(
	coordinate = vec2(mix(scanEndpoint0DataOffset, scanEndpoint1DataOffset, lateral), scanDataY + 0.5) / sourceSize;

	unitPhase = mix(scanEndpoint0CompositeAngle, scanEndpoint1CompositeAngle, lateral) / 64.0;
	phase = 2.0 * 3.141592654 * unitPhase;
	compositeAmplitude = scanCompositeAmplitude;
	unitPhase -= sign(unitPhase) * unitPhaseOffset;

	vec2 position = vec2(
		mix(scanEndpoint0CyclesSinceRetrace, scanEndpoint1CyclesSinceRetrace, lateral) * cyclesSinceRetraceMultiplier,
		scanLine + longitudinal) / targetSize;
	gl_Position = vec4(position.x * 2.0 - 1.0, 1.0 - 2.0 * position.y, 0.0, 1.0);
}
)glsl";

// A band lineHeight wide centred on the run from P0 to P1, in the display transform's space.
constexpr const char *OutputGeometry = R"glsl(
uniform vec2 positionScale;
uniform vec2 sourceSize;
uniform float lineHeight;
uniform mat3 scale;

vec4 output_position(vec2 p0, vec2 p1, float lateral, float longitudinal) {
	vec2 tangent = normalize(p1 - p0);
	vec2 normal = vec2(tangent.y, -tangent.x);
	vec2 centre = mix(p0, p1, lateral) / positionScale;
	vec2 position = (scale * vec3(centre + (longitudinal - 0.5) * normal * lineHeight, 1.0)).xy;
	return vec4(position, 0.0, 1.0);
}
)glsl";

// phase, unitPhase and compositeAmplitude are declared to pair with the inputs of SamplingFragment
// and are left unwritten. That holds only while this stage serves RGB output, whose path does not
// read them.
const std::string ScanOutputVertex = std::string(OutputGeometry) + R"glsl(
in vec2 scanEndpoint0Position;
in float scanEndpoint0DataOffset;
in vec2 scanEndpoint1Position;
in float scanEndpoint1DataOffset;
in float scanDataY;

out vec2 coordinate;
out float phase;
out float unitPhase;
out float compositeAmplitude;

void main(void) {)glsl" + QuadCorner +
                                     R"glsl(
	coordinate = vec2(mix(scanEndpoint0DataOffset, scanEndpoint1DataOffset, lateral), scanDataY + 0.5) / sourceSize;
	gl_Position = output_position(scanEndpoint0Position, scanEndpoint1Position, lateral, longitudinal);
}
)glsl";

const std::string LineOutputVertex = std::string(OutputGeometry) + R"glsl(
in vec2 lineEndpoint0Position;
in float lineEndpoint0CyclesSinceRetrace;
in vec2 lineEndpoint1Position;
in float lineEndpoint1CyclesSinceRetrace;
in float lineLine;

out vec2 coordinate;

void main(void) {)glsl" + QuadCorner +
                                     R"glsl(
	coordinate = vec2(
		mix(lineEndpoint0CyclesSinceRetrace, lineEndpoint1CyclesSinceRetrace, lateral),
		sourceSize.y - lineLine - 0.5) / sourceSize;
	gl_Position = output_position(lineEndpoint0Position, lineEndpoint1Position, lateral, longitudinal);
}
)glsl";

constexpr const char *LineOutputFragment = R"glsl(
uniform sampler2D source;
uniform float alpha;

in vec2 coordinate;
out vec4 outputColour;

void main(void) {
	outputColour = texture(source, coordinate) * vec4(1.0, 1.0, 1.0, alpha);
}
)glsl";

// Shared by composition and scan output: decodes one write-area sample by the INPUT_ define, and writes it
// as the OUTPUT_ define asks. A combination whose output needs a function its input lacks fails to compile.
constexpr const char *SamplingFragment = R"glsl(
uniform mat3 fromRGB;
uniform usampler2D source;
uniform float alpha;

in vec2 coordinate;
in float phase;
in float unitPhase;
in float compositeAmplitude;

out vec4 outputColour;

vec2 quadrature() { return vec2(cos(phase), sin(phase)); }
vec2 boxed(vec2 v) { return 0.5 * v + vec2(0.5); }

#if defined(INPUT_LUMINANCE1)
vec3 sample_rgb() { return vec3(clamp(float(texture(source, coordinate).r), 0.0, 1.0)); }
vec4 sample_composite() {
	return vec4(clamp(float(texture(source, coordinate).r), 0.0, 1.0), boxed(quadrature()), compositeAmplitude);
}
#endif

#if defined(INPUT_LUMINANCE8)
vec3 sample_rgb() { return vec3(float(texture(source, coordinate).r) / 255.0); }
vec4 sample_composite() {
	return vec4(float(texture(source, coordinate).r) / 255.0, boxed(quadrature()), compositeAmplitude);
}
#endif

#if defined(INPUT_PHASE_LINKED_LUMINANCE8)
vec4 sample_composite() {
	vec4 levels = vec4(texture(source, coordinate)) / 255.0;
	int channel = int(floor(unitPhase * 4.0)) & 3;
	return vec4(levels[channel], boxed(quadrature()), compositeAmplitude);
}
#endif

#if defined(INPUT_LUMINANCE8_PHASE8)
#define SYNTHESISE_COMPOSITE
#define SYNTHESISE_FROM_RAW_SVIDEO
vec2 sample_svideo_raw() {
	uvec2 bytes = texture(source, coordinate).rg;
	float luminance = float(bytes.r) / 255.0;
	float chromaPhase = float(bytes.g) / 255.0;
	// Chroma of half the full swing: the saturation the software renderer gives these samples.
	float chroma = (chromaPhase <= 0.75 ? 0.5 : 0.0) * cos(chromaPhase * 3.141592654 * 4.0 + phase);
	return vec2(luminance, chroma);
}
#endif

#if defined(INPUT_RED1_GREEN1_BLUE1)
#define SYNTHESISE_COMPOSITE
#define SYNTHESISE_SVIDEO
vec3 sample_rgb() {
	uint value = texture(source, coordinate).r;
	return vec3(float((value >> 2) & 1u), float((value >> 1) & 1u), float(value & 1u));
}
#endif

#if defined(INPUT_RED2_GREEN2_BLUE2)
#define SYNTHESISE_COMPOSITE
#define SYNTHESISE_SVIDEO
vec3 sample_rgb() {
	uint value = texture(source, coordinate).r;
	return vec3(float((value >> 4) & 3u), float((value >> 2) & 3u), float(value & 3u)) / 3.0;
}
#endif

#if defined(INPUT_RED4_GREEN4_BLUE4)
#define SYNTHESISE_COMPOSITE
#define SYNTHESISE_SVIDEO
vec3 sample_rgb() {
	uvec2 bytes = texture(source, coordinate).rg;
	return vec3(float(bytes.r) / 15.0, float(bytes.g & 240u) / 240.0, float(bytes.g & 15u) / 15.0);
}
#endif

#if defined(INPUT_RED8_GREEN8_BLUE8)
#define SYNTHESISE_COMPOSITE
#define SYNTHESISE_SVIDEO
vec3 sample_rgb() { return vec3(texture(source, coordinate).rgb) / 255.0; }
#endif

#if defined(SYNTHESISE_SVIDEO)
vec4 sample_svideo() {
	vec3 colour = fromRGB * sample_rgb();
	vec2 q = quadrature();
	float chroma = q.x * colour.y + q.y * colour.z;
	return vec4(colour.x, boxed(chroma * q), 1.0);
}
#endif

#if defined(SYNTHESISE_FROM_RAW_SVIDEO)
vec4 sample_svideo() {
	vec2 raw = sample_svideo_raw();
	return vec4(raw.x, boxed(raw.y * quadrature()), 1.0);
}
#endif

// Luminance takes 1 - 2A of the level and chroma, centred on A, the other 2A: the level stays within 0..1
// and separation recovers luminance as (level - A) / (1 - 2A).
#if defined(SYNTHESISE_COMPOSITE)
vec4 sample_composite() {
	// Colour is chroma measured against the burst, which separation divides out, so the share of the level
	// given to chroma made here is free: a quarter, whatever the machine's burst, so that chroma spans enough
	// of the 8-bit composition buffer for its steps not to show. Without a burst the colour killer still
	// finds none.
	float A = compositeAmplitude >= 0.01 ? 0.25 : compositeAmplitude;
#if defined(SYNTHESISE_SVIDEO)
	vec3 colour = fromRGB * sample_rgb();
	vec2 q = quadrature();
	float level = colour.x * (1.0 - 2.0 * A) + (1.0 + q.x * colour.y + q.y * colour.z) * A;
#else
	vec2 raw = sample_svideo_raw();
	float level = raw.x * (1.0 - 2.0 * A) + (1.0 + raw.y) * A;
#endif
	return vec4(level, boxed(quadrature()), A);
}
#endif

void main(void) {
#if defined(OUTPUT_COMPOSITE)
	outputColour = sample_composite();
#elif defined(OUTPUT_SVIDEO)
	outputColour = sample_svideo();
#else
	outputColour = vec4(sample_rgb(), alpha);
#endif
}
)glsl";

constexpr const char *CopyVertex = R"glsl(
in vec2 position;
out vec2 coordinate;

void main(void) {
	coordinate = (position + vec2(1.0)) / 2.0;
	gl_Position = vec4(position, 0.0, 1.0);
}
)glsl";

// Brightness has to come before the power: 0.5 at brightness 1.2 and gamma 1.1 becomes 0.6, then
// about 0.57. The alpha uniform replaces the texture's alpha only where gamma is applied.
constexpr const char *CopyFragment = R"glsl(
uniform sampler2D source;
uniform float brightness;
uniform float gamma;
uniform float alpha;

in vec2 coordinate;
out vec4 outputColour;

void main(void) {
	outputColour = texture(source, coordinate);
#if defined(APPLY_BRIGHTNESS)
	outputColour *= brightness;
#endif
#if defined(APPLY_GAMMA)
	outputColour = vec4(pow(outputColour.rgb, vec3(gamma)), alpha);
#endif
}
)glsl";

void set_from_rgb(const Shader &shader, Outputs::Display::ColourSpace colour_space) {
	shader.set_uniform_matrix("fromRGB", 3, false,
	                          colour_space == Outputs::Display::ColourSpace::YIQ ? YIQFromRGB : YUVFromRGB);
}

} // namespace

// cycles_multiplier must be the value later given to line_output_shader, since it fixes the column
// each cycle is written to. The input also needs a sampling function for the display asked for:
// the one-byte luminance types and the phase-linked type have none for S-Video.
Shader Outputs::Display::OpenGL::composition_shader(API api, InputDataType input, DisplayType display,
                                                    ColourSpace colour_space, int source_width, float cycles_multiplier,
                                                    float unit_phase_offset, int source_height, int target_width,
                                                    int target_height, VertexArray &scans, GLenum source_unit) {
	const std::string prefix = defines(input, output_name(display));
	Shader shader(api, prefix + CompositionVertex, prefix + SamplingFragment, ScanAttributes);

	// Attribute pointers are recorded against the array and buffer bound at the time, so this
	// comes before the calls below.
	scans.bind_all();
	// The offsets follow the field order of Scan::EndPoint: position at 0, data offset at 4, angle
	// at 6, cycles at 8. The second end point's cycles are therefore at byte 18.
	for(size_t n = 0; n < 2; n++) {
		const std::string end_point = "scanEndpoint" + std::to_string(n);
		enable_scan_attribute(shader, end_point + "DataOffset", 1, GL_UNSIGNED_SHORT, 10 * n + 4);
		enable_scan_attribute(shader, end_point + "CyclesSinceRetrace", 1, GL_UNSIGNED_SHORT, 10 * n + 8);
		enable_scan_attribute(shader, end_point + "CompositeAngle", 1, GL_UNSIGNED_SHORT, 10 * n + 6);
	}
	enable_scan_attribute(shader, "scanDataY", 1, GL_UNSIGNED_SHORT, 24);
	// Normalised to 0..1 because the shaders compare it with 0.01: a byte of 2 (0.0078) counts as
	// no burst, 3 (0.0118) as one.
	enable_scan_attribute(shader, "scanCompositeAmplitude", 1, GL_UNSIGNED_BYTE, 20, GL_TRUE);
	enable_scan_attribute(shader, "scanLine", 1, GL_UNSIGNED_SHORT, 26);

	shader.set_uniform("cyclesSinceRetraceMultiplier", cycles_multiplier);
	shader.set_uniform("sourceSize", float(source_width), float(source_height));
	shader.set_uniform("targetSize", float(target_width), float(target_height));
	shader.set_uniform("source", GLint(source_unit - GL_TEXTURE0));
	set_from_rgb(shader, colour_space);
	// Only phase-linked samples pick their byte by phase; for the rest the offset would only skew chroma.
	shader.set_uniform("unitPhaseOffset", input == InputDataType::PHASE_LINKED_LUMINANCE8 ? unit_phase_offset : 0.0f);
	return shader;
}

// The input needs an RGB decoding, which PHASE_LINKED_LUMINANCE8 and LUMINANCE8_PHASE8 lack. Call
// set_scale and set_alpha before drawing: GL starts uniforms at zero, and a zero matrix collapses
// each quad to a point.
Shader Outputs::Display::OpenGL::scan_output_shader(API api, InputDataType input, int vertical_lines, int scale_x,
                                                    int scale_y, int source_width, int source_height,
                                                    VertexArray &scans, GLenum source_unit) {
	Shader shader(api, ScanOutputVertex, defines(input, "RGB") + SamplingFragment, ScanAttributes);

	scans.bind_all();
	for(size_t n = 0; n < 2; n++) {
		const std::string end_point = "scanEndpoint" + std::to_string(n);
		enable_scan_attribute(shader, end_point + "DataOffset", 1, GL_UNSIGNED_SHORT, 10 * n + 4);
		enable_scan_attribute(shader, end_point + "Position", 2, GL_UNSIGNED_SHORT, 10 * n);
	}
	enable_scan_attribute(shader, "scanDataY", 1, GL_UNSIGNED_SHORT, 24);

	shader.set_uniform("sourceSize", float(source_width), float(source_height));
	// Bands are 5 per cent taller than the line spacing, so neighbours overlap instead of leaving
	// gaps: for 262 lines, 0.00401 against 0.00382.
	shader.set_uniform("lineHeight", 1.05f / float(vertical_lines));
	shader.set_uniform("positionScale", float(scale_x), float(scale_y));
	shader.set_uniform("source", GLint(source_unit - GL_TEXTURE0));
	return shader;
}

// The source size has to be that of the buffer composition drew into. As with scan output,
// set_scale and set_alpha must follow before the first draw.
Shader Outputs::Display::OpenGL::line_output_shader(API api, int source_width, int source_height, int vertical_lines,
                                                    int scale_x, float cycles_multiplier, int scale_y,
                                                    VertexArray &lines, GLenum source_unit) {
	Shader shader(api, LineOutputVertex, LineOutputFragment, LineAttributes);

	lines.bind_all();
	for(size_t n = 0; n < 2; n++) {
		const std::string end_point = "lineEndpoint" + std::to_string(n);
		shader.enable_vertex_attribute(end_point + "Position", 2, GL_UNSIGNED_SHORT, GL_FALSE, LineStride,
		                               offset(6 * n), 1);
		shader.enable_vertex_attribute(end_point + "CyclesSinceRetrace", 1, GL_UNSIGNED_SHORT, GL_FALSE, LineStride,
		                               offset(6 * n + 4), 1);
	}
	shader.enable_vertex_attribute("lineLine", 1, GL_UNSIGNED_SHORT, GL_FALSE, LineStride, offset(12), 1);

	shader.set_uniform("lineHeight", 1.05f / float(vertical_lines));
	shader.set_uniform("positionScale", float(scale_x), float(scale_y));
	// Dividing the width by the multiplier makes a cycle count address the column composition wrote it to.
	shader.set_uniform("sourceSize", float(source_width) / cycles_multiplier, float(source_height));
	shader.set_uniform("source", GLint(source_unit - GL_TEXTURE0));
	return shader;
}

// The nine values are column-major and take picture space, 0..1 from the top left, to clip space.
// With 2, 0, 0, 0, -2, 0, -1, 1, 1 the picture fills the viewport: (0, 0) goes to (-1, 1) and (1,
// 1) to (1, -1).
void Outputs::Display::OpenGL::set_scale(Shader &shader, const float matrix[9]) {
	shader.set_uniform_matrix("scale", 3, false, matrix);
}

void Outputs::Display::OpenGL::set_alpha(Shader &shader, float alpha) { shader.set_uniform("alpha", alpha); }

namespace {

// Presence decides, not value: a gamma of 1.0 still compiles the power in, while an empty optional
// leaves the step out.
std::string copy_defines(std::optional<float> brightness, std::optional<float> gamma) {
	std::string result;
	if(brightness) result += "#define APPLY_BRIGHTNESS\n";
	if(gamma) result += "#define APPLY_GAMMA\n";
	return result;
}

} // namespace

// Brightness and gamma are compiled in and set once here, so a change of either needs a new
// CopyShader.
CopyShader::CopyShader(API api, std::optional<float> brightness, std::optional<float> gamma)
    : shader_(api, copy_defines(brightness, gamma) + CopyVertex, copy_defines(brightness, gamma) + CopyFragment,
              std::vector<std::string>{}),
      quad_(8, 4) {
	if(brightness) shader_.set_uniform("brightness", *brightness);
	if(gamma) shader_.set_uniform("gamma", *gamma);

	// Strip order again, left pair then right pair; the floats are tightly packed, hence the
	// stride of 0 below.
	constexpr GLfloat corners[] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
	quad_.bind_all();
	glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
	shader_.enable_vertex_attribute("position", 2, GL_FLOAT, GL_FALSE, 0, nullptr, 0);
}

// Covers the viewport of the current framebuffer with the texture on source_unit. The caller binds
// that texture and sets blending first; the program and the quad's array stay bound afterwards.
void CopyShader::perform(GLenum source_unit, float alpha) {
	shader_.bind();
	// A program keeps its sampler setting between draws, so it is sent only when the unit changes.
	if(source_unit != source_unit_) {
		source_unit_ = source_unit;
		shader_.set_uniform("source", GLint(source_unit - GL_TEXTURE0));
	}
	shader_.set_uniform("alpha", alpha);
	quad_.bind();
	glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

#endif
