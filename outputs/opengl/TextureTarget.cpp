#include "outputs/opengl/TextureTarget.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Outputs::Display::OpenGL;

bool TextureTarget::can_render_half_floats(API api) {
	// Desktop GL 3.2 renders to any float format; OpenGL ES 3.0 only with one of two extensions (3.2 has
	// them in its core, and lists them still).
	if(api == API::OpenGL32Core) return true;
	GLint count = 0;
	glGetIntegerv(GL_NUM_EXTENSIONS, &count);
	for(GLint c = 0; c < count; c++) {
		const auto *const name = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(c)));
		if(name && (!strcmp(name, "GL_EXT_color_buffer_half_float") || !strcmp(name, "GL_EXT_color_buffer_float")))
			return true;
	}
	return false;
}

TextureTarget::TextureTarget(API api, GLsizei width, GLsizei height, GLenum texture_unit, GLint mag_filter,
                             bool has_stencil_buffer, bool precise)
    : api_(api), width_(width), height_(height), texture_unit_(texture_unit) {
	glGenFramebuffers(1, &framebuffer_);
	glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

	glGenTextures(1, &texture_);
	glActiveTexture(texture_unit_);
	glBindTexture(GL_TEXTURE_2D, texture_);
	precise_ = precise && can_render_half_floats(api);
	const auto allocate = [&] {
		if(precise_) {
			glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width_, height_, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
		} else {
			glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
		}
	};
	allocate();
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
	if(precise_ && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_UNSUPPORTED) {
		// Listed but not to be had at this size or with this driver: eight bits, as everywhere else.
		precise_ = false;
		allocate();
	}

	if(has_stencil_buffer) {
		glGenRenderbuffers(1, &renderbuffer_);
		glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
		glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width_, height_);
		glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer_);
	}

	// A status of 0 means the query itself failed, which says nothing against the framebuffer.
	const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
	if(status == GL_FRAMEBUFFER_COMPLETE || status == 0) {
		glClear(GLbitfield(GL_COLOR_BUFFER_BIT) | (has_stencil_buffer ? GLbitfield(GL_STENCIL_BUFFER_BIT) : 0));
		return;
	}

	// The destructor will not run for a constructor that throws.
	glDeleteFramebuffers(1, &framebuffer_);
	glDeleteTextures(1, &texture_);
	glDeleteRenderbuffers(1, &renderbuffer_);
	switch(status) {
	case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
		throw std::runtime_error("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
	case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
		throw std::runtime_error("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
	case GL_FRAMEBUFFER_UNSUPPORTED:
		throw std::runtime_error("GL_FRAMEBUFFER_UNSUPPORTED");
	default:
		throw std::runtime_error("Framebuffer status incomplete: " + std::to_string(unsigned(status)));
	}
}

TextureTarget::~TextureTarget() {
	glDeleteFramebuffers(1, &framebuffer_);
	glDeleteTextures(1, &texture_);
	glDeleteRenderbuffers(1, &renderbuffer_);
}

TextureTarget::TextureTarget(TextureTarget &&other) noexcept
    : api_(other.api_), framebuffer_(std::exchange(other.framebuffer_, 0)), texture_(std::exchange(other.texture_, 0)),
      renderbuffer_(std::exchange(other.renderbuffer_, 0)), width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)), texture_unit_(std::exchange(other.texture_unit_, 0)),
      precise_(std::exchange(other.precise_, false)) {}

TextureTarget &TextureTarget::operator=(TextureTarget &&other) noexcept {
	api_ = other.api_;
	std::swap(framebuffer_, other.framebuffer_);
	std::swap(texture_, other.texture_);
	std::swap(renderbuffer_, other.renderbuffer_);
	std::swap(width_, other.width_);
	std::swap(height_, other.height_);
	std::swap(precise_, other.precise_);
	std::swap(texture_unit_, other.texture_unit_);
	return *this;
}

void TextureTarget::bind_framebuffer() const {
	glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
	glViewport(0, 0, width_, height_);
}

void TextureTarget::bind_texture() const {
	glActiveTexture(texture_unit_);
	glBindTexture(GL_TEXTURE_2D, texture_);
}

#endif
