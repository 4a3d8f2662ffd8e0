#pragma once

// How the chip is run.
//
// A line is 342 chip cycles; the host's half cycles are converted at three chip cycles for every four,
// the remainder carried in cycles_error. Two cursors walk the frame: the fetch side, which performs the
// memory schedule of each line (Fetch.hpp) and so fills a line buffer, and the output side, which draws
// that buffer into the CRT (Draw.hpp) 11 cycles later. Both are given the same budget and advanced in
// passes that stop at the output side's line ends, fetch first and over the same time, so that the fetch
// side is exactly 11 cycles ahead at the end of every pass: a line's memory has always been read, and a
// colour-memory write landed, before the output side reaches it, however the machine slices time.
//
// Per-line decisions (screen mode, which schedule, whether the line shows pixels, which sprites it shows)
// are made once, at the fetch side's line end, and recorded in the next line buffer. A change of mode
// therefore shows from the next line, as on the chip.
//
// The output side sends the CRT a left blanking period with sync and colour burst when it passes column 50,
// then border or pixels, and a short blank at the line end; on the three lines from first_vsync_line it
// sends one long sync instead, which is what the CRT recognises as vertical sync. The CRT was built for
// 1365 cycles a line and finds the raster from those syncs.
//
// Interrupts are predicted in closed form (get_next_sequence_point), so the machine need not run the chip
// until its output could change.
//
// The V9938 runs the same loop in master cycles, 1368 a line and three to a half cycle, nothing carried.
// Its fetch side walks lists of timed events instead of slots (YamahaFetch.hpp), its output side is run in
// whole lines unless something completes it sooner (complete_output), and its line signal has lengths of
// its own, which the personality traits give.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "components/9918/Implementation/Fetch.hpp"
#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

template <Personality personality> TMS9918<personality>::TMS9918() {
	this->crt.set_display_type(Outputs::Display::DisplayType::RGB);
	this->crt.set_fixed_framing(Outputs::Display::Rect(0.07f, Traits::is_yamaha ? 0.065f : 0.0375f, 0.875f, 0.875f));
	this->crt.set_colour_phase(0.85f);

	if constexpr(Traits::is_sega) {
		this->mode_timing.end_of_frame_interrupt_position = LineBufferPointer{193, 24};
		this->mode_timing.line_interrupt_position = 25;
	}
	if constexpr(Traits::is_yamaha) this->mode_timing.line_interrupt_position = 1282;
	decode_screen_mode();
}

// MARK: - Display.

template <Personality personality> void TMS9918<personality>::set_tv_standard(TVStandard standard) {
	complete_output();
	this->tv_standard = standard;
	const bool pal = standard == TVStandard::PAL;
	this->mode_timing.total_lines = pal ? 313 : 262;
	this->mode_timing.first_vsync_line = pal ? 253 : 227;
	this->crt.set_video_standard(1365, pal ? Outputs::Display::VideoStandard::PAL50
	                                       : Outputs::Display::VideoStandard::NTSC60);
}

template <Personality personality> void TMS9918<personality>::set_scan_target(Outputs::Display::ScanTarget *target) {
	complete_output();
	this->crt.set_scan_target(target);
}

template <Personality personality> Outputs::Display::ScanStatus TMS9918<personality>::get_scan_status() const {
	// The CRT counts 1368 cycles a line, six to each host processor cycle.
	auto status = this->crt.get_scan_status();
	constexpr float scale = 1.0f / 6.0f;
	status.field_duration *= scale;
	status.field_duration_gradient *= scale;
	status.retrace_duration *= scale;
	return status;
}

template <Personality personality> void TMS9918<personality>::set_display_type(Outputs::Display::DisplayType type) {
	complete_output();
	this->crt.set_display_type(type);
}

template <Personality personality> Outputs::Display::DisplayType TMS9918<personality>::get_display_type() const {
	return this->crt.get_display_type();
}

// MARK: - The run loop.

template <Personality personality> void TMS9918<personality>::run_for(HalfCycles cycles) {
	// A run is at most 2^31 - 1 half cycles; the chip's clock counts what it is run for.
	const int64_t length = std::min<int64_t>(cycles.as_integral(), std::numeric_limits<int32_t>::max());
	if(length <= 0) return;

	// The V9938's fetch side makes the writes handed over ahead of time where they fall, as it goes.
	if(Traits::is_yamaha || this->first_deferred_write == this->deferred_write_count) [[likely]] {
		this->elapsed += length;
		run_span(length);
		return;
	}
	run_through_deferred_writes(this->elapsed + length);
}

// The other chips make each write handed over ahead of time between a run up to it and one on from it.
template <Personality personality> void TMS9918<personality>::run_through_deferred_writes(int64_t end) {
	while(this->first_deferred_write != this->deferred_write_count &&
	      this->deferred_writes[this->first_deferred_write].time <= end) {
		const auto &deferred = this->deferred_writes[this->first_deferred_write++];
		run_span(deferred.time - this->elapsed);
		this->elapsed = deferred.time;
		write(0, deferred.value);
	}
	if(this->first_deferred_write == this->deferred_write_count) {
		this->first_deferred_write = this->deferred_write_count = 0;
	}
	run_span(end - this->elapsed);
	this->elapsed = end;
}

template <Personality personality> bool TMS9918<personality>::write_data_later(HalfCycles delay, uint8_t value) {
	// A write at the present needs nothing held; nothing can be held before it, as the writes come in order.
	if(delay.as_integral() <= 0) {
		write(0, value);
		return true;
	}
	if(this->deferred_write_count == this->deferred_writes.size()) return false;
	this->deferred_writes[this->deferred_write_count++] = {this->elapsed + delay.as_integral(), value};
	if constexpr(Traits::is_yamaha) find_deferred_column();
	return true;
}

template <Personality personality> VYBRM_HOT_INLINE void TMS9918<personality>::run_span(int64_t half_cycles) {
	if(half_cycles <= 0) return;

	const int64_t total = half_cycles * Traits::half_cycle_multiplier + this->cycles_error;
	constexpr int64_t remainder_mask = (int64_t(1) << Traits::half_cycle_divider_shift) - 1;
	this->cycles_error = int32_t(total & remainder_mask);
	const auto budget = int32_t(total >> Traits::half_cycle_divider_shift);

	if constexpr(Traits::is_yamaha) {
		// The output side is run in whole lines, what is left of one owed until it is complete or until
		// something it reads may change (complete_output): a run cut at every VRAM data access then sends
		// the CRT no more pieces of a line than one run over the whole line would.
		int32_t fetch_remaining = budget, output_remaining = budget + this->output_owed;
		while(fetch_remaining || output_remaining >= CyclesPerLine - this->output_pointer.column) {
			if(fetch_remaining) {
				const int32_t from = this->fetch_pointer.column;
				const int32_t step = std::min(fetch_remaining, CyclesPerLine - from);
				fetch_step(from, from + step);
				fetch_remaining -= step;
			}
			const int32_t from = this->output_pointer.column;
			if(output_remaining >= CyclesPerLine - from) {
				output_step(from, CyclesPerLine);
				output_remaining -= CyclesPerLine - from;
			}
		}
		this->output_owed = output_remaining;
		return;
	}

	// Each pass ends at the output side's line end; the fetch side's part of it crosses its own line end,
	// 11 cycles earlier.
	int32_t remaining = budget;
	while(remaining) {
		const int32_t from = this->output_pointer.column;
		const int32_t step = std::min(remaining, CyclesPerLine - from);
		const int32_t fetch_from = this->fetch_pointer.column;
		const int32_t fetch_first = std::min(step, CyclesPerLine - fetch_from);
		fetch_step(fetch_from, fetch_from + fetch_first);
		if(step > fetch_first) fetch_step(0, step - fetch_first);
		output_step(from, from + step);
		remaining -= step;
	}
}

template <Personality personality> void TMS9918<personality>::complete_output() {
	if constexpr(Traits::is_yamaha) {
		// The owed time is less than a line: at most the end of this one and the start of the next.
		while(this->output_owed) {
			const int32_t from = this->output_pointer.column;
			const int32_t step = std::min(this->output_owed, CyclesPerLine - from);
			output_step(from, from + step);
			this->output_owed -= step;
		}
	}
}

template <Personality personality> void TMS9918<personality>::fetch_step(int32_t from, int32_t to) {
	if constexpr(Traits::is_yamaha) {
		yamaha_fetch_step(from, to);
		return;
	}

	const int32_t row = this->fetch_pointer.row;
	LineBuffer &line_buffer = *this->fetch_line_buffer;
	const uint8_t line = line_buffer.vertical_state == VerticalState::Prefetch ? 255 : uint8_t(row);

	if constexpr(Traits::is_sega) {
		// The scrolls are sampled as the line's first name fetch begins, and the whole line takes them; on the
		// first line the frame's geometry is decided then too. A step over that column is taken in two, so
		// that the slots before it see what was there before and the slots from it on what it sampled,
		// however the run was cut.
		constexpr int32_t sample_column = 2 * Schedule::Mode4FirstTileSlot;
		if(from <= sample_column && to > sample_column) {
			if(from < sample_column) {
				fetch_step(from, sample_column);
				fetch_step(sample_column, to);
				return;
			}
			if(!row) {
				this->latched_vertical_scroll = this->vertical_scroll;
				if(this->mode4_enable) {
					auto &timing = this->mode_timing;
					if(this->mode_m2 && this->mode_m3) {
						timing.pixel_lines = 240;
					} else if(this->mode_m1 && this->mode_m3) {
						timing.pixel_lines = 224;
					} else {
						timing.pixel_lines = 192;
					}
					timing.allow_sprite_terminator = timing.pixel_lines == 192;
					timing.first_vsync_line = (timing.total_lines + timing.pixel_lines) / 2;
					timing.end_of_frame_interrupt_position.row = timing.pixel_lines + 1;
				}
			}
			line_buffer.latched_horizontal_scroll = this->horizontal_scroll;
		}
	}

	const int start_slot = from >> 1, end_slot = to >> 1;
	if(start_slot != end_slot) {
		switch(line_buffer.line_mode) {
		case LineMode::Text:
			sequence_text_line(text_row_addresses(line), start_slot, end_slot);
			break;
		case LineMode::Character:
			sequence_character_line(character_row_addresses(line), start_slot, end_slot);
			break;
		case LineMode::SMS:
			if constexpr(Traits::is_sega) {
				// Only the name fetches use the row's addresses; the other slots need just the line.
				const bool fetches_names =
				    end_slot > Schedule::Mode4FirstTileSlot && start_slot < Schedule::Mode4TileSlotsEnd;
				sequence_mode4_line(fetches_names ? mode4_row_addresses(line) : Mode4RowAddresses{line}, start_slot,
				                    end_slot);
			}
			break;
		default:
			sequence_refresh_line(start_slot, end_slot);
			break;
		}
	}

	if constexpr(Traits::is_sega) {
		// The line counter runs on rows 0 to pixel_lines inclusive and is reloaded on every other row.
		const int32_t position = this->mode_timing.line_interrupt_position;
		if(from < position && position <= to) {
			if(row > this->mode_timing.pixel_lines) {
				this->line_interrupt_counter = this->line_interrupt_target;
			} else if(this->line_interrupt_counter) {
				--this->line_interrupt_counter;
			} else {
				this->line_interrupt_pending = true;
				this->line_interrupt_counter = this->line_interrupt_target;
			}
		}
	}

	// The frame flag is set whether or not interrupts are enabled.
	const auto &frame_interrupt = this->mode_timing.end_of_frame_interrupt_position;
	if(row == frame_interrupt.row && from < frame_interrupt.column && frame_interrupt.column <= to) {
		this->status |= 0x80;
	}

	this->fetch_pointer.column = to;
	if(to == CyclesPerLine) fetch_line_end();
}

template <Personality personality> ScreenMode TMS9918<personality>::tms_screen_mode() const {
	switch((this->mode_m1 ? 1 : 0) | (this->mode_m2 ? 2 : 0) | (this->mode_m3 ? 4 : 0)) {
	case 0:
		return ScreenMode::Graphics1;
	case 1:
		return ScreenMode::Text;
	case 2:
		return ScreenMode::MultiColour;
	case 4:
		return ScreenMode::Graphics2;
	default:
		return ScreenMode::Blank; // Other combinations name no mode and show a blank screen.
	}
}

template <Personality personality> void TMS9918<personality>::decode_screen_mode() {
	ScreenMode mode = tms_screen_mode();
	if constexpr(Traits::is_sega) {
		if(this->mode4_enable) mode = ScreenMode::SegaMode4;
	}
	if constexpr(Traits::is_yamaha) mode = yamaha_screen_mode();
	this->underlying_mode = mode;
	this->screen_mode = this->blank_display ? ScreenMode::Blank : mode;
}

template <Personality personality> LineBuffer &TMS9918<personality>::begin_fetch_line() {
	auto &timing = this->mode_timing;
	this->fetch_pointer.column = 0;
	const int32_t row = this->fetch_pointer.row = (this->fetch_pointer.row + 1) % timing.total_lines;
	this->in_pixel_lines = (!row || this->in_pixel_lines) && row != timing.pixel_lines;
	this->cycles_until_access = std::max(0, this->cycles_until_access - CyclesPerLine);

	advance_in_ring(this->fetch_line_buffer, this->line_buffers);
	LineBuffer &buffer = *this->fetch_line_buffer;

	// A selection that found sprites is handed to this line; one that found none stays pending.
	if(this->pending_sprite_buffer && this->pending_sprite_buffer->active_sprite_count) {
		buffer.sprites = this->pending_sprite_buffer;
		this->pending_sprite_buffer = nullptr;
	} else {
		buffer.sprites = nullptr;
	}
	return buffer;
}

template <Personality personality> VerticalState TMS9918<personality>::vertical_state(int32_t row) const {
	if(this->screen_mode == ScreenMode::Blank) return VerticalState::Blank;
	if(this->in_pixel_lines) return VerticalState::Active;
	return row == this->mode_timing.total_lines - 1 ? VerticalState::Prefetch : VerticalState::Blank;
}

template <Personality personality> void TMS9918<personality>::fetch_line_end() {
	auto &timing = this->mode_timing;
	LineBuffer &buffer = begin_fetch_line();
	const int32_t row = this->fetch_pointer.row;

	decode_screen_mode();
	buffer.screen_mode = this->screen_mode;
	buffer.first_pixel_output_column = 63;
	buffer.next_border_column = 319;
	buffer.pixel_count = 256;
	timing.maximum_visible_sprites = 4;

	switch(this->screen_mode) {
	case ScreenMode::Text:
		buffer.line_mode = LineMode::Text;
		buffer.first_pixel_output_column = 69;
		buffer.next_border_column = 309;
		buffer.pixel_count = 240;
		break;
	case ScreenMode::SegaMode4:
		buffer.line_mode = LineMode::SMS;
		timing.maximum_visible_sprites = 8;
		break;
	default:
		buffer.line_mode = LineMode::Character;
		break;
	}

	buffer.vertical_state = vertical_state(row);
	if(buffer.vertical_state == VerticalState::Blank) buffer.line_mode = LineMode::Refresh;
}

// MARK: - Output side.

template <Personality personality> uint32_t TMS9918<personality>::border_colour() const {
	if constexpr(Traits::is_sega) {
		return this->colour_ram[16 + this->background_colour];
	} else if constexpr(Traits::is_yamaha) {
		return yamaha_palette()[this->background_colour];
	} else {
		return palette_entry(this->background_colour);
	}
}

template <Personality personality> void TMS9918<personality>::output_step(int32_t from, int32_t to) {
	if constexpr(Traits::is_sega) {
		// Cut the step where colour-memory writes landed; each cut starts with that write's dot.
		auto &writes = this->pending_cram_writes;
		uint32_t dot = 0;
		while(this->cram_write_cursor < writes.size()) {
			const auto &write = writes[this->cram_write_cursor];
			if(write.row != this->output_pointer.row || write.column >= to) break;
			const int32_t column = std::max(from, write.column);
			output_stretch(from, column, dot);
			from = column;
			dot = write.colour;
			this->colour_ram[write.entry] = write.colour;
			++this->cram_write_cursor;
		}
		output_stretch(from, to, dot);

		if(to == CyclesPerLine) {
			// Anything left for this row can no longer be shown (a change of TV standard can strand a record),
			// but the colour memory still takes it.
			const int32_t row = this->output_pointer.row;
			while(this->cram_write_cursor < writes.size() &&
			      (writes[this->cram_write_cursor].row == row ||
			       writes[this->cram_write_cursor].row >= this->mode_timing.total_lines)) {
				const auto &write = writes[this->cram_write_cursor++];
				this->colour_ram[write.entry] = write.colour;
			}
		}
		if(this->cram_write_cursor == writes.size()) {
			writes.clear();
			this->cram_write_cursor = 0;
		}
	} else {
		output_stretch(from, to, 0);
	}

	if(to == CyclesPerLine) {
		this->output_pointer.column = 0;
		this->output_pointer.row = (this->output_pointer.row + 1) % this->mode_timing.total_lines;
		advance_in_ring(this->draw_line_buffer, this->line_buffers);
	} else {
		this->output_pointer.column = to;
	}
}

template <Personality personality>
void TMS9918<personality>::output_stretch(int32_t from, int32_t to, uint32_t cram_dot) {
	constexpr int32_t LeftBlankEnd = Traits::left_blank_end, RightBlankStart = Traits::right_blank_start;
	constexpr int32_t CRTCycles = Traits::crt_cycles_per_cycle;
	const LineBuffer &buffer = *this->draw_line_buffer;
	const int32_t row = this->output_pointer.row;
	const int32_t first_vsync_line = this->mode_timing.first_vsync_line;

	if(row >= first_vsync_line && row < first_vsync_line + Traits::vertical_sync_lines &&
	   buffer.vertical_state != VerticalState::Active) {
		if(to == CyclesPerLine) this->crt.output_sync(CyclesPerLine * CRTCycles);
		return;
	}

	// A colour-memory dot shows only where it landed: at the start of this stretch.
	const auto dot_at = [&](int32_t start) { return start == from ? cram_dot : 0; };

	if(from < LeftBlankEnd && to >= LeftBlankEnd) {
		this->crt.output_sync(Traits::left_sync);
		this->crt.output_blank(Traits::left_blank);
		this->crt.output_default_colour_burst(Traits::colour_burst, 41);
		this->crt.output_blank(Traits::burst_blank);
	}

	if(buffer.vertical_state == VerticalState::Active) {
		const int32_t first_pixel = buffer.first_pixel_output_column;
		const int32_t next_border = buffer.next_border_column;

		const int32_t left_border_start = std::max(from, LeftBlankEnd);
		output_border(left_border_start, std::min(to, first_pixel), dot_at(left_border_start));

		const int32_t pixels_start = std::max(from, first_pixel);
		output_pixels(pixels_start, std::min(to, next_border), dot_at(pixels_start));

		if(from < next_border && to >= next_border) {
			this->crt.output_data((next_border - first_pixel) * CRTCycles, size_t(buffer.pixel_count));
			this->pixel_origin = nullptr;
			this->asked_for_write_area = false;
		}

		const int32_t right_border_start = std::max(from, next_border);
		output_border(right_border_start, std::min(to, RightBlankStart), dot_at(right_border_start));
	} else {
		const int32_t border_start = std::max(from, LeftBlankEnd);
		output_border(border_start, std::min(to, RightBlankStart), dot_at(border_start));
	}

	if(to == CyclesPerLine) this->crt.output_blank(Traits::right_blank);
}

template <Personality personality>
void TMS9918<personality>::output_border(int32_t from, int32_t to, uint32_t cram_dot) {
	if(from >= to) return;
	const uint32_t colour = border_colour();
	int32_t length = to - from;
	if(cram_dot) {
		this->crt.template output_level<uint32_t>(4, cram_dot | colour);
		if(!--length) return;
	}
	this->crt.template output_level<uint32_t>(length * Traits::crt_cycles_per_cycle, colour);
}

template <Personality personality>
void TMS9918<personality>::output_pixels(int32_t from, int32_t to, uint32_t cram_dot) {
	if(from >= to) return;
	const LineBuffer &buffer = *this->draw_line_buffer;
	if(!this->asked_for_write_area) {
		this->asked_for_write_area = true;
		this->pixel_origin = this->crt.begin_data(size_t(buffer.pixel_count));
	}
	if(!this->pixel_origin) return;

	const int start = from - buffer.first_pixel_output_column;
	const int end = to - buffer.first_pixel_output_column;
	switch(buffer.line_mode) {
	case LineMode::Text: {
		// Colour 0 is transparent on the chip: it shows the backdrop.
		const uint32_t background = palette_entry(this->background_colour);
		draw_tms_text(start, end, background, this->text_colour ? palette_entry(this->text_colour) : background);
	} break;
	case LineMode::Character:
		draw_tms_character(start, end, Detail::tms_palette, palette_entry(this->background_colour));
		break;
	case LineMode::SMS:
		if constexpr(Traits::is_sega) draw_sms(start, end, cram_dot);
		break;
	case LineMode::Yamaha:
		if constexpr(Traits::is_yamaha) draw_yamaha(start, end);
		break;
	default:
		break;
	}
}

// MARK: - Interrupts and timing.

template <Personality personality> HalfCycles TMS9918<personality>::half_cycles_for(int64_t vdp_cycles) const {
	// The fewest half cycles after which run_for will have run at least vdp_cycles.
	return HalfCycles(
	    ((vdp_cycles << Traits::half_cycle_divider_shift) + Traits::half_cycle_multiplier - 1 - this->cycles_error) /
	    Traits::half_cycle_multiplier);
}

template <Personality personality> bool TMS9918<personality>::get_interrupt_line() const {
	return ((this->status & 0x80) && this->generate_interrupts) ||
	       (this->enable_line_interrupts && this->line_interrupt_pending);
}

template <Personality personality> int64_t TMS9918<personality>::cycles_until_frame_interrupt() const {
	const auto &timing = this->mode_timing;
	const int64_t frame = int64_t(timing.total_lines) * CyclesPerLine;
	const int64_t until =
	    (timing.end_of_frame_interrupt_position.column + frame +
	     int64_t(timing.end_of_frame_interrupt_position.row - this->fetch_pointer.row) * CyclesPerLine -
	     this->fetch_pointer.column) %
	    frame;
	return until ? until : frame;
}

template <Personality personality> HalfCycles TMS9918<personality>::get_next_sequence_point() const {
	const bool frame_enabled = this->generate_interrupts;
	const bool line_enabled = this->enable_line_interrupts;
	if(!frame_enabled && !line_enabled) return HalfCycles::max();
	// While the output is already asserted, nothing but a CPU read can change it.
	if(frame_enabled && (this->status & 0x80)) return HalfCycles::max();
	if(line_enabled && this->line_interrupt_pending) return HalfCycles::max();

	const int64_t until_frame = cycles_until_frame_interrupt();
	if constexpr(Traits::is_yamaha) {
		if(!line_enabled) return half_cycles_for(until_frame);
		const int64_t until_line = cycles_until_yamaha_line_interrupt();
		return half_cycles_for(frame_enabled ? std::min(until_frame, until_line) : until_line);
	} else if constexpr(!Traits::is_sega) {
		if(!frame_enabled) return HalfCycles::max();
		return half_cycles_for(until_frame);
	} else {
		if(!line_enabled) return half_cycles_for(until_frame);

		const auto &timing = this->mode_timing;
		const int32_t d = timing.line_interrupt_position - this->fetch_pointer.column;
		const int32_t cycles_to_step = d > 0 ? d : d + CyclesPerLine;
		const int32_t step_row = this->fetch_pointer.row + (d > 0 ? 0 : 1);
		int32_t expiry_row = step_row + this->line_interrupt_counter;
		bool line_possible = true;
		if(expiry_row > timing.pixel_lines) {
			// The counter is reloaded in the border before it runs out.
			if(this->line_interrupt_target > timing.pixel_lines) {
				line_possible = false;
			} else {
				expiry_row = this->line_interrupt_target + timing.total_lines;
			}
		}

		if(!line_possible) {
			return frame_enabled ? half_cycles_for(until_frame) : HalfCycles::max();
		}
		const int64_t until_line =
		    int64_t((timing.total_lines - step_row + expiry_row) % timing.total_lines) * CyclesPerLine + cycles_to_step;
		return half_cycles_for(frame_enabled ? std::min(until_frame, until_line) : until_line);
	}
}

// MARK: - Counters.

template <Personality personality> int TMS9918<personality>::get_current_line() const {
	const auto &timing = this->mode_timing;
	int row = this->fetch_pointer.row;
	if(this->fetch_pointer.column <= 30) row = (row - 1 + timing.total_lines) % timing.total_lines;

	// The counter folds back in the border so that it can count a whole frame in one byte.
	int fold_from, fold_by;
	if(this->tv_standard == TVStandard::NTSC) {
		fold_by = 6;
		switch(timing.pixel_lines) {
		case 240:
			fold_from = std::numeric_limits<int>::max();
			break;
		case 224:
			fold_from = 235;
			break;
		default:
			fold_from = 219;
			break;
		}
	} else {
		fold_by = 57;
		switch(timing.pixel_lines) {
		case 240:
			fold_from = 267;
			break;
		case 224:
			fold_from = 259;
			break;
		default:
			fold_from = 243;
			break;
		}
	}
	return (row < fold_from ? row : row - fold_by) & 0xFF;
}

template <Personality personality> void TMS9918<personality>::latch_horizontal_counter() {
	this->latched_column = this->fetch_pointer.column;
}

template <Personality personality> int TMS9918<personality>::get_latched_horizontal_counter() const {
	const int column = this->latched_column;
	return ((column <= 16 ? column + 279 : column + 449) >> 1) & 0xFF;
}

template <Personality personality> HalfCycles TMS9918<personality>::get_time_until_line(int line) const {
	const auto &timing = this->mode_timing;
	if(line < 0) line += timing.total_lines;

	const int32_t d = timing.line_interrupt_position - this->fetch_pointer.column;
	const int32_t column_distance = d > 0 ? d : d + CyclesPerLine;
	const int32_t start_row = this->fetch_pointer.row + (d > 0 ? 0 : 1);
	int32_t line_distance = line - start_row;
	if(line_distance < 0) line_distance += timing.total_lines;
	return half_cycles_for(int64_t(line_distance) * CyclesPerLine + column_distance);
}

} // namespace TI::TMS
