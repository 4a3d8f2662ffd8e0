/*
 * Declares a rectangle whose place is fixed when it is built and whose colour is chosen at each
 * draw.
 */
#pragma once

#include "outputs/opengl/OpenGL.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include "outputs/opengl/Shader.hpp"

namespace Outputs::Display::OpenGL {

// A solid-coloured rectangle in clip space.
class Rectangle {
public:
	Rectangle(API api, float x, float y, float width, float height);
	~Rectangle();

	// A copy would delete the same GL names a second time.
	Rectangle(const Rectangle &) = delete;
	Rectangle &operator=(const Rectangle &) = delete;

	void draw(float r, float g, float b);

private:
	Shader shader_;
	GLuint vertex_array_ = 0;
	GLuint buffer_ = 0;
};

} // namespace Outputs::Display::OpenGL

#endif
