/*
 * Gives a test a current OpenGL ES 3 context without a window, or a text saying why there is none.
 * The constructor runs the EGL steps in order and stops at the first that fails; only a complete
 * run marks the context available. The fixture holds one context per test, as GoogleTest builds a
 * fresh fixture object for each.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(VYBRM_HAVE_GLES3)
#include <EGL/egl.h>
#include <GLES3/gl3.h>

// An OpenGL ES 3 context on a small pbuffer, current on the constructing thread for the object's lifetime.
// Mesa brings one up without a display server on its surfaceless platform, which is chosen here unless the
// environment already names a platform. Tests that need GL skip when none can be made.
class HeadlessContext {
public:
	HeadlessContext() {
		// The final zero keeps a value already set. This comes before the display request, which
		// is where the platform is picked.
		setenv("EGL_PLATFORM", "surfaceless", 0);
		display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
		if(display_ == EGL_NO_DISPLAY) {
			fail("no EGL display");
			return;
		}
		if(!eglInitialize(display_, nullptr, nullptr)) {
			fail("eglInitialize failed");
			return;
		}

		const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
		                                    EGL_PBUFFER_BIT,
		                                    EGL_RENDERABLE_TYPE,
		                                    0x40,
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
		                                    EGL_NONE};
		EGLConfig config = nullptr;
		EGLint count = 0;
		// The call can succeed and still match nothing, so the count is checked too.
		if(!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count < 1) {
			{
				fail("no OpenGL ES 3 pbuffer configuration");
				return;
			}
		}
		const EGLint surface_attributes[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
		surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
		const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
		context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
		if(surface_ == EGL_NO_SURFACE || context_ == EGL_NO_CONTEXT) {
			fail("no surface or context");
			return;
		}
		if(!eglMakeCurrent(display_, surface_, surface_, context_)) {
			fail("eglMakeCurrent failed");
			return;
		}
		available_ = true;
	}

	~HeadlessContext() {
		// Failures return instead of throwing, so this also runs for a half-built object and
		// releases whatever was made. Unbinding comes first because EGL puts off destroying a
		// context or surface that is still current.
		if(display_ == EGL_NO_DISPLAY) return;
		eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		if(context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
		if(surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
	}

	// A copy would destroy the same EGL handles a second time.
	HeadlessContext(const HeadlessContext &) = delete;
	HeadlessContext &operator=(const HeadlessContext &) = delete;

	bool available() const { return available_; }
	const std::string &why_not() const { return why_not_; }

private:
	// eglGetError reports on the latest EGL call of this thread, so make no other EGL call between
	// a failure and this.
	void fail(const char *why) { why_not_ = std::string(why) + " (err=" + std::to_string(eglGetError()) + ")"; }

	EGLDisplay display_ = EGL_NO_DISPLAY;
	EGLSurface surface_ = EGL_NO_SURFACE;
	EGLContext context_ = EGL_NO_CONTEXT;
	bool available_ = false;
	std::string why_not_;
};

// A fixture for tests that need a current context.
class GLTest : public ::testing::Test {
protected:
	void SetUp() override {
		// The skip returns from this function only. An overriding SetUp has to check IsSkipped
		// before it touches GL.
		if(!context_.available()) GTEST_SKIP() << "no OpenGL ES 3 context: " << context_.why_not();
	}

	HeadlessContext context_;
};

#endif
