/*
 * Pins down when a file is taken for something other than a cartridge ROM: by its signature bytes,
 * by reading as text, by its name, or by what lies beside it in its folder. The earlier tests put
 * these questions directly, mostly from tables that pair an input with the expected answer. The
 * last one drives the Atari 2600 cartridge check, whose strict and relaxed modes can answer
 * differently for the same file. Where a check takes a path, the image is first written to a
 * temporary directory, so the name and the neighbouring files matter as much as the bytes.
 */
#include "analyser/static/MediaHeuristics.hpp"
#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "analyser/static/atari2600/Cartridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vy_brm;

namespace {

// Puts `extras` copies of `extra` after the letters, so the share of odd bytes is extras /
// (letters + extras): 12 after 100 letters is about 10.7%, and 5 after 100 is about 4.8%.
std::vector<uint8_t> letters_with(size_t letters, uint8_t extra, size_t extras) {
	std::vector<uint8_t> bytes(letters, 'a');
	bytes.insert(bytes.end(), extras, extra);
	return bytes;
}

} // namespace

TEST(MediaHeuristics, ForeignSignatures) {
	struct Case {
		std::string bytes;
		bool foreign;
	};
	// Signatures that contain a zero byte need std::string's length argument, since construction
	// from a plain literal stops at the first zero. The 16 bytes of the SQLite entry are 15
	// characters and that zero, which is why the same text without it is not foreign. The ELF
	// literal is split because a hex escape would otherwise swallow the E as another digit.
	const Case cases[] = {
	    {"MZ", true},
	    {"M", false},
	    {"\xff\xd8\xff", true},
	    {"\xff\xd8", false},
	    {"\x1a\x45\xdf\xa3", true},
	    {"%PDF", false},
	    {"%PDF-", true},
	    {std::string("SQLite format 3\0", 16), true},
	    {"SQLite format 3", false},
	    {"PK\x03\x04", true},
	    {"Rar!", true},
	    {"7z\xbc\xaf\x27\x1c", true},
	    {"RIFF....WAVE", true},
	    {"OggS", true},
	    {"fLaC", true},
	    {"\x89PNG", true},
	    {"GIF89a", true},
	    {"\x7f"
	     "ELF",
	     true},
	    {"ISc(", true},
	    {"MSCF", true},
	    {"UnityFS", true},
	    {std::string("RGSSAD\0", 7), true},
	    {"RGSSAD", false},
	    {"UnityWeb", true},
	    {"UnityRaw", true},
	    {std::string("RPGMV\0\0\0", 8), true},
	    {"RPA-3.0 ", true},
	    {"RPA-2.0 ", true},
	    {"RPA-3.0", false},
	    {"ZM", false},
	    {"", false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.bytes);
		EXPECT_EQ(has_foreign_signature(bytes_of(test.bytes)), test.foreign);
	}

	// A Mega Drive cartridge names its console at 0x100.
	std::vector<uint8_t> mega_drive(300, 0x01);
	// Offset 256 is 0x100, so the name fills bytes 256 to 259 of the 300.
	std::copy_n("SEGA", 4, mega_drive.begin() + 256);
	EXPECT_TRUE(has_foreign_signature(mega_drive));
	// Cutting to 259 bytes leaves only "SEG" at 256 to 258. The check must refuse this without
	// reading the missing fourth byte.
	mega_drive.resize(259);
	EXPECT_FALSE(has_foreign_signature(mega_drive));
}

TEST(MediaHeuristics, TextDetection) {
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		bool text;
	};
	// A complete byte order mark settles the matter before zero bytes are considered; without one,
	// a zero byte is enough to refuse. A small share of control or stray high bytes is tolerated:
	// 5 in 105 and 9 in 109 pass, while 12 in 112 do not. The Shift JIS row is not valid UTF-8 and
	// must still pass.
	const Case cases[] = {
	    {"empty", {}, true},
	    {"UTF-16 mark despite zero bytes", {0xff, 0xfe, 0x00, 0x00}, true},
	    {"UTF-8 mark", {0xef, 0xbb, 0xbf, 0x00}, true},
	    {"half a mark", {0xef, 0x00, 'a', 'b'}, false},
	    {"a zero byte among letters", bytes_of(std::string("hello\0world", 11)), false},
	    {"plain ASCII", bytes_of("10 PRINT \"HELLO\"\r\n20 GOTO 10\n"), true},
	    {"UTF-8 accents", bytes_of("caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac \xf0\x9f\x98\x80"), true},
	    {"12 control bytes in 112", letters_with(100, 0x01, 12), false},
	    {"5 control bytes in 105", letters_with(100, 0x01, 5), true},
	    {"9 lone continuation bytes in 109", letters_with(100, 0x80, 9), true},
	    {"Shift JIS", bytes_of("\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd \xb1\xb2\xb3 text"), true},
	    {"binary", binary_bytes(512), false},
	    {"overlong E0 sequence", letters_with(3, 0xe0, 0), true},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		EXPECT_EQ(looks_like_text(test.bytes), test.text);
	}

	// An E0 lead needs A0..BF next: with 80 it is no text, and the bytes are too few to pass otherwise.
	EXPECT_FALSE(looks_like_text({'a', 0xe0, 0x80, 0x80, 0xe0, 0x80, 0x80}));
}

TEST(MediaHeuristics, PackageFileNames) {
	// A track name is "track", optional spaces, hyphens or underscores, then digits that run up to
	// ".bin". The other names here are matched without any such number scheme.
	for(const char *name :
	    {"track01.bin", "track 7.bin", "track_-_3.bin", "track1.bin", "layout.bin", "data1.bin", "setup.bin",
	     "v8_context_snapshot.bin", "snapshot_blob.bin", "natives_blob.bin", "icudtl.bin"}) {
		EXPECT_TRUE(is_package_file_name(name)) << name;
	}
	// Each of these breaks one part of the pattern or is simply an ordinary name: no digits, a
	// letter before or after them, text before "track", or another extension.
	for(const char *name :
	    {"track.bin", "tracka1.bin", "my_track01.bin", "track01.rom", "track_-_.bin", "game.bin", "track01a.bin"}) {
		EXPECT_FALSE(is_package_file_name(name)) << name;
	}
}

TEST(MediaHeuristics, PackageDirectories) {
	struct Case {
		const char *marker;
		std::string contents;
		bool package;
	};
	// An .exe has to begin with "MZ" to count, so "readme.exe" with other contents does not. Empty
	// .iso, .dll and .rgss3a files do count, so there the name alone decides, whatever its letter
	// case.
	const Case cases[] = {
	    {"Setup.exe", "MZ\x90\x00", true},
	    {"readme.exe", "not an executable", false},
	    {"AUTORUN.INF", "[autorun]", true},
	    {"game.cue", "FILE", true},
	    {"Disc.ISO", "", true},
	    {"engine.dll", "", true},
	    {"package.json", "{}", true},
	    {"Game.rgss3a", "", true},
	    {"notes.txt", "hello", false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.marker);
		// A fresh folder for each row keeps one row's marker from deciding the next. The ROM is
		// present every time, and the "notes.txt" row shows that it is no marker itself.
		TemporaryDirectory folder;
		folder.write("game.rom", binary_bytes(4096));
		folder.write_text(test.marker, test.contents);
		EXPECT_EQ(is_package_directory(folder.root()), test.package);
	}

	// A marker in a subfolder does not count; nor do a missing folder or a file.
	TemporaryDirectory folder;
	const auto rom = folder.write("game.rom", binary_bytes(4096));
	folder.write_text("sub/setup.ini", "");
	EXPECT_FALSE(is_package_directory(folder.root()));
	EXPECT_FALSE(is_package_directory(folder.root() / "missing"));
	EXPECT_FALSE(is_package_directory(rom));
	EXPECT_FALSE(is_package_directory(""));

	// The two letters are all that is needed; one letter or a missing file gives false.
	EXPECT_TRUE(is_mz_executable(folder.write_text("a.exe", "MZ")));
	EXPECT_FALSE(is_mz_executable(folder.write_text("b.exe", "M")));
	EXPECT_FALSE(is_mz_executable(folder.root() / "none.exe"));
}

TEST(MediaHeuristics, PackageDirectoryScanStopsAfter512Entries) {
	// Executables count as markers by their contents, so a marker can be made at any position of the
	// listing without renaming anything (which would reorder it).
	TemporaryDirectory folder;
	// None of the 600 files starts with "MZ", so the folder holds no marker until marker_at()
	// makes one.
	for(int index = 0; index < 600; ++index)
		folder.write_text("file" + std::to_string(index) + ".exe", "no");
	// The order in which a directory is listed is unspecified, so "file0.exe" need not come first.
	// The listing is recorded to learn which name stands at each position; the test relies on
	// later listings giving the same order.
	std::vector<std::filesystem::path> order;
	for(const auto &entry : std::filesystem::directory_iterator(folder.root()))
		order.push_back(entry.path());
	ASSERT_EQ(order.size(), 600u);
	EXPECT_FALSE(is_package_directory(folder.root()));

	// Turns the file at one position into a marker, asks, then restores its contents. Without the
	// restore, an early marker would still be found when later positions are tried.
	const auto marker_at = [&](size_t position) {
		folder.write_text(order[position].filename().string(), "MZ");
		const bool found = is_package_directory(folder.root());
		folder.write_text(order[position].filename().string(), "no");
		return found;
	};
	EXPECT_TRUE(marker_at(0));
	// Positions count from 0, so 511 is the 512th entry and the last one looked at, while 512 is
	// just past the limit.
	EXPECT_TRUE(marker_at(511));
	EXPECT_FALSE(marker_at(512));
	EXPECT_FALSE(marker_at(599));
}

TEST(MediaHeuristics, Atari2600CartridgeCheck) {
	TemporaryDirectory folder;
	std::string error;
	const auto check = [&](const std::filesystem::path &file, bool strict) {
		// Cleared before each call, so an empty text afterwards means that this call wrote none.
		error.clear();
		return check_atari2600_cartridge(file, strict, &error);
	};

	EXPECT_FALSE(check(folder.root() / "missing.a26", false));
	EXPECT_EQ(error, "Atari 2600 cartridge file does not exist.");

	// Sizes: 10,495 passes both; 6,144 only the relaxed check; 1,024 neither.
	std::vector<uint8_t> odd_bytes = binary_bytes(10495);
	// The 6502 family takes its reset address from the fourth and third bytes from the end, low
	// byte first. The third from the end is thus the high byte, and 0xf0 there makes the address
	// 0xF0xx, inside the cartridge.
	odd_bytes[10495 - 3] = 0xf0;
	const auto odd = folder.write("odd.a26", odd_bytes);
	EXPECT_TRUE(check(odd, false));
	EXPECT_TRUE(check(odd, true));
	const auto six = folder.write("six.a26", binary_bytes(6144));
	EXPECT_TRUE(check(six, false));
	EXPECT_FALSE(check(six, true));
	EXPECT_EQ(error, "Invalid Atari 2600 cartridge image (6144 bytes). Valid Atari 2600 ROMs are 2 KB to 512 KB.");
	const auto small = folder.write("small.a26", binary_bytes(1024));
	EXPECT_FALSE(check(small, false));
	EXPECT_EQ(error, "Invalid Atari 2600 cartridge image (1024 bytes). Valid Atari 2600 ROMs are 2 KB to 512 KB.");

	// The relaxed check reads only ".bin" files.
	std::vector<uint8_t> zip = binary_bytes(4096);
	// Overwriting the first four bytes, rather than inserting them, keeps the size at 4,096, so
	// only the signature can cause the refusal.
	std::copy_n("PK\x03\x04", 4, zip.begin());
	EXPECT_TRUE(check(folder.write("zip.a26", zip), false));
	EXPECT_FALSE(check(folder.write("zip.bin", zip), false));
	EXPECT_EQ(error, "File header does not match an Atari 2600 cartridge image.");

	// The strict check: blank images, text and reset vectors outside the cartridge fail without a text.
	EXPECT_FALSE(check(folder.write("zeros.bin", std::vector<uint8_t>(4096, 0)), true));
	EXPECT_EQ(error, "");
	// A single byte separates this image from the blank one. At 4093 (4096 - 3), 0xf0 gives the
	// reset address 0xF000 and passes; 0x0f gives 0x0F00, which is outside the cartridge, and
	// fails.
	std::vector<uint8_t> program(4096, 0);
	program[4093] = 0xf0;
	EXPECT_TRUE(check(folder.write("program.bin", program), true));
	program[4093] = 0x0f;
	EXPECT_FALSE(check(folder.write("program.bin", program), true));
	// The reset address is 0xF041 here, which is acceptable, so it is the text check that must
	// refuse the image.
	std::vector<uint8_t> text(4096, 'A');
	text[4093] = 0xf0;
	EXPECT_FALSE(check(folder.write("text.bin", text), true));

	// The 8 KB images that keep their vectors at the end of the first bank.
	std::vector<uint8_t> first_bank(8192, 0);
	first_bank[0] = 0x78;
	// The last bytes of the whole 8 KB stay zero, so the reset address there is 0x0000 and would
	// fail. The image passes only because the vectors are also looked for below 0x1000.
	first_bank[0xffd] = first_bank[0xfff] = 0xf0;
	EXPECT_TRUE(check(folder.write("bank.bin", first_bank), true));

	// A strict check turns down track files and files in installer folders.
	EXPECT_FALSE(check(folder.write("Track01.bin", program), true));
	EXPECT_EQ(error, "File is part of a PC/installer or optical disc package, not an Atari 2600 ROM.");
	// A second directory keeps setup.exe away from `folder`, where "odd.a26" must still pass the
	// strict check below.
	TemporaryDirectory installer;
	installer.write_text("setup.exe", "MZ");
	EXPECT_FALSE(check(installer.write("game.bin", binary_bytes(4096)), true));
	EXPECT_EQ(error, "File is part of a PC/installer or optical disc package, not an Atari 2600 ROM.");
	// The error pointer is optional, both when a file passes and when it is refused.
	EXPECT_TRUE(check_atari2600_cartridge(odd, true, nullptr));
	EXPECT_FALSE(check_atari2600_cartridge(small, true, nullptr));
}
