#include "outputs/opengl/VertexArray.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <utility>

using namespace Outputs::Display::OpenGL;

VertexArray::VertexArray(size_t num_elements, size_t element_size) {
	glGenBuffers(1, &buffer_);
	glBindBuffer(GL_ARRAY_BUFFER, buffer_);
	glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(num_elements * element_size), nullptr, GL_STREAM_DRAW);
	glGenVertexArrays(1, &vertex_array_);
	glBindVertexArray(vertex_array_);
	glBindBuffer(GL_ARRAY_BUFFER, buffer_);
}

VertexArray::~VertexArray() {
	glDeleteBuffers(1, &buffer_);
	glDeleteVertexArrays(1, &vertex_array_);
}

VertexArray::VertexArray(VertexArray &&other) noexcept
    : buffer_(std::exchange(other.buffer_, 0)), vertex_array_(std::exchange(other.vertex_array_, 0)) {}

VertexArray &VertexArray::operator=(VertexArray &&other) noexcept {
	std::swap(buffer_, other.buffer_);
	std::swap(vertex_array_, other.vertex_array_);
	return *this;
}

void VertexArray::bind() const { glBindVertexArray(vertex_array_); }

void VertexArray::bind_buffer() const { glBindBuffer(GL_ARRAY_BUFFER, buffer_); }

void VertexArray::bind_all() const {
	bind();
	bind_buffer();
}

#endif
