/*
 * Builds the display pipeline's programs, textures and framebuffers on a real driver, and checks
 * what is accepted, which error a refusal raises and how the wrapper objects track GL state. The
 * tests take their context from the GLTest fixture, aliased so that the suite is called Programs,
 * and are skipped when there is none. Where the logged message matters, a capture is installed
 * before the build, and the exception and the text are then checked separately.
 */
#include <gtest/gtest.h>

#include "tests/outputs/opengl/HeadlessContext.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <stdexcept>
#include <string>
#include <vector>

#include "outputs/opengl/CompositeShaders.hpp"
#include "outputs/opengl/ScanShaders.hpp"
#include "outputs/opengl/Texture.hpp"
#include "outputs/opengl/TextureTarget.hpp"
#include "utility/Log.hpp"

using namespace Outputs::Display;
using namespace Outputs::Display::OpenGL;

namespace {

// Captures log lines for the length of a test.
class LogCapture {
public:
	LogCapture() {
		// The sink holds this object's address, so the object must stay where it is until its
		// destructor replaces the sink. Captures do not nest: when an inner one ends, the outer
		// one receives nothing more. The text is copied because a string_view does not own its
		// characters.
		Log::set_sink([this](Log::Priority priority, std::string_view line) {
			lines_.push_back({priority, std::string(line)});
		});
	}
	~LogCapture() { Log::set_sink({}); }

	struct Line {
		Log::Priority priority;
		std::string text;
	};
	const std::vector<Line> &lines() const { return lines_; }

private:
	std::vector<Line> lines_;
};

constexpr InputDataType AllInputs[] = {
    InputDataType::LUMINANCE1,        InputDataType::LUMINANCE8,        InputDataType::PHASE_LINKED_LUMINANCE8,
    InputDataType::LUMINANCE8_PHASE8, InputDataType::RED1_GREEN1_BLUE1, InputDataType::RED2_GREEN2_BLUE2,
    InputDataType::RED4_GREEN4_BLUE4, InputDataType::RED8_GREEN8_BLUE8,
};

// Relies on the order of the enumeration: RED1_GREEN1_BLUE1 and whatever follows it count as RGB.
bool is_rgb(InputDataType type) { return int(type) >= int(InputDataType::RED1_GREEN1_BLUE1); }

const char *VertexSource = "in vec2 position;\nvoid main(void) { gl_Position = vec4(position, 0.0, 1.0); }\n";
// The uniform feeds the only output, so the linker has to keep it and the binding test can set it.
const char *FragmentSource = "uniform vec4 colour;\nout vec4 result;\nvoid main(void) { result = colour; }\n";

using Programs = GLTest;

} // namespace

// Composition builds for every input the display can take, and fails at the fragment stage for the rest:
// S-Video needs a chroma vector that plain and phase-linked luminance lack; RGB output needs RGB samples.
TEST_F(Programs, CompositionMatrix) {
	VertexArray scans(10240, 28);
	for(const InputDataType input : AllInputs) {
		for(const DisplayType display :
		    {DisplayType::RGB, DisplayType::SVideo, DisplayType::CompositeColour, DisplayType::CompositeMonochrome}) {
			// The two composite displays take every input, so only the other two narrow this. Of
			// the 32 combinations five are refused: three inputs on S-Video and two on RGB.
			bool supported = true;
			if(display == DisplayType::SVideo) supported = is_rgb(input) || input == InputDataType::LUMINANCE8_PHASE8;
			if(display == DisplayType::RGB)
				supported = is_rgb(input) || input == InputDataType::LUMINANCE1 || input == InputDataType::LUMINANCE8;

			const auto build = [&] {
				return composition_shader(API::OpenGLES3, input, display, ColourSpace::YUV, 2048, 8.0f, 0.25f, 2048,
				                          3072, 2048, scans, GL_TEXTURE0);
			};
			if(supported) {
				EXPECT_NO_THROW({ const Shader shader = build(); }) << int(input) << " on " << int(display);
			} else {
				// A new capture for each refused combination makes its first line belong to this
				// build.
				LogCapture log;
				try {
					build();
					ADD_FAILURE() << int(input) << " on " << int(display) << " should not compile";
				} catch(Shader::Error error) {
					EXPECT_EQ(error, Shader::Error::FragmentCompilation) << int(input) << " on " << int(display);
				}
				// Guards the indexing below: a failed ASSERT leaves the whole test, remaining
				// combinations included.
				ASSERT_FALSE(log.lines().empty());
				EXPECT_EQ(log.lines()[0].priority, Log::Priority::Warning);
				// Searching backwards from position 0 can match only at the start, so this is a
				// prefix test. The rest of the line is the driver's own wording and varies.
				EXPECT_EQ(log.lines()[0].text.rfind("GLES3 fragment shader compile failed: ", 0), 0u)
				    << log.lines()[0].text;
			}
		}
	}
}

TEST_F(Programs, OutputDecodingAndCopyBuild) {
	VertexArray scans(10240, 28), lines(2048, 14), zones(2, 4);
	for(const InputDataType input : AllInputs) {
		// The same inputs that an RGB display accepts in the composition matrix. The comparison
		// again leans on enumeration order, with LUMINANCE1 and LUMINANCE8 at the low end; the
		// phase-linked and phase-carrying luminance types are passed over.
		const bool rgb_capable = is_rgb(input) || int(input) <= int(InputDataType::LUMINANCE8);
		if(!rgb_capable) continue;
		EXPECT_NO_THROW({
			Shader shader = scan_output_shader(API::OpenGLES3, input, 312, 2048, 2048, 2048, 2048, scans, GL_TEXTURE0);
			set_alpha(shader, 0.5f);
		}) << int(input);
	}
	EXPECT_NO_THROW({ line_output_shader(API::OpenGLES3, 3072, 2048, 312, 2048, 8.0f, 2048, lines, GL_TEXTURE3); });
	// Separation and demodulation are both built with either setting, giving six programs in all.
	for(const bool signed_products : {false, true}) {
		EXPECT_NO_THROW(
		    { separation_shader(API::OpenGLES3, 1824, 3072, 2048, zones, 227.5f, GL_TEXTURE1, signed_products); });
		for(const DisplayType display : {DisplayType::SVideo, DisplayType::CompositeColour}) {
			EXPECT_NO_THROW({
				demodulation_shader(API::OpenGLES3, ColourSpace::YIQ, display, 1824, 3072, 227.5f, 2048, zones,
				                    GL_TEXTURE2, signed_products);
			});
		}
	}
	EXPECT_NO_THROW({ FillShader fill(API::OpenGLES3, 1824, 3072, 2048, zones); });
	// Both adjustments absent, each one alone, then both together.
	for(const auto &[brightness, gamma] :
	    {std::pair<std::optional<float>, std::optional<float>>{std::nullopt, std::nullopt},
	     {0.8f, std::nullopt},
	     {std::nullopt, 1.1f},
	     {1.2f, 0.9f}}) {
		EXPECT_NO_THROW({ CopyShader copy(API::OpenGLES3, brightness, gamma); });
	}
}

// The wrapper's bookkeeping: one glUseProgram for repeated binds, a marker that follows moves and clears on
// destruction, and uniforms the program lacks left alone.
TEST_F(Programs, ShaderBindingFollowsObjects) {
	// Starts at a value no program has, so a query that wrote nothing could not pass for the final
	// zero.
	GLint current = -1;
	{
		Shader first(API::OpenGLES3, VertexSource, FragmentSource, std::vector<std::string>{"position"});
		Shader second(API::OpenGLES3, VertexSource, FragmentSource, std::vector<std::string>{"position"});
		EXPECT_EQ(first.get_attrib_location("position"), 0);

		first.bind();
		EXPECT_EQ(Shader::bound_shader(), &first);
		second.set_uniform("absent", 1.0f);
		EXPECT_EQ(Shader::bound_shader(), &first) << "a missing uniform must not bind its program";
		// glUniform calls act on the current program, so setting a uniform that exists has to bind
		// its program first, and it stays bound.
		second.set_uniform("colour", 1.0f, 0.0f, 0.0f, 1.0f);
		EXPECT_EQ(Shader::bound_shader(), &second);
		glGetIntegerv(GL_CURRENT_PROGRAM, &current);
		EXPECT_EQ(GLuint(current), second.program());

		// Move-assigning from the bound object carries the marker over.
		const GLuint moved_program = second.program();
		// The program name was read before the move so that the check does not depend on the
		// moved-from object.
		first = std::move(second);
		EXPECT_EQ(Shader::bound_shader(), &first);
		EXPECT_EQ(first.program(), moved_program);
	}
	// Destroying the bound object leaves no program current.
	EXPECT_EQ(Shader::bound_shader(), nullptr);
	// Locals die in reverse order, so the emptied second goes before the bound first. Asking GL as
	// well shows that the driver's state agrees with the wrapper's marker.
	glGetIntegerv(GL_CURRENT_PROGRAM, &current);
	EXPECT_EQ(current, 0);
}

TEST_F(Programs, CompileAndLinkFailures) {
	{
		LogCapture log;
		try {
			Shader shader(API::OpenGLES3, "this is not GLSL", FragmentSource, std::vector<std::string>{});
			ADD_FAILURE() << "a broken vertex source compiled";
		} catch(Shader::Error error) {
			EXPECT_EQ(error, Shader::Error::VertexCompilation);
		}
		ASSERT_EQ(log.lines().size(), 1u) << "the fragment source must not be compiled after the vertex one failed";
		EXPECT_EQ(log.lines()[0].text.rfind("GLES3 vertex shader compile failed: ", 0), 0u) << log.lines()[0].text;
	}
	{
		// A fragment input no vertex stage writes fails at link time.
		LogCapture log;
		// This source compiles by itself, and so does the vertex source, which leaves linking as
		// the only stage that can fail.
		const char *fragment = "in float missing;\nout vec4 result;\nvoid main(void) { result = vec4(missing); }\n";
		try {
			Shader shader(API::OpenGLES3, VertexSource, fragment, std::vector<std::string>{});
			ADD_FAILURE() << "a mismatched program linked";
		} catch(Shader::Error error) {
			EXPECT_EQ(error, Shader::Error::Linking);
		}
		ASSERT_EQ(log.lines().size(), 1u);
		EXPECT_EQ(log.lines()[0].text.rfind("GLES3 program link failed: ", 0), 0u) << log.lines()[0].text;
	}
	{
		// An unknown flavour gives the shader no source at all.
		try {
			// Neither stage has a source here, but the vertex stage is compiled first and so names
			// the error.
			Shader shader(API(7), VertexSource, FragmentSource, std::vector<std::string>{});
			ADD_FAILURE() << "a shader without source compiled";
		} catch(Shader::Error error) {
			EXPECT_EQ(error, Shader::Error::VertexCompilation);
		}
	}
}

TEST_F(Programs, TexturesAndTargets) {
	// Three components map to an integer RGB format and one to an integer red format; five match
	// no format and give 0. Integer textures cannot be filtered linearly, hence GL_NEAREST.
	EXPECT_EQ(Texture(3, GL_TEXTURE0, GL_NEAREST, GL_NEAREST, 16, 16).format(), GLenum(GL_RGB_INTEGER));
	EXPECT_EQ(Texture::pixel_format(1), GLenum(GL_RED_INTEGER));
	EXPECT_EQ(Texture::pixel_format(5), 0u);

	// A new target is cleared with the current clear colour and left bound.
	glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
	TextureTarget target(API::OpenGLES3, 8, 8, GL_TEXTURE1, GL_NEAREST, true);
	uint8_t pixel[4] = {};
	// No bind precedes this read, so it also proves the target was left bound. Green tells a real
	// clear from zeroed memory, which would read 0 there.
	glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 0);
	EXPECT_EQ(pixel[1], 255);

	// An empty attachment makes the framebuffer incomplete; the error names the status.
	try {
		TextureTarget empty(API::OpenGLES3, 0, 0, GL_TEXTURE2, GL_NEAREST, false);
		ADD_FAILURE() << "a framebuffer with an empty attachment was accepted";
	} catch(const std::runtime_error &error) {
		EXPECT_EQ(std::string(error.what()), "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
	}

	// Moving leaves the source with no names.
	TextureTarget moved(std::move(target));
	// Both objects are destroyed at the end of the test. GL ignores deletion of name 0, so an
	// emptied source cannot delete what the new owner holds.
	EXPECT_EQ(target.framebuffer(), 0u);
	EXPECT_NE(moved.framebuffer(), 0u);
	EXPECT_EQ(moved.get_width(), 8);
}

#endif
