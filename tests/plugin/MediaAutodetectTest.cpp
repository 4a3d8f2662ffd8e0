/*
 * Media identification is tested here in three layers: the walk that lists a folder's files, the
 * filters that decide whether a file is worth analysing, and the verdict written as JSON. A fake
 * analyser, handed in as a function, supplies the readings and notes each file it was asked about,
 * so a test can tell a file that was turned down from one that was analysed without result. The
 * exported function and the cores' probes, which take no analyser from the test, are checked for
 * lengths, buffer handling and valid JSON.
 */
#include "plugin/MediaAutodetect.hpp"
#include "TemporaryDirectory.hpp"
#include "plugin/CoreCatalogue.hpp"
#include "plugin/JsonMembers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

using namespace vy_brm;
namespace fs = std::filesystem;

namespace {

// This text is 34 characters long, the length that the calls for unidentified media return.
constexpr const char *NoMatch = "{\"detected\":false,\"candidates\":[]}";

// Stands in for media analysis: answers by file name and remembers what it was asked about.
struct FakeAnalysis {
	// A name listed here overrides for_any, and while for_any is empty an unlisted file has no
	// reading.
	std::map<std::string, MediaTargets> by_name;
	MediaTargets for_any;
	// Grows from call to call in the order of asking; a test that reuses the fake must clear it or
	// allow for earlier entries.
	std::vector<std::string> asked;

	// The returned function holds a pointer to this object, so the object must stay in place while
	// the function is in use.
	MediaAnalyser analyser() {
		return [this](const fs::path &file) {
			const std::string name = file.filename().string();
			asked.push_back(name);
			const auto found = by_name.find(name);
			return found != by_name.end() ? found->second : for_any;
		};
	}
};

// Parses into the ordered kind of JSON, because the plain kind sorts its keys and the checks on
// member order would then prove nothing.
nlohmann::ordered_json verdict_for(const fs::path &path, FakeAnalysis &analysis) {
	const std::string text = autodetect_verdict(path.string().c_str(), analysis.analyser());
	return nlohmann::ordered_json::parse(text);
}

std::vector<std::string> relative_names(const fs::path &root, const std::vector<fs::path> &paths) {
	std::vector<std::string> names;
	for(const auto &path : paths)
		names.push_back(fs::relative(path, root).string());
	return names;
}

} // namespace

TEST(MediaAutodetect, NoMatchVerdictAndBufferHandling) {
	char buffer[10];
	// The return value is the full length whatever fits: ten bytes take nine characters and the
	// terminator, yet 34 comes back. A caller can therefore pass no buffer at all to learn the
	// size.
	EXPECT_EQ(vy_brm_autodetect_media(nullptr, buffer, sizeof(buffer)), 34);
	EXPECT_STREQ(buffer, std::string(NoMatch).substr(0, 9).c_str());
	EXPECT_EQ(vy_brm_autodetect_media("", nullptr, 0), 34);

	char whole[64];
	EXPECT_EQ(vy_brm_autodetect_media("/no/such/file.ssd", whole, sizeof(whole)), 34);
	EXPECT_STREQ(whole, NoMatch);

	// With no analysis of its own yet, the library identifies nothing, but says so in valid JSON.
	TemporaryDirectory folder;
	folder.write("Game.ssd", binary_bytes(2048));
	EXPECT_EQ(vy_brm_autodetect_media(folder.root().c_str(), whole, sizeof(whole)), 34);
	EXPECT_STREQ(whole, NoMatch);
}

TEST(MediaAutodetect, DirectoryWalkSkipsHiddenResourceAndDeepFolders) {
	TemporaryDirectory folder;
	// Four folders down is still walked and five is not. "Alts" is skipped as a folder, while a
	// plain file named "alts" is kept.
	for(const char *name : {"Game.ssd", ".Game.ssd", "__MACOSX/Game.ssd", "Alts/Game.ssd", ".hidden/Game.ssd", "alts",
	                        "a/b/c/d/four.ssd", "a/b/c/d/e/five.ssd", "a-b.dsk", "a/b.dsk", "B.dsk"}) {
		folder.write_text(name, "x");
	}
	std::vector<fs::path> files;
	collect_media_files(folder.root(), files);
	// Paths sort part by part, capitals first. The folder "a" comes before "a-b.dsk", although as
	// plain text "a-b.dsk" would come before "a/b.dsk", since "-" precedes "/".
	EXPECT_EQ(relative_names(folder.root(), files),
	          (std::vector<std::string>{"B.dsk", "Game.ssd", "a/b/c/d/four.ssd", "a/b.dsk", "a-b.dsk", "alts"}));

	std::vector<fs::path> none;
	// A folder that does not exist leaves the list empty and throws nothing.
	collect_media_files(folder.root() / "missing", none);
	EXPECT_TRUE(none.empty());
}

TEST(MediaAutodetect, DirectoryVerdictNamesTheMatchedFile) {
	TemporaryDirectory folder;
	folder.write("Game.ssd", binary_bytes(2048));
	folder.write(".Game.ssd", binary_bytes(2048));
	FakeAnalysis analysis;
	// Both readings are equally confident, so the first, the Electron, becomes the verdict. Both
	// still appear among the candidates.
	analysis.by_name["Game.ssd"] = {{Analyser::Machine::Electron, 0.5f}, {Analyser::Machine::BBCMicro, 0.5f}};

	const auto verdict = verdict_for(folder.root(), analysis);
	EXPECT_EQ(member_names(verdict),
	          (std::vector<std::string>{"detected", "core_id", "display_name", "confidence", "media_bay", "media_kind",
	                                    "matched_file", "capabilities", "candidates"}));
	EXPECT_EQ(verdict.at("detected"), true);
	EXPECT_EQ(verdict.at("core_id"), "brm_electron");
	EXPECT_EQ(verdict.at("display_name"), "Acorn Electron");
	EXPECT_EQ(verdict.at("confidence"), 0.5);
	EXPECT_EQ(verdict.at("media_bay"), "fdd0");
	EXPECT_EQ(verdict.at("media_kind"), "floppy");
	EXPECT_EQ(verdict.at("matched_file"), (folder.root() / "Game.ssd").string());
	EXPECT_EQ(verdict.at("capabilities"), 1);
	ASSERT_EQ(verdict.at("candidates").size(), 2u);
	// A candidate carries neither capabilities nor a matched file; those belong to the verdict as
	// a whole.
	EXPECT_EQ(member_names(verdict.at("candidates")[1]),
	          (std::vector<std::string>{"core_id", "display_name", "confidence", "media_bay", "media_kind"}));
	EXPECT_EQ(verdict.at("candidates")[1].at("core_id"), "brm_bbcmicro");
	// The hidden twin has the same contents, but it was never handed to the analyser.
	EXPECT_EQ(analysis.asked, std::vector<std::string>{"Game.ssd"});
}

TEST(MediaAutodetect, TheFirstFileWithAnyReadingEndsTheWalk) {
	// A PC disk sorts first: the folder is a PC's, which no core runs, whatever lies beside it.
	TemporaryDirectory folder;
	folder.write("a_pc_disk.img", binary_bytes(2048));
	folder.write("b_game.uef", binary_bytes(2048));
	FakeAnalysis analysis;
	analysis.by_name["a_pc_disk.img"] = {{Analyser::Machine::PCCompatible, 0.9f}};
	analysis.by_name["b_game.uef"] = {{Analyser::Machine::Electron, 0.6f}};

	// The walk stops at the PC disk because it has a reading, and the verdict is empty because no
	// core runs that machine. The tape after it is never asked about.
	EXPECT_EQ(autodetect_verdict(folder.root().c_str(), analysis.analyser()), NoMatch);
	EXPECT_EQ(analysis.asked, std::vector<std::string>{"a_pc_disk.img"});

	// A file with no reading at all is passed over.
	std::filesystem::remove(folder / "a_pc_disk.img");
	// This name is not in the fake's table, so it gets no reading and the walk goes on to the
	// tape.
	folder.write("a_notes.img", binary_bytes(2048));
	const auto verdict = verdict_for(folder.root(), analysis);
	EXPECT_EQ(verdict.at("core_id"), "brm_electron");
	EXPECT_EQ(verdict.at("matched_file"), (folder.root() / "b_game.uef").string());

	// A lone file whose only reading is a PC gets no verdict.
	folder.write("pc.img", binary_bytes(2048));
	analysis.by_name["pc.img"] = {{Analyser::Machine::PCCompatible, 0.9f}};
	EXPECT_EQ(autodetect_verdict((folder.root() / "pc.img").c_str(), analysis.analyser()), NoMatch);
}

TEST(MediaAutodetect, CandidatesRankingCapsAndBays) {
	TemporaryDirectory folder;
	const auto rom = folder.write("game.rom", binary_bytes(8192));
	const auto other = folder.write("game.xyz", binary_bytes(16));
	FakeAnalysis analysis;

	// MSX ".rom" readings are capped at 0.85; other machines' are not.
	analysis.for_any = {
	    {Analyser::Machine::MSX, 0.95f}, {Analyser::Machine::ColecoVision, 0.9f}, {Analyser::Machine::MSX, 0.99f}};
	// Both MSX readings drop to 0.85, which lets the ColecoVision win with 0.9, though it was
	// neither first nor highest.
	auto verdict = verdict_for(rom, analysis);
	EXPECT_EQ(verdict.at("core_id"), "brm_colecovision");
	// The reading is a float, and 0.9f widened to double is about 0.89999998. This comparison
	// passes only if the verdict writes the number in short form, as 0.9.
	EXPECT_EQ(verdict.at("confidence"), 0.9);
	EXPECT_EQ(verdict.at("media_bay"), "cart0");
	EXPECT_EQ(verdict.at("media_kind"), "cartridge");
	EXPECT_EQ(verdict.at("capabilities"), 0x124);
	// Three readings leave two candidates, one for each core. They keep the order of the readings,
	// so the MSX stays first although it did not win.
	ASSERT_EQ(verdict.at("candidates").size(), 2u);
	EXPECT_EQ(verdict.at("candidates")[0].at("core_id"), "brm_msx");
	EXPECT_EQ(verdict.at("candidates")[0].at("confidence"), 0.85);
	EXPECT_EQ(verdict.at("candidates")[0].at("media_bay"), "cart0");

	// Equal confidences: the first reading wins. An extension no bay takes goes to the first bay.
	analysis.for_any = {{Analyser::Machine::AmstradCPC, 0.95f}, {Analyser::Machine::Electron, 0.95f}};
	verdict = verdict_for(other, analysis);
	EXPECT_EQ(verdict.at("core_id"), "brm_cpc");
	EXPECT_EQ(verdict.at("confidence"), 0.95);
	EXPECT_EQ(verdict.at("media_bay"), "fdd0");
	EXPECT_EQ(verdict.at("candidates")[1].at("media_bay"), "tape0");
	EXPECT_EQ(verdict.at("candidates")[1].at("media_kind"), "tape");

	// The MSX cap applies to ".rom" files only.
	analysis.for_any = {{Analyser::Machine::MSX, 0.95f}};
	EXPECT_EQ(verdict_for(other, analysis).at("confidence"), 0.95);
}

TEST(MediaAutodetect, RejectedFilesNeverReachAnalysis) {
	TemporaryDirectory folder;
	FakeAnalysis analysis;
	analysis.for_any = {{Analyser::Machine::Electron, 0.5f}};
	// Tells whether a file got past the filters, by whether the analyser was asked at all. The
	// list is emptied first so that an earlier file cannot answer for this one.
	const auto analysed = [&](const fs::path &file) {
		analysis.asked.clear();
		classify_media_file(file, analysis.analyser());
		return !analysis.asked.empty();
	};

	std::string text(8192, 'x');
	// The same 8,192 letters are refused as ".rom" and let through as ".xyz": the filters depend
	// on the extension.
	EXPECT_FALSE(analysed(folder.write_text("readme.rom", text)));
	EXPECT_TRUE(analysed(folder.write_text("readme.xyz", text)));
	// A thousand bytes are too few for ".bin" but not for ".po".
	EXPECT_FALSE(analysed(folder.write("small.bin", binary_bytes(1000))));
	EXPECT_TRUE(analysed(folder.write("small.po", binary_bytes(1000))));
	EXPECT_TRUE(analysed(folder.write("right.bin", binary_bytes(4096))));
	// Same size and contents as the file accepted just before; only the name, that of a disc
	// track, turns it down.
	EXPECT_FALSE(analysed(folder.write("track01.bin", binary_bytes(4096))));

	const auto huge = folder.write("huge.bin", binary_bytes(16));
	// Growing the file this way gives it 5 MiB without the test having to write them.
	fs::resize_file(huge, 5 * 1024 * 1024);
	EXPECT_FALSE(analysed(huge));

	std::vector<uint8_t> zip = binary_bytes(4096);
	// These four bytes open a ZIP archive. The size is one that passes elsewhere, so it is the
	// signature that gets the file refused.
	std::copy_n("PK\x03\x04", 4, zip.begin());
	EXPECT_FALSE(analysed(folder.write("archive.rom", zip)));
	EXPECT_FALSE(analysed(folder.write("archive.sms", zip)));
	EXPECT_FALSE(analysed(folder.write("short.sg", binary_bytes(4096))));
	EXPECT_FALSE(analysed(folder.write("bad.a26", binary_bytes(1000))));
	EXPECT_TRUE(analysed(folder.write("good.a26", binary_bytes(4096))));
	EXPECT_FALSE(analysed(folder.root() / "missing.rom"));
	EXPECT_FALSE(analysed(folder.root()));

	// Files in an installer's folder are turned down for the extensions that care.
	TemporaryDirectory installer;
	// One setup.exe beside a file marks the whole folder as an installer's. The ".sms" file still
	// passes with the same size and contents as the refused ".rom".
	installer.write_text("setup.exe", "MZ");
	EXPECT_FALSE(analysed(installer.write("game.rom", binary_bytes(4096))));
	EXPECT_FALSE(analysed(installer.write_text("game.com", "x")));
	EXPECT_TRUE(analysed(installer.write("game.sms", binary_bytes(4096))));
}

TEST(MediaAutodetect, BinReadingsForTheConsolesNeedEvidence) {
	TemporaryDirectory folder;
	FakeAnalysis analysis;
	analysis.for_any = {{Analyser::Machine::Atari2600, 0.6f},
	                    {Analyser::Machine::MasterSystem, 0.6f},
	                    {Analyser::Machine::Electron, 0.5f}};
	// Lists the machines whose readings survive, in order. The Electron reading is there to show
	// that only the console readings need evidence.
	const auto machines = [&](const fs::path &file) {
		std::vector<Analyser::Machine> found;
		for(const auto &target : classify_media_file(file, analysis.analyser()))
			found.push_back(target.machine);
		return found;
	};

	// A 2600 image: its reset vector points into the cartridge, and it has no Sega header.
	std::vector<uint8_t> atari = binary_bytes(4096);
	// Offset 4093 is 0xffd, the high byte of the reset vector in a 4 KB image, so 0xf0 makes the
	// processor start inside the cartridge.
	atari[4093] = 0xf0;
	EXPECT_EQ(machines(folder.write("atari.bin", atari)),
	          (std::vector<Analyser::Machine>{Analyser::Machine::Atari2600, Analyser::Machine::Electron}));

	// A Master System image: "TMR SEGA" at 0x7ff0 of a 32 KB file, and no 2600 size.
	std::vector<uint8_t> sega = binary_bytes(40960);
	std::copy_n("TMR SEGA", 8, sega.begin() + 0x7ff0);
	EXPECT_EQ(machines(folder.write("sega.bin", sega)),
	          (std::vector<Analyser::Machine>{Analyser::Machine::MasterSystem, Analyser::Machine::Electron}));

	// The header only counts where the file is long enough to hold it at that place.
	std::vector<uint8_t> short_sega = binary_bytes(0x7ff7);
	// The header needs the eight bytes from 0x7ff0 to 0x7ff7, so at least 0x7ff8 bytes of file.
	// This one is a byte shorter and holds the text one place early, as its last eight bytes, so
	// neither console keeps its reading.
	std::copy_n("TMR SEGA", 8, short_sega.begin() + 0x7fef);
	EXPECT_EQ(machines(folder.write("short.bin", short_sega)),
	          (std::vector<Analyser::Machine>{Analyser::Machine::Electron}));

	// Other extensions keep every reading.
	EXPECT_EQ(machines(folder.write("atari.xyz", atari)).size(), 3u);
}

TEST(MediaAutodetect, ProbeCarriesTheWholeVerdictAsValidJson) {
	// A long path and a reading for every core make a verdict far longer than 4096 bytes.
	TemporaryDirectory folder;
	std::string nested;
	for(int level = 0; level < 14; ++level)
		nested += std::string(200, char('a' + level)) + "/";
	// The quote in the name must be escaped in the JSON; left bare, it would end the string early
	// and the parse below would fail.
	const auto file = folder.write(nested + "quote\"d.dsk", binary_bytes(4096));
	FakeAnalysis analysis;
	// One reading for each core gives as many candidates as the catalogue has entries, since
	// readings merge only within a core.
	for(const auto &core : catalogue())
		analysis.for_any.push_back({core.machine, 0.5f});

	const std::string verdict = autodetect_verdict(file.c_str(), analysis.analyser());
	ASSERT_GT(verdict.size(), 4096u);
	const auto parsed = nlohmann::json::parse(verdict);
	EXPECT_EQ(parsed.at("matched_file"), file.string());
	EXPECT_EQ(parsed.at("candidates").size(), catalogue().size());

	// The probe of a core wraps the verdict whole, whatever its length.
	const CoreDescriptor &spectrum = catalogue()[16];
	// The first call passes no buffer and only measures. The string then gets one byte more for
	// the terminator, which is why it is parsed through c_str(), stopping there.
	const int length = core_probe_json(&spectrum, "", nullptr, nullptr, 0);
	std::string probe(size_t(length) + 1, '\0');
	// The configuration has no effect on this probe: the length is the same as without one.
	EXPECT_EQ(core_probe_json(&spectrum, "", "{\"ignored\":1}", probe.data(), probe.size()), length);
	const auto wrapped = nlohmann::ordered_json::parse(probe.c_str());
	EXPECT_EQ(member_names(wrapped),
	          (std::vector<std::string>{"core_id", "display_name", "capabilities", "autodetect"}));
	EXPECT_EQ(wrapped.at("core_id"), "brm_zxspectrum");
	EXPECT_EQ(wrapped.at("capabilities"), 0x85);
	EXPECT_EQ(wrapped.at("autodetect").dump(), NoMatch);
	EXPECT_EQ(core_probe_json(nullptr, "", nullptr, probe.data(), probe.size()), -1);

	// Through the table, too.
	const int through_table = spectrum.table.probe_json(file.c_str(), nullptr, nullptr, 0);
	std::string probed(size_t(through_table) + 1, '\0');
	spectrum.table.probe_json(file.c_str(), nullptr, probed.data(), probed.size());
	EXPECT_TRUE(nlohmann::json::accept(probed.c_str()));
}

TEST(MediaAutodetect, ExtensionLists) {
	struct Case {
		const char *extension;
		const char *list;
		bool in;
	};
	// Entries match whole and in either case, so "ad" does not match "adf". An empty extension
	// matches nothing, not even the empty entry between two bars, and a null list holds nothing.
	const Case cases[] = {
	    {"adf", "ssd|dsd|adf|adl|hfe", true},
	    {"ADF", "ssd|dsd|adf", true},
	    {"ssd", "SSD|dsd", true},
	    {"hfe", "ssd|dsd|adf|adl|hfe", true},
	    {"ad", "ssd|adf", false},
	    {"", "ssd||adf", false},
	    {"ssd", nullptr, false},
	    {"p", "p|o|81", true},
	};
	for(const auto &test : cases) {
		// The null list is replaced before it joins the message, because a string cannot be built
		// from a null pointer.
		SCOPED_TRACE(std::string(test.extension) + " in " + (test.list ? test.list : "<null>"));
		EXPECT_EQ(extension_in_list(test.extension, test.list), test.in);
	}
}

TEST(MediaAutodetect, AFolderOfThousandsIsACollectionNotATitle) {
	// Each file costs an analysis; a folder holding more files than a title comes with is not walked to
	// its end. A game after 300 unreadable files is not looked for; one among the first is found.
	TemporaryDirectory folder;
	// The names a000 to a299 all sort before z_game.uef, so the walk would need 301 analyses to
	// reach the game.
	for(int index = 0; index < 300; index++) {
		char name[32];
		snprintf(name, sizeof(name), "a%03d.uef", index);
		folder.write(name, binary_bytes(16));
	}
	folder.write("z_game.uef", binary_bytes(2048));
	FakeAnalysis analysis;
	analysis.by_name["z_game.uef"] = {{Analyser::Machine::Electron, 0.6f}};
	EXPECT_EQ(autodetect_verdict(folder.root().c_str(), analysis.analyser()), NoMatch);
	EXPECT_LE(analysis.asked.size(), 256u);

	// This is the eleventh file in order, well within the limit, so the same folder now gets a
	// verdict.
	analysis.by_name["a010.uef"] = {{Analyser::Machine::Electron, 0.6f}};
	EXPECT_EQ(verdict_for(folder.root(), analysis).at("matched_file"), (folder.root() / "a010.uef").string());
}
