#include "storage/disk/encodings/MFM/SegmentParser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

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

namespace {

void expect_same_sectors(const Storage::Disk::BitString &bits, bool is_mfm, const std::string &name) {
	const auto expected = sectors_from_bits_cell_by_cell(bits, is_mfm);
	const auto found = sectors_from_bits(bits, is_mfm);
	ASSERT_EQ(found.size(), expected.size()) << name;
	for(auto lhs = found.begin(), rhs = expected.begin(); lhs != found.end(); ++lhs, ++rhs) {
		EXPECT_EQ(lhs->first, rhs->first) << name;
		EXPECT_EQ(lhs->second.address.track, rhs->second.address.track) << name;
		EXPECT_EQ(lhs->second.address.side, rhs->second.address.side) << name;
		EXPECT_EQ(lhs->second.address.sector, rhs->second.address.sector) << name;
		EXPECT_EQ(lhs->second.size, rhs->second.size) << name;
		EXPECT_EQ(lhs->second.is_deleted, rhs->second.is_deleted) << name;
		EXPECT_EQ(lhs->second.samples, rhs->second.samples) << name;
	}
}

void expect_same_tokens(const Storage::Disk::BitString &bits, bool is_mfm, const std::string &name) {
	Shifter shifter;
	shifter.set_is_mfm(is_mfm);
	shifter.set_should_obey_syncs(true);
	std::vector<std::pair<Shifter::Token, uint8_t>> expected;
	for(const bool bit : bits) {
		shifter.add_input_bit(bit);
		if(shifter.get_token() != Shifter::Token::None) expected.emplace_back(shifter.get_token(), shifter.get_byte());
	}
	const auto found = tokens_from_bits(bits, is_mfm);
	EXPECT_EQ(has_marks(bits, is_mfm),
	          std::any_of(expected.begin(), expected.end(),
	                      [](const auto &token) { return token.first != Shifter::Token::Byte; }))
	    << name;
	ASSERT_EQ(found.size(), expected.size()) << name;
	const auto differ = std::mismatch(found.begin(), found.end(), expected.begin());
	EXPECT_TRUE(differ.first == found.end())
	    << name << ": token " << (differ.first - found.begin()) << " is " << differ.first->first << "/"
	    << int(differ.first->second) << ", not " << differ.second->first << "/" << int(differ.second->second);
}

} // namespace

// Both the sector parser and the token scanner pass over cells that hold nothing to report.
TEST(MFMSegmentParser, PassingOverCellsFindsWhatEveryCellWould) {
	uint32_t seed = 7;
	const auto next = [&] {
		seed = seed * 1664525u + 1013904223u;
		return seed >> 8;
	};

	// Each track is parsed at both densities, whatever it was written in.
	const auto check = [&](const Storage::Disk::BitString &bits, const std::string &name) {
		for(const bool is_mfm : {false, true}) {
			expect_same_sectors(bits, is_mfm, name + (is_mfm ? " as MFM" : " as FM"));
			expect_same_tokens(bits, is_mfm, name + (is_mfm ? " as MFM" : " as FM"));
		}
	};

	for(const bool is_mfm : {false, true}) {
		const std::string density = is_mfm ? "MFM" : "FM";

		// A formatted track with an index mark, sectors of several sizes and a deleted one.
		TrackWriter formatted(is_mfm);
		formatted.encoder->add_index_address_mark();
		formatted.encoder->add_bytes(40, 0x4e);
		for(uint8_t sector = 1; sector < 6; ++sector) {
			formatted.id(1, sector, sector & 3);
			formatted.data(size_t(128) << (sector & 3), uint8_t(sector * 0x31), sector == 4);
		}
		check(formatted.bits, density + " formatted track");

		// Fields slipped by single cells, so that marks fall at every offset within a word and a byte.
		TrackWriter slipped(is_mfm);
		for(int sector = 0; sector < 40; ++sector) {
			for(uint32_t slip = next() % 17; slip; --slip)
				slipped.bits.push_back(next() & 1);
			slipped.id(2, uint8_t(sector), 0);
			if(sector % 3) slipped.data(128, uint8_t(sector));
		}
		check(slipped.bits, density + " slipped fields");

		// Random bytes among marks of every kind, fields of claimed sizes breaking off.
		const std::array<void (Encoder::*)(), 4> marks = {
		    &Encoder::add_ID_address_mark, &Encoder::add_data_address_mark, &Encoder::add_deleted_data_address_mark,
		    &Encoder::add_index_address_mark};
		TrackWriter noisy(is_mfm);
		while(noisy.bits.size() < 100000) {
			const auto value = next();
			if(value % 11 < marks.size()) {
				(noisy.encoder.get()->*marks[value % 11])();
			} else if(value % 11 == marks.size()) {
				noisy.bits.push_back(value & 0x100);
			} else {
				noisy.encoder->add_byte(uint8_t(value >> 12));
			}
		}
		check(noisy.bits, density + " noise and marks");

		// Pieces of the formatted track from a few cells to a few words long, starting anywhere near its
		// first fields: marks ending at the last cell or within the first sixteen, and tracks shorter
		// than one window.
		for(size_t first = 0; first < 2000; first += 37) {
			for(size_t length = 0; length < 400; length += 13)
				check(formatted.bits.slice(first, length), density + " piece");
		}
	}

	// Cells at random.
	Storage::Disk::BitString random;
	for(int cell = 0; cell < 50000; ++cell)
		random.push_back(next() & 1);
	check(random, "random cells");
}
