#include "storage/disk/encodings/AppleGCR.hpp"

#include <bit>

using namespace Storage::Encodings;
using namespace Storage::Encodings::AppleGCR;

namespace {

template <size_t size> constexpr std::array<int8_t, 256> inverse(const std::array<uint8_t, size> &mapping) {
	std::array<int8_t, 256> result{};
	for(auto &entry : result)
		entry = -1;
	for(size_t c = 0; c < size; c++)
		result[mapping[c]] = int8_t(c);
	return result;
}
constexpr auto six_and_two_unmapping = inverse(six_and_two_mapping);
constexpr auto five_and_three_unmapping = inverse(five_and_three_mapping);

// 6-and-2 stores the two low bits of each byte swapped.
constexpr uint8_t reverse_pair(uint8_t value) { return uint8_t(((value & 1) << 1) | ((value >> 1) & 1)); }

constexpr uint8_t four_and_four_high(uint8_t value) { return uint8_t((value >> 1) | 0xaa); }
constexpr uint8_t four_and_four_low(uint8_t value) { return uint8_t(value | 0xaa); }

// The running checksum of a Macintosh data field: three sums carried into one another, the third
// rotated before every group.
struct MacintoshChecksum {
	unsigned c1 = 0, c2 = 0, c3 = 0;

	// Rotates c3 and answers the carry it rotated out.
	unsigned rotate() {
		c3 = ((c3 << 1) | (c3 >> 7)) & 0xff;
		return c3 & 1;
	}
};

} // namespace

std::optional<uint8_t> AppleGCR::six_and_two_value(uint8_t disk_byte) {
	const int value = six_and_two_unmapping[disk_byte];
	if(value < 0) return std::nullopt;
	return uint8_t(value);
}

std::optional<uint8_t> AppleGCR::five_and_three_value(uint8_t disk_byte) {
	const int value = five_and_three_unmapping[disk_byte];
	if(value < 0) return std::nullopt;
	return uint8_t(value);
}

std::array<uint8_t, 14> AppleGCR::header_bytes(uint8_t volume, uint8_t track, uint8_t sector) {
	const uint8_t checksum = volume ^ track ^ sector;
	return {
	    0xd5,
	    0xaa,
	    0x96,
	    four_and_four_high(volume),
	    four_and_four_low(volume),
	    four_and_four_high(track),
	    four_and_four_low(track),
	    four_and_four_high(sector),
	    four_and_four_low(sector),
	    four_and_four_high(checksum),
	    four_and_four_low(checksum),
	    0xde,
	    0xaa,
	    0xeb,
	};
}

std::array<uint8_t, 349> AppleGCR::six_and_two_data_bytes(const uint8_t *data) {
	std::array<uint8_t, 349> result{};
	result[0] = 0xd5;
	result[1] = 0xaa;
	result[2] = 0xad;
	result[346] = 0xde;
	result[347] = 0xaa;
	result[348] = 0xeb;

	// 86 values of gathered low bit pairs, then the top six bits of each byte.
	uint8_t values[342]{};
	for(int c = 0; c < 86; c++) {
		values[c] = uint8_t(reverse_pair(data[c] & 3) | (reverse_pair(data[c + 86] & 3) << 2));
		if(c < 84) values[c] |= uint8_t(reverse_pair(data[c + 172] & 3) << 4);
	}
	for(int c = 0; c < 256; c++) {
		values[86 + c] = data[c] >> 2;
	}

	// Each value is stored XORed with its predecessor; the final one closes the chain as a checksum.
	uint8_t *const coded = &result[3];
	coded[0] = six_and_two_mapping[values[0]];
	for(int c = 1; c < 342; c++) {
		coded[c] = six_and_two_mapping[values[c] ^ values[c - 1]];
	}
	coded[342] = six_and_two_mapping[values[341]];
	return result;
}

std::array<uint8_t, 10> AppleGCR::Macintosh::header_bytes(uint8_t format, uint8_t track, uint8_t sector,
                                                          bool side_two) {
	const uint8_t values[4] = {
	    uint8_t(track & 0x3f),
	    uint8_t(sector & 0x3f),
	    uint8_t((side_two ? 0x20 : 0x00) | (track >> 6)),
	    uint8_t(format & 0x3f),
	};
	const uint8_t checksum = values[0] ^ values[1] ^ values[2] ^ values[3];
	return {
	    0xd5,
	    0xaa,
	    0x96,
	    six_and_two_mapping[values[0]],
	    six_and_two_mapping[values[1]],
	    six_and_two_mapping[values[2]],
	    six_and_two_mapping[values[3]],
	    six_and_two_mapping[checksum],
	    0xde,
	    0xaa,
	};
}

std::array<uint8_t, 709> AppleGCR::Macintosh::data_bytes(uint8_t sector, const uint8_t *data) {
	std::array<uint8_t, 709> result{};
	size_t output = 0;
	const auto put = [&](unsigned value) { result[output++] = six_and_two_mapping[value & 0x3f]; };

	result[output++] = 0xd5;
	result[output++] = 0xaa;
	result[output++] = 0xad;
	put(sector);

	// 524 bytes in 175 groups of three, the last group of two.
	MacintoshChecksum sum;
	for(int group = 0; group < 175; group++) {
		const bool is_last = group == 174;
		const unsigned b1 = data[group * 3];
		const unsigned b2 = data[group * 3 + 1];

		const unsigned carry = sum.rotate();
		sum.c1 += b1 + carry;
		const unsigned e1 = b1 ^ sum.c3;
		sum.c2 += b2 + (sum.c1 >> 8);
		const unsigned e2 = b2 ^ (sum.c1 & 0xff);
		unsigned e3 = 0;
		if(!is_last) {
			const unsigned b3 = data[group * 3 + 2];
			sum.c3 = (sum.c3 + b3 + (sum.c2 >> 8)) & 0xff;
			e3 = b3 ^ (sum.c2 & 0xff);
		}

		put(((e1 >> 6) << 4) | ((e2 >> 6) << 2) | (e3 >> 6));
		put(e1);
		put(e2);
		if(!is_last) put(e3);

		sum.c1 &= 0xff;
		sum.c2 &= 0xff;
	}

	put((((sum.c1 >> 6) & 3) << 4) | (((sum.c2 >> 6) & 3) << 2) | ((sum.c3 >> 6) & 3));
	put(sum.c1);
	put(sum.c2);
	put(sum.c3);

	result[output++] = 0xde;
	result[output++] = 0xaa;
	return result;
}

std::pair<int, int> AppleGCR::Macintosh::sectors_in_track(int track) {
	// Five speed zones of sixteen tracks, from 12 sectors at the rim down to 8 at the hub.
	const int zone = track >> 4;
	const int count = 12 - zone;
	return {(25 - zone) * zone * 8 + (track & 15) * count, count};
}

namespace {

template <size_t size> Storage::Disk::PCMSegment segment_of(const std::array<uint8_t, size> &bytes) {
	return Storage::Disk::PCMSegment(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

Storage::Disk::PCMSegment AppleGCR::header(uint8_t volume, uint8_t track, uint8_t sector) {
	return segment_of(header_bytes(volume, track, sector));
}

Storage::Disk::PCMSegment AppleGCR::six_and_two_data(const uint8_t *data) {
	return segment_of(six_and_two_data_bytes(data));
}

Storage::Disk::PCMSegment AppleGCR::Macintosh::header(uint8_t format, uint8_t track, uint8_t sector, bool side_two) {
	return segment_of(header_bytes(format, track, sector, side_two));
}

Storage::Disk::PCMSegment AppleGCR::Macintosh::data(uint8_t sector, const uint8_t *data) {
	return segment_of(data_bytes(sector, data));
}

Storage::Disk::PCMSegment AppleGCR::sync(int length, int bits_per_sync) {
	Storage::Disk::PCMSegment segment;
	if(length <= 0 || bits_per_sync < 8) return segment;
	segment.data.reserve(size_t(length) * size_t(bits_per_sync));
	for(int c = 0; c < length; c++) {
		segment.data.insert(segment.data.end(), 8, true);
		segment.data.insert(segment.data.end(), size_t(bits_per_sync - 8), false);
	}
	return segment;
}

Storage::Disk::PCMSegment AppleGCR::six_and_two_sync(int length) { return sync(length, 10); }

namespace {

// Bytes as a Disk II or IWM sees them: bits shifted in until the top bit is set. That makes each byte
// the eight cells that start at the next 1, which is how most bytes are read here: eight cells at a
// time from a packed copy of the cells. Only near the end of the cells, where a byte may wrap round
// or the read has to stop part way, is it done a cell at a time, as the shift register does it.
class ByteReader {
public:
	// Three bytes of zeros beyond the last cell let a window of 32 cells be taken from any byte.
	explicit ByteReader(const std::vector<bool> &cells)
	    : packed_((cells.size() + 7) / 8 + 3, 0), length_(cells.size()) {
		for(size_t cell = 0; cell < length_; ++cell) {
			if(cells[cell]) packed_[cell >> 3] |= uint8_t(0x80 >> (cell & 7));
		}
	}

	// Packed cells are already in this order, first cell most significant, and zero past the end.
	explicit ByteReader(const Storage::Disk::BitString &cells)
	    : packed_((cells.size() + 7) / 8 + 3, 0), length_(cells.size()) {
		size_t byte = 0;
		for(const auto word : cells.words()) {
			for(int shift = 56; shift >= 0 && byte < packed_.size(); shift -= 8)
				packed_[byte++] = uint8_t(word >> shift);
		}
	}

	// The next byte, or nothing once the parse has to end. Outside a field a parse ends at the end
	// of the bits; inside one it wraps round to their start. Whatever the fields say, no more than
	// two revolutions are read: address prologues close together would otherwise wrap for ever.
	std::optional<uint8_t> next(bool may_wrap) {
		// With a whole window of cells ahead, both within the bits and within the limit, the byte is
		// found within it at once, or the window's leading zeros are passed over.
		while(!shift_ && index_ + Window <= length_ && consumed_ + Window <= 2 * length_) {
			const uint32_t window = cells_from(index_);
			if(window >> (32 - (Window - 8))) {
				const int zeros = std::countl_zero(window);
				index_ += size_t(zeros) + 8;
				consumed_ += size_t(zeros) + 8;
				return uint8_t(window >> (24 - zeros));
			}
			index_ += Window - 8;
			consumed_ += Window - 8;
		}

		while(true) {
			if(index_ >= length_) {
				if(!may_wrap) return std::nullopt;
				index_ = 0;
			}
			if(consumed_ >= 2 * length_) return std::nullopt;

			shift_ = uint8_t((shift_ << 1) | ((packed_[index_ >> 3] >> (7 - (index_ & 7))) & 1));
			++index_;
			++consumed_;
			if(shift_ & 0x80) {
				const uint8_t result = shift_;
				shift_ = 0;
				return result;
			}
		}
	}

	size_t position() const { return length_ ? index_ % length_ : 0; }

private:
	// A byte is found in a window if its first cell is among the window's first Window - 8.
	static constexpr size_t Window = 24;

	// The 32 cells from `cell` on, the first in the top bit; of these the first 25 are exact.
	uint32_t cells_from(size_t cell) const {
		const uint8_t *const bytes = &packed_[cell >> 3];
		const uint32_t word =
		    (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
		return word << (cell & 7);
	}

	std::vector<uint8_t> packed_;
	const size_t length_;
	size_t index_ = 0;
	size_t consumed_ = 0;
	uint8_t shift_ = 0;
};

std::optional<Sector> decode_macintosh(const std::array<uint8_t, 8> &header, const std::vector<uint8_t> &field) {
	uint8_t header_values[5];
	for(int c = 0; c < 5; c++) {
		const auto value = six_and_two_value(header[size_t(c)]);
		if(!value) return std::nullopt;
		header_values[c] = *value;
	}

	Sector sector;
	sector.encoding = Sector::Encoding::Macintosh;
	sector.address.track = uint8_t(header_values[0] | (header_values[2] << 6));
	sector.address.sector = header_values[1];
	sector.address.volume = header_values[3];
	sector.address.is_side_two = header_values[2] & 0x20;
	sector.has_header_checksum_error =
	    (header_values[0] ^ header_values[1] ^ header_values[2] ^ header_values[3]) != header_values[4];

	uint8_t values[704];
	for(size_t c = 0; c < 704; c++) {
		const auto value = six_and_two_value(field[c]);
		if(!value) return std::nullopt;
		values[c] = *value;
	}
	if(values[0] != header_values[1]) return std::nullopt;

	sector.data.resize(524);
	MacintoshChecksum sum;
	const uint8_t *group = &values[1];
	for(int index = 0; index < 175; index++) {
		const bool is_last = index == 174;
		const unsigned top = group[0];

		const unsigned carry = sum.rotate();
		const unsigned b1 = (((top & 0x30) << 2) | group[1]) ^ sum.c3;
		sum.c1 += b1 + carry;
		const unsigned b2 = (((top & 0x0c) << 4) | group[2]) ^ (sum.c1 & 0xff);
		sum.c2 += b2 + (sum.c1 >> 8);
		sector.data[size_t(index * 3)] = uint8_t(b1);
		sector.data[size_t(index * 3 + 1)] = uint8_t(b2);
		if(!is_last) {
			const unsigned b3 = (((top & 0x03) << 6) | group[3]) ^ (sum.c2 & 0xff);
			sum.c3 = (sum.c3 + b3 + (sum.c2 >> 8)) & 0xff;
			sector.data[size_t(index * 3 + 2)] = uint8_t(b3);
		}
		sum.c1 &= 0xff;
		sum.c2 &= 0xff;
		group += is_last ? 3 : 4;
	}

	const unsigned top = values[700];
	sector.has_data_checksum_error = ((sum.c3 & 0xff) != (((top << 6) | values[703]) & 0xff)) ||
	                                 (sum.c2 != (((top << 4) & 0xc0) | values[702])) ||
	                                 (sum.c1 != (((top << 2) & 0xc0) | values[701]));
	return sector;
}

std::optional<Sector> decode_apple_ii(bool has_header, bool five_and_three, const std::array<uint8_t, 8> &header,
                                      const std::vector<uint8_t> &field) {
	const size_t needed = five_and_three ? 411 : 343;
	if(field.size() < needed) return std::nullopt;

	Sector sector;
	if(has_header) {
		for(const auto byte : header) {
			if((byte & 0xaa) != 0xaa) return std::nullopt;
		}
		const auto four_and_four = [&](int index) {
			return uint8_t(((header[size_t(index)] << 1) | 1) & header[size_t(index + 1)]);
		};
		sector.address.volume = four_and_four(0);
		sector.address.track = four_and_four(2);
		sector.address.sector = four_and_four(4);
		const uint8_t checksum = four_and_four(6);
		if(checksum != (sector.address.volume ^ sector.address.track ^ sector.address.sector)) return std::nullopt;
	}

	// Undo the XOR chain; the value after the last must come out as zero.
	uint8_t values[411];
	uint8_t previous = 0;
	for(size_t c = 0; c < needed; c++) {
		const auto value = five_and_three ? five_and_three_value(field[c]) : six_and_two_value(field[c]);
		if(!value) return std::nullopt;
		previous ^= *value;
		values[c] = previous;
	}
	if(values[needed - 1]) return std::nullopt;

	sector.data.resize(256);
	if(five_and_three) {
		const uint8_t *const u = values;
		for(int n = 0; n <= 50; n++) {
			const auto bit = [](uint8_t value, int index, int shift) {
				return uint8_t(((value >> index) & 1) << shift);
			};
			uint8_t *const target = &sector.data[size_t(n * 5)];
			target[0] = uint8_t((u[50 - n] << 3) | (u[306 - n] >> 2));
			target[1] = uint8_t((u[101 - n] << 3) | (u[357 - n] >> 2));
			target[2] = uint8_t((u[152 - n] << 3) | (u[408 - n] >> 2));
			target[3] =
			    uint8_t((u[203 - n] << 3) | bit(u[306 - n], 1, 2) | bit(u[357 - n], 1, 1) | bit(u[408 - n], 1, 0));
			target[4] =
			    uint8_t((u[254 - n] << 3) | bit(u[306 - n], 0, 2) | bit(u[357 - n], 0, 1) | bit(u[408 - n], 0, 0));
		}
		sector.data[255] = uint8_t((u[255] << 3) | (u[409] >> 2));
		sector.encoding = Sector::Encoding::FiveAndThree;
	} else {
		for(int c = 0; c < 256; c++) {
			const uint8_t pair = (values[c % 86] >> (2 * (c / 86))) & 3;
			sector.data[size_t(c)] = uint8_t((values[86 + c] << 2) | reverse_pair(pair));
		}
		sector.encoding = Sector::Encoding::SixAndTwo;
	}
	return sector;
}

template <typename Cells> std::map<size_t, Sector> find_sectors(const Cells &bits) {
	std::map<size_t, Sector> result;
	ByteReader reader(bits);

	uint8_t earlier = 0, previous = 0;
	bool has_header = false;
	bool five_and_three = false;
	int countdown = 0;
	size_t sector_position = 0;
	std::array<uint8_t, 8> header{};
	std::vector<uint8_t> field;
	field.reserve(704);

	// Reads one byte; address fields let the parse run on past the end of the bits for a while, so
	// that a sector whose data crosses the index is still read whole.
	const auto read = [&](bool in_field) {
		const auto byte = reader.next(in_field || countdown > 0);
		if(byte) {
			if(countdown > 0) --countdown;
			earlier = previous;
			previous = *byte;
		}
		return byte;
	};

	while(true) {
		const bool after_prologue_start = earlier == 0xd5 && previous == 0xaa;
		const auto byte = read(false);
		if(!byte) break;
		if(!after_prologue_start) continue;

		if(*byte == 0x96 || *byte == 0xb5) {
			five_and_three = *byte == 0xb5;
			sector_position = reader.position();
			countdown = 200;
			has_header = true;
			for(auto &header_byte : header) {
				const auto next = read(true);
				if(!next) return result;
				header_byte = *next;
			}
		} else if(*byte == 0xad) {
			field.clear();
			bool ended = false;
			while(field.size() < 704) {
				const auto next = read(true);
				if(!next) {
					ended = true;
					break;
				}
				const bool valid = five_and_three ? bool(five_and_three_value(*next)) : bool(six_and_two_value(*next));
				if(!valid) break;
				field.push_back(*next);
			}

			std::optional<Sector> sector;
			if(has_header && field.size() == 704) sector = decode_macintosh(header, field);
			if(!sector) sector = decode_apple_ii(has_header, five_and_three, header, field);
			if(sector) result.emplace(sector_position, std::move(*sector));
			has_header = false;

			if(ended) break;
		}
	}
	return result;
}

} // namespace

std::map<size_t, Sector> AppleGCR::sectors_from_bits(const std::vector<bool> &bits) { return find_sectors(bits); }

std::map<size_t, Sector> AppleGCR::sectors_from_segment(const Storage::Disk::PCMSegment &segment) {
	return find_sectors(segment.data);
}
