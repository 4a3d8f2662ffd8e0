// The CPC loading from its media with its real firmware: a disk made with cpmtools runs through the
// command the analyser chose, AMSDOS lists it, and a tape recorded in the test loads, at the tape's own
// speed through the firmware's loader and through the fast loader.

#include "CPCFixture.hpp"
#include "TestInputs.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"

#include <cstdlib>

using namespace CPCTest;

namespace {

// A disk holding HELLO.BAS, an ASCII BASIC program, copied on with cpmtools; empty if it can't be made.
std::filesystem::path make_disk(const TemporaryDirectory &folder) {
	const auto disk = folder.write("hello.dsk", blank_data_disk());
	folder.write_text("hello.bas", "10 PRINT \"DISK SAYS HI\"\r\n\x1a");
	const std::string command = "cpmcp -f cpcdata -T dsk '" + disk.string() + "' '" + (folder / "hello.bas").string() +
	                            "' 0:hello.bas >/dev/null 2>&1";
	if(std::system(command.c_str()) != 0) return {};
	return disk;
}

std::unique_ptr<Analyser::Static::AmstradCPC::Target> cpc_target(const std::filesystem::path &file) {
	auto targets = Analyser::Static::GetTargets(file.string());
	if(targets.empty()) return nullptr;
	auto *const cpc = dynamic_cast<Analyser::Static::AmstradCPC::Target *>(targets.front().get());
	if(!cpc) return nullptr;
	targets.front().release();
	return std::unique_ptr<Analyser::Static::AmstradCPC::Target>(cpc);
}

std::string screen_of(CPCMachine<true> &machine) {
	return joined(screen_text(machine, read_file(rom_folder() / "os6128.rom")));
}

} // namespace

TEST(CPCMedia, DiskRunsThroughTheAnalysersCommandAndCATListsIt) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();
	TemporaryDirectory folder;
	const auto disk = make_disk(folder);
	if(disk.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "cpmtools' cpmcp could not make the disk";

	const auto target = cpc_target(disk);
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->load_command, L"run\"HELLO\n");

	CPCMachine<true> machine(*target, real_roms);
	run_seconds(machine, 6.0);
	const auto screen = screen_of(machine);
	EXPECT_NE(screen.find("run\"HELLO"), std::string::npos) << screen;
	EXPECT_NE(screen.find("DISK SAYS HI"), std::string::npos) << screen;

	machine.type_string(U"cat\n");
	run_seconds(machine, 4.0);
	const auto listing = screen_of(machine);
	EXPECT_NE(listing.find("Drive A: user  0"), std::string::npos) << listing;
	EXPECT_NE(listing.find("HELLO   .BAS"), std::string::npos) << listing;
	EXPECT_NE(listing.find("K free"), std::string::npos) << listing;
}

TEST(CPCMedia, RecordedTapeLoadsAtItsOwnSpeedAndFast) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();
	struct Case {
		TapeBlocks blocks;
		bool fast;
	};
	TemporaryDirectory folder;
	for(const auto [blocks, fast] :
	    {Case{TapeBlocks::Turbo, false}, Case{TapeBlocks::Turbo, true}, Case{TapeBlocks::Standard, true}}) {
		SCOPED_TRACE(blocks == TapeBlocks::Turbo ? "turbo-speed blocks" : "standard-speed blocks");
		SCOPED_TRACE(fast ? "fast" : "real speed");
		const auto tape = folder.write("program.cdt", recorded_tape(blocks));
		const auto target = cpc_target(tape);
		ASSERT_NE(target, nullptr);
		CPCMachine<true> machine(*target, real_roms);
		auto options = machine.get_options();
		dynamic_cast<AmstradCPC::Machine::Options &>(*options).quick_load = fast;
		machine.set_options(options);
		EXPECT_EQ(machine.uses_fast_tape(), fast);

		// The tape lasts about 12 seconds and starts a second in: played at half speed it would not yet
		// have finished.
		run_seconds(machine, 16.0);
		const auto screen = screen_of(machine);
		EXPECT_NE(screen.find("Loading TAPETEST block 1"), std::string::npos) << screen;
		EXPECT_NE(screen.find("TAPE OK"), std::string::npos) << screen;
	}
}

// The 464 reads tape without being asked: it has no AMSDOS, whose |TAPE the analysis's command starts
// with for the disc machines, so a tape given to a 464 loads and runs by itself all the same, through the
// firmware's loader and through the fast loader, which reads the speed the 464's firmware measured from
// where that firmware keeps it.
TEST(CPCMedia, TapeRunsByItselfOnA464) {
	if(!have_real_roms()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << rom_folder();
	TemporaryDirectory folder;
	const auto tape = folder.write("program.cdt", recorded_tape());
	for(const bool fast : {false, true}) {
		SCOPED_TRACE(fast ? "fast" : "real speed");
		auto target = cpc_target(tape);
		ASSERT_NE(target, nullptr);
		target->model = Analyser::Static::AmstradCPC::Target::Model::CPC464;

		CPCMachine<false> machine(*target, real_roms);
		auto options = machine.get_options();
		dynamic_cast<AmstradCPC::Machine::Options &>(*options).quick_load = fast;
		machine.set_options(options);
		EXPECT_EQ(machine.uses_fast_tape(), fast);
		run_seconds(machine, 16.0);
		const auto screen = joined(screen_text(machine, read_file(rom_folder() / "os464.rom")));
		EXPECT_EQ(screen.find("Unknown command"), std::string::npos) << screen;
		EXPECT_EQ(screen.find("Break"), std::string::npos) << screen;
		EXPECT_NE(screen.find("TAPE OK"), std::string::npos) << screen;
	}
}
