// The host harness as a user meets it: what each way of calling it answers, by exit status and message.

#include "TemporaryDirectory.hpp"

#include "rom/ROMCatalogue.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#ifdef VYBRM_HOST_PATH

namespace {

struct Outcome {
	int status;
	std::string output; // standard output and standard error together
};

Outcome run_harness(const std::string &arguments, const TemporaryDirectory &folder) {
	const auto out = folder / "out.txt";
	// The GL driver the harness may try leaves allocations behind that leak checking reports once the driver
	// is unloaded; the library's own code is leak-checked by the tests that run in-process.
	const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" ") + VYBRM_HOST_PATH +
	                            " " + arguments + " > " + out.string() + " 2>&1";
	const int result = std::system(command.c_str());
	const auto bytes = TemporaryDirectory::read(out);
	return {WIFEXITED(result) ? WEXITSTATUS(result) : -1, std::string(bytes.begin(), bytes.end())};
}

TEST(HarnessArguments, ExitStatusAndMessageForEachWayOfCallingIt) {
	TemporaryDirectory folder;
	// A blank 48K ROM: the machine is built and its keyboard asked, without a real ROM.
	const auto blank = folder.write("blank/48.rom", std::vector<uint8_t>(16384, 0));
	const std::string blank_roms = (folder / "blank").string();
	std::filesystem::create_directories(folder / "empty");
	const std::string empty = (folder / "empty").string();
	const std::string spectrum = "--core brm_zxspectrum --option model=48K --frames 2 ";

	struct Case {
		std::string arguments;
		int status;
		std::string message; // a part of what it prints
	};
	const Case cases[] = {
	    {"", 0, "usage:"},
	    {"--help", 0, "usage:"},
	    {"--system-dir " + blank_roms + " --seconds 1", 2, "--system-dir, --seconds given without --core"},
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
	    {spectrum + "--system-dir " + blank_roms + " --media tape0=" + blank.string() + " --type 'p'", 0, ""},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.arguments);
		const auto outcome = run_harness(test.arguments, folder);
		EXPECT_EQ(outcome.status, test.status) << outcome.output;
		EXPECT_NE(outcome.output.find(test.message), std::string::npos) << outcome.output;
	}
}

} // namespace

#endif
