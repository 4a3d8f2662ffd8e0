// The WAV file the host harness writes, read back as a user would: as long as the run asked for, to the
// sample, at cores of 50 and 60 frames a second and at the rate the session makes its sound at.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef VYBRM_HOST_PATH

namespace {

struct WavFile {
	bool well_formed = false;
	uint32_t rate = 0, channels = 0, bits = 0;
	size_t frames = 0;
};

uint32_t little_endian(const std::vector<uint8_t> &bytes, size_t offset, size_t length) {
	uint32_t value = 0;
	for(size_t c = 0; c < length; ++c)
		value |= uint32_t(bytes[offset + c]) << (8 * c);
	return value;
}

// The harness writes one format chunk and one data chunk, in that order.
WavFile read_wav(const std::vector<uint8_t> &bytes) {
	WavFile wav;
	if(bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
	   std::string(bytes.begin() + 8, bytes.begin() + 16) != "WAVEfmt " ||
	   std::string(bytes.begin() + 36, bytes.begin() + 40) != "data") {
		return wav;
	}
	wav.channels = little_endian(bytes, 22, 2);
	wav.rate = little_endian(bytes, 24, 4);
	wav.bits = little_endian(bytes, 34, 2);
	const uint32_t data = little_endian(bytes, 40, 4);
	wav.well_formed = little_endian(bytes, 4, 4) == 36 + data && bytes.size() == 44 + size_t(data) && data % 4 == 0;
	wav.frames = data / 4;
	return wav;
}

} // namespace

TEST(HarnessWav, HoldsAsLongAsWasAskedFor) {
	const std::filesystem::path testdata(VYBRM_TESTDATA);
	const auto spectrum_roms = testdata / "roms" / "ZXSpectrum";
	const auto cartridge = testdata / "atari2600" / "2048.bin";
	if(!std::filesystem::exists(spectrum_roms / "48.rom") || !std::filesystem::exists(cartridge)) {
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no 48K ROM in " << spectrum_roms << " or no " << cartridge;
	}
	const std::string spectrum = "--core brm_zxspectrum --option model=48K --system-dir " + spectrum_roms.string();
	const std::string atari = "--core brm_atari2600 --media cart0=" + cartridge.string();

	struct Case {
		std::string arguments;
		size_t frames; // of sound
		uint32_t rate = 44100;
	};
	const Case cases[] = {
	    {spectrum + " --seconds 1", 44100},
	    {spectrum + " --frames 7", 6174}, // 7 frames at 50 Hz
	    {spectrum + " --seconds 0.3", 13230},
	    {atari + " --seconds 0.5", 22050},
	    {atari + " --frames 100", 73500}, // 100 frames at 60 Hz
	    // At the rate the session is set to make its sound at.
	    {spectrum + " --option sample_rate=48000 --seconds 1", 48000, 48000},
	    {atari + " --option sample_rate=22050 --frames 100", 36750, 22050},
	};
	TemporaryDirectory folder;
	const auto path = folder / "out.wav";
	for(const auto &test : cases) {
		SCOPED_TRACE(test.arguments);
		std::filesystem::remove(path);
		const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ") + VYBRM_HOST_PATH +
		                            " " + test.arguments + " --wav " + path.string() + " > /dev/null 2>&1";
		const int status = std::system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		const WavFile wav = read_wav(TemporaryDirectory::read(path));
		ASSERT_TRUE(wav.well_formed);
		EXPECT_EQ(wav.rate, test.rate);
		EXPECT_EQ(wav.channels, 2u);
		EXPECT_EQ(wav.bits, 16u);
		EXPECT_EQ(wav.frames, test.frames);
	}
}

#endif
