#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "RecordingScanTarget.hpp"
#include "outputs/CRT/CRT.hpp"

using Outputs::CRT::CRT;
using Outputs::Display::InputDataType;
using Outputs::Display::VideoStandard;
using Event = Outputs::Display::ScanTarget::Event;

namespace {

// Feeds a CRT a television-like signal, line by line, keeping the recorder's clock in input cycles.
struct SignalSource {
	CRT &crt;
	RecordingScanTarget &target;
	int line_length;
	int64_t clock = 0;

	void run(void (CRT::*operation)(int), int cycles) {
		target.now = clock;
		(crt.*operation)(cycles);
		clock += cycles;
	}
	void data(int cycles, size_t samples) {
		target.now = clock;
		crt.begin_data(samples, 1);
		crt.output_data(cycles, samples);
		clock += cycles;
	}

	// Sync, back porch, an optional colour burst, picture and front porch.
	void line(bool with_sync = true, int burst_start = -1, uint8_t burst_amplitude = 0) {
		const int sync = line_length * 75 / 1024, porch = line_length / 10;
		const int picture = line_length * 3 / 4;
		if(with_sync) {
			run(&CRT::output_sync, sync);
		} else {
			run(&CRT::output_blank, sync);
		}
		int used = sync;
		if(burst_start >= 0) {
			run(&CRT::output_blank, burst_start - used);
			target.now = clock;
			crt.output_default_colour_burst(20, burst_amplitude);
			clock += 20;
			used = burst_start + 20;
		}
		run(&CRT::output_blank, sync + porch - used);
		data(picture, size_t(picture / 2));
		run(&CRT::output_blank, line_length - sync - porch - picture);
	}

	// Broad pulses for a whole line: two serrated half-lines of sync.
	void vertical_sync_line() {
		const int gap = line_length * 37 / 1024;
		run(&CRT::output_sync, line_length / 2 - gap);
		run(&CRT::output_blank, gap);
		run(&CRT::output_sync, line_length - line_length / 2 - gap);
		run(&CRT::output_blank, gap);
	}

	void field(int lines, bool with_syncs = true) {
		for(int c = 0; c < lines; c++) {
			if(with_syncs && c < 3) {
				vertical_sync_line();
			} else {
				line(with_syncs);
			}
		}
	}
};

} // namespace

TEST(CRTTiming, NumericExamples) {
	RecordingScanTarget target;
	CRT pal(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	pal.set_scan_target(&target);
	EXPECT_EQ(pal.time_multiplier(), 61);
	const auto &h = pal.horizontal_flywheel();
	EXPECT_EQ(h.standard_period, 62464);
	EXPECT_EQ(h.retrace_time, 6832);
	EXPECT_EQ(h.sync_error_window, 1952);
	const auto &v = pal.vertical_flywheel();
	EXPECT_EQ(v.standard_period, 312 * 62464);
	EXPECT_EQ(v.retrace_time, 8 * 62464);
	EXPECT_EQ(v.sync_error_window, 312 * 62464 / 8);
	EXPECT_EQ(pal.vertical_output_divider(), 290);
	EXPECT_EQ(pal.vertical_sync_threshold(), 1536);

	ASSERT_FALSE(target.modals.empty());
	const auto &modals = target.modals.back();
	EXPECT_EQ(modals.output_scale_x, 55632);
	EXPECT_EQ(modals.output_scale_y, 65479);
	EXPECT_EQ(modals.expected_vertical_lines, 312);
	EXPECT_EQ(modals.composite_colour_space, Outputs::Display::ColourSpace::YUV);
	EXPECT_FLOAT_EQ(modals.intended_gamma, 2.8f);
	EXPECT_EQ(modals.visible_area, Outputs::Display::Rect(0.05f, 0.05f, 0.9f, 0.9f));

	// Field timing in input cycles; the position runs from negative in retrace to 1 at the field's end.
	auto status = pal.get_scan_status();
	EXPECT_DOUBLE_EQ(status.field_duration, 312.0 * 1024);
	EXPECT_DOUBLE_EQ(status.retrace_duration, 8.0 * 1024);
	EXPECT_DOUBLE_EQ(status.field_duration_gradient, 0.0);
	EXPECT_FLOAT_EQ(status.current_position, -8.0f / 304);
	pal.output_blank(160 * 1024);
	EXPECT_FLOAT_EQ(pal.get_scan_status().current_position, 152.0f / 304);

	CRT ntsc(1365, 4, VideoStandard::NTSC60, InputDataType::RED8_GREEN8_BLUE8);
	EXPECT_EQ(ntsc.time_multiplier(), 46);
	EXPECT_EQ(ntsc.horizontal_flywheel().standard_period, 62790);
	EXPECT_EQ(ntsc.vertical_sync_threshold(), 2730);
	EXPECT_EQ(ntsc.modals().expected_vertical_lines, 262);

	// The placeholder timing has a negative threshold: any sync at all is a vertical sync.
	CRT placeholder(InputDataType::LUMINANCE1);
	EXPECT_LT(placeholder.vertical_sync_threshold(), 0);
}

TEST(CRTTiming, FlywheelWindowIsStrict) {
	using Outputs::CRT::Flywheel;
	struct Case {
		int32_t counter;
		bool expected;
	};
	for(const auto &c : {Case{1951, true}, Case{1952, false}, Case{62464 - 1952, false}, Case{62464 - 1951, true}}) {
		Flywheel flywheel(62464, 6832, 1952);
		flywheel.counter = c.counter;
		int32_t run;
		flywheel.next_event(1, true, run);
		EXPECT_EQ(flywheel.unexpected_syncs, c.expected ? 0 : 1) << "sync at " << c.counter;
	}

	// A run that would both end retrace and reach the expected sync starts the retrace.
	Flywheel flywheel(1000, 100, 50);
	flywheel.expected_next_sync = 80;
	flywheel.counter = 10;
	int32_t run;
	EXPECT_EQ(flywheel.next_event(500, false, run), Flywheel::SyncEvent::StartRetrace);
	EXPECT_EQ(run, 70);
	flywheel.counter = 90;
	EXPECT_EQ(flywheel.next_event(500, false, run), Flywheel::SyncEvent::StartRetrace);
	EXPECT_EQ(run, 0);
}

// A synthetic television signal of each standard, started in phase with the CRT and a third of a field out
// of it: the raster must lock within a few fields and then retrace once per field, with the field's line
// count between vertical retraces. The flywheel's correction halves each error, so after pulling in from
// far out of phase the period rings for a while (by several lines at first) as it settles; in phase it is
// exact to a line or two from the start.
TEST(CRTSync, LocksToPALAndNTSC) {
	struct Standard {
		VideoStandard standard;
		int line_length, lines, lead_in;
		int lock_fields;
		int field_tolerance, total_tolerance; // In lines.
	};
	for(const auto &s : {Standard{VideoStandard::PAL50, 1024, 312, 0, 2, 2, 1},
	                     Standard{VideoStandard::PAL50, 1024, 312, 100, 10, 8, 8},
	                     Standard{VideoStandard::NTSC60, 1365, 262, 0, 2, 2, 1},
	                     Standard{VideoStandard::NTSC60, 1365, 262, 90, 10, 8, 8}}) {
		SCOPED_TRACE(testing::Message() << s.lines << " lines, lead-in " << s.lead_in);
		RecordingScanTarget target;
		CRT crt(s.line_length, 1, s.standard, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		SignalSource source{crt, target, s.line_length};

		for(int c = 0; c < s.lead_in; c++)
			source.line();
		const int LockFields = s.lock_fields, Fields = s.lock_fields + 16;
		int unexpected_after_lock = 0;
		int64_t lock_time = 0;
		for(int field = 0; field < Fields; field++) {
			if(field == LockFields) {
				unexpected_after_lock = crt.vertical_flywheel().unexpected_syncs;
				lock_time = source.clock + int64_t(s.line_length) * s.lines / 2;
			}
			source.field(s.lines);
		}
		// Every vertical sync after the first few fields falls inside the flywheel's window.
		EXPECT_EQ(crt.vertical_flywheel().unexpected_syncs, unexpected_after_lock);

		std::vector<int64_t> starts;
		for(const auto time : target.times_of(Event::BeginVerticalRetrace))
			if(time >= lock_time) starts.push_back(time);
		EXPECT_EQ(starts.size(), size_t(Fields - LockFields - 1));

		// Event times are those of the span in which they fell; a span is at most a broad pulse.
		const int64_t field_length = int64_t(s.line_length) * s.lines;
		for(size_t c = 1; c < starts.size(); c++) {
			EXPECT_NEAR(double(starts[c] - starts[c - 1]), double(field_length),
			            (s.field_tolerance + 0.5) * s.line_length)
			    << c;
		}
		EXPECT_NEAR(double(starts.back() - starts.front()), double(field_length * int64_t(starts.size() - 1)),
		            (s.total_tolerance + 0.5) * s.line_length);

		// Lines between vertical retraces: the field's count, give or take the ringing.
		const auto lines = target.counts_between(Event::BeginHorizontalRetrace, Event::BeginVerticalRetrace);
		ASSERT_GE(lines.size(), size_t(Fields - LockFields));
		int total = 0;
		for(size_t c = lines.size() - size_t(Fields - LockFields - 2); c < lines.size(); c++) {
			EXPECT_NEAR(lines[c], s.lines, s.field_tolerance) << c;
			total += lines[c];
		}
		EXPECT_NEAR(total, s.lines * (Fields - LockFields - 2), s.total_tolerance);

		// Horizontally locked: each line's retrace starts at its sync, so in the front porch span just
		// before it (time stamps are those of the span's start) or in the sync span itself.
		const auto line_starts = target.times_of(Event::BeginHorizontalRetrace);
		const int64_t front_porch =
		    s.line_length - s.line_length * 75 / 1024 - s.line_length / 10 - s.line_length * 3 / 4;
		for(size_t c = line_starts.size() - 50; c < line_starts.size(); c++) {
			const int64_t line_phase = line_starts[c] % s.line_length;
			EXPECT_TRUE(line_phase == 0 || line_phase == s.line_length - front_porch) << line_phase;
		}
	}
}

TEST(CRTSync, FreeRunsAtStandardPeriodsWithoutSync) {
	for(const auto &[standard, line_length, lines] :
	    {std::tuple{VideoStandard::PAL50, 1024, 312}, std::tuple{VideoStandard::NTSC60, 1365, 262}}) {
		RecordingScanTarget target;
		CRT crt(line_length, 1, standard, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		SignalSource source{crt, target, line_length};
		// Small steps so that event times are exact to within a step.
		for(int64_t c = 0; c < int64_t(line_length) * lines * 5; c += 8)
			source.run(&CRT::output_blank, 8);

		const auto starts = target.times_of(Event::BeginVerticalRetrace);
		ASSERT_EQ(starts.size(), 5u);
		for(size_t c = 1; c < starts.size(); c++)
			EXPECT_NEAR(double(starts[c] - starts[c - 1]), double(line_length * lines), 8);
		const auto line_starts = target.times_of(Event::BeginHorizontalRetrace);
		for(size_t c = 1; c < line_starts.size(); c++)
			EXPECT_NEAR(double(line_starts[c] - line_starts[c - 1]), line_length, 8);
		EXPECT_EQ(crt.vertical_flywheel().unexpected_syncs, 0);
	}
}

namespace {

struct MismatchReceiver {
	int mismatches = 0;
	CRT *switch_to_60Hz = nullptr; // As a machine with a 50/60 Hz choice does, from inside the report.
	void on_crt_frequency_mismatch() {
		++mismatches;
		if(switch_to_60Hz) switch_to_60Hz->set_video_standard(1024, VideoStandard::PAL60);
	}
};

// Counts reports so the test can see which one triggered the warner.
struct CountingDelegate final : public Outputs::CRT::Delegate {
	Outputs::CRT::CRTFrequencyMismatchWarner<MismatchReceiver> warner;
	MismatchReceiver &receiver;
	int reports = 0;
	int report_of_first_mismatch = 0;
	std::vector<int> frames;

	explicit CountingDelegate(MismatchReceiver &r) : warner(r), receiver(r) {}
	void crt_did_complete_frames(CRT *crt, int number_of_frames, int unexpected) override {
		++reports;
		frames.push_back(number_of_frames);
		warner.crt_did_complete_frames(crt, number_of_frames, unexpected);
		if(receiver.mismatches && !report_of_first_mismatch) report_of_first_mismatch = reports;
	}
};

} // namespace

TEST(CRTSync, FrequencyMismatchWarnerFiresOnSixthReport) {
	struct Case {
		int stream_lines;
		int expected_first_report; // 0: never.
	};
	for(const auto &c : {Case{262, 6}, Case{312, 0}}) {
		SCOPED_TRACE(c.stream_lines);
		RecordingScanTarget target;
		CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		MismatchReceiver receiver;
		CountingDelegate delegate(receiver);
		crt.set_delegate(&delegate);
		SignalSource source{crt, target, 1024};
		for(int field = 0; field < 200; field++)
			source.field(c.stream_lines);

		ASSERT_GE(delegate.reports, 7);
		for(const int frames : delegate.frames)
			EXPECT_EQ(frames, 20);
		EXPECT_EQ(delegate.report_of_first_mismatch, c.expected_first_report);
	}

	// A receiver that retimes the CRT from within the report (so the CRT must not hold its lock around it)
	// is not told again once the timing matches.
	RecordingScanTarget target;
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	crt.set_scan_target(&target);
	MismatchReceiver receiver;
	receiver.switch_to_60Hz = &crt;
	Outputs::CRT::CRTFrequencyMismatchWarner<MismatchReceiver> warner(receiver);
	crt.set_delegate(&warner);
	SignalSource source{crt, target, 1024};
	for(int field = 0; field < 600; field++)
		source.field(262);
	EXPECT_EQ(receiver.mismatches, 1);
	EXPECT_EQ(crt.modals().expected_vertical_lines, 262);
}

TEST(CRTOutput, DataSpanCutByRetrace) {
	RecordingScanTarget target;
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	crt.set_scan_target(&target);
	SignalSource source{crt, target, 1024};
	// Free-running from a retrace start: the next horizontal retrace starts 1024 cycles in.
	source.run(&CRT::output_blank, 20 * 1024 + 824);
	target.scans.clear();
	source.data(400, 100);

	ASSERT_EQ(target.scans.size(), 2u);
	EXPECT_EQ(target.scans[0].end_points[0].data_offset, 0);
	EXPECT_EQ(target.scans[0].end_points[1].data_offset, 50);
	// Retrace lasts 112 cycles; the rest resumes proportionally, skipping the samples retrace swallowed.
	EXPECT_EQ(target.scans[1].end_points[0].data_offset, 78);
	EXPECT_EQ(target.scans[1].end_points[1].data_offset, 100);
	EXPECT_LT(target.scans[1].end_points[0].x, 100);
	EXPECT_GT(target.scans[0].end_points[1].x, 55000);
}

TEST(CRTOutput, ColourBurstGate) {
	struct Case {
		int burst_start;
		uint8_t amplitude;
		uint8_t expected;
	};
	// The gate is the first 3/16 of a line from retrace start: 192 cycles of 1024.
	for(const auto &c : {Case{-1, 0, 0}, Case{120, 60, 30}, Case{200, 60, 0}}) {
		RecordingScanTarget target;
		CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		SignalSource source{crt, target, 1024};
		for(int line = 0; line < 400; line++)
			source.line(true, c.burst_start, c.amplitude);
		target.scans.clear();
		source.line(true, c.burst_start, c.amplitude);
		ASSERT_FALSE(target.scans.empty());
		for(const auto &scan : target.scans)
			EXPECT_EQ(scan.composite_amplitude, c.expected) << c.burst_start;
	}
}

TEST(CRTFraming, EaseCurve) {
	EXPECT_NEAR(CRT::ease(0.0f), 0.0000457f, 1e-6f);
	EXPECT_NEAR(CRT::ease(0.5f), 0.5058593f, 1e-6f);
	EXPECT_NEAR(CRT::ease(1.0f), 0.9999543f, 1e-6f);
}

TEST(CRTFraming, SearchingSettlesOnMeasuredArea) {
	RecordingScanTarget target;
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	crt.set_scan_target(&target);
	SignalSource source{crt, target, 1024};
	crt.settle_framing([&] { source.field(312); });

	EXPECT_TRUE(crt.framing_established());
	// Everything visible is data, so the measured area is fixed rather than followed.
	EXPECT_EQ(crt.framing_mode(), Outputs::CRT::FramingMode::Fixed);
	for(int field = 0; field < 4; field++)
		source.field(312);

	// Picture runs from 17.5% to 92.5% of each line, as measured from the end of retrace.
	const auto area = target.modals.back().visible_area;
	const float line_start = (0.175f * 62464 - 6832) / 55632, line_end = (0.925f * 62464 - 6832) / 55632;
	// The area is taller than 0.95, so it is not grown by the usual margin.
	EXPECT_NEAR(area.x, line_start, 0.005f);
	EXPECT_NEAR(area.width, line_end - line_start, 0.005f);
	EXPECT_GT(area.height, 0.95f);
	EXPECT_LT(area.y, 0.02f);
}

TEST(CRTFraming, FixedFramingAppliesAtOnceThenAnimates) {
	RecordingScanTarget target;
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	crt.set_scan_target(&target);
	const Outputs::Display::Rect first(0.1f, 0.1f, 0.8f, 0.8f), second(0.2f, 0.2f, 0.6f, 0.6f);
	crt.set_fixed_framing(first);
	EXPECT_EQ(target.modals.back().visible_area, first);

	SignalSource source{crt, target, 1024};
	// Frames are measured only once the vertical flywheel has stopped ringing.
	for(int field = 0; field < 200 && !crt.framing_established(); field++)
		source.field(312);
	ASSERT_TRUE(crt.framing_established());
	for(int field = 0; field < 4; field++)
		source.field(312);
	EXPECT_EQ(target.modals.back().visible_area, first);

	// Established: the change is eased over the next hundred measured frames, one modal update each.
	crt.set_fixed_framing(second);
	EXPECT_EQ(target.modals.back().visible_area, first);
	const size_t before = target.modals.size();
	for(int field = 0; field < 1000 && target.modals.size() < before + 50; field++)
		source.field(312);
	ASSERT_EQ(target.modals.size(), before + 50);
	EXPECT_NEAR(target.modals.back().visible_area.x, 0.1f + 0.1f * CRT::ease(0.49f), 1e-6f);
	EXPECT_GT(target.modals.back().visible_area.x, 0.14f);
	EXPECT_LT(target.modals.back().visible_area.x, 0.16f);

	for(int field = 0; field < 1000 && target.modals.size() < before + 100; field++)
		source.field(312);
	for(int field = 0; field < 20; field++)
		source.field(312);
	ASSERT_EQ(target.modals.size(), before + 100);
	const auto last = target.modals.back().visible_area;
	EXPECT_NEAR(last.x, second.x, 1e-4f);
	EXPECT_NEAR(last.y, second.y, 1e-4f);
	EXPECT_NEAR(last.width, second.width, 1e-4f);
	EXPECT_NEAR(last.height, second.height, 1e-4f);
}

// A non-sync gap of a quarter line keeps a vertical sync's serrations together; one cycle more splits it.
TEST(CRTSync, SerrationGapLimit) {
	for(const auto &[gap, expect_vertical] : {std::pair{256, true}, std::pair{257, false}}) {
		RecordingScanTarget target;
		CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		// Half a frame of blank, so that any vertical sync now is far outside the window.
		crt.output_blank(156 * 1024);
		crt.output_sync(1000);
		crt.output_blank(gap);
		crt.output_sync(600); // 1856 cycles of charge against a threshold of 1536, if the gap is forgiven.
		EXPECT_EQ(crt.vertical_flywheel().unexpected_syncs, expect_vertical ? 1 : 0) << gap;
	}
}

// The phase a colour burst sets, as seen in the composite angle of the scan that follows it: 64 units per
// colour cycle, advanced by the time since the burst began, negated on an alternate line unless an override
// is in force.
TEST(CRTOutput, ColourBurstPhase) {
	struct Case {
		int override_mode;
		bool alternate;
		double base; // 64ths of a colour cycle set by a burst of phase 0x47.
		int sign;
	};
	for(const auto &c : {Case{0, false, 0x47 / 4.0, 1}, Case{1, false, 0x40 / 4.0, 1}, Case{0, true, 0x47 / 4.0, -1},
	                     Case{1, true, 0x40 / 4.0, 1}}) {
		RecordingScanTarget target;
		CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
		crt.set_scan_target(&target);
		crt.set_colour_burst_phase_override(c.override_mode, 0.0f);
		crt.output_blank(20 * 1024); // Into the picture, at a line start.
		crt.output_sync(75);         // A horizontal sync clears the line's burst.
		crt.output_blank(20);
		constexpr int BurstLength = 40;
		crt.output_colour_burst(BurstLength, 0x47, c.alternate, 120);
		target.scans.clear();
		crt.begin_data(1, 1);
		crt.output_level(200);
		ASSERT_FALSE(target.scans.empty());

		const double cycles_per_input_cycle = 709379.0 / 2500.0 / 1024.0;
		const double expected = c.sign * (c.base + 64.0 * cycles_per_input_cycle * BurstLength);
		const int angle = target.scans[0].end_points[0].composite_angle;
		EXPECT_NEAR(std::remainder(angle - expected, 64.0), 0.0, 1.0)
		    << "mode " << c.override_mode << " alternate " << c.alternate << ": " << angle << " vs " << expected;
		EXPECT_EQ(target.scans[0].composite_amplitude, 60);
		// A one-sample level spans data offsets 0 to at most 1.
		EXPECT_EQ(target.scans[0].end_points[0].data_offset, 0);
		EXPECT_LE(target.scans.back().end_points[1].data_offset, 1);
	}
}

// A machine's description of its picture in lines and cycles after sync, as a fraction of the scan area,
// with two lines of margin above and below.
TEST(CRTFraming, RectForArea) {
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	// Line 62464 ticks with 6832 of retrace; frame 312 lines with 8 of retrace.
	const auto rect = crt.get_rect_for_area(30, 256, 160, 800);
	EXPECT_FLOAT_EQ(rect.x, (160.0f * 61 - 6832) / 55632);
	EXPECT_FLOAT_EQ(rect.width, 800.0f * 61 / 55632);
	EXPECT_FLOAT_EQ(rect.y, 20.0f / 304);
	EXPECT_FLOAT_EQ(rect.height, 260.0f / 304);

	// Clipped to the retrace at the start and to the line and frame at the end.
	const auto clipped = crt.get_rect_for_area(0, 400, 0, 2000);
	EXPECT_FLOAT_EQ(clipped.x, 0.0f);
	EXPECT_FLOAT_EQ(clipped.y, 0.0f);
	EXPECT_FLOAT_EQ(clipped.width, 1.0f);
	EXPECT_FLOAT_EQ(clipped.height, 1.0f);
}

// Dynamic framing holds the machine's initial area until a long-term picture of 150 stable areas (each of
// four agreeing frames) has been built, then eases towards it.
// The machine's opening guess is widened at once to take in the first picture that holds still, so nothing
// is cut while the long-term area is gathered; that area, some 600 fields on, is then eased into.
TEST(CRTFraming, DynamicWidensItsGuessAtOnceThenTakesTheLongTermArea) {
	RecordingScanTarget target;
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	crt.set_scan_target(&target);
	const Outputs::Display::Rect initial(0.1f, 0.1f, 0.5f, 0.5f);
	crt.set_dynamic_framing(initial, 0.0f, 0.1f, 0.95f, 0.6f);
	EXPECT_EQ(target.modals.back().visible_area, initial);
	EXPECT_EQ(crt.framing_mode(), Outputs::CRT::FramingMode::Dynamic);
	const float line_start = (0.175f * 62464 - 6832) / 55632, line_end = (0.925f * 62464 - 6832) / 55632;

	SignalSource source{crt, target, 1024};
	int field = 0;
	for(; field < 3000 && target.modals.back().visible_area == initial; field++)
		source.field(312);
	EXPECT_LT(field, 20);
	const auto widened = target.modals.back().visible_area;
	// It holds both the guess and the picture (with the margin left around what was drawn).
	EXPECT_LE(widened.x, std::min(initial.x, line_start) + 0.005f);
	EXPECT_GE(widened.x + widened.width, std::max(initial.x + initial.width, line_end) - 0.005f);
	EXPECT_LE(widened.y, initial.y);
	EXPECT_GE(widened.y + widened.height, initial.y + initial.height);

	for(; field < 3000 && target.modals.back().visible_area == widened; field++)
		source.field(312);
	EXPECT_GE(field, 600);
	ASSERT_LT(field, 3000);

	// Let the animation run its course; it ends on the measured picture.
	for(int c = 0; c < 400; c++)
		source.field(312);
	const auto area = target.modals.back().visible_area;
	EXPECT_NEAR(area.x, line_start, 0.005f);
	EXPECT_NEAR(area.width, line_end - line_start, 0.005f);
}

// A CRT given the same frame over and over reports the same repeat state once it has locked; skipping the
// rest of the repeats must then leave it exactly where giving them would have, phase included, so that
// every later scan and event is the same. The picture is single-sample data, so framing never takes a
// measurement (whose history moves on every frame). A colour burst resets the phase, so such a signal
// never repeats.
TEST(CRTRepeats, SkippingRepeatedFramesMatchesGivingThem) {
	const auto frame = [](SignalSource &source, int lines) {
		const int length = source.line_length, sync = length * 75 / 1024, porch = length / 10;
		const int picture = length * 3 / 4;
		for(int l = 0; l < lines; l++) {
			if(l < 3) {
				source.vertical_sync_line();
				continue;
			}
			source.run(&CRT::output_sync, sync);
			source.run(&CRT::output_blank, porch);
			source.data(picture / 3, 1);
			source.run(&CRT::output_level, picture - picture / 3);
			source.run(&CRT::output_blank, length - sync - porch - picture);
		}
	};
	struct Case {
		VideoStandard standard;
		int line_length;
		int lines;
		int lead_in; // cycles given before the first frame, so frames start part way along a line
		int skipped;
	};
	for(const auto &c :
	    {Case{VideoStandard::PAL50, 64, 312, 0, 400}, Case{VideoStandard::PAL50, 1024, 312, 333, 37},
	     Case{VideoStandard::NTSC60, 228, 262, 100, 1001}, Case{VideoStandard::NTSC60, 64, 263, 7, 5}}) {
		RecordingScanTarget skipping_target, giving_target;
		CRT skipping(c.line_length, 1, c.standard, InputDataType::LUMINANCE8);
		CRT giving(c.line_length, 1, c.standard, InputDataType::LUMINANCE8);
		skipping.set_scan_target(&skipping_target);
		giving.set_scan_target(&giving_target);
		SignalSource skipping_source{skipping, skipping_target, c.line_length};
		SignalSource giving_source{giving, giving_target, c.line_length};
		skipping_source.run(&CRT::output_blank, c.lead_in + 1);
		giving_source.run(&CRT::output_blank, c.lead_in + 1);

		int frames = 0;
		auto previous = skipping.repeat_state();
		for(;;) {
			frame(skipping_source, c.lines);
			frame(giving_source, c.lines);
			++frames;
			ASSERT_LT(frames, 400) << "never repeated: line length " << c.line_length << ", " << c.lines << " lines";
			const auto state = skipping.repeat_state();
			if(state == previous) break;
			previous = state;
		}
		const int64_t frame_cycles = int64_t(c.line_length) * c.lines;
		skipping.skip_repeats(c.skipped, frame_cycles);
		for(int f = 0; f < c.skipped; f++)
			frame(giving_source, c.lines);
		EXPECT_TRUE(skipping.repeat_state() == giving.repeat_state());

		skipping_target.scans.clear();
		giving_target.scans.clear();
		skipping_target.announcements.clear();
		giving_target.announcements.clear();
		for(int f = 0; f < 3; f++) {
			frame(skipping_source, c.lines);
			frame(giving_source, c.lines);
		}
		ASSERT_EQ(skipping_target.scans.size(), giving_target.scans.size());
		ASSERT_FALSE(giving_target.scans.empty());
		for(size_t s = 0; s < giving_target.scans.size(); s++) {
			ASSERT_EQ(0, std::memcmp(skipping_target.scans[s].end_points, giving_target.scans[s].end_points,
			                         sizeof(giving_target.scans[s].end_points)))
			    << "scan " << s << " of line length " << c.line_length << " after skipping " << c.skipped;
		}
		ASSERT_EQ(skipping_target.announcements.size(), giving_target.announcements.size());
		for(size_t a = 0; a < giving_target.announcements.size(); a++) {
			const auto &left = skipping_target.announcements[a], &right = giving_target.announcements[a];
			EXPECT_EQ(left.event, right.event);
			EXPECT_EQ(0, std::memcmp(&left.location, &right.location, sizeof(left.location))) << "announcement " << a;
		}
	}

	// The same lines with a colour burst on each: the phase is taken from the burst every line.
	CRT crt(1024, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
	RecordingScanTarget target;
	SignalSource source{crt, target, 1024};
	auto previous = crt.repeat_state();
	for(int f = 0; f < 200; f++) {
		for(int l = 0; l < 312; l++) {
			if(l < 3) {
				source.vertical_sync_line();
			} else {
				source.line(true, 90, 120);
			}
		}
		const auto state = crt.repeat_state();
		ASSERT_FALSE(state == previous) << "frame " << f;
		previous = state;
	}
}

// A CRT with no display attached tells nobody of its scans, but its beam, phase and framing must run on
// exactly as if it had one: attach a display later and the very next scans are those it would have had.
TEST(CRTOutput, WithoutADisplayKeepsTimeAsWithOne) {
	struct Case {
		VideoStandard standard;
		int line_length;
		int burst_start; // below zero: no colour burst
		bool detach;     // a display attached, then taken away, rather than none ever
		bool to_sync;    // the picture runs on to the next line's sync, ending as its retrace starts
	};
	for(const auto &c :
	    {Case{VideoStandard::PAL50, 1024, 90, false, false}, Case{VideoStandard::NTSC60, 228, 20, true, false},
	     Case{VideoStandard::PAL50, 64, -1, true, false}, Case{VideoStandard::PAL50, 1024, -1, false, true}}) {
		RecordingScanTarget shown_target, headless_target;
		CRT shown(c.line_length, 1, c.standard, InputDataType::LUMINANCE8);
		CRT headless(c.line_length, 1, c.standard, InputDataType::LUMINANCE8);
		shown.set_scan_target(&shown_target);
		if(c.detach) {
			headless.set_scan_target(&headless_target);
			headless.set_scan_target(nullptr);
		}
		SignalSource shown_source{shown, shown_target, c.line_length};
		SignalSource headless_source{headless, headless_target, c.line_length};
		const int lines = c.standard == VideoStandard::PAL50 ? 312 : 262;
		const auto frame = [&](SignalSource &source, int f) {
			// Odd frames run a line long, so the flywheels keep correcting.
			for(int l = 0; l < lines + (f & 1); l++) {
				if(l < 3) {
					source.vertical_sync_line();
				} else if(c.to_sync) {
					const int sync = c.line_length * 75 / 1024, porch = c.line_length / 10;
					source.run(&CRT::output_sync, sync);
					source.run(&CRT::output_blank, porch);
					source.data(c.line_length - sync - porch, size_t(c.line_length - sync - porch) / 2);
				} else if(c.burst_start >= 0) {
					source.line(true, c.burst_start, 120);
				} else {
					source.line(true);
				}
			}
			source.run(&CRT::output_blank, c.line_length / 3);
		};
		for(int f = 0; f < 30; f++) {
			frame(shown_source, f);
			frame(headless_source, f);
			ASSERT_TRUE(shown.repeat_state() == headless.repeat_state()) << "frame " << f;
		}
		EXPECT_EQ(headless.framing_mode(), shown.framing_mode());
		EXPECT_TRUE(headless_target.scans.empty());
		EXPECT_TRUE(headless_target.announcements.empty());

		headless.set_scan_target(&headless_target);
		shown_target.scans.clear();
		shown_target.announcements.clear();
		frame(shown_source, 30);
		frame(headless_source, 30);
		ASSERT_EQ(headless_target.scans.size(), shown_target.scans.size());
		ASSERT_FALSE(shown_target.scans.empty());
		for(size_t s = 0; s < shown_target.scans.size(); s++) {
			ASSERT_EQ(0, std::memcmp(headless_target.scans[s].end_points, shown_target.scans[s].end_points,
			                         sizeof(shown_target.scans[s].end_points)))
			    << "scan " << s << " of line length " << c.line_length;
		}
		ASSERT_EQ(headless_target.announcements.size(), shown_target.announcements.size());
		for(size_t a = 0; a < shown_target.announcements.size(); a++) {
			const auto &left = headless_target.announcements[a], &right = shown_target.announcements[a];
			EXPECT_EQ(left.event, right.event);
			EXPECT_EQ(0, std::memcmp(&left.location, &right.location, sizeof(left.location))) << "announcement " << a;
		}
	}
}

// However a machine cuts its signal into runs, the beam, the colour phase, the syncs it takes and the
// framing come out the same: runs of 1, 3 and 40 cycles, most of which fall between a line's events, against
// whole runs, most of which cross one. In the second layout the picture itself crosses the line's events: its
// data starts inside the line's retrace and its border runs on until the next line's retrace starts.
TEST(CRTOutput, RunsCutIntoPiecesKeepTimeAsWholeOnes) {
	constexpr int Length = 256;
	const auto frame = [](CRT &crt, RecordingScanTarget &target, int layout, int piece, int64_t &clock, int f) {
		const auto cut = [&](void (CRT::*operation)(int), int cycles) {
			target.now = clock;
			clock += cycles;
			for(int done = 0; done < cycles; done += piece)
				(crt.*operation)(std::min(piece, cycles - done));
		};
		const auto border = [&](int cycles) {
			for(int done = 0; done < cycles; done += piece)
				crt.output_level(std::min(piece, cycles - done), uint8_t(0x40));
			clock += cycles;
		};
		// Two samples a cycle, so that even a one-cycle piece is measured as data.
		const auto data = [&](int cycles) {
			for(int done = 0; done < cycles; done += piece) {
				const int run = std::min(piece, cycles - done);
				crt.begin_data(size_t(run) * 2, 1);
				crt.output_data(run, size_t(run) * 2);
			}
			clock += cycles;
		};
		const int sync = 19, porch = 25, picture = 192, gap = 9;
		// Odd frames run a line long, so the flywheels keep correcting.
		for(int l = 0; l < 312 + (f & 1); l++) {
			if(l < 3) {
				cut(&CRT::output_sync, Length / 2 - gap);
				cut(&CRT::output_blank, gap);
				cut(&CRT::output_sync, Length - Length / 2 - gap);
				cut(&CRT::output_blank, gap);
				continue;
			}
			cut(&CRT::output_sync, sync);
			if(layout == 1) {
				crt.output_default_colour_burst(4, 120);
				clock += 4;
				data(picture + 1);
				border(Length - sync - 4 - picture - 1);
				continue;
			}
			cut(&CRT::output_blank, 4);
			crt.output_default_colour_burst(12, 120);
			clock += 12;
			cut(&CRT::output_blank, porch - 16);
			border(8);
			crt.begin_data(picture, 1);
			crt.output_data(picture - 16, picture);
			clock += picture - 16;
			border(8);
			cut(&CRT::output_blank, Length - sync - porch - picture);
		}
	};

	for(const int layout : {0, 1})
		for(const int piece : {1, 3, 40}) {
			SCOPED_TRACE(layout);
			RecordingScanTarget whole_target, cut_target;
			CRT whole(Length, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
			CRT pieces(Length, 1, VideoStandard::PAL50, InputDataType::LUMINANCE8);
			whole.set_scan_target(&whole_target);
			pieces.set_scan_target(&cut_target);
			int64_t whole_clock = 0, cut_clock = 0;
			for(int f = 0; f < 8; f++) {
				frame(whole, whole_target, layout, Length, whole_clock, f);
				frame(pieces, cut_target, layout, piece, cut_clock, f);
				// Everything but the count of scans, of which the pieces make more.
				auto cut_state = pieces.repeat_state();
				const auto whole_state = whole.repeat_state();
				cut_state.frame_scan_count = whole_state.frame_scan_count;
				ASSERT_TRUE(whole_state == cut_state) << "pieces of " << piece << ", frame " << f;
			}
			EXPECT_EQ(whole.framing_mode(), pieces.framing_mode());
			ASSERT_EQ(whole_target.announcements.size(), cut_target.announcements.size()) << "pieces of " << piece;
			for(size_t a = 0; a < whole_target.announcements.size(); a++) {
				const auto &left = whole_target.announcements[a], &right = cut_target.announcements[a];
				ASSERT_EQ(left.event, right.event) << "announcement " << a;
				ASSERT_EQ(left.is_visible, right.is_visible) << "announcement " << a;
				// A sample offset says only how far into its own run an event fell, so it is left out.
				const auto fields = [](const Outputs::Display::ScanTarget::Scan::EndPoint &p) {
					return std::array<int, 4>{p.x, p.y, p.composite_angle, p.cycles_since_end_of_horizontal_retrace};
				};
				ASSERT_EQ(fields(left.location), fields(right.location))
				    << "pieces of " << piece << ", announcement " << a;
			}
			// The last scan of the last picture line ends where the whole run's does.
			ASSERT_FALSE(cut_target.scans.empty());
			EXPECT_EQ(0, std::memcmp(&whole_target.scans.back().end_points[1], &cut_target.scans.back().end_points[1],
			                         sizeof(Outputs::Display::ScanTarget::Scan::EndPoint)));
		}
}
