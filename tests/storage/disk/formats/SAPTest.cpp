/*
 * Builds small archives in memory, writes them to a temporary directory and checks what the SAP
 * reader makes of them: which headers it accepts, which sectors it puts on a track and how it
 * treats a file that ends early. sap_image lays out a 66-byte header and then one record per
 * sector: 4 bytes of ID, the data XORed with 0xB3 and a CRC. The tests damage an image through
 * record_offset, call restamp when the change itself must not count as a CRC fault, and read the
 * tracks back through TrackFields.
 */
#include "storage/disk/formats/SAP.hpp"

#include "storage/disk/DiskImage.hpp"
#include "utility/CRC.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/TrackFields.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Storage::Disk;

namespace {

using Bytes = std::vector<uint8_t>;
using SAPCRC = CRC::Generator<uint16_t, 0x8408, 0xffff, 0x0000, true>;
constexpr const char *Signature = "SYSTEME D'ARCHIVAGE PUKALL S.A.P.";

// The contents that sector s of track t is given.
Bytes sap_sector_contents(size_t size, int track, int sector) {
	Bytes bytes(size);
	// The step of 3 is odd, so a 256-byte sector holds each byte value once. Track and sector
	// shift the start: track 5, sector 2 begins at 85 + 58 = 143.
	for(size_t c = 0; c < size; c++)
		bytes[c] = uint8_t(c * 3 + size_t(track) * 17 + size_t(sector) * 29);
	return bytes;
}

// A SAP archive of `tracks` tracks, every sector stored with its CRC, the first byte of each
// sector's data stored as 0xB3 (so reading 0x00).
Bytes sap_image(int format, int tracks) {
	const size_t size = format == 1 ? 256 : 128;
	Bytes image(66, 0);
	image[0] = uint8_t(format);
	// The 33 characters fill bytes 1 to 33, without a terminator; the rest of the header stays
	// zero.
	std::memcpy(&image[1], Signature, std::strlen(Signature));
	for(int track = 0; track < tracks; track++) {
		for(int sector = 1; sector <= 16; sector++) {
			Bytes data = sap_sector_contents(size, track, sector);
			data[0] = 0;
			const Bytes header = {uint8_t(format == 1 ? 0 : 1), 0, uint8_t(track), uint8_t(sector)};
			// The CRC covers the ID bytes and the data before it is XORed, and is stored high byte
			// first.
			SAPCRC crc;
			crc.add(header);
			crc.add(data);
			image.insert(image.end(), header.begin(), header.end());
			for(const uint8_t byte : data)
				image.push_back(byte ^ 0xb3);
			image.push_back(uint8_t(crc.get_value() >> 8));
			image.push_back(uint8_t(crc.get_value()));
		}
	}
	return image;
}

// Tracks count from 0 and sectors from 1. A format 1 record takes 262 bytes, so track 1, sector 4
// starts at 66 + 19 * 262 = 5044.
size_t record_offset(int format, int track, int sector) {
	return 66 + (size_t(track) * 16 + size_t(sector - 1)) * ((format == 1 ? 256 : 128) + 6);
}

// Stores the CRC of a record as it now stands.
void restamp(Bytes &image, int format, int track, int sector) {
	const size_t size = format == 1 ? 256 : 128, offset = record_offset(format, track, sector);
	SAPCRC crc;
	crc.add(&image[offset], 4);
	for(size_t c = 0; c < size; c++)
		crc.add(uint8_t(image[offset + 4 + c] ^ 0xb3));
	image[offset + 4 + size] = uint8_t(crc.get_value() >> 8);
	image[offset + 5 + size] = uint8_t(crc.get_value());
}

} // namespace

TEST(SAP, HeaderDecidesFormatAndGeometry) {
	TemporaryDirectory directory;
	// Neither image holds any sector, so the limit has to come from the format byte and not from
	// the file's length: 320 quarters are 80 tracks, 160 are 40.
	EXPECT_EQ(SAP(directory.write("a.sap", sap_image(1, 0)).string()).get_maximum_head_position().as_quarter(), 320);
	EXPECT_EQ(SAP(directory.write("b.sap", sap_image(2, 0)).string()).get_maximum_head_position().as_quarter(), 160);

	Bytes wrong_letter = sap_image(1, 0);
	// The format byte comes first, so this is index 9 of the signature; one flipped bit must be
	// enough for a refusal.
	wrong_letter[10] ^= 0x20;
	const std::vector<std::pair<const char *, Bytes>> refused = {
	    {"format 0",
	     [] {
		     auto b = sap_image(1, 0);
		     b[0] = 0;
		     return b;
	     }()},
	    {"format 3",
	     [] {
		     auto b = sap_image(1, 0);
		     b[0] = 3;
		     return b;
	     }()},
	    {"a changed signature", wrong_letter},
	    {"20 bytes",
	     [] {
		     auto b = sap_image(1, 0);
		     b.resize(20);
		     return b;
	     }()},
	    {"empty", {}},
	};
	for(const auto &[name, bytes] : refused) {
		EXPECT_THROW(SAP(directory.write("bad.sap", bytes).string()), Error) << name;
	}
}

TEST(SAP, SectorsReadBackWithTheirCRCs) {
	TemporaryDirectory directory;
	for(const int format : {1, 2}) {
		const size_t size = format == 1 ? 256 : 128;
		Bytes image = sap_image(format, 6);

		// Track 5 begins where the format says; protection and CRC faults are carried as CRC errors.
		EXPECT_EQ(record_offset(format, 5, 1), format == 1 ? 21026u : 10786u);
		// Restamping keeps this record's CRC valid, so the changed ID byte alone has to produce
		// the fault.
		image[record_offset(format, 5, 2) + 1] = 1;
		restamp(image, format, 5, 2);
		// Flips one bit of the stored CRC's high byte and leaves the mismatch in place; ID and
		// data are untouched.
		image[record_offset(format, 5, 3) + 4 + size] ^= 0x01;

		auto disk = std::make_shared<DiskImageHolder<SAP>>(directory.write("disk.sap", image).string());
		EXPECT_TRUE(disk->get_is_read_only());
		for(const int track : {0, 5}) {
			const auto fields =
			    TrackFields::mfm_fields(*disk->get_track_at_position(Track::Address(0, HeadPosition(track))));
			ASSERT_EQ(fields.size(), 16u);
			for(int number = 1; number <= 16; number++) {
				const auto &field = fields[size_t(number - 1)];
				EXPECT_EQ(field.sector, number);
				EXPECT_EQ(field.track, track);
				EXPECT_EQ(field.size, format == 1 ? 1 : 0);
				Bytes expected = sap_sector_contents(size, track, number);
				expected[0] = 0;
				EXPECT_EQ(field.data, expected) << format << " " << track << " " << number;

				const bool protected_sector = track == 5 && number == 2;
				const bool bad_crc = track == 5 && number == 3;
				// The field that fails tells the two faults apart: protection spoils the data
				// field's CRC, a wrong stored CRC the ID field's. The data itself must arrive
				// unchanged in both cases.
				EXPECT_EQ(field.data_crc_ok, !protected_sector) << track << " " << number;
				EXPECT_EQ(field.id_crc_ok, !bad_crc) << track << " " << number;
			}
		}
	}
}

TEST(SAP, TracksCutShortByTheFile) {
	TemporaryDirectory directory;
	// Track 1 ends inside the data of its fourth sector.
	Bytes image = sap_image(1, 2);
	// The record keeps its 4 ID bytes and 96 of its 256 data bytes, so the file ends at 5144.
	image.resize(record_offset(1, 1, 4) + 100);
	auto disk = std::make_shared<DiskImageHolder<SAP>>(directory.write("short.sap", image).string());

	const auto fields = TrackFields::mfm_fields(*disk->get_track_at_position(Track::Address(0, HeadPosition(1))));
	// Sector 4 still counts, as an ID without data, while sectors 5 to 16 leave no field at all.
	ASSERT_EQ(fields.size(), 4u);
	for(size_t index = 0; index < 3; index++)
		EXPECT_TRUE(fields[index].data);
	EXPECT_EQ(fields[3].sector, 4);
	EXPECT_FALSE(fields[3].data);

	// Beyond the file: one sector, erased, without data.
	const auto beyond = TrackFields::mfm_fields(*disk->get_track_at_position(Track::Address(0, HeadPosition(40))));
	ASSERT_EQ(beyond.size(), 1u);
	EXPECT_EQ(beyond[0].track, 0xff);
	EXPECT_FALSE(beyond[0].data);

	// Writes are not taken.
	disk->set_track_at_position(Track::Address(0, HeadPosition(0)), std::make_shared<UnformattedTrack>());
	EXPECT_FALSE(disk->has_written());
	EXPECT_TRUE(disk->represents(directory.root().string() + "/short.sap"));
}
