// Typing by host keys, on every built machine: for each character of a line, the host keys that the
// machine's own key mapper turns into the keys its typing table presses for that character. A host that
// types as a person would (the harness) presses exactly these.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "amstradcpc/CPCFixture.hpp"
#include "zxspectrum/SpectrumFixture.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/HostInterface.hpp"
#include "rom/ROMCatalogue.hpp"
#include "session/BRMSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace {

// A system directory holding a blank image of every catalogued ROM under its first file name: enough
// for each machine to be built, so that its keyboard can be asked; none is run for long.
const std::string &blank_roms() {
	static TemporaryDirectory directory;
	static const std::string system = [] {
		for(const auto &description : ROM::Description::all_descriptions()) {
			if(description.file_names.empty()) continue;
			directory.write("system/" + description.file_names.front(), std::vector<uint8_t>(description.size, 0));
		}
		return (directory / "system").string();
	}();
	return system;
}

std::string printable(char32_t character) {
	if(character >= 0x20 && character < 0x7f) return std::string(1, char(character));
	return "U+" + std::to_string(unsigned(character));
}

TEST(TypingKeys, EveryMachineTypesALineOfCapitalsDigitsAndSymbolsByHostKeys) {
	const std::u32string line = U"PRINT Ab 0189+-*/=:;\"<>(),.\n";
	struct Case {
		const char *core;
		const char *options;
		std::u32string refused; // characters of the line the machine has no key for
	};
	const Case cases[] = {
	    {"brm_zxspectrum", R"({"model":"48K"})", U""},
	    {"brm_zxspectrum", R"({"model":"128K"})", U""},
	    {"brm_zx8081", R"({"machine_model":"ZX81"})", U""},
	    {"brm_cpc", R"({"model":"CPC464"})", U""},
	    {"brm_cpc", R"({"model":"CPC6128"})", U""},
	    {"brm_electron", "{}", U""},
	    {"brm_bbcmicro", "{}", U""},
	    {"brm_vic20", "{}", U""},
	    {"brm_plus4", "{}", U""},
	    {"brm_msx", R"({"model":"MSX1"})", U""},
	    {"brm_msx", R"({"model":"MSX2"})", U""},
	    {"brm_enterprise", "{}", U""},
	    {"brm_oric", "{}", U""},
	    {"brm_coco", R"({"model":"TandyCoCo"})", U""},
	    {"brm_coco", R"({"model":"Dragon"})", U""},
	    {"brm_thomson_mo", R"({"model":"MO5v11"})", U""},
	    {"brm_thomson_mo", R"({"model":"MO6v3"})", U""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::string(test.core) + " " + test.options);
		const vy_brm::CoreTable *const core = vy_brm_emulator_core(test.core);
		ASSERT_NE(core, nullptr);
		vy_brm::CreateParams params{};
		params.size = sizeof(params);
		params.system_dir = blank_roms().c_str();
		params.options_json = test.options;
		params.sample_rate = 44100;
		const auto handle = core->create_session(&params, nullptr);
		ASSERT_NE(handle, nullptr);
		ASSERT_EQ(core->start(handle), 0) << core->last_error(handle);
		auto &session = *static_cast<vy_brm::BRMSession *>(handle);

		std::string refused, expected_refused;
		for(const char32_t character : line) {
			uint32_t usages[8];
			const int count = session.host_usages_for(character, usages, 8);
			if(count <= 0) {
				if(refused.find(printable(character)) == std::string::npos) refused += printable(character);
				continue;
			}
			// Every key is a real keyboard usage, and none is pressed twice.
			for(int index = 0; index < count; ++index) {
				EXPECT_TRUE(usages[index] >= 0x04 && usages[index] <= 0xe7) << printable(character);
				for(int other = 0; other < index; ++other)
					EXPECT_NE(usages[index], usages[other]) << printable(character);
			}
		}
		for(const char32_t character : test.refused)
			expected_refused += printable(character);
		EXPECT_EQ(refused, expected_refused);
		core->destroy(handle);
	}
}

} // namespace

// MARK: - Read back from the screen, with the machines whose ROMs are held.

namespace {

// Types as a person does, and as the harness does: each character's host keys down together for three
// frames, then all up for three more, or seven when the next character wants one of the same keys again.
// The keys are asked for just before they go down.
template <typename M> void type_by_host_keys(M &machine, const std::u32string &text) {
	auto &keyboard = machine.get_keyboard();
	const auto frames = [&](int count) {
		for(int frame = 0; frame < count; ++frame)
			machine.run_for(0.02);
	};
	std::vector<Inputs::Keyboard::Key> previous;
	for(const char32_t character : text) {
		const auto keys = machine.host_keys_for(character);
		ASSERT_FALSE(keys.empty()) << "no keys for " << printable(character);
		if(std::any_of(keys.begin(), keys.end(),
		               [&](auto key) { return std::find(previous.begin(), previous.end(), key) != previous.end(); }))
			frames(4);
		for(const auto key : keys)
			keyboard.set_key_pressed(key, 0, true, false);
		frames(3);
		for(auto key = keys.rbegin(); key != keys.rend(); ++key)
			keyboard.set_key_pressed(*key, 0, false, false);
		frames(3);
		previous = keys;
	}
}

// The line's output: "Ab", the sum 5, and at the next print zone the symbols, with nothing lost.
const std::u32string print_line = U"\"Ab\";1+2*3-4/2,\"=:;<>().x\"\n";

bool shows_output(const std::vector<std::string> &screen, const std::string &first, size_t zone) {
	for(const auto &row : screen) {
		if(row.compare(0, first.size(), first) == 0 && row.compare(zone, 9, "=:;<>().x") == 0) return true;
	}
	return false;
}

} // namespace

TEST(TypingKeys, SpectrumTakesALineOfSymbolsByHostKeys) {
	using namespace SpectrumTest;
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no Spectrum ROMs in " << rom_folder();
	const auto font = read_file(rom_folder() / "48.rom");

	// The 48K's keyword entry: P at the K cursor is PRINT.
	auto spectrum48 = make_machine<Model::FortyEightK>(real_roms);
	run_seconds(*spectrum48, 2.0);
	type_by_host_keys(*spectrum48, U"p" + print_line);
	run_seconds(*spectrum48, 1.0);
	const auto screen48 = screen_text(spectrum48->ram_bank(5), font);
	EXPECT_TRUE(shows_output(screen48, "Ab5", 16)) << CPCTest::joined(screen48);

	// The 128's editor takes words as typed; first 128 BASIC is picked from its menu, the item below
	// the Tape Loader.
	auto spectrum128 = make_machine<Model::OneTwoEightK>(real_roms);
	run_seconds(*spectrum128, 2.0);
	for(const auto key : {Inputs::Keyboard::Key::Down, Inputs::Keyboard::Key::Enter}) {
		spectrum128->get_keyboard().set_key_pressed(key, 0, true, false);
		run_seconds(*spectrum128, 0.1);
		spectrum128->get_keyboard().set_key_pressed(key, 0, false, false);
		run_seconds(*spectrum128, 0.1);
	}
	run_seconds(*spectrum128, 1.0);
	type_by_host_keys(*spectrum128, U"print " + print_line);
	run_seconds(*spectrum128, 1.0);
	const auto screen128 = screen_text(spectrum128->ram_bank((spectrum128->last_7ffd() & 8) ? 7 : 5), font);
	EXPECT_TRUE(shows_output(screen128, "Ab5", 16)) << CPCTest::joined(screen128);
}

TEST(TypingKeys, CPCTakesALineOfSymbolsByHostKeys) {
	using namespace CPCTest;
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();
	// Locomotive BASIC puts a sign's space before a number; its print zones are 13 wide.
	const auto check = [](auto &machine, const char *firmware) {
		SCOPED_TRACE(firmware);
		run_seconds(machine, 2.0);
		type_by_host_keys(machine, U"PRINT " + print_line);
		run_seconds(machine, 1.0);
		const auto screen = screen_text(machine, read_file(rom_folder() / firmware));
		EXPECT_TRUE(shows_output(screen, "Ab 5", 13)) << joined(screen);
	};
	check(*make_machine<false>(Model::CPC464, real_roms), "os464.rom");
	check(*make_machine<true>(Model::CPC6128, real_roms), "os6128.rom");
}
