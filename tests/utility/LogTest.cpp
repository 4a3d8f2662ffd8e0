/*
 * Checks the log's formatting, priorities and caps by comparing recorded lines with exact expected
 * text. Tests that read output build a LogCapture first, so whatever they log afterwards lands in
 * its vector in call order. Its destructor installs an empty sink, so no later log call reaches a
 * capture that is gone.
 */
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CapturedLine {
	Log::Priority priority;
	std::string text;
};

class LogCapture {
public:
	LogCapture() {
		// The lambda keeps a pointer to this object, so a capture must stay where it was built.
		// The text arrives as a view and is copied, since the stored line outlives the call.
		Log::set_sink([this](Log::Priority priority, std::string_view text) {
			lines.push_back({priority, std::string(text)});
		});
	}
	~LogCapture() { Log::set_sink({}); }

	std::vector<CapturedLine> lines;
};

} // namespace

TEST(Log, FormatsAndReachesTheSink) {
	LogCapture capture;
	Log::info("core=%s scan_target=%s", "brm_zxspectrum", "software_cpu");
	Log::warning("%d", 42);

	ASSERT_EQ(capture.lines.size(), 2u);
	EXPECT_EQ(capture.lines[0].priority, Log::Priority::Info);
	EXPECT_EQ(capture.lines[0].text, "core=brm_zxspectrum scan_target=software_cpu");
	EXPECT_EQ(capture.lines[1].priority, Log::Priority::Warning);
	EXPECT_EQ(capture.lines[1].text, "42");
}

TEST(Log, LongLinesAreNotCut) {
	LogCapture capture;
	const std::string long_text(5000, 'x');
	Log::error("%s", long_text.c_str());
	ASSERT_EQ(capture.lines.size(), 1u);
	EXPECT_EQ(capture.lines[0].text, long_text);
}

TEST(Log, LimiterCapsRepeats) {
	Log::Limiter limiter(3);
	int allowed = 0;
	// Each result is added as a number, so the sum counts the calls let through: 3 of 10.
	for(int c = 0; c < 10; c++)
		allowed += limiter.allow();
	EXPECT_EQ(allowed, 3);
}

// Notes about the hardware say what kind they are and where from, at a priority by kind, and a guest that
// repeats what triggers one cannot flood the log.
TEST(Log, HardwareNotesAreCategorisedAndCapped) {
	LogCapture capture;
	// The last argument is the cap: 2 of the 5 calls below get through, and one line from each
	// other note makes 4.
	Log::HardwareNote unimplemented(Log::Hardware::Unimplemented, "i8272", 2);
	Log::HardwareNote unusual(Log::Hardware::Unusual, "ZX Spectrum");
	Log::HardwareNote unverified(Log::Hardware::Unverified, "AY");
	for(int c = 0; c < 5; ++c)
		unimplemented("scan command %02x answered as invalid", 0x11);
	unusual("write of %02x to port %04x reaches no device", 0x3f, 0xfffd);
	unverified("envelope %d", 3);

	ASSERT_EQ(capture.lines.size(), 4u);
	EXPECT_EQ(capture.lines[0].priority, Log::Priority::Warning);
	EXPECT_EQ(capture.lines[0].text, "[unimplemented] i8272: scan command 11 answered as invalid");
	EXPECT_EQ(capture.lines[1].text, capture.lines[0].text);
	EXPECT_EQ(capture.lines[2].priority, Log::Priority::Info);
	EXPECT_EQ(capture.lines[2].text, "[unusual] ZX Spectrum: write of 3f to port fffd reaches no device");
	EXPECT_EQ(capture.lines[3].priority, Log::Priority::Debug);
	EXPECT_EQ(capture.lines[3].text, "[unverified] AY: envelope 3");
}
