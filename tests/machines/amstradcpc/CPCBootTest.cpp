// The CPC with its real firmware: each model starts to its sign-on and BASIC's prompt, read back from
// screen memory; typed BASIC answers; where the host's runs end does not change what the machine does.

#include "CPCFixture.hpp"
#include "TestInputs.hpp"

#include "tests/components/RasterCapture.hpp"

using namespace CPCTest;

namespace {

template <bool has_fdc> std::string boot(Model model, const char *firmware, const std::string &typed, double seconds) {
	auto machine = make_machine<has_fdc>(model, real_roms, typed);
	run_seconds(*machine, seconds);
	return joined(screen_text(*machine, read_file(rom_folder() / firmware)));
}

} // namespace

TEST(CPCBoot, EachModelReachesReady) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();

	const auto screen464 = boot<false>(Model::CPC464, "os464.rom", {}, 3.0);
	EXPECT_NE(screen464.find("Amstrad 64K Microcomputer  (v1)"), std::string::npos) << screen464;
	EXPECT_NE(screen464.find("BASIC 1.0"), std::string::npos) << screen464;
	EXPECT_NE(screen464.find("Ready"), std::string::npos) << screen464;

	const auto screen664 = boot<true>(Model::CPC664, "os664.rom", {}, 3.0);
	EXPECT_NE(screen664.find("Amstrad 64K Microcomputer  (v2)"), std::string::npos) << screen664;
	EXPECT_NE(screen664.find("BASIC 1.1"), std::string::npos) << screen664;
	EXPECT_NE(screen664.find("Ready"), std::string::npos) << screen664;

	const auto screen6128 = boot<true>(Model::CPC6128, "os6128.rom", {}, 3.0);
	EXPECT_NE(screen6128.find("Amstrad 128K Microcomputer  (v3)"), std::string::npos) << screen6128;
	EXPECT_NE(screen6128.find("BASIC 1.1"), std::string::npos) << screen6128;
	EXPECT_NE(screen6128.find("Ready"), std::string::npos) << screen6128;
}

TEST(CPCBoot, TypedPrintAnswersFour) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();
	const auto screen = boot<true>(Model::CPC6128, "os6128.rom", "PRINT 2+2\n", 5.0);
	const auto typed = screen.find("PRINT 2+2 ");
	ASSERT_NE(typed, std::string::npos) << screen;
	const auto answer = screen.find('\n', typed) + 1;
	EXPECT_EQ(screen.substr(answer, 4), " 4  ") << screen;
	EXPECT_EQ(screen.substr(screen.find('\n', answer) + 1, 5), "Ready") << screen;
}

// The machine keeps its own time between the host's runs: the wait states of an access are worked out at
// once, but a run may end among them, and the video is caught up only when something could see it. A
// machine run in uneven slices, many of them shorter than an instruction, must pass every checkpoint in
// the same state as one run in frames, and draw the same pictures.
TEST(CPCBoot, UnevenRunsDoNotChangeWhatTheMachineDoes) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();

	const auto check = [](auto framed, auto sliced) {
		// Power-on memory is random: both start from the same.
		std::copy(framed->ram(), framed->ram() + 128 * 1024, sliced->ram());
		RasterCapture framed_capture, sliced_capture;
		framed->set_scan_target(&framed_capture);
		sliced->set_scan_target(&sliced_capture);
		uint32_t seed = 12345;
		const int checkpoint = 19'997;
		for(int step = 0; step < 120; ++step) {
			framed->run_for_cycles(Cycles(checkpoint));
			for(int left = checkpoint; left;) {
				seed = seed * 1664525u + 1013904223u;
				const int slice = std::min(left, int((seed >> 9) % ((seed & 0x100) ? 13 : 4000)) + 1);
				sliced->run_for_cycles(Cycles(slice));
				left -= slice;
			}
			SCOPED_TRACE(step);
			using Register = CPU::Z80::Register;
			for(const auto r : {Register::ProgramCounter, Register::StackPointer, Register::AF, Register::BC,
			                    Register::DE, Register::HL, Register::IFF1}) {
				ASSERT_EQ(framed->processor().get_register_value(r), sliced->processor().get_register_value(r));
			}
			ASSERT_EQ(framed->interrupt_counter().line_count(), sliced->interrupt_counter().line_count());
			ASSERT_EQ(framed->interrupt_counter().get_request(), sliced->interrupt_counter().get_request());
			ASSERT_EQ(framed->crtc().bus_state().refresh_address, sliced->crtc().bus_state().refresh_address);
			ASSERT_EQ(framed->crtc().bus_state().row_address, sliced->crtc().bus_state().row_address);
			ASSERT_TRUE(std::equal(framed->ram(), framed->ram() + 128 * 1024, sliced->ram()));
		}
		ASSERT_FALSE(framed_capture.frames.empty());
		ASSERT_EQ(framed_capture.frames.size(), sliced_capture.frames.size());
		for(size_t f = 0; f < framed_capture.frames.size(); ++f) {
			const auto &a = framed_capture.frames[f], &b = sliced_capture.frames[f];
			ASSERT_EQ(a.size(), b.size());
			for(size_t y = 0; y < a.size(); ++y) {
				ASSERT_EQ(a[y].size(), b[y].size()) << "line " << y;
				for(size_t x = 0; x < a[y].size(); ++x) {
					ASSERT_EQ(a[y][x].value, b[y][x].value) << "line " << y << " sample " << x;
					ASSERT_EQ(a[y][x].kind, b[y][x].kind) << "line " << y << " sample " << x;
				}
			}
		}
	};
	{
		SCOPED_TRACE("464");
		check(make_machine<false>(Model::CPC464, real_roms), make_machine<false>(Model::CPC464, real_roms));
	}
	{
		SCOPED_TRACE("6128");
		check(make_machine<true>(Model::CPC6128, real_roms), make_machine<true>(Model::CPC6128, real_roms));
	}
}
