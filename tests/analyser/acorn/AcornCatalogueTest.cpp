/*
 * Checks how DFS and ADFS catalogues are read from disc images built in memory, down to names,
 * flags, addresses and file data. Images are written to files and opened as SSD or ADF discs, then
 * given to the reader for one format or to read_catalogue, which chooses. Several tests change
 * single bytes of a good image first, to show which values are refused and how false claims about
 * length are held in check. The last test compares read_catalogue with trying both readers in
 * turn.
 */
#include "analyser/static/acorn/Disk.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/SSD.hpp"

#include "TemporaryDirectory.hpp"
#include "analyser/acorn/AcornDiscs.hpp"

#include <gtest/gtest.h>

using namespace Analyser::Static::Acorn;
using namespace AcornDiscs;

namespace {

// A pattern that shows which sector each byte came from.
Bytes numbered(size_t length, uint8_t seed) {
	// Each sector adds 16 and each byte its index modulo 7. With seed 0x40, byte 255 is 0x43 and
	// byte 256 is 0x54, so a sector read out of order or twice shows up.
	Bytes result(length);
	for(size_t index = 0; index < length; index++)
		result[index] = uint8_t(seed + index / 256 * 16 + index % 7);
	return result;
}

class AcornCatalogue : public ::testing::Test {
protected:
	// Each call writes a new file, so an image changed and opened again isn't mixed up with the
	// earlier disc.
	std::shared_ptr<Storage::Disk::Disk> ssd(const Bytes &image) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(
		    folder_.write("disc" + std::to_string(count_++) + ".ssd", image).string());
	}
	std::shared_ptr<Storage::Disk::Disk> adf(const Bytes &image) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AcornADF>>(
		    folder_.write("disc" + std::to_string(count_++) + ".adf", image).string());
	}

private:
	TemporaryDirectory folder_;
	int count_ = 0;
};

} // namespace

TEST_F(AcornCatalogue, DFSReadsNamesAddressesAndEveryFilesSectors) {
	// 300 bytes from sector 9, the last of a ten-sector track, must continue on the next track.
	const Bytes long_file = numbered(300, 0x40);
	// The title has nine characters, one more than the catalogue's first sector holds, so its last
	// letter comes from the second.
	const Bytes image = dfs_image("GAMESDISC",
	                              {
	                                  {"LOADER", basic_program()},
	                                  {"CODE", long_file, 'G', true, 0x31900, 0x38023, 9},
	                                  {"EMPTY", {}, '$', false, 0x1900, 0x1900, 20},
	                                  {"SKIPPED", {}, '$', false, 0x1900, 0x1900, 1, 40},
	                              },
	                              3);
	const auto catalogue = read_dfs_catalogue(ssd(image));
	ASSERT_TRUE(catalogue);
	EXPECT_EQ(catalogue->name, "GAMESDISC");
	EXPECT_EQ(catalogue->boot_option, 3);
	EXPECT_FALSE(catalogue->is_hugo);
	EXPECT_FALSE(catalogue->has_large_sectors);

	// The slot starting at sector 1 is left out; the empty file stays.
	ASSERT_EQ(catalogue->files.size(), 3u);
	const auto &loader = catalogue->files[0];
	// The directory letter and a dot come first, and the name is padded to seven characters.
	EXPECT_EQ(loader.name, "$.LOADER ");
	EXPECT_EQ(loader.flags, 0x61);
	EXPECT_EQ(loader.data, basic_program());
	EXPECT_EQ(loader.load_address, 0x1900u);

	// 256 bytes from track 0 sector 9, 44 from track 1 sector 0; addresses keep their 18 bits.
	const auto &code = catalogue->files[1];
	EXPECT_EQ(code.name, "G.CODE   ");
	EXPECT_EQ(code.flags, 0x61 | File::Locked);
	EXPECT_EQ(code.load_address, 0x31900u);
	EXPECT_EQ(code.execution_address, 0x38023u);
	EXPECT_EQ(code.data, long_file);

	EXPECT_TRUE(catalogue->files[2].data.empty());
}

TEST_F(AcornCatalogue, DFSTitleIsEightCharactersThenFourAndFileCountMustBeWhole) {
	Bytes image = dfs_image("", {{"A", basic_program()}, {"B", basic_program()}});
	// The first part fills five of its eight places and the second follows it without a gap, so
	// padding isn't kept in the title.
	put_text(image, 0, "MYDIS");
	put_text(image, 256, "KONE");
	auto catalogue = read_dfs_catalogue(ssd(image));
	ASSERT_TRUE(catalogue);
	EXPECT_EQ(catalogue->name, "MYDISKONE");
	EXPECT_EQ(catalogue->files.size(), 2u);
	EXPECT_EQ(catalogue->boot_option, 0);

	// The byte holds eight times the number of files, so two files are stored as 16. Zero means no
	// files, and 12 isn't a multiple of eight; either refuses the whole catalogue.
	for(const uint8_t count : {0x00, 0x0c}) {
		SCOPED_TRACE(int(count));
		image[256 + 5] = count;
		EXPECT_FALSE(read_dfs_catalogue(ssd(image)));
	}
}

TEST_F(AcornCatalogue, DFSClaimsBeyondTheDiscDropTheFileAndStayBounded) {
	// A file running off a forty-track disc's last track, and one claiming 256KB from the last sector a
	// slot can name: both need sectors that aren't there.
	const Bytes image = dfs_image("BAD", {
	                                         {"OK", basic_program()},
	                                         {"OFFEND", {}, '$', false, 0x1900, 0x1900, 398, 1000},
	                                         {"HUGE", {}, '$', false, 0x1900, 0x1900, 1023, 0x3ffff},
	                                     });
	const auto catalogue = read_dfs_catalogue(ssd(image));
	ASSERT_TRUE(catalogue);
	// A file with missing sectors is dropped whole and not cut short, while the good file beside
	// it stays.
	ASSERT_EQ(catalogue->files.size(), 1u);
	EXPECT_EQ(catalogue->files[0].name, "$.OK     ");
}

TEST_F(AcornCatalogue, ADFSMarkersTitleBootOptionAndEntries) {
	// 600 bytes fill two sectors and 88 bytes of a third, so the length must come from the entry
	// and not from whole sectors.
	const Bytes program = numbered(600, 0x10);
	ADFSDisc disc;
	disc.files = {
	    {"Hello", program, 0x1ab, 0x1900, 0x8023, 7},
	    {"TenLetters", basic_program()},
	};
	disc.boot_option = 2;
	disc.title = "Games";

	auto catalogue = read_adfs_catalogue(adf(disc.image()));
	ASSERT_TRUE(catalogue);
	EXPECT_TRUE(catalogue->is_hugo);
	EXPECT_FALSE(catalogue->has_large_sectors);
	EXPECT_EQ(catalogue->name, "Games");
	EXPECT_EQ(catalogue->boot_option, 2);
	ASSERT_EQ(catalogue->files.size(), 2u);

	// The name ends at the carriage return; the flags come from the top bits of nine bytes whatever the
	// name's length.
	const auto &hello = catalogue->files[0];
	EXPECT_EQ(hello.name, "Hello");
	// 0x1ab has six bits set but Hello has five letters, so at least one flag sits in a byte past
	// the name.
	EXPECT_EQ(hello.flags, 0x1ab);
	EXPECT_EQ(hello.load_address, 0x1900u);
	EXPECT_EQ(hello.execution_address, 0x8023u);
	EXPECT_EQ(hello.sequence_number, 7);
	EXPECT_EQ(hello.data, program);
	// Ten characters fill the name field, so there is no carriage return to end it.
	EXPECT_EQ(catalogue->files[1].name, "TenLetters");
	EXPECT_EQ(catalogue->files[1].data, basic_program());
}

TEST_F(AcornCatalogue, ADFSTitleFallsBackAndOddBytesAreRefused) {
	ADFSDisc disc;
	disc.files = {{"Prog", basic_program()}};
	// A title of just $ counts as none, so the directory's name is used. The boot option of 4 is
	// out of range and is read as 0.
	disc.title = "$";
	disc.directory_name = "Root";
	disc.boot_option = 4;
	// A copy to be altered. The disc itself isn't changed, so the image made from it again further
	// down is a good one.
	auto image = disc.image();

	auto catalogue = read_adfs_catalogue(adf(image));
	ASSERT_TRUE(catalogue);
	EXPECT_EQ(catalogue->name, "Root");
	EXPECT_EQ(catalogue->boot_option, 0);

	// The byte after the last entry must be zero.
	image[512 + 1227] = 1;
	EXPECT_FALSE(read_adfs_catalogue(adf(image)));

	// A DFS reading of an ADFS disc finds nothing, and the other way round.
	EXPECT_FALSE(read_dfs_catalogue(adf(disc.image())));
	EXPECT_FALSE(read_adfs_catalogue(ssd(dfs_image("DFS", {{"A", basic_program()}}))));
}

TEST_F(AcornCatalogue, ADFSDirectoryMarkersAndSectorSizes) {
	// "Hugo" at both ends is the old directory format, "Nick" the new; the two mixed are no directory.
	struct Case {
		int sector_size;
		const char *start, *end;
		bool accepted, is_hugo;
	};
	const Case cases[] = {
	    {256, "Hugo", "Nick", false, false},
	    {1024, "Hugo", "Hugo", true, true},
	    {1024, "Nick", "Nick", true, false},
	    {1024, "Nick", "Hugo", false, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(std::to_string(test.sector_size) + test.start + test.end);
		ADFSDisc disc;
		disc.sector_size = test.sector_size;
		disc.start_marker = test.start;
		disc.end_marker = test.end;
		disc.files = {{"!Boot", {}}, {"!Game", {}}};
		disc.title = "Arcade";

		const auto catalogue = read_adfs_catalogue(adf(disc.image()));
		// The cast turns the pointer into found or not found. Refused cases end at the next line,
		// before anything is read through null.
		ASSERT_EQ(bool(catalogue), test.accepted);
		if(!catalogue) continue;
		EXPECT_EQ(catalogue->has_large_sectors, test.sector_size == 1024);
		EXPECT_EQ(catalogue->is_hugo, test.is_hugo);
		EXPECT_EQ(catalogue->name, "Arcade");
		ASSERT_EQ(catalogue->files.size(), 2u);
		EXPECT_EQ(catalogue->files[1].name, "!Game");
	}
}

TEST_F(AcornCatalogue, ADFSEntriesClaimingEveryDiscSectorStayBounded) {
	// Forty-seven entries each claiming 16MB from sector 0 of a one-track disc: each reads what is there
	// and stops at the first missing sector.
	ADFSDisc disc;
	// 47 is the number of entries a directory has room for, so the table is full.
	for(int index = 0; index < 47; index++)
		disc.files.push_back({"F" + std::to_string(index), {}});
	auto image = disc.image();
	// Overwrites each entry's length, 18 bytes into its 26: at 535 for the first entry and 1731
	// for the last.
	for(size_t entry = 0; entry < 47; entry++)
		put_le(image, 512 + 5 + 26 * entry + 18, 0xffffff, 4);

	const auto catalogue = read_adfs_catalogue(adf(image));
	ASSERT_TRUE(catalogue);
	// Unlike DFS, an ADFS file that claims too much is kept, with the data that could be read.
	ASSERT_EQ(catalogue->files.size(), 47u);
	size_t total = 0;
	for(const auto &file : catalogue->files)
		total += file.data.size();
	// The limit is 655,360 bytes for the 47 files together, as much as one disc of two sides, 80
	// tracks and 16 sectors. The entries claim about 16MB each.
	EXPECT_LE(total, size_t(2 * 80 * 16 * 256));
}

TEST_F(AcornCatalogue, EachSectorImageIsReadAtItsOwnDensityWithTheSameResult) {
	// Reading a DFS image only as DFS, and an ADFS image only as ADFS, finds what trying DFS and then ADFS
	// on every disc finds.
	const auto same = [](const Catalogue *lhs, const Catalogue *rhs) {
		if(!lhs || !rhs) return !lhs && !rhs;
		if(lhs->name != rhs->name || lhs->boot_option != rhs->boot_option || lhs->is_hugo != rhs->is_hugo ||
		   lhs->has_large_sectors != rhs->has_large_sectors || lhs->files.size() != rhs->files.size()) {
			return false;
		}
		for(size_t index = 0; index < lhs->files.size(); index++) {
			const auto &a = lhs->files[index], &b = rhs->files[index];
			if(a.name != b.name || a.data != b.data || a.flags != b.flags || a.load_address != b.load_address ||
			   a.execution_address != b.execution_address || a.sequence_number != b.sequence_number) {
				return false;
			}
		}
		return true;
	};

	// Twelve isn't a multiple of eight, so this otherwise good image has no valid file count.
	Bytes bad_count = dfs_image("ODD", {{"A", basic_program()}});
	bad_count[256 + 5] = 12;
	ADFSDisc large_hugo, large_nick, mismatched, plain;
	large_hugo.sector_size = large_nick.sector_size = 1024;
	large_nick.start_marker = large_nick.end_marker = "Nick";
	mismatched.end_marker = "Nick";
	for(auto *disc : {&large_hugo, &large_nick, &mismatched, &plain}) {
		disc->title = "Arcade";
		disc->files = {{"Prog", basic_program()}, {"!Game", numbered(700, 3)}};
	}
	plain.boot_option = 2;
	// Made after the title, files and boot option are set, so it differs from plain in the changed
	// byte alone.
	Bytes late_tail = plain.image();
	late_tail[512 + 1227] = 1;

	const struct {
		bool is_ssd;
		Bytes image;
		bool found, is_dfs;
	} tests[] = {
	    {true, dfs_image("GAMES", {{"LOADER", basic_program()}, {"CODE", numbered(600, 9)}}, 3), true, true},
	    {true, dfs_image("", {}), false, false},
	    {true, bad_count, false, false},
	    {true, plain.image(), false, false}, // an ADFS layout in an FM image
	    {false, plain.image(), true, false},
	    {false, large_hugo.image(), true, false},
	    {false, large_nick.image(), true, false},
	    {false, mismatched.image(), false, false},
	    {false, late_tail, false, false},
	};
	for(const auto &test : tests) {
		SCOPED_TRACE(testing::Message() << (test.is_ssd ? "ssd " : "adf ") << test.image.size());
		// Opens a new disc for each reading, so no reader finds what another left behind.
		const auto open = [&] { return test.is_ssd ? ssd(test.image) : adf(test.image); };
		// The reference result: ADFS is tried only if DFS finds nothing.
		auto both = read_dfs_catalogue(open());
		const bool both_is_dfs = bool(both);
		if(!both) both = read_adfs_catalogue(open());

		const auto read = read_catalogue(open());
		EXPECT_EQ(bool(read.catalogue), test.found);
		// For an image that holds neither format this must be false, not left unset.
		EXPECT_EQ(read.is_dfs, test.is_dfs);
		EXPECT_EQ(read.is_dfs, both_is_dfs);
		EXPECT_TRUE(same(read.catalogue.get(), both.get()));
	}
}
