// A program file in the tape deck, as a host runs it: a session of either Commodore core, its ROMs found in
// a system folder by file name, types the load command that analysis gives the machine, and the Plus/4's
// stand-in kernel, acting on what it was typed, loads the program through the fast loader and runs it.

#include "CommodoreROMs.hpp"
#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "Vic20Fixture.hpp"
#include "tests/machines/SessionMachine.hpp"

#include "machines/plus4/ConcreteMachine.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/EnginePluginTable.hpp"
#include "plugin/HostInterface.hpp"
#include "plugin/MediaAutodetect.hpp"
#include "plugin/PluginInstance.hpp"
#include "session/BRMSession.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace program_tape_session {

// 10 SYS4109, then at 4109 (0x100D) code that writes RAN at the start of the Plus/4 screen's row 10 and
// returns.
const std::vector<uint8_t> program_file = {
    0x01, 0x10,                                             // loads at 0x1001
    0x0b, 0x10, 0x0a, 0x00, 0x9e, '4', '1', '0', '9', 0x00, // 10 SYS4109
    0x00, 0x00,                                             // the end of the listing
    0xa9, 0x12, 0x8d, 0x90, 0x0d,                           // LDA #'R' STA $0D90
    0xa9, 0x01, 0x8d, 0x91, 0x0d,                           // LDA #'A' STA $0D91
    0xa9, 0x0e, 0x8d, 0x92, 0x0d,                           // LDA #'N' STA $0D92
    0x60,                                                   // RTS
};

// A session of `core` with `tape` in its deck, made and run as the harness makes and runs one.
class Session : public SessionMachine::HostSession {
public:
	Session(const std::string &core, const std::string &system, const std::string &tape,
	        const std::string &options = "{}")
	    : HostSession("{\"core_id\":\"" + core + "\",\"system_dir\":\"" + system + "\",\"options\":" + options +
	                  ",\"media\":{\"tape0\":\"" + tape + "\"}}") {}
};

// Screen codes as the characters they show: letters, digits and punctuation; trailing spaces dropped.
template <typename RAM> std::string screen_text(const RAM &ram, size_t address, size_t length) {
	std::string text;
	for(size_t index = 0; index < length; ++index) {
		const uint8_t code = ram[address + index];
		text += code >= 1 && code <= 26 ? char('A' + code - 1) : code >= 0x20 && code < 0x40 ? char(code) : '?';
	}
	return text.erase(text.find_last_not_of(' ') + 1);
}

} // namespace program_tape_session

TEST(ProgramTapeSession, APlus4TypesItsLoadCommandThenLoadsAndRunsTheProgram) {
	using namespace program_tape_session;
	const auto kernel = CommodoreTestROMs::load("plus4_load");
	if(kernel.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled";
	TemporaryDirectory folder;
	folder.write("system/kernal.318004-05.bin", kernel);
	folder.write("system/basic.318006-01.bin", std::vector<uint8_t>(16384, 0xea));
	const auto tape = folder.write("game.prg", program_file);

	Session session("brm_plus4", (folder / "system").string(), tape.string());
	ASSERT_TRUE(session.started());
	session.run_frames(50);
	auto *const machine = session.machine<Commodore::Plus4::Machine, Commodore::Plus4::ConcreteMachine>();
	ASSERT_NE(machine, nullptr);
	const auto &ram = machine->ram();

	// What was typed, as the kernel echoed it: the machine's lead-in space, then the command.
	EXPECT_EQ(screen_text(ram, 0x0c00, 40), " LOAD\"\",1,1");
	EXPECT_EQ(screen_text(ram, 0x0c00 + 40, 40), "RUN");
	// The LOAD put the program where its file says, and RUN ran it.
	EXPECT_EQ(ram[0xd0], 1) << "the kernel's LOAD succeeded";
	EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x1001, ram.begin() + 0x1001 + long(program_file.size() - 2)),
	          std::vector<uint8_t>(program_file.begin() + 2, program_file.end()));
	EXPECT_EQ(screen_text(ram, 0x0c00 + 400, 40), "RAN");
}

// The same file still goes first to the Vic-20, which types the same command for it.
TEST(ProgramTapeSession, TheVic20IsStillNamedFirstAndTypesItsLoadCommand) {
	using namespace program_tape_session;
	if(!Vic20Test::have_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled";
	TemporaryDirectory folder;
	const auto tape = folder.write("game.prg", program_file);

	char verdict[4096];
	ASSERT_GT(vy_brm_autodetect_media(tape.c_str(), verdict, sizeof(verdict)), 0);
	const std::string text(verdict);
	EXPECT_NE(text.find("\"detected\":true,\"core_id\":\"brm_vic20\""), std::string::npos) << text;
	EXPECT_NE(text.find("\"media_bay\":\"tape0\""), std::string::npos) << text;
	const auto vic20 = text.find("\"candidates\":[{\"core_id\":\"brm_vic20\"");
	EXPECT_NE(vic20, std::string::npos) << text;
	EXPECT_NE(text.find("{\"core_id\":\"brm_plus4\"", vic20), std::string::npos) << "the Plus/4 after it: " << text;

	folder.write("system/kernel-pal.bin", CommodoreTestROMs::load("kernal_screen"));
	folder.write("system/basic.bin", std::vector<uint8_t>(8192, 0xea));
	folder.write("system/characters-english.bin", Vic20Test::character_rom());
	Session session("brm_vic20", (folder / "system").string(), tape.string());
	ASSERT_TRUE(session.started());
	session.run_frames(75);
	auto *const machine = session.machine<Commodore::Vic20::Machine, Commodore::Vic20::ConcreteMachine>();
	ASSERT_NE(machine, nullptr);
	// The stand-in kernel echoes each key that goes down from the screen's second row, shift and RETURN
	// showing nothing: a double quote is its 2.
	EXPECT_EQ(screen_text(machine->ram(), 0x1e00 + 22, 44), "LOAD22,1,1RUN");
}

// A BASIC program with no machine code, on a Vic-20 expanded or not: the machine types a LOAD without the
// secondary address 1, which has the kernel put the program where the expansion puts BASIC rather than at
// the address it was saved from, where an expanded machine's RUN would not find it.
TEST(ProgramTapeSession, AVic20TypesALoadThatRelocatesABASICProgram) {
	using namespace program_tape_session;
	if(!Vic20Test::have_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the stand-in ROMs were not assembled";
	TemporaryDirectory folder;
	const std::vector<uint8_t> basic_file = {
	    0x01, 0x10,                                             // saved from 0x1001
	    0x0b, 0x10, 0x0a, 0x00, 0x99, '"', 'H', 'I', '"', 0x00, // 10 PRINT "HI"
	    0x00, 0x00,                                             // the end of the listing
	};
	const auto tape = folder.write("game.prg", basic_file);
	folder.write("system/kernel-pal.bin", CommodoreTestROMs::load("kernal_screen"));
	folder.write("system/basic.bin", std::vector<uint8_t>(8192, 0xea));
	folder.write("system/characters-english.bin", Vic20Test::character_rom());

	for(const char *preset : {"Unexpanded", "32KB"}) {
		SCOPED_TRACE(preset);
		Session session("brm_vic20", (folder / "system").string(), tape.string(),
		                std::string("{\"ram_preset\":\"") + preset + "\"}");
		ASSERT_TRUE(session.started());
		session.run_frames(75);
		auto *const machine = session.machine<Commodore::Vic20::Machine, Commodore::Vic20::ConcreteMachine>();
		ASSERT_NE(machine, nullptr);
		EXPECT_EQ(machine->peek(0x2000), std::string(preset) == "32KB" ? machine->ram()[0x2000] : 0xff)
		    << "the expansion as asked for";
		EXPECT_EQ(screen_text(machine->ram(), 0x1e00 + 22, 44), "LOAD22,1RUN");
	}
}
