/*
 * Tests formats that are plain sector dumps by comparing what a controller would find on a track
 * with the bytes of the file behind it. Geometry says where a track lies in the file;
 * expect_reads_as uses it to check reading, and read_write_read adds a track written back and the
 * file reopened. Tables of Acceptance check which files a format takes. The later tests cover
 * writes that are refused, trimmed to the geometry, extend the file or fail midway. set_tracks on
 * an image writes directly, while DiskImageHolder takes single tracks and is told to write by
 * flush_tracks.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/AcornADF.hpp"
#include "storage/disk/formats/CoCoDSK.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "storage/disk/formats/FD.hpp"
#include "storage/disk/formats/PCBooter.hpp"
#include "storage/disk/formats/SSD.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

using namespace Storage::Disk;
using Storage::Encodings::MFM::Density;
using Storage::Encodings::MFM::Sector;

namespace {

using Bytes = std::vector<uint8_t>;

// Distinct contents for every sector of an image: no two 256-byte runs alike.
Bytes patterned(size_t size, uint8_t salt = 0) {
	// The higher bits of the position are mixed in because c * 7 alone repeats every 256 bytes:
	// byte 0 is 0, but byte 256 is 0 ^ 1 = 1. A salt changes every byte of the pattern.
	Bytes bytes(size);
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t((c * 7) ^ (c >> 8) ^ ((c >> 16) * 29) ^ salt);
	return bytes;
}

// Copies the text without its terminator; the buffer must already reach past the end of it.
void put_text(Bytes &bytes, size_t offset, const char *text) { std::memcpy(&bytes[offset], text, std::strlen(text)); }

// Low byte first: 1440 is 0x05A0 and is stored as A0 05. Bits above the sixteenth are dropped.
void put_word(Bytes &bytes, size_t offset, int value) {
	bytes[offset] = uint8_t(value);
	bytes[offset + 1] = uint8_t(value >> 8);
}

// A FAT12 parameter block: bytes per sector, total sectors, sectors per track and heads.
Bytes fat12_image(int bytes_per_sector, int total_sectors, int sectors_per_track, int heads, size_t size = 0) {
	// With size left at 0 the file is exactly as long as its parameter block says, such as 512 *
	// 1440 = 737,280 bytes. Passing a size makes the two disagree. The block overwrites the
	// pattern, so it also belongs to the contents expected when sector 1 is read.
	Bytes bytes = patterned(size ? size : size_t(bytes_per_sector) * size_t(total_sectors));
	put_word(bytes, 11, bytes_per_sector);
	put_word(bytes, 19, total_sectors);
	put_word(bytes, 24, sectors_per_track);
	put_word(bytes, 26, heads);
	return bytes;
}

// The text lands one byte after a sector boundary in the cases below: 513 is 2 * 256 + 1, 1025 is
// 1024 + 1 and 2049 is 2 * 1024 + 1. The bytes around it keep the pattern.
Bytes adfs_image(size_t size, size_t name_offset, const char *name) {
	Bytes bytes = patterned(size);
	put_text(bytes, name_offset, name);
	return bytes;
}

// The shape a format is expected to report, and where its tracks lie. first_sector is the number
// in the first sector's ID, 0 or 1 depending on the format. offset must be set before
// expect_reads_as or read_write_read uses it, as calling an empty std::function throws.
struct Geometry {
	int heads, tracks, sectors_per_track, sector_bytes, first_sector;
	Density density;
	// Where the first sector of a track lies in the file.
	std::function<long(int head, int track)> offset;
};

// The sides of a track follow one another before the next track begins. With 2 heads and 9 sectors
// of 512 bytes, head 1 of track 3 starts at (3 * 2 + 1) * 4608 = 32,256.
long alternating(const Geometry &g, int head, int track) {
	return long(track * g.heads + head) * g.sectors_per_track * g.sector_bytes;
}

// The sectors of a track as a controller at that density finds them, in the order they pass the head.
std::map<size_t, Sector> recorded_sectors(Disk &disk, int head, int track, Density density) {
	const auto contents = disk.get_track_at_position(Track::Address(head, HeadPosition(track)));
	if(!contents) return {};
	// The cell length used for serialising halves with each step in density. Double and high
	// density share the MFM decoding, so only Single passes false below.
	const unsigned rate = density == Density::Single ? 50000 : density == Density::Double ? 100000 : 200000;
	return Storage::Encodings::MFM::sectors_from_segment(serialise_track(*contents, Storage::Time(1, rate)),
	                                                     density != Density::Single);
}

// Relies on the map being keyed by position on the track, so iterating over it gives physical and
// not numerical order.
std::vector<int> recorded_order(Disk &disk, int head, int track, Density density) {
	std::vector<int> order;
	for(const auto &[position, sector] : recorded_sectors(disk, head, track, density))
		order.push_back(sector.address.sector);
	return order;
}

// Every sector of the tracks given (by default the first three, the middle one and the last two, on
// every side: enough to pin down where each track lies), as a controller finds it, against the file's
// bytes (zero beyond its end).
void expect_reads_as(Disk &disk, const Geometry &g, const Bytes &file, std::vector<int> tracks = {}) {
	ASSERT_EQ(disk.get_head_count(), g.heads);
	ASSERT_EQ(disk.get_maximum_head_position(), HeadPosition(g.tracks));
	// For 80 tracks this gives 0, 1, 2, 40, 78 and 79. The list is taken by value so that it can
	// be filled in here.
	if(tracks.empty()) tracks = {0, 1, 2, g.tracks / 2, g.tracks - 2, g.tracks - 1};
	Storage::Encodings::MFM::Parser parser(g.density, &disk);
	for(const int track : tracks) {
		for(int head = 0; head < g.heads; head++) {
			for(int index = 0; index < g.sectors_per_track; index++) {
				const auto *const sector = parser.sector(head, track, uint8_t(g.first_sector + index));
				ASSERT_NE(sector, nullptr) << "head " << head << " track " << track << " sector " << index;
				ASSERT_FALSE(sector->samples.empty());
				EXPECT_EQ(sector->address.track, track);
				EXPECT_EQ(sector->address.side, head);

				// Starting from zeros and copying only what the file holds covers files shorter
				// than their geometry. A 102,400-byte DFS image ends after 40 tracks of 2560
				// bytes, so tracks 40, 78 and 79 must read as zeros.
				Bytes expected(size_t(g.sector_bytes), 0);
				const size_t start = size_t(g.offset(head, track)) + size_t(index * g.sector_bytes);
				for(size_t c = 0; c < expected.size() && start + c < file.size(); c++)
					expected[c] = file[start + c];
				ASSERT_EQ(sector->samples[0], expected) << "head " << head << " track " << track << " sector " << index;
			}
		}
	}
}

// One track of sectors as a machine might write them.
std::unique_ptr<Track> written_track(const std::vector<Sector> &sectors, Density density) {
	return Storage::Encodings::MFM::TrackWithSectors(density, sectors);
}

// size is the code from the ID field and not a byte count: the data is 128 << size bytes, so 1
// means 256 and 2 means 512.
Sector sector(uint8_t track, uint8_t side, uint8_t number, uint8_t size, uint8_t fill) {
	Sector result;
	result.address = {track, side, number};
	result.size = size;
	result.samples.emplace_back(size_t(128) << size, fill);
	return result;
}

// One row of the round-trip table. run points to an instance of read_write_read, which lets rows
// for different image classes share one array.
struct FormatCase {
	const char *name;
	const char *file_name;
	Bytes contents;
	Geometry geometry;
	std::vector<int> track_zero_order; // Empty: in order.
	void (*run)(const FormatCase &);
};

// Reads the whole geometry, writes one track, compares the file byte for byte and reads it again.
// The scopes matter: each image is destroyed before the next step opens or reads the same file.
template <typename T> void read_write_read(const FormatCase &test) {
	const auto &g = test.geometry;
	TemporaryDirectory folder;
	const auto path = folder.write(test.file_name, test.contents).string();

	// Read back sector by sector.
	{
		DiskImageHolder<T> disk(path);
		expect_reads_as(disk, g, test.contents);
		if(!test.track_zero_order.empty()) {
			EXPECT_EQ(recorded_order(disk, 0, 0, g.density), test.track_zero_order);
		}
	}

	// Write the last head's track 1 anew, as a machine would record it.
	const int head = g.heads - 1, track = 1;
	const Bytes replacement = patterned(size_t(g.sectors_per_track * g.sector_bytes), 0x5a);
	std::vector<Sector> sectors;
	for(int index = 0; index < g.sectors_per_track; index++) {
		Sector &s = sectors.emplace_back();
		s.address = {uint8_t(track), uint8_t(head), uint8_t(g.first_sector + index)};
		// Turns a byte count into the ID's size code: 256 has 8 trailing zero bits and gives 1,
		// 1024 has 10 and gives 3. This needs a power of two of at least 128.
		s.size = uint8_t(std::countr_zero(unsigned(g.sector_bytes)) - 7);
		s.samples.emplace_back(replacement.begin() + index * g.sector_bytes,
		                       replacement.begin() + (index + 1) * g.sector_bytes);
	}
	{
		T image(path);
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		tracks[Track::Address(head, HeadPosition(track))] = written_track(sectors, g.density);
		image.set_tracks(tracks);
	}

	Bytes expected = test.contents;
	std::copy(replacement.begin(), replacement.end(), expected.begin() + g.offset(head, track));
	const auto written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), expected.size());
	EXPECT_TRUE(written == expected) << "only the written track changes";

	// And the image reads back as the file now stands.
	DiskImageHolder<T> reopened(path);
	// Track 1 is the one rewritten, so these tracks show the new data and its neighbours on both
	// sides.
	expect_reads_as(reopened, g, expected, {0, 1, 2});
}

Geometry with_alternating(Geometry g) {
	// The lambda keeps its own copy of g, taken before offset is assigned, so it stays valid after
	// the function returns. alternating doesn't call offset, so the empty one in that copy does no
	// harm.
	g.offset = [g](int head, int track) { return alternating(g, head, track); };
	return g;
}

} // namespace

TEST(SectorDump, PhysicalOrderFollowsTheInterleave) {
	// Consecutive sectors lie interleave slots apart, wrapping at the end of the track. With 18
	// sectors and 5, sector 5 falls in slot 20 - 18 = 2. If the slot is taken the next free one is
	// used: with 10 and 2, sector 5 would return to slot 0 and goes to slot 1. An interleave of 0
	// acts as 1.
	const struct {
		int count, interleave, first;
		std::vector<int> order;
	} cases[] = {
	    {18, 5, 1, {1, 12, 5, 16, 9, 2, 13, 6, 17, 10, 3, 14, 7, 18, 11, 4, 15, 8}},
	    {16, 3, 1, {1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6}},
	    {10, 2, 0, {0, 5, 1, 6, 2, 7, 3, 8, 4, 9}},
	    {5, 1, 1, {1, 2, 3, 4, 5}},
	    {5, 0, 1, {1, 2, 3, 4, 5}},
	};
	for(const auto &test : cases) {
		std::vector<int> order;
		for(const int logical : physical_sector_order(test.count, test.interleave))
			order.push_back(test.first + logical);
		EXPECT_EQ(order, test.order) << test.count << " sectors, interleave " << test.interleave;
	}
	// Without sector data there is no track to build, so the result is null.
	EXPECT_EQ(track_from_sectors(nullptr, 0, 0, 0, 1, 2, Density::Double, 1), nullptr);
}

TEST(SectorDump, EveryFormatReadsWritesBackAndReadsAgain) {
	// The orders given for track 0 are those that the interleave test expects for 18 sectors at 5
	// and 16 sectors at 3. Rows with an empty order skip that check but still have their contents
	// compared. The DFS files hold 40 tracks a side while the geometry is 80, so reading past the
	// end is covered too.
	const FormatCase cases[] = {
	    {"CoCo",
	     "game.dsk",
	     patterned(35 * 4608),
	     {1, 35, 18, 256, 1, Density::Double, [](int, int track) { return long(track) * 4608; }},
	     {1, 12, 5, 16, 9, 2, 13, 6, 17, 10, 3, 14, 7, 18, 11, 4, 15, 8},
	     read_write_read<CoCoDSK>},
	    {"Thomson, double-sided",
	     "game.fd",
	     patterned(655360),
	     {2, 80, 16, 256, 1, Density::Double, [](int head, int track) { return long(head * 80 + track) * 4096; }},
	     {1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6},
	     read_write_read<FD>},
	    {"Thomson, 40 tracks",
	     "game.fd",
	     patterned(163840),
	     {1, 40, 16, 256, 1, Density::Double, [](int, int track) { return long(track) * 4096; }},
	     {},
	     read_write_read<FD>},
	    {"ADFS L",
	     "game.adf",
	     adfs_image(655360, 513, "Hugo"),
	     with_alternating({2, 80, 16, 256, 0, Density::Double, {}}),
	     {},
	     read_write_read<AcornADF>},
	    {"ADFS D",
	     "game.adl",
	     adfs_image(819200, 1025, "Nick"),
	     with_alternating({2, 80, 5, 1024, 0, Density::Double, {}}),
	     {},
	     read_write_read<AcornADF>},
	    {"ADFS F",
	     "game.adf",
	     adfs_image(1638400, 2049, "Nick"),
	     with_alternating({2, 80, 5, 1024, 0, Density::Double, {}}),
	     {},
	     read_write_read<AcornADF>},
	    {"DFS, one side, 40 tracks in the file",
	     "game.ssd",
	     patterned(102400),
	     with_alternating({1, 80, 10, 256, 0, Density::Single, {}}),
	     {},
	     read_write_read<SSD>},
	    {"DFS, two sides",
	     "GAME.DSD",
	     patterned(204800),
	     with_alternating({2, 80, 10, 256, 0, Density::Single, {}}),
	     {},
	     read_write_read<SSD>},
	    {"FAT12, 720K",
	     "game.dsk",
	     fat12_image(512, 1440, 9, 2),
	     with_alternating({2, 80, 9, 512, 1, Density::Double, {}}),
	     {},
	     read_write_read<FAT12>},
	    {"FAT12, 1.44M",
	     "game.ima",
	     fat12_image(512, 2880, 18, 2),
	     with_alternating({2, 80, 18, 512, 1, Density::High, {}}),
	     {},
	     read_write_read<FAT12>},
	    {"FAT12, 1024-byte sectors",
	     "game.st",
	     fat12_image(1024, 800, 5, 2),
	     with_alternating({2, 80, 5, 1024, 1, Density::Double, {}}),
	     {},
	     read_write_read<FAT12>},
	    {"PC booter, 180K",
	     "boot.img",
	     patterned(184320),
	     with_alternating({1, 40, 9, 512, 1, Density::Double, {}}),
	     {},
	     read_write_read<PCBooter>},
	    {"PC booter, 320K",
	     "boot.img",
	     patterned(327680),
	     with_alternating({2, 40, 8, 512, 1, Density::Double, {}}),
	     {},
	     read_write_read<PCBooter>},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		test.run(test);
	}
}

namespace {

// A file and the verdict expected on it. sector_size is the ID's size code, so 1 stands for 256
// bytes and 4 for 2048. With sectors_per_track left at 0 only the heads and tracks are checked.
struct Acceptance {
	const char *name;
	const char *file_name;
	Bytes contents;
	int heads, tracks; // -1 heads: not of the kind; -2: larger than any disk of it.
	int sectors_per_track = 0, sector_size = 0;
	Density density = Density::Double;
};

// Handles the two refusals first, since there is no disk to examine after them. For accepted files
// the first track is decoded at the stated density, so a track laid down at another density would
// show up as a wrong sector count.
template <typename T> void check(const Acceptance &test) {
	SCOPED_TRACE(test.name);
	TemporaryDirectory folder;
	const auto path = folder.write(test.file_name, test.contents).string();
	if(test.heads == -1) {
		EXPECT_THROW(T image(path), Error);
		return;
	}
	if(test.heads == -2) {
		EXPECT_THROW(T image(path), TooLarge);
		return;
	}
	DiskImageHolder<T> disk(path);
	EXPECT_EQ(disk.get_head_count(), test.heads);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(test.tracks));
	if(test.sectors_per_track) {
		// The first track's sectors, found at the expected density.
		const auto sectors = recorded_sectors(disk, 0, 0, test.density);
		EXPECT_EQ(int(sectors.size()), test.sectors_per_track);
		for(const auto &[position, found] : sectors)
			EXPECT_EQ(found.size, test.sector_size);
	}
}

} // namespace

TEST(SectorDump, EachFormatTakesOnlyItsOwnFiles) {
	// A track is 18 * 256 = 4608 bytes and the file must be a whole number of them. An empty file
	// is accepted as a disk of 0 tracks.
	const Acceptance coco[] = {
	    {"empty", "a.dsk", {}, 1, 0},
	    {"35 tracks", "a.dsk", Bytes(35 * 4608), 1, 35, 18, 1},
	    {"a byte over", "a.dsk", Bytes(4609), -1, 0},
	    {"past track 255", "a.dsk", Bytes(257 * 4608), -2, 0},
	};
	for(const auto &test : coco)
		check<CoCoDSK>(test);

	// Other lengths up to 640K are not of the kind, and anything longer is too large: 331,776
	// bytes gets the first verdict and 659,456 the second.
	const Acceptance fd[] = {
	    {"160K", "a.fd", Bytes(163840), 1, 40, 16, 1},   {"320K", "a.fd", Bytes(327680), 1, 80},
	    {"640K", "a.fd", Bytes(655360), 2, 80},          {"other", "a.fd", Bytes(327680 + 4096), -1, 0},
	    {"larger", "a.fd", Bytes(655360 + 4096), -2, 0},
	};
	for(const auto &test : fd)
		check<FD>(test);

	// The extension decides how many sides 204,800 bytes have, and its case doesn't matter. At
	// 409,600 bytes even an .ssd has two sides; one more 256-byte sector makes it too large. Two
	// sectors are the least that is accepted.
	const Acceptance ssd[] = {
	    {"100K", "a.ssd", Bytes(102400), 1, 80, 10, 1, Density::Single},
	    {"small", "a.ssd", Bytes(512), 1, 40},
	    {"200K one side", "a.ssd", Bytes(204800), 1, 80},
	    {"200K two sides", "a.dsd", Bytes(204800), 2, 80},
	    {"upper-case dsd", "A.DSD", Bytes(102400), 2, 40},
	    {"400K", "a.ssd", Bytes(409600), 2, 80},
	    {"one sector", "a.ssd", Bytes(256), -1, 0},
	    {"too large", "a.ssd", Bytes(409856), -2, 0},
	    {"ragged", "a.ssd", Bytes(102401), -1, 0},
	    {"ragged dsd", "a.dsd", Bytes(1000), -1, 0},
	};
	for(const auto &test : ssd)
		check<SSD>(test);

	// Name and offset must match as a pair: "Nick" at 513 is refused although "Hugo" there is
	// accepted. The short file of 1536 bytes carries a valid name, so it is its length that rules
	// it out.
	const Acceptance adf[] = {
	    {"Hugo at 513, one side", "a.adf", adfs_image(327680, 513, "Hugo"), 1, 80, 16, 1},
	    {"Hugo at 513, two sides", "a.adf", adfs_image(655360, 513, "Hugo"), 2, 80, 16, 1},
	    {"Hugo at 1025", "a.adf", adfs_image(819200, 1025, "Hugo"), 2, 80, 5, 3},
	    {"Nick at 2049, double density", "a.adf", adfs_image(819200, 2049, "Nick"), 2, 80, 5, 3},
	    {"Nick at 2049, high density", "a.adf", adfs_image(3276800, 2049, "Nick"), 2, 80},
	    {"larger than any disc", "a.adf", adfs_image(3276800 + 1024, 2049, "Nick"), -2, 0},
	    {"Nick at 513", "a.adf", adfs_image(655360, 513, "Nick"), -1, 0},
	    {"no root directory", "a.adf", Bytes(655360), -1, 0},
	    {"shorter than seven sectors", "a.adf", adfs_image(1792 - 256, 513, "Hugo"), -1, 0},
	    {"shorter than 1024", "a.adf", Bytes(1000), -1, 0},
	};
	for(const auto &test : adf)
		check<AcornADF>(test);

	// The track count is the total divided by sectors per track and heads: 1440 / (9 * 2) = 80. A
	// total of 1441 leaves one sector over and is refused, as are zero divisors. The large volume
	// has 5832 / 72 = 81 tracks.
	const Acceptance fat12[] = {
	    {"720K", "a.dsk", fat12_image(512, 1440, 9, 2), 2, 80, 9, 2},
	    {"1.44M", "a.dsk", fat12_image(512, 2880, 18, 2), 2, 80, 18, 2, Density::High},
	    {"2048-byte sectors", "a.dsk", fat12_image(2048, 160, 2, 1), 1, 80, 2, 4},
	    {"a hard disk's volume", "a.dsk", fat12_image(512, 81 * 2 * 36, 36, 2), -2, 0},
	    {"no heads", "a.dsk", fat12_image(512, 1440, 9, 0), -1, 0},
	    {"no sectors per track", "a.dsk", fat12_image(512, 1440, 0, 2), -1, 0},
	    {"256-byte sectors", "a.dsk", fat12_image(256, 2880, 18, 2), -1, 0},
	    {"size disagrees", "a.dsk", fat12_image(512, 1440, 9, 2, 737280 + 512), -1, 0},
	    {"partial track", "a.dsk", fat12_image(512, 1441, 9, 2), -1, 0},
	    {"too short", "a.dsk", Bytes(511), -1, 0},
	};
	for(const auto &test : fat12)
		check<FAT12>(test);

	// The accepted sizes are 40 tracks of 8 or 9 sectors of 512 bytes, on one or two sides: 40 * 9
	// * 512 = 184,320 for 180K.
	const Acceptance booter[] = {
	    {"160K", "a.img", Bytes(163840), 1, 40, 8, 2}, {"180K", "a.img", Bytes(184320), 1, 40, 9, 2},
	    {"320K", "a.img", Bytes(327680), 2, 40, 8, 2}, {"360K", "a.img", Bytes(368640), 2, 40, 9, 2},
	    {"200K", "a.img", Bytes(204800), -1, 0},       {"720K", "a.img", Bytes(737280), -2, 0},
	};
	for(const auto &test : booter)
		check<PCBooter>(test);
}

TEST(SectorDump, GeometriesTooLargeForTheirTracksAreReadOnly) {
	// Twenty 1024-byte sectors don't fit a high-density track; a write-back of the track as recorded would
	// erase those that were cut off.
	TemporaryDirectory folder;
	// 2 heads * 80 tracks * 20 sectors * 1024 bytes make up the 3,276,800 bytes.
	const Bytes original = adfs_image(3276800, 2049, "Nick");
	const auto path = folder.write("big.adf", original).string();
	DiskImageHolder<AcornADF> disk(path);
	EXPECT_TRUE(disk.get_is_read_only());

	const auto sectors = recorded_sectors(disk, 0, 0, Density::High);
	// More than 5 sectors shows that the track was laid out at high density, and fewer than 20
	// that some were indeed cut off.
	EXPECT_GT(sectors.size(), 5u);
	EXPECT_LT(sectors.size(), 20u);
	for(const auto &[position, found] : sectors)
		EXPECT_EQ(found.size, 3);

	disk.set_track_at_position(Track::Address(0, HeadPosition(0)),
	                           disk.get_track_at_position(Track::Address(1, HeadPosition(0))));
	// Flushing gives a pending write the chance to reach the file; without it the comparison below
	// could pass merely because nothing had been written yet.
	disk.flush_tracks();
	EXPECT_FALSE(disk.has_written());
	EXPECT_TRUE(TemporaryDirectory::read(path) == original);
}

TEST(SectorDump, WriteBackKeepsOnlyTheSectorsOfTheImagesGeometry) {
	TemporaryDirectory folder;
	const Bytes original = patterned(368640);
	const auto path = folder.write("boot.img", original).string();
	const long track_bytes = 9 * 512;

	PCBooter image(path);
	std::map<Track::Address, std::unique_ptr<Track>> tracks;

	// Head 0, track 2: a format of sectors 1 to 8 only.
	std::vector<Sector> eight;
	// Sector n is filled with 0x10 + n, so a sector stored in the wrong place can be told from its
	// neighbours.
	for(uint8_t number = 1; number <= 8; number++)
		eight.push_back(sector(2, 0, number, 2, uint8_t(0x10 + number)));
	tracks[Track::Address(0, HeadPosition(2))] = written_track(eight, Density::Double);

	// Head 1, track 3: sector 1 as the image has it, sector 2 in 256-byte form and a sector 30.
	tracks[Track::Address(1, HeadPosition(3))] =
	    written_track({sector(3, 1, 1, 2, 0xa1), sector(3, 1, 2, 1, 0xa2), sector(3, 1, 30, 2, 0xa3)}, Density::Double);
	image.set_tracks(tracks);

	Bytes expected = original;
	const long first = (2 * 2 + 0) * track_bytes;
	for(int number = 1; number <= 8; number++) {
		std::fill_n(expected.begin() + first + (number - 1) * 512, 512, uint8_t(0x10 + number));
	}
	// Sector 9 belongs to the geometry but wasn't on the new track. Its place is filled with 0xff
	// and does not keep the old contents.
	std::fill_n(expected.begin() + first + 8 * 512, 512, uint8_t(0xff));

	const long second = (3 * 2 + 1) * track_bytes;
	// The whole track is blanked first because only sector 1 matches: sector 2 has the wrong size,
	// and number 30 lies outside 1 to 9 and must not spill into other tracks.
	std::fill_n(expected.begin() + second, track_bytes, uint8_t(0xff));
	std::fill_n(expected.begin() + second, 512, uint8_t(0xa1));

	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);
}

TEST(SectorDump, TracksBeyondTheFileReadAsZeroAndExtendItWhenWritten) {
	TemporaryDirectory folder;
	const Bytes original = patterned(102400);
	const auto path = folder.write("short.ssd", original).string();

	SSD image(path);
	// The file ends after track 39, yet track 50 is within the 80 the image reports and must
	// exist. Track 80 and a second side are outside the geometry and give null.
	auto beyond = image.get_track_at_position(Track::Address(0, HeadPosition(50)));
	ASSERT_NE(beyond, nullptr);
	EXPECT_EQ(image.get_track_at_position(Track::Address(0, HeadPosition(80))), nullptr);
	EXPECT_EQ(image.get_track_at_position(Track::Address(1, HeadPosition(0))), nullptr);

	std::vector<Sector> sectors;
	for(uint8_t number = 0; number < 10; number++)
		sectors.push_back(sector(50, 0, number, 1, uint8_t(number + 1)));
	std::map<Track::Address, std::unique_ptr<Track>> tracks;
	tracks[Track::Address(0, HeadPosition(50))] = written_track(sectors, Density::Single);
	image.set_tracks(tracks);

	Bytes expected = original;
	// Tracks 40 to 49 were never written but have to be there as zeros, so that track 50 starts at
	// 50 * 2560 = 128,000. Its ten sectors bring the file to 130,560 bytes.
	expected.resize(50 * 2560, 0);
	for(uint8_t number = 0; number < 10; number++)
		expected.insert(expected.end(), 256, uint8_t(number + 1));
	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);

	// The image reads its own write from the file it now has.
	Storage::Encodings::MFM::Parser parser(Density::Single, std::make_shared<DiskImageHolder<SSD>>(path));
	const auto *const found = parser.sector(0, 50, 9);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->samples[0], Bytes(256, 10));
	EXPECT_EQ(parser.sector(0, 49, 0)->samples[0], Bytes(256, 0));
}

TEST(SectorDump, AFailedWriteLeavesTheOldImageWhole) {
	TemporaryDirectory folder;
	const Bytes original = patterned(184320);
	const auto path = folder.write("boot.img", original).string();

	PCBooter image(path);
	std::vector<Sector> sectors;
	for(uint8_t number = 1; number <= 9; number++)
		sectors.push_back(sector(0, 0, number, 2, 0xee));
	std::map<Track::Address, std::unique_ptr<Track>> tracks;
	tracks[Track::Address(0, HeadPosition(0))] = written_track(sectors, Density::Double);

	// Files may grow no larger than a few kilobytes while the image is written: the disk is "full".
	rlimit previous{};
	getrlimit(RLIMIT_FSIZE, &previous);
	// Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
	// signal ignored the write returns an error instead, and the image can report it.
	const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
	rlimit limited = previous;
	// Only the soft limit is lowered; the hard limit stays, so the old value can be put back
	// without privileges. 8192 bytes is far below the 184,320 of the image.
	limited.rlim_cur = 8192;
	setrlimit(RLIMIT_FSIZE, &limited);
	EXPECT_ANY_THROW(image.set_tracks(tracks));
	// The limit applies to the whole process, so it is lifted before anything else is checked, and
	// before the signal's handler returns, so that no write in between can raise it.
	setrlimit(RLIMIT_FSIZE, &previous);
	std::signal(SIGXFSZ, previous_handler);

	EXPECT_TRUE(TemporaryDirectory::read(path) == original);
	// Counts the directory's entries, so that a partly written helper file left by the failed
	// attempt would be noticed.
	int files = 0;
	for([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.root()))
		++files;
	EXPECT_EQ(files, 1) << "nothing is left beside the image";

	// Once there is room, the same write goes through and still reads back from the image already open.
	image.set_tracks(tracks);
	Bytes expected = original;
	// The written track is the first 9 * 512 = 4608 bytes of the file; the rest must still be the
	// original.
	std::fill_n(expected.begin(), 9 * 512, uint8_t(0xee));
	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);
	Storage::Encodings::MFM::Parser parser(Density::Double, std::make_shared<DiskImageHolder<PCBooter>>(path));
	EXPECT_EQ(parser.sector(0, 0, 1)->samples[0], Bytes(512, 0xee));
}

TEST(SectorDumpThreaded, TracksStoredInTheHolderReachTheFileOnFlush) {
	TemporaryDirectory folder;
	const Bytes original = patterned(35 * 4608);
	const auto path = folder.write("coco.dsk", original).string();

	std::vector<Sector> sectors;
	for(uint8_t number = 1; number <= 18; number++)
		sectors.push_back(sector(4, 0, number, 1, number));
	{
		auto disk = std::make_shared<DiskImageHolder<CoCoDSK>>(path);
		const Track::Address address(0, HeadPosition(4));
		// The sectors are recorded in the order 1 to 18, not in the interleaved order that the
		// image gives its own tracks, so they have to be placed in the file by number.
		disk->set_track_at_position(address, written_track(sectors, Density::Double));
		disk->flush_tracks();
		// The holder waits for its write-back to finish before it goes.
	}

	// Built after the holder is gone, so the file is compared once its write-back is complete.
	// Track 4 starts at 4 * 4608 = 18,432, and sector n fills its 256 bytes with n.
	Bytes expected = original;
	for(int number = 1; number <= 18; number++)
		std::fill_n(expected.begin() + 4 * 4608 + (number - 1) * 256, 256, uint8_t(number));
	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);
}
