#include "storage/disk/formats/AppleDSK.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/encodings/GCRBits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Storage::Disk;
using namespace AppleImageBuilder;
namespace AppleGCR = Storage::Encodings::AppleGCR;

namespace {

using AppleDSKHolder = DiskImageHolder<AppleDSK>;

std::map<size_t, AppleGCR::Sector> sectors_of(const Track &track) {
	return AppleGCR::sectors_from_segment(serialise_track(track, Storage::Time(1, 50000)));
}

std::shared_ptr<Track> track_at(Disk &disk, int track, int quarter = 0) {
	return disk.get_track_at_position(Track::Address(0, HeadPosition(track) + HeadPosition::quarter_tracks(quarter)));
}

// A track as a Disk II formatter would write it, from 256-byte sectors by physical number; sectors
// for which `data` answers nothing are left out.
std::unique_ptr<Track> written_track(int track, const std::function<Bytes(int)> &data) {
	PCMSegment segment = AppleGCR::six_and_two_sync(40);
	for(int sector = 0; sector < 16; sector++) {
		const Bytes contents = data(sector);
		if(contents.empty()) continue;
		segment += AppleGCR::header(254, uint8_t(track), uint8_t(sector));
		segment += AppleGCR::six_and_two_sync(7);
		segment += AppleGCR::six_and_two_data(contents.data());
		segment += AppleGCR::six_and_two_sync(20);
	}
	return std::make_unique<PCMTrack>(segment);
}

} // namespace

TEST(AppleDSK, TheLogicalOrderOfEachPhysicalSector) {
	const std::array<int, 16> dos = {0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15};
	const std::array<int, 16> prodos = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
	EXPECT_EQ(AppleDSK::logical_sectors(false), dos);
	EXPECT_EQ(AppleDSK::logical_sectors(true), prodos);
}

// Every sector of a track read back through the GCR decoder: the address field's volume, track and
// sector, and the data of the file's sector that physical sector carries.
TEST(AppleDSK, SixteenSectorTracksReadBackSectorBySector) {
	struct Case {
		const char *name;
		bool prodos;
	};
	const Case cases[] = {{"disk.dsk", false}, {"disk.do", false}, {"DISK.PO", true}, {"disk.po", true}};

	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto path = directory.write(test.name, image);
		AppleDSKHolder disk(path.string());
		EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(35));
		EXPECT_EQ(disk.get_head_count(), 1);

		const auto logical = AppleDSK::logical_sectors(test.prodos);
		for(const int track : {0, 1, 4, 5, 34}) {
			SCOPED_TRACE(track);
			const auto sectors = sectors_of(*track_at(disk, track));
			ASSERT_EQ(sectors.size(), 16u);

			size_t total_bits = serialise_track(*track_at(disk, track), Storage::Time(1, 50000)).data.size();
			std::set<int> seen;
			for(const auto &[position, sector] : sectors) {
				EXPECT_EQ(sector.address.volume, test.prodos ? 1 : 254);
				EXPECT_EQ(sector.address.track, track);
				EXPECT_EQ(sector.encoding, AppleGCR::Sector::Encoding::SixAndTwo);
				EXPECT_EQ(sector.data, dsk_sector(image, 16, track, logical[sector.address.sector]))
				    << "physical sector " << int(sector.address.sector);
				seen.insert(sector.address.sector);

				// Sector 0 starts a fifth of a revolution later on each track, five tracks round.
				if(sector.address.sector == 0) {
					const double fraction = double(position) / double(total_bits);
					EXPECT_NEAR(fraction, (track % 5) / 5.0, 0.01);
				}
			}
			EXPECT_EQ(seen.size(), 16u);
		}

		// The quarter positions of a track are the track.
		for(int quarter = 1; quarter < 4; quarter++)
			EXPECT_EQ(track_at(disk, 2, quarter), track_at(disk, 2));
		EXPECT_EQ(track_at(disk, 35), nullptr);
	}
}

// The exact cells of a track: syncs of ten cells, each sector's address field, a gap, its data field
// and a longer gap, all recorded a fifth of a revolution further round on each track than the last.
TEST(AppleDSK, TracksHoldTheFormattersCellsRotatedAFifthATrack) {
	struct Case {
		const char *name;
		int sectors;
	};
	TemporaryDirectory directory;
	for(const Case test : {Case{"disk.dsk", 16}, Case{"disk.po", 16}, Case{"disk.do", 13}}) {
		SCOPED_TRACE(test.name);
		const bool prodos = test.name == std::string("disk.po");
		const Bytes image = dsk_image(test.sectors);
		AppleDSKHolder disk(directory.write(test.name, image).string());

		for(const int track : {0, 1, 2, 3, 4, 5, 34}) {
			SCOPED_TRACE(track);
			GCRBits expected;
			expected.sync(24);
			for(int sector = 0; sector < test.sectors; sector++) {
				auto header = AppleGCR::header_bytes(prodos ? 1 : 254, uint8_t(track), uint8_t(sector));
				if(test.sectors == 13) {
					header[2] = 0xb5;
					expected.bytes(header).sync(7);
					expected.bytes(five_and_three_field(dsk_sector(image, 13, track, sector))).sync(39);
				} else {
					const Bytes contents =
					    dsk_sector(image, 16, track, AppleDSK::logical_sectors(prodos)[size_t(sector)]);
					expected.bytes(header).sync(7);
					expected.bytes(AppleGCR::six_and_two_data_bytes(contents.data())).sync(20);
				}
			}
			auto &cells = expected.bits;
			std::rotate(cells.begin(), cells.end() - ptrdiff_t(cells.size() * size_t(track % 5) / 5), cells.end());

			const auto *const built = dynamic_cast<PCMTrack *>(track_at(disk, track).get());
			ASSERT_NE(built, nullptr);
			ASSERT_EQ(built->event_sources().size(), 1u);
			const auto &data = built->event_sources().front().segment().data;
			ASSERT_EQ(data.size(), cells.size());
			size_t first_difference = 0;
			while(first_difference < cells.size() && bool(data[first_difference]) == cells[first_difference])
				++first_difference;
			EXPECT_EQ(first_difference, cells.size()) << "cells differ from this one on";
		}
	}
}

// Thirteen-sector images open too: their tracks are laid out in DOS 3.2's 5-and-3 recording, sectors
// in the file's order.
TEST(AppleDSK, ThirteenSectorImagesAreRecordedFiveAndThree) {
	TemporaryDirectory directory;
	const Bytes image = dsk_image(13);
	const auto path = directory.write("dos32.dsk", image);
	AppleDSKHolder disk(path.string());

	for(const int track : {0, 3, 34}) {
		SCOPED_TRACE(track);
		const auto sectors = sectors_of(*track_at(disk, track));
		ASSERT_EQ(sectors.size(), 13u);
		for(const auto &[position, sector] : sectors) {
			EXPECT_EQ(sector.encoding, AppleGCR::Sector::Encoding::FiveAndThree);
			EXPECT_EQ(sector.address.volume, 254);
			EXPECT_EQ(sector.address.track, track);
			ASSERT_LT(sector.address.sector, 13);
			EXPECT_EQ(sector.data, dsk_sector(image, 13, track, sector.address.sector));
		}
	}
}

TEST(AppleDSK, OnlyImagesOfThirteenOrSixteenSectorsATrackOpen) {
	struct Case {
		size_t size;
		bool opens;
	};
	const Case cases[] = {
	    {143360, true},     {116480, true},     {143361, false}, {8960 * 14, false},
	    {8960 * 15, false}, {8960 * 32, false}, {0, false},      {256, false},
	};
	TemporaryDirectory directory;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.size);
		const auto path = directory.write("image.dsk", Bytes(test.size, 0));
		bool opened = true;
		try {
			AppleDSK image(path.string());
		} catch(Error) {
			opened = false;
		} catch(const TooLarge &) {
			opened = false;
			EXPECT_GT(test.size, 143360u) << "only a file larger than any disk is refused as one";
		}
		EXPECT_EQ(opened, test.opens);
	}
	EXPECT_THROW(AppleDSK((directory / "missing.dsk").string()), Storage::FileHolder::Error);
}

// A written track goes back into the file: each decoded sector to its logical place, zeroes where a
// sector could not be found; nothing else in the file changes. The file keeps its permissions and,
// written through a link, the file linked to is the one replaced.
TEST(AppleDSK, WrittenTracksReplaceTheirSectorsInTheFile) {
	for(const bool prodos : {false, true}) {
		SCOPED_TRACE(prodos ? "ProDOS order" : "DOS order");
		TemporaryDirectory directory;
		const Bytes image = dsk_image(16);
		const auto real = directory.write(prodos ? "real.po" : "real.dsk", image);
		::chmod(real.c_str(), 0640);
		const auto link = directory / (prodos ? "link.po" : "link.dsk");
		std::filesystem::create_symlink(real, link);

		const auto logical = AppleDSK::logical_sectors(prodos);
		const auto new_contents = [](int sector) {
			Bytes contents(256);
			for(int index = 0; index < 256; index++)
				contents[size_t(index)] = uint8_t(0xa0 ^ sector ^ index);
			return contents;
		};
		{
			auto disk = std::make_shared<AppleDSKHolder>(link.string());
			disk->set_track_at_position(Track::Address(0, HeadPosition(7)), written_track(7, [&](int sector) {
				                            return sector == 3 ? Bytes() : new_contents(sector);
			                            }));
			disk->flush_tracks();
			// Reads see the written track at once, from any quarter of it.
			EXPECT_EQ(sectors_of(*track_at(*disk, 7, 2)).size(), 15u);
		}

		const Bytes after = TemporaryDirectory::read(real);
		ASSERT_EQ(after.size(), image.size());
		for(int track = 0; track < 35; track++) {
			for(int physical = 0; physical < 16; physical++) {
				const int sector = logical[size_t(physical)];
				Bytes expected = dsk_sector(image, 16, track, sector);
				if(track == 7) expected = physical == 3 ? Bytes(256, 0) : new_contents(physical);
				ASSERT_EQ(dsk_sector(after, 16, track, sector), expected) << "track " << track << " sector " << sector;
			}
		}

		EXPECT_TRUE(std::filesystem::is_symlink(link));
		struct stat status {};
		ASSERT_EQ(::stat(real.c_str(), &status), 0);
		EXPECT_EQ(status.st_mode & 07777, 0640u);
		// Nothing is left beside the image.
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.root()), {}), 2);
	}
}

// Of several readings of one file, only the one that can decode what is written may write it.
TEST(AppleDSK, AnotherReadingThatOwnsTheFileKeepsItsContents) {
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	const auto path = directory.write("shared.dsk", image);
	auto claim = std::make_shared<WriteClaim>();
	claim->set_readers(2);
	ASSERT_TRUE(claim->allow(&directory, true));

	{
		AppleDSKHolder disk(path.string(), claim);
		disk.set_track_at_position(Track::Address(0, HeadPosition(0)),
		                           written_track(0, [](int) { return Bytes(256, 0x55); }));
		disk.flush_tracks();
	}
	EXPECT_EQ(TemporaryDirectory::read(path), image);
}

// A write that fails part way (here the disk is "full") leaves the old image whole, and nothing beside
// it; once there is room the same write goes through.
TEST(AppleDSK, AFailedWriteLeavesTheOldImageWhole) {
	TemporaryDirectory directory;
	const Bytes image = dsk_image(16);
	const auto path = directory.write("disk.dsk", image);
	AppleDSK disk(path.string());
	std::map<Track::Address, std::unique_ptr<Track>> tracks;
	tracks[Track::Address(0, HeadPosition(2))] = written_track(2, [](int) { return Bytes(256, 0xee); });

	rlimit previous{};
	getrlimit(RLIMIT_FSIZE, &previous);
	const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
	rlimit limited = previous;
	limited.rlim_cur = 65536;
	setrlimit(RLIMIT_FSIZE, &limited);
	EXPECT_ANY_THROW(disk.set_tracks(tracks));
	setrlimit(RLIMIT_FSIZE, &previous);
	std::signal(SIGXFSZ, previous_handler);

	EXPECT_EQ(TemporaryDirectory::read(path), image);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.root()), {}), 1);

	disk.set_tracks(tracks);
	Bytes expected = image;
	std::fill_n(expected.begin() + 2 * 4096, 4096, uint8_t(0xee));
	EXPECT_EQ(TemporaryDirectory::read(path), expected);
}
