#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "outputs/CRT/CRT.hpp"
#include "outputs/renderers/SampleStepper.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "utility/Log.hpp"

#include "ColourBars.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VYBRM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VYBRM_TEST_SANITIZED 1
#endif
#endif

namespace {
#if defined(VYBRM_TEST_SANITIZED)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
std::atomic<bool> counting_allocations{false};
std::atomic<long> allocations{0};
} // namespace

// Every allocation in this test program goes through here, so that a test can count those made while it
// watches. The no-throw forms too: libraries loaded with the program (Mesa's shader compiler) allocate
// through them and free through operator delete, which a sanitizer checks against how each block was made.
namespace {
void *allocate(size_t size, size_t alignment) {
	if(counting_allocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
	size = size ? size : 1;
	void *const block = alignment > alignof(std::max_align_t)
	                        ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
	                        : std::malloc(size);
	if(!block) throw std::bad_alloc();
	return block;
}

// Out of line, so that the compiler does not see a block from operator new reach free().
[[gnu::noinline]] void release(void *block) noexcept { std::free(block); }
} // namespace

void *operator new(size_t size) { return allocate(size, 0); }
void *operator new[](size_t size) { return allocate(size, 0); }
void *operator new(size_t size, std::align_val_t alignment) { return allocate(size, size_t(alignment)); }
void *operator new[](size_t size, std::align_val_t alignment) { return allocate(size, size_t(alignment)); }
void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, size_t) noexcept { release(block); }
void operator delete[](void *block, size_t) noexcept { release(block); }
void operator delete(void *block, std::align_val_t) noexcept { release(block); }
void operator delete[](void *block, std::align_val_t) noexcept { release(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { release(block); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
	try {
		return allocate(size, 0);
	} catch(const std::bad_alloc &) {
		return nullptr;
	}
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void *operator new(size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
	try {
		return allocate(size, size_t(alignment));
	} catch(const std::bad_alloc &) {
		return nullptr;
	}
}
void *operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t &tag) noexcept {
	return operator new(size, alignment, tag);
}
void operator delete(void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { release(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { release(block); }

using Outputs::CRT::CRT;
using Outputs::Display::DisplayType;
using Outputs::Display::InputDataType;
using Outputs::Display::VideoStandard;

namespace {

using namespace ColourBars;

// A PAL-timed video source: each visible line is one run of SamplesPerLine samples that the sample function
// writes, given the line number and the sample index.
class Source {
public:
	using Writer = std::function<void(uint8_t *sample, int line, int index)>;

	Source(InputDataType type, Writer writer, bool colour_burst = false, int samples_per_line = SamplesPerLine)
	    : crt_(LineLength, 1, VideoStandard::PAL50, type), writer_(std::move(writer)),
	      sample_size_(Outputs::Display::size_for_data_type(type)), colour_burst_(colour_burst),
	      samples_per_line_(samples_per_line) {
		// Lines 20 to 300 and the data part of each line fill the visible area.
		crt_.set_fixed_framing(crt_.get_rect_for_area(22, 276, 177, 768));
	}

	CRT &crt() { return crt_; }

	// As a machine switching its sample format mid-run.
	void set_format(InputDataType type, Writer writer) {
		crt_.set_input_data_type(type);
		sample_size_ = Outputs::Display::size_for_data_type(type);
		writer_ = std::move(writer);
	}

	// Lines whose samples cover less than the data part; null for the whole of it.
	std::function<int(int line)> data_cycles;
	// Lines that carry a picture; null for all from 20 to 300.
	std::function<bool(int line)> shown;

	void field() {
		for(int line = 0; line < 312; line++) {
			if(line < 3) {
				crt_.output_sync(LineLength / 2 - 37);
				crt_.output_blank(37);
				crt_.output_sync(LineLength / 2 - 37);
				crt_.output_blank(37);
				continue;
			}
			crt_.output_sync(75);
			if(colour_burst_) {
				crt_.output_blank(20);
				crt_.output_default_colour_burst(40, 160);
				crt_.output_blank(42);
			} else {
				crt_.output_blank(102);
			}
			if(line >= 20 && line < 300 && (!shown || shown(line))) {
				if(uint8_t *const data = crt_.begin_data(size_t(samples_per_line_), 1)) {
					for(int c = 0; c < samples_per_line_; c++)
						writer_(data + size_t(c) * sample_size_, line, c);
				}
				// The samples over the data part of the line, or over the first `data_cycles` of it.
				const int cycles = data_cycles ? data_cycles(line) : 768;
				crt_.output_data(cycles, size_t(samples_per_line_));
				crt_.output_blank(768 - cycles);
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
	int samples_per_line_;
};

struct Frame {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 0.0;

	RGB at(int x, int y) const {
		const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
		return RGB{pixel[0], pixel[1], pixel[2]};
	}
};

// Modals for a test that feeds a renderer's scan target itself, as a CRT would: `lines` to the picture,
// positions counting to `scale` across it and down it.
Outputs::Display::ScanTarget::Modals direct_modals(InputDataType type, DisplayType display, int lines,
                                                   uint16_t scale = 1000) {
	Outputs::Display::ScanTarget::Modals modals;
	modals.input_data_type = type;
	modals.display_type = display;
	modals.expected_vertical_lines = lines;
	modals.output_scale_x = modals.output_scale_y = scale;
	return modals;
}

// Runs the source into a fresh software renderer for enough fields to lock and settle, drawing each field.
Frame render(Source &source, int width, int height, float gamma, DisplayType display = DisplayType::RGB,
             float brightness = 1.0f) {
	auto renderer = vy_brm::make_software_scan_target();
	EXPECT_STREQ(renderer->renderer_name(), "software_cpu");
	renderer->set_output_parameters(width, height, gamma, brightness);
	source.crt().set_display_type(display);
	source.crt().set_scan_target(renderer->scan_target());

	Frame frame;
	for(int field = 0; field < 12; field++) {
		source.field();
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	}
	source.crt().set_scan_target(nullptr);
	return frame;
}

void expect_bars(const Frame &frame, const std::function<RGB(const RGB &)> &expected, const char *what) {
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4) << what;
	for(int bar = 0; bar < 8; bar++) {
		const int x = (2 * bar + 1) * frame.width / 16;
		for(const int y : {frame.height / 4, frame.height / 2, 3 * frame.height / 4}) {
			const RGB actual = frame.at(x, y), wanted = expected(Bars[bar]);
			EXPECT_NEAR(actual.red, wanted.red, 3) << what << " bar " << bar << " row " << y;
			EXPECT_NEAR(actual.green, wanted.green, 3) << what << " bar " << bar << " row " << y;
			EXPECT_NEAR(actual.blue, wanted.blue, 3) << what << " bar " << bar << " row " << y;
		}
	}
}

int bar_of(int index) { return index * 8 / SamplesPerLine; }

} // namespace

// Colour bars through CRT, buffering target and renderer come out as the colours that went in, in every
// sample format that carries colour directly, and as their luminance where the format or display has none.
TEST(SoftwareRenderer, ColourBarsInEachFormat) {
	const auto full = [](const RGB &c) { return RGB{c.red * 255, c.green * 255, c.blue * 255}; };
	const auto grey = [](const RGB &c) {
		const int level =
		    int(0.299f * float(c.red * 255) + 0.587f * float(c.green * 255) + 0.114f * float(c.blue * 255) + 0.5f);
		return RGB{level, level, level};
	};

	struct Case {
		const char *name;
		InputDataType type;
		DisplayType display;
		Source::Writer writer;
		std::function<RGB(const RGB &)> expected;
	};
	const Case cases[] = {
	    {"RGB888", InputDataType::RED8_GREEN8_BLUE8, DisplayType::RGB,
	     [](uint8_t *s, int, int i) {
		     const RGB &c = Bars[bar_of(i)];
		     s[0] = uint8_t(c.red * 255), s[1] = uint8_t(c.green * 255), s[2] = uint8_t(c.blue * 255), s[3] = 0x5a;
	     },
	     full},
	    {"RGB444", InputDataType::RED4_GREEN4_BLUE4, DisplayType::RGB,
	     [](uint8_t *s, int, int i) {
		     const RGB &c = Bars[bar_of(i)];
		     s[0] = uint8_t(c.red * 15), s[1] = uint8_t((c.green * 15) << 4 | (c.blue * 15));
	     },
	     full},
	    {"RGB222", InputDataType::RED2_GREEN2_BLUE2, DisplayType::RGB,
	     [](uint8_t *s, int, int i) {
		     const RGB &c = Bars[bar_of(i)];
		     s[0] = uint8_t((c.red * 3) << 4 | (c.green * 3) << 2 | (c.blue * 3));
	     },
	     full},
	    {"RGB111", InputDataType::RED1_GREEN1_BLUE1, DisplayType::SVideo,
	     [](uint8_t *s, int, int i) {
		     const RGB &c = Bars[bar_of(i)];
		     s[0] = uint8_t(c.red << 2 | c.green << 1 | c.blue);
	     },
	     full},
	    {"RGB888 on a monochrome display", InputDataType::RED8_GREEN8_BLUE8, DisplayType::CompositeMonochrome,
	     [](uint8_t *s, int, int i) {
		     const RGB &c = Bars[bar_of(i)];
		     s[0] = uint8_t(c.red * 255), s[1] = uint8_t(c.green * 255), s[2] = uint8_t(c.blue * 255), s[3] = 0;
	     },
	     grey},
	    {"Luminance8", InputDataType::LUMINANCE8, DisplayType::CompositeColour,
	     [&grey](uint8_t *s, int, int i) { s[0] = uint8_t(grey(Bars[bar_of(i)]).red); }, grey},
	    // A phase byte above three quarters carries no colour.
	    {"Luminance8Phase8 without chroma", InputDataType::LUMINANCE8_PHASE8, DisplayType::SVideo,
	     [&grey](uint8_t *s, int, int i) {
		     s[0] = uint8_t(grey(Bars[bar_of(i)]).red);
		     s[1] = 255;
	     },
	     grey},
	};

	for(const auto &c : cases) {
		Source source(c.type, c.writer);
		// The display gamma matches the PAL source's, so no correction applies.
		const Frame frame = render(source, 320, 240, 2.8f, c.display);
		EXPECT_EQ(frame.width, 320);
		EXPECT_EQ(frame.height, 240);
		EXPECT_FLOAT_EQ(float(frame.aspect), 4.0f / 3.0f);
		expect_bars(frame, c.expected, c.name);
	}

	// A display gamma differing from the source's is corrected through the table.
	Source source(InputDataType::LUMINANCE8, [](uint8_t *s, int, int) { s[0] = 128; });
	const Frame frame = render(source, 320, 240, 2.2f);
	const int expected = int(std::pow(128.0f / 255.0f, 2.2f / 2.8f) * 255.0f + 0.5f);
	EXPECT_NEAR(frame.at(160, 120).red, expected, 1);
}

// Colour decoding of composite-style samples: chroma appears only where the display can show it.
TEST(SoftwareRenderer, CompositeChroma) {
	// Four luminances per colour cycle with a strong first-minus-third difference: a saturated colour.
	const auto writer = [](uint8_t *s, int, int) { s[0] = 255, s[1] = 128, s[2] = 0, s[3] = 128; };
	struct Case {
		DisplayType display;
		bool coloured;
	};
	for(const auto &c : {Case{DisplayType::SVideo, true}, Case{DisplayType::CompositeMonochrome, false}}) {
		Source source(InputDataType::PHASE_LINKED_LUMINANCE8, writer);
		const Frame frame = render(source, 320, 240, 2.8f, c.display);
		const RGB pixel = frame.at(160, 120);
		const bool grey = std::abs(pixel.red - pixel.green) < 4 && std::abs(pixel.green - pixel.blue) < 4;
		EXPECT_EQ(!grey, c.coloured) << int(c.display) << ": " << pixel.red << "," << pixel.green << "," << pixel.blue;
	}

	// A one-bit source on a composite colour display: isolated white samples get colour fringes once the
	// line carries a colour burst; without one the picture stays black and white.
	for(const bool burst : {false, true}) {
		RGB seen{0, 0, 0};
		bool coloured = false;
		Source source(
		    InputDataType::LUMINANCE1, [](uint8_t *s, int, int i) { s[0] = i % 4 == 0; }, burst);
		const Frame frame = render(source, 640, 480, 2.8f, DisplayType::CompositeColour);
		for(int x = 0; x < frame.width && !coloured; x++) {
			seen = frame.at(x, frame.height / 2);
			coloured = std::abs(seen.red - seen.green) > 8 || std::abs(seen.green - seen.blue) > 8;
		}
		EXPECT_EQ(coloured, burst) << seen.red << "," << seen.green << "," << seen.blue;
	}
}

TEST(SoftwareRenderer, OutputParametersAndFirstFrame) {
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(100, 2000, 0.5f, 5.0f);

	// The first frame is handed out even though nothing was drawn: opaque black at the clamped size.
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;
	double aspect = 1.0;
	ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
	EXPECT_EQ(width, 160);
	EXPECT_EQ(height, 1440);
	ASSERT_EQ(rgba.size(), size_t(160 * 1440 * 4));
	for(size_t c = 0; c < rgba.size(); c += 4) {
		ASSERT_EQ(rgba[c] | rgba[c + 1] | rgba[c + 2], 0);
		ASSERT_EQ(rgba[c + 3], 255);
	}
	EXPECT_EQ(aspect, 1.0);
	// Later frames need something drawn.
	EXPECT_FALSE(renderer->render_frame(rgba, &width, &height, &aspect));
}

// A small stored picture: a diagonal pattern of all 64 six-bit colours, drawn at 160 x 120. It pins down
// geometry (framing, line thickness, scan placement) as well as colour.
TEST(SoftwareRenderer, MatchesStoredReference) {
	Source source(InputDataType::RED2_GREEN2_BLUE2,
	              [](uint8_t *s, int line, int i) { s[0] = uint8_t((i + line / 8) & 63); });
	const Frame frame = render(source, 160, 120, 2.8f);
	ASSERT_EQ(frame.rgba.size(), size_t(160 * 120 * 4));

	const std::string path =
	    std::string(VYBRM_TEST_SOURCE_DIR) + "/outputs/renderers/reference/rgb222_diagonal_160x120.rgba.z";
	if(getenv("VYBRM_UPDATE_REFERENCE")) {
		uLongf size = compressBound(uLong(frame.rgba.size()));
		std::vector<uint8_t> packed(size);
		ASSERT_EQ(compress2(packed.data(), &size, frame.rgba.data(), uLong(frame.rgba.size()), 9), Z_OK);
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char *>(packed.data()), std::streamsize(size));
	}

	std::ifstream file(path, std::ios::binary);
	ASSERT_TRUE(file) << path;
	const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	std::vector<uint8_t> reference(frame.rgba.size());
	uLongf size = uLongf(reference.size());
	ASSERT_EQ(uncompress(reference.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
	ASSERT_EQ(size, reference.size());

	// Floating-point contraction may differ between compilers; allow the odd pixel at a scan's edge.
	int differing = 0;
	for(size_t c = 0; c < reference.size(); c += 4) {
		for(size_t k = 0; k < 4; k++) {
			if(std::abs(int(reference[c + k]) - int(frame.rgba[c + k])) > 2) {
				++differing;
				break;
			}
		}
	}
	EXPECT_LE(differing, 160 * 120 / 100) << "pixels differing from the stored picture";
}

namespace {

// Sample bytes that look like noise, so that every byte value and every neighbour pairing turns up.
uint8_t noise(int line, int index, int byte) {
	uint32_t value = uint32_t(line) * 0x9e3779b1u ^ uint32_t(index) * 0x85ebca77u ^ uint32_t(byte) * 0xc2b2ae3du;
	value ^= value >> 15;
	value *= 0x2c1b3c6du;
	return uint8_t(value >> 24);
}

} // namespace

// Every sample format on every display type, upscaled and downscaled, with and without gamma correction and
// with brightness past full scale, gives the very bytes the renderer has always given. The figures are the
// CRC-32s of the pictures the plain per-pixel floating-point form of the renderer drew (composite colour
// from an RGB source: the decoder that samples each column's neighbourhood, as first written), but for the
// row that only the first fields, before the CRT had settled, reached: it has gone black since. Any change to
// how samples are converted or stepped through must leave them alone.
TEST(SoftwareRenderer, PicturesStayByteForByte) {
#if !defined(__x86_64__)
	GTEST_SKIP() << "the stored figures were made with x86-64 floating point, which other hosts may round apart";
#endif
	constexpr InputDataType Types[] = {
	    InputDataType::LUMINANCE1,        InputDataType::LUMINANCE8,        InputDataType::PHASE_LINKED_LUMINANCE8,
	    InputDataType::LUMINANCE8_PHASE8, InputDataType::RED1_GREEN1_BLUE1, InputDataType::RED2_GREEN2_BLUE2,
	    InputDataType::RED4_GREEN4_BLUE4, InputDataType::RED8_GREEN8_BLUE8,
	};
	constexpr DisplayType Displays[] = {DisplayType::RGB, DisplayType::SVideo, DisplayType::CompositeColour,
	                                    DisplayType::CompositeMonochrome};
	constexpr uint32_t Expected[std::size(Types)][std::size(Displays)] = {
	    {0x8ea2bdc2, 0xdc8c4758, 0x33edcd97, 0xdc8c4758}, {0xb0f2835d, 0x527d5fe5, 0xb0f2835d, 0x527d5fe5},
	    {0xa0d3162e, 0xf25536da, 0xa0d3162e, 0x2affdee8}, {0x06818a9e, 0x4d647627, 0x06818a9e, 0x527d5fe5},
	    {0x1d389330, 0xde471eb4, 0x185e8eb4, 0x8ed58f88}, {0x1e105a2f, 0xb562bdfa, 0x2fdbe2d2, 0x2e730e73},
	    {0x1f9e5bcd, 0x8bffdce6, 0x37659423, 0x8af38fd7}, {0x933a82e1, 0xc01aff47, 0x88898c76, 0x6738ac2c},
	};

	for(size_t t = 0; t < std::size(Types); t++) {
		for(size_t d = 0; d < std::size(Displays); d++) {
			// Alternate between 64 samples spread over 320 columns with a gamma table, and 757 samples squeezed
			// into 173 columns without one but with brightness clipping.
			const bool wide = (t + d) % 2 == 0;
			const size_t size = Outputs::Display::size_for_data_type(Types[t]);
			Source source(
			    Types[t],
			    [size](uint8_t *s, int line, int i) {
				    for(size_t b = 0; b < size; b++)
					    s[b] = noise(line, i, int(b));
			    },
			    true, wide ? 64 : 757);
			const Frame frame =
			    wide ? render(source, 320, 240, 2.2f, Displays[d]) : render(source, 173, 131, 2.8f, Displays[d], 1.3f);
			const auto crc = uint32_t(crc32(0, frame.rgba.data(), uInt(frame.rgba.size())));
			EXPECT_EQ(crc, Expected[t][d])
			    << "type " << int(Types[t]) << " display " << int(Displays[d]) << ": 0x" << std::hex << crc;
		}
	}
}

// Frames tall enough that each line's scan paints a band of rows, with part of the picture changing from
// frame to frame, so that rows are repainted from remembered scans a row at a time as well as painted
// whole, and lines starting together but of three lengths: every frame gives the very bytes the renderer
// has always given (less what only the first, unsettled fields reached, which goes black). The figures are
// CRC-32s run over all the frames drawn.
TEST(SoftwareRenderer, ChangingPicturesInBandsStayByteForByte) {
#if !defined(__x86_64__)
	GTEST_SKIP() << "the stored figures were made with x86-64 floating point, which other hosts may round apart";
#endif
	constexpr struct {
		InputDataType type;
		DisplayType display;
		uint32_t expected;
	} Cases[] = {
	    {InputDataType::RED2_GREEN2_BLUE2, DisplayType::RGB, 0xef2b00e0},
	    {InputDataType::RED4_GREEN4_BLUE4, DisplayType::RGB, 0x8858545a},
	    {InputDataType::RED8_GREEN8_BLUE8, DisplayType::RGB, 0xfe4ec829},
	    {InputDataType::LUMINANCE8_PHASE8, DisplayType::CompositeColour, 0x6f9a0bff},
	    {InputDataType::RED4_GREEN4_BLUE4, DisplayType::CompositeColour, 0x74e7c28a},
	    {InputDataType::LUMINANCE1, DisplayType::CompositeColour, 0x5f83b9a0},
	};
	for(size_t c = 0; c < std::size(Cases); c++) {
		// Alternate between 200 samples spread over 416 columns and 700 squeezed into them.
		const size_t size = Outputs::Display::size_for_data_type(Cases[c].type);
		int field = 0;
		Source source(
		    Cases[c].type,
		    [size, &field](uint8_t *s, int line, int i) {
			    // A third of the lines change with every frame.
			    const int generation = (line + field) % 3 ? 0 : field;
			    for(size_t b = 0; b < size; b++)
				    s[b] = noise(line + generation * 1000, i, int(b));
		    },
		    true, c % 2 ? 700 : 200);
		source.data_cycles = [](int line) { return 768 - (line % 3) * 64; };
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(416, 720, 2.2f, 1.0f);
		source.crt().set_display_type(Cases[c].display);
		source.crt().set_scan_target(renderer->scan_target());
		Frame frame;
		uint32_t crc = 0;
		for(; field < 8; field++) {
			source.field();
			renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
			crc = uint32_t(crc32(crc, frame.rgba.data(), uInt(frame.rgba.size())));
		}
		source.crt().set_scan_target(nullptr);
		EXPECT_EQ(crc, Cases[c].expected) << "case " << c << ": 0x" << std::hex << crc;
	}
}

namespace {

// The sanitizers reserve address space up front and own operator new.
constexpr bool AddressSpaceCanBeLimited = !UnderSanitizer;

// Caps the address space a little above what the process now uses, so that the next large allocation fails.
void limit_address_space(size_t headroom) {
	long pages = 0;
	if(FILE *const statm = fopen("/proc/self/statm", "r")) {
		if(fscanf(statm, "%ld", &pages) != 1) pages = 0;
		fclose(statm);
	}
	rlimit limit{};
	getrlimit(RLIMIT_AS, &limit);
	limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
	setrlimit(RLIMIT_AS, &limit);
}

// Runs in a child process: exits 0 when running out of memory came back as failed frames, and the
// renderer recovered once memory was available again.
[[noreturn]] void render_without_memory() {
	try {
		rlimit original{};
		getrlimit(RLIMIT_AS, &original);

		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(320, 240, 2.2f, 1.0f);
		std::vector<uint8_t> rgba;
		int width, height;
		double aspect;
		renderer->render_frame(rgba, &width, &height, &aspect);

		// Four-byte samples need a 16 MiB write area, which is not to be had.
		Outputs::Display::ScanTarget::Modals modals;
		modals.input_data_type = InputDataType::RED8_GREEN8_BLUE8;
		modals.output_scale_x = modals.output_scale_y = 1000;
		renderer->scan_target()->set_modals(modals);
		limit_address_space(4 << 20);
		rgba.clear();
		if(renderer->render_frame(rgba, &width, &height, &aspect)) _exit(1);

		// Nor is a larger frame buffer.
		renderer->set_output_parameters(1920, 1440, 2.2f, 1.0f);
		rgba.clear();
		if(renderer->render_frame(rgba, &width, &height, &aspect)) _exit(2);

		// With memory back, both come good.
		setrlimit(RLIMIT_AS, &original);
		renderer->set_output_parameters(1920, 1440, 2.2f, 1.0f);
		rgba.clear();
		if(!renderer->render_frame(rgba, &width, &height, &aspect) || width != 1920) _exit(3);
		if(!renderer->scan_target()->begin_data(1, 1)) {
			// Allocation resumes at the next line start.
			Outputs::Display::ScanTarget::Scan::EndPoint point{};
			renderer->scan_target()->announce(Outputs::Display::ScanTarget::Event::EndHorizontalRetrace, true, point,
			                                  0);
			if(!renderer->scan_target()->begin_data(1, 1)) _exit(4);
		}
		_exit(0);
	} catch(...) {
		_exit(5);
	}
}

} // namespace

TEST(SoftwareRendererDeathTest, RunningOutOfMemoryFailsTheFrame) {
	if(!AddressSpaceCanBeLimited) GTEST_SKIP() << "sanitizers reserve address space up front";
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(render_without_memory(), testing::ExitedWithCode(0), "");
}

namespace {

// Writes one white scan straight into a renderer's scan target, bypassing a CRT, and draws it.
Frame draw_single_scan(vy_brm::ScanTargetRenderer &renderer, int lines, uint16_t x0, uint16_t x1, uint16_t y) {
	using Event = Outputs::Display::ScanTarget::Event;
	auto &target = *renderer.scan_target();
	target.set_modals(direct_modals(InputDataType::LUMINANCE8, DisplayType::RGB, lines));

	Frame frame;
	renderer.render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect); // Collects the modals.
	target.announce(Event::EndHorizontalRetrace, true, {x0, y, 0, 0, 0}, 0);
	if(uint8_t *const data = target.begin_data(4, 1)) std::fill(data, data + 4, uint8_t(255));
	target.end_data(4);
	if(auto *const scan = target.begin_scan()) {
		scan->end_points[0] = {x0, y, 0, 0, 0};
		scan->end_points[1] = {x1, y, 4, 0, 0};
		scan->composite_amplitude = 0;
		target.end_scan();
	}
	target.announce(Event::BeginHorizontalRetrace, false, {x1, y, 0, 0, 0}, 0);
	renderer.render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	return frame;
}

int lit_rows(const Frame &frame, int x) {
	int rows = 0;
	for(int y = 0; y < frame.height; y++)
		rows += frame.at(x, y).red == 255;
	return rows;
}

} // namespace

// Each scan covers as many rows as the frame has per source line, within limits; and a scan is drawn only
// left to right.
TEST(SoftwareRenderer, ScanGeometry) {
	struct Case {
		int lines, height, rows;
	};
	for(const auto &c : {Case{312, 576, 2}, Case{262, 1440, 6}, Case{0, 120, 2}, Case{625, 240, 1}}) {
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(640, c.height, 2.2f, 1.0f);
		const Frame frame = draw_single_scan(*renderer, c.lines, 250, 750, 500);
		ASSERT_EQ(frame.height, c.height);
		EXPECT_EQ(lit_rows(frame, 320), c.rows) << c.lines << " lines into " << c.height << " rows";
		// From a quarter to three quarters of the width, centred on the middle row.
		EXPECT_EQ(frame.at(159, frame.height / 2).red, 0);
		EXPECT_EQ(frame.at(160, frame.height / 2).red, 255);
		EXPECT_EQ(frame.at(479, frame.height / 2).red, 255);
		EXPECT_EQ(frame.at(480, frame.height / 2).red, 0);
	}

	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
	const Frame frame = draw_single_scan(*renderer, 312, 750, 250, 500);
	EXPECT_EQ(lit_rows(frame, 320), 0);

	// A new size of the same byte count keeps the picture; any other clears it to opaque black.
	std::vector<uint8_t> rgba;
	int width, height;
	double aspect;
	const Frame drawn = draw_single_scan(*renderer, 312, 250, 750, 500);
	renderer->set_output_parameters(480, 640, 2.2f, 1.0f);
	rgba.clear();
	ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
	EXPECT_EQ(rgba, drawn.rgba);
	renderer->set_output_parameters(800, 600, 2.2f, 1.0f);
	rgba.clear();
	ASSERT_TRUE(renderer->render_frame(rgba, &width, &height, &aspect));
	ASSERT_EQ(rgba.size(), size_t(800 * 600 * 4));
	for(size_t c = 0; c < rgba.size(); c += 4)
		ASSERT_EQ(rgba[c] + rgba[c + 3], 255) << c;
}

// The machine on the emulation thread, the renderer on another, and the machine switching to a wider sample
// format midway: samples must never be written past the write area the renderer has attached, and once the
// renderer has caught up the picture must be right in the new format.
TEST(SoftwareRendererThreaded, FormatChangeWhileRendering) {
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(320, 240, 2.8f, 1.0f);
	std::atomic<bool> done{false};
	std::atomic<int> frames_drawn{0};

	// The machine runs until the renderer has drawn a few frames in each format, however the two threads
	// happen to be scheduled.
	const auto run_until_drawn = [&](int frames, const std::function<void()> &field) {
		const int target = frames_drawn + frames;
		for(int count = 0; count < 3000 && (count < 10 || frames_drawn < target); count++) {
			field();
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	};

	std::thread machine([&] {
		Source source(InputDataType::RED2_GREEN2_BLUE2, [](uint8_t *s, int, int i) {
			const RGB &c = Bars[bar_of(i)];
			s[0] = uint8_t((c.red * 3) << 4 | (c.green * 3) << 2 | (c.blue * 3));
		});
		auto &crt = source.crt();
		crt.set_display_type(DisplayType::RGB);
		crt.set_scan_target(renderer->scan_target());
		run_until_drawn(3, [&] { source.field(); });

		// Now four bytes a sample.
		source.set_format(InputDataType::RED8_GREEN8_BLUE8, [](uint8_t *s, int, int i) {
			const RGB &c = Bars[bar_of(i)];
			s[0] = uint8_t(c.red * 255), s[1] = uint8_t(c.green * 255), s[2] = uint8_t(c.blue * 255), s[3] = 0;
		});
		run_until_drawn(5, [&] { source.field(); });
		crt.set_scan_target(nullptr);
		done = true;
	});

	Frame frame;
	while(!done) {
		if(renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect)) ++frames_drawn;
		std::this_thread::yield();
	}
	machine.join();
	renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);

	expect_bars(
	    frame,
	    [](const RGB &c) {
		    return RGB{c.red * 255, c.green * 255, c.blue * 255};
	    },
	    "after widening");
}

namespace {

// A deterministic stand-in for a machine whose picture mostly stands still: lines whose samples change now
// and then, lines that come and go, framing that creeps by fractions of a row (wandering further and
// further, or back and forth over a few), bands thicker than the line spacing so that neighbours overlap,
// and frames handed out partway through a field.
class RestlessPicture {
public:
	RestlessPicture(uint32_t seed, size_t sample_size, bool wanders = true)
	    : state_(seed), sample_size_(sample_size), wanders_(wanders) {}

	uint32_t random() {
		state_ = state_ * 1664525u + 1013904223u;
		return state_ >> 8;
	}

	// One field of lines into each target; after each line, maybe a frame for each renderer.
	void field(const std::vector<vy_brm::ScanTargetRenderer *> &renderers, const std::function<void()> &frame) {
		using Event = Outputs::Display::ScanTarget::Event;
		const int step = int(random() % 3) - 1;
		drift_ = wanders_ ? drift_ + step : step;
		++fields_;
		for(auto *renderer : renderers)
			renderer->scan_target()->announce(Event::EndVerticalRetrace, false, {0, 0, 0, 0, 0}, 0);
		for(int line = 0; line < Lines; line++) {
			if(random() % 50 == 0) continue; // A line that does not come this time.
			if(random() % 8 == 0) content_[size_t(line)] = random();
			const auto y = uint16_t(std::clamp(line * 1000 / Lines + drift_, 0, 999));
			// Two scans per line, meeting at a column both cover, as a border meets the picture.
			const uint16_t split = uint16_t(300 + (content_[size_t(line)] % 3) * 7);
			for(auto *renderer : renderers) {
				auto &target = *renderer->scan_target();
				target.announce(Event::EndHorizontalRetrace, true, {0, y, 0, 0, 0}, 0);
				scan(target, 20, split, y, line, 0);
				scan(target, split, 990, y, line, 1);
				target.announce(Event::BeginHorizontalRetrace, false, {1000, y, 0, 0, 0}, 0);
			}
			if(random() % 40 == 0) frame();
		}
		frame();
	}

private:
	static constexpr int Lines = 100;

	void scan(Outputs::Display::ScanTarget &target, uint16_t x0, uint16_t x1, uint16_t y, int line, int part) {
		const uint16_t samples = uint16_t(part ? 37 : 9);
		const uint32_t content = content_[size_t(line)];
		if(uint8_t *const data = target.begin_data(samples, 1)) {
			for(size_t c = 0; c < samples * sample_size_; c++)
				data[c] = noise(line, int(c) + part * 64, int(content & 255));
		}
		target.end_data(samples);
		if(auto *const scan = target.begin_scan()) {
			// The subcarrier's phase differs from line to line, on some lines from field to field, and now and
			// then with the content; some lines have no colour burst.
			const int flip = line % 3 ? 0 : (fields_ & 1) * 13;
			const auto phase = int16_t((line * 23 + int(content >> 8 & 3) * 16 + flip) % 64 - 32);
			scan->end_points[0] = {x0, y, 0, phase, 0};
			scan->end_points[1] = {x1, y, samples, int16_t(phase + 64 * (part ? 9 : 2)), 0};
			scan->composite_amplitude = uint8_t(line % 7 ? 80 : 0);
			target.end_scan();
		}
	}

	uint32_t state_;
	size_t sample_size_;
	bool wanders_;
	int drift_ = 0, fields_ = 0;
	std::array<uint32_t, Lines> content_{};
};

} // namespace

// Leaving alone the rows whose scans and samples are those of the previous frame gives, frame by frame, the
// very picture that painting every scan gives: with colours from a table, and decoded from a composite signal.
TEST(SoftwareRenderer, UnchangedRowsAreLeftAsTheyWere) {
	for(const auto &[type, display] : {std::pair{InputDataType::RED2_GREEN2_BLUE2, DisplayType::RGB},
	                                   std::pair{InputDataType::RED8_GREEN8_BLUE8, DisplayType::CompositeColour}}) {
		for(const uint32_t seed : {1u, 2u, 3u}) {
			auto remembering = vy_brm::make_software_scan_target(true);
			auto painting = vy_brm::make_software_scan_target(false);
			std::vector<vy_brm::ScanTargetRenderer *> renderers{remembering.get(), painting.get()};
			for(auto *renderer : renderers) {
				renderer->set_output_parameters(320, 480, 2.2f, 1.0f);
				// Six rows a band, about five between lines: neighbouring bands overlap.
				renderer->scan_target()->set_modals(direct_modals(type, display, 80));
			}

			RestlessPicture picture(seed, Outputs::Display::size_for_data_type(type));
			Frame remembered, painted;
			int frames = 0, differing = 0;
			const auto frame = [&] {
				remembering->render_frame(remembered.rgba, &remembered.width, &remembered.height, &remembered.aspect);
				painting->render_frame(painted.rgba, &painted.width, &painted.height, &painted.aspect);
				++frames;
				differing += remembered.rgba != painted.rgba;
			};
			for(int field = 0; field < 60; field++)
				picture.field(renderers, frame);
			EXPECT_EQ(differing, 0) << "of " << frames << " frames, seed " << seed << ", display " << int(display);
			EXPECT_GT(frames, 100);
		}
	}
}

// Once a picture has settled (here after four seconds of fields), drawing it allocates nothing: not for
// scans that come and go from frame to frame, nor for samples that change, nor for composite pixels of
// new subcarrier phases; everything the renderer keeps is taken from what it held before.
TEST(SoftwareRenderer, DrawingASettledPictureAllocatesNothing) {
	for(const auto &[type, display] : {std::pair{InputDataType::RED2_GREEN2_BLUE2, DisplayType::RGB},
	                                   std::pair{InputDataType::RED8_GREEN8_BLUE8, DisplayType::CompositeColour}}) {
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(320, 480, 2.2f, 1.0f);
		renderer->scan_target()->set_modals(direct_modals(type, display, 80));

		RestlessPicture picture(7, Outputs::Display::size_for_data_type(type), false);
		Frame frame;
		const std::vector<vy_brm::ScanTargetRenderer *> renderers{renderer.get()};
		const auto draw = [&] { renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect); };
		for(int field = 0; field < 200; field++)
			picture.field(renderers, draw);
		allocations = 0;
		counting_allocations = true;
		for(int field = 0; field < 100; field++)
			picture.field(renderers, draw);
		counting_allocations = false;
		EXPECT_EQ(allocations.load(), 0) << "display " << int(display);
	}
}

// An RGB machine on a composite colour display: its encoder puts chroma on the subcarrier and the monitor
// demodulates it over about a colour cycle. Flat colours come back as they went in; edges between colours
// soften and fringe; detail finer than a colour cycle turns into colour; without a colour burst the monitor
// shows luminance alone.
TEST(SoftwareRenderer, CompositeColourFromAnRGBSource) {
	const auto bars = [](uint8_t *s, int, int i) {
		const RGB &c = Bars[bar_of(i)];
		s[0] = uint8_t((c.red * 3) << 4 | (c.green * 3) << 2 | (c.blue * 3));
	};
	Source rgb_source(InputDataType::RED2_GREEN2_BLUE2, bars, true);
	const Frame rgb = render(rgb_source, 640, 480, 2.8f, DisplayType::RGB);
	Source composite_source(InputDataType::RED2_GREEN2_BLUE2, bars, true);
	const Frame composite = render(composite_source, 640, 480, 2.8f, DisplayType::CompositeColour);

	const auto distance = [](const RGB &a, const RGB &b) {
		return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
	};
	const int y = rgb.height / 2;
	for(int bar = 0; bar < 8; bar++) {
		const int x = (2 * bar + 1) * rgb.width / 16;
		EXPECT_LE(distance(composite.at(x, y), rgb.at(x, y)), 2) << "middle of bar " << bar;
	}
	int changed_columns = 0;
	for(int x = 0; x < rgb.width; x++)
		changed_columns += distance(composite.at(x, y), rgb.at(x, y)) > 24;
	EXPECT_GE(changed_columns, 7) << "each of the seven edges between bars blurs and fringes";
	EXPECT_LT(changed_columns, rgb.width / 4);

	// Alternate white and black samples, finer than a colour cycle: colour on composite, none on RGB.
	const auto stripes = [](uint8_t *s, int, int i) { s[0] = (i / 2) % 2 ? 0x3f : 0x00; };
	const auto saturation = [](const RGB &c) {
		return std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue});
	};
	for(const auto &[display, burst, coloured] :
	    {std::tuple{DisplayType::RGB, true, false}, std::tuple{DisplayType::CompositeColour, true, true},
	     std::tuple{DisplayType::CompositeColour, false, false}}) {
		Source source(InputDataType::RED2_GREEN2_BLUE2, stripes, burst, 512);
		const Frame frame = render(source, 640, 480, 2.8f, display);
		int most = 0;
		for(int x = 0; x < frame.width; x++)
			most = std::max(most, saturation(frame.at(x, frame.height / 2)));
		EXPECT_EQ(most > 60, coloured) << "display " << int(display) << " burst " << burst << ": " << most;
		if(!burst) {
			EXPECT_EQ(most, 0) << "the colour killer leaves grey";
		}
	}
}

// Composite scans of one width share the decoder's sample positions: one that runs off the left of the
// frame decodes the columns it shows as the same scan wholly in view does, whichever comes first.
TEST(SoftwareRenderer, CompositeScansOffTheFrameDecodeAsInView) {
	using Event = Outputs::Display::ScanTarget::Event;
	for(const bool clipped_first : {false, true}) {
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
		auto &target = *renderer->scan_target();
		auto modals = direct_modals(InputDataType::RED2_GREEN2_BLUE2, DisplayType::CompositeColour, 312);
		modals.output_scale_x = 1024;
		modals.composite_colour_space = Outputs::Display::ColourSpace::YUV;
		// Positions from 256 to 768 span the frame's 640 columns, each 2.5 columns from the next.
		modals.visible_area = Outputs::Display::Rect(0.25f, 0.0f, 0.5f, 1.0f);
		target.set_modals(modals);
		Frame frame;
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect); // Collects the modals.

		// The same 64 samples, 20 colour cycles, over 128 positions: columns 160 to 320, and -80 to 80.
		const auto line = [&](uint16_t x, uint16_t y) {
			const uint16_t end = uint16_t(x + 128);
			target.announce(Event::EndHorizontalRetrace, true, {x, y, 0, 0, 0}, 0);
			if(uint8_t *const data = target.begin_data(64, 1)) {
				for(int c = 0; c < 64; c++)
					data[c] = uint8_t(noise(0, c, 0) & 63);
			}
			target.end_data(64);
			if(auto *const scan = target.begin_scan()) {
				scan->end_points[0] = {x, y, 0, 0, 0};
				scan->end_points[1] = {end, y, 64, 20 * 64, 0};
				scan->composite_amplitude = 80;
				target.end_scan();
			}
			target.announce(Event::BeginHorizontalRetrace, false, {end, y, 0, 0, 0}, 0);
		};
		line(clipped_first ? 192 : 384, clipped_first ? 600 : 300);
		line(clipped_first ? 384 : 192, clipped_first ? 300 : 600);
		ASSERT_TRUE(renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect));

		const int in_view = frame.height * 3 / 10, off_left = frame.height * 6 / 10;
		const auto lit = [&](int x, int y) {
			const RGB pixel = frame.at(x, y);
			return pixel.red || pixel.green || pixel.blue;
		};
		// Where each scan starts: the one in view at its first lit column, the other its width before its end.
		int left = 0, end = 0, shown = 0;
		while(left < frame.width && !lit(left, in_view))
			++left;
		for(end = left; end < frame.width && lit(end, in_view);)
			++end;
		while(shown < frame.width && lit(shown, off_left))
			++shown;
		const int shift = end - shown; // From a column off the frame's scan to the same column of the other.
		ASSERT_GT(shift, left + 40) << "the second scan starts well off the frame";

		const auto distance = [](const RGB &a, const RGB &b) {
			return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
		};
		int differing = 0, detail = 0;
		for(int x = 0; x < shown; x++) {
			differing += distance(frame.at(x + shift, in_view), frame.at(x, off_left)) > 1;
			detail += distance(frame.at(x + shift, in_view), frame.at(x + shift - 1, in_view)) > 8;
		}
		EXPECT_EQ(differing, 0) << (clipped_first ? "scan off the frame first" : "scan in view first");
		EXPECT_GT(detail, 40) << "the samples make a busy line";
	}
}

// A machine that draws more between frames than the rings hold loses the lines that do not fit; the
// renderer says how many when it next draws, and nothing more while everything fits.
TEST(SoftwareRenderer, LinesTheRingsCannotHoldAreToldOf) {
	using Event = Outputs::Display::ScanTarget::Event;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 480, 2.2f, 1.0f);
	auto &target = *renderer->scan_target();
	target.set_modals(direct_modals(InputDataType::LUMINANCE8, DisplayType::RGB, 312, 4000));
	Frame frame;
	renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect); // Collects the modals.

	// Lines of 17 scans each: the scan ring's 65,534 places take 3,854 whole lines.
	const auto lines = [&](int count) {
		for(int line = 0; line < count; line++) {
			const auto y = uint16_t(line);
			target.announce(Event::EndHorizontalRetrace, true, {0, y, 0, 0, 0}, 0);
			for(int k = 0; k < 17; k++) {
				if(uint8_t *const data = target.begin_data(4, 1)) std::fill(data, data + 4, uint8_t(255));
				target.end_data(4);
				if(auto *const scan = target.begin_scan()) {
					scan->end_points[0] = {uint16_t(k * 200), y, 0, 0, 0};
					scan->end_points[1] = {uint16_t(k * 200 + 200), y, 4, 0, 0};
					target.end_scan();
				}
			}
			target.announce(Event::BeginHorizontalRetrace, false, {3400, y, 0, 0, 0}, 0);
		}
	};
	std::vector<std::string> told;
	Log::set_sink([&](Log::Priority, std::string_view line) {
		if(line.find("lines lost") != std::string_view::npos) told.emplace_back(line);
	});
	lines(4000);
	renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	lines(3000);
	renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	Log::set_sink({});
	ASSERT_EQ(told.size(), 1u);
	EXPECT_NE(told[0].find("146 lines lost"), std::string::npos) << told[0];
}

// Stepping through samples in whole numbers picks, column by column, the sample the single-precision
// position always picked: across scan widths, sample counts in both directions, and scans starting off the
// left of the frame.
TEST(SoftwareRenderer, SampleSteppingMatchesSinglePrecision) {
	int mismatches = 0, checked = 0;
	for(int width = 1; width <= 700; width += (width < 40 ? 1 : 37)) {
		for(int span = -300; span <= 2100; span += (std::abs(span) < 40 ? 1 : 53)) {
			for(const int left : {0, -17, 5}) {
				const int first_column = std::max(left, 0), first_sample = span < 0 ? 2047 : 3;
				vy_brm::SampleStepper stepper(left, left + width, first_column, first_sample, span);
				for(int j = first_column; j < left + width; j++) {
					const float f = (float(j - left) + 0.5f) / float(width);
					const int expected = std::clamp(first_sample + int(f * float(span)), 0, 2047);
					mismatches += stepper.next() != expected;
					++checked;
				}
			}
		}
	}
	EXPECT_EQ(mismatches, 0) << "of " << checked;
}

// A picture that moves up between frames leaves nothing behind: rows that no scan reaches any more go black
// after a frame, as a screen's phosphor fades, rather than keep what the earlier frames drew there. So does a
// line that the machine stops drawing, on a composite display as on RGB.
TEST(SoftwareRenderer, RowsNoLongerDrawnGoBlack) {
	for(const auto display : {DisplayType::RGB, DisplayType::CompositeColour}) {
		int top = 150;
		Source source(
		    InputDataType::RED2_GREEN2_BLUE2, [](uint8_t *s, int, int) { s[0] = 0x3f; }, true);
		source.shown = [&](int line) { return line >= top && line < top + 60; };
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(320, 240, 2.2f, 1.0f);
		source.crt().set_display_type(display);
		source.crt().set_scan_target(renderer->scan_target());
		Frame frame;
		const auto lit_rows = [&] {
			std::vector<bool> lit(size_t(frame.height));
			for(int y = 0; y < frame.height; y++)
				lit[size_t(y)] = frame.at(frame.width / 2, y).red > 128;
			return lit;
		};
		for(int field = 0; field < 30; field++) {
			source.field();
			renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
		}
		const std::vector<bool> before = lit_rows();

		// Forty lines up, a field at a time; then a field with the picture's last line missing.
		for(int field = 0; field < 4; field++) {
			top -= 10;
			source.field();
			renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
		}
		const std::vector<bool> after = lit_rows();
		source.shown = [&](int line) { return line >= top && line < top + 59; };
		source.field();
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
		source.crt().set_scan_target(nullptr);
		const std::vector<bool> last = lit_rows();

		const auto count = [](const std::vector<bool> &rows) { return std::count(rows.begin(), rows.end(), true); };
		const auto first_lit = [](const std::vector<bool> &rows) {
			return int(std::find(rows.begin(), rows.end(), true) - rows.begin());
		};
		EXPECT_GT(count(before), 40) << "display " << int(display);
		// About the same height of picture (lines and rows do not quite match up), moved up: nothing lit
		// below it.
		EXPECT_NEAR(double(count(after)), double(count(before)), 10.0) << "display " << int(display);
		EXPECT_LT(first_lit(after), first_lit(before) - 20) << "display " << int(display);
		for(int y = first_lit(after) + int(count(after)); y < frame.height; y++)
			EXPECT_FALSE(after[size_t(y)]) << "row " << y << " display " << int(display);
		EXPECT_LT(count(last), count(after)) << "display " << int(display);
	}
}

// Another shape in the same bytes keeps what the old one drew, in the wrong places: once a frame has been
// drawn in the new shape, everything outside the picture is black, on rows that no scan reaches as on those
// whose scans stand still, as in a frame buffer that always had that shape.
TEST(SoftwareRenderer, AReshapedFrameFadesAsOneMadeInThatShape) {
	const auto picture = [](bool reshaped) {
		Source source(
		    InputDataType::RED2_GREEN2_BLUE2, [](uint8_t *s, int x, int) { s[0] = x & 8 ? 0x3f : 0x30; }, true);
		source.shown = [](int line) { return line >= 100 && line < 160; };
		auto renderer = vy_brm::make_software_scan_target();
		renderer->set_output_parameters(reshaped ? 320 : 240, reshaped ? 240 : 320, 2.2f, 1.0f);
		source.crt().set_scan_target(renderer->scan_target());
		Frame frame;
		for(int field = 0; field < 30; field++) {
			if(field == 20) renderer->set_output_parameters(240, 320, 2.2f, 1.0f);
			source.field();
			renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
		}
		source.crt().set_scan_target(nullptr);
		return frame;
	};
	const Frame reshaped = picture(true), made = picture(false);
	ASSERT_EQ(reshaped.width, 240);
	ASSERT_EQ(reshaped.height, 320);
	int lit = 0;
	for(int y = 0; y < made.height; y++)
		lit += made.at(made.width / 2, y).red > 128;
	EXPECT_GT(lit, 40);
	EXPECT_TRUE(reshaped.rgba == made.rgba);
}

// An interlaced picture's two fields land on rows of their own; each field's rows keep their colour while
// the other field is drawn, and go black once neither field reaches them.
TEST(SoftwareRenderer, InterlacedFieldsKeepEachOther) {
	using Event = Outputs::Display::ScanTarget::Event;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(200, 200, 2.2f, 1.0f);
	auto &target = *renderer->scan_target();
	target.set_modals(direct_modals(InputDataType::RED2_GREEN2_BLUE2, DisplayType::RGB, 200));

	Frame frame;
	// A field: white lines every tenth of the height, the second field's a twentieth lower; it ends where its
	// field ends, alternately at the foot of the picture and half a line later.
	const auto field = [&](int parity, int lines) {
		for(int line = 0; line < lines; line++) {
			const auto y = uint16_t(line * 100 + parity * 50 + 25);
			target.announce(Event::EndHorizontalRetrace, true, {0, y, 0, 0, 0}, 0);
			if(uint8_t *const data = target.begin_data(4, 1)) memset(data, 0x3f, 4);
			target.end_data(4);
			if(auto *const scan = target.begin_scan()) {
				scan->end_points[0] = {0, y, 0, 0, 0};
				scan->end_points[1] = {1000, y, 4, 0, 0};
				target.end_scan();
			}
			target.announce(Event::BeginHorizontalRetrace, false, {1000, y, 0, 0, 0}, 0);
		}
		target.announce(Event::EndVerticalRetrace, false, {0, uint16_t(parity ? 1000 : 500), 0, 0, 0}, 0);
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &frame.aspect);
	};
	const auto lit = [&](int parity, int line) {
		return frame.at(100, (line * 100 + parity * 50 + 25) * frame.height / 1000).red > 128;
	};
	// The scan target takes the picture as interlaced once its frames have ended alternately in two places
	// for a while.
	for(int pair = 0; pair < 12; pair++) {
		field(0, 10);
		field(1, 10);
	}
	for(int line = 0; line < 10; line++) {
		EXPECT_TRUE(lit(0, line)) << "first field, line " << line;
		EXPECT_TRUE(lit(1, line)) << "second field, line " << line;
	}
	// Both fields stop short of their last two lines.
	for(int pair = 0; pair < 2; pair++) {
		field(0, 8);
		field(1, 8);
	}
	for(int parity = 0; parity < 2; parity++) {
		EXPECT_TRUE(lit(parity, 7)) << "field " << parity;
		EXPECT_FALSE(lit(parity, 8)) << "field " << parity;
		EXPECT_FALSE(lit(parity, 9)) << "field " << parity;
	}
}
