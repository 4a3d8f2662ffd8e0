// The CPC loading from its media with its real firmware: a disk made with cpmtools runs through the
// command the analyser chose, AMSDOS lists it, and a tape recorded in the test loads, at the tape's own
// speed through the firmware's loader and through the fast loader.

#include "CPCFixture.hpp"
#include "TestInputs.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "utility/CRC.hpp"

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

// A CDT holding one BASIC program as the CPC's firmware records it: a header record (sync byte 0x2C) and a
// data record (0x16), each a 256-byte segment followed by its CRC (CCITT, inverted, high byte first) and a
// trailer of 32 one bits.
//
// As a turbo-speed block, each record has the firmware's timings at its standard 1000 baud: a one is two
// pulses of 667 us (2333 T-states at the format's 3.5 MHz), a zero two of 333 us, and the pilot 4096
// pulses of a one's length followed by a zero as its sync. As a standard-speed block it has the Spectrum
// ROM's timings: 8063 or 3223 pilot pulses of 2168 T-states, two short sync pulses, and bits of 855 and
// 1710 T-states a pulse. The firmware's own reading measures the pilot and takes a 1 only at about four
// fifths of a pilot pulse or more, which the Spectrum's 1s (0.79 of its pilot) fall just short of, so a
// real CPC doesn't read such a block by itself; the fast loader, on by default, reads each block at the
// speed its pilot shows.
enum class Blocks { Turbo, Standard };
std::vector<uint8_t> make_tape(Blocks blocks = Blocks::Turbo) {
	// 10 PRINT "TAPE OK", tokenised.
	const std::vector<uint8_t> program = {0x10, 0x00, 0x0a, 0x00, 0xbf, 0x20, 0x22, 0x54, 0x41,
	                                      0x50, 0x45, 0x20, 0x4f, 0x4b, 0x22, 0x00, 0x00, 0x00};
	std::vector<uint8_t> header(64, 0);
	const std::string name = "TAPETEST";
	std::copy(name.begin(), name.end(), header.begin());
	header[16] = 1;                       // block number
	header[17] = 0xff;                    // last block
	header[18] = 0;                       // an unprotected BASIC program
	header[19] = uint8_t(program.size()); // this block's length
	header[21] = 0x70;                    // load address 0x0170, where BASIC keeps its program
	header[22] = 0x01;
	header[23] = 0xff;                    // first block
	header[24] = uint8_t(program.size()); // the file's length

	const auto record = [blocks](uint8_t sync, const std::vector<uint8_t> &contents) {
		std::vector<uint8_t> segment(256, 0);
		std::copy(contents.begin(), contents.end(), segment.begin());
		const uint16_t crc = uint16_t(~CRC::CCITT::crc_of(segment));
		std::vector<uint8_t> data = {sync};
		data.insert(data.end(), segment.begin(), segment.end());
		data.push_back(uint8_t(crc >> 8));
		data.push_back(uint8_t(crc));
		data.insert(data.end(), 4, 0xff);

		if(blocks == Blocks::Standard) {
			// A second's pause after.
			std::vector<uint8_t> block = {0x10, 0xe8, 0x03, uint8_t(data.size()), uint8_t(data.size() >> 8)};
			block.insert(block.end(), data.begin(), data.end());
			return block;
		}

		const std::vector<uint8_t> timings = {
		    0x1d, 0x09, // pilot pulse, 2333
		    0x8f, 0x04, // first sync pulse, 1167
		    0x8f, 0x04, // second sync pulse
		    0x8f, 0x04, // zero pulse
		    0x1d, 0x09, // one pulse
		    0x00, 0x10, // 4096 pilot pulses
		    8,          // every bit of the last byte is used
		    0xe8, 0x03, // a second's pause after
		};
		std::vector<uint8_t> block = {0x11};
		block.insert(block.end(), timings.begin(), timings.end());
		const uint8_t length[] = {uint8_t(data.size()), uint8_t(data.size() >> 8), 0};
		block.insert(block.end(), std::begin(length), std::end(length));
		block.insert(block.end(), data.begin(), data.end());
		return block;
	};

	std::vector<uint8_t> tape = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};
	for(const auto &block : {record(0x2c, header), record(0x16, program)})
		tape.insert(tape.end(), block.begin(), block.end());
	return tape;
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
		Blocks blocks;
		bool fast;
	};
	TemporaryDirectory folder;
	for(const auto [blocks, fast] :
	    {Case{Blocks::Turbo, false}, Case{Blocks::Turbo, true}, Case{Blocks::Standard, true}}) {
		SCOPED_TRACE(blocks == Blocks::Turbo ? "turbo-speed blocks" : "standard-speed blocks");
		SCOPED_TRACE(fast ? "fast" : "real speed");
		const auto tape = folder.write("program.cdt", make_tape(blocks));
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
	const auto tape = folder.write("program.cdt", make_tape());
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
