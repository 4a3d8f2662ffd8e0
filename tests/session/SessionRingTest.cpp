/*
 * Checks the session's audio ring and its creation options without starting a machine. Each test
 * creates a session straight through BRMSession::create. The ring tests play the speaker's part
 * themselves, handing over sample blocks and reading them back, so the contents are known frame by
 * frame. The last two tests look at the audio format and the parsed options instead.
 */
#include "plugin/CoreCatalogue.hpp"
#include "session/BRMSession.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

std::unique_ptr<vy_brm::BRMSession> bare_session() {
	vy_brm::CreateParams params{};
	return std::unique_ptr<vy_brm::BRMSession>(vy_brm::BRMSession::create(
	    *vy_brm::descriptor_for_table(vy_brm_emulator_core("brm_zxspectrum")), &params, nullptr));
}

// Frame c holds c + first on the left and its negative on the right, so a value read back tells
// which frame it came from. Sums above 32767 wrap in the cast to int16_t.
std::vector<int16_t> counting_block(size_t frames, int first = 0) {
	std::vector<int16_t> samples(frames * 2);
	for(size_t c = 0; c < frames; ++c) {
		samples[c * 2] = int16_t(int(c) + first);
		samples[c * 2 + 1] = int16_t(-(int(c) + first));
	}
	return samples;
}

} // namespace

TEST(SessionRing, KeepsTheNewestFramesAndPadsReadsWithSilence) {
	auto session = bare_session();
	session->speaker_did_complete_buffer(nullptr, counting_block(40000));
	EXPECT_EQ(session->audio_fill(), 32768u);

	std::vector<int16_t> out(10 * 2);
	ASSERT_EQ(session->read_audio(out.data(), 10), 10);
	// 40000 frames into room for 32768 lose the first 7232, so the next frame out carries 7232.
	EXPECT_EQ(out[0], int16_t(40000 - 32768)) << "the oldest frames were dropped";
	EXPECT_EQ(out[1], int16_t(-(40000 - 32768)));

	// Overflow by single blocks drops the oldest frames one by one.
	auto small = bare_session();
	small->speaker_did_complete_buffer(nullptr, counting_block(32768));
	// The ring is exactly full before this call; two more frames push out frames 0 and 1.
	small->speaker_did_complete_buffer(nullptr, counting_block(2, 32768));
	ASSERT_EQ(small->read_audio(out.data(), 1), 1);
	EXPECT_EQ(out[0], 2);

	auto sparse = bare_session();
	sparse->speaker_did_complete_buffer(nullptr, counting_block(100, 1));
	// The filler of 77 shows that read_audio writes the zeros itself rather than leaving the rest
	// of the buffer alone.
	std::vector<int16_t> big(1024 * 2, 77);
	EXPECT_EQ(sparse->read_audio(big.data(), 1024), 100);
	EXPECT_EQ(big[199], -100);
	EXPECT_TRUE(std::all_of(big.begin() + 200, big.end(), [](int16_t v) { return v == 0; }));
	EXPECT_EQ(sparse->read_audio(big.data(), 0), 0);
	EXPECT_EQ(sparse->read_audio(nullptr, 10), 0);
}

TEST(SessionRing, VolumeRoundsHalvesAwayFromZero) {
	auto session = bare_session();
	session->set_volume(0.5f);
	session->speaker_did_complete_buffer(nullptr, {32767, -32768, 3, -3});
	std::vector<int16_t> out(4);
	ASSERT_EQ(session->read_audio(out.data(), 2), 2);
	// Halving gives 16383.5, -16384, 1.5 and -1.5; truncation would yield 16383 and 1 instead.
	EXPECT_EQ(out, (std::vector<int16_t>{16384, -16384, 2, -2}));
}

TEST(SessionRing, AudioFormatFollowsTheCoreFrameRate) {
	// 882 is 44100 / 50. An exact 60 Hz would give 735, so 736 belongs to a rate slightly below 60
	// Hz.
	const std::pair<const char *, int> cases[] = {
	    {"brm_zxspectrum", 882}, {"brm_colecovision", 736}, {"brm_apple2", 736}};
	for(const auto &[core, frames] : cases) {
		vy_brm::CreateParams params{};
		std::unique_ptr<vy_brm::BRMSession> session(
		    vy_brm::BRMSession::create(*vy_brm::descriptor_for_table(vy_brm_emulator_core(core)), &params, nullptr));
		vy_brm::CoreAudioFormat format{};
		session->get_audio_format(format);
		EXPECT_EQ(format.sample_rate, 44100) << core;
		EXPECT_EQ(format.frames_per_video_frame, frames) << core;
	}
}

TEST(SessionCreate, ReadsOptionsAndMediaTexts) {
	std::unordered_map<std::string, std::string> options;
	vy_brm::parse_options_json(R"({ "a" : "x\"y\n", "b":48000, "c":true,"d":,"e":"cut)", options);
	// The size is checked before the lookups below, because operator[] would add a missing key and
	// hide its absence.
	EXPECT_EQ(options.size(), 4u);
	EXPECT_EQ(options["a"], "x\"y\n");
	EXPECT_EQ(options["b"], "48000");
	EXPECT_EQ(options["c"], "true");
	EXPECT_EQ(options["d"], "");
	EXPECT_FALSE(options.count("e")) << "an unterminated value is not stored";

	for(const char *truth : {"1", "TRUE", "Yes", "on"})
		EXPECT_TRUE(vy_brm::option_is_true(truth)) << truth;
	for(const char *falsehood : {"2", "", "off", "y"})
		EXPECT_FALSE(vy_brm::option_is_true(falsehood)) << falsehood;

	// A rate in the options wins over params.sample_rate, quoted or not; 11025 is not accepted and
	// leaves the 32000 from params.
	const std::pair<const char *, int> rates[] = {{R"({"sample_rate":"48000"})", 48000},
	                                              {R"({"sample_rate":48000})", 48000},
	                                              {R"({"sample_rate":11025})", 32000},
	                                              {"{}", 32000}};
	for(const auto &[json, rate] : rates) {
		vy_brm::CreateParams params{};
		params.sample_rate = 32000;
		params.options_json = json;
		std::unique_ptr<vy_brm::BRMSession> session(vy_brm::BRMSession::create(
		    *vy_brm::descriptor_for_table(vy_brm_emulator_core("brm_zxspectrum")), &params, nullptr));
		vy_brm::CoreAudioFormat format{};
		session->get_audio_format(format);
		EXPECT_EQ(format.sample_rate, rate) << json;
	}
}
