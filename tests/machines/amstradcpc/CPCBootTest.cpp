// The CPC with its real firmware: each model starts to its sign-on and BASIC's prompt, read back from
// screen memory; typed BASIC answers.

#include "CPCFixture.hpp"
#include "TestInputs.hpp"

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
