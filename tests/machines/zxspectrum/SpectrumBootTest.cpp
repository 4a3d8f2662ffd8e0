/*
 * Starts whole machines and checks what they show. With the real ROMs a machine runs for a few
 * seconds, then screen_text turns its display memory into 24 lines of text for the test to search;
 * without the 48K ROM file those tests are skipped. The factory test needs no ROM files, since its
 * fetchers return either nothing or made-up images.
 */
#include "SpectrumFixture.hpp"
#include "TestInputs.hpp"

#include "machines/MachineForTarget.hpp"

#include <algorithm>

using namespace SpectrumTest;

namespace {

// Puts the screen into one string, both to search it without fixing the row and to print it when a
// check fails.
std::string joined(const std::vector<std::string> &lines) {
	std::string all;
	for(const auto &line : lines)
		all += line + "\n";
	return all;
}

template <Model model> std::vector<std::string> boot(double seconds) {
	auto machine = make_machine<model>(real_roms);
	run_seconds(*machine, seconds);
	// Bit 3 of the last value written to port 0x7ffd picks the displayed bank, 7 when set and 5
	// when clear. Reading the other bank would miss the picture.
	const int bank = (machine->last_7ffd() & 8) ? 7 : 5;
	// Every model's screen is matched against the 48K ROM's character set, so that file is needed
	// whichever model is started.
	return screen_text(machine->ram_bank(bank), read_file(rom_folder() / "48.rom"));
}

} // namespace

TEST(SpectrumBoot, EachModelReachesItsStartScreen) {
	// The check looks for 48.rom alone; the later models below need their own ROM files in the
	// same folder as well.
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();

	const auto screen48 = boot<Model::FortyEightK>(3.0);
	EXPECT_NE(screen48[23].find("1982 Sinclair Research Ltd"), std::string::npos) << joined(screen48);

	const auto screen16 = boot<Model::SixteenK>(3.0);
	EXPECT_NE(screen16[23].find("1982 Sinclair Research Ltd"), std::string::npos) << joined(screen16);

	const auto screen128 = boot<Model::OneTwoEightK>(3.0);
	// The question marks are literal: screen_text gives one for a cell that matches no character,
	// here those on either side of the menu entry.
	EXPECT_NE(joined(screen128).find("?128 BASIC   ?"), std::string::npos) << joined(screen128);
	EXPECT_NE(screen128[23].find("1986 Sinclair Research Ltd"), std::string::npos) << joined(screen128);

	const auto screen_plus2 = boot<Model::Plus2>(3.0);
	EXPECT_NE(joined(screen_plus2).find("?128 BASIC   ?"), std::string::npos) << joined(screen_plus2);
	EXPECT_NE(screen_plus2[22].find("Amstrad Consumer"), std::string::npos) << joined(screen_plus2);

	const auto screen_plus2a = boot<Model::Plus2a>(3.0);
	EXPECT_NE(joined(screen_plus2a).find("128 +2A"), std::string::npos) << joined(screen_plus2a);
	EXPECT_NE(joined(screen_plus2a).find("?+3 BASIC    ?"), std::string::npos) << joined(screen_plus2a);
	EXPECT_NE(screen_plus2a[22].find("1987 Amstrad Plc."), std::string::npos) << joined(screen_plus2a);

	const auto screen_plus3 = boot<Model::Plus3>(3.0);
	// The +3 finds its disk controller.
	EXPECT_NE(joined(screen_plus3).find("128 +3"), std::string::npos) << joined(screen_plus3);
	EXPECT_NE(joined(screen_plus3).find("?+3 BASIC    ?"), std::string::npos) << joined(screen_plus3);
	EXPECT_NE(screen_plus3[23].find("Drives A:"), std::string::npos) << joined(screen_plus3);
}

TEST(SpectrumBoot, TypedPrintAnswersFour) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();

	// The 48K's keyword entry: P gives PRINT in K mode; the rest is typed as it stands.
	auto machine = make_machine<Model::FortyEightK>(real_roms);
	machine->type_string(U"p2+2\n");
	// The five seconds cover both the start-up and the typing, as the string was handed over
	// before the machine had run.
	run_seconds(*machine, 5.0);
	const auto screen = screen_text(machine->ram_bank(5), read_file(rom_folder() / "48.rom"));
	// The space after the 4 rules out a longer number that merely starts with 4.
	EXPECT_EQ(screen[0].substr(0, 2), "4 ") << joined(screen);
	EXPECT_NE(screen[23].find("0 OK, 0:1"), std::string::npos) << joined(screen);
}

TEST(SpectrumBoot, FactoryBuildsEachModelOrReportsMissingROMs) {
	using TargetModel = Analyser::Static::ZXSpectrum::Target::Model;
	for(const auto model : {TargetModel::SixteenK, TargetModel::FortyEightK, TargetModel::OneTwoEightK,
	                        TargetModel::Plus2, TargetModel::Plus2a, TargetModel::Plus3}) {
		Analyser::Static::ZXSpectrum::Target target;
		target.model = model;
		Machine::Error error = Machine::Error::None;
		// An empty map answers the ROM request, so creation must return null and give missing ROMs
		// as the reason.
		auto missing = Machine::create_for_target(
		    &target, [](const ROM::Request &) { return ROM::Map(); }, &error);
		EXPECT_EQ(missing, nullptr);
		EXPECT_EQ(error, Machine::Error::MissingROMs);

		// The same target now gets an image under each of the four Spectrum ROM names, so
		// whichever one the model asks for is there.
		auto built = Machine::create_for_target(&target, test_rom({}), &error);
		ASSERT_NE(built, nullptr) << int(model);
		EXPECT_NE(built->timed_machine(), nullptr);
		EXPECT_NE(built->keyboard_machine(), nullptr);
		EXPECT_NE(built->soft_resettable(), nullptr);
	}

	Analyser::Static::ZXSpectrum::Target beyond;
	// A value outside the models built above. The ROMs are supplied, so the null result comes from
	// the model and not from a missing image.
	beyond.model = TargetModel(6);
	Machine::Error error = Machine::Error::None;
	EXPECT_EQ(Machine::create_for_target(&beyond, test_rom({}), &error), nullptr);
}
