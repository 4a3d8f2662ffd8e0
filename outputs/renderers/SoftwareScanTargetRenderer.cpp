#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "outputs/display/BufferingScanTarget.hpp"
#include "outputs/renderers/DrawnScans.hpp"
#include "outputs/renderers/SampleStepper.hpp"
#include "utility/Log.hpp"

namespace vy_brm {
namespace {

using Outputs::Display::BufferingScanTarget;
using Outputs::Display::ColourSpace;
using Outputs::Display::DisplayType;
using Outputs::Display::InputDataType;

// What a machine draws waits in these rings until the host asks for a frame, which is after one frame of
// the machine's, or after eight when the host runs it at eight times real time. A frame is some 300 lines
// and most machines send a few thousand scans, but a program that writes to its video chip without pause
// splits a border run at every write: a PAL Master System rewriting its palette as fast as its Z80 can sends
// some 8,100 scans a frame. So the rings hold eight frames of that (scan positions count to 65,535), about
// 1.8 MB. A frame that does not fit loses its last lines, which keep what earlier frames drew there; the
// loss is counted and logged.
constexpr size_t ScanRingSize = 65535;
constexpr size_t LineRingSize = 4096;
constexpr size_t SamplesInWriteArea =
    size_t(BufferingScanTarget::WriteAreaWidth) * BufferingScanTarget::WriteAreaHeight;
constexpr float TwoPi = 6.28318530717958647692f;

size_t bytes_per_sample(InputDataType type) {
	const size_t size = Outputs::Display::size_for_data_type(type);
	return size ? size : 1;
}

struct Colour {
	float red, green, blue;
};

// Luminance and two chroma components to RGB.
struct ColourMatrix {
	float chroma1[3], chroma2[3];

	Colour apply(float luminance, float c1, float c2) const {
		return Colour{luminance + chroma1[0] * c1 + chroma2[0] * c2, luminance + chroma1[1] * c1 + chroma2[1] * c2,
		              luminance + chroma1[2] * c1 + chroma2[2] * c2};
	}
};
constexpr ColourMatrix YIQMatrix{{0.956f, -0.272f, -1.106f}, {0.621f, -0.647f, 1.703f}};
constexpr ColourMatrix YUVMatrix{{0.0f, -0.39465f, 2.03211f}, {1.13983f, -0.5806f, 0.0f}};

// The software renderer: a buffering scan target whose consumer paints each stored scan into a
// persistent RGBA frame buffer. A pixel keeps its colour while scans keep painting it; one that no scan
// painted over a whole frame (over a field pair when the picture is interlaced) goes black, as a real
// screen's phosphor fades where the beam no longer reaches.
class SoftwareScanTargetImpl final : public BufferingScanTarget, public ScanTargetRenderer {
public:
	explicit SoftwareScanTargetImpl(bool remember_scans)
	    : remember_scans_(remember_scans), scans_(ScanRingSize), lines_(LineRingSize), write_area_(SamplesInWriteArea) {
		set_scan_buffer(scans_.data(), scans_.size());
		set_line_buffer(lines_.data(), lines_.size());
		set_write_area(write_area_.data(), 1);
	}

	Outputs::Display::ScanTarget *scan_target() override { return this; }
	void submit() override {}
	const char *renderer_name() const override { return "software_cpu"; }
	std::vector<uint8_t> *kept_frame() override { return &frame_buffer_; }

	void set_output_parameters(int width, int height, float gamma, float brightness) override {
		width_ = std::clamp(width, 160, 1920);
		height_ = std::clamp(height, 120, 1440);
		gamma_ = std::clamp(gamma, 1.0f, 3.5f);
		brightness_ = std::clamp(brightness, 0.25f, 2.0f);
		build_gamma_table(have_modals_ ? modals_.intended_gamma : 2.2f);

		const size_t bytes = size_t(width_) * size_t(height_) * 4;
		if(bytes == frame_buffer_.size()) {
			// Same bytes, perhaps in another shape: anything in them may be lit.
			if(coverage_.size() != size_t(height_) || covered_width_ != width_) {
				Coverage lit;
				lit.lit = Span{0, width_};
				coverage_.assign(size_t(height_), lit);
				covered_width_ = width_;
			}
			return;
		}
		try {
			std::vector<uint8_t> buffer(bytes, 0);
			for(size_t c = 3; c < bytes; c += 4)
				buffer[c] = 255;
			frame_buffer_.swap(buffer);
			++picture_generation_;
			coverage_.assign(size_t(height_), Coverage{});
			covered_width_ = width_;
		} catch(const std::bad_alloc &) {
			// Without a frame buffer every frame fails until a size that fits is asked for.
			std::vector<uint8_t>().swap(frame_buffer_);
			Log::warning("software renderer: no memory for a %dx%d frame", width_, height_);
		}
	}

	bool render_frame(std::vector<uint8_t> &rgba, int *width, int *height, double *aspect) override {
		// Pick up new modals, resizing the write area if the sample size changed.
		Outputs::Display::ScanTarget::Modals modals;
		bool have_modals;
		bool write_area_ready;
		{
			std::lock_guard guard(modals_lock());
			if(const auto *new_modals = get_new_modals()) {
				modals_ = *new_modals;
				have_modals_ = true;
				build_gamma_table(modals_.intended_gamma);
			}
			write_area_ready = size_write_area();
			modals = modals_;
			have_modals = have_modals_;
		}

		const OutputArea area = get_output_area();
		tell_of_lost_lines();
		bool drew = false;
		if(have_modals && write_area_ready && modals.output_scale_x && modals.output_scale_y && frame_buffer_ready()) {
			drew = draw(area, modals);
			*aspect =
			    (modals.aspect_ratio > 0.25f && modals.aspect_ratio < 4.0f) ? double(modals.aspect_ratio) : 4.0 / 3.0;
		}
		complete_output_area(area);

		// Out of memory for the write area or the frame buffer: a failed frame, never an exception.
		if(!write_area_ready || !frame_buffer_ready()) return false;
		if(!drew && !rgba.empty()) return false;
		if(&rgba != &frame_buffer_) {
			try {
				rgba = frame_buffer_;
			} catch(const std::bad_alloc &) {
				return false;
			}
		}
		*width = width_;
		*height = height_;
		return true;
	}

private:
	// Lines the rings had no room for are gone; what they drew stays as the frames before left it.
	void tell_of_lost_lines() {
		const uint32_t lost = metrics.lines_lost.load(std::memory_order_relaxed);
		if(lost == lines_lost_told_) return;
		static Log::Limiter limiter;
		if(limiter.allow()) {
			Log::warning("software renderer: %u lines lost: the machine drew more than the rings hold before "
			             "a frame was asked for",
			             lost - lines_lost_told_);
		}
		lines_lost_told_ = lost;
	}

	bool frame_buffer_ready() const {
		return !frame_buffer_.empty() && frame_buffer_.size() == size_t(width_) * size_t(height_) * 4;
	}

	// Makes the write area fit the current sample size; false if memory ran out, in which case the
	// base refuses every allocation until a later attempt succeeds.
	bool size_write_area() {
		const size_t sample_size = bytes_per_sample(modals_.input_data_type);
		const size_t bytes = sample_size * SamplesInWriteArea;
		if(write_area_.size() == bytes) {
			// The machine may still have been filling a run of the previous area a frame ago; not now.
			std::vector<uint8_t>().swap(retired_write_area_);
			return true;
		}
		std::vector<uint8_t> area;
		try {
			area.resize(bytes, 0);
		} catch(const std::bad_alloc &) {
			Log::warning("software renderer: no memory for a write area of %zu bytes", bytes);
			return false;
		}
		// Attach the new area before the old one is released: a machine on another thread may be writing a
		// run it was given before the switch, so the old area is kept until the next frame.
		set_write_area(area.data(), sample_size);
		write_area_.swap(area);
		retired_write_area_.swap(area);
		return true;
	}

	void build_gamma_table(float source_gamma) {
		const float power = gamma_ / std::max(source_gamma, 0.5f);
		const bool was_active = gamma_table_active_;
		gamma_table_active_ = std::abs(power - 1.0f) > 0.01f;
		if(gamma_table_active_ != was_active) ++picture_generation_;
		if(!gamma_table_active_) return;
		for(int i = 0; i < 256; i++) {
			const float value = std::pow(float(i) / 255.0f, power) * 255.0f + 0.5f;
			const auto entry = uint8_t(std::clamp(int(value), 0, 255));
			if(entry != gamma_table_[size_t(i)]) ++picture_generation_;
			gamma_table_[size_t(i)] = entry;
		}
	}

	// Per-frame constants of the drawing.
	struct Frame {
		const Outputs::Display::ScanTarget::Modals *modals;
		// Placement is worked in double precision so that scan edges meet without a stray column.
		double vx, vy, sx, sy, iw, ih;
		int thickness;
		float brightness;
		const ColourMatrix *matrix;
		size_t sample_size;
		// Whether a scan's colour burst may change how its samples are shown: one-bit luminance on a composite
		// colour display is decoded per column when there is one, and luminance-and-phase samples lose their
		// chroma when there is none.
		bool burst_decodes, burst_shows_chroma;
	};

	// Everything besides a scan's own samples and place that decides the pixels it paints; when any of it
	// changes, the colour tables are rebuilt and what was painted is forgotten. The framing is not here: the
	// CRT moves it by fractions of a row as it settles, and a scan's place is judged by the columns and row it
	// lands on.
	struct Settings {
		int width = 0, height = 0, thickness = 0;
		float brightness = 0, unit_phase_offset = 0;
		InputDataType type = InputDataType::LUMINANCE1;
		DisplayType display = DisplayType::RGB;
		ColourSpace space = ColourSpace::YIQ;
		uint64_t picture_generation = 0;
		bool operator==(const Settings &) const = default;
	};

	// How a scan's samples become pixels.
	enum class Path {
		ByteTable,      // One-byte samples through a 256-entry table.
		TwelveBitTable, // Four bits each of red, green and blue through a 4096-entry table.
		Channels,       // Eight bits each of red, green and blue, each through its own table.
		PhaseTable,     // Luminance and phase bytes through a 65536-entry table.
		Grey,           // Eight-bit RGB on a monochrome display: luminance worked out per column.
		Decoded,        // Worked out per column from the live scan: composite chroma of one-bit and
		                // phase-linked samples.
		Composite,      // RGB samples encoded as a composite signal and decoded again.
	};

	bool draw(const OutputArea &area, const Outputs::Display::ScanTarget::Modals &modals) {
		Frame frame;
		frame.modals = &modals;
		Outputs::Display::Rect visible = modals.visible_area;
		if(visible.width == 0.0f || visible.height == 0.0f) visible = Outputs::Display::Rect(0.0f, 0.0f, 1.0f, 1.0f);
		frame.vx = visible.x;
		frame.vy = visible.y;
		frame.sx = 1.0 / double(modals.output_scale_x);
		frame.sy = 1.0 / double(modals.output_scale_y);
		frame.iw = visible.width > 0.0001f ? 1.0 / double(visible.width) : 1.0;
		frame.ih = visible.height > 0.0001f ? 1.0 / double(visible.height) : 1.0;
		const float lines = float(std::max(modals.expected_vertical_lines, 100));
		frame.thickness = std::clamp(int(std::ceil(float(height_) / (visible.height * lines))), 1, 6);
		frame.brightness = std::clamp(modals.brightness * brightness_, 0.1f, 3.0f);
		frame.matrix = modals.composite_colour_space == ColourSpace::YIQ ? &YIQMatrix : &YUVMatrix;
		frame.sample_size = bytes_per_sample(modals.input_data_type);
		frame.burst_decodes =
		    modals.input_data_type == InputDataType::LUMINANCE1 && modals.display_type == DisplayType::CompositeColour;
		frame.burst_shows_chroma = modals.input_data_type == InputDataType::LUMINANCE8_PHASE8;
		prepare(frame);
		hold_placement(frame);

		// Remembered scans repaint single rows from their own copy of their samples.
		const auto repaint = [&](DrawnScans::Scan &scan, int row) {
			paint(path_, scan.variant, &scan, scan.samples.data(), scan.low, scan.left, scan.right, scan.first_sample,
			      scan.sample_span, nullptr, frame, row, row + 1);
		};

		// Scans in ring order, frame by frame up to each frame boundary, then to the area's end.
		bool drew = false;
		size_t position = area.start.scan;
		const auto draw_to = [&](size_t end) {
			while(position != end) {
				drew |= draw_scan(scans_[position], frame, repaint);
				position = position + 1 == ScanRingSize ? 0 : position + 1;
			}
		};
		for(size_t index = area.start.line_metadata; index != area.end.line_metadata;
		    index = (index + 1) % BufferingScanTarget::LineMetadataCount) {
			// A boundary outside what remains of the area would send drawing round the whole ring.
			const size_t first_scan = line_metadata(index).first_scan % ScanRingSize;
			const size_t end = area.end.scan % ScanRingSize;
			if((first_scan + ScanRingSize - position) % ScanRingSize <=
			   (end + ScanRingSize - position) % ScanRingSize) {
				draw_to(first_scan);
			}
			drawn_.end_pass(repaint);
			fade_undrawn(line_metadata(index));
		}
		draw_to(area.end.scan % ScanRingSize);
		// The frame is handed out now: nothing may be held back.
		drawn_.flush(repaint);
		return drew;
	}

	// MARK: - Fading what is no longer drawn.
	//
	// Each row notes the columns its scans covered in this frame and the last, as a few spans, and the span
	// outside which it is certainly black.

	struct Span {
		int begin = 0, end = 0;
		bool operator==(const Span &) const = default;
	};
	struct Coverage {
		static constexpr size_t Spans = 4;
		std::array<Span, Spans> now{}, last{};
		uint8_t now_count = 0, last_count = 0;
		Span lit{}; // Columns that may not be black.
		// Every pixel outside the spans of `last` is black: a frame covering the same spans again leaves
		// nothing to fade.
		bool settled = false;
	};

	void cover(int first_row, int last_row, int begin, int end) {
		for(int r = first_row; r < last_row; r++) {
			Coverage &row = coverage_[size_t(r)];
			row.lit = row.lit.begin < row.lit.end ? Span{std::min(row.lit.begin, begin), std::max(row.lit.end, end)}
			                                      : Span{begin, end};
			// Scans along a line mostly meet: most join a span already there. Past the few kept, the
			// last span grows over the gap, which leaves only a little too much lit.
			bool joined = false;
			for(size_t c = 0; c < row.now_count && !joined; c++) {
				Span &span = row.now[c];
				if(begin <= span.end && span.begin <= end) {
					span = Span{std::min(span.begin, begin), std::max(span.end, end)};
					joined = true;
				}
			}
			if(joined) continue;
			if(row.now_count < Coverage::Spans) {
				row.now[row.now_count++] = Span{begin, end};
			} else {
				Span &span = row.now[Coverage::Spans - 1];
				span = Span{std::min(span.begin, begin), std::max(span.end, end)};
			}
		}
	}

	// At the end of a frame: if it was drawn whole, every pixel that neither it nor (for an interlaced
	// picture) the field before covered goes black.
	void fade_undrawn(const BufferingScanTarget::LineMetadata &metadata) {
		const size_t stride = size_t(width_) * 4;
		const uint32_t black = pack(0, 0, 0);
		const bool settles = metadata.previous_frame_was_complete && !metadata.is_interlaced;
		for(size_t r = 0; r < coverage_.size(); r++) {
			Coverage &row = coverage_[r];
			if(settles && row.settled && row.now_count == row.last_count &&
			   std::equal(row.now.begin(), row.now.begin() + row.now_count, row.last.begin())) {
				// The same spans as the frame before, outside which all is black and nothing was painted
				// since: only the lit columns narrow to the spans' hull, as below.
				if(row.lit.begin < row.lit.end) {
					Span hull{0, 0};
					for(size_t c = 0; c < row.now_count; c++) {
						hull = c ? Span{std::min(hull.begin, row.now[c].begin), std::max(hull.end, row.now[c].end)}
						         : row.now[c];
					}
					row.lit = hull;
				}
				row.now_count = 0;
				continue;
			}
			row.settled = settles;
			if(metadata.previous_frame_was_complete && row.lit.begin < row.lit.end) {
				std::array<Span, 2 * Coverage::Spans> kept;
				size_t count = 0;
				for(size_t c = 0; c < row.now_count; c++)
					kept[count++] = row.now[c];
				if(metadata.is_interlaced) {
					for(size_t c = 0; c < row.last_count; c++)
						kept[count++] = row.last[c];
				}
				// A few spans: sorted in place by their starts.
				for(size_t c = 1; c < count; c++) {
					for(size_t d = c; d > 0 && kept[d].begin < kept[d - 1].begin; d--)
						std::swap(kept[d], kept[d - 1]);
				}
				uint8_t *const line = frame_buffer_.data() + r * stride;
				const auto blacken = [&](int begin, int end) {
					for(int x = std::max(begin, 0); x < std::min(end, width_); x++)
						memcpy(line + size_t(x) * 4, &black, 4);
				};
				int column = row.lit.begin;
				Span hull{0, 0};
				for(size_t c = 0; c < count; c++) {
					if(kept[c].begin > column) blacken(column, std::min(kept[c].begin, row.lit.end));
					column = std::max(column, kept[c].end);
					hull = c ? Span{hull.begin, std::max(hull.end, kept[c].end)} : kept[c];
				}
				blacken(column, row.lit.end);
				row.lit = hull;
			}
			row.last = row.now;
			row.last_count = row.now_count;
			row.now_count = 0;
		}
	}

	// Rebuilds the colour tables and forgets what was painted when anything they depend on changed.
	void prepare(const Frame &frame) {
		const auto &modals = *frame.modals;
		const Settings settings{width_,
		                        height_,
		                        frame.thickness,
		                        frame.brightness,
		                        modals.unit_phase_offset,
		                        modals.input_data_type,
		                        modals.display_type,
		                        modals.composite_colour_space,
		                        picture_generation_};
		if(settings == settings_) return;
		settings_ = settings;
		drawn_.reset(height_);
		for(auto &run : converted_runs_) {
			run.paint = 0;
			run.pixels.resize(size_t(width_));
		}
		live_pixels_.resize(size_t(width_));
		for(auto &placement : placements_) {
			placement.key = ColumnKey{};
			placement.columns.resize(size_t(width_));
		}
		limited_columns_.resize(size_t(width_));
		limited_taps_.resize(size_t(width_));
		for(auto &placement : tap_placements_)
			placement.key = TapKey{};

		const bool composite_colour = modals.display_type == DisplayType::CompositeColour;
		const bool monochrome = modals.display_type == DisplayType::CompositeMonochrome;
		const auto colour_of = [&](const uint8_t *sample, float amplitude) {
			const Colour colour = decode(sample, 0, 0.5f, amplitude, 0.0f, 0.0f, false, frame);
			return pack(to_byte(colour.red, frame.brightness), to_byte(colour.green, frame.brightness),
			            to_byte(colour.blue, frame.brightness));
		};
		uint8_t sample[4] = {};
		switch(modals.input_data_type) {
		case InputDataType::LUMINANCE1:
		case InputDataType::LUMINANCE8:
		case InputDataType::RED1_GREEN1_BLUE1:
		case InputDataType::RED2_GREEN2_BLUE2:
			// One-bit luminance with a colour burst on a composite colour display is decoded per column.
			path_ = Path::ByteTable;
			for(int value = 0; value < 256; value++) {
				sample[0] = uint8_t(value);
				byte_table_[size_t(value)] = colour_of(sample, 0.0f);
			}
			break;
		case InputDataType::RED4_GREEN4_BLUE4:
			path_ = Path::TwelveBitTable;
			twelve_bit_table_.resize(4096);
			for(int value = 0; value < 4096; value++) {
				sample[0] = uint8_t(value >> 8);
				sample[1] = uint8_t(value);
				twelve_bit_table_[size_t(value)] = colour_of(sample, 0.0f);
			}
			break;
		case InputDataType::RED8_GREEN8_BLUE8:
			path_ = monochrome ? Path::Grey : Path::Channels;
			for(int value = 0; value < 256; value++)
				channel_table_[size_t(value)] = to_byte(float(value) / 255.0f, frame.brightness);
			break;
		case InputDataType::LUMINANCE8_PHASE8:
			path_ = Path::PhaseTable;
			phase_table_.resize(65536);
			for(int value = 0; value < 65536; value++) {
				sample[0] = uint8_t(value);
				sample[1] = uint8_t(value >> 8);
				phase_table_[size_t(value)] = colour_of(sample, 1.0f);
			}
			// Without a colour burst a composite colour display shows luminance alone.
			for(int value = 0; value < 256; value++) {
				sample[0] = uint8_t(value);
				sample[1] = 255;
				byte_table_[size_t(value)] = colour_of(sample, 0.0f);
			}
			break;
		case InputDataType::PHASE_LINKED_LUMINANCE8:
		default:
			path_ = Path::Decoded;
			break;
		}
		if(composite_colour && is_rgb(modals.input_data_type)) {
			path_ = Path::Composite;
			prepare_composite(frame);
		}
	}

	static bool is_rgb(InputDataType type) {
		return type == InputDataType::RED1_GREEN1_BLUE1 || type == InputDataType::RED2_GREEN2_BLUE2 ||
		       type == InputDataType::RED4_GREEN4_BLUE4 || type == InputDataType::RED8_GREEN8_BLUE8;
	}

	// One RGBA pixel as the frame buffer holds it, for a single store.
	static uint32_t pack(uint8_t red, uint8_t green, uint8_t blue) {
		const uint8_t bytes[4] = {red, green, blue, 255};
		uint32_t pixel;
		memcpy(&pixel, bytes, sizeof(pixel));
		return pixel;
	}

	// The 0-or-1 value of a one-bit luminance sample, index limited to the row.
	static float bit_at(const uint8_t *row, int index) { return row[std::clamp(index, 0, 2047)] ? 1.0f : 0.0f; }

	Colour decode(const uint8_t *row, int s, float f, float amplitude, float phase_start, float phase_span,
	              bool alternate_line, const Frame &frame) const {
		const auto &modals = *frame.modals;
		const uint8_t *const sample = row + size_t(s) * frame.sample_size;
		const bool composite_colour = modals.display_type == DisplayType::CompositeColour;
		// Types carrying chroma show it unless the display is monochrome or its burst was missing.
		const bool chroma_allowed =
		    modals.display_type != DisplayType::CompositeMonochrome && !(composite_colour && amplitude <= 0.01f);

		Colour colour{0.0f, 0.0f, 0.0f};
		bool rgb = false;
		switch(modals.input_data_type) {
		case InputDataType::LUMINANCE1: {
			const float l = sample[0] ? 1.0f : 0.0f;
			colour = Colour{l, l, l};
			if(composite_colour && amplitude > 0.01f) {
				// A one-bit signal has no separate chroma: what a composite decoder sees as colour is
				// the difference between the sample and the local average over a colour cycle.
				const float average = (bit_at(row, s - 1) + l + bit_at(row, s + 1) + bit_at(row, s + 2)) * 0.25f;
				const float chroma = (l - average) * 1.4f;
				const float theta = f * phase_span + phase_start;
				colour = frame.matrix->apply(l, chroma * std::cos(theta), chroma * std::sin(theta));
			}
		} break;
		case InputDataType::LUMINANCE8: {
			const float l = float(sample[0]) / 255.0f;
			colour = Colour{l, l, l};
		} break;
		case InputDataType::PHASE_LINKED_LUMINANCE8: {
			const float l = float(sample[0] + sample[1] + sample[2] + sample[3]) / 1020.0f;
			colour = Colour{l, l, l};
			if(chroma_allowed) {
				const float p = float(int(sample[0]) - int(sample[2])) / 510.0f;
				const float q = float(int(sample[1]) - int(sample[3])) / 510.0f;
				float phi = TwoPi * modals.unit_phase_offset;
				if(alternate_line) phi = -phi;
				colour = frame.matrix->apply(l, p * std::cos(phi) - q * std::sin(phi),
				                             p * std::sin(phi) + q * std::cos(phi));
			}
		} break;
		case InputDataType::LUMINANCE8_PHASE8: {
			const float l = float(sample[0]) / 255.0f;
			const float h = float(sample[1]) / 255.0f;
			colour = Colour{l, l, l};
			// A phase byte above three quarters means no colour.
			if(h <= 0.75f && chroma_allowed) {
				const float theta = h * 2.0f * TwoPi;
				colour = frame.matrix->apply(l, 0.5f * std::cos(theta), -0.5f * std::sin(theta));
			}
		} break;
		case InputDataType::RED1_GREEN1_BLUE1:
		case InputDataType::RED2_GREEN2_BLUE2:
		case InputDataType::RED4_GREEN4_BLUE4:
		case InputDataType::RED8_GREEN8_BLUE8:
			rgb = true;
			colour = rgb_of(sample, modals.input_data_type);
			break;
		}

		if(rgb && modals.display_type == DisplayType::CompositeMonochrome) {
			const float grey = 0.299f * colour.red + 0.587f * colour.green + 0.114f * colour.blue;
			colour = Colour{grey, grey, grey};
		}
		return colour;
	}

	static Colour rgb_of(const uint8_t *sample, InputDataType type) {
		switch(type) {
		case InputDataType::RED1_GREEN1_BLUE1:
			return Colour{float((sample[0] >> 2) & 1), float((sample[0] >> 1) & 1), float(sample[0] & 1)};
		case InputDataType::RED2_GREEN2_BLUE2:
			return Colour{float((sample[0] >> 4) & 3) / 3.0f, float((sample[0] >> 2) & 3) / 3.0f,
			              float(sample[0] & 3) / 3.0f};
		case InputDataType::RED4_GREEN4_BLUE4:
			return Colour{float(sample[0] & 15) / 15.0f, float(sample[1] >> 4) / 15.0f, float(sample[1] & 15) / 15.0f};
		case InputDataType::RED8_GREEN8_BLUE8:
			return Colour{float(sample[0]) / 255.0f, float(sample[1]) / 255.0f, float(sample[2]) / 255.0f};
		default:
			return Colour{0.0f, 0.0f, 0.0f};
		}
	}

	uint8_t to_byte(float value, float brightness) const {
		const auto byte = uint8_t(std::clamp(value * brightness, 0.0f, 1.0f) * 255.0f + 0.5f);
		return gamma_table_active_ ? gamma_table_[byte] : byte;
	}

	// Scans land on the same positions frame after frame, so the columns of their edges and the row of their
	// band are worked out once for each position while the placement holds, and looked up after that.
	struct Placed {
		uint64_t key = ~uint64_t(0); // no position: keys are 16-bit positions, or two of them
		int value = 0;
	};
	using PlacedTable = std::array<Placed, 512>;
	template <typename Work> static int placed(PlacedTable &table, uint32_t key, const Work &work) {
		Placed &entry = table[(key * 2654435761u) >> 23];
		if(entry.key != key) {
			entry.value = work();
			entry.key = key;
		}
		return entry.value;
	}
	// Forgets the looked-up positions when anything they were worked from changed.
	void hold_placement(const Frame &frame) {
		const std::array<double, 8> placement{frame.vx, frame.vy, frame.sx,       frame.sy,
		                                      frame.iw, frame.ih, double(width_), double(height_)};
		if(placement == placement_) return;
		placement_ = placement;
		left_edges_.fill(Placed{});
		right_edges_.fill(Placed{});
		rows_placed_.fill(Placed{});
	}

	template <typename Repaint>
	bool draw_scan(const BufferingScanTarget::Scan &stored, const Frame &frame, const Repaint &repaint) {
		const auto &start = stored.scan.end_points[0];
		const auto &end = stored.scan.end_points[1];
		const int W = width_, H = height_;

		// A tiny visible area magnifies positions far beyond the frame; keep them representable.
		const auto to_pixel = [](double position) { return int(std::clamp(position, -1e9, 1e9)); };
		const int M = placed(left_edges_, start.x, [&] {
			return to_pixel(std::floor((double(start.x) * frame.sx - frame.vx) * frame.iw * double(W)));
		});
		const int N = placed(right_edges_, end.x, [&] {
			return to_pixel(std::ceil((double(end.x) * frame.sx - frame.vx) * frame.iw * double(W)));
		});
		const int L = placed(rows_placed_, (uint32_t(start.y) << 16) | end.y, [&] {
			const double mean_y = ((double(start.y) * frame.sy - frame.vy) * frame.ih +
			                       (double(end.y) * frame.sy - frame.vy) * frame.ih) *
			                      0.5;
			return to_pixel(std::round(double(H) * mean_y));
		});
		const int t = frame.thickness;
		if(!(M < N && N > 0 && M < W && L < H && L + t > 0)) return false;
		if((size_t(stored.data_y) * 2048 + 2048) * frame.sample_size > write_area_.size()) return false;
		cover(std::max(L, 0), std::min(L + t, H), std::max(M, 0), std::min(N, W));

		const uint8_t *const row = write_area_.data() + size_t(stored.data_y) * 2048 * frame.sample_size;
		Path path = path_;
		if(frame.burst_decodes && float(stored.scan.composite_amplitude) / 255.0f > 0.01f) {
			path = Path::Decoded;
		}

		// Scans converted through a table are remembered with the samples they showed, so that rows painted
		// with the same samples in the same places as last time need not be painted again.
		DrawnScans::Shape shape;
		shape.left = M;
		shape.right = N;
		shape.first_sample = int(start.data_offset);
		shape.sample_span = int(end.data_offset) - shape.first_sample;
		shape.low = std::min(shape.first_sample, shape.first_sample + shape.sample_span);
		const int high = std::max(shape.first_sample, shape.first_sample + shape.sample_span);
		shape.variant =
		    path == Path::Composite ? subcarrier_of(stored, row, shape.low, high, frame) : chroma_shown(stored, frame);
		const bool remembered = remember_scans_ && path != Path::Decoded && shape.low >= 0 && high <= 2047;
		const size_t length = size_t(high - shape.low + 1) * frame.sample_size;
		drawn_.add(L, std::max(L, 0), std::min(L + t, H), shape,
		           remembered ? row + size_t(shape.low) * frame.sample_size : nullptr, length, repaint,
		           [&](int first_row, int last_row) {
			           paint(path, shape.variant, nullptr, row, 0, M, N, shape.first_sample, shape.sample_span, &stored,
			                 frame, first_row, last_row);
		           });
		return true;
	}

	// Whether a scan's colour burst lets chroma through; only luminance-and-phase samples look.
	static uint64_t chroma_shown(const BufferingScanTarget::Scan &stored, const Frame &frame) {
		return frame.burst_shows_chroma && !(frame.modals->display_type == DisplayType::CompositeColour &&
		                                     float(stored.scan.composite_amplitude) / 255.0f <= 0.01f);
	}

	// Paints rows [first_row, last_row) with a scan whose samples for write-area columns from `low` on are at
	// `window`; `variant` is what else decides its colours, and `remembered` the remembered scan (null for one
	// not remembered). Per-column decoding of one-bit and phase-linked samples works from the live scan,
	// which it needs for the colour burst.
	void paint(Path path, uint64_t variant, DrawnScans::Scan *remembered, const uint8_t *window, int low, int M, int N,
	           int first_sample, int sample_span, const BufferingScanTarget::Scan *live, const Frame &frame,
	           int first_row, int last_row) {
		const int first_column = std::max(M, 0), end_column = std::min(N, width_);
		if(first_column >= end_column || first_row >= last_row || (path == Path::Decoded && !live)) return;

		// The scan's pixels are worked out once, then copied to each row of the band. A remembered scan paints
		// its band a row at a time, so its pixels are kept for the next rows; decoded composite pixels are kept
		// with the scan itself for each of its recent variants, for the frames when the subcarrier comes back.
		const size_t count = size_t(end_column - first_column);
		uint32_t *pixels = live_pixels_.data();
		bool known = false;
		const uint64_t serial = remembered ? remembered->paint : 0;
		if(serial) {
			for(auto &candidate : converted_runs_) {
				if(candidate.paint == serial) {
					pixels = candidate.pixels.data();
					known = true;
					break;
				}
			}
			if(!known) {
				ConvertedRun &run = converted_runs_[next_converted_run_];
				next_converted_run_ = (next_converted_run_ + 1) % converted_runs_.size();
				run.paint = serial;
				pixels = run.pixels.data();
			}
		}
		if(!known) {
			const bool keeps = serial && path == Path::Composite;
			if(!keeps || !drawn_.kept_pixels(*remembered, count, pixels)) {
				convert(path, variant, window, low, M, N, first_sample, sample_span, live, frame, first_column,
				        end_column, pixels);
				if(keeps) drawn_.keep_pixels(*remembered, pixels, count);
			}
		}

		const size_t stride = size_t(width_) * 4;
		uint8_t *target = frame_buffer_.data() + size_t(first_row) * stride + size_t(first_column) * 4;
		const size_t bytes = count * 4;
		for(int r = first_row; r < last_row; r++, target += stride)
			memcpy(target, pixels, bytes);
	}

	// The pixels of a scan for columns [first_column, end_column), the first at pixels[0].
	void convert(Path path, uint64_t variant, const uint8_t *window, int low, int M, int N, int first_sample,
	             int sample_span, const BufferingScanTarget::Scan *live, const Frame &frame, int first_column,
	             int end_column, uint32_t *pixels) {
		if(path == Path::Composite) {
			decode_composite(variant, frame, window, low, M, N, first_sample, sample_span, first_column, end_column,
			                 pixels);
			return;
		}

		int base = 0;
		const int32_t *const columns = column_samples(M, N, first_column, end_column, first_sample, sample_span, base);
		// The samples of the columns, each of `size` bytes, through `convert`.
		const uint8_t *const origin = window + (ptrdiff_t(base) - ptrdiff_t(low)) * ptrdiff_t(frame.sample_size);
		const auto convert_row = [&](auto size, const auto &convert) {
			for(int j = first_column; j < end_column; j++)
				pixels[j - first_column] = convert(origin + ptrdiff_t(columns[j]) * ptrdiff_t(decltype(size)::value));
		};
		using One = std::integral_constant<size_t, 1>;
		using Two = std::integral_constant<size_t, 2>;
		using Four = std::integral_constant<size_t, 4>;

		switch(path) {
		case Path::ByteTable:
			convert_row(One{}, [&](const uint8_t *sample) { return byte_table_[*sample]; });
			break;
		case Path::TwelveBitTable:
			convert_row(Two{}, [&](const uint8_t *sample) {
				return twelve_bit_table_[size_t((sample[0] & 15) << 8 | sample[1])];
			});
			break;
		case Path::Channels:
			convert_row(Four{}, [&](const uint8_t *sample) {
				return pack(channel_table_[sample[0]], channel_table_[sample[1]], channel_table_[sample[2]]);
			});
			break;
		case Path::Grey:
			convert_row(Four{}, [&](const uint8_t *sample) {
				const Colour c = rgb_of(sample, InputDataType::RED8_GREEN8_BLUE8);
				const uint8_t grey = to_byte(0.299f * c.red + 0.587f * c.green + 0.114f * c.blue, frame.brightness);
				return pack(grey, grey, grey);
			});
			break;
		case Path::PhaseTable:
			if(variant) {
				convert_row(Two{},
				            [&](const uint8_t *sample) { return phase_table_[size_t(sample[0] | sample[1] << 8)]; });
			} else {
				convert_row(Two{}, [&](const uint8_t *sample) { return byte_table_[*sample]; });
			}
			break;
		case Path::Decoded: {
			// Never remembered: the live scan is at hand, with its colour burst.
			const auto &start = live->scan.end_points[0];
			const auto &end = live->scan.end_points[1];
			const float span = float(N - M);
			const float amplitude = float(live->scan.composite_amplitude) / 255.0f;
			constexpr float AngleUnit = TwoPi / 64.0f;
			const float phase_start = float(start.composite_angle) * AngleUnit;
			const float phase_span = float(end.composite_angle) * AngleUnit - phase_start;
			const bool alternate_line =
			    frame.modals->composite_colour_space == ColourSpace::YUV && start.composite_angle < 0;
			for(int j = first_column; j < end_column; j++) {
				const float f = (float(j - M) + 0.5f) / span;
				const Colour colour =
				    decode(window, base + columns[j], f, amplitude, phase_start, phase_span, alternate_line, frame);
				pixels[j - first_column] =
				    pack(to_byte(colour.red, frame.brightness), to_byte(colour.green, frame.brightness),
				         to_byte(colour.blue, frame.brightness));
			}
		} break;
		case Path::Composite:
			break;
		}
	}

	// Which sample each of columns [first_column, end_column) shows, for a scan from column M to N whose samples
	// run from first_sample over sample_span: the write-area column `base` + the entry for the column, entries
	// indexed by column. Neighbouring lines' scans mostly share their place and length but not their first
	// sample, and a sample's distance from the first depends on neither the first nor the row, so the last few
	// placements' distances are kept rather than stepped through again. Only a scan running off the write
	// area's row, whose samples are limited to it, is stepped through afresh.
	const int32_t *column_samples(int M, int N, int first_column, int end_column, int first_sample, int sample_span,
	                              int &base) {
		const ColumnKey key{M, N, sample_span};
		Placement *found = nullptr;
		for(auto &placement : placements_) {
			if(placement.key == key) {
				found = &placement;
				break;
			}
		}
		if(!found) {
			found = &placements_[next_placement_];
			next_placement_ = (next_placement_ + 1) % placements_.size();
			found->key = key;
			SampleStepper samples(M, N, first_column, 0, sample_span, false);
			found->nearest = INT32_MAX;
			found->furthest = INT32_MIN;
			for(int j = first_column; j < end_column; j++) {
				const int32_t distance = samples.next();
				found->columns[size_t(j)] = distance;
				found->nearest = std::min(found->nearest, distance);
				found->furthest = std::max(found->furthest, distance);
			}
		}
		if(int64_t(first_sample) + found->nearest >= 0 && int64_t(first_sample) + found->furthest <= 2047) {
			base = first_sample;
			return found->columns.data();
		}
		SampleStepper samples(M, N, first_column, first_sample, sample_span);
		for(int j = first_column; j < end_column; j++)
			limited_columns_[size_t(j)] = samples.next();
		base = 0;
		return limited_columns_.data();
	}

	// MARK: - Composite colour from an RGB source.
	//
	// A composite monitor fed by a machine's RGB encoder sees luminance plus chroma riding on the colour
	// subcarrier, and gets colour back by demodulating against its own copy of the subcarrier over about one
	// colour cycle. Where colours change faster than that, luminance leaks into chroma and chroma into
	// luminance: the fringes and softened colour edges of a composite picture. The decoder here samples the
	// signal four times a colour cycle, a quarter cycle apart around each column, and averages over that
	// cycle. Where all four samples read one colour the sums come back to that colour, but with rounding
	// that follows the phase; such a column is given the colour itself, so a flat area stays exactly the
	// colour that went in, whatever the subcarrier's phase, and needs no decoding.

	struct LumaChroma {
		float luminance, chroma1, chroma2;
	};

	LumaChroma encode(const uint8_t *sample, const Frame &frame) const {
		const Colour rgb = rgb_of(sample, frame.modals->input_data_type);
		const float y = 0.299f * rgb.red + 0.587f * rgb.green + 0.114f * rgb.blue;
		// The inverse of the decoding matrix, taken from its red and blue rows.
		const ColourMatrix &m = *frame.matrix;
		const float determinant = m.chroma1[0] * m.chroma2[2] - m.chroma2[0] * m.chroma1[2];
		const float r = rgb.red - y, b = rgb.blue - y;
		return LumaChroma{y, (m.chroma2[2] * r - m.chroma2[0] * b) / determinant,
		                  (m.chroma1[0] * b - m.chroma1[2] * r) / determinant};
	}

	void prepare_composite(const Frame &frame) {
		const size_t values = frame.sample_size == 1 ? 256 : frame.sample_size == 2 ? 4096 : 0;
		composite_table_.resize(values);
		uint8_t sample[4] = {};
		for(size_t value = 0; value < values; value++) {
			if(frame.sample_size == 1) {
				sample[0] = uint8_t(value);
			} else {
				sample[0] = uint8_t(value >> 8);
				sample[1] = uint8_t(value);
			}
			composite_table_[value] = encode(sample, frame);
		}
		for(auto &recent : recent_colours_)
			recent.key = 0;
		for(auto &placement : tap_placements_)
			placement.key = TapKey{};
	}

	LumaChroma composite_sample(const uint8_t *row, int index, const Frame &frame) {
		const uint8_t *const sample = row + size_t(index) * frame.sample_size;
		switch(frame.sample_size) {
		case 1:
			return composite_table_[sample[0]];
		case 2:
			return composite_table_[size_t((sample[0] & 15) << 8 | sample[1])];
		default: {
			// Eight bits a channel is too many for a table, but a picture uses few colours at once: the
			// recent ones are kept by their bytes (bit 24 marks an entry in use).
			const uint32_t key = uint32_t(sample[0]) | uint32_t(sample[1]) << 8 | uint32_t(sample[2]) << 16 | 1u << 24;
			RecentColour &recent = recent_colours_[(key * 2654435761u) >> (32 - RecentColourBits)];
			if(recent.key != key) {
				recent.key = key;
				recent.encoded = encode(sample, frame);
			}
			return recent.encoded;
		}
		}
	}

	// What of a scan besides its samples decides its composite colours: the subcarrier's phase at its two
	// ends (bits 0-15 and 16-31) and whether it had a colour burst (bit 32). A scan of one colour throughout
	// decodes to that colour whatever the phase, so for one of those only whether the decoder shows colour
	// counts (bit 33 set, bit 0 colour): on a PAL machine, whose subcarrier reaches each line at another phase
	// every frame, such scans are then left alone from frame to frame.
	static constexpr uint64_t FlatScan = uint64_t(1) << 33;

	uint64_t subcarrier_of(const BufferingScanTarget::Scan &stored, const uint8_t *row, int low, int high,
	                       const Frame &frame) const {
		const auto &start = stored.scan.end_points[0];
		const auto &end = stored.scan.end_points[1];
		const bool burst = float(stored.scan.composite_amplitude) / 255.0f > 0.01f;
		const uint64_t subcarrier = uint64_t(uint16_t(start.composite_angle)) |
		                            uint64_t(uint16_t(end.composite_angle)) << 16 | uint64_t(burst) << 32;

		low = std::clamp(low, 0, 2047);
		high = std::clamp(high, 0, 2047);
		if(!remember_scans_) return subcarrier;
		// All samples are equal when each equals the one before.
		const size_t size = frame.sample_size;
		const uint8_t *const first = row + size_t(low) * size;
		if(memcmp(first + size, first, size_t(high - low) * size)) return subcarrier;
		return FlatScan | uint64_t(Subcarrier(subcarrier).colour);
	}

	// The subcarrier as the decoder uses it.
	struct Subcarrier {
		explicit Subcarrier(uint64_t variant) {
			constexpr double AngleUnit = 6.28318530717958647692 / 64.0;
			phase_start = double(int16_t(variant)) * AngleUnit;
			phase_span = double(int16_t(variant >> 16)) * AngleUnit - phase_start;
			// Without a colour burst, or a subcarrier that does not advance, the colour killer leaves luminance.
			colour = (variant >> 32) & 1 && std::abs(phase_span) > 0.01;
		}
		double phase_start, phase_span;
		bool colour;
	};

	// The samples that the decoder's four taps read for each column, from the scan's lowest sample on; they
	// follow from the scan's width, the columns of it that are drawn, its count of samples and how fast the
	// subcarrier runs along it, but not from where it lies nor the phase it starts at, so the scans of a
	// character-cell chip's line, its neighbouring lines and successive frames share them.
	struct Taps {
		uint16_t tap[4];
		uint16_t nearest, furthest; // The least and greatest that the four read.
	};
	struct TapKey {
		int width = 0, first = 0, end = 0, sample_span = 0; // Drawn columns from the left edge; empty: never asked for.
		uint64_t phase_span = 0;                            // The bits of the subcarrier's advance along the scan.
		bool operator==(const TapKey &) const = default;
	};
	struct TapPlacement {
		TapKey key;
		std::vector<Taps> columns; // From the first column drawn.
	};

	// The taps of a scan whose samples lie at write-area columns low...high, from its first column drawn, or
	// null if its samples run off the write area's row, which limits them to it.
	const Taps *taps_for(int M, int N, int first_column, int end_column, int first_sample, int sample_span, int low,
	                     int high, double phase_span) {
		const int low_offset = std::min(0, sample_span), high_offset = std::max(0, sample_span);
		if(first_sample + low_offset != low || first_sample + high_offset != high) return nullptr;
		uint64_t span_bits;
		memcpy(&span_bits, &phase_span, sizeof(span_bits));
		const TapKey key{N - M, first_column - M, end_column - M, sample_span, span_bits};
		for(auto &placement : tap_placements_) {
			if(placement.key == key) return placement.columns.data();
		}
		TapPlacement &placement = tap_placements_[next_tap_placement_];
		next_tap_placement_ = (next_tap_placement_ + 1) % tap_placements_.size();
		placement.key = key;
		placement.columns.resize(size_t(width_));

		const double span = double(N - M);
		const double quarter = (3.14159265358979323846 / 2.0) / phase_span;
		double tap_offset[4];
		for(int k = 0; k < 4; k++)
			tap_offset[k] = (double(k) - 1.5) * quarter;
		for(int j = first_column; j < end_column; j++) {
			const double fraction = (double(j - M) + 0.5) / span;
			Taps &taps = placement.columns[size_t(j - first_column)];
			for(int k = 0; k < 4; k++) {
				const int offset =
				    std::clamp(int((fraction + tap_offset[k]) * double(sample_span)), low_offset, high_offset);
				taps.tap[k] = uint16_t(offset - low_offset);
			}
			// The taps read samples in order of their offsets, so the outer two bound what all four read.
			taps.nearest = std::min(taps.tap[0], taps.tap[3]);
			taps.furthest = std::max(taps.tap[0], taps.tap[3]);
		}
		return placement.columns.data();
	}

	void decode_composite(uint64_t variant, const Frame &frame, const uint8_t *window, int window_low, int M, int N,
	                      int first_sample, int sample_span, int first_column, int end_column, uint32_t *pixels) {
		const int low = std::clamp(std::min(first_sample, first_sample + sample_span), 0, 2047);
		const int high = std::clamp(std::max(first_sample, first_sample + sample_span), 0, 2047);
		const int count = end_column - first_column;
		const auto output = [&](const LumaChroma &decoded) {
			const Colour c = frame.matrix->apply(decoded.luminance, decoded.chroma1, decoded.chroma2);
			return pack(to_byte(c.red, frame.brightness), to_byte(c.green, frame.brightness),
			            to_byte(c.blue, frame.brightness));
		};

		if(variant & FlatScan) {
			// One colour throughout, shown as it is or, without colour, as its luminance.
			const LumaChroma in = composite_sample(window, low - window_low, frame);
			std::fill(pixels, pixels + count, output(variant & 1 ? in : LumaChroma{in.luminance, 0.0f, 0.0f}));
			return;
		}

		const double span = double(N - M);
		const Subcarrier subcarrier(variant);
		const double phase_start = subcarrier.phase_start, phase_span = subcarrier.phase_span;

		// Each sample the scan spans is encoded once; the decoder then reads about four a column. Each also
		// notes where the run of equal samples it belongs to ends.
		LumaChroma *const encoded = encoded_.data();
		for(int index = low; index <= high; index++)
			encoded[index - low] = composite_sample(window, index - window_low, frame);

		if(!subcarrier.colour) {
			for(int j = first_column; j < end_column; j++) {
				const double fraction = (double(j - M) + 0.5) / span;
				const int index = std::clamp(first_sample + int(fraction * double(sample_span)), low, high);
				pixels[j - first_column] = output(LumaChroma{encoded[index - low].luminance, 0.0f, 0.0f});
			}
			return;
		}

		const Taps *taps = taps_for(M, N, first_column, end_column, first_sample, sample_span, low, high, phase_span);
		if(!taps) {
			// A scan running off its row: its taps are limited to the samples there.
			const double quarter = (3.14159265358979323846 / 2.0) / phase_span;
			for(int j = first_column; j < end_column; j++) {
				const double fraction = (double(j - M) + 0.5) / span;
				Taps &limited = limited_taps_[size_t(j - first_column)];
				for(int k = 0; k < 4; k++) {
					const double offset = (double(k) - 1.5) * quarter;
					limited.tap[k] = uint16_t(
					    std::clamp(first_sample + int((fraction + offset) * double(sample_span)), low, high) - low);
				}
				limited.nearest = std::min(limited.tap[0], limited.tap[3]);
				limited.furthest = std::max(limited.tap[0], limited.tap[3]);
			}
			taps = limited_taps_.data();
		}

		// In double precision, as the decoder works.
		Encoded *const wide = wide_.data();
		for(int index = 0; index <= high - low; index++)
			wide[index] = Encoded{encoded[index].luminance, encoded[index].chroma1, encoded[index].chroma2};

		int *const run_end = run_end_.data();
		run_end[high - low] = high - low;
		for(int index = high - low - 1; index >= 0; index--) {
			run_end[index] =
			    memcmp(&encoded[index], &encoded[index + 1], sizeof(LumaChroma)) ? index : run_end[index + 1];
		}

		// The subcarrier's phase at the first column, advanced by a fixed rotation per column.
		const double step = phase_span / span;
		const double first_phase = (double(first_column - M) + 0.5) * step + phase_start;
		double cosine = std::cos(first_phase), sine = std::sin(first_phase);
		const double step_cosine = std::cos(step), step_sine = std::sin(step);
		// Taps at -3/8, -1/8, +1/8 and +3/8 of a colour cycle: the subcarrier there is the column's turned by
		// those angles, whose cosines and sines are all plus or minus a root of a half, so between them the
		// four taps need only the two sums below (to the bit: a negated product or difference rounds as the
		// product or difference does).
		constexpr double Root = 0.70710678118654752440;

		// The run whose colour was last given, and that colour.
		int flat_run = -1;
		uint32_t flat_colour = 0;

		for(int j = first_column; j < end_column; j++) {
			const Taps &column = taps[j - first_column];
			const int run = run_end[column.nearest];
			if(run >= column.furthest) {
				if(run != flat_run) {
					flat_run = run;
					flat_colour = output(encoded[column.nearest]);
				}
				pixels[j - first_column] = flat_colour;
			} else {
				const double plus = cosine * Root + sine * Root, minus = cosine * Root - sine * Root;
				const double tap_cosine[4] = {-minus, plus, minus, -plus}, tap_sine[4] = {-plus, -minus, plus, minus};
				double luminance = 0.0, chroma1 = 0.0, chroma2 = 0.0;
				for(int k = 0; k < 4; k++) {
					const Encoded &in = wide[column.tap[k]];
					const double signal = in.luminance + in.chroma1 * tap_cosine[k] + in.chroma2 * tap_sine[k];
					luminance += signal;
					chroma1 += signal * tap_cosine[k];
					chroma2 += signal * tap_sine[k];
				}
				pixels[j - first_column] =
				    output(LumaChroma{float(luminance * 0.25), float(chroma1 * 0.5), float(chroma2 * 0.5)});
			}

			const double next_cosine = cosine * step_cosine - sine * step_sine;
			sine = sine * step_cosine + cosine * step_sine;
			cosine = next_cosine;
		}
	}

	bool remember_scans_;
	std::vector<BufferingScanTarget::Scan> scans_;
	std::vector<BufferingScanTarget::Line> lines_;
	std::vector<uint8_t> write_area_;
	std::vector<uint8_t> retired_write_area_; // Kept for one frame after a resize.
	std::vector<uint8_t> frame_buffer_;
	std::vector<Coverage> coverage_; // One per frame-buffer row.
	int covered_width_ = 0;

	// Colour conversion, rebuilt whenever the settings change.
	Settings settings_;
	std::array<double, 8> placement_{};
	PlacedTable left_edges_, right_edges_, rows_placed_;
	uint64_t picture_generation_ = 1; // Advanced by anything that changes the picture outside drawing.
	Path path_ = Path::ByteTable;
	std::array<uint32_t, 256> byte_table_{};
	std::array<uint8_t, 256> channel_table_{};
	std::vector<uint32_t> twelve_bit_table_, phase_table_;
	std::vector<LumaChroma> composite_table_;
	struct RecentColour {
		uint32_t key = 0;
		LumaChroma encoded{};
	};
	static constexpr int RecentColourBits = 10;
	std::array<RecentColour, 1 << RecentColourBits> recent_colours_{};
	std::array<TapPlacement, 16> tap_placements_{};
	size_t next_tap_placement_ = 0;
	std::vector<Taps> limited_taps_; // Taps of a scan running off its row.
	DrawnScans drawn_;

	// Composite decoding: the encoded samples of the scan in hand, and where each one's run of equal samples
	// ends.
	std::array<LumaChroma, 2048> encoded_{};
	struct Encoded {
		double luminance, chroma1, chroma2;
	};
	std::array<Encoded, 2048> wide_{};
	std::array<int, 2048> run_end_{};

	// The last few remembered scans' pixels, and those of the live scan in hand.
	struct ConvertedRun {
		uint64_t paint = 0; // The remembered scan's paint serial; 0 for none.
		std::vector<uint32_t> pixels;
	};
	std::array<ConvertedRun, 8> converted_runs_{};

	// Recent placements of scans on the columns: how far from the scan's first sample each column's is.
	struct ColumnKey {
		int left = 0, right = 0, sample_span = 0; // An empty scan: never asked for.
		bool operator==(const ColumnKey &) const = default;
	};
	struct Placement {
		ColumnKey key;
		std::vector<int32_t> columns;
		int32_t nearest = 0, furthest = 0; // The least and greatest of the distances.
	};
	std::array<Placement, 8> placements_{};
	size_t next_placement_ = 0;
	std::vector<int32_t> limited_columns_; // Samples of a scan running off its row.
	size_t next_converted_run_ = 0;
	std::vector<uint32_t> live_pixels_;

	Outputs::Display::ScanTarget::Modals modals_;
	bool have_modals_ = false;
	uint32_t lines_lost_told_ = 0;
	int width_ = 640, height_ = 480;
	float gamma_ = 2.2f;
	float brightness_ = 1.0f;
	bool gamma_table_active_ = false;
	uint8_t gamma_table_[256]{};
};

} // namespace

// Creation allocates about 6 MiB; if even that is not to be had, std::bad_alloc reaches the caller, which
// builds the machine and reports a failed build.
std::unique_ptr<ScanTargetRenderer> make_software_scan_target(bool remember_scans) {
	return std::make_unique<SoftwareScanTargetImpl>(remember_scans);
}

} // namespace vy_brm
