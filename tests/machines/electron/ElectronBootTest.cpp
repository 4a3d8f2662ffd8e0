// The whole machine running the test operating system: its screen, its interrupts and typing into it.

#include "ElectronFixture.hpp"

using namespace ElectronTest;

TEST(ElectronBoot, TheTestOSPrintsItsBannerAndTakesTypedCommands) {
	REQUIRE_TEST_OS();
	auto machine = make_machine(Target(), roms(test_os()));
	run_seconds(*machine, 1.0);

	auto text = screen_text(machine->ram());
	ASSERT_GE(text.size(), 4u);
	EXPECT_EQ(text[0], "ELECTRON TEST OS");
	EXPECT_EQ(text[1], ">");

	machine->type_string(U"HELLO 42\n");
	ASSERT_TRUE(run_until(*machine, 5.0, [&] { return machine->ram()[OS::CommandsDone] == 1; }));
	const std::string typed(reinterpret_cast<const char *>(&machine->ram()[OS::Typed]),
	                        machine->ram()[OS::TypedLength]);
	EXPECT_EQ(typed, "HELLO 42\r");
	text = screen_text(machine->ram());
	EXPECT_EQ(text[1], ">HELLO 42");
	EXPECT_EQ(text[3], ">");
}
