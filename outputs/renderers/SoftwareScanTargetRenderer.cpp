#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "outputs/display/BufferingScanTarget.hpp"
#include "utility/Log.hpp"

namespace vy_brm {
namespace {

using Outputs::Display::BufferingScanTarget;
using Outputs::Display::ColourSpace;
using Outputs::Display::DisplayType;
using Outputs::Display::InputDataType;

constexpr size_t ScanRingSize = 6144;
constexpr size_t LineRingSize = 1024;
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
// persistent RGBA frame buffer. Pixels no scan touches keep their last colour, as phosphor would not,
// but as a host showing a steady picture expects.
class SoftwareScanTargetImpl final : public BufferingScanTarget, public ScanTargetRenderer {
public:
	SoftwareScanTargetImpl() : scans_(ScanRingSize), lines_(LineRingSize), write_area_(SamplesInWriteArea) {
		set_scan_buffer(scans_.data(), scans_.size());
		set_line_buffer(lines_.data(), lines_.size());
		set_write_area(write_area_.data(), 1);
	}

	Outputs::Display::ScanTarget *scan_target() override { return this; }
	void submit() override {}
	const char *renderer_name() const override { return "software_cpu"; }

	void set_output_parameters(int width, int height, float gamma, float brightness) override {
		width_ = std::clamp(width, 160, 1920);
		height_ = std::clamp(height, 120, 1440);
		gamma_ = std::clamp(gamma, 1.0f, 3.5f);
		brightness_ = std::clamp(brightness, 0.25f, 2.0f);
		build_gamma_table(have_modals_ ? modals_.intended_gamma : 2.2f);

		const size_t bytes = size_t(width_) * size_t(height_) * 4;
		if(bytes == frame_buffer_.size()) return;
		try {
			std::vector<uint8_t> buffer(bytes, 0);
			for(size_t c = 3; c < bytes; c += 4)
				buffer[c] = 255;
			frame_buffer_.swap(buffer);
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
		gamma_table_active_ = std::abs(power - 1.0f) > 0.01f;
		if(!gamma_table_active_) return;
		for(int i = 0; i < 256; i++) {
			const float value = std::pow(float(i) / 255.0f, power) * 255.0f + 0.5f;
			gamma_table_[size_t(i)] = uint8_t(std::clamp(int(value), 0, 255));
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

		// Scans in ring order, frame by frame up to each frame boundary, then to the area's end.
		bool drew = false;
		size_t position = area.start.scan;
		const auto draw_to = [&](size_t end) {
			while(position != end) {
				drew |= draw_scan(scans_[position], frame);
				position = (position + 1) % ScanRingSize;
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
		}
		draw_to(area.end.scan % ScanRingSize);
		return drew;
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
		bool is_rgb = false;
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
			is_rgb = true;
			colour = Colour{float((sample[0] >> 2) & 1), float((sample[0] >> 1) & 1), float(sample[0] & 1)};
			break;
		case InputDataType::RED2_GREEN2_BLUE2:
			is_rgb = true;
			colour = Colour{float((sample[0] >> 4) & 3) / 3.0f, float((sample[0] >> 2) & 3) / 3.0f,
			                float(sample[0] & 3) / 3.0f};
			break;
		case InputDataType::RED4_GREEN4_BLUE4:
			is_rgb = true;
			colour =
			    Colour{float(sample[0] & 15) / 15.0f, float(sample[1] >> 4) / 15.0f, float(sample[1] & 15) / 15.0f};
			break;
		case InputDataType::RED8_GREEN8_BLUE8:
			is_rgb = true;
			colour = Colour{float(sample[0]) / 255.0f, float(sample[1]) / 255.0f, float(sample[2]) / 255.0f};
			break;
		}

		if(is_rgb && modals.display_type == DisplayType::CompositeMonochrome) {
			const float grey = 0.299f * colour.red + 0.587f * colour.green + 0.114f * colour.blue;
			colour = Colour{grey, grey, grey};
		}
		return colour;
	}

	uint8_t to_byte(float value, float brightness) const {
		const auto byte = uint8_t(std::clamp(value * brightness, 0.0f, 1.0f) * 255.0f + 0.5f);
		return gamma_table_active_ ? gamma_table_[byte] : byte;
	}

	bool draw_scan(const BufferingScanTarget::Scan &stored, const Frame &frame) {
		const auto &start = stored.scan.end_points[0];
		const auto &end = stored.scan.end_points[1];
		const int W = width_, H = height_;

		// A tiny visible area magnifies positions far beyond the frame; keep them representable.
		const auto to_pixel = [](double position) { return int(std::clamp(position, -1e9, 1e9)); };
		const int M = to_pixel(std::floor((double(start.x) * frame.sx - frame.vx) * frame.iw * double(W)));
		const int N = to_pixel(std::ceil((double(end.x) * frame.sx - frame.vx) * frame.iw * double(W)));
		const double mean_y =
		    ((double(start.y) * frame.sy - frame.vy) * frame.ih + (double(end.y) * frame.sy - frame.vy) * frame.ih) *
		    0.5;
		const int L = to_pixel(std::round(double(H) * mean_y));
		const int t = frame.thickness;
		if(!(M < N && N > 0 && M < W && L < H && L + t > 0)) return false;
		if((size_t(stored.data_y) * 2048 + 2048) * frame.sample_size > write_area_.size()) return false;

		const uint8_t *const row = write_area_.data() + size_t(stored.data_y) * 2048 * frame.sample_size;
		const float span = float(N - M);
		const int sample_span = int(end.data_offset) - int(start.data_offset);
		const float amplitude = float(stored.scan.composite_amplitude) / 255.0f;
		constexpr float AngleUnit = TwoPi / 64.0f;
		const float phase_start = float(start.composite_angle) * AngleUnit;
		const float phase_span = float(end.composite_angle) * AngleUnit - phase_start;
		const bool alternate_line =
		    frame.modals->composite_colour_space == ColourSpace::YUV && start.composite_angle < 0;
		const int first_row = std::max(L, 0), last_row = std::min(L + t, H);

		const size_t stride = size_t(W) * 4;
		for(int j = std::max(M, 0); j < std::min(N, W); j++) {
			const float f = (float(j - M) + 0.5f) / span;
			const int s = std::clamp(int(start.data_offset) + int(f * float(sample_span)), 0, 2047);
			const Colour colour = decode(row, s, f, amplitude, phase_start, phase_span, alternate_line, frame);
			const uint8_t red = to_byte(colour.red, frame.brightness);
			const uint8_t green = to_byte(colour.green, frame.brightness);
			const uint8_t blue = to_byte(colour.blue, frame.brightness);

			uint8_t *pixel = frame_buffer_.data() + size_t(first_row) * stride + size_t(j) * 4;
			for(int r = first_row; r < last_row; r++, pixel += stride) {
				pixel[0] = red;
				pixel[1] = green;
				pixel[2] = blue;
				pixel[3] = 255;
			}
		}
		return true;
	}

	std::vector<BufferingScanTarget::Scan> scans_;
	std::vector<BufferingScanTarget::Line> lines_;
	std::vector<uint8_t> write_area_;
	std::vector<uint8_t> retired_write_area_; // Kept for one frame after a resize.
	std::vector<uint8_t> frame_buffer_;

	Outputs::Display::ScanTarget::Modals modals_;
	bool have_modals_ = false;
	int width_ = 640, height_ = 480;
	float gamma_ = 2.2f;
	float brightness_ = 1.0f;
	bool gamma_table_active_ = false;
	uint8_t gamma_table_[256]{};
};

} // namespace

// Creation allocates about 4.4 MiB; if even that is not to be had, std::bad_alloc reaches the caller, which
// builds the machine and reports a failed build.
std::unique_ptr<ScanTargetRenderer> make_software_scan_target() { return std::make_unique<SoftwareScanTargetImpl>(); }

} // namespace vy_brm
