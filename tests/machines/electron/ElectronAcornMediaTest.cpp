// Acorn media as a user brings them: a UEF tape built here and played through the cassette interface at
// both speeds, and the media analysis that picks the Electron and types its loading command.

#include "ElectronFixture.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "storage/tape/AcornTapes.hpp"
#include "storage/tape/formats/UEF.hpp"

using namespace ElectronTest;

namespace {

// A UEF of one block as the test OS reads it: its sync byte, a length and the bytes.
AcornTapes::Bytes test_os_uef() {
	using namespace AcornTapes;
	Bytes block = {0x2a, 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
	return uef_header() + carrier(1500) + chunk(0x0100, block) + carrier(600);
}

} // namespace

TEST(ElectronAcornMedia, AUEFLoadsThroughTheCassetteInterfaceAtBothSpeeds) {
	REQUIRE_TEST_OS();
	TemporaryDirectory folder;
	const auto path = folder.write("block.uef", test_os_uef());

	for(const bool fast : {false, true}) {
		SCOPED_TRACE(fast);
		auto machine = make_machine(Target(), roms(test_os()));
		set_fast_loading(*machine, fast);
		Analyser::Static::Media media;
		media.tapes.push_back(std::make_shared<Storage::Tape::UEF>(path.string()));
		ASSERT_TRUE(machine->insert_media(media));
		run_seconds(*machine, 0.2);

		machine->type_string(U"T\n");
		ASSERT_TRUE(run_until(*machine, 5.0, [&] { return machine->ram()[OS::TypedLength] == 2; }));
		int slices = 0;
		ASSERT_TRUE(run_until(*machine, 10.0, [&] {
			++slices;
			return machine->ram()[OS::CommandsDone] == 1;
		}));
		EXPECT_EQ(machine->ram()[OS::TapeLength], 6);
		EXPECT_EQ(screen_text(machine->ram())[2], "OK 11 22 33 44");
		if(fast) {
			EXPECT_LT(slices, 10);
		} else {
			EXPECT_GT(slices, 50) << "a lead tone of over a second, played in real time";
		}
	}
}

TEST(ElectronAcornMedia, AnalysisPicksTheElectronAndTypesItsCommand) {
	REQUIRE_TEST_OS();
	using namespace AcornTapes;
	TemporaryDirectory folder;
	Block block;
	block.data = Bytes(64, 0xea);
	block.flag = 0x80;
	const auto path = folder.write("game.uef", uef_of({block}));

	auto targets = Analyser::Static::GetTargets(path.string());
	ASSERT_FALSE(targets.empty());
	auto *const target = dynamic_cast<Target *>(targets.front().get());
	ASSERT_NE(target, nullptr) << "the first target is the Electron";
	ASSERT_FALSE(target->load_command.empty());
	EXPECT_EQ(target->media.tapes.size(), 1u);

	// The test OS keeps what it is typed, as it reads the keys: unshifted, so "*RUN" arrives as ":RUN".
	auto machine = make_machine(*target, roms(test_os()));
	std::string expected;
	for(const wchar_t c : target->load_command) {
		switch(c) {
		case L'\n':
			expected.push_back('\r');
			break;
		case L'*':
			expected.push_back(':'); // Shift and the colon key
			break;
		case L'"':
			expected.push_back('2'); // Shift and 2
			break;
		default:
			expected.push_back(char(c));
			break;
		}
	}
	ASSERT_TRUE(run_until(*machine, 5.0, [&] { return machine->ram()[OS::CommandsDone] >= 1; }));
	const std::string typed(reinterpret_cast<const char *>(&machine->ram()[OS::Typed]),
	                        machine->ram()[OS::TypedLength]);
	EXPECT_EQ(typed, expected);
}
