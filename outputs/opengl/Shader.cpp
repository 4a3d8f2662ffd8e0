#include "outputs/opengl/Shader.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <vector>

#include "utility/Log.hpp"

using namespace Outputs::Display::OpenGL;

namespace {

thread_local const Shader *bound_shader_ = nullptr;

// Put in front of every source: the version line, and for ES the precisions desktop GL does without.
const char *prelude(API api) {
	switch(api) {
	case API::OpenGL32Core:
		return "#version 150\n#define highp\n#define mediump\n#define lowp\n";
	case API::OpenGLES3:
		return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
		       "precision highp usampler2D;\n";
	}
	return nullptr;
}

// The driver's log for a shader or program, or empty when it gives none.
template <typename GetIV, typename GetLog> std::string info_log(GLuint name, GetIV get_iv, GetLog get_log) {
	GLint length = 0;
	get_iv(name, GL_INFO_LOG_LENGTH, &length);
	if(length <= 0) return {};
	std::vector<GLchar> log(size_t(length) + 1, 0);
	get_log(name, length, nullptr, log.data());
	return std::string(log.data());
}

} // namespace

const Shader *Shader::bound_shader() { return bound_shader_; }

Shader::Shader(API api, const std::string &vertex_shader, const std::string &fragment_shader,
               const std::vector<AttributeBinding> &attribute_bindings) {
	init(api, vertex_shader, fragment_shader, attribute_bindings);
}

Shader::Shader(API api, const std::string &vertex_shader, const std::string &fragment_shader,
               const std::vector<std::string> &binding_names) {
	std::vector<AttributeBinding> bindings;
	GLuint index = 0;
	for(const auto &name : binding_names)
		bindings.push_back(AttributeBinding{name, index++});
	init(api, vertex_shader, fragment_shader, bindings);
}

Shader::~Shader() {
	if(bound_shader_ == this) {
		bound_shader_ = nullptr;
		glUseProgram(0);
	}
	glDeleteProgram(program_);
}

Shader::Shader(Shader &&other) noexcept : api_(other.api_), program_(other.program_) {
	other.program_ = 0;
	if(bound_shader_ == &other) bound_shader_ = this;
}

Shader &Shader::operator=(Shader &&other) noexcept {
	if(this == &other) return *this;
	const GLuint previous = program_;
	api_ = other.api_;
	program_ = other.program_;
	other.program_ = previous;
	if(bound_shader_ == &other) bound_shader_ = this;
	return *this;
}

GLuint Shader::compile_shader(const std::string &source, GLenum type) const {
	const GLuint shader = glCreateShader(type);
	if(const char *const text = prelude(api_)) {
		const GLchar *const sources[] = {text, source.c_str()};
		glShaderSource(shader, 2, sources, nullptr);
	}
	glCompileShader(shader);

	GLint status = 0;
	glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
	if(status) return shader;

	const std::string log = info_log(shader, glGetShaderiv, glGetShaderInfoLog);
	if(!log.empty()) {
		Log::warning("GLES3 %s shader compile failed: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
		             log.c_str());
	}
	glDeleteShader(shader);
	throw type == GL_VERTEX_SHADER ? Error::VertexCompilation : Error::FragmentCompilation;
}

void Shader::init(API api, const std::string &vertex_shader, const std::string &fragment_shader,
                  const std::vector<AttributeBinding> &attribute_bindings) {
	api_ = api;
	program_ = glCreateProgram();

	// A constructor that throws runs no destructor: release what was made here before passing the error on.
	GLuint vertex = 0, fragment = 0;
	const auto release = [&] {
		glDeleteShader(vertex);
		glDeleteShader(fragment);
	};
	try {
		vertex = compile_shader(vertex_shader, GL_VERTEX_SHADER);
		fragment = compile_shader(fragment_shader, GL_FRAGMENT_SHADER);
	} catch(Error) {
		release();
		glDeleteProgram(program_);
		program_ = 0;
		throw;
	}

	glAttachShader(program_, vertex);
	glAttachShader(program_, fragment);
	for(const auto &binding : attribute_bindings)
		glBindAttribLocation(program_, binding.index, binding.name.c_str());
	glLinkProgram(program_);
	// The linked program keeps what it needs; the shader objects go once it lets them.
	release();

	GLint status = 0;
	glGetProgramiv(program_, GL_LINK_STATUS, &status);
	if(status) return;

	const std::string log = info_log(program_, glGetProgramiv, glGetProgramInfoLog);
	if(!log.empty()) Log::warning("GLES3 program link failed: %s", log.c_str());
	glDeleteProgram(program_);
	program_ = 0;
	throw Error::Linking;
}

void Shader::bind() const {
	if(bound_shader_ == this) return;
	glUseProgram(program_);
	bound_shader_ = this;
}

GLint Shader::get_attrib_location(const std::string &name) const { return glGetAttribLocation(program_, name.c_str()); }

GLint Shader::get_uniform_location(const std::string &name) const {
	return glGetUniformLocation(program_, name.c_str());
}

void Shader::enable_vertex_attribute(const std::string &name, GLint size, GLenum type, GLboolean normalised,
                                     GLsizei stride, const void *offset, GLuint divisor) const {
	const GLint location = get_attrib_location(name);
	if(location < 0) return;
	glEnableVertexAttribArray(GLuint(location));
	glVertexAttribPointer(GLuint(location), size, type, normalised, stride, offset);
	glVertexAttribDivisor(GLuint(location), divisor);
}

template <typename Call> void Shader::with_uniform(const std::string &name, Call call) const {
	const GLint location = get_uniform_location(name);
	if(location == -1) return;
	bind();
	call(location);
	// A type mismatch is the caller's fault and harmless to what follows; don't let it linger.
	glGetError();
}

void Shader::set_uniform(const std::string &name, GLint value) const {
	with_uniform(name, [&](GLint location) { glUniform1i(location, value); });
}

void Shader::set_uniform(const std::string &name, float value) const {
	with_uniform(name, [&](GLint location) { glUniform1f(location, value); });
}

void Shader::set_uniform(const std::string &name, float value1, float value2) const {
	with_uniform(name, [&](GLint location) { glUniform2f(location, value1, value2); });
}

void Shader::set_uniform(const std::string &name, float value1, float value2, float value3, float value4) const {
	with_uniform(name, [&](GLint location) { glUniform4f(location, value1, value2, value3, value4); });
}

void Shader::set_uniform(const std::string &name, GLint size, GLsizei count, const GLfloat *values) const {
	with_uniform(name, [&](GLint location) {
		switch(size) {
		case 1:
			glUniform1fv(location, count, values);
			break;
		case 2:
			glUniform2fv(location, count, values);
			break;
		case 3:
			glUniform3fv(location, count, values);
			break;
		case 4:
			glUniform4fv(location, count, values);
			break;
		default:
			break;
		}
	});
}

void Shader::set_uniform_matrix(const std::string &name, GLint size, bool transpose, const GLfloat *values) const {
	set_uniform_matrix(name, size, 1, transpose, values);
}

void Shader::set_uniform_matrix(const std::string &name, GLint size, GLsizei count, bool transpose,
                                const GLfloat *values) const {
	with_uniform(name, [&](GLint location) {
		const GLboolean gl_transpose = transpose ? GL_TRUE : GL_FALSE;
		switch(size) {
		case 2:
			glUniformMatrix2fv(location, count, gl_transpose, values);
			break;
		case 3:
			glUniformMatrix3fv(location, count, gl_transpose, values);
			break;
		case 4:
			glUniformMatrix4fv(location, count, gl_transpose, values);
			break;
		default:
			break;
		}
	});
}

#endif
