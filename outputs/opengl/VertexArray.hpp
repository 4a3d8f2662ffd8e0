#pragma once

#include "outputs/opengl/OpenGL.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <cstddef>

namespace Outputs::Display::OpenGL {

// One array buffer and the vertex array object that reads it. Construction leaves both bound, so that the
// attribute pointers recorded next land in this vertex array and read this buffer.
class VertexArray {
public:
	VertexArray(size_t num_elements, size_t element_size);
	~VertexArray();

	VertexArray(const VertexArray &) = delete;
	VertexArray &operator=(const VertexArray &) = delete;
	VertexArray(VertexArray &&other) noexcept;
	VertexArray &operator=(VertexArray &&other) noexcept;

	void bind() const;
	void bind_buffer() const;
	void bind_all() const;

private:
	GLuint buffer_ = 0;
	GLuint vertex_array_ = 0;
};

} // namespace Outputs::Display::OpenGL

#endif
