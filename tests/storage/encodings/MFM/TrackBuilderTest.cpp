/*
 * Builds whole tracks from lists of sectors with TrackWithSectors, then examines the resulting
 * cells. Some checks look at the length of the track or its fuzzy mask directly, while others read
 * the cells back through sectors_from_bits or a Shifter to see which sectors survive and with what
 * contents. Density has to match on both sides: a track built as Single is parsed with is_mfm
 * false, and one built as Double with true.
 */
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/SegmentParser.hpp"
#include "storage/disk/encodings/MFM/Shifter.hpp"

#include <gtest/gtest.h>

using namespace Storage::Encodings::MFM;

namespace {

// Throws if the track is of another kind, so that a wrong type fails the test instead of
// dereferencing null. The result is a reference, so callers use it only while the track is alive;
// a temporary track lasts to the end of its full expression.
const Storage::Disk::PCMSegment &segment_of(const std::unique_ptr<Storage::Disk::Track> &track) {
	const auto pcm = dynamic_cast<const Storage::Disk::PCMTrack *>(track.get());
	if(!pcm) throw std::logic_error("not a PCM track");
	return pcm->event_sources().at(0).segment();
}

// The size is a code, not a byte count: code n stands for 128 << n bytes, so 2 means 512. Each
// entry of samples is one reading of the same data, and an empty list means that no data was read.
Sector sector_of(uint8_t number, uint8_t size, std::vector<std::vector<uint8_t>> samples) {
	Sector sector;
	sector.address = {0, 0, number};
	sector.size = size;
	sector.samples = std::move(samples);
	return sector;
}

} // namespace

TEST(MFMTrackBuilder, LengthsAndGapFitting) {
	// No sectors: the index mark, its gap, then zeros to exactly the expected length.
	const struct {
		Density density;
		size_t bits;
	} empties[] = {{Density::Single, 50000}, {Density::Double, 100000}, {Density::High, 200000}};
	for(const auto &empty : empties) {
		EXPECT_EQ(segment_of(TrackWithSectors(empty.density, std::vector<Sector>{})).data.size(), empty.bits);
	}

	// Nine 512-byte sectors fit a double-density track as laid out; eighteen lose every gap and are cut.
	std::vector<Sector> sectors;
	for(uint8_t c = 1; c <= 18; c++)
		sectors.push_back(sector_of(c, 2, {std::vector<uint8_t>(512, c)}));
	const auto nine = TrackWithSectors(Density::Double, std::vector<Sector>(sectors.begin(), sectors.begin() + 9));
	EXPECT_EQ(segment_of(nine).data.size(), 100000u);
	EXPECT_EQ(sectors_from_bits(segment_of(nine).data, true).size(), 9u);

	const auto eighteen = TrackWithSectors(Density::Double, sectors);
	// At 16 cells a byte, the data of eighteen sectors alone needs 18 * 512 * 16 = 147456 cells,
	// so they can't all fit in 110000 even without gaps. Nine need 73728, which leaves room for
	// gaps within 100000.
	EXPECT_EQ(segment_of(eighteen).data.size(), 110000u);
	const auto found = sectors_from_bits(segment_of(eighteen).data, true);
	EXPECT_GT(found.size(), 9u);
	EXPECT_LT(found.size(), 18u);
}

TEST(MFMTrackBuilder, ShortReadingsMissingDataAndAbsurdSizes) {
	std::vector<Sector> sectors = {
	    sector_of(1, 1, {std::vector<uint8_t>(100, 0x5a)}),  // 100 of 256 bytes.
	    sector_of(2, 1, {}),                                 // An ID field only.
	    sector_of(3, 200, {std::vector<uint8_t>(16, 0x11)}), // A size code no controller could read.
	    sector_of(4, 25, {std::vector<uint8_t>(16, 0x22)}),
	    sector_of(5, 0, {std::vector<uint8_t>(128, 0x33)}),
	};
	const auto track = TrackWithSectors(Density::Double, sectors);
	const auto &bits = segment_of(track).data;
	EXPECT_EQ(bits.size(), 100000u);

	// Sector 1 reads as its 100 bytes then zeros, under a CRC that covers all 256.
	CRC::CCITT crc;
	Shifter shifter(&crc);
	shifter.set_is_mfm(true);
	int data_marks = 0;
	bool checked_first = false;
	std::vector<uint8_t> first_data;
	for(const bool bit : bits) {
		shifter.add_input_bit(bit);
		if(shifter.get_token() == Shifter::Token::Data) {
			++data_marks;
			// From here the bytes are payload, which must be framed every sixteen cells whatever
			// patterns it holds. Syncs are obeyed again once the field has been read, or the later
			// data mark would be missed.
			if(data_marks == 1) shifter.set_should_obey_syncs(false);
		} else if(shifter.get_token() == Shifter::Token::Byte && data_marks == 1 && !checked_first) {
			first_data.push_back(shifter.get_byte());
			// 256 data bytes and two CRC bytes. The checksum has to be looked at on exactly this
			// byte, because later cells go on changing it.
			if(first_data.size() == 258) {
				checked_first = true;
				EXPECT_EQ(crc.get_value(), 0);
				shifter.set_should_obey_syncs(true);
			}
		}
	}
	ASSERT_TRUE(checked_first);
	EXPECT_EQ(std::vector<uint8_t>(first_data.begin(), first_data.begin() + 100), std::vector<uint8_t>(100, 0x5a));
	EXPECT_EQ(std::vector<uint8_t>(first_data.begin() + 100, first_data.begin() + 256), std::vector<uint8_t>(156, 0));
	EXPECT_EQ(data_marks, 2) << "only sectors 1 and 5 have data fields";

	const auto found = sectors_from_bits(bits, true);
	ASSERT_EQ(found.size(), 2u);
	// Sectors are ordered by their position on the track, so the last one found is the last one
	// written.
	EXPECT_EQ(found.rbegin()->second.address.sector, 5);
	EXPECT_EQ(found.rbegin()->second.samples[0], std::vector<uint8_t>(128, 0x33));
}

TEST(MFMTrackBuilder, DifferingReadingsBecomeFuzzyBits) {
	std::vector<uint8_t> first(128, 0xff), second(128, 0xff);
	// The readings differ in one bit, 0xff against 0xf7, so exactly one cell of the track should
	// be fuzzy.
	second[10] ^= 0x08;
	const auto track = TrackWithSectors(Density::Single, std::vector<Sector>{sector_of(1, 0, {first, second})});
	const auto &segment = segment_of(track);

	ASSERT_EQ(segment.fuzzy_mask.size(), segment.data.size());
	const auto fuzzy = std::find(segment.fuzzy_mask.begin(), segment.fuzzy_mask.end(), true);
	ASSERT_NE(fuzzy, segment.fuzzy_mask.end());
	EXPECT_EQ(std::count(segment.fuzzy_mask.begin(), segment.fuzzy_mask.end(), true), 1);
	const auto index = size_t(fuzzy - segment.fuzzy_mask.begin());
	EXPECT_FALSE(segment.data[index]);

	// It is bit 3 of data byte 10: reading it as 1 gives the first reading, as 0 the second.
	auto with_bit_set = segment.data;
	// Changes a copy, leaving the track's own cells to be parsed as the second reading below.
	with_bit_set[index] = true;
	// The stored CRC is the same for both parses although the data differs by a bit, so it can
	// match one of them at most. The test relies on the parser reporting a sector whether or not
	// its CRC matches.
	const auto found = sectors_from_bits(with_bit_set, false);
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found.begin()->second.samples[0], first);
	EXPECT_EQ(sectors_from_bits(segment.data, false).begin()->second.samples[0], second);
}
