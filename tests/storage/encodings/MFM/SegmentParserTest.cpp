#include "storage/disk/encodings/MFM/SegmentParser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

using namespace Storage::Encodings::MFM;

namespace {

struct TrackWriter {
	Storage::Disk::BitString bits;
	std::unique_ptr<Encoder> encoder;

	explicit TrackWriter(bool is_mfm) : encoder(is_mfm ? GetMFMEncoder(bits) : GetFMEncoder(bits)) {}

	void id(uint8_t track, uint8_t sector, uint8_t size) {
		encoder->add_bytes(12, 0x00);
		encoder->add_ID_address_mark();
		for(const uint8_t byte : {track, uint8_t(0), sector, size})
			encoder->add_byte(byte);
		encoder->add_crc(false);
		encoder->add_bytes(22, 0x4e);
	}

	void data(size_t length, uint8_t fill, bool deleted = false) {
		encoder->add_bytes(12, 0x00);
		deleted ? encoder->add_deleted_data_address_mark() : encoder->add_data_address_mark();
		encoder->add_bytes(length, fill);
		encoder->add_crc(false);
		encoder->add_bytes(24, 0x4e);
	}
};

} // namespace

TEST(MFMSegmentParser, FindsSectorsAsRecorded) {
	for(const bool is_mfm : {false, true}) {
		TrackWriter writer(is_mfm);
		writer.id(3, 1, 1);
		writer.data(256, 0x11);
		writer.id(3, 2, 8); // Size code 8 reads as 128 bytes.
		writer.data(128, 0x22, true);
		writer.id(3, 9, 0); // No data before the next ID.
		writer.id(3, 1, 0); // A duplicate number: both are reported, keyed by position.
		writer.data(128, 0x33);
		writer.data(128, 0x44); // A data field without its own ID is ignored.
		writer.id(3, 4, 2);
		writer.data(100, 0x55); // Runs past the end.

		const auto sectors = sectors_from_bits(writer.bits, is_mfm);
		ASSERT_EQ(sectors.size(), 3u) << is_mfm;
		auto sector = sectors.begin();
		EXPECT_EQ(sector->second.address.sector, 1);
		EXPECT_EQ(sector->second.samples, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(256, 0x11)}));
		EXPECT_FALSE(sector->second.is_deleted);

		++sector;
		EXPECT_EQ(sector->second.address.sector, 2);
		EXPECT_EQ(sector->second.size, 8);
		EXPECT_TRUE(sector->second.is_deleted);
		ASSERT_EQ(sector->second.samples.size(), 1u);
		EXPECT_EQ(sector->second.samples[0], std::vector<uint8_t>(128, 0x22));

		++sector;
		EXPECT_EQ(sector->second.address.sector, 1);
		EXPECT_EQ(sector->second.samples[0], std::vector<uint8_t>(128, 0x33));
	}
}

TEST(MFMSegmentParser, ArbitraryBitsNeverCrash) {
	// Random cells with real marks among them, so that fields of every claimed size begin and break off.
	uint32_t seed = 99;
	for(const bool is_mfm : {false, true}) {
		TrackWriter writer(is_mfm);
		while(writer.bits.size() < 200000) {
			seed = seed * 1664525u + 1013904223u;
			switch(seed >> 29) {
			case 0:
				writer.encoder->add_ID_address_mark();
				break;
			case 1:
				writer.encoder->add_data_address_mark();
				break;
			default:
				writer.encoder->add_byte(uint8_t(seed >> 8));
				break;
			}
		}
		for(const auto &[key, sector] : sectors_from_bits(writer.bits, is_mfm)) {
			EXPECT_LE(key, writer.bits.size());
			ASSERT_EQ(sector.samples.size(), 1u);
			EXPECT_EQ(sector.samples[0].size(), size_t(128) << (sector.size & 7));
		}
	}
}
