/*
 * Draws a scan target's picture off screen with OpenGL ES 3 and hands it back as RGBA bytes in
 * main memory, top row first. The factory makes the renderer and runs its set-up once, giving null
 * if any step fails. Each frame then makes the EGL context current, draws into a framebuffer
 * object, reads the pixels back, flips and colour-corrects them, and lets the context go again.
 * Output parameters may change between frames: they are only stored, and the next frame picks them
 * up. The correction table builder needs no GL and is compiled in either build.
 */
#include "outputs/renderers/Gles3ScanTargetRenderer.hpp"

#include <algorithm>
#include <cmath>

#include "utility/Log.hpp"

// False means the correction would be close to none, and `table` is then left untouched. Gamma
// counts relative to 2.2: gamma 2.2 with brightness 1 gives a power of 1 and so false.
bool vy_brm::build_gles_output_table(float gamma, float brightness, std::array<uint8_t, 256> &table) {
	const float power = gamma / 2.2f;
	const bool apply_power = std::abs(power - 1.0f) > 0.01f;
	if(!apply_power && std::abs(brightness - 1.0f) <= 0.01f) return false;

	for(int i = 0; i < 256; i++) {
		// Brightness comes first and is clamped to 1 before the power. With gamma 2.2 and
		// brightness 1.5, entry 128 becomes 192, and entries from 170 up become 255. With gamma
		// 1.1 and brightness 1 the power is 0.5, so entry 64 becomes 128.
		float value = std::clamp(float(i) / 255.0f * brightness, 0.0f, 1.0f);
		if(apply_power) value = std::pow(value, power);
		table[size_t(i)] = uint8_t(std::clamp(int(value * 255.0f + 0.5f), 0, 255));
	}
	return true;
}

#if defined(VYBRM_HAVE_GLES3)

#include <EGL/egl.h>

#include <exception>
#include <vector>

#include "outputs/opengl/ScanTarget.hpp"
#include "outputs/opengl/Shader.hpp"

namespace vy_brm {
namespace {

using Outputs::Display::OpenGL::Shader;

constexpr EGLint ConfigurationAttributes[] = {
    EGL_SURFACE_TYPE,
    EGL_PBUFFER_BIT,
    EGL_RENDERABLE_TYPE,
    0x40 /* EGL_OPENGL_ES3_BIT */,
    EGL_RED_SIZE,
    8,
    EGL_GREEN_SIZE,
    8,
    EGL_BLUE_SIZE,
    8,
    EGL_ALPHA_SIZE,
    8,
    EGL_STENCIL_SIZE,
    8,
    EGL_NONE,
};
// The surface exists only so that the context can be made current; drawing goes to a framebuffer object.
constexpr EGLint SurfaceAttributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
constexpr EGLint ContextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};

// glGetString may return null, which must not reach a %s in the log.
const char *gl_text(GLenum name) {
	const auto text = reinterpret_cast<const char *>(glGetString(name));
	return text ? text : "unknown";
}

// Outside set_up, render_frame and release_gl the context is not left current, so calls may come
// from different threads in turn: EGL lets a context be current on one thread at a time.
class GLESScanTargetImpl final : public ScanTargetRenderer {
public:
	~GLESScanTargetImpl() override { release_gl(); }

	// Every step that fails logs why; false leaves whatever was made for release_gl.
	bool set_up() {
		display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
		if(display_ == EGL_NO_DISPLAY) {
			Log::warning("GLES3 init failed: eglGetDisplay returned EGL_NO_DISPLAY (err=0x%x)",
			             unsigned(eglGetError()));
			return false;
		}

		EGLint major = 0, minor = 0;
		if(!eglInitialize(display_, &major, &minor)) {
			Log::warning("GLES3 init failed: eglInitialize failed (err=0x%x)", unsigned(eglGetError()));
			return false;
		}

		EGLConfig config = nullptr;
		EGLint configurations = 0;
		// eglChooseConfig can succeed while matching nothing, hence the test of the count as well.
		if(!eglChooseConfig(display_, ConfigurationAttributes, &config, 1, &configurations) || configurations < 1) {
			Log::warning("GLES3 init failed: eglChooseConfig failed (numCfg=%d err=0x%x)", configurations,
			             unsigned(eglGetError()));
			return false;
		}

		surface_ = eglCreatePbufferSurface(display_, config, SurfaceAttributes);
		if(surface_ == EGL_NO_SURFACE) {
			Log::warning("GLES3 init failed: eglCreatePbufferSurface failed (err=0x%x)", unsigned(eglGetError()));
			return false;
		}

		context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, ContextAttributes);
		if(context_ == EGL_NO_CONTEXT) {
			Log::warning("GLES3 init failed: eglCreateContext failed (err=0x%x)", unsigned(eglGetError()));
			return false;
		}

		// Everything from here on issues GL calls, which need a current context.
		if(eglGetCurrentContext() != context_ && !eglMakeCurrent(display_, surface_, surface_, context_)) {
			Log::warning("GLES3 init failed: eglMakeCurrent failed (err=0x%x)", unsigned(eglGetError()));
			return false;
		}

		if(!ensure_fbo(width_, height_)) {
			Log::warning("GLES3 init failed: ensure_fbo(%dx%d) failed (glErr=0x%x)", width_, height_,
			             unsigned(glGetError()));
			return false;
		}

		try {
			// The factory calls set_up straight after construction, so gamma_ is still its default
			// of 2.2 here. Gamma set later acts through the output table, which works relative to
			// that same 2.2.
			scan_target_ = std::make_unique<Outputs::Display::OpenGL::ScanTarget>(
			    Outputs::Display::OpenGL::API::OpenGLES3, framebuffer_, gamma_);
		} catch(Shader::Error error) {
			Log::warning("GLES3 init failed: OpenGL::Shader error=%d", int(error));
			return false;
		} catch(const std::exception &exception) {
			Log::warning("GLES3 init failed: OpenGL::ScanTarget exception: %s", exception.what());
			return false;
		} catch(...) {
			Log::warning("GLES3 init failed: OpenGL::ScanTarget unknown exception");
			return false;
		}

		Log::info("GLES3 ScanTarget initialized (EGL %d.%d, GL=%s, Renderer=%s)", major, minor, gl_text(GL_VERSION),
		          gl_text(GL_RENDERER));
		release_context();
		return true;
	}

	Outputs::Display::ScanTarget *scan_target() override { return scan_target_.get(); }
	const char *renderer_name() const override { return "egl_gles3"; }

	// Touches no GL, so it needs no current context. A new size takes effect when draw_and_read
	// finds that the framebuffer differs from it.
	void set_output_parameters(int width, int height, float gamma, float brightness) override {
		width_ = std::clamp(width, 160, 1920);
		height_ = std::clamp(height, 120, 1440);
		gamma_ = std::clamp(gamma, 1.0f, 3.5f);
		brightness_ = std::clamp(brightness, 0.25f, 2.0f);
		table_active_ = build_gles_output_table(gamma_, brightness_, table_);
	}

	// The width, height and aspect are written only when the result is true; `rgba` may already
	// have been resized when drawing fails.
	bool render_frame(std::vector<uint8_t> &rgba, int *width, int *height, double *aspect) override {
		if(!scan_target_ || display_ == EGL_NO_DISPLAY || context_ == EGL_NO_CONTEXT) return false;
		if(eglGetCurrentContext() != context_ && !eglMakeCurrent(display_, surface_, surface_, context_)) {
			return false;
		}

		bool produced = false;
		try {
			produced = draw_and_read(rgba, width, height, aspect);
		} catch(Shader::Error error) {
			Log::warning("GLES3 render_frame shader error=%d", int(error));
		} catch(const std::exception &exception) {
			Log::warning("GLES3 render_frame exception: %s", exception.what());
		} catch(...) {
			Log::warning("GLES3 render_frame unknown exception");
		}
		// Reached after an exception too, as every one is caught above.
		release_context();
		return produced;
	}

private:
	bool draw_and_read(std::vector<uint8_t> &rgba, int *width, int *height, double *aspect) {
		const int w = width_, h = height_;
		if(framebuffer_width_ != w || framebuffer_height_ != h) {
			if(!ensure_fbo(w, h)) return false;
			// ensure_fbo made a new framebuffer object, so the scan target must be told its name
			// before it draws.
			scan_target_->set_target_framebuffer(framebuffer_);
		}

		scan_target_->update(w, h);

		glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
		glViewport(0, 0, w, h);
		glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		scan_target_->draw(w, h);

		const size_t row_bytes = size_t(w) * 4;
		const size_t bytes = row_bytes * size_t(h);
		// At 640x480 a row is 2,560 bytes and the frame 1,228,800. Resizing to an unchanged size
		// allocates nothing.
		read_back_.resize(bytes);
		rgba.resize(bytes);

		glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, read_back_.data());

		// GL rows run from the bottom; the host's from the top.
		for(int row = 0; row < h; row++) {
			// With 480 rows, target row 0 takes source row 479, which starts at byte 1,226,240.
			const uint8_t *source = &read_back_[size_t(h - 1 - row) * row_bytes];
			uint8_t *target = &rgba[size_t(row) * row_bytes];
			if(table_active_) {
				for(size_t c = 0; c < row_bytes; c += 4) {
					target[c + 0] = table_[source[c + 0]];
					target[c + 1] = table_[source[c + 1]];
					target[c + 2] = table_[source[c + 2]];
					// Alpha is forced opaque in both branches, whatever blending left in the
					// framebuffer.
					target[c + 3] = 255;
				}
			} else {
				std::copy(source, source + row_bytes, target);
				for(size_t c = 3; c < row_bytes; c += 4)
					target[c] = 255;
			}
		}

		// A ratio outside the open range 0.25 to 4, or one that is not a number, falls back to
		// 4:3.
		const float ratio = scan_target_->modals().aspect_ratio;
		*aspect = (ratio > 0.25f && ratio < 4.0f) ? double(ratio) : 4.0 / 3.0;
		*width = w;
		*height = h;
		return true;
	}

	// Needs the context current. On failure the recorded size is 0x0, so the next frame tries
	// again.
	bool ensure_fbo(int width, int height) {
		if(framebuffer_ && framebuffer_width_ == width && framebuffer_height_ == height) return true;

		delete_fbo();
		glGenFramebuffers(1, &framebuffer_);
		glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
		glGenTextures(1, &texture_);
		glBindTexture(GL_TEXTURE_2D, texture_);
		// A null pointer allocates the storage without filling it; draw_and_read clears it before
		// drawing.
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);

		if(glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
			delete_fbo();
			return false;
		}
		framebuffer_width_ = width;
		framebuffer_height_ = height;
		return true;
	}

	void delete_fbo() {
		if(texture_) glDeleteTextures(1, &texture_);
		if(framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
		texture_ = 0;
		framebuffer_ = 0;
		framebuffer_width_ = framebuffer_height_ = 0;
	}

	// Lets go only if this context is the current one, leaving another's binding alone.
	void release_context() {
		if(display_ != EGL_NO_DISPLAY && eglGetCurrentContext() == context_) {
			eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		}
	}

	// The scan target's GL objects need its context current while they go.
	void release_gl() {
		// Also runs after a set-up that stopped halfway, so each handle is tested before use.
		if(display_ != EGL_NO_DISPLAY && context_ != EGL_NO_CONTEXT &&
		   eglMakeCurrent(display_, surface_, surface_, context_)) {
			scan_target_.reset();
			delete_fbo();
			eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		} else {
			scan_target_.reset();
		}
		// The context is unbound before this, since EGL puts off destroying one that is still
		// current.
		if(context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
		if(surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
		context_ = EGL_NO_CONTEXT;
		surface_ = EGL_NO_SURFACE;
		display_ = EGL_NO_DISPLAY;
	}

	EGLDisplay display_ = EGL_NO_DISPLAY;
	EGLSurface surface_ = EGL_NO_SURFACE;
	EGLContext context_ = EGL_NO_CONTEXT;
	GLuint framebuffer_ = 0;
	GLuint texture_ = 0;
	// The size of the framebuffer as built, 0 while there is none; width_ and height_ are the size
	// asked for.
	int framebuffer_width_ = 0, framebuffer_height_ = 0;
	int width_ = 640, height_ = 480;
	float gamma_ = 2.2f;
	float brightness_ = 1.0f;
	// While false, table_ may hold values from earlier settings and must not be read.
	bool table_active_ = false;
	std::array<uint8_t, 256> table_{};
	std::unique_ptr<Outputs::Display::OpenGL::ScanTarget> scan_target_;
	// The frame as GL gives it, bottom row first, kept between frames to reuse its storage.
	std::vector<uint8_t> read_back_;
};

} // namespace

std::unique_ptr<ScanTargetRenderer> make_gles_scan_target() {
	auto renderer = std::make_unique<GLESScanTargetImpl>();
	if(!renderer->set_up()) return nullptr; // The destructor releases what set-up made.
	return renderer;
}

} // namespace vy_brm

#else

// Keeps the same contract as the full build, where null means that this renderer is unavailable.
std::unique_ptr<vy_brm::ScanTargetRenderer> vy_brm::make_gles_scan_target() {
	Log::warning("GLES3 init failed: built without EGL and OpenGL ES 3");
	return nullptr;
}

#endif
