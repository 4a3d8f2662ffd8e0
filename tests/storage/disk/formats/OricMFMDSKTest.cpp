#include "storage/disk/formats/OricMFMDSK.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/OricMFMImages.hpp"
#include "storage/disk/TrackFields.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Storage::Disk;
using OricMFMImages::Bytes;
using OricMFMImages::image;
using OricMFMImages::RecordLength;
using OricMFMImages::track_record;

namespace {

Track::Address address(int head, int track) { return Track::Address(head, HeadPosition(track)); }

// Checks that a track holds the seventeen sectors the test images give that side and track.
void expect_standard(Track *track, int side, int number) {
	ASSERT_TRUE(track);
	const auto fields = TrackFields::mfm_fields(*track);
	ASSERT_EQ(fields.size(), 17u) << side << " " << number;
	for(size_t index = 0; index < fields.size(); index++) {
		EXPECT_EQ(fields[index].track, number);
		EXPECT_EQ(fields[index].side, side);
		EXPECT_EQ(fields[index].sector, index + 1);
		EXPECT_TRUE(fields[index].id_crc_ok);
		EXPECT_TRUE(fields[index].data_crc_ok);
		EXPECT_EQ(fields[index].data, OricMFMImages::sector_contents(side, number, int(index + 1)));
	}
}

} // namespace

TEST(OricMFMDSK, HeaderChecks) {
	TemporaryDirectory directory;
	const auto with = [](size_t offset, uint8_t value) {
		Bytes bytes = image(1, 1, 1);
		bytes[offset] = value;
		return bytes;
	};
	const std::vector<std::pair<const char *, Bytes>> refused = {
	    {"geometry 3", with(16, 3)},
	    {"geometry 0", with(16, 0)},
	    {"no sides", with(8, 0)},
	    {"three sides", with(8, 3)},
	    {"no tracks", with(12, 0)},
	    {"a track count of 2^24 + 1", with(15, 1)},
	    {"another signature", with(4, 'X')},
	    {"a header cut short",
	     [] {
		     auto b = image(1, 1, 1);
		     b.resize(100);
		     return b;
	     }()},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(OricMFMDSK(directory.write("bad.dsk", bytes).string()), Error) << name;
	}

	OricMFMDSK disk(directory.write("good.dsk", image(2, 80, 2)).string());
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(80));
	EXPECT_FALSE(disk.get_is_read_only());
}

TEST(OricMFMDSK, TracksComeFromTheirRecords) {
	TemporaryDirectory directory;
	for(const uint32_t geometry : {1u, 2u}) {
		const auto file = directory.write("disk.dsk", image(2, 4, geometry));
		auto disk = std::make_shared<DiskImageHolder<OricMFMDSK>>(file.string());
		for(int side = 0; side < 2; side++) {
			for(int track = 0; track < 4; track++) {
				expect_standard(disk->get_track_at_position(address(side, track)).get(), side, track);
			}
		}
	}

	// Side 1 of track 1 of an interleaved 80-track image is the fourth record.
	Bytes bytes = image(2, 80, 2);
	EXPECT_EQ(bytes.size(), 256u + 160u * RecordLength);
	const Bytes record = track_record({{9, 9, 9, 1, OricMFMImages::sector_contents(9, 9, 9)}});
	std::copy(record.begin(), record.end(), bytes.begin() + 19456);
	OricMFMDSK disk(directory.write("eighty.dsk", bytes).string());
	const auto fields = TrackFields::mfm_fields(*disk.get_track_at_position(address(1, 1)));
	ASSERT_EQ(fields.size(), 1u);
	EXPECT_EQ(fields[0].data, OricMFMImages::sector_contents(9, 9, 9));
}

TEST(OricMFMDSK, RecordsAreReadAsAControllerWould) {
	TemporaryDirectory directory;

	// Data that looks like syncs and marks is data; a data field that runs past the revolution is
	// completed from the rest of the record.
	Bytes tricky(256, 0xa1);
	tricky[1] = 0xfe;
	tricky[3] = 0xfb;
	std::vector<OricMFMImages::Sector> sectors = {{0, 0, 1, 1, tricky}};
	for(uint8_t number = 2; number <= 18; number++)
		sectors.push_back({0, 0, number, 1, OricMFMImages::sector_contents(0, 0, number)});
	const Bytes record = track_record(sectors, 25);

	Bytes bytes = image(1, 3, 1);
	std::copy(record.begin(), record.end(), bytes.begin() + 256);
	// The last track's record is cut short by the end of the file.
	bytes.resize(bytes.size() - 3000);
	OricMFMDSK disk(directory.write("disk.dsk", bytes).string());

	const auto fields = TrackFields::mfm_fields(*disk.get_track_at_position(address(0, 0)));
	ASSERT_EQ(fields.size(), 18u);
	EXPECT_EQ(fields[0].data, tricky);
	EXPECT_TRUE(fields[0].data_crc_ok);
	EXPECT_EQ(fields[17].sector, 18);
	EXPECT_TRUE(fields[17].data_crc_ok);

	const auto short_record = TrackFields::mfm_fields(*disk.get_track_at_position(address(0, 2)));
	EXPECT_GE(short_record.size(), 8u);
	for(const auto &field : short_record) {
		if(field.data) {
			EXPECT_EQ(*field.data, OricMFMImages::sector_contents(0, 2, field.sector));
		}
	}

	// A record the file doesn't reach holds no track.
	Bytes two_tracks = image(1, 2, 1);
	two_tracks.resize(256 + RecordLength);
	OricMFMDSK truncated(directory.write("truncated.dsk", two_tracks).string());
	EXPECT_FALSE(truncated.get_track_at_position(address(0, 1)));

	// Past the last track of side 0 lie side 1's records, and past a one-sided image's records more
	// of the file: neither is a track of that address.
	OricMFMDSK two_sides(directory.write("sides.dsk", image(2, 2, 1)).string());
	EXPECT_FALSE(two_sides.get_track_at_position(address(0, 2)));
	EXPECT_TRUE(two_sides.get_track_at_position(address(1, 1)));
	OricMFMDSK one_side(directory.write("one.dsk", image(1, 2, 2)).string());
	EXPECT_FALSE(one_side.get_track_at_position(address(1, 0)));
}

TEST(OricMFMDSK, WrittenTracksGoBackIntoTheirRecords) {
	TemporaryDirectory directory;
	const Bytes original = image(2, 3, 1);
	const auto real = directory.write("disks/real.dsk", original);
	chmod(real.c_str(), 0640);
	const auto link = directory / "link.dsk";
	std::filesystem::create_symlink(real, link);

	// As a machine would format side 1 of track 2: nine 512-byte sectors.
	std::vector<Storage::Encodings::MFM::Sector> sectors;
	for(uint8_t number = 1; number <= 9; number++) {
		auto &sector = sectors.emplace_back();
		sector.address = {2, 1, number};
		sector.size = 2;
		sector.samples.push_back(OricMFMImages::sector_contents(1, 2, number, 512));
	}
	{
		OricMFMDSK disk(link.string());
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		tracks.emplace(address(1, 2),
		               Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors));
		// A track beyond the image's last is not the file's to hold.
		tracks.emplace(address(0, 3),
		               Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors));
		disk.set_tracks(tracks);

		// Read back from the file just written.
		const auto fields = TrackFields::mfm_fields(*disk.get_track_at_position(address(1, 2)));
		ASSERT_EQ(fields.size(), 9u);
		for(size_t index = 0; index < 9; index++) {
			EXPECT_EQ(fields[index].sector, index + 1);
			EXPECT_EQ(fields[index].size, 2);
			EXPECT_TRUE(fields[index].id_crc_ok);
			EXPECT_TRUE(fields[index].data_crc_ok);
			EXPECT_EQ(fields[index].data, OricMFMImages::sector_contents(1, 2, int(index + 1), 512));
		}
	}

	// Only that record changed; the link is still a link, the mode is kept, no file is left beside.
	const Bytes written = TemporaryDirectory::read(real);
	ASSERT_EQ(written.size(), original.size());
	const size_t record = 256 + (1 * 3 + 2) * RecordLength;
	EXPECT_TRUE(std::equal(original.begin(), original.begin() + std::ptrdiff_t(record), written.begin()));
	EXPECT_FALSE(std::equal(original.begin() + std::ptrdiff_t(record), original.end(),
	                        written.begin() + std::ptrdiff_t(record)));
	EXPECT_TRUE(std::filesystem::is_symlink(link));
	struct stat status {};
	ASSERT_EQ(stat(real.c_str(), &status), 0);
	EXPECT_EQ(status.st_mode & 07777, 0640u);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()), {}), 1);

	// The other tracks read as before, through a new reading of the file.
	OricMFMDSK reopened(real.string());
	expect_standard(reopened.get_track_at_position(address(0, 2)).get(), 0, 2);
	expect_standard(reopened.get_track_at_position(address(1, 1)).get(), 1, 1);
}

TEST(OricMFMDSK, TracksWrittenBackAgainAndAgainKeepTheirSectors) {
	// A track read and written straight back, several times over, keeps every sector and, from its
	// first sync on, the record's bytes: a sync met where zero bytes run into it is not misread.
	TemporaryDirectory directory;
	const Bytes original = image(1, 1, 1);
	const auto file = directory.write("disk.dsk", original);
	for(int round = 0; round < 4; round++) {
		OricMFMDSK disk(file.string());
		auto track = disk.get_track_at_position(address(0, 0));
		expect_standard(track.get(), 0, 0);
		std::map<Track::Address, std::unique_ptr<Track>> tracks;
		tracks.emplace(address(0, 0), std::move(track));
		disk.set_tracks(tracks);
	}

	const Bytes written = TemporaryDirectory::read(file);
	const auto first_sync = std::find(original.begin() + 256, original.end(), 0xc2) - original.begin();
	const size_t revolution_end = 256 + 6250;
	const auto mismatch = std::mismatch(
	    original.begin() + first_sync, original.begin() + std::ptrdiff_t(revolution_end), written.begin() + first_sync);
	EXPECT_EQ(mismatch.first - original.begin(), std::ptrdiff_t(revolution_end));
}
