#include "storage/disk/encodings/AppleGCR.hpp"

#include "GCRBits.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace Storage::Encodings::AppleGCR;
using AppleImageBuilder::five_and_three_field;

namespace {

std::vector<uint8_t> every_byte_value(size_t size) {
	std::vector<uint8_t> data(size);
	for(size_t c = 0; c < size; c++)
		data[c] = uint8_t(c * 73 + (c >> 8));
	return data;
}

// The sectors found in cells given one by one, having checked that the same cells packed in a track's
// segment give the same sectors at the same places.
std::map<size_t, Sector> sectors_both_ways(const std::vector<bool> &bits) {
	auto sectors = sectors_from_bits(bits);
	const auto packed = sectors_from_segment(Storage::Disk::PCMSegment(Storage::Time(1, 1), bits));
	EXPECT_EQ(packed.size(), sectors.size());
	for(auto one = sectors.cbegin(), other = packed.cbegin(); one != sectors.cend() && other != packed.cend();
	    ++one, ++other) {
		EXPECT_EQ(one->first, other->first);
		EXPECT_EQ(one->second.data, other->second.data);
	}
	return sectors;
}

// A repeatable run of numbers below `range`.
struct Random {
	uint32_t seed;
	uint32_t operator()(uint32_t range) {
		seed = seed * 1664525u + 1013904223u;
		return range ? (seed >> 8) % range : 0;
	}
};

// Marks, address fields and runs of valid bytes sprinkled through noise, so that fields start, straddle
// the end and break off; `length` cells of it.
void add_marked_noise(GCRBits &bits, size_t length, Random &random) {
	while(bits.bits.size() < length) {
		switch(random(10)) {
		case 0:
			bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0x96});
			break;
		case 1:
			bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0xad});
			break;
		case 2:
			bits.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0xb5});
			break;
		case 3:
			bits.bytes(header_bytes(uint8_t(random(256)), uint8_t(random(256)), uint8_t(random(256))));
			break;
		case 4: // A run of valid bytes, often exactly as long as a Macintosh field.
			for(uint32_t count = random(2) ? 704 : random(800); count; --count)
				bits.bytes(std::array<uint8_t, 1>{six_and_two_mapping[random(64)]});
			break;
		default:
			bits.bits.push_back(random(2));
			break;
		}
	}
	bits.bits.resize(length);
}

// MARK: - A reference reader.

// What the parse finds in a revolution, before decoding: each data field with the address field that
// went before it, if one did since the last data field.
struct RawField {
	size_t position = 0;
	bool has_header = false;
	bool five_and_three = false;
	std::array<uint8_t, 8> header{};
	std::vector<uint8_t> bytes;
};

// The controller's shift register a cell at a time, and the parse a byte at a time: a mark is 0xD5 0xAA
// and then 0x96 or 0xB5 (address) or 0xAD (data); a data field runs until a byte invalid in its scheme
// (which is read and dropped), 704 bytes, or the end. The end of the cells ends the parse, except
// within a field or within 200 bytes after an address mark, where it wraps round; never past two
// revolutions.
std::vector<RawField> reference_fields(const std::vector<bool> &cells) {
	const size_t length = cells.size();
	size_t cell = 0; // Counted on into the second revolution.
	uint8_t shift = 0;
	bool wrapped = false;
	int countdown = 0;
	uint8_t earlier = 0, previous = 0;

	const auto read = [&](bool in_field) -> std::optional<uint8_t> {
		while(cell < 2 * length) {
			if(cell == length && !wrapped) {
				if(!in_field && !countdown) return std::nullopt;
				wrapped = true;
			}
			shift = uint8_t((shift << 1) | cells[cell % length]);
			++cell;
			if(shift & 0x80) {
				const uint8_t byte = shift;
				shift = 0;
				if(countdown) --countdown;
				earlier = previous;
				previous = byte;
				return byte;
			}
		}
		return std::nullopt;
	};

	std::vector<RawField> fields;
	RawField current;
	while(true) {
		const bool marked = earlier == 0xd5 && previous == 0xaa;
		const auto byte = read(false);
		if(!byte) break;
		if(!marked) continue;

		if(*byte == 0x96 || *byte == 0xb5) {
			current.five_and_three = *byte == 0xb5;
			current.position = cell % length;
			current.has_header = true;
			countdown = 200;
			for(auto &header_byte : current.header) {
				const auto next = read(true);
				if(!next) return fields;
				header_byte = *next;
			}
		} else if(*byte == 0xad) {
			current.bytes.clear();
			bool ended = false;
			while(current.bytes.size() < 704) {
				const auto next = read(true);
				if(!next) {
					ended = true;
					break;
				}
				if(!(current.five_and_three ? five_and_three_value(*next) : six_and_two_value(*next))) break;
				current.bytes.push_back(*next);
			}
			fields.push_back(current);
			current.has_header = false;
			if(ended) break;
		}
	}
	return fields;
}

// The sectors the reference finds: each field is decoded on its own, laid out cleanly with the address
// field it follows, and keyed as the reference placed it; the first sector found at a place stays.
std::map<size_t, Sector> reference_sectors(const std::vector<bool> &cells) {
	std::map<size_t, Sector> sectors;
	for(const auto &field : reference_fields(cells)) {
		GCRBits alone;
		alone.sync(4);
		if(field.has_header || field.five_and_three) {
			alone.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, uint8_t(field.five_and_three ? 0xb5 : 0x96)})
			    .bytes(field.header)
			    .sync(4);
		}
		// A 5-and-3 field with no address field of its own: an empty field ends the one above.
		if(!field.has_header && field.five_and_three) alone.bytes(std::array<uint8_t, 4>{0xd5, 0xaa, 0xad, 0xd5});
		alone.bytes(std::array<uint8_t, 3>{0xd5, 0xaa, 0xad}).bytes(field.bytes).bytes(std::array<uint8_t, 1>{0xd5});
		alone.sync(4);

		const auto decoded = sectors_from_bits(alone.bits);
		EXPECT_LE(decoded.size(), 1u);
		if(!decoded.empty()) sectors.emplace(field.position, decoded.begin()->second);
	}
	return sectors;
}

void expect_same_sectors(const std::map<size_t, Sector> &expected, const std::map<size_t, Sector> &found,
                         const std::string &context) {
	ASSERT_EQ(expected.size(), found.size()) << context;
	for(auto one = expected.cbegin(), other = found.cbegin(); one != expected.cend(); ++one, ++other) {
		EXPECT_EQ(one->first, other->first) << context;
		const Sector &a = one->second, &b = other->second;
		EXPECT_EQ(a.address.volume, b.address.volume) << context;
		EXPECT_EQ(a.address.track, b.address.track) << context;
		EXPECT_EQ(a.address.sector, b.address.sector) << context;
		EXPECT_EQ(a.address.is_side_two, b.address.is_side_two) << context;
		EXPECT_EQ(a.encoding, b.encoding) << context;
		EXPECT_EQ(a.has_header_checksum_error, b.has_header_checksum_error) << context;
		EXPECT_EQ(a.has_data_checksum_error, b.has_data_checksum_error) << context;
		EXPECT_EQ(a.data, b.data) << context;
	}
}

} // namespace

TEST(AppleGCR, FieldBytes) {
	EXPECT_EQ(header_bytes(254, 0, 0), (std::array<uint8_t, 14>{0xd5, 0xaa, 0x96, 0xff, 0xfe, 0xaa, 0xaa, 0xaa, 0xaa,
	                                                            0xff, 0xfe, 0xde, 0xaa, 0xeb}));

	const uint8_t zeros[256]{};
	const auto data = six_and_two_data_bytes(zeros);
	EXPECT_TRUE(std::all_of(data.begin() + 3, data.begin() + 346, [](uint8_t byte) { return byte == 0x96; }));
	EXPECT_EQ(std::vector<uint8_t>(data.end() - 3, data.end()), (std::vector<uint8_t>{0xde, 0xaa, 0xeb}));

	// Every coded byte is a valid disk byte.
	const auto mixed = every_byte_value(256);
	for(size_t c = 3; c < 346; c++)
		EXPECT_TRUE(six_and_two_value(six_and_two_data_bytes(mixed.data())[c]));

	const struct {
		int track, first, count;
	} zones[] = {{0, 0, 12}, {15, 180, 12}, {16, 192, 11}, {64, 672, 8}, {79, 792, 8}};
	for(const auto &zone : zones) {
		EXPECT_EQ(Macintosh::sectors_in_track(zone.track), std::make_pair(zone.first, zone.count)) << zone.track;
	}
}

// The 6-and-2 field as the hardware lays it out, a byte at a time: the low bit pairs of bytes c, c + 86
// and c + 172 swapped and gathered into value c, then the top six bits of each byte, each value XORed
// with the one before, the last closing the chain.
TEST(AppleGCR, SixAndTwoFieldsAreCodedValueByValue) {
	const auto swapped = [](int pair) { return ((pair & 1) << 1) | (pair >> 1); };
	Random random{77};
	for(int round = 0; round < 50; round++) {
		std::vector<uint8_t> data(256);
		for(auto &byte : data)
			byte = uint8_t(round == 0 ? 0xff : random(256));

		std::vector<int> values(342);
		for(int c = 0; c < 256; c++) {
			values[size_t(c % 86)] |= swapped(data[size_t(c)] & 3) << (2 * (c / 86));
			values[size_t(86 + c)] = data[size_t(c)] >> 2;
		}
		std::vector<uint8_t> expected{0xd5, 0xaa, 0xad};
		int previous = 0;
		for(const int value : values) {
			expected.push_back(six_and_two_mapping[size_t(value ^ previous)]);
			previous = value;
		}
		expected.insert(expected.end(), {six_and_two_mapping[size_t(previous)], 0xde, 0xaa, 0xeb});

		const auto coded = six_and_two_data_bytes(data.data());
		EXPECT_EQ(std::vector<uint8_t>(coded.begin(), coded.end()), expected) << "round " << round;
	}
}

TEST(AppleGCR, AppleIISectorsRoundTrip) {
	const auto data = every_byte_value(256);
	auto thirteen_sector_data = every_byte_value(256);
	std::reverse(thirteen_sector_data.begin(), thirteen_sector_data.end());

	GCRBits track;
	track.sync(16).bytes(header_bytes(254, 17, 5)).sync(6).bytes(six_and_two_data_bytes(data.data())).sync(20);
	const size_t second_prologue_end = track.bits.size() + 16 * 10 + 24;
	auto thirteen_header = header_bytes(10, 3, 12);
	thirteen_header[2] = 0xb5;
	track.sync(16).bytes(thirteen_header).sync(6).bytes(five_and_three_field(thirteen_sector_data)).sync(20);

	const auto sectors = sectors_from_bits(track.bits);
	ASSERT_EQ(sectors.size(), 2u);

	const auto &first = sectors.begin()->second;
	EXPECT_EQ(sectors.begin()->first, 16u * 10 + 24);
	EXPECT_EQ(first.encoding, Sector::Encoding::SixAndTwo);
	EXPECT_EQ(first.address.volume, 254);
	EXPECT_EQ(first.address.track, 17);
	EXPECT_EQ(first.address.sector, 5);
	EXPECT_EQ(first.data, data);

	ASSERT_EQ(sectors.count(second_prologue_end), 1u);
	const auto &second = sectors.at(second_prologue_end);
	EXPECT_EQ(second.encoding, Sector::Encoding::FiveAndThree);
	EXPECT_EQ(second.address.volume, 10);
	EXPECT_EQ(second.address.sector, 12);
	EXPECT_EQ(second.data, thirteen_sector_data);
}

TEST(AppleGCR, DamagedAppleIISectorsAreLeftOut) {
	const auto data = every_byte_value(256);
	auto header = header_bytes(254, 17, 5);
	header[9] = 0xaa; // The checksum's high half.
	auto field = six_and_two_data_bytes(data.data());
	auto bad_field = field;
	bad_field[100] = bad_field[100] == 0x96 ? 0x97 : 0x96;

	GCRBits bad_header, bad_data;
	bad_header.sync(16).bytes(header).sync(6).bytes(field).sync(20);
	bad_data.sync(16).bytes(header_bytes(254, 17, 5)).sync(6).bytes(bad_field).sync(20);
	EXPECT_TRUE(sectors_from_bits(bad_header.bits).empty());
	EXPECT_TRUE(sectors_from_bits(bad_data.bits).empty());
}

TEST(AppleGCR, MacintoshSectorsRoundTripAndReportDamage) {
	const auto data = every_byte_value(524);
	GCRBits track;
	track.sync(10).bytes(Macintosh::header_bytes(0x22, 77, 7, true)).sync(5);
	track.bytes(Macintosh::data_bytes(7, data.data())).sync(10);

	const auto sectors = sectors_from_bits(track.bits);
	ASSERT_EQ(sectors.size(), 1u);
	const auto &sector = sectors.begin()->second;
	EXPECT_EQ(sector.encoding, Sector::Encoding::Macintosh);
	EXPECT_EQ(sector.address.track, 77);
	EXPECT_EQ(sector.address.sector, 7);
	EXPECT_EQ(sector.address.volume, 0x22);
	EXPECT_TRUE(sector.address.is_side_two);
	EXPECT_FALSE(sector.has_header_checksum_error);
	EXPECT_FALSE(sector.has_data_checksum_error);
	EXPECT_EQ(sector.data, data);

	// One changed disk byte in the data: the sector is kept, flagged.
	auto field = Macintosh::data_bytes(7, data.data());
	field[300] = field[300] == 0x96 ? 0x97 : 0x96;
	GCRBits damaged;
	damaged.sync(10).bytes(Macintosh::header_bytes(0x22, 77, 7, true)).sync(5).bytes(field).sync(10);
	const auto damaged_sectors = sectors_from_bits(damaged.bits);
	ASSERT_EQ(damaged_sectors.size(), 1u);
	EXPECT_TRUE(damaged_sectors.begin()->second.has_data_checksum_error);
}

TEST(AppleGCR, SectorAcrossTheIndexIsReadWhole) {
	const auto data = every_byte_value(256);
	GCRBits track;
	track.sync(40).bytes(header_bytes(1, 2, 3)).sync(6).bytes(six_and_two_data_bytes(data.data())).sync(40);

	// Rotate so that the data field straddles the end of the bits.
	const size_t shift = 2000;
	std::rotate(track.bits.begin(), track.bits.begin() + ptrdiff_t(shift), track.bits.end());
	const size_t length = track.bits.size();

	const auto sectors = sectors_both_ways(track.bits);
	ASSERT_EQ(sectors.size(), 1u);
	EXPECT_EQ(sectors.begin()->first, (40u * 10 + 24 + length - shift) % length);
	EXPECT_EQ(sectors.begin()->second.data, data);
}

TEST(AppleGCR, BackToBackAddressFieldsEnd) {
	// Address fields alone, each well within the 200 bytes that let a parse wrap past the end.
	GCRBits track;
	for(int c = 0; c < 60; c++)
		track.sync(2).bytes(header_bytes(254, 0, uint8_t(c & 15)));
	EXPECT_TRUE(sectors_from_bits(track.bits).empty());

	EXPECT_TRUE(sectors_from_bits({}).empty());
}

TEST(AppleGCR, SixteenSectorTrackReadsBackFromItsFlux) {
	const auto sync = six_and_two_sync(5);
	EXPECT_EQ(sync.data.size(), 50u);
	for(size_t c = 0; c < sync.data.size(); c++)
		EXPECT_EQ(sync.data[c], c % 10 < 8) << c;

	// A track laid out as a 5.25-inch format would, recorded as flux and serialised back.
	std::vector<Storage::Disk::PCMSegment> segments;
	std::vector<std::vector<uint8_t>> contents;
	for(uint8_t sector = 0; sector < 16; sector++) {
		contents.push_back(every_byte_value(256));
		std::rotate(contents.back().begin(), contents.back().begin() + sector * 11, contents.back().end());
		segments.push_back(six_and_two_sync(sector ? 14 : 40));
		segments.push_back(header(254, 17, sector));
		segments.push_back(six_and_two_sync(5));
		segments.push_back(six_and_two_data(contents.back().data()));
	}
	Storage::Disk::PCMTrack track(segments);
	size_t bits = 0;
	for(const auto &segment : segments)
		bits += segment.data.size();

	const auto sectors = sectors_from_segment(Storage::Disk::serialise_track(track, Storage::Time(1, uint32_t(bits))));
	ASSERT_EQ(sectors.size(), 16u);
	std::vector<bool> seen(16);
	for(const auto &[position, sector] : sectors) {
		ASSERT_LT(sector.address.sector, 16);
		EXPECT_EQ(sector.address.track, 17);
		EXPECT_EQ(sector.data, contents[sector.address.sector]);
		seen[sector.address.sector] = true;
	}
	EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 16);
}

TEST(AppleGCR, ArbitraryBitsNeverCrashOrHang) {
	Random random{12345};
	for(const size_t length : {0u, 1u, 7u, 8u, 3000u, 51200u}) {
		GCRBits bits;
		add_marked_noise(bits, length, random);
		for(const auto &[position, sector] : sectors_both_ways(bits.bits)) {
			EXPECT_LT(position, length);
			EXPECT_TRUE(sector.data.size() == 256 || sector.data.size() == 524);
		}
	}
}

TEST(AppleGCR, AnAddressFieldLetsTheParseWrapForTwoHundredBytes) {
	// A data field with no address field at the start of the track, and an address field with no data
	// field at its end. Reading on round the end, the data field is read again as the address field's.
	const auto data = every_byte_value(256);
	for(const int gap : {188, 189}) {
		GCRBits track;
		track.sync(4).bytes(six_and_two_data_bytes(data.data())).sync(20);
		const size_t address_end = track.bits.size() + 24;
		track.bytes(header_bytes(7, 8, 9)).sync(gap);

		// The byte after the track's last is the 12th after the address mark, plus one per sync.
		const auto sectors = sectors_both_ways(track.bits);
		ASSERT_EQ(sectors.size(), gap == 188 ? 2u : 1u) << gap;
		EXPECT_EQ(sectors.begin()->first, 0u);
		EXPECT_EQ(sectors.begin()->second.data, data);
		if(gap == 188) {
			const auto &wrapped = sectors.rbegin()->second;
			EXPECT_EQ(sectors.rbegin()->first, address_end);
			EXPECT_EQ(wrapped.address.sector, 9);
			EXPECT_EQ(wrapped.data, data);
		}
		expect_same_sectors(reference_sectors(track.bits), sectors, "gap " + std::to_string(gap));
	}
}

TEST(AppleGCR, SectorsAreFoundAsACellByCellReaderFindsThem) {
	// Tracks of 16 6-and-2, 13 5-and-3 or up to 12 Macintosh sectors, or noise sprinkled with marks and
	// fields; then damaged (cells flipped, added or taken away, runs cut out or zeros put in), turned so
	// that fields cross the end, or cut short.
	Random random{2024};
	const auto random_bytes = [&](size_t size) {
		std::vector<uint8_t> bytes(size);
		for(auto &byte : bytes)
			byte = uint8_t(random(256));
		return bytes;
	};

	for(int round = 0; round < 400; round++) {
		GCRBits track;
		const int kind = int(random(4));
		switch(kind) {
		case 0:
			track.sync(int(random(40)));
			for(uint8_t sector = 0; sector < 16; sector++) {
				track.bytes(header_bytes(uint8_t(random(256)), 17, sector)).sync(int(random(8)));
				track.bytes(six_and_two_data_bytes(random_bytes(256).data())).sync(int(random(30)));
			}
			break;
		case 1:
			track.sync(int(random(40)));
			for(uint8_t sector = 0; sector < 13; sector++) {
				auto header = header_bytes(254, 3, sector);
				header[2] = 0xb5;
				track.bytes(header).sync(int(random(8)));
				track.bytes(five_and_three_field(random_bytes(256))).sync(int(random(30)));
			}
			break;
		case 2:
			track.sync(int(random(40)));
			for(uint8_t sector = 0, count = uint8_t(random(13)); sector < count; sector++) {
				track.bytes(Macintosh::header_bytes(uint8_t(random(64)), 70, sector, random(2))).sync(int(random(8)));
				track.bytes(Macintosh::data_bytes(sector, random_bytes(524).data())).sync(int(random(20)));
			}
			break;
		default:
			add_marked_noise(track, random(2) ? random(60000) : random(3000), random);
			break;
		}

		auto &cells = track.bits;
		for(uint32_t damage = random(5); damage && !cells.empty(); --damage) {
			const auto place = ptrdiff_t(random(uint32_t(cells.size())));
			switch(random(5)) {
			case 0:
				cells[size_t(place)] = !cells[size_t(place)];
				break;
			case 4: // A run of zeros, as long as a whole word or more.
				cells.insert(cells.begin() + place, random(90), false);
				break;
			case 1:
				cells.insert(cells.begin() + place, random(2));
				break;
			case 2:
				cells.erase(cells.begin() + place);
				break;
			default:
				cells.erase(cells.begin() + place,
				            cells.begin() + place + std::min<ptrdiff_t>(ptrdiff_t(cells.size()) - place, random(300)));
				break;
			}
		}
		if(!cells.empty() && random(3)) {
			std::rotate(cells.begin(), cells.begin() + ptrdiff_t(random(uint32_t(cells.size()))), cells.end());
		}
		if(!random(8)) cells.resize(random(uint32_t(cells.size()) + 1));

		expect_same_sectors(reference_sectors(cells), sectors_both_ways(cells),
		                    "round " + std::to_string(round) + ", kind " + std::to_string(kind));
		if(HasFatalFailure()) return;
	}
}
