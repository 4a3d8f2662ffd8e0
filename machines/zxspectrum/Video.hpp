#pragma once

// The ULA's display side. All times are half-cycles of the processor clock, which is also the pixel
// clock: one pixel per half-cycle. Time is measured from the first pixel of display line 0.
//
// The video is run lazily by the machine; contention, the floating bus and the interrupt line are
// answered from the clock by arithmetic without running it.

#include "outputs/CRT/CRT.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace Sinclair::ZXSpectrum::Video {

enum class Timing : int32_t {
	FortyEightK = 0,
	OneTwoEightK = 1,
	Plus3 = 2,
};

struct Timings {
	int half_cycles_per_line;
	int lines_per_frame;
	int contention_leadin;
	int contention_duration;
	int interrupt_time;
	int crt_cycles_per_line;
	int end_of_right_border;
	std::array<int, 8> delays;

	constexpr int cycles_per_frame() const { return half_cycles_per_line * lines_per_frame; }

	static constexpr Timings get(Timing timing) {
		switch(timing) {
		default:
		case Timing::FortyEightK:
			return {448, 312, 8, 256, 111'098, 447, 328, {12, 10, 8, 6, 4, 2, 0, 0}};
		case Timing::OneTwoEightK:
			return {456, 311, 8, 256, 113'086, 454, 332, {12, 10, 8, 6, 4, 2, 0, 0}};
		case Timing::Plus3:
			return {456, 311, 12, 258, 113'082, 454, 332, {2, 0, 14, 12, 10, 8, 6, 4}};
		}
	}
};

// Two bits per channel: red in bits 5..4, green 3..2, blue 1..0. Index = bright * 8 + colour.
constexpr std::array<uint8_t, 16> Palette = {
    0x00, 0x02, 0x20, 0x22, 0x08, 0x0a, 0x28, 0x2a, 0x00, 0x03, 0x30, 0x33, 0x0c, 0x0f, 0x3c, 0x3f,
};

template <Timing timing> class Video {
public:
	static constexpr Timings timings = Timings::get(timing);
	static constexpr int LinesOfDisplay = 192;
	static constexpr int FirstSyncLine = 248;
	static constexpr int SyncLines = 3;

	Video()
	    : crt_(timings.crt_cycles_per_line, 2, Outputs::Display::VideoStandard::PAL50,
	           Outputs::Display::InputDataType::RED2_GREEN2_BLUE2) {
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
		crt_.output_blank(timings.cycles_per_frame() - timings.interrupt_time);
	}

	void run_for(int64_t duration) {
		int64_t remaining = std::min<int64_t>(duration, std::numeric_limits<int32_t>::max());
		constexpr int line_length = timings.half_cycles_per_line;
		constexpr int rb = timings.end_of_right_border;

		while(remaining > 0) {
			const int line = time_into_frame_ / line_length;
			const int pos = time_into_frame_ % line_length;
			const int piece = int(std::min<int64_t>(line_length - pos, remaining));
			const int end = pos + piece;

			if(!pos) {
				is_alternate_line_ ^= true;
				if(!time_into_frame_) {
					flash_counter_ = (flash_counter_ + 1) & 31;
					flash_mask_ = uint8_t(flash_counter_ >> 4);
				}
			}

			if(line >= FirstSyncLine && line < FirstSyncLine + SyncLines) {
				flush_border();
				crt_.output_sync(piece);
			} else if(piece == line_length) {
				// A whole line, as most are: paper or border, border, then the line's end.
				if(line < LinesOfDisplay) {
					run_pixels(line, 0, 256);
					output_border(rb - 256);
				} else {
					output_border(rb);
				}
				flush_border();
				crt_.output_sync(34);
				crt_.output_blank(6);
				output_burst(17);
				output_border(line_length - rb - 57);
			} else {
				int border_start = pos;
				if(line < LinesOfDisplay) {
					border_start = std::max(pos, 256);
					if(pos < 256) run_pixels(line, pos, end);
				}
				if(border_start < rb && end > border_start) output_border(std::min(end, rb) - border_start);

				// Horizontal sync, blank, colour burst, then the next line's left border.
				const auto overlap = [&](int start, int stop) {
					return std::max(0, std::min(end, stop) - std::max(pos, start));
				};
				if(end > rb) {
					flush_border();
					if(const int sync = overlap(rb, rb + 34)) crt_.output_sync(sync);
					if(const int blank = overlap(rb + 34, rb + 40)) crt_.output_blank(blank);
					if(const int burst = overlap(rb + 40, rb + 57)) output_burst(burst);
					if(const int left = overlap(rb + 57, line_length)) output_border(left);
				}
			}

			time_into_frame_ += piece;
			if(time_into_frame_ >= timings.cycles_per_frame()) time_into_frame_ -= timings.cycles_per_frame();
			remaining -= piece;
		}
		flush_border();
	}

	// Moves the video on by `duration` half-cycles, less than a frame, leaving it exactly as run_for
	// would (its place in the frame, line alternation, flash, the fetches the floating bus shows) but
	// sending nothing to the CRT, which therefore sees the signal jump. For use when nothing watches
	// the CRT and the time passes in one step, such as a saved state's point in the frame being reached.
	void skip(int duration) {
		constexpr int line_length = timings.half_cycles_per_line;
		constexpr int frame = timings.cycles_per_frame();
		if(duration <= 0) return;
		duration = std::min(duration, frame - 1);
		const int start = time_into_frame_, end = start + duration; // end may lie in the next frame

		// Line starts passed, the frame's start among them if the run wraps; each line start toggles the
		// alternation and the frame's start moves the flash on.
		const int line_starts = (end - 1) / line_length - (start - 1 + line_length) / line_length + 1;
		if(line_starts & 1) is_alternate_line_ ^= true;
		if(end > frame || !start) {
			flash_counter_ = (flash_counter_ + 1) & 31;
			flash_mask_ = uint8_t(flash_counter_ >> 4);
		}

		// The last 16-pixel group fetched is the last whose end, in a display line, lies in (start, end];
		// groups end at 16, 32 … 256 half-cycles into a line.
		const auto group_end = [](int time) {
			const int line = (time / line_length) % timings.lines_per_frame;
			const int pos = time % line_length;
			if(line >= LinesOfDisplay) return -1;
			return (std::min(pos, 256) >> 4) - 1; // the last group ended by `time` within its line, or -1
		};
		int last_time = end; // a time, not after `end`, whose line's last ended group is the latest fetched
		int last_group = group_end(end);
		if(last_group < 0) {
			// The latest display line before `end`, if its groups ended after `start`.
			const int end_line = end / line_length;
			int line = end_line - 1;
			const int line_in_frame = line % timings.lines_per_frame;
			if(line_in_frame >= LinesOfDisplay) line -= line_in_frame - (LinesOfDisplay - 1);
			last_time = line * line_length + 256;
			last_group = line >= 0 ? 15 : -1;
		}
		const int fetch_end = (last_time / line_length) * line_length + 16 * (last_group + 1);
		if(last_group >= 0 && fetch_end > start) {
			const int line = (last_time / line_length) % timings.lines_per_frame;
			fetch_group(line_pixel_address(line) + 2 * last_group, line_attribute_address(line) + 2 * last_group);
		}

		// Mid-line in the display the addresses continue from the groups fetched so far; elsewhere they
		// matter to nothing until the next display line starts and sets them.
		const int end_in_frame = end % frame;
		const int end_line = end_in_frame / line_length, end_pos = end_in_frame % line_length;
		if(end_line < LinesOfDisplay && end_pos > 0 && end_pos < 256) {
			const int groups = end_pos >> 4;
			pixel_address_ = line_pixel_address(end_line) + 2 * groups;
			attribute_address_ = line_attribute_address(end_line) + 2 * groups;
		}
		pixel_target_ = nullptr;
		time_into_frame_ = end_in_frame;
	}

	// The 16 KiB bank shown from now on. The first call settles the CRT's framing.
	void set_video_source(const uint8_t *memory) {
		const bool is_first = !memory_;
		memory_ = memory;
		if(is_first) {
			// A television of the time showed the border around the paper; it is picture.
			crt_.set_framing_includes_levels(true);
			crt_.settle_framing([this] { run_for(20'000); });
		}
	}

	void set_border_colour(uint8_t index) {
		border_index_ = index & 7;
		border_colour_ = Palette[border_index_];
	}
	uint8_t get_border_index() const { return border_index_; }

	// What an undriven data bus shows now; the caller has brought the video up to date.
	uint8_t get_floating_value() const {
		const int line = time_into_frame_ / timings.half_cycles_per_line;
		const int pos = time_into_frame_ % timings.half_cycles_per_line;
		if(line >= LinesOfDisplay || pos >= 256 || (pos & 8)) return 0xff;
		return last_fetches_[size_t((pos >> 1) & 3)];
	}

	// The +2A/+3 floating bus, from its own port: the last fetched byte or the last contended access.
	uint8_t get_plus3_floating_value() const {
		const int pos = time_into_frame_ % timings.half_cycles_per_line;
		if(time_into_frame_ < LinesOfDisplay * timings.half_cycles_per_line && pos < 256 && !(pos & 8)) {
			return last_fetches_[size_t((pos >> 1) & 3)] | 1;
		}
		return last_contended_access_;
	}
	void set_last_contended_access(uint8_t value) { last_contended_access_ = value | 1; }

	// The delay, in half-cycles, of an access `offset` half-cycles from the video's current time; the
	// offset is never negative. Asked on every access to contended memory, so it is unsigned arithmetic
	// by constants: past the display lines nothing is contended, whatever the position in the line.
	int access_delay(int64_t offset) const {
		const auto time = uint32_t(uint64_t(time_into_frame_ + offset + timings.contention_leadin) %
		                           uint64_t(timings.cycles_per_frame()));
		if(time >= uint32_t(LinesOfDisplay * timings.half_cycles_per_line)) return 0;
		const uint32_t pos = time % uint32_t(timings.half_cycles_per_line);
		if(pos >= uint32_t(timings.contention_duration)) return 0;
		return timings.delays[(pos >> 1) & 7];
	}

	bool get_interrupt_line() const {
		const int since = time_into_frame_ - timings.interrupt_time;
		return since >= 0 && since < 64;
	}

	// Half-cycles until the interrupt line next changes.
	int get_next_sequence_point() const {
		if(time_into_frame_ < timings.interrupt_time) return timings.interrupt_time - time_into_frame_;
		if(time_into_frame_ < timings.interrupt_time + 64) return timings.interrupt_time + 64 - time_into_frame_;
		return timings.interrupt_time + timings.cycles_per_frame() - time_into_frame_;
	}

	Outputs::CRT::CRT &crt() { return crt_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }
	int time_into_frame() const { return time_into_frame_; }

	// Snapshot fields.
	void set_flash(bool inverted) { flash_mask_ = inverted ? 1 : 0; }
	void set_flash_counter(int counter) { flash_counter_ = counter & 31; }
	void set_is_alternate_line(bool is_alternate) { is_alternate_line_ = is_alternate; }
	bool get_flash() const { return flash_mask_; }
	int get_flash_counter() const { return flash_counter_; }
	bool get_is_alternate_line() const { return is_alternate_line_; }

private:
	// Border runs are gathered while the colour holds, so that the border of one line's end and the next
	// line's start reach the CRT as one run; anything else sent to the CRT sends them first.
	void output_border(int length) { pending_border_ += length; }
	void flush_border() {
		if(!pending_border_) return;
		crt_.output_level<uint8_t>(pending_border_, border_colour_);
		pending_border_ = 0;
	}

	void output_burst(int length) {
		if constexpr(timing == Timing::FortyEightK) {
			crt_.output_default_colour_burst(length, 41);
		} else {
			crt_.output_colour_burst(length, 116, is_alternate_line_, 41);
		}
	}

	// Where a display line's pixels and attributes start in the video bank.
	static constexpr int line_pixel_address(int line) {
		return ((line & 0xc0) << 5) | ((line & 0x07) << 8) | ((line & 0x38) << 2);
	}
	static constexpr int line_attribute_address(int line) { return 0x1800 + (line >> 3) * 32; }

	// The ULA's fetch of one 16-pixel group: two bytes of pixels and their two attributes.
	void fetch_group(int pixels, int attributes) {
		if(!memory_) return;
		last_fetches_[0] = memory_[pixels];
		last_fetches_[1] = memory_[attributes];
		last_fetches_[2] = memory_[pixels + 1];
		last_fetches_[3] = memory_[attributes + 1];
		if constexpr(timing == Timing::Plus3) last_contended_access_ = last_fetches_[3] | 1;
	}

	// Pixel positions pos..end of a display line. Each 16-pixel group is fetched and drawn once the
	// video reaches its end, as the ULA latches a group before shifting it out.
	void run_pixels(int line, int pos, int end) {
		if(!pos) {
			flush_border();
			pixel_target_ = crt_.begin_data(256, 1);
			attribute_address_ = line_attribute_address(line);
			pixel_address_ = line_pixel_address(line);
		}

		const int last_group = std::min(end, 256) >> 4;
		int first_group = pos >> 4;
		if(!pixel_target_ && last_group - first_group > 1) {
			// With nowhere to draw, only the last group fetched matters: the floating bus shows it.
			const int skipped = last_group - 1 - first_group;
			pixel_address_ += 2 * skipped;
			attribute_address_ += 2 * skipped;
			first_group = last_group - 1;
		}
		if(pixel_target_ && memory_ && last_group > first_group) {
			// Drawing from a present bank, as nearly always: the addresses and target are held locally,
			// since stores through the target could otherwise be any member, and only the last group's
			// fetches are kept for the floating bus.
			const uint8_t *const memory = memory_;
			const auto &colours = AttributeColours[flash_mask_];
			uint8_t *target = pixel_target_ + first_group * 16;
			int pixels = pixel_address_;
			int attributes = attribute_address_;
			for(int group = first_group; group < last_group - 1; ++group) {
				draw_byte(target, memory[pixels], colours[memory[attributes]]);
				draw_byte(target + 8, memory[pixels + 1], colours[memory[attributes + 1]]);
				target += 16;
				pixels += 2;
				attributes += 2;
			}
			fetch_group(pixels, attributes);
			draw_byte(target, last_fetches_[0], colours[last_fetches_[1]]);
			draw_byte(target + 8, last_fetches_[2], colours[last_fetches_[3]]);
			pixel_address_ = pixels + 2;
			attribute_address_ = attributes + 2;
		} else {
			const auto &colours = AttributeColours[flash_mask_];
			for(int group = first_group; group < last_group; ++group) {
				fetch_group(pixel_address_, attribute_address_);
				pixel_address_ += 2;
				attribute_address_ += 2;

				if(pixel_target_) {
					draw_byte(pixel_target_ + group * 16, last_fetches_[0], colours[last_fetches_[1]]);
					draw_byte(pixel_target_ + group * 16 + 8, last_fetches_[2], colours[last_fetches_[3]]);
				}
			}
		}

		if(end >= 256) {
			crt_.output_data(256, 256);
			pixel_target_ = nullptr;
		}
	}

	// An attribute's two colours as words of eight equal pixels: its paper, and what turns paper to ink.
	struct CellColours {
		uint64_t paper;
		uint64_t paper_to_ink;
	};

	// Eight pixels, most significant bit first, as one word: paper everywhere, ink where the byte has a 1.
	static void draw_byte(uint8_t *target, uint8_t pixels, CellColours colours) {
		const uint64_t word = colours.paper ^ (colours.paper_to_ink & InkMasks[pixels]);
		std::memcpy(target, &word, sizeof(word));
	}

	// Each attribute's colours, in both phases of the flash: while it is inverted, a flashing cell shows
	// its ink as paper and its paper as ink.
	static constexpr std::array<std::array<CellColours, 256>, 2> AttributeColours = [] {
		std::array<std::array<CellColours, 256>, 2> colours{};
		constexpr uint64_t EveryByte = 0x0101'0101'0101'0101;
		for(size_t phase = 0; phase < 2; ++phase) {
			for(size_t attribute = 0; attribute < 256; ++attribute) {
				uint64_t ink = Palette[(attribute & 7) | ((attribute >> 3) & 8)] * EveryByte;
				uint64_t paper = Palette[(attribute >> 3) & 15] * EveryByte;
				if(phase && (attribute & 0x80)) std::swap(ink, paper);
				colours[phase][attribute] = {paper, ink ^ paper};
			}
		}
		return colours;
	}();

	// For each byte of pixels, a word whose bytes in memory order are 0xff where the pixel shown there is ink.
	static constexpr std::array<uint64_t, 256> InkMasks = [] {
		std::array<uint64_t, 256> masks{};
		for(size_t pixels = 0; pixels < masks.size(); ++pixels) {
			std::array<uint8_t, 8> bytes{};
			for(size_t bit = 0; bit < 8; ++bit)
				bytes[bit] = (pixels & (0x80 >> bit)) ? 0xff : 0x00;
			masks[pixels] = std::bit_cast<uint64_t>(bytes);
		}
		return masks;
	}();

	Outputs::CRT::CRT crt_;
	const uint8_t *memory_ = nullptr;
	int time_into_frame_ = 0;

	uint8_t border_colour_ = 0;
	uint8_t border_index_ = 0;
	int pending_border_ = 0;
	uint8_t *pixel_target_ = nullptr;
	int pixel_address_ = 0;
	int attribute_address_ = 0;

	uint8_t flash_mask_ = 0;
	int flash_counter_ = 0;
	bool is_alternate_line_ = false;

	std::array<uint8_t, 4> last_fetches_{0xff, 0xff, 0xff, 0xff};
	uint8_t last_contended_access_ = 0xff;
};

} // namespace Sinclair::ZXSpectrum::Video
