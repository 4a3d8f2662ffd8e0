/*
 * Draws one flat-coloured rectangle with its own small program. The constructor uploads the
 * corners once and records their layout in a vertex array, so draw has only to bind, set the
 * colour and issue a strip.
 */
#include "outputs/opengl/Rectangle.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <vector>

using namespace Outputs::Display::OpenGL;

namespace {

constexpr const char *Vertex = "\n\t\t\tin vec2 position;\n\t\t\tvoid main(void) {\n\t\t\t\tgl_Position = "
                               "vec4(position, 0.0, 1.0);\n\t\t\t}\n\t\t";
constexpr const char *Fragment = "\n\t\t\tuniform vec4 colour;\n\t\t\tout vec4 fragColour;\n\n\t\t\tvoid "
                                 "main(void) {\n\t\t\t\tfragColour = colour;\n\t\t\t}\n\t\t";

} // namespace

Rectangle::Rectangle(API api, float x, float y, float width, float height)
    : shader_(api, Vertex, Fragment, std::vector<std::string>{}) {
	glGenVertexArrays(1, &vertex_array_);
	glBindVertexArray(vertex_array_);
	glGenBuffers(1, &buffer_);
	glBindBuffer(GL_ARRAY_BUFFER, buffer_);

	// Strip order: the two left corners, then the two right. With x and y at -1 and both sizes 2
	// they cover the whole of clip space.
	const GLfloat corners[] = {x, y, x, y + height, x + width, y, x + width, y + height};
	glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
	shader_.enable_vertex_attribute("position", 2, GL_FLOAT, GL_FALSE, 2 * sizeof(GLfloat), nullptr, 0);
}

// The GL context that made these names has to be current here.
Rectangle::~Rectangle() {
	glDeleteBuffers(1, &buffer_);
	glDeleteVertexArrays(1, &vertex_array_);
}

void Rectangle::draw(float r, float g, float b) {
	shader_.bind();
	shader_.set_uniform("colour", r, g, b, 1.0f);
	glBindVertexArray(vertex_array_);
	glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

#endif
