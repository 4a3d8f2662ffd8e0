#include "outputs/opengl/Texture.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <utility>

using namespace Outputs::Display::OpenGL;

GLenum Texture::pixel_format(size_t channels) {
	switch(channels) {
	case 1:
		return GL_RED_INTEGER;
	case 2:
		return GL_RG_INTEGER;
	case 3:
		return GL_RGB_INTEGER;
	case 4:
		return GL_RGBA_INTEGER;
	default:
		return 0;
	}
}

GLint Texture::internal_format(size_t channels) {
	switch(channels) {
	case 1:
		return GL_R8UI;
	case 2:
		return GL_RG8UI;
	case 3:
		return GL_RGB8UI;
	case 4:
		return GL_RGBA8UI;
	default:
		return 0;
	}
}

Texture::Texture(size_t channels, GLenum texture_unit, GLint mag_filter, GLint min_filter, GLsizei width,
                 GLsizei height)
    : channels_(channels), texture_unit_(texture_unit), width_(width), height_(height) {
	glGenTextures(1, &texture_);
	glActiveTexture(texture_unit_);
	glBindTexture(GL_TEXTURE_2D, texture_);
	glTexImage2D(GL_TEXTURE_2D, 0, internal_format(channels_), width_, height_, 0, pixel_format(channels_),
	             GL_UNSIGNED_BYTE, nullptr);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

Texture::~Texture() { glDeleteTextures(1, &texture_); }

Texture::Texture(Texture &&other) noexcept
    : channels_(std::exchange(other.channels_, 0)), texture_unit_(std::exchange(other.texture_unit_, 0)),
      texture_(std::exchange(other.texture_, 0)), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Texture &Texture::operator=(Texture &&other) noexcept {
	std::swap(channels_, other.channels_);
	std::swap(texture_unit_, other.texture_unit_);
	std::swap(texture_, other.texture_);
	std::swap(width_, other.width_);
	std::swap(height_, other.height_);
	return *this;
}

void Texture::bind() const {
	glActiveTexture(texture_unit_);
	glBindTexture(GL_TEXTURE_2D, texture_);
}

#endif
