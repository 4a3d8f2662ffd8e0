#pragma once

#include "outputs/opengl/OpenGL.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <string>
#include <vector>

namespace Outputs::Display::OpenGL {

// One linked GL program built from a vertex and a fragment source, with attribute and uniform access by
// name. Every operation works on the context current on the calling thread.
//
// Each thread remembers which Shader object it last made current, so that repeated binds of one program
// cost no glUseProgram; the marker is object identity, not a program name.
class Shader {
public:
	enum class Error : int32_t {
		VertexCompilation = 0,
		FragmentCompilation = 1,
		Linking = 2,
	};

	struct AttributeBinding {
		std::string name;
		GLuint index;
	};

	// Holds no program; an empty Shader moved over another drops that one's program.
	Shader() = default;
	// Both throw Error, after logging the driver's message when it gives one.
	Shader(API api, const std::string &vertex_shader, const std::string &fragment_shader,
	       const std::vector<AttributeBinding> &attribute_bindings);
	Shader(API api, const std::string &vertex_shader, const std::string &fragment_shader,
	       const std::vector<std::string> &binding_names);
	~Shader();

	Shader(const Shader &) = delete;
	Shader &operator=(const Shader &) = delete;
	Shader(Shader &&other) noexcept;
	// Takes the other's program; the other receives this one's previous program, so its destructor frees it.
	Shader &operator=(Shader &&other) noexcept;

	void bind() const;
	bool empty() const { return program_ == 0; }
	GLuint program() const { return program_; }
	API api() const { return api_; }

	GLint get_attrib_location(const std::string &name) const;
	GLint get_uniform_location(const std::string &name) const;

	// Records one attribute in the vertex array object and array buffer the caller has bound; an attribute
	// the program lacks is ignored.
	void enable_vertex_attribute(const std::string &name, GLint size, GLenum type, GLboolean normalised, GLsizei stride,
	                             const void *offset, GLuint divisor) const;

	// Uniform setters: a uniform the program lacks is ignored without binding the program. Samplers take a
	// unit number, i.e. GL_TEXTUREn - GL_TEXTURE0.
	void set_uniform(const std::string &name, GLint value) const;
	void set_uniform(const std::string &name, float value) const;
	void set_uniform(const std::string &name, float value1, float value2) const;
	void set_uniform(const std::string &name, float value1, float value2, float value3, float value4) const;
	// size 1 to 4 components per element; any other size makes no uniform call.
	void set_uniform(const std::string &name, GLint size, GLsizei count, const GLfloat *values) const;
	// size 2 to 4 (a size x size matrix); any other size makes no uniform call.
	void set_uniform_matrix(const std::string &name, GLint size, bool transpose, const GLfloat *values) const;
	void set_uniform_matrix(const std::string &name, GLint size, GLsizei count, bool transpose,
	                        const GLfloat *values) const;

	// The object whose program this thread last made current through bind, or null.
	static const Shader *bound_shader();

private:
	void init(API api, const std::string &vertex_shader, const std::string &fragment_shader,
	          const std::vector<AttributeBinding> &attribute_bindings);
	GLuint compile_shader(const std::string &source, GLenum type) const;
	// Looks the uniform up; -1 means absent, in which case nothing is to be done.
	template <typename Call> void with_uniform(const std::string &name, Call call) const;

	API api_ = API::OpenGL32Core;
	GLuint program_ = 0;
};

} // namespace Outputs::Display::OpenGL

#endif
