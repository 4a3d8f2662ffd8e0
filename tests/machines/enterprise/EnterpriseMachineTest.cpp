// Whole-machine tests: the stand-in for EXOS run to what it shows and what it records. The machine runs its
// sound on an audio worker thread, so these tests start threads.

#include "StandInFixture.hpp"

#include "machines/MachineForTarget.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"
#include "utility/CRC.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace EnterpriseTest;

namespace {

struct Colour {
	int r, g, b;
};

// The colour bytes the stand-in uses, as the renderer shows them: Nick's levels 14 and 12 of 15 are
// brightened by the renderer's gamma.
constexpr Colour Ink{249, 249, 0}, Paper{0, 0, 255}, Border{0, 235, 255}, Red{249, 0, 0}, Green{0, 249, 0},
    White{249, 249, 255}, Black{0, 0, 0};

struct Frame {
	std::vector<uint8_t> rgba;
	int width = 0, height = 0;

	bool near(int x, int y, Colour colour) const {
		const uint8_t *const pixel = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
		return std::abs(pixel[0] - colour.r) < 24 && std::abs(pixel[1] - colour.g) < 24 &&
		       std::abs(pixel[2] - colour.b) < 24;
	}
	int count(int y, Colour colour) const {
		int total = 0;
		for(int x = 0; x < width; ++x)
			total += near(x, y, colour);
		return total;
	}
	uint32_t row_crc(int y) const {
		CRC::Generator<uint32_t, 0xedb8'8320, 0xffff'ffff, 0xffff'ffff, true> crc;
		crc.add(&rgba[size_t(y) * size_t(width) * 4], size_t(width) * 4);
		return crc.get_value();
	}
};

} // namespace

TEST(EnterpriseStandIn, DrawsItsTextAndPixelBands) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 512, 1.0f, 1.0f);
	standin.machine->set_scan_target(renderer->scan_target());

	Frame frame;
	double aspect = 0.0;
	for(int field = 0; field < 50; ++field) {
		standin.machine->run_for(0.02);
		standin.machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &aspect);
	}
	standin.machine->set_scan_target(nullptr);
	ASSERT_EQ(standin.byte(Done), 0x5a);
	if(const char *const folder = std::getenv("VYBRM_ENTERPRISE_PICTURES")) {
		std::ofstream file(std::string(folder) + "/standin.ppm", std::ios::binary);
		file << "P6 " << frame.width << " " << frame.height << " 255\n";
		for(size_t c = 0; c < frame.rgba.size(); c += 4)
			file.write(reinterpret_cast<const char *>(&frame.rgba[c]), 3);
	}
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);

	// Classify every row: text (ink on paper), pixels (all four colours of the band) or border.
	std::vector<int> text_rows, pixel_rows;
	int border_rows = 0;
	for(int y = 0; y < frame.height; ++y) {
		const int quarter = frame.width / 4;
		if(frame.count(y, Paper) > quarter && frame.count(y, Ink) > 0) text_rows.push_back(y);
		if(frame.count(y, Red) > quarter / 2 && frame.count(y, Green) > quarter / 2 && frame.count(y, White) > 0 &&
		   frame.count(y, Black) > 0)
			pixel_rows.push_back(y);
		if(frame.count(y, Border) > frame.width / 2) ++border_rows;
	}
	ASSERT_FALSE(text_rows.empty());
	ASSERT_FALSE(pixel_rows.empty());
	EXPECT_GT(border_rows, frame.height / 4);

	// Four rows of text above 64 lines of pixels: bands in that order, the second twice the first's height.
	EXPECT_LT(text_rows.back(), pixel_rows.front());
	const double ratio = double(pixel_rows.size()) / double(text_rows.size());
	EXPECT_NEAR(ratio, 2.0, 0.3);

	// The pixel band repeats one line in its upper half and its mirror in its lower half: rows well inside
	// each half share a checksum, and the halves differ.
	const int top = pixel_rows.front(), height = int(pixel_rows.size());
	const uint32_t upper = frame.row_crc(top + height / 4);
	const uint32_t lower = frame.row_crc(top + 3 * height / 4);
	EXPECT_NE(upper, lower);
	for(int y = top + height / 8; y < top + 3 * height / 8; ++y)
		EXPECT_EQ(frame.row_crc(y), upper) << "row " << y;
	for(int y = top + 5 * height / 8; y < top + 7 * height / 8; ++y)
		EXPECT_EQ(frame.row_crc(y), lower) << "row " << y;

	// Within the upper half the colours run black, red, green, white from left to right.
	const int y = top + height / 4;
	std::vector<int> firsts;
	for(const Colour colour : {Black, Red, Green, White}) {
		int x = 0;
		while(x < frame.width && !frame.near(x, y, colour))
			++x;
		firsts.push_back(x);
	}
	EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
	EXPECT_LT(firsts.back(), frame.width);
}

TEST(EnterpriseStandIn, CountsDaveAndNickInterrupts) {
	REQUIRE_STANDIN();
	StandIn<Target::Model::Enterprise64> standin;
	standin.run_seconds(0.5);
	ASSERT_EQ(standin.byte(Done), 0x5a);
	const uint16_t vf = standin.word(CountVF), nick = standin.word(CountNick), one_hz = standin.word(Count1Hz);
	const uint16_t scans = standin.word(Scans);
	standin.run_seconds(3.0);

	// 50 Hz from the timer and from Nick's frame of 312 lines of 64 us; once a second from the other timer.
	EXPECT_NEAR(standin.word(CountVF) - vf, 150, 1);
	EXPECT_NEAR(standin.word(CountNick) - nick, 150, 1);
	EXPECT_EQ(standin.word(Count1Hz) - one_hz, 3);
	EXPECT_GT(standin.word(Scans) - scans, 1000);
}

TEST(EnterpriseStandIn, UsesTheFileDevice) {
	REQUIRE_STANDIN();
	StandIn<Target::Model::Enterprise256, true> standin;
	standin.run_seconds(0.5);
	ASSERT_EQ(standin.byte(Done), 0x5a);

	// IN is 19 bytes: a read of 40 ends early, with 21 left to read, and the 19 are on the text row.
	EXPECT_EQ(standin.byte(ResultOpen), 0x00);
	EXPECT_EQ(standin.byte(ResultRead), 0xe4);
	EXPECT_EQ(standin.word(ResultReadBC), 21);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(standin.video() + 0x150), 19), "HELLO FROM THE HOST");
	EXPECT_EQ(standin.video()[0x150 + 19], 0x20);
	EXPECT_EQ(standin.byte(ResultClose), 0x00);

	// OUT is created and written from the caller's memory.
	EXPECT_EQ(standin.byte(ResultCreate), 0x00);
	EXPECT_EQ(standin.byte(ResultWrite), 0x00);
	EXPECT_EQ(standin.byte(ResultClose2), 0x00);
	const auto out = TemporaryDirectory::read(standin.folder / "OUT");
	EXPECT_EQ(std::string(out.begin(), out.end()), "WRITTEN BY THE Z80");

	// A character read replaces B (which held 0xff) rather than being ORed into it.
	EXPECT_EQ(standin.byte(ResultChar), 0x00);
	EXPECT_EQ(standin.byte(ResultCharB), 'H');
	EXPECT_EQ(standin.byte(ResultBadChannel), 0xfb);
}

TEST(EnterpriseStandIn, TypesOneStepPerKeyboardScan) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	standin.machine->type_string(U"aA");
	standin.run_seconds(1.0);
	ASSERT_FALSE(standin.machine->typing());

	// The matrix as the stand-in logged it at each change: Space held while EXOS would show its start-up
	// screen, then each character after all keys up, Shift going down a scan before the letter.
	using Rows = std::map<int, uint8_t>;
	const std::vector<Rows> expected = {
	    {{8, 0xbf}}, {}, {{1, 0xbf}}, {}, {{0, 0x7f}}, {{0, 0x7f}, {1, 0xbf}}, {},
	};
	std::vector<Rows> logged;
	for(uint16_t entry = Log; entry < standin.word(LogPointer) - 0x8000; entry += 10) {
		Rows rows;
		for(int row = 0; row < 10; ++row) {
			if(standin.byte(uint16_t(entry + row)) != 0xff) rows[row] = standin.byte(uint16_t(entry + row));
		}
		logged.push_back(rows);
	}
	EXPECT_EQ(logged, expected);
}

TEST(EnterpriseMachine, BuiltThroughTheFactory) {
	REQUIRE_STANDIN();
	TemporaryDirectory folder;
	for(const auto dos : {Target::DOS::None, Target::DOS::EXDOS}) {
		Target target;
		target.exos_version = Target::EXOSVersion::Any;
		target.dos = dos;
		Machine::Error error = Machine::Error::None;
		auto machine = Machine::create_for_target(&target, standin_fetcher(), &error);
		ASSERT_TRUE(machine);
		EXPECT_EQ(error, Machine::Error::None);
		ASSERT_TRUE(machine->timed_machine());
		machine->timed_machine()->run_for(0.1);
	}

	// Without EXOS there is no machine.
	Target target;
	Machine::Error error = Machine::Error::None;
	const auto none = Machine::create_for_target(
	    &target, [](const ROM::Request &) { return ROM::Map{}; }, &error);
	EXPECT_FALSE(none);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}
