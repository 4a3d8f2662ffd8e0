#include <gtest/gtest.h>

#include "tests/outputs/opengl/HeadlessContext.hpp"

#if defined(VYBRM_HAVE_GLES3)

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "outputs/opengl/ScanTarget.hpp"
#include "outputs/opengl/TextureTarget.hpp"

using namespace Outputs::Display;
namespace GL = Outputs::Display::OpenGL;

namespace {

// The machine-facing interface the producer drives; the OpenGL implementation of it is GL::ScanTarget.
using Outputs::Display::ScanTarget;

constexpr int Lines = 32;
constexpr uint16_t Scale = 1024;
constexpr int CyclesPerLine = 256;
constexpr int OutputWidth = 64, OutputHeight = 48;

struct Colour {
	int red, green, blue;
};

// Plays the part of a CRT: writes whole lines of samples, one full-width scan per line, and frame ends.
class Producer {
public:
	using Writer = std::function<void(uint8_t *sample, int line, int index)>;

	explicit Producer(ScanTarget &target) : target_(target) {}

	void line(int line, int samples, const Writer &writer, uint8_t amplitude = 0) {
		const auto y = uint16_t((2 * line + 1) * Scale / (2 * Lines));
		ScanTarget::Scan::EndPoint start{0, y, 0, 0, 0};
		ScanTarget::Scan::EndPoint end{Scale, y, uint16_t(samples), int16_t(CyclesPerLine / 4 * 64), CyclesPerLine};

		target_.announce(ScanTarget::Event::EndHorizontalRetrace, true, start, amplitude);
		if(uint8_t *const data = target_.begin_data(size_t(samples), 1)) {
			for(int c = 0; c < samples; c++)
				writer(data + size_t(c) * sample_size_, line, c);
			target_.end_data(size_t(samples));
		}
		if(ScanTarget::Scan *const scan = target_.begin_scan()) {
			scan->end_points[0] = start;
			scan->end_points[1] = end;
			scan->composite_amplitude = amplitude;
			target_.end_scan();
		}
		target_.announce(ScanTarget::Event::BeginHorizontalRetrace, false, end, amplitude);
	}

	// A line whose sample request cannot be met: it is dropped and its frame marked incomplete.
	void failed_line(int line) {
		const auto y = uint16_t((2 * line + 1) * Scale / (2 * Lines));
		const ScanTarget::Scan::EndPoint start{0, y, 0, 0, 0}, end{Scale, y, 0, 0, CyclesPerLine};
		target_.announce(ScanTarget::Event::EndHorizontalRetrace, true, start, 0);
		EXPECT_EQ(target_.begin_data(4096, 1), nullptr);
		target_.announce(ScanTarget::Event::BeginHorizontalRetrace, false, end, 0);
	}

	void end_frame() {
		const ScanTarget::Scan::EndPoint bottom{0, Scale, 0, 0, 0};
		target_.announce(ScanTarget::Event::BeginVerticalRetrace, false, bottom, 0);
		target_.announce(ScanTarget::Event::EndVerticalRetrace, false, bottom, 0);
	}

	void set_sample_size(size_t size) { sample_size_ = size; }

private:
	ScanTarget &target_;
	size_t sample_size_ = 1;
};

class OpenGLScanTarget : public GLTest {
protected:
	void SetUp() override {
		GLTest::SetUp();
		if(IsSkipped()) return;
		glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
		output_ = std::make_unique<GL::TextureTarget>(GL::API::OpenGLES3, OutputWidth, OutputHeight, GL_TEXTURE6,
		                                              GL_NEAREST, false);
		target_ = std::make_unique<GL::ScanTarget>(GL::API::OpenGLES3, output_->framebuffer(), 2.2f);
		producer_ = std::make_unique<Producer>(*target_);
	}

	void TearDown() override {
		producer_.reset();
		target_.reset();
		output_.reset();
	}

	void set_modals(InputDataType type, DisplayType display, uint8_t colour_cycles = 64) {
		ScanTarget::Modals modals;
		modals.input_data_type = type;
		modals.display_type = display;
		modals.composite_colour_space = ColourSpace::YIQ;
		modals.cycles_per_line = CyclesPerLine;
		modals.colour_cycle_numerator = colour_cycles;
		modals.colour_cycle_denominator = 1;
		modals.expected_vertical_lines = Lines;
		modals.output_scale_x = Scale;
		modals.output_scale_y = Scale;
		modals.aspect_ratio = float(OutputWidth) / float(OutputHeight);
		target_->set_modals(modals);
		producer_->set_sample_size(size_for_data_type(type));
		// The pipeline and write area appear at the next update.
		update_and_draw();
	}

	void update_and_draw() {
		target_->update(OutputWidth, OutputHeight);
		glBindFramebuffer(GL_FRAMEBUFFER, output_->framebuffer());
		glViewport(0, 0, OutputWidth, OutputHeight);
		glClear(GL_COLOR_BUFFER_BIT);
		target_->draw(OutputWidth, OutputHeight);
		glFinish();
	}

	// Frames of the given lines; every frame is drawn, as a renderer would.
	void frames(int count, const std::function<void()> &frame) {
		for(int c = 0; c < count; c++) {
			frame();
			producer_->end_frame();
			update_and_draw();
		}
	}

	void full_frames(int count, int samples, const Producer::Writer &writer, uint8_t amplitude = 0) {
		frames(count, [&] {
			for(int line = 0; line < Lines; line++)
				producer_->line(line, samples, writer, amplitude);
		});
	}

	// (x, y) from the top left of a picture of the given height.
	Colour pixel(int x, int y, int height = OutputHeight) {
		uint8_t rgba[4] = {};
		glBindFramebuffer(GL_FRAMEBUFFER, output_->framebuffer());
		glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
		return Colour{rgba[0], rgba[1], rgba[2]};
	}

	void expect_colour(int x, int y, Colour expected, int tolerance, const std::string &what,
	                   int height = OutputHeight) {
		const Colour actual = pixel(x, y, height);
		EXPECT_NEAR(actual.red, expected.red, tolerance) << what << " at " << x << "," << y;
		EXPECT_NEAR(actual.green, expected.green, tolerance) << what << " at " << x << "," << y;
		EXPECT_NEAR(actual.blue, expected.blue, tolerance) << what << " at " << x << "," << y;
	}

	std::unique_ptr<GL::TextureTarget> output_;
	std::unique_ptr<GL::ScanTarget> target_;
	std::unique_ptr<Producer> producer_;
};

// Steady output is within a few levels of the input: new output covers 87% of the old, and the two fields
// are combined at the end.
constexpr int Tolerance = 8;

} // namespace

// Every sample format, painted straight from the write area or composed and decoded as a colourless
// composite signal, comes back as the colour it encodes. Two halves of each line carry two values.
TEST_F(OpenGLScanTarget, EachInputTypeReadsBack) {
	struct Case {
		const char *name;
		InputDataType type;
		DisplayType display;
		std::function<void(uint8_t *, bool right)> write;
		Colour left, right;
	};
	const Case cases[] = {
	    {"LUMINANCE1",
	     InputDataType::LUMINANCE1,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) { s[0] = r ? 7 : 0; },
	     {0, 0, 0},
	     {255, 255, 255}},
	    {"LUMINANCE8",
	     InputDataType::LUMINANCE8,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) { s[0] = r ? 200 : 50; },
	     {50, 50, 50},
	     {200, 200, 200}},
	    {"RED1_GREEN1_BLUE1",
	     InputDataType::RED1_GREEN1_BLUE1,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) { s[0] = r ? 5 : 2; },
	     {0, 255, 0},
	     {255, 0, 255}},
	    {"RED2_GREEN2_BLUE2",
	     InputDataType::RED2_GREEN2_BLUE2,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) { s[0] = r ? 0x2d : 0x03; },
	     {0, 0, 255},
	     {170, 255, 85}},
	    {"RED4_GREEN4_BLUE4",
	     InputDataType::RED4_GREEN4_BLUE4,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) {
		     s[0] = r ? 15 : 5;
		     s[1] = r ? 0x0f : 0xa0;
	     },
	     {85, 170, 0},
	     {255, 0, 255}},
	    {"RED8_GREEN8_BLUE8",
	     InputDataType::RED8_GREEN8_BLUE8,
	     DisplayType::RGB,
	     [](uint8_t *s, bool r) { s[0] = r ? 10 : 250, s[1] = 128, s[2] = r ? 240 : 20, s[3] = 0x5a; },
	     {250, 128, 20},
	     {10, 128, 240}},
	    // Without a colour burst a composite signal is its luminance alone.
	    {"LUMINANCE8 composite",
	     InputDataType::LUMINANCE8,
	     DisplayType::CompositeColour,
	     [](uint8_t *s, bool r) { s[0] = r ? 200 : 50; },
	     {50, 50, 50},
	     {200, 200, 200}},
	    {"PHASE_LINKED_LUMINANCE8 composite",
	     InputDataType::PHASE_LINKED_LUMINANCE8,
	     DisplayType::CompositeColour,
	     [](uint8_t *s, bool r) { memset(s, r ? 180 : 30, 4); },
	     {30, 30, 30},
	     {180, 180, 180}},
	    {"LUMINANCE8_PHASE8 composite",
	     InputDataType::LUMINANCE8_PHASE8,
	     DisplayType::CompositeMonochrome,
	     [](uint8_t *s, bool r) {
		     s[0] = r ? 220 : 40;
		     s[1] = 255;
	     },
	     {40, 40, 40},
	     {220, 220, 220}},
	    // S-Video carries luminance whole; a phase byte above three quarters means no chroma.
	    {"LUMINANCE8_PHASE8 S-Video",
	     InputDataType::LUMINANCE8_PHASE8,
	     DisplayType::SVideo,
	     [](uint8_t *s, bool r) {
		     s[0] = r ? 220 : 40;
		     s[1] = 200;
	     },
	     {40, 40, 40},
	     {220, 220, 220}},
	};

	for(const auto &c : cases) {
		set_modals(c.type, c.display);
		constexpr int Samples = 128;
		full_frames(6, Samples, [&](uint8_t *s, int, int index) { c.write(s, index >= Samples / 2); });
		for(const int y : {OutputHeight / 4, OutputHeight / 2, 3 * OutputHeight / 4}) {
			expect_colour(OutputWidth / 4, y, c.left, Tolerance, c.name);
			expect_colour(3 * OutputWidth / 4, y, c.right, Tolerance, c.name);
		}
	}
}

// At the end of a complete frame, pixels it did not paint go black; after an incomplete one (a line was
// lost for want of room) they keep what they showed.
TEST_F(OpenGLScanTarget, FrameCompletenessDecidesBlackening) {
	for(const bool complete : {true, false}) {
		SCOPED_TRACE(complete ? "complete frames" : "incomplete frames");
		set_modals(InputDataType::LUMINANCE8, DisplayType::RGB);
		const auto white = [](uint8_t *s, int, int) { s[0] = 255; };
		full_frames(6, 64, white);
		expect_colour(OutputWidth / 2, 3 * OutputHeight / 4, {255, 255, 255}, Tolerance, "before");

		// Now only the top half is painted.
		frames(6, [&] {
			for(int line = 0; line < Lines / 2; line++)
				producer_->line(line, 64, white);
			if(!complete) producer_->failed_line(Lines / 2);
		});
		expect_colour(OutputWidth / 2, OutputHeight / 4, {255, 255, 255}, Tolerance, "painted half");
		const int kept = complete ? 0 : 255;
		expect_colour(OutputWidth / 2, 3 * OutputHeight / 4, {kept, kept, kept}, Tolerance, "unpainted half");
	}
}

// A change of sample size replaces the write area; the frame in progress is dropped, and the next ones draw.
TEST_F(OpenGLScanTarget, SampleSizeChange) {
	set_modals(InputDataType::LUMINANCE8, DisplayType::RGB);
	full_frames(4, 64, [](uint8_t *s, int, int) { s[0] = 100; });
	set_modals(InputDataType::RED8_GREEN8_BLUE8, DisplayType::RGB);
	full_frames(6, 64, [](uint8_t *s, int, int) { s[0] = 0, s[1] = 0, s[2] = 255; });
	expect_colour(OutputWidth / 2, OutputHeight / 2, {0, 0, 255}, Tolerance, "after the change");
}

// Resizing the output keeps the picture: the accumulation buffers are copied into their replacements.
TEST_F(OpenGLScanTarget, ResizeKeepsPicture) {
	set_modals(InputDataType::LUMINANCE8, DisplayType::RGB);
	full_frames(6, 64, [](uint8_t *s, int, int) { s[0] = 160; });
	// Nothing new arrives; the resized buffers alone must still hold the picture.
	target_->update(OutputWidth / 2, OutputHeight / 2);
	glBindFramebuffer(GL_FRAMEBUFFER, output_->framebuffer());
	glClear(GL_COLOR_BUFFER_BIT);
	target_->draw(OutputWidth / 2, OutputHeight / 2);
	glFinish();
	expect_colour(OutputWidth / 4, OutputHeight / 4, {157, 157, 157}, Tolerance, "after resize", OutputHeight / 2);
}

#endif
