// The host harness as a user meets it: what each way of calling it answers, by exit status and message.

#include "TemporaryDirectory.hpp"
#include "TestInputs.hpp"
#include "machines/HarnessPicture.hpp"
#include "storage/disk/DSKBuilder.hpp"
#include "storage/tape/AcornTapes.hpp"

#include "rom/ROMCatalogue.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#ifdef VYBRM_HOST_PATH

namespace {

struct Outcome {
	int status;
	std::string output; // standard output and standard error together
};

// `shell` is run in the same shell first, to set the harness's limits.
Outcome run_harness(const std::string &arguments, const TemporaryDirectory &folder, const std::string &shell = {}) {
	const auto out = folder / "out.txt";
	// The GL driver the harness may try leaves allocations behind that leak checking reports once the driver
	// is unloaded; the library's own code is leak-checked by the tests that run in-process.
	const std::string command = shell + "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" " + VYBRM_HOST_PATH + " " +
	                            arguments + " > " + out.string() + " 2>&1";
	const int result = std::system(command.c_str());
	const auto bytes = TemporaryDirectory::read(out);
	return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, std::string(bytes.begin(), bytes.end())};
}

// A ZX Spectrum tape: a header and a one-line program, each block with its flag and check byte.
std::vector<uint8_t> spectrum_tape() {
	const auto block = [](std::vector<uint8_t> data) {
		uint8_t check = 0;
		for(const uint8_t byte : data)
			check ^= byte;
		data.push_back(check);
		std::vector<uint8_t> out = {uint8_t(data.size()), uint8_t(data.size() >> 8)};
		out.insert(out.end(), data.begin(), data.end());
		return out;
	};
	const std::vector<uint8_t> program = {0, 10, 5, 0, 0xef, '"', '"', 0x0d};
	std::vector<uint8_t> header = {0, 0};
	for(const char c : std::string("hello     "))
		header.push_back(uint8_t(c));
	for(const int word : {int(program.size()), 10, int(program.size())}) {
		header.push_back(uint8_t(word));
		header.push_back(uint8_t(word >> 8));
	}
	std::vector<uint8_t> data = {0xff};
	data.insert(data.end(), program.begin(), program.end());
	auto tape = block(header);
	const auto second = block(data);
	tape.insert(tape.end(), second.begin(), second.end());
	return tape;
}

// A 1 MB HFS volume as a formatting tool leaves it: no boot blocks, the master directory block at 1024.
std::vector<uint8_t> blank_hfs_volume() {
	std::vector<uint8_t> volume(1048576, 0);
	volume[1024] = 'B';
	volume[1025] = 'D';
	return volume;
}

TEST(HarnessArguments, ExitStatusAndMessageForEachWayOfCallingIt) {
	TemporaryDirectory folder;
	// A blank 48K ROM: the machine is built and its keyboard asked, without a real ROM.
	const auto blank = folder.write("blank/48.rom", std::vector<uint8_t>(16384, 0));
	const std::string blank_roms = (folder / "blank").string();
	std::filesystem::create_directories(folder / "empty");
	const std::string empty = (folder / "empty").string();
	const std::string spectrum = "--core brm_zxspectrum --option model=48K --frames 2 ";
	const std::string readme = folder.write_text("README.TXT", "Read me first.\n").string();
	const std::string tape = folder.write("game.tap", spectrum_tape()).string();
	const std::string blank_volume = folder.write("blank.dsk", blank_hfs_volume()).string();
	const std::string unbootable = "it is an HFS volume without boot blocks: not bootable, and Apple Macintosh takes "
	                               "a bare volume only as the disk it starts from";
	const std::string quick = "--core brm_zxspectrum --option model=48K --system-dir " + blank_roms + " ";
	// A PNG picture given a cartridge's name: a PNG's signature and header, then whatever.
	std::vector<uint8_t> picture(3041, 0x5a);
	const uint8_t png_start[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R'};
	std::copy(std::begin(png_start), std::end(png_start), picture.begin());
	const std::string renamed_picture = folder.write("picture.a26", picture).string();
	AcornTapes::Block block;
	block.data = AcornTapes::Bytes(64, 0xea);
	const std::string acorn_tape = folder.write("game.uef", AcornTapes::uef_of({block})).string();
	const std::string disk = folder.write("data.dsk", DSKFixtures::blank_data_disk()).string();

	struct Case {
		std::string arguments;
		int status;
		std::string message; // a part of what it prints
	};
	const Case cases[] = {
	    {"", 0, "usage:"},
	    {"--help", 0, "usage:"},
	    {"--system-dir " + blank_roms + " --seconds 1", 2, "--system-dir, --seconds given without --core"},
	    // The default core is the first core's table, choosing its core by the media; its schema is the
	    // first core's, as a session of it without media is that core's.
	    {"--schema brm", 0, "without media it is brm_electron, whose schema and bays follow"},
	    {"--schema brm", 0, "{\"core_id\":\"brm_electron\",\"display_name\":\"Acorn Electron\""},
	    {"--schema brm_nonesuch", 1, "there is no core brm_nonesuch"},
	    // Mistakes of media, bays and lengths are refused before anything runs.
	    {"--media " + readme, 2, "--media " + readme + ": no core recognises this file; name the core with --core"},
	    {"--media " + readme + ".gone", 2, "--media " + readme + ".gone: no such file or folder"},
	    {"--core brm_cpc --frames 2 --media " + readme, 2,
	     "--media " + readme + ": no bay of Amstrad CPC takes this file"},
	    {"--core brm_cpc --frames 2 --media fdd9=" + readme, 2,
	     "--media fdd9=" + readme + ": Amstrad CPC has no bay fdd9; its bays are: fdd0 tape0"},
	    {spectrum + "--system-dir " + blank_roms + " --media snap0=" + tape, 2,
	     "--media snap0=" + tape + ": Cannot mount " + tape +
	         " in snap0: it is not a snapshot that Sinclair ZX Spectrum can use."},
	    {spectrum + "--seconds -1", 2, "--seconds -1: not a number of seconds above 0"},
	    {spectrum + "--seconds 0", 2, "--seconds 0: not a number of seconds above 0"},
	    {spectrum + "--frames abc", 2, "--frames abc: not a whole number of frames above 0"},
	    {spectrum + "--frames 5x", 2, "--frames 5x: not a whole number of frames above 0"},
	    // How long to run is said once, and no longer than can be counted (or, for sound kept, written).
	    {quick + "--seconds 1 --frames 10", 2, "--seconds and --frames both given"},
	    {quick + "--frames 10 --seconds 1", 2, "--seconds and --frames both given"},
	    {quick + "--seconds 2e17", 2, "longer than the harness can count"},
	    {quick + "--seconds 1e20", 2, "longer than the harness can count"},
	    {quick + "--seconds 1e300 --wav " + (folder / "long.wav").string(), 2, "longer than the harness can count"},
	    {quick + "--seconds 30000 --wav " + (folder / "long.wav").string(), 2,
	     "a WAV file holds at most 24347 seconds of sound at 44100 Hz"},
	    {quick + "--frames 9223372036854775807", 2, "--frames 9223372036854775807: more than the harness can count"},
	    // A bay is given one file.
	    {quick + "--media fdd0=", 2, "--media fdd0=: no file is named for bay fdd0"},
	    {quick + "--media tape0=" + tape + " --media tape0=" + readme, 2,
	     "--media tape0=" + readme + ": bay tape0 is given twice (it already holds " + tape + ")"},
	    // A file that is not there is said not to be, whether or not the core is named.
	    {quick + "--media " + tape + ".gone", 2, "--media " + tape + ".gone: no such file or folder"},
	    // A file the cartridge slot turns away is named in the refusal.
	    {"--core brm_atari2600 --frames 2 --media cart0=" + renamed_picture, 2,
	     "--media cart0=" + renamed_picture + ": Cannot mount " + renamed_picture +
	         " in cart0: Invalid Atari 2600 cartridge image (3041 bytes). Valid Atari 2600 ROMs are 2 KB to 512 KB.\n"},
	    {"--core brm_atari2600 --frames 2 --media " + renamed_picture, 2,
	     "--media " + renamed_picture + ": Cannot mount " + renamed_picture +
	         ": Invalid Atari 2600 cartridge image (3041 bytes)."},
	    // A medium the machine as built has nothing to read with.
	    {"--core brm_bbcmicro --frames 2 --media tape0=" + acorn_tape, 2,
	     "--media tape0=" + acorn_tape + ": Cannot mount " + acorn_tape +
	         " in tape0: the BBC Micro has no cassette interface (nothing is attached to its 6850).\n"},
	    {"--core brm_cpc --option model=CPC464 --frames 2 --media fdd0=" + disk, 2,
	     "--media fdd0=" + disk + ": Cannot mount " + disk +
	         " in fdd0: the CPC 464 has no disc drive: set model to CPC664 or CPC6128.\n"},
	    {"--core brm_cpc --option model=CPC464 --frames 2 --media " + disk, 2,
	     "Cannot mount " + disk + " in fdd0: the CPC 464 has no disc drive"},
	    // A blank HFS volume is no use to the Macintosh, which says why.
	    {"--probe " + blank_volume, 1, blank_volume + ": " + unbootable},
	    {"--probe " + blank_volume, 1, "{\"detected\":false,\"reason\":\"" + unbootable + "\",\"candidates\":[]}"},
	    {"--core brm_macintosh --frames 2 --media hdd0=" + blank_volume, 2,
	     "--media hdd0=" + blank_volume + ": Cannot mount " + blank_volume + " in hdd0: " + unbootable + "."},
	    {"--media " + blank_volume, 2, "--media " + blank_volume + ": no core recognises this file: " + unbootable},
	    {"--type x", 2, "--type given without --core"},
	    {"--frobnicate", 2, "unknown or incomplete argument: --frobnicate"},
	    {"--core brm_nonesuch", 2, "there is no core brm_nonesuch"},
	    {spectrum + "--system-dir " + (folder / "nowhere").string(), 2, "nowhere: no such folder"},
	    {spectrum + "--system-dir " + blank.string(), 2, "48.rom: not a folder"},
	    {spectrum + "--system-dir " + empty, 1, "Missing required ROM file(s) for Sinclair ZX Spectrum: 48.rom"},
	    {"--core brm_apple2gs --system-dir " + empty + " --frames 2", 1,
	     "Missing required ROM file(s) for Apple IIgs: apple2gs.rom2"},
	    {spectrum + "--option model=99K", 2, "--option model=99K: not one of"},
	    {spectrum + "--system-dir " + blank_roms + " --type 'p[2\t'", 2,
	     "--type: Sinclair ZX Spectrum has no key for '[' (U+005B), U+0009"},
	    {spectrum + "--system-dir " + blank_roms + " --type \"$(printf '\\377')\"", 2, "--type: the text is not UTF-8"},
	    {spectrum + "--system-dir " + blank_roms + " --type 'p2+2'", 0, ""},
	    // Typing waits for the machine's own load command; media and typing together are taken.
	    {spectrum + "--system-dir " + blank_roms + " --media tape0=" + tape + " --type 'p'", 0, ""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.arguments);
		const auto outcome = run_harness(test.arguments, folder);
		EXPECT_EQ(outcome.status, test.status) << outcome.output;
		EXPECT_NE(outcome.output.find(test.message), std::string::npos) << outcome.output;
	}
}

// With no core named, or the default core, the harness runs the core that the library identifies the
// medium for, puts the medium in the bay the library names, and says so; the machine that runs is that
// core's, showing its picture.
TEST(HarnessArguments, AMediumGivenWithoutACoreChoosesIt) {
	const std::filesystem::path testdata(VYBRM_TESTDATA);
	const auto cartridge = testdata / "atari2600" / "2048.bin";
	const auto spectrum_roms = testdata / "roms" / "ZXSpectrum";
	const auto cpc_roms = testdata / "roms" / "AmstradCPC";
	for(const auto &needed : {cartridge, spectrum_roms / "48.rom", cpc_roms / "os6128.rom"}) {
		if(!std::filesystem::exists(needed)) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "missing " << needed;
	}

	TemporaryDirectory folder;
	// A CPC data disk made by cpmtools, holding a BASIC program: the CPC types its name to run it.
	const auto first_track =
	    TemporaryDirectory::read(std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/cpcdata_game.bin");
	const std::string disk = folder.write("game.dsk", DSKFixtures::cpm_disk(0xc1, {}, first_track, 0)).string();
	const std::string snapshot = std::string(VYBRM_TEST_SOURCE_DIR) + "/analyser/fixtures/snapconv48.z80";

	struct Case {
		std::string arguments;
		std::string medium;
		std::string core, name, bay;
	};
	const Case cases[] = {
	    {"--frames 30", cartridge.string(), "brm_atari2600", "Atari 2600", "cart0"},
	    {"--core brm --seconds 3 --system-dir " + cpc_roms.string(), disk, "brm_cpc", "Amstrad CPC", "fdd0"},
	    {"--frames 25 --system-dir " + spectrum_roms.string(), snapshot, "brm_zxspectrum", "Sinclair ZX Spectrum",
	     "snap0"},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.core);
		const auto png = folder / (test.core + ".png");
		const auto outcome =
		    run_harness(test.arguments + " --status --png " + png.string() + " --media " + test.medium, folder);
		ASSERT_EQ(outcome.status, 0) << outcome.output;
		EXPECT_NE(outcome.output.find("core: " + test.core + " (" + test.name + "), which the library identified " +
		                              test.medium + " for, in bay " + test.bay + "\n"),
		          std::string::npos)
		    << outcome.output;
		EXPECT_NE(
		    outcome.output.find("{\"bay\":\"" + test.bay + "\",\"path\":\"" + test.medium + "\",\"mounted\":true"),
		    std::string::npos)
		    << outcome.output;
		EXPECT_NE(outcome.output.find("{\"core_id\":\"" + test.core + "\""), std::string::npos) << outcome.output;
		EXPECT_NE(outcome.output.find("\"started\":true"), std::string::npos) << outcome.output;

		// The machine drew its picture: more than one colour on the screen.
		const auto picture = HarnessPicture::read_png(png);
		ASSERT_GT(picture.width, 0);
		std::set<uint32_t> colours;
		for(int y = 0; y < picture.height; y += 4) {
			for(int x = 0; x < picture.width; x += 4)
				colours.insert(picture.colour(x, y));
		}
		EXPECT_GT(colours.size(), 1u);
	}
}

// A disk the machine saved to that could not be written back fails the run: the CPC 6128's BASIC saves a
// file to its disk, and the image, which a file no bigger than 32 KB can be written beside (a full disk,
// as far as the harness can tell; the limit holds for the superuser too), stays as it was.
TEST(HarnessArguments, ARunWhoseDiskCouldNotBeSavedFails) {
	const auto cpc_roms = std::filesystem::path(VYBRM_TESTDATA) / "roms" / "AmstradCPC";
	if(!std::filesystem::exists(cpc_roms / "os6128.rom"))
		VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no CPC ROMs in " << cpc_roms;
	TemporaryDirectory folder;
	const auto blank = DSKFixtures::blank_data_disk();
	const std::string disk = folder.write("data.dsk", blank).string();
	// Writing past the limit fails with EFBIG rather than ending the harness by a signal.
	const auto outcome = run_harness("--core brm_cpc --system-dir " + cpc_roms.string() + " --media fdd0=" + disk +
	                                     " --type 'save\"a\"\n' --seconds 16",
	                                 folder, "trap '' XFSZ; ulimit -f 64; ");
	EXPECT_EQ(outcome.status, 1) << outcome.output;
	EXPECT_NE(outcome.output.find("message 3 brm_cpc: Couldn't save " + disk + ": "), std::string::npos)
	    << outcome.output;
	EXPECT_NE(outcome.output.find("a disk was not saved: Couldn't save " + disk), std::string::npos) << outcome.output;
	EXPECT_EQ(TemporaryDirectory::read(disk), blank);
}

} // namespace

#endif
