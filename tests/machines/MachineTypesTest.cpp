/*
 * Checks how a machine turns seconds into whole cycles, tells its speaker of a change of speed and
 * scales its scan status, using a machine that emulates nothing. A test calls the base classes'
 * public methods on CountingMachine; what they pass on lands in its overrides, which append it to
 * public vectors, and the test compares those with worked numbers. The clock rate is set in the
 * constructor, so a machine can be run as soon as it is built.
 */
#include "machines/MachineTypes.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingSpeaker : public Outputs::Speaker::Speaker {
public:
	float get_ideal_input_rate(float minimum, float) override { return minimum; }
	bool is_stereo() override { return false; }
	void set_output_volume(float) override {}
	// Appends instead of keeping the latest values alone, so that a test can tell a repeated
	// application from none.
	void apply_output_rate(float cycles_per_second, int buffer_size, bool stereo) override {
		applied.push_back({cycles_per_second, buffer_size, stereo});
	}

	struct Applied {
		float rate;
		int buffer_size;
		bool stereo;
	};
	std::vector<Applied> applied;
};

// A machine that records the cycles it is asked for.
class CountingMachine : public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer {
public:
	explicit CountingMachine(double rate, bool has_speaker = true) : has_speaker_(has_speaker) { set_clock_rate(rate); }
	virtual ~CountingMachine() = default;

	void run_for_cycles(Cycles cycles) override { runs.push_back(cycles.as_integral()); }
	void set_scan_target(Outputs::Display::ScanTarget *) override {}
	Outputs::Display::ScanStatus get_scan_status() override { return status; }
	// The speaker member exists either way; without has_speaker_ it is hidden behind null, and a
	// test can still look at it to see that nothing arrived.
	Outputs::Speaker::Speaker *get_speaker() override { return has_speaker_ ? &speaker : nullptr; }

	double carried() const { return clock_conversion_error; }

	std::vector<int64_t> runs;
	RecordingSpeaker speaker;
	Outputs::Display::ScanStatus status;

private:
	bool has_speaker_;
};

} // namespace

TEST(TimedMachine, SecondsBecomeCyclesWithTheFractionCarried) {
	struct Step {
		double seconds;
		int64_t cycles;
		double carried;
	};
	// Cycles are seconds times rate times multiplier, plus the carry, cut to a whole number. At 10
	// Hz, 0.04 s gives 0.4: none run, 0.4 kept. The next 0.07 s makes 1.1: one run, 0.1 kept.
	const struct {
		const char *name;
		double multiplier;
		std::vector<Step> steps;
	} cases[] = {
	    {"quarter seconds at 10 Hz", 1.0, {{0.25, 2, 0.5}, {0.25, 3, 0.0}}},
	    {"double speed", 2.0, {{0.25, 5, 0.0}}},
	    {"too short for a cycle", 1.0, {{0.04, 0, 0.4}, {0.07, 1, 0.1}}},
	    {"zero time", 1.0, {{0.25, 2, 0.5}, {0.0, 0, 0.5}}},
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CountingMachine machine(10.0);
		machine.set_speed_multiplier(c.multiplier);
		for(const auto &step : c.steps) {
			machine.run_for(step.seconds);
			ASSERT_FALSE(machine.runs.empty());
			EXPECT_EQ(machine.runs.back(), step.cycles);
			EXPECT_NEAR(machine.carried(), step.carried, 1e-12);
		}
		// Exactly one run_for_cycles per run_for, zero-length ones included.
		EXPECT_EQ(machine.runs.size(), c.steps.size());
	}
}

TEST(TimedMachine, NothingIsLostOverALongRun) {
	// 3.5 MHz in 50 Hz frames: 70000 cycles per frame, but in steps that do not divide evenly.
	CountingMachine machine(3'546'895.0);
	int64_t total = 0;
	for(int frame = 0; frame < 5000; ++frame) {
		// A step is 59114.9167 cycles, so dropping its fraction would lose about 4583 cycles over
		// the 5000 steps.
		machine.run_for(1.0 / 60.0);
		total += machine.runs.back();
	}
	EXPECT_NEAR(double(total) + machine.carried(), 3'546'895.0 * 5000.0 / 60.0, 1e-3);
}

TEST(TimedMachine, SpeedMultiplierReachesTheSpeakerOnlyWhenItChanges) {
	CountingMachine machine(10.0);
	machine.speaker.set_output_rate(44100.0f, 512, true);
	ASSERT_EQ(machine.speaker.applied.size(), 1u);

	// 1.0 is already the multiplier in force, so the speaker must not be told again.
	machine.set_speed_multiplier(1.0);
	EXPECT_EQ(machine.speaker.applied.size(), 1u);

	machine.set_speed_multiplier(2.0);
	ASSERT_EQ(machine.speaker.applied.size(), 2u);
	EXPECT_EQ(machine.speaker.applied.back().rate, 22050.0f);
	EXPECT_EQ(machine.speaker.applied.back().buffer_size, 512);
	EXPECT_TRUE(machine.speaker.applied.back().stereo);
	EXPECT_EQ(machine.get_speed_multiplier(), 2.0);

	machine.set_speed_multiplier(2.0);
	EXPECT_EQ(machine.speaker.applied.size(), 2u);

	// Without a speaker the value is only stored.
	CountingMachine silent(10.0, false);
	silent.set_speed_multiplier(4.0);
	EXPECT_EQ(silent.get_speed_multiplier(), 4.0);
	EXPECT_TRUE(silent.speaker.applied.empty());
}

TEST(ScanProducer, ScaledStatusDividesByTheClockRateAsAFloat) {
	// 2^24 + 1 has no float form; it rounds to 2^24.
	CountingMachine machine(16'777'217.0);
	// Divided by 2^24 these give exactly 1, 0.5 and 0.25; dividing by the unrounded double would
	// fall just short and fail the exact comparisons. The position is not a duration and stays
	// unscaled.
	machine.status.field_duration = 16'777'216.0;
	machine.status.field_duration_gradient = 8'388'608.0;
	machine.status.retrace_duration = 4'194'304.0;
	machine.status.current_position = 0.25f;

	const auto scaled = machine.get_scaled_scan_status();
	EXPECT_EQ(scaled.field_duration, 1.0);
	EXPECT_EQ(scaled.field_duration_gradient, 0.5);
	EXPECT_EQ(scaled.retrace_duration, 0.25);
	EXPECT_EQ(scaled.current_position, 0.25f);

	EXPECT_EQ(machine.get_display_type(), Outputs::Display::DisplayType::RGB);
}
