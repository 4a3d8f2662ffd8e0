#include "SessionFixture.hpp"

#include "session/BRMSession.hpp"

#include <atomic>
#include <thread>

using namespace SessionTest;

// The host runs frames on one thread while its audio thread pulls samples and its UI thread changes the
// volume, mutes, reads the frame and sends input: no sample may be lost or invented, and nothing may race.
TEST(SessionThreaded, RunAndReadAudioConcurrently) {
	Probe probe;
	Session session("brm_zxspectrum", probe);
	ASSERT_EQ(session.core.start(session.handle), 0);
	session.core.read_audio(session.handle, std::vector<int16_t>(4096 * 2).data(), 4096);

	std::atomic<bool> running = true;
	std::atomic<long> frames_read = 0;
	std::thread audio([&] {
		std::vector<int16_t> buffer(512 * 2);
		while(running) {
			frames_read += session.core.read_audio(session.handle, buffer.data(), 512);
			std::this_thread::yield();
		}
	});
	std::thread controls([&] {
		int c = 0;
		while(running) {
			session.core.set_volume(session.handle, (c % 10) / 10.0f);
			session.core.set_mute(session.handle, c % 7 == 0);
			vy_brm::CoreVideoFrame frame{};
			session.core.get_video_frame(session.handle, &frame);
			vy_brm::CoreInputRecord record{};
			record.kind = 1;
			record.code = 0x04 + c % 26;
			record.pressed = c & 1;
			session.core.send_input(session.handle, &record);
			++c;
			std::this_thread::yield();
		}
	});

	// Frames run far faster than real time here, so the ring could overflow whenever the audio thread
	// is not scheduled; each frame therefore waits until the reader has room left for another. That is
	// a condition on progress, not on time, so the count below holds however the threads are scheduled.
	const auto *const ring = static_cast<vy_brm::BRMSession *>(session.handle);
	int frames = 0;
	for(int c = 0; c < 100; ++c) {
		frames += session.core.run_for(session.handle, 0.02);
		while(ring->audio_fill() > vy_brm::BRMSession::RingFrames / 2)
			std::this_thread::yield();
	}
	running = false;
	audio.join();
	controls.join();
	frames_read += session.core.read_audio(session.handle, std::vector<int16_t>(60000 * 2).data(), 60000);

	EXPECT_EQ(frames, 100);
	// Every sample the speaker delivered was read exactly once: each frame waits for its samples to
	// reach the ring, so 100 frames of 882 at 44100 Hz arrive, give or take the block of 256 still being
	// filled at each end.
	EXPECT_NEAR(double(frames_read), 100.0 * 882.0, 512.0);
}
