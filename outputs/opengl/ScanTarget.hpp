#pragma once

#include <array>

#include "outputs/display/BufferingScanTarget.hpp"
#include "outputs/opengl/OpenGL.hpp"

namespace Outputs::Display::OpenGL {

// The display transform for an output whose width over height is output_aspect_ratio: scan-area
// coordinates (0..1, y downwards) go to clip space with the visible area centred, y flipped, and the
// visible area filling the output in its limiting direction at its own aspect ratio. Column-major 3x3.
std::array<float, 9> output_transform(const ScanTarget::Modals &modals, float output_aspect_ratio);

} // namespace Outputs::Display::OpenGL

#if defined(VYBRM_HAVE_GLES3)

#include <chrono>
#include <optional>
#include <vector>

#include "outputs/display/SpinLock.hpp"
#include "outputs/opengl/CompositeShaders.hpp"
#include "outputs/opengl/Rectangle.hpp"
#include "outputs/opengl/ScanShaders.hpp"
#include "outputs/opengl/Shader.hpp"
#include "outputs/opengl/Texture.hpp"
#include "outputs/opengl/TextureTarget.hpp"
#include "outputs/opengl/VertexArray.hpp"

namespace Outputs::Display::OpenGL {

// A buffering scan target drawn with GL programs.
//
// update moves new samples, scans and lines to the GPU and paints them into one of two accumulation
// buffers, one per field parity; draw composites those into the target framebuffer. For RGB displays scans
// paint straight from the write area. For S-Video and composite each scan is first composed into its line
// of a composition buffer at a rate tied to the colour subcarrier, whole finished lines are then separated
// and demodulated into RGB, and the decoded lines are painted.
//
// Within a frame the stencil lets every accumulation pixel be painted once; at the end of a complete frame
// whatever it did not paint is blackened, while after an incomplete one it keeps the previous picture.
// Output blends over the previous contents at 87%, so a faint trace of the last picture persists as on a
// phosphor.
//
// The context that constructs an object must be current for every call, destruction included.
class ScanTarget final : public BufferingScanTarget {
public:
	static constexpr size_t ScanRingSize = 10240;
	static constexpr size_t LineRingSize = 2048;
	static constexpr int ProcessingWidth = 3072;
	static constexpr int ProcessingHeight = 2048;

	ScanTarget(API api, GLuint target_framebuffer = 0, float output_gamma = 2.2f);
	~ScanTarget() override;

	void set_target_framebuffer(GLuint framebuffer);

	// Takes in what the producer wrote. If the GPU has not finished the previous update this one is
	// skipped and counted as missed: nothing is consumed and the producer keeps buffering.
	void update(int output_width, int output_height);
	// Composites the accumulated picture into the target framebuffer, which the caller has bound and cleared.
	void draw(int output_width, int output_height);

	// For tests and diagnostics: which field parity is being painted, and whether the picture is interlaced.
	int accumulation_index() const { return accumulation_index_; }

private:
	void setup_pipeline(const Modals &modals);
	void paint(size_t from, size_t to);
	void paint_lines(size_t from, size_t to);
	void paint_scans(size_t from, size_t to);
	// Copies ring entries [from, to) to the start of a vertex buffer, in at most two pieces; returns the count.
	template <typename Record>
	size_t upload_records(const std::vector<Record> &ring, const VertexArray &vertices, size_t from, size_t to);
	void replace_accumulation_buffers(int output_width, int output_height);
	void update_transform();
	bool is_rgb() const;

	API api_;
	GLuint target_framebuffer_;
	float output_gamma_;

	std::vector<uint8_t> write_area_data_;
	// A replaced write area is kept for one update in case a producer was still writing a run it was given.
	std::vector<uint8_t> retired_write_area_;
	std::vector<BufferingScanTarget::Scan> scans_;
	std::vector<BufferingScanTarget::Line> lines_;

	VertexArray scan_vertices_;
	VertexArray line_vertices_;
	VertexArray zone_vertices_;

	std::optional<Texture> write_area_texture_;
	std::optional<TextureTarget> composition_buffer_, separation_buffer_, demodulation_buffer_;
	std::optional<TextureTarget> accumulation_buffers_[2];

	Shader composition_shader_, separation_shader_, demodulation_shader_, line_output_shader_, scan_output_shader_;
	std::optional<FillShader> fill_shader_;
	std::optional<CopyShader> copy_shader_;
	Rectangle full_display_rectangle_;

	std::optional<Modals> existing_modals_;
	// What the current processing programs were built for.
	float samples_per_cycle_ = 0.0f;
	int samples_per_line_ = 0;

	GLsync fence_ = nullptr;
	int accumulation_index_ = 0;
	bool frame_is_interlaced_ = false;
	bool drawn_frame_is_interlaced_ = false;
	size_t lines_in_last_area_ = 0;
	std::chrono::steady_clock::time_point last_update_time_;

	SpinLock drawing_lock_;
};

} // namespace Outputs::Display::OpenGL

#endif
