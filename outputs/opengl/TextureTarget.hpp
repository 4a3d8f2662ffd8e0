#pragma once

#include "outputs/opengl/OpenGL.hpp"

#if defined(VYBRM_HAVE_GLES3)

namespace Outputs::Display::OpenGL {

// A framebuffer that renders into an RGBA8 texture, optionally with an 8-bit stencil buffer. A precise
// target holds half floats instead where the context can render to them: stages whose output the next
// stage amplifies, as composite separation's is, would otherwise leave their 8-bit steps in the picture.
class TextureTarget {
public:
	// Leaves the new framebuffer bound and its texture bound on texture_unit; the viewport is untouched.
	// Throws std::runtime_error naming the framebuffer status when GL finds the framebuffer incomplete.
	TextureTarget(API api, GLsizei width, GLsizei height, GLenum texture_unit, GLint mag_filter,
	              bool has_stencil_buffer, bool precise = false);
	~TextureTarget();

	TextureTarget(const TextureTarget &) = delete;
	TextureTarget &operator=(const TextureTarget &) = delete;
	TextureTarget(TextureTarget &&other) noexcept;
	TextureTarget &operator=(TextureTarget &&other) noexcept;

	// Binds the framebuffer and sets the viewport to the whole texture.
	void bind_framebuffer() const;
	void bind_texture() const;

	GLsizei get_width() const { return width_; }
	GLsizei get_height() const { return height_; }
	GLuint framebuffer() const { return framebuffer_; }
	GLuint texture() const { return texture_; }
	bool is_precise() const { return precise_; }

	// Whether the current context can render to half-float textures.
	static bool can_render_half_floats(API api);

private:
	API api_;
	GLuint framebuffer_ = 0, texture_ = 0, renderbuffer_ = 0;
	GLsizei width_ = 0, height_ = 0;
	GLenum texture_unit_ = 0;
	bool precise_ = false;
};

} // namespace Outputs::Display::OpenGL

#endif
