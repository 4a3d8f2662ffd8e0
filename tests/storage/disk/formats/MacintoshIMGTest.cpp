/*
 * Checks that Macintosh disk images, raw, DiskCopy or wrapped in 2MG, open, turn into GCR tracks
 * and take written tracks back into their files. Most tests build an image in memory, write it to
 * a temporary directory and open it through a holder or Disk2MG::open. Reading goes from track to
 * cells at cell_of's rate, then through the GCR decoder to sectors, which are compared with slices
 * of the image. Writing goes through set_track_at_position and flush_tracks, and the file is
 * reread once the disk object has gone out of scope.
 */
#include "storage/disk/formats/MacintoshIMG.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/MacintoshImageBuilder.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/disk/formats/Disk2MG.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace Storage::Disk;
using namespace MacintoshImageBuilder;
namespace AppleGCR = Storage::Encodings::AppleGCR;

namespace {

using MacintoshIMGHolder = DiskImageHolder<MacintoshIMG>;

// The cells of a revolution of `track` as the Macintosh lays them out: 24 syncs, then for each sector
// 28 syncs, a header of 10 bytes, 4 syncs and a data field of 709 bytes.
Storage::Time cell_of(int track) {
	const int sectors = AppleGCR::Macintosh::sectors_in_track(track).second;
	// A sync takes ten cells and any other byte eight, so 240 is the 24 leading syncs and each
	// sector adds 280 + 80 + 40 + 5,672 = 6,072. A track of 12 sectors therefore has 240 + 72,864
	// = 73,104 cells, each 1/73,104 of a revolution.
	return Storage::Time(1, uint32_t(240 + sectors * (280 + 80 + 40 + 709 * 8)));
}

// The sectors of a track in the order they pass the head.
std::vector<AppleGCR::Sector> sectors_of(Disk &disk, int head, int track) {
	const auto found = disk.get_track_at_position(Track::Address(head, HeadPosition(track)));
	// An absent track gives an empty list, so a caller's size assertion fails instead of a null
	// pointer being followed.
	if(!found) return {};
	const auto cells = serialise_track(*found, cell_of(track));
	std::vector<AppleGCR::Sector> sectors;
	for(const auto &[position, sector] : AppleGCR::sectors_from_segment(cells))
		sectors.push_back(sector);
	return sectors;
}

// A track as the Macintosh formats it, each sector's 524 bytes given by `contents`.
template <typename Contents>
std::shared_ptr<Track> formatted_track(int track, int side, uint8_t format, Contents &&contents) {
	// Sectors are laid down in ascending order, not interleaved; each header carries its own
	// number, so a decoder can still place them.
	const int sectors = AppleGCR::Macintosh::sectors_in_track(track).second;
	PCMSegment segment = AppleGCR::six_and_two_sync(24);
	for(int sector = 0; sector < sectors; ++sector) {
		// Held in a local because data() below reads through a raw pointer; `contents` must return
		// 524 bytes, 12 of tags and then 512 of data.
		const Bytes bytes = contents(sector);
		segment += AppleGCR::six_and_two_sync(28);
		segment += AppleGCR::Macintosh::header(format, uint8_t(track), uint8_t(sector), side > 0);
		segment += AppleGCR::six_and_two_sync(4);
		segment += AppleGCR::Macintosh::data(uint8_t(sector), bytes.data());
	}
	return std::make_shared<PCMTrack>(segment);
}

// Drops the 12 tag bytes that lead each decoded field, leaving the 512 that a dump stores.
Bytes data_of(const AppleGCR::Sector &sector) { return Bytes(sector.data.begin() + 12, sector.data.end()); }
// The image must reach the end of the sector asked for: logical 395 is bytes 202,240 to 202,751.
Bytes dump_sector(const Bytes &image, size_t logical) {
	return Bytes(image.begin() + ptrdiff_t(logical * 512), image.begin() + ptrdiff_t(logical * 512 + 512));
}

} // namespace

TEST(MacintoshIMG, RawDumpsBySizeAndSignature) {
	struct Case {
		const char *name;
		Bytes file;
		bool accepted;
		int heads;
		uint8_t format;
	};
	// The two 800K variants differ only in their first two bytes, so acceptance of one and refusal
	// of the other rests on the signature alone.
	Bytes boot = raw_image(DoubleSided);
	boot[0] = 'L';
	boot[1] = 'K';
	Bytes foreign = raw_image(DoubleSided);
	foreign[0] = 0x00;
	foreign[1] = 0x12;
	const Case cases[] = {
	    {"800K starting LK", boot, true, 2, 0x22},
	    {"400K blank boot blocks", raw_image(SingleSided), true, 1, 0x02},
	    {"400,000 bytes", raw_image(400'000), false, 0, 0},
	    {"800K of something else", foreign, false, 0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory directory;
		const auto path = directory.write("disk.img", test.file).string();
		// Opening must throw from the constructor; the head count given for a refused case is a
		// filler and is not compared.
		if(!test.accepted) {
			EXPECT_THROW(MacintoshIMGHolder disk(path), Error);
			continue;
		}
		MacintoshIMGHolder disk(path);
		EXPECT_EQ(disk.get_head_count(), test.heads);
		EXPECT_EQ(disk.get_maximum_head_position(), HeadPosition(80));
		EXPECT_FALSE(disk.get_is_read_only());
	}
}

TEST(MacintoshIMG, TracksHoldTheirSectorsInterleaved) {
	TemporaryDirectory directory;
	const Bytes image = raw_image(DoubleSided);
	MacintoshIMGHolder disk(directory.write("disk.img", image).string());

	// Interleave 2: with 12 sectors, the physical order is 0, 6, 1, 7, ...
	const auto track0 = sectors_of(disk, 0, 0);
	// An assertion rather than an expectation, since the loop below indexes twelve entries.
	ASSERT_EQ(track0.size(), 12u);
	const int order[] = {0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11};
	for(size_t index = 0; index < 12; ++index) {
		EXPECT_EQ(track0[index].address.sector, order[index]);
		// The decoder's volume field holds the format byte of a Macintosh header.
		EXPECT_EQ(track0[index].address.volume, 0x22);
		// On track 0, side 0, a sector's number is also its logical number, so the dump can be
		// indexed with it directly.
		EXPECT_EQ(data_of(track0[index]), dump_sector(image, size_t(order[index])));
	}

	// Track 16, side 1, starts at logical sector 2 × 192 + 11 = 395; its 11 sectors are side two's.
	const auto track16 = sectors_of(disk, 1, 16);
	// The 192 is 16 tracks of 12 sectors, counted for both sides; the 11 added are side 0's
	// sectors of track 16 itself.
	ASSERT_EQ(track16.size(), 11u);
	for(const auto &sector : track16) {
		EXPECT_TRUE(sector.address.is_side_two);
		EXPECT_EQ(sector.address.track, 16);
		EXPECT_EQ(data_of(sector), dump_sector(image, 395 + sector.address.sector));
	}

	// Quarter positions share their track.
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition::quarter_tracks(1))),
	          disk.get_track_at_position(Track::Address(0, HeadPosition(0))));
}

TEST(MacintoshIMG, DiskCopyHeadersAreBelievedOnlyAsFarAsTheFileGoes) {
	struct Case {
		const char *name;
		DiskCopy image;
		bool accepted;
	};
	// Builds a valid double-sided image and applies one change to it, so that a refusal can only
	// come from that change.
	const auto with = [](auto change) {
		DiskCopy image;
		image.data = raw_image(DoubleSided);
		image.tags = tags_for(DoubleSided / 512);
		change(image);
		return image;
	};
	const Case cases[] = {
	    {"whole", with([](DiskCopy &) {}), true},
	    {"name of 64", with([](DiskCopy &image) { image.name_length = 64; }), true},
	    {"name of 65", with([](DiskCopy &image) { image.name_length = 65; }), false},
	    {"no data", with([](DiskCopy &image) { image.data.clear(); }), false},
	    {"encoding 4", with([](DiskCopy &image) { image.encoding = 4; }), false},
	    {"data size of 4 GB", with([](DiskCopy &image) { image.stated_data_size = 0xffff'fe00; }), false},
	    {"tag size of 4 GB", with([](DiskCopy &image) { image.stated_tag_size = 0xffff'fff0; }), false},
	    {"tags one byte past the end",
	     with([](DiskCopy &image) { image.stated_tag_size = int64_t(image.tags.size()) + 1; }), false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory directory;
		const auto path = directory.write("disk.image", test.image.file()).string();
		const auto start = std::chrono::steady_clock::now();
		if(test.accepted) {
			MacintoshIMGHolder disk(path);
			// The last track of the second side, whose eight sectors are the last eight of the
			// data, so the whole image has to be reachable.
			EXPECT_EQ(sectors_of(disk, 1, 79).size(), 8u);
		} else {
			EXPECT_THROW(MacintoshIMGHolder disk(path), Error);
		}
		// A refusal reads nothing it was asked for.
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	}
}

TEST(MacintoshIMG, MFMImagesOpenWithoutTracks) {
	DiskCopy image;
	// 737,280 bytes is 1,440 sectors of 512. The image must open without throwing even though it
	// yields no GCR track.
	image.data = Bytes(737'280, 0);
	image.encoding = 2;
	image.format = 0x22;
	TemporaryDirectory directory;
	MacintoshIMGHolder disk(directory.write("disk.image", image.file()).string());
	EXPECT_EQ(disk.get_track_at_position(Track::Address(0, HeadPosition(0))), nullptr);
}

TEST(MacintoshIMG, ShortDataAndTagsLeaveSectorsOut) {
	// A double-sided disk whose data ends 100 sectors in, four of the way into track 4, side 0, and
	// whose tags end after 10 sectors.
	DiskCopy image;
	// Tracks 0 to 3 take 8 × 12 = 96 sectors over both sides, which leaves 100 − 96 = 4 for track
	// 4, side 0.
	image.data = raw_image(100 * 512);
	image.tags = tags_for(10);
	TemporaryDirectory directory;
	const auto path = directory.write("disk.image", image.file());
	const Bytes before = TemporaryDirectory::read(path);
	{
		// The inner scope destroys the holder before the file is compared, as flushed tracks may
		// still be with its worker when flush_tracks returns.
		MacintoshIMGHolder disk(path.string());
		const auto track0 = sectors_of(disk, 0, 0);
		ASSERT_EQ(track0.size(), 12u);
		for(const auto &sector : track0) {
			const size_t logical = sector.address.sector;
			const Bytes tags(sector.data.begin(), sector.data.begin() + 12);
			// Missing tags do not remove a sector: sector 9 uses the last 12 of the 120 tag bytes,
			// while 10 and 11 have their data and read with zero tags.
			EXPECT_EQ(tags, logical < 10 ? Bytes(image.tags.begin() + ptrdiff_t(logical * 12),
			                                     image.tags.begin() + ptrdiff_t(logical * 12 + 12))
			                             : Bytes(12, 0));
		}

		// Track 4, side 0, holds logical sectors 96 to 107: only the first four are there, and the
		// track is still a whole revolution of them.
		const auto track4 = sectors_of(disk, 0, 4);
		ASSERT_EQ(track4.size(), 4u);
		for(const auto &sector : track4)
			EXPECT_EQ(data_of(sector), dump_sector(image.data, 96 + sector.address.sector));
		// Side 1 of track 4 starts at logical sector 108, past all the data, so there is no track
		// at all rather than an empty one.
		EXPECT_EQ(disk.get_track_at_position(Track::Address(1, HeadPosition(4))), nullptr);

		// Tracks whose sectors lie past the data or the tags are written back only as far as the file
		// goes: the partial track as it was read, and a whole track 40 that has nowhere to go.
		const auto track = disk.get_track_at_position(Track::Address(0, HeadPosition(4)));
		// The clone brings the same cells in as a newly written track, so the write path runs
		// without any change of content.
		disk.set_track_at_position(Track::Address(0, HeadPosition(4)), std::shared_ptr<Track>(track->clone()));
		// Track 40, side 0, starts at logical sector 2 × 448 = 896. A byte of 0x77 in the file, or
		// a longer file, would show that it had been stored.
		disk.set_track_at_position(Track::Address(0, HeadPosition(40)),
		                           formatted_track(40, 0, 0x22, [](int) { return Bytes(524, 0x77); }));
		disk.flush_tracks();
	}
	EXPECT_EQ(TemporaryDirectory::read(path), before);
}

TEST(MacintoshIMG, WriteBackKeepsSectorsThatDoNotDecode) {
	TemporaryDirectory directory;
	Bytes image = raw_image(DoubleSided);
	const auto path = directory.write("disk.img", image);
	{
		MacintoshIMGHolder disk(path.string());
		// Track 3 side 0 as the disk holds it, with sector 3's data field broken and sector 4's changed.
		const auto original = disk.get_track_at_position(Track::Address(0, HeadPosition(3)));
		// One bit per cell at the track's own rate, so that cell positions can be edited in place
		// below.
		auto cells = serialise_track(*original, cell_of(3));
		auto bytes = AppleGCR::disk_bytes(cells.data);

		Bytes changed(524, 0x5a);
		// The bound keeps the three-byte prologue and the sector number after it inside the list;
		// written as an addition, it can't wrap for a short one.
		for(size_t index = 0; index + 3 < bytes.bytes.size(); ++index) {
			if(bytes.bytes[index] != 0xd5 || bytes.bytes[index + 1] != 0xaa || bytes.bytes[index + 2] != 0xad) continue;
			// The byte after the D5 AA AD of a data field is the sector number in six-and-two
			// code.
			const auto sector = AppleGCR::six_and_two_value(bytes.bytes[index + 3]);
			const size_t field = bytes.ends[index] - 8; // The cell where the field's first byte starts.
			if(sector == 3) {
				// Clears the 41st byte of the field, cells 320 to 327 from its start. The header
				// and prologue stay intact, so the sector is still found but its data can't be
				// decoded.
				cells.data.fill(field + 8 * 40, field + 8 * 41, false);
			} else if(sector == 4) {
				// The replacement starts with the prologue and is as long as the field it covers,
				// so no later cell moves.
				const auto replacement = AppleGCR::Macintosh::data_bytes(4, changed.data());
				for(size_t byte = 0; byte < replacement.size(); ++byte) {
					// The top bit passes the head first: bit 0 of the loop takes the byte's 0x80.
					for(int bit = 0; bit < 8; ++bit)
						cells.data.set(field + byte * 8 + size_t(bit), (replacement[byte] >> (7 - bit)) & 1);
				}
			}
		}
		disk.set_track_at_position(Track::Address(0, HeadPosition(3)), std::make_shared<PCMTrack>(cells));
		disk.flush_tracks();
	}

	// Track 3 side 0 starts at logical sector 2 × 36 = 72.
	const Bytes written = TemporaryDirectory::read(path);
	// The sector must keep its earlier contents in the file, neither zeroed nor partly decoded.
	EXPECT_EQ(dump_sector(written, 72 + 3), dump_sector(image, 72 + 3)) << "undecodable sector kept";
	// A raw dump has no place for tags, so just 512 of the 524 changed bytes arrive.
	EXPECT_EQ(dump_sector(written, 72 + 4), Bytes(512, 0x5a));
	EXPECT_EQ(dump_sector(written, 72 + 5), dump_sector(image, 72 + 5));
}

TEST(MacintoshIMG, DiskCopyWriteBackRecomputesBothChecksums) {
	DiskCopy image;
	image.data = raw_image(SingleSided);
	image.tags = tags_for(SingleSided / 512);
	image.encoding = 0;
	image.format = 0x02;
	TemporaryDirectory directory;
	const auto path = directory.write("disk.image", image.file());
	// The pattern makes the tags differ from the start of the data: the first tag byte is 0x99 and
	// the first data byte 12 ^ 0x99 = 0x95.
	Bytes changed(524);
	for(size_t index = 0; index < changed.size(); ++index)
		changed[index] = uint8_t(index ^ 0x99);
	{
		MacintoshIMGHolder disk(path.string());
		ASSERT_EQ(disk.get_head_count(), 1);
		// Track 0, one sector replaced by a field of new tags and data.
		disk.set_track_at_position(Track::Address(0, HeadPosition(0)), formatted_track(0, 0, 0x02, [&](int sector) {
			                           // Every other sector is rebuilt from the image's own tags
			                           // and data, so sector 7 is the one difference the file
			                           // should show.
			                           if(sector == 7) return changed;
			                           Bytes contents(524);
			                           std::copy_n(image.tags.begin() + sector * 12, 12, contents.begin());
			                           std::copy_n(image.data.begin() + sector * 512, 512, contents.begin() + 12);
			                           return contents;
		                           }));
		disk.flush_tracks();
	}

	const Bytes written = TemporaryDirectory::read(path);
	ASSERT_EQ(written.size(), image.file().size());
	// Data follows a header of 84 bytes, so sector 7 starts at 84 + 3,584 = 3,668.
	EXPECT_TRUE(std::equal(changed.begin() + 12, changed.end(), written.begin() + 84 + 7 * 512));
	// Tags follow the data, 12 bytes for each sector in logical order.
	const size_t tags = 84 + SingleSided;
	EXPECT_TRUE(std::equal(changed.begin(), changed.begin() + 12, written.begin() + ptrdiff_t(tags + 7 * 12)));
	EXPECT_EQ(get_be(written, 72), diskcopy_checksum(written.data() + 84, SingleSided));
	// The tag checksum leaves out the first sector's 12 bytes, so it covers 800 × 12 − 12 = 9,588
	// of them.
	EXPECT_EQ(get_be(written, 76), diskcopy_checksum(written.data() + tags + 12, SingleSided / 512 * 12 - 12));
	// Shows that the data checksum really changed; a stale one could not pass here.
	EXPECT_NE(get_be(written, 72), get_be(image.file(), 72));
}

TEST(Disk2MG, OpensADiskOrAVolume) {
	struct Case {
		const char *name;
		Bytes file;
		int kind; // 0 refused, 1 disk, 2 volume
		size_t blocks;
	};
	Bytes woof = two_mg(raw_image(DoubleSided), 0, "WOOF");
	const Case cases[] = {
	    {"800K", two_mg(raw_image(DoubleSided)), 1, 0},
	    {"400K", two_mg(raw_image(SingleSided)), 1, 0},
	    {"WOOF with no length", woof, 1, 0},
	    {"140K, a 5.25-inch disk", two_mg(Bytes(143'360, 0)), 1, 0},
	    {"1 MB", two_mg(Bytes(1'024 * 1'024, 0)), 2, 2'048 + 64},
	    {"DOS order", two_mg(raw_image(DoubleSided), -1, "VYBR", 0), 0, 0},
	    {"version 2",
	     [] {
		     // Each of these two cases alters a single header byte of a file that is otherwise
		     // accepted.
		     Bytes file = two_mg(raw_image(SingleSided));
		     file[10] = 2;
		     return file;
	     }(),
	     0, 0},
	    {"header of 32 bytes",
	     [] {
		     Bytes file = two_mg(raw_image(SingleSided));
		     file[8] = 32;
		     return file;
	     }(),
	     0, 0},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		TemporaryDirectory directory;
		const auto path = directory.write("disk.2mg", test.file).string();
		if(!test.kind) {
			EXPECT_THROW(Disk2MG::open(path), Error);
			continue;
		}
		const auto opened = Disk2MG::open(path);
		if(test.kind == 1) {
			// The type is asserted before anything is taken out of the variant, as std::get throws
			// when another alternative is held.
			ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Disk>>(opened));
		} else {
			ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Storage::MassStorage::MassStorageDevice>>(opened));
			// The payload is 2,048 blocks of 512 bytes; the device reports 64 more than that.
			EXPECT_EQ(std::get<2>(opened)->get_number_of_blocks(), test.blocks);
		}
	}
}

// A 140K payload is a 5.25-inch disk in ProDOS order, read from after the header: physical sector 0 of
// track 0 is the payload's first 256 bytes.
TEST(Disk2MG, A140KPayloadIsA525InchDisk) {
	Bytes payload(143'360);
	// Multiplying by 7 repeats every 256 bytes, so the page number is added to tell neighbouring
	// pages apart: byte 0 is 0 and byte 256 is 1.
	for(size_t index = 0; index < payload.size(); ++index)
		payload[index] = uint8_t(index * 7 + (index >> 8));
	TemporaryDirectory directory;
	const auto opened = Disk2MG::open(directory.write("disk.2mg", two_mg(payload)).string());
	ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Disk>>(opened));
	const auto disk = std::get<1>(opened);
	EXPECT_EQ(disk->get_form_factor(), FormFactor::FiveAndAQuarterInch);
	const auto track = disk->get_track_at_position(Track::Address(0, HeadPosition(0)));
	ASSERT_NE(track, nullptr);
	// Unlike the Macintosh tracks, this one is read at a fixed 50,000 cells to the revolution.
	const auto sectors =
	    Storage::Encodings::AppleGCR::sectors_from_segment(serialise_track(*track, Storage::Time(1, 50000)));
	ASSERT_EQ(sectors.size(), 16u);
	// Looked up by address because the decoder's results are keyed by position on the track, where
	// sector 0 need not come first.
	const auto first = std::find_if(sectors.begin(), sectors.end(),
	                                [](const auto &sector) { return sector.second.address.sector == 0; });
	ASSERT_NE(first, sectors.end());
	EXPECT_EQ(first->second.data, Bytes(payload.begin(), payload.begin() + 256));
}

TEST(Disk2MG, ADiskThatEndsEarlyHasOnlyTheSectorsThere) {
	// The header promises 800K; the file holds 30 sectors of it.
	const Bytes payload = raw_image(30 * 512);
	TemporaryDirectory directory;
	// The second argument is the data length the header states, here far more than the 15,360
	// bytes that follow.
	const auto path = directory.write("disk.2mg", two_mg(payload, DoubleSided));
	const Bytes before = TemporaryDirectory::read(path);
	{
		const auto opened = Disk2MG::open(path.string());
		ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Disk>>(opened));
		const auto disk = std::get<1>(opened);
		// Two heads, although 30 sectors would fit on one side: the geometry follows the promised
		// size.
		EXPECT_EQ(disk->get_head_count(), 2);
		// Track 1 side 0 is logical sectors 24 to 35.
		const auto sectors = sectors_of(*disk, 0, 1);
		// Sectors 24 to 29 are in the file and 30 to 35 are not.
		ASSERT_EQ(sectors.size(), 6u);
		for(const auto &sector : sectors)
			EXPECT_EQ(data_of(sector), dump_sector(payload, 24 + sector.address.sector));
		// Side 1 of track 1 would start at logical sector 36, beyond the payload.
		EXPECT_EQ(disk->get_track_at_position(Track::Address(1, HeadPosition(1))), nullptr);

		const auto track = disk->get_track_at_position(Track::Address(0, HeadPosition(1)));
		disk->set_track_at_position(Track::Address(0, HeadPosition(1)), std::shared_ptr<Track>(track->clone()));
		disk->flush_tracks();
	}
	// Writing the partial track back must neither alter the file nor extend it towards the
	// promised size.
	EXPECT_EQ(TemporaryDirectory::read(path), before);
}
