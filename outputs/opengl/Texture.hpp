#pragma once

#include "outputs/opengl/OpenGL.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <cstddef>

namespace Outputs::Display::OpenGL {

// A 2D texture of unsigned 8-bit integer samples, one to four channels, edges clamped.
class Texture {
public:
	Texture(size_t channels, GLenum texture_unit, GLint mag_filter, GLint min_filter, GLsizei width, GLsizei height);
	~Texture();

	Texture(const Texture &) = delete;
	Texture &operator=(const Texture &) = delete;
	Texture(Texture &&other) noexcept;
	Texture &operator=(Texture &&other) noexcept;

	void bind() const;
	// The pixel format to upload samples with; 0 outside one to four channels.
	GLenum format() const { return pixel_format(channels_); }
	size_t channels() const { return channels_; }
	GLsizei get_width() const { return width_; }
	GLsizei get_height() const { return height_; }

	static GLenum pixel_format(size_t channels);
	static GLint internal_format(size_t channels);

private:
	size_t channels_ = 0;
	GLenum texture_unit_ = 0;
	GLuint texture_ = 0;
	GLsizei width_ = 0, height_ = 0;
};

} // namespace Outputs::Display::OpenGL

#endif
