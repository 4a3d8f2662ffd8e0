#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "outputs/CRT/Flywheel.hpp"
#include "outputs/display/DisplayType.hpp"
#include "outputs/display/ScanTarget.hpp"

namespace Outputs::CRT {

class CRT;

// Told every 20 frames how many vertical syncs fell outside the flywheel's window.
struct Delegate {
	virtual void crt_did_complete_frames(CRT *crt, int number_of_frames, int number_of_unexpected_vertical_syncs) = 0;

protected:
	~Delegate() = default;
};

enum class SpanType : int32_t { Sync = 0, Level = 1, Data = 2, Blank = 3, ColourBurst = 4 };

enum class FramingMode : int32_t { Dynamic = 0, Fixed = 1, FollowMeasured = 2, Searching = 3 };

// The raster of a cathode-ray tube. A video chip tells its CRT, run by run, what its output line carried
// (sync, blank, colour burst, a constant level or sampled data); the CRT separates the syncs, keeps the beam
// position with two flywheels and cuts the visible signal into scans for its scan target.
//
// A CRT belongs to the thread that runs its machine: every call, set_scan_target and the modal setters
// included, comes from whoever holds the machine at the time, and takes no lock of its own. What crosses to
// another thread is the scan target's business: a buffering target hands its lines to the renderer itself.
class CRT {
public:
	using Display = Outputs::Display::ScanTarget;
	using Rect = Outputs::Display::Rect;

	CRT(int cycles_per_line, int clocks_per_pixel_divisor, Outputs::Display::VideoStandard standard,
	    Outputs::Display::InputDataType data_type);
	CRT(int cycles_per_line, int clocks_per_pixel_divisor, int height_of_display, int vertical_sync_half_lines,
	    Outputs::Display::InputDataType data_type);
	explicit CRT(Outputs::Display::InputDataType data_type);

	CRT(const CRT &) = delete;
	CRT &operator=(const CRT &) = delete;

	// MARK: Timing.
	void set_timing(int cycles_per_line, int height_of_display, Outputs::Display::ColourSpace colour_space,
	                int colour_cycle_numerator, int colour_cycle_denominator, int vertical_sync_half_lines,
	                bool should_alternate);
	void set_video_standard(int cycles_per_line, Outputs::Display::VideoStandard standard);

	// MARK: Output.
	// A run that crosses no retrace start or end of either timebase moves the beam without the stepping
	// loop; the commonest runs, blanks, levels and data between a line's events, are taken here inline.
	void output_sync(int number_of_cycles);
	void output_blank(int number_of_cycles) {
		const int64_t ticks = int64_t(number_of_cycles) * time_multiplier_;
		if(number_of_cycles > 0 && ticks < ticks_to_next_event_) {
			count_time_since_sync(number_of_cycles);
			is_receiving_sync_ = false;
			move_beam(int32_t(ticks));
			return;
		}
		output_blank_span(number_of_cycles);
	}
	// Shows the one sample written since the last begin_data for the whole run.
	void output_level(int number_of_cycles) {
		const int64_t ticks = int64_t(number_of_cycles) * time_multiplier_;
		if(number_of_cycles > 0 && ticks < ticks_to_next_event_) {
			count_time_since_sync(number_of_cycles);
			is_receiving_sync_ = false;
			output_clear_run(int32_t(ticks), 1);
			return;
		}
		output_level_span(number_of_cycles);
	}
	// Takes a one-sample buffer, stores value there if one was given and shows it for the whole run.
	template <typename SampleT> void output_level(int number_of_cycles, SampleT value) {
		if(uint8_t *const target = begin_data(1, 1)) memcpy(target, &value, sizeof(value));
		output_level(number_of_cycles);
	}
	// Spreads number_of_samples samples, written since the last begin_data, evenly over the run.
	void output_data(int number_of_cycles, size_t number_of_samples) {
		const int64_t ticks = int64_t(number_of_cycles) * time_multiplier_;
		if(number_of_cycles > 0 && ticks < ticks_to_next_event_ &&
		   number_of_samples <= size_t(std::numeric_limits<int32_t>::max())) {
			count_time_since_sync(number_of_cycles);
			is_receiving_sync_ = false;
			output_clear_run(int32_t(ticks), int32_t(number_of_samples));
			return;
		}
		output_data_span(number_of_cycles, number_of_samples);
	}
	void output_colour_burst(int number_of_cycles, uint8_t phase, bool is_alternate_line, uint8_t amplitude);
	void output_default_colour_burst(int number_of_cycles, uint8_t amplitude);

	// Room for the samples of the next data or level run, or null; write nothing when null.
	uint8_t *begin_data(size_t required_length, size_t required_alignment = 1) {
		return scan_target_->begin_data(required_length, required_alignment);
	}

	void set_colour_phase(float fraction);
	// Mode 1 keeps each burst's quadrant but replaces its position within it; any other mode cancels.
	void set_colour_burst_phase_override(int mode, float phase);

	// MARK: Modals.
	void set_display_type(Outputs::Display::DisplayType type);
	Outputs::Display::DisplayType get_display_type() const { return modals_.display_type; }
	void set_input_data_type(Outputs::Display::InputDataType type);
	void set_unit_phase_offset(float offset);
	void set_brightness(float brightness);
	void set_aspect_ratio(float ratio);

	void set_scan_target(Outputs::Display::ScanTarget *target);
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }
	Outputs::Display::ScanStatus get_scan_status() const;

	// MARK: Framing.
	void set_fixed_framing(Rect area);
	void set_dynamic_framing(Rect initial_area, float offset_x, float offset_y, float reference_size,
	                         float reference_weight);
	void settle_framing(const std::function<void()> &step);
	// Whether level output (a machine's border) frames as picture, as a television shows it; by
	// default only sampled data does.
	void set_framing_includes_levels(bool includes) { framing_includes_levels_ = includes; }
	// Whether the margin left around a measured picture stays however much of the raster the picture
	// fills. By default a picture of 95% or more is taken as the raster filled to its edges and given none;
	// a machine whose programs choose their own picture height, tall ones included, keeps it, so that its
	// first and last lines are shown whole.
	void set_framing_keeps_margin(bool keeps) { framing_keeps_margin_ = keeps; }
	Rect get_rect_for_area(int first_line_after_sync, int number_of_lines, int first_cycle_after_sync,
	                       int number_of_cycles) const;

	// MARK: Repeating signals.
	// Everything a stretch of input moves on but the colour subcarrier's phase, which only accumulates
	// while no colour burst or explicit phase resets it. A machine that gives the same stretch (a whole
	// frame, say) again and again finds this the same after two of them once the CRT has locked to it;
	// every further repeat then leaves it the same again, and `skip_repeats` passes over them.
	struct RepeatState {
		Flywheel horizontal, vertical;
		int32_t cycles_since_end_of_horizontal_retrace;
		uint16_t levelled_y;
		bool is_alternate_line, phase_alternates;
		uint8_t colour_burst_amplitude;
		uint32_t phase_resets;
		int32_t frames_since_last_delegate_call;
		bool is_receiving_sync, is_in_sync_sequence, vertical_sync_signalled;
		int32_t sync_charge, cycles_since_sync;
		int32_t frame_scan_count;
		float data_box[4], all_scans_box[4];
		FramingMode framing_mode;
		bool framing_established;
		int32_t animation_step;
		size_t recent_area_index, recent_area_count, stable_area_index, stable_area_count;
		Rect visible_area;

		bool operator==(const RepeatState &) const = default;
	};
	RepeatState repeat_state() const;
	// Leaves the CRT as `count` more repeats of `cycles` input cycles each would, when repeat_state() was
	// the same before and after the last one given: only the subcarrier's phase moves.
	void skip_repeats(int64_t count, int64_t cycles);

	// MARK: Inspection, for tests and diagnostics.
	const Display::Modals &modals() const { return modals_; }
	const Flywheel &horizontal_flywheel() const { return horizontal_flywheel_; }
	const Flywheel &vertical_flywheel() const { return vertical_flywheel_; }
	int32_t time_multiplier() const { return time_multiplier_; }
	int32_t vertical_sync_threshold() const { return vertical_sync_threshold_; }
	int32_t vertical_output_divider() const { return vertical_output_divider_; }
	FramingMode framing_mode() const { return framing_mode_; }
	bool framing_established() const { return framing_established_; }

	// The ease-in-out curve by which the visible area moves; public so its shape can be checked.
	static float ease(float t);

private:
	void common_setup(Outputs::Display::InputDataType data_type, int clocks_per_pixel_divisor);
	// The slow paths of the output operations: runs that cross an event, or are empty.
	void output_blank_span(int number_of_cycles);
	void output_level_span(int number_of_cycles);
	void output_data_span(int number_of_cycles, size_t number_of_samples);
	void output_burst(int number_of_cycles, uint8_t phase, uint8_t amplitude);
	// Moves the beam over a run once the sync separator has seen it: inline if it crosses nothing, through
	// the horizontal flywheel alone if it crosses only line events, else through the stepping loop.
	template <bool carries_picture> void run_beam(int number_of_cycles, int32_t number_of_samples);
	// A level or data run that crosses no retrace start or end: at most one scan, made without the stepping
	// loop.
	void output_clear_run(int32_t ticks, int32_t number_of_samples);
	// A pass that starts outside both retraces and crosses no event, though it may end at a line's retrace
	// start: moves the beam by `run` ticks, measures it for framing and, given room, fills in its scan.
	void output_scan(int32_t run, uint16_t start_offset, uint16_t end_offset, int32_t number_of_samples,
	                 Display::Scan *scan);

	// More than a quarter line without sync ends a sync sequence; shorter gaps are the serrations of a
	// vertical sync and count towards it. Outside a sequence there is nothing to end or charge: its end
	// clears the charge and the vertical sync with it, and only a sync starts another.
	void count_time_since_sync(int32_t cycles) {
		cycles_since_sync_ = int32_t(std::min<int64_t>(int64_t(cycles_since_sync_) + cycles, cycles_per_line_ + 1));
		if(!is_in_sync_sequence_) return;
		if(cycles_since_sync_ > (cycles_per_line_ >> 2)) {
			sync_charge_ = 0;
			is_in_sync_sequence_ = false;
			vertical_sync_signalled_ = false;
		} else if(!vertical_sync_signalled_) {
			sync_charge_ += cycles;
		}
	}

	// Moves the beam by fewer ticks than remain to the next event of either flywheel.
	void move_beam(int32_t ticks) {
		phase_numerator_ += int64_t(ticks) * phase_increment_;
		cycles_since_end_of_horizontal_retrace_ += ticks;
		horizontal_flywheel_.counter += ticks;
		vertical_flywheel_.counter += ticks;
		ticks_to_next_event_ -= ticks;
	}
	// Recomputed whenever a flywheel's counter crosses an event or a sync moves its expectation.
	void update_event_distance() {
		const auto distance = [](const Flywheel &flywheel) {
			const bool starts_next =
			    flywheel.counter >= flywheel.retrace_time || flywheel.expected_next_sync <= flywheel.retrace_time;
			return (starts_next ? flywheel.expected_next_sync : flywheel.retrace_time) - flywheel.counter;
		};
		ticks_to_next_event_ = std::min(distance(horizontal_flywheel_), distance(vertical_flywheel_));
	}
	void advance(int number_of_cycles, bool horizontal_sync_requested, bool vertical_sync_requested, SpanType type,
	             int number_of_samples);
	// A run that crosses line retrace starts or ends but no event of the vertical timebase: the stepping
	// loop's passes, with only the horizontal flywheel to ask.
	template <bool carries_picture> void step_line_events(int32_t ticks, int32_t number_of_samples);
	Display::Scan::EndPoint end_point(uint16_t data_offset) const;
	// The same, given the horizontal position.
	Display::Scan::EndPoint end_point(uint16_t data_offset, uint16_t x) const;
	uint16_t vertical_position() const;
	void push_modals();
	// Stores one field, then passes the whole record on.
	template <typename T> void set_modal(T Display::Modals::*field, T value) {
		modals_.*field = value;
		push_modals();
	}

	// Framing. Beam positions are whole numbers below 2^16, so the box is kept in integers.
	struct Box {
		int32_t x, y, width, height;
	};
	void accumulate_framing(const Display::Scan::EndPoint &start, const Display::Scan::EndPoint &end,
	                        int number_of_samples);
	void frame_did_end();
	void update_framing(Rect measured, Rect data_box, Rect all_scans_box);
	std::optional<Rect> add_to_history(const Rect &area);
	Rect interpolated_area() const;

	// MARK: Timebases.
	Flywheel horizontal_flywheel_, vertical_flywheel_;
	// Ticks the beam can move before either flywheel reaches its next retrace start or end; a run of fewer
	// crosses none, and can skip the stepping loop.
	int32_t ticks_to_next_event_ = 0;
	int32_t time_multiplier_ = 0;
	int32_t vertical_output_divider_ = 1;

	// MARK: Colour subcarrier, in colour cycles times phase_denominator_.
	int64_t phase_numerator_ = 0;
	int64_t phase_increment_ = 1;
	int64_t phase_denominator_ = 1;
	bool is_alternate_line_ = false, should_alternate_ = false, phase_alternates_ = false;
	int32_t cycles_since_end_of_horizontal_retrace_ = 0; // Ticks.
	uint8_t colour_burst_amplitude_ = 30;
	int32_t colour_burst_phase_override_ = 255;
	uint32_t phase_resets_ = 0; // bursts and explicit phases taken, which end a repeat
	uint16_t levelled_y_ = 0;

	// MARK: Frame statistics.
	Delegate *delegate_ = nullptr;
	int32_t frames_since_last_delegate_call_ = 0;

	// MARK: Sync separator, in input cycles.
	bool is_receiving_sync_ = false;
	bool is_in_sync_sequence_ = false;
	bool vertical_sync_signalled_ = false;
	int32_t vertical_sync_threshold_ = 0;
	int32_t sync_charge_ = 0;
	int32_t cycles_since_sync_ = 0;
	int32_t cycles_per_line_ = 1;

	// MARK: Scan target.
	Outputs::Display::ScanTarget *scan_target_ = &Outputs::Display::NullScanTarget::singleton;
	Display::Modals modals_;

	struct ScanTargetPreferences final : public Display::Delegate {
		void receive_preferences(const Display::Preferences &preferences) override {
			levelled_scans = preferences.levelled_scans_a && preferences.levelled_scans_b;
		}
		bool levelled_scans = false;
	} scan_target_preferences_;

	// MARK: Framing state.
	FramingMode framing_mode_ = FramingMode::Searching;
	bool framing_established_ = false;
	Box data_box_{0, 0, 1, 1};
	Box all_scans_box_{0, 0, 1, 1};
	int32_t frame_scan_count_ = 0;
	Rect animation_from_, animation_to_;
	int32_t animation_step_ = 101; // 101: no animation has ever run.

	std::array<Rect, 4> recent_areas_{};
	size_t recent_area_index_ = 0, recent_area_count_ = 0;
	std::array<Rect, 150> stable_areas_{};
	size_t stable_area_index_ = 0, stable_area_count_ = 0;
	std::optional<Rect> latest_stable_area_;
	bool stable_area_recorded_ = false;
	std::optional<Rect> long_term_area_;
	bool dynamic_area_shown_ = false; // dynamic framing has shown its first stable area
	std::optional<Rect> fixed_area_;
	float framing_tolerance_ = 0.0f;
	bool framing_includes_levels_ = false;
	bool framing_keeps_margin_ = false;
};

// Decides, from the CRT's reports, whether the machine is producing vertical syncs at a rate the CRT's
// timing does not expect; machines with a 50/60 Hz choice switch timing when told.
template <typename T> class CRTFrequencyMismatchWarner final : public Delegate {
public:
	explicit CRTFrequencyMismatchWarner(T &receiver) : receiver_(receiver) {}

	void crt_did_complete_frames(CRT *, int number_of_frames, int number_of_unexpected_vertical_syncs) override {
		const int32_t count_before = report_count_;
		reports_[size_t(report_count_ % 4)] = Report{number_of_frames, number_of_unexpected_vertical_syncs};
		++report_count_;
		if(count_before < 5) return;

		int32_t frames = 0, unexpected = 0;
		for(const auto &report : reports_) {
			frames += report.frames;
			unexpected += report.unexpected_syncs;
		}
		if(unexpected >= frames >> 1) {
			reports_.fill(Report{});
			receiver_.on_crt_frequency_mismatch();
		}
	}

private:
	struct Report {
		int32_t frames = 0, unexpected_syncs = 0;
	};
	T &receiver_;
	int32_t report_count_ = 0;
	std::array<Report, 4> reports_{};
};

} // namespace Outputs::CRT
