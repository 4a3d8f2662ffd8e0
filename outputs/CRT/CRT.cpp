// How the CRT works.
//
// A video chip never draws into a frame buffer: it tells the CRT what its output line carried, in runs of
// input cycles. The CRT keeps time in ticks, a fixed multiple of the input cycle chosen so that one line is
// just under 2^16 ticks; every horizontal position therefore fits 16 bits, whatever the chip's clock.
//
// Two flywheels, horizontal and vertical, stand in for a television's timebases. Each free-runs at its
// standard period and is pulled towards the syncs it is given (see Flywheel.hpp), so a machine that changes
// timing mid-frame, omits vertical sync or runs at the wrong line count still gives a stable or gently
// rolling picture, as on a real set. The sync separator decides which syncs each flywheel sees: a run of sync
// that begins after non-sync is a horizontal sync, and sync that keeps accumulating (short serration gaps
// included) past a threshold of about one and a half to two lines is a vertical sync.
//
// advance() is the stepping loop. It asks the vertical flywheel how far it may run before its next event,
// then the horizontal one how far within that, and steps both by the shorter distance. A pass in which
// neither flywheel is in retrace and the signal carries a level or data is an output run: one scan, whose
// end points are the beam positions before and after and whose data offsets are proportional to the time
// into the run. Retrace starts and ends are announced to the scan target; a vertical retrace start closes
// the frame for the framing logic below, which decides what part of the raster is shown.
//
// Few runs need the whole loop. A machine hands over a handful of runs a line, nearly all of which cross no
// retrace start or end of either flywheel: those move the beam inline against a kept distance to the next
// event, a level or data run making its one scan directly. Most of the rest cross one or two of a line's
// events and none of the field's, and step through the horizontal flywheel alone; the commonest of those, a
// picture run that ends just as its line's retrace starts, makes its scan and that retrace start directly. Only
// runs that reach a field's retrace, or carry a vertical sync, go round the loop. Each path makes the same
// calls with the same values as the loop would; a run's samples and its first scan go over in one call.
//
// Framing: each frame's bounding box of output is measured; once four consecutive frames agree, that area
// is taken (Searching), followed (FollowMeasured) or ignored in favour of the machine's choice (Fixed), or
// averaged over 150 such agreements (Dynamic; the first agreement is shown at once meanwhile, so the
// first locked picture is whole). Changes after the first are eased over 100 frames.

#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Outputs::CRT;
using Outputs::Display::ColourSpace;
using Outputs::Display::InputDataType;
using Outputs::Display::VideoStandard;

namespace {

// Line length in ticks is at most this; one below 2^16 keeps positions within 16 bits.
constexpr int32_t TicksPerLineLimit = 63487;

} // namespace

// MARK: - Construction and timing.

void CRT::common_setup(InputDataType data_type, int clocks_per_pixel_divisor) {
	modals_.input_data_type = data_type;
	modals_.clocks_per_pixel_divisor = clocks_per_pixel_divisor;
	modals_.unit_phase_offset = 0.0f;
	modals_.display_type = Outputs::Display::DisplayType::SVideo;
	modals_.visible_area = Rect(0.0f, 0.0f, 1.0f, 1.0f);
	modals_.intended_gamma = 2.2f;
	modals_.brightness = 1.0f;
	modals_.aspect_ratio = 4.0f / 3.0f;
}

CRT::CRT(int cycles_per_line, int clocks_per_pixel_divisor, VideoStandard standard, InputDataType data_type) {
	common_setup(data_type, clocks_per_pixel_divisor);
	set_video_standard(cycles_per_line, standard);
}

CRT::CRT(int cycles_per_line, int clocks_per_pixel_divisor, int height_of_display, int vertical_sync_half_lines,
         InputDataType data_type) {
	common_setup(data_type, clocks_per_pixel_divisor);
	set_timing(cycles_per_line, height_of_display, ColourSpace::YIQ, 1, 1, vertical_sync_half_lines, false);
}

CRT::CRT(InputDataType data_type) {
	common_setup(data_type, 1);
	set_timing(100, 100, ColourSpace::YIQ, 1, 1, 1, false);
}

void CRT::set_timing(int cycles_per_line, int height_of_display, ColourSpace colour_space, int colour_cycle_numerator,
                     int colour_cycle_denominator, int vertical_sync_half_lines, bool should_alternate) {
	// A line must be at least one cycle and at most one tick per cycle; a frame at least one line.
	if(cycles_per_line <= 0 || cycles_per_line > TicksPerLineLimit || height_of_display <= 0) return;

	phase_alternates_ = phase_alternates_ && should_alternate;
	should_alternate_ = should_alternate;

	const bool is_first_timing = time_multiplier_ == 0;
	time_multiplier_ = TicksPerLineLimit / cycles_per_line;
	const int32_t line_period = time_multiplier_ * cycles_per_line;

	horizontal_flywheel_ = Flywheel(line_period, (7 * line_period) >> 6, line_period >> 5);
	const int32_t frame_period = line_period * height_of_display;
	vertical_flywheel_ = Flywheel(frame_period, 8 * line_period, frame_period >> 3);

	phase_denominator_ = int64_t(cycles_per_line) * colour_cycle_denominator * time_multiplier_;
	if(!phase_denominator_) phase_denominator_ = 1;
	phase_numerator_ = 0;
	phase_increment_ = colour_cycle_numerator;

	cycles_per_line_ = cycles_per_line;
	vertical_sync_threshold_ = ((vertical_sync_half_lines - 2) * cycles_per_line) >> 1;

	const int32_t visible_frame = vertical_flywheel_.counter_before_retrace;
	vertical_output_divider_ = std::max((visible_frame + 65534) / 65535, 1);

	modals_.composite_colour_space = colour_space;
	modals_.cycles_per_line = cycles_per_line;
	modals_.colour_cycle_numerator = colour_cycle_numerator;
	modals_.colour_cycle_denominator = colour_cycle_denominator;
	modals_.expected_vertical_lines = height_of_display;
	modals_.output_scale_x = uint16_t(horizontal_flywheel_.counter_before_retrace);
	modals_.output_scale_y = uint16_t(visible_frame / vertical_output_divider_);

	if(is_first_timing) {
		modals_.visible_area = Rect(0.05f, 0.05f, 0.9f, 0.9f);
		animation_to_ = modals_.visible_area;
	}
	push_modals();
	framing_tolerance_ = 1.0f / float(height_of_display);
	update_event_distance();
}

void CRT::set_video_standard(int cycles_per_line, VideoStandard standard) {
	switch(standard) {
	case VideoStandard::PAL50:
	case VideoStandard::PAL60:
		modals_.intended_gamma = 2.8f;
		set_timing(cycles_per_line, standard == VideoStandard::PAL50 ? 312 : 262, ColourSpace::YUV, 709379, 2500, 5,
		           true);
		break;
	case VideoStandard::NTSC60:
		modals_.intended_gamma = 2.2f;
		set_timing(cycles_per_line, 262, ColourSpace::YIQ, 455, 2, 6, false);
		break;
	}
}

// MARK: - Modals.

void CRT::push_modals() { scan_target_->set_modals(modals_); }

void CRT::set_display_type(Outputs::Display::DisplayType type) { set_modal(&Display::Modals::display_type, type); }
void CRT::set_input_data_type(InputDataType type) { set_modal(&Display::Modals::input_data_type, type); }
void CRT::set_unit_phase_offset(float offset) { set_modal(&Display::Modals::unit_phase_offset, offset); }
void CRT::set_brightness(float brightness) { set_modal(&Display::Modals::brightness, brightness); }
void CRT::set_aspect_ratio(float ratio) { set_modal(&Display::Modals::aspect_ratio, ratio); }

void CRT::set_scan_target(Outputs::Display::ScanTarget *target) {
	scan_target_ = target ? target : &Outputs::Display::NullScanTarget::singleton;
	scan_target_->set_modals(modals_);
	scan_target_->report_preferences(scan_target_preferences_);
}

Outputs::Display::ScanStatus CRT::get_scan_status() const {
	Outputs::Display::ScanStatus status;
	if(!time_multiplier_) return status;
	const float multiplier = float(time_multiplier_);
	status.field_duration = double(float(vertical_flywheel_.expected_next_sync) / multiplier);
	status.field_duration_gradient = double(float(vertical_flywheel_.last_correction) / multiplier);
	status.retrace_duration = double(float(vertical_flywheel_.retrace_time) / multiplier);
	const int32_t visible = vertical_flywheel_.expected_next_sync - vertical_flywheel_.retrace_time;
	status.current_position =
	    visible ? float(vertical_flywheel_.counter - vertical_flywheel_.retrace_time) / float(visible) : 0.0f;
	return status;
}

// MARK: - Colour.

void CRT::set_colour_phase(float fraction) {
	phase_numerator_ = int32_t(float(phase_denominator_) * std::fmod(fraction, 1.0f));
	++phase_resets_;
}

void CRT::set_colour_burst_phase_override(int mode, float phase) {
	colour_burst_phase_override_ = mode == 1 ? (int32_t(phase * 256.0f) & 63) : 255;
}

// MARK: - Output operations.

// A level or data run of at least one cycle closes its samples as it moves the beam; an empty one closes
// them here.
void CRT::output_level_span(int number_of_cycles) {
	if(number_of_cycles <= 0) {
		scan_target_->end_data(1);
		return;
	}
	count_time_since_sync(number_of_cycles);
	is_receiving_sync_ = false;
	run_beam<true>(number_of_cycles, 1);
}

void CRT::output_data_span(int number_of_cycles, size_t number_of_samples) {
	if(number_of_cycles <= 0 || number_of_samples > size_t(std::numeric_limits<int32_t>::max())) {
		scan_target_->end_data(number_of_samples);
		if(number_of_cycles <= 0) return;
		count_time_since_sync(number_of_cycles);
		is_receiving_sync_ = false;
		run_beam<true>(number_of_cycles, -1);
		return;
	}
	count_time_since_sync(number_of_cycles);
	is_receiving_sync_ = false;
	run_beam<true>(number_of_cycles, int32_t(number_of_samples));
}

void CRT::output_blank_span(int number_of_cycles) {
	if(number_of_cycles <= 0) return;
	count_time_since_sync(number_of_cycles);
	is_receiving_sync_ = false;
	run_beam<false>(number_of_cycles, 0);
}

void CRT::output_colour_burst(int number_of_cycles, uint8_t phase, bool is_alternate_line, uint8_t amplitude) {
	is_alternate_line_ = is_alternate_line;
	output_burst(number_of_cycles, phase, uint8_t(amplitude >> 1));
}

void CRT::output_default_colour_burst(int number_of_cycles, uint8_t amplitude) {
	const auto phase = uint8_t(((phase_numerator_ * 256) / phase_denominator_) & 255);
	is_alternate_line_ = phase_alternates_;
	output_burst(number_of_cycles, phase, uint8_t(amplitude >> 1));
}

// MARK: - Sync separation.

void CRT::output_burst(int number_of_cycles, uint8_t phase, uint8_t amplitude) {
	if(number_of_cycles <= 0) return;
	// Only the first burst of a line counts, and only near its start, as a real decoder's burst gate.
	if(!colour_burst_amplitude_ && horizontal_flywheel_.counter < ((horizontal_flywheel_.standard_period * 12) >> 6)) {
		const int32_t burst_phase =
		    colour_burst_phase_override_ == 255 ? phase : (phase & 0xc0) + colour_burst_phase_override_;
		phase_numerator_ = (int64_t(burst_phase) * phase_denominator_) >> 8;
		++phase_resets_;
		colour_burst_amplitude_ = amplitude;
	}
	is_receiving_sync_ = false;
	count_time_since_sync(number_of_cycles);
	run_beam<false>(number_of_cycles, 0);
}

void CRT::output_sync(int number_of_cycles) {
	if(number_of_cycles <= 0) return;
	const bool previous_was_sync = is_receiving_sync_;
	is_receiving_sync_ = true;

	// No horizontal sync is taken within one per cent of a frame of the vertical sync.
	const int32_t margin = vertical_flywheel_.standard_period / 100;
	const bool horizontal_sync = !previous_was_sync && vertical_flywheel_.counter >= margin &&
	                             vertical_flywheel_.counter < vertical_flywheel_.expected_next_sync - margin;
	is_in_sync_sequence_ = true;
	cycles_since_sync_ = 0;

	if(!vertical_sync_signalled_) {
		sync_charge_ =
		    int32_t(std::min<int64_t>(int64_t(sync_charge_) + number_of_cycles, std::numeric_limits<int32_t>::max()));
		if(sync_charge_ >= vertical_sync_threshold_) {
			// The threshold was crossed inside this span: the vertical sync begins at the crossing.
			const int32_t after_crossing = std::min(number_of_cycles, sync_charge_ - vertical_sync_threshold_);
			if(after_crossing > 0) {
				advance(number_of_cycles - after_crossing, horizontal_sync, false, SpanType::Sync, 0);
				advance(after_crossing, false, true, SpanType::Sync, 0);
			} else {
				advance(number_of_cycles, horizontal_sync, true, SpanType::Sync, 0);
			}
			vertical_sync_signalled_ = true;
			return;
		}
	}

	// The stepping loop's first pass judges a horizontal sync before anything else, on nothing that
	// pass changes; judged here, the rest of the span is stepped as any other.
	if(horizontal_sync && time_multiplier_ > 0) {
		int32_t unused;
		horizontal_flywheel_.next_event(0, true, unused);
		update_event_distance();
	}
	run_beam<false>(number_of_cycles, 0);
}

template <bool carries_picture> VYBRM_HOT_INLINE void CRT::run_beam(int number_of_cycles, int32_t number_of_samples) {
	// Most runs cross no retrace start or end of either timebase: the stepping loop would make one pass
	// over the whole run, with no event, and data offsets of zero and the sample count. That pass is
	// made without the loop; so are the passes of a run that crosses only a line's events.
	const int64_t total = int64_t(number_of_cycles) * time_multiplier_;
	const Flywheel &field = vertical_flywheel_;
	const int64_t end = field.counter + total;
	if(total <= 0 || total >= int64_t(1) << 30 || (field.counter < field.retrace_time && end >= field.retrace_time) ||
	   end >= field.expected_next_sync) {
		advance(number_of_cycles, false, false, carries_picture ? SpanType::Data : SpanType::Blank, number_of_samples);
		return;
	}
	if(total >= ticks_to_next_event_) {
		if constexpr(carries_picture) {
			// Commonest of these: a picture run (a border, say) that ends just as the line's retrace starts,
			// with the line and the field visible throughout. It is one scan over the whole run, then the
			// retrace start with the beam at the line's far end, as the horizontal stepping would make them.
			Flywheel &line = horizontal_flywheel_;
			if(total == ticks_to_next_event_ && number_of_samples >= 0 && !line.is_in_retrace() &&
			   !field.is_in_retrace()) {
				const bool has_display = scan_target_ != &Outputs::Display::NullScanTarget::singleton;
				const auto end_offset = uint16_t(number_of_samples);
				if(has_display) {
					Display::Scan scan;
					output_scan(int32_t(total), 0, end_offset, number_of_samples, &scan);
					scan_target_->end_data_and_scan(size_t(number_of_samples), scan);
				} else {
					output_scan(int32_t(total), 0, end_offset, number_of_samples, nullptr);
				}
				line.counter_before_retrace = line.counter - line.retrace_time;
				line.counter = 0;
				if(has_display) {
					const auto x = uint16_t(std::clamp(line.counter_before_retrace, 0, 65535));
					scan_target_->announce(Display::Event::BeginHorizontalRetrace, !line.is_in_retrace(),
					                       end_point(end_offset, x), colour_burst_amplitude_);
				}
				phase_alternates_ ^= should_alternate_;
				colour_burst_amplitude_ = 0;
				if(has_display) scan_target_->submit();
				update_event_distance();
				return;
			}
		}
		step_line_events<carries_picture>(int32_t(total), number_of_samples);
		return;
	}
	if constexpr(carries_picture) {
		output_clear_run(int32_t(total), number_of_samples);
	} else {
		move_beam(int32_t(total));
	}
}

// MARK: - Scans.

VYBRM_HOT_INLINE uint16_t CRT::vertical_position() const {
	return uint16_t(std::min(vertical_flywheel_.current_output_position() / vertical_output_divider_, 65535));
}

VYBRM_HOT_INLINE Outputs::Display::ScanTarget::Scan::EndPoint CRT::end_point(uint16_t data_offset) const {
	return end_point(data_offset, uint16_t(std::min(horizontal_flywheel_.current_output_position(), 65535)));
}

VYBRM_HOT_INLINE Outputs::Display::ScanTarget::Scan::EndPoint CRT::end_point(uint16_t data_offset, uint16_t x) const {
	Display::Scan::EndPoint point;
	point.x = x;
	point.y = scan_target_preferences_.levelled_scans ? levelled_y_ : vertical_position();

	// Align the phase to the start of the current input cycle.
	int64_t angle =
	    ((phase_numerator_ - phase_increment_ * (cycles_since_end_of_horizontal_retrace_ % time_multiplier_)) * 64) /
	    phase_denominator_;
	if(is_alternate_line_ && colour_burst_phase_override_ == 255) angle = -angle;
	point.composite_angle = int16_t(uint16_t(angle & 0xffff));
	point.cycles_since_end_of_horizontal_retrace = uint16_t(cycles_since_end_of_horizontal_retrace_ / time_multiplier_);
	point.data_offset = data_offset;
	return point;
}

VYBRM_HOT_INLINE void CRT::output_scan(int32_t run, uint16_t start_offset, uint16_t end_offset,
                                       int32_t number_of_samples, Display::Scan *scan) {
	// Outside both retraces each position is the counter past its retrace; the run crosses no event, so
	// the end's is the start's moved on, even where the run ends at a retrace start (which leaves the
	// beam's position where the run took it).
	const bool levelled = scan_target_preferences_.levelled_scans;
	Display::Scan::EndPoint start, end;
	const int32_t start_x = horizontal_flywheel_.counter - horizontal_flywheel_.retrace_time;
	start.x = uint16_t(std::min(start_x, 65535));
	end.x = uint16_t(std::min(start_x + run, 65535));
	start.y = levelled ? levelled_y_ : vertical_position();
	const int64_t start_phase = phase_numerator_;
	const int32_t start_ticks = cycles_since_end_of_horizontal_retrace_;
	move_beam(run);
	end.y = levelled ? levelled_y_ : vertical_position();
	accumulate_framing(start, end, number_of_samples);
	if(!scan) return;

	// Each phase is aligned to the start of the input cycle its end point falls in.
	const bool negated = is_alternate_line_ && colour_burst_phase_override_ == 255;
	const auto angle = [&](int64_t phase, int32_t ticks) {
		const int64_t units = ((phase - phase_increment_ * (ticks % time_multiplier_)) * 64) / phase_denominator_;
		return int16_t(uint16_t((negated ? -units : units) & 0xffff));
	};
	start.data_offset = start_offset;
	start.composite_angle = angle(start_phase, start_ticks);
	start.cycles_since_end_of_horizontal_retrace = uint16_t(start_ticks / time_multiplier_);
	end.data_offset = end_offset;
	end.composite_angle = angle(phase_numerator_, cycles_since_end_of_horizontal_retrace_);
	end.cycles_since_end_of_horizontal_retrace = uint16_t(cycles_since_end_of_horizontal_retrace_ / time_multiplier_);
	scan->end_points[0] = start;
	scan->end_points[1] = end;
	scan->composite_amplitude = colour_burst_amplitude_;
}

void CRT::output_clear_run(int32_t run, int32_t number_of_samples) {
	const bool has_display = scan_target_ != &Outputs::Display::NullScanTarget::singleton;
	if(horizontal_flywheel_.is_in_retrace() || vertical_flywheel_.is_in_retrace()) {
		if(has_display && number_of_samples >= 0) scan_target_->end_data(size_t(number_of_samples));
		move_beam(run);
		return;
	}
	if(!has_display) {
		output_scan(run, 0, uint16_t(number_of_samples),
		            number_of_samples < 0 ? std::numeric_limits<int32_t>::max() : number_of_samples, nullptr);
		return;
	}
	// The samples and the one scan that shows them go to the display together.
	Display::Scan scan;
	if(number_of_samples < 0) {
		// Already closed, and more than fit a count.
		output_scan(run, 0, uint16_t(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max(), &scan);
		if(Display::Scan *const room = scan_target_->begin_scan()) {
			*room = scan;
			scan_target_->end_scan();
		}
	} else {
		output_scan(run, 0, uint16_t(number_of_samples), number_of_samples, &scan);
		scan_target_->end_data_and_scan(size_t(number_of_samples), scan);
	}
	scan_target_->submit();
}

// MARK: - The stepping loop.

template <bool carries_picture> void CRT::step_line_events(int32_t total, int32_t number_of_samples) {
	Flywheel &line = horizontal_flywheel_;
	const bool has_display = scan_target_ != &Outputs::Display::NullScanTarget::singleton;
	// The field's retrace neither starts nor ends within the run.
	const bool field_is_visible = !vertical_flywheel_.is_in_retrace();
	bool did_output = false;
	// The samples are closed before anything else reaches the display; with the first scan, if that
	// comes first. A count below zero: they are already closed, and more than fit a count.
	bool data_is_open = false;
	if constexpr(carries_picture) {
		if(number_of_samples < 0) {
			number_of_samples = std::numeric_limits<int32_t>::max();
		} else {
			data_is_open = has_display;
		}
	}
	const auto close_data = [&] {
		if(!data_is_open) return;
		data_is_open = false;
		scan_target_->end_data(size_t(number_of_samples));
	};
	const auto offset_at = [&](int32_t remaining) {
		return carries_picture ? uint16_t((int64_t(total - remaining) * number_of_samples) / total) : uint16_t(0);
	};

	int32_t remaining = total;
	while(remaining > 0) {
		// The next event: the end of retrace if the beam is in it and no retrace start comes first, else
		// the retrace start; one that falls exactly at the end of the run is taken in it.
		const bool starts = line.counter >= line.retrace_time || line.expected_next_sync <= line.retrace_time;
		const int32_t limit = starts ? line.expected_next_sync : line.retrace_time;
		const bool event = line.counter + remaining >= limit;
		const int32_t run = event ? std::max(0, limit - line.counter) : remaining;
		if(carries_picture && run > 0 && field_is_visible && !line.is_in_retrace()) {
			did_output = true;
			const uint16_t start_offset = offset_at(remaining), end_offset = offset_at(remaining - run);
			if(!has_display) {
				output_scan(run, start_offset, end_offset, number_of_samples, nullptr);
			} else if(data_is_open) {
				Display::Scan scan;
				output_scan(run, start_offset, end_offset, number_of_samples, &scan);
				data_is_open = false;
				scan_target_->end_data_and_scan(size_t(number_of_samples), scan);
			} else {
				Display::Scan *const room = scan_target_->begin_scan();
				output_scan(run, start_offset, end_offset, number_of_samples, room);
				if(room) scan_target_->end_scan();
			}
		} else {
			move_beam(run);
		}
		remaining -= run;
		if(!event) break;

		// The beam is at the far end of the line as its retrace starts, and back at its start as it ends.
		uint16_t x = 0;
		if(starts) {
			line.counter_before_retrace = line.counter - line.retrace_time;
			line.counter = 0;
			x = uint16_t(std::clamp(line.counter_before_retrace, 0, 65535));
		} else {
			cycles_since_end_of_horizontal_retrace_ = 0;
			levelled_y_ = vertical_position();
			// Keep the phase small; at line starts it stays in 1..denominator, as one whole cycle above
			// zero encodes the same angle.
			const int64_t reduced = phase_numerator_ % phase_denominator_;
			phase_numerator_ = reduced ? reduced : phase_denominator_;
		}
		if(has_display) {
			close_data();
			scan_target_->announce(
			    starts ? Display::Event::BeginHorizontalRetrace : Display::Event::EndHorizontalRetrace,
			    !line.is_in_retrace() && field_is_visible, end_point(offset_at(remaining), x), colour_burst_amplitude_);
		}
		if(starts) {
			phase_alternates_ ^= should_alternate_;
			colour_burst_amplitude_ = 0;
		}
	}
	close_data();
	if(did_output && has_display) scan_target_->submit();
	update_event_distance();
}

void CRT::advance(int number_of_cycles, bool horizontal_sync_requested, bool vertical_sync_requested, SpanType type,
                  int number_of_samples) {
	const int64_t total = int64_t(number_of_cycles) * time_multiplier_;
	if(total <= 0) return;

	// Without a display nothing is told of scans or retraces; the beam, the phase and the framing still
	// move exactly as with one.
	const bool has_display = scan_target_ != &Outputs::Display::NullScanTarget::singleton;
	// A level or data run closes the samples written for it (a count below zero: already closed, and
	// more than fit a count).
	if(type == SpanType::Level || type == SpanType::Data) {
		if(number_of_samples >= 0) {
			if(has_display) scan_target_->end_data(size_t(number_of_samples));
		} else {
			number_of_samples = std::numeric_limits<int32_t>::max();
		}
	}

	const auto offset_at = [&](int64_t remaining) {
		return uint16_t(((total - remaining) * number_of_samples) / total);
	};
	// Where the beam is, which is all that framing needs of a scan the target didn't take.
	const auto position = [&] {
		Display::Scan::EndPoint point{};
		point.x = uint16_t(std::min(horizontal_flywheel_.current_output_position(), 65535));
		point.y = scan_target_preferences_.levelled_scans ? levelled_y_ : vertical_position();
		return point;
	};

	const bool carries_picture = type == SpanType::Level || type == SpanType::Data;
	const auto is_visible = [&] {
		return !horizontal_flywheel_.is_in_retrace() && !vertical_flywheel_.is_in_retrace();
	};

	int64_t remaining = total;
	bool did_output = false;
	while(remaining > 0) {
		// Bounded so that counter + run never overflows; a longer span simply takes more passes.
		const auto proposal = int32_t(std::min<int64_t>(remaining, 1 << 30));
		int32_t vertical_run, run;
		const auto vertical_event = vertical_flywheel_.next_event(proposal, vertical_sync_requested, vertical_run);
		const auto horizontal_event = horizontal_flywheel_.next_event(vertical_run, horizontal_sync_requested, run);
		const bool vertical_event_happens = run == vertical_run ? vertical_event != Flywheel::SyncEvent::None : false;

		const bool is_output_run = carries_picture && run > 0 && is_visible();
		Display::Scan *scan = nullptr;
		Display::Scan::EndPoint start{};
		if(is_output_run) {
			did_output = true;
			scan = has_display ? scan_target_->begin_scan() : nullptr;
			if(scan) {
				start = end_point(offset_at(remaining));
				scan->end_points[0] = start;
				scan->composite_amplitude = colour_burst_amplitude_;
			} else {
				start = position();
			}
		}

		phase_numerator_ += int64_t(run) * phase_increment_;
		cycles_since_end_of_horizontal_retrace_ += run;
		horizontal_flywheel_.apply_event(run, horizontal_event);
		vertical_flywheel_.apply_event(run, vertical_event_happens ? vertical_event : Flywheel::SyncEvent::None);

		// Close the frame before this pass's scan is measured, so that scan counts towards the next.
		if(vertical_event_happens && vertical_event == Flywheel::SyncEvent::StartRetrace) frame_did_end();

		remaining -= run;
		if(is_output_run) {
			const auto end = scan ? end_point(offset_at(remaining)) : position();
			accumulate_framing(start, end, number_of_samples);
			if(scan) {
				scan->end_points[1] = end;
				scan_target_->end_scan();
			}
		}

		if(horizontal_event != Flywheel::SyncEvent::None) {
			if(horizontal_event == Flywheel::SyncEvent::EndRetrace) {
				cycles_since_end_of_horizontal_retrace_ = 0;
				levelled_y_ = vertical_position();

				// Keep the phase small; at line starts it stays in 1..denominator, as one whole cycle
				// above zero encodes the same angle.
				const int64_t reduced = phase_numerator_ % phase_denominator_;
				phase_numerator_ = reduced ? reduced : phase_denominator_;
			}
			if(has_display) {
				scan_target_->announce(horizontal_event == Flywheel::SyncEvent::StartRetrace
				                           ? Display::Event::BeginHorizontalRetrace
				                           : Display::Event::EndHorizontalRetrace,
				                       is_visible(), end_point(offset_at(remaining)), colour_burst_amplitude_);
			}
			if(horizontal_event == Flywheel::SyncEvent::StartRetrace) {
				phase_alternates_ ^= should_alternate_;
				colour_burst_amplitude_ = 0;
			}
		}

		if(vertical_event_happens) {
			if(has_display) {
				scan_target_->announce(vertical_event == Flywheel::SyncEvent::StartRetrace
				                           ? Display::Event::BeginVerticalRetrace
				                           : Display::Event::EndVerticalRetrace,
				                       is_visible(), end_point(offset_at(remaining)), colour_burst_amplitude_);
			}

			if(vertical_event == Flywheel::SyncEvent::EndRetrace && delegate_) {
				++frames_since_last_delegate_call_;
				if(frames_since_last_delegate_call_ == 20) {
					// The delegate may call back in, e.g. to switch between 50 and 60 Hz.
					const int unexpected = vertical_flywheel_.unexpected_syncs;
					vertical_flywheel_.unexpected_syncs = 0;
					delegate_->crt_did_complete_frames(this, 20, unexpected);
					frames_since_last_delegate_call_ = 0;
				}
			}
		}

		horizontal_sync_requested = vertical_sync_requested = false;
	}

	if(did_output && has_display) scan_target_->submit();
	update_event_distance();
}

// MARK: - Framing.

VYBRM_HOT_INLINE void CRT::accumulate_framing(const Display::Scan::EndPoint &start, const Display::Scan::EndPoint &end,
                                              int number_of_samples) {
	++frame_scan_count_;
	const auto extend = [&](Box &box) {
		box.x = std::min(box.x, int32_t(start.x));
		box.width = std::max(box.width, int32_t(end.x) - box.x);
		box.y = std::min(box.y, int32_t(start.y));
		box.height = std::max(box.height, int32_t(end.y) - box.y);
	};
	extend(all_scans_box_);
	if(number_of_samples >= 2) extend(data_box_);
}

void CRT::frame_did_end() {
	const float scale_x = float(modals_.output_scale_x), scale_y = float(modals_.output_scale_y);
	const auto normalise = [&](const Box &box) {
		return Rect(float(box.x) / scale_x, float(box.y) / scale_y, float(box.width) / scale_x,
		            float(box.height) / scale_y);
	};
	const Rect data = normalise(data_box_), all = normalise(all_scans_box_);
	// Level output reaches the edge of the raster; its first line is drawn about its top position, so
	// the area starts a line lower to hold no undrawn strip.
	const Rect picture = framing_includes_levels_
	                         ? Rect(all.x, all.y + framing_tolerance_, all.width, all.height - framing_tolerance_)
	                         : data;

	// Only a frame with real output, taken while the vertical flywheel is locked, says where the picture is.
	if(frame_scan_count_ > 5 && picture.width > 0.05f && picture.height > 0.05f &&
	   std::abs(vertical_flywheel_.last_correction) < vertical_flywheel_.sync_error_window / 250) {
		update_framing(picture, picture, all);
	}

	data_box_ = all_scans_box_ = Box{65536, 65536, 0, 0};
	frame_scan_count_ = 0;
}

float CRT::ease(float t) {
	// A cubic Bezier from (0, 0) to (1, 1), the CSS ease-in-out shape.
	constexpr float x1 = 0.42f, y1 = 0.0f, x2 = 0.58f, y2 = 1.0f;
	const auto curve = [](float p1, float p2, float s) {
		const float a = p1 * s, b = p1 + (p2 - p1) * s, c = p2 + (1.0f - p2) * s;
		const float d = a + (b - a) * s, e = b + (c - b) * s;
		return d + (e - d) * s;
	};

	float lo = 0.0f, hi = 1.0f;
	do {
		const float s = (lo + hi) * 0.5f;
		if(curve(x1, x2, s) > t) {
			hi = s;
		} else {
			lo = s;
		}
	} while(!(hi <= lo + 0.01f));
	return curve(y1, y2, (lo + hi) * 0.5f);
}

Outputs::Display::Rect CRT::interpolated_area() const {
	const float e = ease(float(animation_step_) / 100.0f);
	return Rect(animation_from_.x + (animation_to_.x - animation_from_.x) * e,
	            animation_from_.y + (animation_to_.y - animation_from_.y) * e,
	            animation_from_.width + (animation_to_.width - animation_from_.width) * e,
	            animation_from_.height + (animation_to_.height - animation_from_.height) * e);
}

std::optional<Outputs::Display::Rect> CRT::add_to_history(const Rect &area) {
	recent_areas_[recent_area_index_] = area;
	recent_area_count_ = std::min<size_t>(recent_area_count_, 3) + 1;
	recent_area_index_ = (recent_area_index_ + 1) % recent_areas_.size();
	if(recent_area_count_ < recent_areas_.size()) return std::nullopt;

	const auto within = [&](float a, float b) { return std::abs(a - b) <= framing_tolerance_; };
	const Rect &first = recent_areas_[0];
	for(size_t c = 1; c < recent_areas_.size(); c++) {
		const Rect &other = recent_areas_[c];
		if(!within(other.x, first.x) || !within(other.y, first.y) || !within(other.width, first.width) ||
		   !within(other.height, first.height)) {
			return std::nullopt;
		}
	}

	const auto union_of = [](const Rect *areas, size_t count) {
		float left = areas[0].x, top = areas[0].y;
		float right = areas[0].x + areas[0].width, bottom = areas[0].y + areas[0].height;
		for(size_t c = 1; c < count; c++) {
			left = std::min(left, areas[c].x);
			top = std::min(top, areas[c].y);
			right = std::max(right, areas[c].x + areas[c].width);
			bottom = std::max(bottom, areas[c].y + areas[c].height);
		}
		return Rect(left, top, right - left, bottom - top);
	};

	const Rect stable = union_of(recent_areas_.data(), recent_areas_.size());
	latest_stable_area_ = stable;
	stable_areas_[stable_area_index_] = stable;
	stable_area_count_ = std::min<size_t>(stable_area_count_, stable_areas_.size() - 1) + 1;
	stable_area_index_ = (stable_area_index_ + 1) % stable_areas_.size();
	recent_area_count_ = 0;

	if(stable_area_count_ == stable_areas_.size()) return union_of(stable_areas_.data(), stable_areas_.size());
	return std::nullopt;
}

void CRT::update_framing(Rect measured, Rect data_box, Rect all_scans_box) {
	// Carry on any animation in progress; its last step lands exactly on the target.
	if(animation_step_ <= 99) {
		modals_.visible_area = interpolated_area();
		push_modals();
		++animation_step_;
		if(animation_step_ == 100) animation_from_ = animation_to_;
	}

	// Leave a little margin around what was drawn.
	if(framing_keeps_margin_ || (double(measured.width) < 0.95 && double(measured.height) < 0.95)) {
		const float width = measured.width * 1.02f, height = measured.height * 1.02f;
		measured.x -= (width - measured.width) * 0.5f;
		measured.y -= (height - measured.height) * 0.5f;
		measured.width = width;
		measured.height = height;
	}

	if(!framing_established_) {
		add_to_history(measured);
		if(stable_area_recorded_) return;
		stable_area_recorded_ = stable_area_count_ > 0;
		if(!stable_area_recorded_) return;

		framing_established_ = true;
		if(framing_mode_ == FramingMode::Searching) {
			fixed_area_ = latest_stable_area_;
			// Output that fills its whole raster with data can be fixed; anything else is followed.
			framing_mode_ = data_box == all_scans_box ? FramingMode::Fixed : FramingMode::FollowMeasured;
		}
		return;
	}

	if(const auto long_term = add_to_history(measured)) long_term_area_ = long_term;

	Rect candidate;
	switch(framing_mode_) {
	case FramingMode::Dynamic:
		// Until the long-term average exists, the machine's opening guess is widened at once to take in
		// the first area that held still for a few frames: a machine's first picture is whole from the
		// moment the display has locked to it, rather than cut to the guess for seconds.
		if(long_term_area_) {
			candidate = *long_term_area_;
		} else if(latest_stable_area_ && !dynamic_area_shown_) {
			dynamic_area_shown_ = true;
			const Rect &guess = modals_.visible_area, &seen = *latest_stable_area_;
			const float left = std::min(guess.x, seen.x), top = std::min(guess.y, seen.y);
			const float right = std::max(guess.x + guess.width, seen.x + seen.width);
			const float bottom = std::max(guess.y + guess.height, seen.y + seen.height);
			animation_step_ = 100;
			animation_to_ = animation_from_ = modals_.visible_area = Rect(left, top, right - left, bottom - top);
			push_modals();
			return;
		} else {
			return;
		}
		break;
	case FramingMode::Fixed:
		if(!fixed_area_) return;
		candidate = *fixed_area_;
		break;
	case FramingMode::FollowMeasured:
	case FramingMode::Searching:
		candidate = measured;
		break;
	}
	if(candidate == animation_to_) return;

	if(animation_step_ == 101) {
		// The first framing is immediate.
		animation_step_ = 100;
		animation_to_ = animation_from_ = modals_.visible_area = candidate;
		push_modals();
		return;
	}
	animation_from_ = interpolated_area();
	animation_to_ = candidate;
	animation_step_ = 0;
}

void CRT::set_fixed_framing(Rect area) {
	framing_mode_ = FramingMode::Fixed;
	fixed_area_ = area;
	if(!framing_established_) {
		modals_.visible_area = area;
		push_modals();
	}
}

void CRT::set_dynamic_framing(Rect initial_area, float, float, float, float) {
	// The offsets and reference square callers pass are tuning values this design does not use.
	framing_mode_ = FramingMode::Dynamic;
	if(!framing_established_) {
		modals_.visible_area = animation_to_ = animation_from_ = initial_area;
		push_modals();
	}
	framing_established_ = true;
	animation_step_ = 100;
}

void CRT::settle_framing(const std::function<void()> &step) {
	framing_mode_ = FramingMode::Searching;
	for(int c = 0; c < 999 && framing_mode_ == FramingMode::Searching; c++)
		step();
}

// MARK: - Repeating signals.

CRT::RepeatState CRT::repeat_state() const {
	return RepeatState{
	    horizontal_flywheel_,
	    vertical_flywheel_,
	    cycles_since_end_of_horizontal_retrace_,
	    levelled_y_,
	    is_alternate_line_,
	    phase_alternates_,
	    colour_burst_amplitude_,
	    phase_resets_,
	    frames_since_last_delegate_call_,
	    is_receiving_sync_,
	    is_in_sync_sequence_,
	    vertical_sync_signalled_,
	    sync_charge_,
	    cycles_since_sync_,
	    frame_scan_count_,
	    {float(data_box_.x), float(data_box_.y), float(data_box_.width), float(data_box_.height)},
	    {float(all_scans_box_.x), float(all_scans_box_.y), float(all_scans_box_.width), float(all_scans_box_.height)},
	    framing_mode_,
	    framing_established_,
	    animation_step_,
	    recent_area_index_,
	    recent_area_count_,
	    stable_area_index_,
	    stable_area_count_,
	    modals_.visible_area};
}

void CRT::skip_repeats(int64_t count, int64_t cycles) {
	if(count <= 0 || cycles <= 0) return;
	// The phase is reduced to 1..denominator at each line start and grows with every tick after it; a
	// repeat that leaves the line position unchanged adds the same whole number of ticks each time.
	const int64_t denominator = phase_denominator_;
	const int64_t since_line_start = int64_t(cycles_since_end_of_horizontal_retrace_) * phase_increment_;
	const int64_t at_line_start = phase_numerator_ - since_line_start;
	const int64_t per_repeat =
	    (((cycles % denominator) * time_multiplier_) % denominator * (phase_increment_ % denominator)) % denominator;
	const int64_t skipped = ((count % denominator) * per_repeat) % denominator;
	const int64_t reduced = ((at_line_start % denominator) + skipped) % denominator;
	phase_numerator_ = (reduced ? reduced : denominator) + since_line_start;
}

Outputs::Display::Rect CRT::get_rect_for_area(int first_line_after_sync, int number_of_lines,
                                              int first_cycle_after_sync, int number_of_cycles) const {
	const int64_t line = horizontal_flywheel_.standard_period, line_retrace = horizontal_flywheel_.retrace_time;
	const int64_t frame = vertical_flywheel_.standard_period, frame_retrace = vertical_flywheel_.retrace_time;
	if(!line || line == line_retrace || frame == frame_retrace) return Rect();

	const int64_t start_x = std::max<int64_t>(int64_t(first_cycle_after_sync) * time_multiplier_, line_retrace);
	const int64_t width = std::min<int64_t>(int64_t(number_of_cycles) * time_multiplier_, line - start_x);

	// Two lines of margin above and below.
	int64_t start_y = std::max<int64_t>(int64_t(first_line_after_sync - 2) * line, frame_retrace);
	start_y -= start_y % line;
	int64_t height = std::min<int64_t>(int64_t(number_of_lines + 4) * line, frame - start_y);
	height -= height % line;

	return Rect(float(start_x - line_retrace) / float(line - line_retrace),
	            float(start_y - frame_retrace) / float(frame - frame_retrace),
	            float(width) / float(line - line_retrace), float(height) / float(frame - frame_retrace));
}
