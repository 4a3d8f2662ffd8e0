#pragma once

// The one place the GL headers come in. The same code drives an OpenGL ES 3 context and a desktop OpenGL
// 3.2 core one; only the text put in front of every shader differs (see Shader.hpp).
#if defined(VYBRM_HAVE_GLES3)
#include <GLES3/gl3.h>
#endif

#include <cstdint>

namespace Outputs::Display::OpenGL {

// The GL flavour a program is written for.
enum class API : int32_t {
	OpenGL32Core = 0,
	OpenGLES3 = 1,
};

} // namespace Outputs::Display::OpenGL
