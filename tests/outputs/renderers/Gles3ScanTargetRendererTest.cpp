#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outputs/CRT/CRT.hpp"
#include "outputs/renderers/Gles3ScanTargetRenderer.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "utility/Log.hpp"

#include "ColourBars.hpp"

using Outputs::CRT::CRT;
using Outputs::Display::DisplayType;
using Outputs::Display::InputDataType;
using Outputs::Display::VideoStandard;

namespace {

// Set in the environment of the child process that checks set-up without a usable EGL platform.
constexpr const char *FallbackChildVariable = "VYBRM_GLES3_FALLBACK_CHILD";

std::unique_ptr<vy_brm::ScanTargetRenderer> make_renderer() {
	// Mesa gives a context without a display server on its surfaceless platform.
	setenv("EGL_PLATFORM", "surfaceless", 0);
	return vy_brm::make_gles_scan_target();
}

#define MAKE_RENDERER_OR_SKIP(name)                                                                                    \
	auto name = make_renderer();                                                                                       \
	if(!name) GTEST_SKIP() << "no OpenGL ES 3 context can be made here";

class LogCapture {
public:
	LogCapture() {
		Log::set_sink([this](Log::Priority priority, std::string_view line) {
			lines.push_back({priority, std::string(line)});
		});
	}
	~LogCapture() { Log::set_sink({}); }

	struct Line {
		Log::Priority priority;
		std::string text;
	};
	std::vector<Line> lines;
};

using namespace ColourBars;

constexpr int FirstLine = 20, EndLine = 300;

// The bar under a sample: eight bars across, shifted by four in the lower half so that a picture upside
// down differs from the right way up.
const RGB &bar_at(int line, int index) {
	const int shift = line >= (FirstLine + EndLine) / 2 ? 4 : 0;
	return Bars[(index * 8 / SamplesPerLine + shift) % 8];
}

// A PAL-timed source, optionally with a colour burst; every visible line is one run of samples.
class SquareFramedSource {
public:
	using Writer = std::function<void(uint8_t *sample, int line, int index)>;

	SquareFramedSource(InputDataType type, Writer writer, bool colour_burst,
	                   VideoStandard standard = VideoStandard::PAL50)
	    : crt_(LineLength, 1, standard, type), writer_(std::move(writer)),
	      sample_size_(Outputs::Display::size_for_data_type(type)), colour_burst_(colour_burst),
	      lines_(standard == VideoStandard::NTSC60 ? 262 : 312) {
		// The visible lines and data, framed square in scan-area units: at the 4:3 output the GPU keeps the
		// area's own shape where the software renderer stretches it, and on a square frame the two agree.
		const auto data = crt_.get_rect_for_area(22, 276, 177, 768);
		const float side = std::max(data.width, data.height);
		crt_.set_fixed_framing(Outputs::Display::Rect(data.x + (data.width - side) * 0.5f,
		                                              data.y + (data.height - side) * 0.5f, side, side));
		data_left_ = 0.5 - 0.5 * double(data.width / side);
		data_top_ = 0.5 - 0.5 * double(data.height / side);
	}

	// Where the data lies in the picture, as fractions of its width and height.
	double data_x(double fraction) const { return data_left_ + fraction * (1.0 - 2.0 * data_left_); }
	double data_y(double fraction) const { return data_top_ + fraction * (1.0 - 2.0 * data_top_); }

	CRT &crt() { return crt_; }

	// Lines that carry a picture; null for all of them.
	std::function<bool(int line)> shown;

	void field() {
		for(int line = 0; line < lines_; line++) {
			if(line < 3) {
				for(int half = 0; half < 2; half++) {
					crt_.output_sync(LineLength / 2 - 37);
					crt_.output_blank(37);
				}
				continue;
			}
			crt_.output_sync(75);
			crt_.output_blank(20);
			if(colour_burst_) {
				crt_.output_default_colour_burst(40, 80);
			} else {
				crt_.output_blank(40);
			}
			crt_.output_blank(42);
			if(line >= FirstLine && line < EndLine && (!shown || shown(line))) {
				if(uint8_t *const data = crt_.begin_data(SamplesPerLine, 1)) {
					for(int c = 0; c < SamplesPerLine; c++)
						writer_(data + size_t(c) * sample_size_, line, c);
				}
				crt_.output_data(768, SamplesPerLine);
			} else {
				crt_.output_blank(768);
			}
			crt_.output_blank(LineLength - 75 - 102 - 768);
		}
	}

private:
	CRT crt_;
	Writer writer_;
	size_t sample_size_;
	bool colour_burst_;
	int lines_;
	double data_left_ = 0.0, data_top_ = 0.0;
};

struct RenderedFrame {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	bool produced = false;

	// The mean colour over a rectangle given in fractions of the picture.
	std::array<double, 3> mean(double x0, double y0, double x1, double y1) const {
		std::array<double, 3> sum{};
		int count = 0;
		for(int y = int(y0 * height); y < int(y1 * height); y++) {
			for(int x = int(x0 * width); x < int(x1 * width); x++) {
				const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
				for(size_t c = 0; c < 3; c++)
					sum[c] += pixel[c];
				++count;
			}
		}
		for(auto &value : sum)
			value /= count;
		return sum;
	}
};

RenderedFrame run(vy_brm::ScanTargetRenderer &renderer, SquareFramedSource &source, DisplayType display, int fields) {
	source.crt().set_display_type(display);
	source.crt().set_scan_target(renderer.scan_target());
	RenderedFrame frame;
	for(int field = 0; field < fields; field++) {
		source.field();
		frame.produced = renderer.render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	}
	source.crt().set_scan_target(nullptr);
	return frame;
}

// Colour bars through each renderer; the GPU picture is compared with the software one region by region,
// away from the edges where the two place their lines and columns differently. Within each region every
// column of the GPU picture is also held to within `flatness` of the region's mean: a bar of one colour
// decodes to one colour, without stripes.
void compare_with_software(InputDataType type, DisplayType display, const SquareFramedSource::Writer &writer,
                           bool burst, double tolerance, double flatness = 255.0) {
	MAKE_RENDERER_OR_SKIP(gpu);
	auto cpu = vy_brm::make_software_scan_target();
	for(auto *renderer : {gpu.get(), cpu.get()})
		renderer->set_output_parameters(320, 240, 2.2f, 1.0f);

	SquareFramedSource gpu_source(type, writer, burst), cpu_source(type, writer, burst);
	const RenderedFrame gpu_frame = run(*gpu, gpu_source, display, 12);
	const RenderedFrame cpu_frame = run(*cpu, cpu_source, display, 12);
	ASSERT_TRUE(gpu_frame.produced);
	ASSERT_EQ(gpu_frame.width, 320);
	ASSERT_EQ(gpu_frame.height, 240);
	ASSERT_EQ(gpu_frame.rgba.size(), 320u * 240u * 4u);
	EXPECT_NEAR(gpu_frame.aspect, cpu_frame.aspect, 1e-6);

	for(int bar = 0; bar < 8; bar++) {
		const double x0 = cpu_source.data_x((bar + 0.3) / 8.0), x1 = cpu_source.data_x((bar + 0.7) / 8.0);
		for(const auto &[top, bottom] : {std::pair{0.15, 0.35}, std::pair{0.65, 0.85}}) {
			const double y0 = cpu_source.data_y(top), y1 = cpu_source.data_y(bottom);
			const auto expected = cpu_frame.mean(x0, y0, x1, y1);
			const auto actual = gpu_frame.mean(x0, y0, x1, y1);
			for(size_t c = 0; c < 3; c++) {
				EXPECT_NEAR(actual[c], expected[c], tolerance)
				    << "bar " << bar << " rows " << y0 << ".." << y1 << " channel " << c;
			}
			for(int x = int(x0 * gpu_frame.width); x < int(x1 * gpu_frame.width); x++) {
				const double left = double(x) / gpu_frame.width, right = double(x + 1) / gpu_frame.width;
				const auto column = gpu_frame.mean(left, y0, right, y1);
				for(size_t c = 0; c < 3; c++) {
					EXPECT_NEAR(column[c], actual[c], flatness)
					    << "bar " << bar << " column " << x << " rows " << y0 << ".." << y1 << " channel " << c;
				}
			}
		}
	}
}

void write_rgb888(uint8_t *sample, int line, int index) {
	const RGB &c = bar_at(line, index);
	sample[0] = uint8_t(c.red * 255), sample[1] = uint8_t(c.green * 255), sample[2] = uint8_t(c.blue * 255);
	sample[3] = 0;
}

// Luminance and phase bytes, as a Vic-20 or an Atari 2600 gives them: seven hues of middling luminance
// around the colour circle and a grey (phase byte 255: no chroma), swapped about in the lower half as the
// RGB bars are.
void write_luminance_phase(uint8_t *sample, int line, int index) {
	const int shift = line >= (FirstLine + EndLine) / 2 ? 4 : 0;
	const int bar = (index * 8 / SamplesPerLine + shift) % 8;
	sample[0] = uint8_t(96 + bar * 12);
	sample[1] = bar == 7 ? 255 : uint8_t(bar * 27);
}

} // namespace

TEST(Gles3Renderer, StartsAndNamesItself) {
	LogCapture log;
	MAKE_RENDERER_OR_SKIP(renderer);
	EXPECT_STREQ(renderer->renderer_name(), "egl_gles3");
	EXPECT_NE(renderer->scan_target(), nullptr);

	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].priority, Log::Priority::Info);
	const std::string &text = log.lines[0].text;
	int major = 0, minor = 0;
	EXPECT_EQ(sscanf(text.c_str(), "GLES3 ScanTarget initialized (EGL %d.%d, GL=", &major, &minor), 2) << text;
	const size_t gl = text.find(", GL="), renderer_name = text.find(", Renderer=");
	EXPECT_TRUE(gl != std::string::npos && renderer_name > gl + 5 && text.back() == ')' &&
	            renderer_name + 11 < text.size() - 1)
	    << log.lines[0].text;
}

// Before any signal the picture is opaque black of the requested size; sizes are clamped, and a new size
// takes effect at the next frame.
TEST(Gles3Renderer, FrameSizes) {
	MAKE_RENDERER_OR_SKIP(renderer);
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;
	ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
	EXPECT_EQ(width, 640);
	EXPECT_EQ(height, 480);
	EXPECT_DOUBLE_EQ(aspect, double(4.0f / 3.0f));
	for(size_t c = 0; c < rgba.size(); c += 4) {
		ASSERT_EQ(rgba[c] | rgba[c + 1] | rgba[c + 2], 0) << "pixel " << c / 4;
		ASSERT_EQ(rgba[c + 3], 255) << "pixel " << c / 4;
	}

	renderer->set_output_parameters(100, 2000, 2.2f, 1.0f);
	ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
	EXPECT_EQ(width, 160);
	EXPECT_EQ(height, 1440);
	EXPECT_EQ(rgba.size(), 160u * 1440u * 4u);
}

// The picture's aspect ratio comes from the machine's modals, unless it is implausible.
TEST(Gles3Renderer, AspectRatio) {
	MAKE_RENDERER_OR_SKIP(renderer);
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	for(const auto &[given, reported] : {std::pair{1.6f, double(1.6f)}, std::pair{0.2f, 4.0 / 3.0}}) {
		Outputs::Display::ScanTarget::Modals modals;
		modals.input_data_type = InputDataType::LUMINANCE8;
		modals.display_type = DisplayType::RGB;
		modals.aspect_ratio = given;
		renderer->scan_target()->set_modals(modals);
		double aspect = 0.0;
		ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
		EXPECT_DOUBLE_EQ(aspect, reported) << given;
	}
}

TEST(Gles3Renderer, OutputTable) {
	std::array<uint8_t, 256> table{};
	EXPECT_FALSE(vy_brm::build_gles_output_table(2.2f, 1.0f, table));
	EXPECT_FALSE(vy_brm::build_gles_output_table(2.21f, 1.005f, table)) << "within 0.01 of neutral";

	ASSERT_TRUE(vy_brm::build_gles_output_table(2.2f, 1.5f, table));
	EXPECT_EQ(table[200], 255);
	EXPECT_EQ(table[100], 150);

	ASSERT_TRUE(vy_brm::build_gles_output_table(2.4f, 1.0f, table));
	EXPECT_EQ(table[0], 0);
	EXPECT_EQ(table[128], 120);
	EXPECT_EQ(table[255], 255);
}

TEST(Gles3Renderer, RGBColourBarsMatchSoftware) {
	compare_with_software(InputDataType::RED8_GREEN8_BLUE8, DisplayType::RGB, write_rgb888, false, 6.0);
}

TEST(Gles3Renderer, RGB111ColourBarsMatchSoftware) {
	compare_with_software(
	    InputDataType::RED1_GREEN1_BLUE1, DisplayType::RGB,
	    [](uint8_t *sample, int line, int index) {
		    const RGB &c = bar_at(line, index);
		    sample[0] = uint8_t(c.red << 2 | c.green << 1 | c.blue);
	    },
	    false, 6.0);
}

// Encoded as composite, separated and demodulated, the bars come back as the colours the software renderer
// shows directly, each flat: even saturated red and cyan fit the separation buffer.
TEST(Gles3Renderer, CompositeColourBarsMatchSoftware) {
	compare_with_software(InputDataType::RED8_GREEN8_BLUE8, DisplayType::CompositeColour, write_rgb888, true, 8.0, 4.0);
}

TEST(Gles3Renderer, SVideoColourBarsMatchSoftware) {
	compare_with_software(InputDataType::RED8_GREEN8_BLUE8, DisplayType::SVideo, write_rgb888, true, 14.0);
}

// Luminance-and-phase samples on S-Video and on composite: the same colours as the software renderer gives,
// each bar flat (on composite, as a Vic-20's border is, with no stripes from the chroma overflowing).
TEST(Gles3Renderer, LuminancePhaseBarsMatchSoftware) {
	compare_with_software(InputDataType::LUMINANCE8_PHASE8, DisplayType::SVideo, write_luminance_phase, true, 8.0, 4.0);
	compare_with_software(InputDataType::LUMINANCE8_PHASE8, DisplayType::CompositeColour, write_luminance_phase, true,
	                      8.0, 4.0);
}

// A monochrome composite display shows luminance alone, grey as the software renderer's, whatever the
// colour burst says.
TEST(Gles3Renderer, CompositeMonochromeBarsMatchSoftware) {
	compare_with_software(InputDataType::RED8_GREEN8_BLUE8, DisplayType::CompositeMonochrome, write_rgb888, true, 6.0,
	                      4.0);
	compare_with_software(InputDataType::LUMINANCE8_PHASE8, DisplayType::CompositeMonochrome, write_luminance_phase,
	                      true, 6.0, 4.0);
}

// A field of one colour, RGB encoded as composite by the machine, as a TMS9918's picture is, on NTSC and on
// PAL: decoded in colour or in monochrome, every pixel away from the edges is the same colour, about the
// one the software renderer shows, with no fine stripes left by the subcarrier.
TEST(Gles3Renderer, FlatCompositeFieldsStayFlat) {
	MAKE_RENDERER_OR_SKIP(gpu);
	auto cpu = vy_brm::make_software_scan_target();
	const auto flat = [](uint8_t *sample, int, int) {
		sample[0] = 0x54, sample[1] = 0x55, sample[2] = 0xed, sample[3] = 0;
	};
	for(const auto standard : {VideoStandard::NTSC60, VideoStandard::PAL50}) {
		for(const auto display : {DisplayType::CompositeColour, DisplayType::CompositeMonochrome}) {
			std::array<RenderedFrame, 2> frames;
			size_t index = 0;
			for(auto *renderer : {gpu.get(), cpu.get()}) {
				renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
				SquareFramedSource source(InputDataType::RED8_GREEN8_BLUE8, flat, true, standard);
				// Only the lines about the middle of the picture, where it is looked at, for speed.
				source.shown = [&](int line) {
					const double y = source.data_y(double(line - 22) / 276.0);
					return y > 0.2 && y < 0.8;
				};
				frames[index++] = run(*renderer, source, display, 12);
			}
			const RenderedFrame &frame = frames[0];
			const uint8_t *const expected =
			    &frames[1].rgba[(size_t(frame.height / 2) * size_t(frame.width) + size_t(frame.width / 2)) * 4];
			std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
			for(int y = frame.height * 3 / 10; y < frame.height * 7 / 10; y++) {
				for(int x = frame.width * 3 / 10; x < frame.width * 7 / 10; x++) {
					const uint8_t *const pixel = &frame.rgba[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
					for(size_t c = 0; c < 3; c++) {
						low[c] = std::min(low[c], int(pixel[c]));
						high[c] = std::max(high[c], int(pixel[c]));
					}
				}
			}
			for(size_t c = 0; c < 3; c++) {
				SCOPED_TRACE(::testing::Message() << (standard == VideoStandard::PAL50 ? "PAL" : "NTSC") << " display "
				                                  << int(display) << " channel " << c);
				EXPECT_LE(high[c] - low[c], 1) << low[c] << ".." << high[c];
				EXPECT_NEAR(low[c], expected[c], 8.0);
				EXPECT_NEAR(high[c], expected[c], 8.0);
			}
		}
	}
}

// A picture that moves up between frames leaves no trail below it on the GPU either, and both renderers
// light the same rows. (The GPU shows the field before at full strength beneath the current one, so it
// takes one field more to let go.)
TEST(Gles3Renderer, RowsNoLongerDrawnGoBlackAsInSoftware) {
	MAKE_RENDERER_OR_SKIP(gpu);
	auto cpu = vy_brm::make_software_scan_target();
	std::array<std::vector<bool>, 2> lit;
	size_t index = 0;
	for(auto *renderer : {gpu.get(), cpu.get()}) {
		renderer->set_output_parameters(320, 240, 2.2f, 1.0f);
		SquareFramedSource source(InputDataType::RED8_GREEN8_BLUE8, write_rgb888, false);
		int top = 150;
		source.shown = [&](int line) { return line >= top && line < top + 60; };
		RenderedFrame frame = run(*renderer, source, DisplayType::RGB, 30);
		top -= 40;
		frame = run(*renderer, source, DisplayType::RGB, 3);
		for(int y = 0; y < frame.height; y++)
			lit[index].push_back(frame.mean(0.5, double(y) / frame.height, 0.52, double(y + 1) / frame.height)[0] +
			                         frame.mean(0.5, double(y) / frame.height, 0.52, double(y + 1) / frame.height)[1] +
			                         frame.mean(0.5, double(y) / frame.height, 0.52, double(y + 1) / frame.height)[2] >
			                     20.0);
		++index;
	}
	const auto last_lit = [](const std::vector<bool> &rows) {
		return int(rows.rend() - std::find(rows.rbegin(), rows.rend(), true)) - 1;
	};
	const auto first_lit = [](const std::vector<bool> &rows) {
		return int(std::find(rows.begin(), rows.end(), true) - rows.begin());
	};
	ASSERT_GT(last_lit(lit[1]), first_lit(lit[1]) + 30);
	EXPECT_NEAR(first_lit(lit[0]), first_lit(lit[1]), 2);
	EXPECT_NEAR(last_lit(lit[0]), last_lit(lit[1]), 2);
}

// Brightness from the host scales the read-back bytes.
TEST(Gles3Renderer, HostBrightness) {
	MAKE_RENDERER_OR_SKIP(renderer);
	renderer->set_output_parameters(320, 240, 2.2f, 0.5f);
	SquareFramedSource source(InputDataType::RED8_GREEN8_BLUE8, write_rgb888, false);
	const RenderedFrame frame = run(*renderer, source, DisplayType::RGB, 12);
	// The white bar at top left.
	const auto white =
	    frame.mean(source.data_x(0.3 / 8.0), source.data_y(0.15), source.data_x(0.7 / 8.0), source.data_y(0.35));
	for(size_t c = 0; c < 3; c++)
		EXPECT_NEAR(white[c], 127.0, 6.0) << c;
}

// Without a platform that can make a context, set-up fails, says why, and gives no renderer. EGL may pick
// its platform only once per process, so this runs in a child process with the platform variable unset.
TEST(Gles3Renderer, FallbackWithoutContext) {
	char self[4096] = {};
	const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(length, 0);
	const std::string command = std::string("env -u EGL_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY ") +
	                            FallbackChildVariable + "=1 '" + self +
	                            "' --gtest_filter=Gles3RendererChild.SetUpWithoutPlatform 2>&1";
	FILE *const child = popen(command.c_str(), "r");
	ASSERT_NE(child, nullptr);
	std::string output;
	char buffer[512];
	while(fgets(buffer, sizeof(buffer), child))
		output += buffer;
	ASSERT_EQ(pclose(child), 0) << output;

	if(output.find("RESULT renderer") != std::string::npos) {
		GTEST_SKIP() << "this machine's default EGL platform can make a context";
	}
	EXPECT_NE(output.find("RESULT null"), std::string::npos) << output;
	// The step that failed and its error code, e.g. "eglInitialize failed (err=0x3001)".
	const size_t line = output.find("LOG 5 GLES3 init failed: ");
	ASSERT_NE(line, std::string::npos) << output;
	const std::string reason = output.substr(line + 25, output.find('\n', line) - line - 25);
	EXPECT_TRUE((reason.find(" failed (") != std::string::npos && reason.find("=0x") != std::string::npos &&
	             reason.back() == ')') ||
	            reason == "built without EGL and OpenGL ES 3")
	    << reason;
	EXPECT_EQ(output.find("LOG 4 "), std::string::npos) << "no start-up line after a failure";
}

// The child half of the test above; does nothing unless started by it.
TEST(Gles3RendererChild, SetUpWithoutPlatform) {
	if(!getenv(FallbackChildVariable)) GTEST_SKIP() << "runs only as a child of FallbackWithoutContext";
	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority priority, std::string_view line) {
		lines.push_back("LOG " + std::to_string(int(priority)) + " " + std::string(line));
	});
	const auto renderer = vy_brm::make_gles_scan_target();
	Log::set_sink({});
	for(const auto &line : lines)
		printf("%s\n", line.c_str());
	printf("RESULT %s\n", renderer ? "renderer" : "null");
}
