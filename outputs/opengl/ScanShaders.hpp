#pragma once

#include <optional>

#include "outputs/display/ScanTarget.hpp"
#include "outputs/opengl/OpenGL.hpp"

namespace Outputs::Display::OpenGL {

// Composition-buffer samples per input cycle: at least eight per colour cycle where the buffer width allows,
// a whole number for every type but the phase-linked one (and the narrowest fallback).
float composition_samples_per_cycle(InputDataType type, int cycles_per_line, int buffer_width,
                                    float colour_cycles_per_line);

} // namespace Outputs::Display::OpenGL

#if defined(VYBRM_HAVE_GLES3)

#include "outputs/opengl/Shader.hpp"
#include "outputs/opengl/VertexArray.hpp"

// The programs that draw one quad per scan or per line, and the final copy.
//
// Scan and line records are read straight from the scan target's rings as per-instance attributes, at fixed
// locations, so that one vertex array object serves every program reading the same ring.
namespace Outputs::Display::OpenGL {

// Composes each scan into its line of the composition buffer as composite or S-Video.
Shader composition_shader(API api, InputDataType input, DisplayType display, ColourSpace colour_space, int source_width,
                          float cycles_multiplier, float unit_phase_offset, int source_height, int target_width,
                          int target_height, VertexArray &scans, GLenum source_unit);

// Paints scans of RGB samples straight into an accumulation buffer.
Shader scan_output_shader(API api, InputDataType input, int vertical_lines, int scale_x, int scale_y, int source_width,
                          int source_height, VertexArray &scans, GLenum source_unit);

// Paints decoded lines from the demodulation buffer into an accumulation buffer.
Shader line_output_shader(API api, int source_width, int source_height, int vertical_lines, int scale_x,
                          float cycles_multiplier, int scale_y, VertexArray &lines, GLenum source_unit);

// The display transform of the two output programs: a column-major 3x3 matrix.
void set_scale(Shader &shader, const float matrix[9]);
// How much new output covers what an accumulation buffer held before.
void set_alpha(Shader &shader, float alpha);

// Draws a texture over the whole target, optionally scaling brightness and correcting gamma.
class CopyShader {
public:
	CopyShader(API api, std::optional<float> brightness, std::optional<float> gamma);

	// Without gamma correction the alpha written is the texture's own; alpha is then ignored.
	void perform(GLenum source_unit, float alpha);

private:
	Shader shader_;
	VertexArray quad_;
	GLenum source_unit_ = 0;
};

} // namespace Outputs::Display::OpenGL

#endif
