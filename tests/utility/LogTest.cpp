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
		Log::set_sink([this](Log::Priority priority, std::string_view text) {
			lines.push_back({priority, std::string(text)});
		});
	}
	~LogCapture() { Log::set_sink({}); }

	std::vector<CapturedLine> lines;
};

}  // namespace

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
	for(int c = 0; c < 10; c++) allowed += limiter.allow();
	EXPECT_EQ(allowed, 3);
}
