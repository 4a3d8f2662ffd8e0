/*
 * Drives a session through its core function table, with a scripted machine in place of a real
 * one. The tests start the session, advance it by wall-clock time or by single frames, and then
 * compare the picture, the sound and the machine's own record in the Probe. Machine time is exact,
 * so frame counts, cycle counts and sample counts can be predicted. Each Probe is declared before
 * its Session, because the machine still writes to it while the session is being destroyed.
 */
#include "SessionFixture.hpp"

#include <cmath>
#include <limits>

using namespace SessionTest;

namespace {

// Machine cycles in one field, the unit in which the probe's cycle total is checked.
constexpr uint64_t CyclesPerFrame = uint64_t(ClockRate / FieldRate);

uint64_t generation(Session &session) { return session.frame().generation; }

} // namespace

TEST(SessionRun, CreationLeavesABlankFrameAndNoMachine) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_NE(session.handle, nullptr);
	const auto frame = session.frame();
	ASSERT_NE(frame.pixels, nullptr);
	EXPECT_EQ(frame.width, 640);
	EXPECT_EQ(frame.height, 480);
	EXPECT_EQ(frame.stride, 640 * 4);
	EXPECT_EQ(frame.generation, 0u);
	EXPECT_DOUBLE_EQ(frame.aspect, 4.0 / 3.0);
	// A step of 997 bytes samples the buffer sparsely, yet visits all four bytes of a pixel in
	// turn, since 997 leaves a remainder of 1 when divided by 4.
	for(size_t c = 0; c < 640 * 480 * 4; c += 997)
		EXPECT_EQ(frame.pixels[c], 0);
	EXPECT_EQ(probe.constructed, 0);
	// With no machine, run_for reports zero frames run while step_frame reports failure.
	EXPECT_EQ(session.core.run_for(session.handle, 0.1), 0);
	EXPECT_EQ(session.core.step_frame(session.handle), -1);

	int width = 0, height = 0;
	char small[1000];
	// A null buffer and one that is too small both return the size needed, 640 * 480 * 4 =
	// 1228800, and still fill in the dimensions. A null width pointer is an error even so.
	EXPECT_EQ(session.core.copy_frame(session.handle, nullptr, 0, &width, &height), 1228800);
	EXPECT_EQ(session.core.copy_frame(session.handle, small, sizeof(small), &width, &height), 1228800);
	EXPECT_EQ(width, 640);
	EXPECT_EQ(session.core.copy_frame(session.handle, small, sizeof(small), nullptr, &height), -1);
}

TEST(SessionRun, PacesWholeFramesAgainstWallClockTime) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	EXPECT_EQ(probe.cycles, CyclesPerFrame) << "start runs one frame";

	// 0.25 s is capped at 0.1: four frames run, 0.02 s stays owed.
	EXPECT_EQ(session.core.run_for(session.handle, 0.25), 4);
	// The 0.02 s still owed plus 0.001 s makes one more frame due. With the frame from start and
	// the four above, that is six in all.
	EXPECT_EQ(session.core.run_for(session.handle, 0.001), 1);
	EXPECT_EQ(probe.cycles, 6 * CyclesPerFrame);

	// None of these durations may run a frame, and infinity is not treated as a long time to be
	// capped.
	for(const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
		EXPECT_EQ(session.core.run_for(session.handle, bad), 0) << bad;

	// 0.002 s is owed now (0.021 - 0.02 + 0.001 after the last frame); less than half a frame.
	Probe second_probe;
	Session second("brm_zxspectrum", second_probe);
	ASSERT_EQ(second.core.start(second.handle), 0);
	// A frame lasts 0.02 s and becomes due once more than half of that is owed, so 0.009 s is not
	// enough.
	EXPECT_EQ(second.core.run_for(second.handle, 0.009), 0);
	EXPECT_EQ(second.core.run_for(second.handle, 0.002), 1) << "0.011 s owed is above half a frame";
	// Had the 0.011 s stayed owed, this call would bring it to 0.02 s and run another frame.
	EXPECT_EQ(second.core.run_for(second.handle, 0.009), 0) << "the short frame left nothing owed";
}

TEST(SessionRun, PauseBlocksRunningButNotStepping) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	session.core.set_paused(session.handle, true);
	EXPECT_EQ(session.core.run_for(session.handle, 0.1), 0);
	const uint64_t before = generation(session);
	EXPECT_EQ(session.core.step_frame(session.handle), 0);
	EXPECT_EQ(generation(session), before + 1);
	session.core.set_paused(session.handle, false);
	// Exactly the two frames that 0.04 s is worth: the 0.1 s passed in while paused was not saved
	// up.
	EXPECT_EQ(session.core.run_for(session.handle, 0.04), 2);
}

TEST(SessionRun, ResetsAndSpeeds) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	EXPECT_EQ(session.core.reset(session.handle, 0), 0);
	EXPECT_EQ(probe.soft_resets, 1);
	EXPECT_EQ(probe.constructed, 1) << "a soft reset keeps the machine";
	// Each of these kinds replaces the machine, so the one from start and three rebuilds make four
	// constructed and three destroyed.
	for(const int kind : {1, 2, 3})
		EXPECT_EQ(session.core.reset(session.handle, kind), 0);
	EXPECT_EQ(probe.constructed, 4);
	EXPECT_EQ(probe.destroyed, 3) << "each rebuild leaves exactly one machine";

	// Zero and negative speeds select 4, and the others are held between 0.25 and 8. The pair 1.5
	// has to stay last, because the check after the next reset expects that speed to be in force.
	const std::pair<float, double> speeds[] = {{-1.0f, 4.0}, {0.0f, 4.0}, {0.1f, 0.25}, {20.0f, 8.0}, {1.5f, 1.5}};
	for(const auto &[asked, applied] : speeds) {
		session.core.set_speed(session.handle, asked);
		// The machine records its multiplier only while running cycles, so a step has to come
		// before the probe is read.
		session.core.step_frame(session.handle);
		EXPECT_DOUBLE_EQ(probe.speed_multiplier, applied) << asked;
	}
	session.core.reset(session.handle, 1);
	session.core.step_frame(session.handle);
	EXPECT_DOUBLE_EQ(probe.speed_multiplier, 1.5) << "the speed reaches every new machine";

	// A rebuilding reset of a stopped session builds a machine that nothing runs until start.
	session.core.stop(session.handle);
	EXPECT_EQ(session.core.reset(session.handle, 2), 0);
	EXPECT_EQ(session.core.run_for(session.handle, 0.1), 0);
	EXPECT_NE(session.status().find("\"started\":false"), std::string::npos);
}

TEST(SessionRun, FramesShowTheMachinesRasterWithTheChosenAspect) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	for(int c = 0; c < 12; ++c)
		session.core.step_frame(session.handle);

	const auto frame = session.frame();
	ASSERT_EQ(frame.width, 768) << "a 50 Hz core renders 768 x 576 by default";
	ASSERT_EQ(frame.height, 576);
	EXPECT_EQ(frame.generation, 12u) << "every frame but the first, which had not seen a whole field, is a picture";
	// Addresses four bytes per pixel with no padding between rows. It reads through the frame
	// captured above, not through whichever frame is current.
	const auto pixel = [&](int x, int y) {
		const uint8_t *const p = frame.pixels + (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
		return std::array<int, 3>{p[0], p[1], p[2]};
	};
	// Both points lie on the middle row, a quarter and three quarters of the way across: x = 192
	// in the red half and x = 576 in the blue half.
	const auto left = pixel(frame.width / 4, frame.height / 2), right = pixel(frame.width * 3 / 4, frame.height / 2);
	EXPECT_GT(left[0], 200);
	EXPECT_LT(left[2], 50);
	EXPECT_GT(right[2], 200);
	EXPECT_LT(right[0], 50);

	const std::pair<const char *, double> aspects[] = {
	    {"stretch", 0.0}, {"4:3", 4.0 / 3.0}, {"1:1", 768.0 / 576.0}, {"auto", 4.0 / 3.0}};
	for(const auto &[mode, aspect] : aspects) {
		ASSERT_EQ(session.core.set_option(session.handle, "aspect_mode", mode), 0);
		// A new mode shows only in a frame drawn after it was set, hence the step before the frame
		// is fetched again.
		session.core.step_frame(session.handle);
		EXPECT_NEAR(session.frame().aspect, aspect, 0.01) << mode;
	}

	ASSERT_EQ(session.core.set_option(session.handle, "output_resolution", "1080p"), 0);
	session.core.step_frame(session.handle);
	EXPECT_EQ(session.frame().width, 1280);
	EXPECT_EQ(session.frame().height, 960);

	std::vector<uint8_t> copy(1280 * 960 * 4);
	int width = 0, height = 0;
	EXPECT_EQ(session.core.copy_frame(session.handle, copy.data(), copy.size(), &width, &height), int(copy.size()));
	EXPECT_EQ(width, 1280);
	// No frame runs between the copy and this fetch, so both must hold the same picture.
	EXPECT_EQ(memcmp(copy.data(), session.frame().pixels, copy.size()), 0);
}

// Frames run but not fetched are not copied out; the one fetched is the latest, also when new output
// parameters arrived after it was drawn.
TEST(SessionRun, TheLatestFrameIsHandedOutWhenAsked) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	for(int c = 0; c < 12; ++c)
		session.core.step_frame(session.handle);
	ASSERT_EQ(session.core.set_option(session.handle, "output_resolution", "1080p"), 0);

	// Sized for the old 768 x 576 picture. A 1280 x 960 frame needs 4915200 bytes and would not
	// fit in these 1769472.
	std::vector<uint8_t> copy(768 * 576 * 4);
	int width = 0, height = 0;
	ASSERT_EQ(session.core.copy_frame(session.handle, copy.data(), copy.size(), &width, &height), int(copy.size()));
	const auto frame = session.frame();
	ASSERT_EQ(frame.width, 768) << "the frame drawn before the new size";
	ASSERT_EQ(frame.height, 576);
	EXPECT_EQ(frame.generation, 12u);
	EXPECT_EQ(memcmp(copy.data(), frame.pixels, copy.size()), 0);
	// Row 288, column 192: half way down and a quarter of the way across, inside the red half.
	const uint8_t *const middle_left = frame.pixels + (size_t(288) * 768 + 192) * 4;
	EXPECT_GT(middle_left[0], 200) << "the raster, not a cleared buffer";
	EXPECT_LT(middle_left[2], 50);

	session.core.step_frame(session.handle);
	EXPECT_EQ(session.frame().width, 1280);
}

TEST(SessionRun, AudioArrivesAtTheOutputRateAsTheMachinesTone) {
	Probe probe;
	Session session("brm_zxspectrum", probe, {.sample_rate = 48000});
	vy_brm::CoreAudioFormat format{};
	ASSERT_EQ(session.core.get_audio_format(session.handle, &format), 0);
	EXPECT_EQ(format.sample_rate, 48000);
	EXPECT_EQ(format.channels, 2);
	EXPECT_EQ(format.sample_format, 1);
	// 48000 samples a second over 50 frames a second.
	EXPECT_EQ(format.frames_per_video_frame, 960);

	ASSERT_EQ(session.core.start(session.handle), 0);
	// With the frame that start runs, this makes 25 frames of 960 samples, or 24000.
	for(int c = 0; c < 24; ++c)
		session.core.step_frame(session.handle);

	// Half a second of machine time: 24000 frames, less what waits for a whole 256-frame block.
	std::vector<int16_t> audio(size_t(30000) * 2);
	const int got = session.core.read_audio(session.handle, audio.data(), 30000);
	EXPECT_GT(got, 24000 - 512);
	EXPECT_LE(got, 24000);
	EXPECT_EQ(audio[size_t(got) * 2], 0) << "the rest of the request is silence";

	// A 1 kHz square wave: about 2000 sign changes a second; the right channel mirrors the left.
	int crossings = 0;
	// The first 1000 frames are left out of the count and also out of the duration below. Two sign
	// changes make one period of the tone.
	for(int c = 1000; c < got; ++c) {
		if((audio[size_t(c) * 2] > 0) != (audio[size_t(c - 1) * 2] > 0)) ++crossings;
		ASSERT_NEAR(audio[size_t(c) * 2], -audio[size_t(c) * 2 + 1], 2) << c;
	}
	const double seconds = double(got - 1000) / 48000.0;
	EXPECT_NEAR(crossings / seconds, 2.0 * ToneFrequency, 40.0);
	EXPECT_EQ(session.core.read_audio(session.handle, audio.data(), 100), 0) << "the ring was drained";
}

TEST(SessionRun, VolumeMuteAndPauseScaleWhatIsRead) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	// Returns how many frames a read of 4000 delivered and the largest absolute sample on either
	// channel. Emptying the ring first keeps sound made under the previous settings out of the
	// measurement.
	const auto loudest = [&] {
		session.core.read_audio(session.handle, std::vector<int16_t>(200000).data(), 100000); // drain
		// Ten frames of 882 samples give 8820, more than the 4000 requested, so a short read would
		// mean lost sound.
		for(int c = 0; c < 10; ++c)
			session.core.step_frame(session.handle);
		std::vector<int16_t> audio(4000 * 2);
		const int got = session.core.read_audio(session.handle, audio.data(), 4000);
		int peak = 0;
		for(size_t c = 0; c < size_t(got) * 2; ++c)
			peak = std::max(peak, std::abs(int(audio[c])));
		return std::pair{got, peak};
	};

	const auto [full_count, full] = loudest();
	EXPECT_EQ(full_count, 4000);
	ASSERT_GT(full, 8000);
	session.core.set_volume(session.handle, 0.5f);
	EXPECT_NEAR(loudest().second, full / 2, 2);
	session.core.set_volume(session.handle, 2.0f);
	EXPECT_NEAR(loudest().second, full, 2) << "volume is capped at 1";
	session.core.set_mute(session.handle, true);
	const auto [muted_count, muted] = loudest();
	EXPECT_EQ(muted_count, 4000) << "muted audio still drains the ring";
	EXPECT_EQ(muted, 0);
	// Unmuting comes first, so the silence measured next can only come from the negative volume,
	// which acts as 0.
	session.core.set_mute(session.handle, false);
	session.core.set_volume(session.handle, -1.0f);
	EXPECT_EQ(loudest().second, 0);
}
