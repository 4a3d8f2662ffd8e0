/*
 * Assembles IMD files from hand-made track records and checks what the IMD class makes of them.
 * The first test gives each record a different feature and reads the sectors back through a parser
 * of the matching density. The second damages one valid record in various ways and checks whether
 * the file is refused or how many cylinders remain.
 */
#include "TemporaryDirectory.hpp"
#include "storage/disk/formats/TrackLevelImages.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/IMD.hpp"

#include <gtest/gtest.h>

using namespace Storage::Disk;
using namespace TrackLevelImages;
using Storage::Encodings::MFM::Density;

TEST(IMD, RecordsBecomeTracksOfTheirSectors) {
	// Cylinder 0 head 0: nine MFM sectors, one compressed, one deleted and compressed, one with a CRC error,
	// one without data. Cylinder 0 head 1: eighteen sectors, so high density, numbered from 0x41 with a
	// cylinder map. Cylinder 1: FM. A second record for cylinder 1 head 0 is ignored.
	auto mfm = imd_sectors(0, 0, 9, 2);
	// Index is sector number less one, and the braces give number, type and data. Size code 2
	// means 512 bytes, so this single stored byte has to expand to 512 copies.
	mfm[1] = {2, 2, {0x5a}};
	mfm[2] = {3, 4, {0xa5}};
	mfm[3].type = 5;
	mfm[4] = {5, 0, {}};
	// Eighteen sectors of 512 bytes are 9,216 bytes, more than the 6,250 that a double-density
	// revolution of 100,000 cells can carry.
	auto high = imd_sectors(0, 1, 18, 2);
	Bytes cylinder_map;
	for(auto &sector : high) {
		sector.number = uint8_t(sector.number + 0x40);
		// The map names cylinder 7 although the record belongs to cylinder 0, so the address read
		// back must differ from the head's position.
		cylinder_map.push_back(7);
	}
	const auto fm = imd_sectors(1, 0, 10, 1);

	TemporaryDirectory folder;
	// The head byte 0x81 is head 1 with the top bit announcing the cylinder map. The repeated
	// record has size code 0 rather than 1, so the size check at the end would show if it had won.
	const auto path = folder
	                      .write("disk.imd", imd({
	                                             imd_record(5, 0, 0, 2, mfm),
	                                             imd_record(3, 0, 0x81, 2, high, cylinder_map),
	                                             imd_record(2, 1, 0, 1, fm),
	                                             imd_record(2, 1, 0, 0, imd_sectors(1, 0, 10, 0)),
	                                         }))
	                      .string();
	DiskImageHolder<IMD> disk(path);
	EXPECT_EQ(disk.get_head_count(), 2);
	EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(2));
	EXPECT_TRUE(disk.get_is_read_only());

	{
		// A parser has one density for its lifetime, hence one for each block. Its sector() takes
		// head, then track, then number.
		Storage::Encodings::MFM::Parser parser(Density::Double, &disk);
		for(uint8_t number = 1; number <= 9; number++) {
			const auto *const sector = parser.sector(0, 0, number);
			if(number == 5) {
				EXPECT_EQ(sector, nullptr) << "no data field";
				continue;
			}
			ASSERT_NE(sector, nullptr) << int(number);
			ASSERT_FALSE(sector->samples.empty());
			// Sector 4 falls to the last branch: its data must still be delivered despite the CRC
			// error.
			const Bytes expected = number == 2   ? Bytes(512, 0x5a)
			                       : number == 3 ? Bytes(512, 0xa5)
			                                     : mfm[number - 1].data;
			EXPECT_EQ(sector->samples[0], expected) << int(number);
			EXPECT_EQ(sector->is_deleted, number == 3);
		}
	}
	{
		Storage::Encodings::MFM::Parser parser(Density::High, &disk);
		for(const auto &expected : high) {
			const auto *const sector = parser.sector(1, 0, expected.number);
			ASSERT_NE(sector, nullptr) << int(expected.number);
			EXPECT_EQ(sector->address.track, 7);
			EXPECT_EQ(sector->address.side, 1);
			EXPECT_EQ(sector->samples.at(0), expected.data);
		}
	}
	{
		Storage::Encodings::MFM::Parser parser(Density::Single, &disk);
		for(const auto &expected : fm) {
			const auto *const sector = parser.sector(0, 1, expected.number);
			ASSERT_NE(sector, nullptr) << int(expected.number);
			EXPECT_EQ(sector->size, 1);
			EXPECT_EQ(sector->samples.at(0), expected.data);
		}
	}
}

TEST(IMD, MalformedFilesAreRefusedAndCutRecordsLeftOut) {
	const Bytes track = imd_record(5, 0, 0, 2, imd_sectors(0, 0, 9, 2));
	Bytes cut = imd({track, imd_record(5, 1, 0, 2, imd_sectors(1, 0, 9, 2))});
	// The 100 bytes come off the second record's last sector, leaving the first record whole.
	cut.resize(cut.size() - 100);
	// Offsets count from the start of the record: mode at 0, head at 2, size code at 4, then nine
	// sector numbers from 5, which puts the first sector's type at 5 + 9 = 14.
	const auto with = [&](size_t offset, uint8_t value) {
		Bytes record = track;
		record[offset] = value;
		return imd({record});
	};

	// Zero cylinders is an accepted but empty disk. In the last case size code 6 is 128 << 6 =
	// 8,192 bytes, and five such sectors make 40,960.
	const struct {
		const char *name;
		Bytes file;
		int cylinders; // Negative: refused.
	} cases[] = {
	    {"well formed", imd({track}), 1},
	    {"no comment terminator", Bytes{'I', 'M', 'D', ' ', 'x'}, 0},
	    {"another signature", Bytes{'I', 'M', 'G', 0x1a}, -1},
	    {"the last record cut short", cut, 1},
	    {"mode 6", with(0, 6), -1},
	    {"size code 7", with(4, 7), -1},
	    {"head byte with other bits", with(2, 0x02), -1},
	    {"sector data type 9", with(5 + 9, 9), -1},
	    {"more data than a track holds", imd({imd_record(5, 0, 0, 6, imd_sectors(0, 0, 5, 6))}), -1},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory folder;
		const auto path = folder.write("disk.imd", test.file).string();
		if(test.cylinders < 0) {
			EXPECT_THROW(IMD image(path), Error);
			continue;
		}
		IMD image(path);
		EXPECT_EQ(image.get_maximum_head_position(), HeadPosition(test.cylinders));
		if(test.cylinders) {
			EXPECT_NE(image.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
		}
		EXPECT_EQ(image.get_track_at_position(Track::Address(0, HeadPosition(1))), nullptr);
	}
}
