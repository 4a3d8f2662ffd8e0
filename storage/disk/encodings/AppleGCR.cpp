#include "storage/disk/encodings/AppleGCR.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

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

// Eight bytes as a word, the first in the low lane whatever the machine's byte order, and back.
uint64_t load_word(const uint8_t *bytes) {
	uint64_t word;
	std::memcpy(&word, bytes, sizeof(word));
	if constexpr(std::endian::native == std::endian::big) word = __builtin_bswap64(word);
	return word;
}
void store_word(uint8_t *bytes, uint64_t word) {
	if constexpr(std::endian::native == std::endian::big) word = __builtin_bswap64(word);
	std::memcpy(bytes, &word, sizeof(word));
}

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

	// 86 values of gathered low bit pairs, then the top six bits of each byte: eight lanes to a word
	// where a whole word is in range, as in decoding.
	constexpr uint64_t Ones = 0x0101'0101'0101'0101;
	const auto reversed_pairs = [](uint64_t word) {
		const uint64_t pairs = word & (Ones * 3);
		return ((pairs & Ones) << 1) | ((pairs >> 1) & Ones);
	};
	uint8_t values[342]{};
	int c = 0;
	for(; c + 8 <= 84; c += 8) {
		store_word(&values[c], reversed_pairs(load_word(&data[c])) | (reversed_pairs(load_word(&data[c + 86])) << 2) |
		                           (reversed_pairs(load_word(&data[c + 172])) << 4));
	}
	for(; c < 86; c++) {
		values[c] = uint8_t(reverse_pair(data[c] & 3) | (reverse_pair(data[c + 86] & 3) << 2));
		if(c < 84) values[c] |= uint8_t(reverse_pair(data[c + 172] & 3) << 4);
	}
	for(c = 0; c < 256; c += 8) {
		store_word(&values[86 + c], (load_word(&data[c]) >> 2) & (Ones * 0x3f));
	}

	// Each value is stored XORed with its predecessor; the final one closes the chain as a checksum.
	const uint8_t *const mapping = six_and_two_mapping.data();
	uint8_t *const coded = &result[3];
	coded[0] = mapping[values[0]];
	for(c = 1; c + 8 <= 342; c += 8) {
		const uint64_t chained = load_word(&values[c]) ^ load_word(&values[c - 1]);
		uint64_t word = mapping[chained & 0xff];
		word |= uint64_t(mapping[(chained >> 8) & 0xff]) << 8;
		word |= uint64_t(mapping[(chained >> 16) & 0xff]) << 16;
		word |= uint64_t(mapping[(chained >> 24) & 0xff]) << 24;
		word |= uint64_t(mapping[(chained >> 32) & 0xff]) << 32;
		word |= uint64_t(mapping[(chained >> 40) & 0xff]) << 40;
		word |= uint64_t(mapping[(chained >> 48) & 0xff]) << 48;
		word |= uint64_t(mapping[chained >> 56]) << 56;
		store_word(&coded[c], word);
	}
	for(; c < 342; c++) {
		coded[c] = mapping[values[c] ^ values[c - 1]];
	}
	coded[342] = mapping[values[341]];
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

// Shifts bytes in as a Disk II or IWM does, from cell `from` (where a byte has just ended, or the
// first) to the last byte that ends at or before cell `limit`: each byte is the eight cells that start
// at the next 1. Stores each byte, and the cell after it, from `bytes` and `ends` on; there must be room
// for (limit - from) / 8 + 2 of them, and two words of zeros in `words` past the cells up to `limit`.
// Answers the number of bytes.
//
// This runs for every byte of every track read, so it is written to test as little as it can per
// byte, as the fuzzing build's instrumentation compares at every test and checks every indexed store:
// the two words a 64-cell window spans are kept while the cells stay within them; a window whose first
// 57 cells are all 0 still stores a byte, which the count then does not take; and bytes go first into
// small buffers on the stack, a block of cells at a time, then out to `bytes` and `ends` together. One
// more byte, the one that runs past the limit, is stored too, and dropped after.
size_t assemble_bytes(const uint64_t *words, size_t from, size_t limit, uint8_t *bytes, size_t *ends) {
	// Every pass of the loop moves on by at least eight cells, so a block of 504 cells stores at most 63.
	constexpr size_t BlockCells = 504;
	constexpr size_t BlockBytes = 64;
	uint8_t block_bytes[BlockBytes];
	size_t block_ends[BlockBytes];

	size_t cell = from;
	size_t count = 0;
	size_t word = cell >> 6;
	uint64_t high = words[word], low = words[word + 1];
	while(cell < limit) {
		const size_t block_end = std::min(cell + BlockCells, limit);
		size_t in_block = 0;
		while(cell < block_end) {
			// A byte or a run of zeros is at most 64 cells, so the window moves on by a word at most.
			if((cell >> 6) != word) {
				++word;
				high = low;
				low = words[word + 1];
			}

			// The 64 cells from `cell` on; counted with bit 0 set, there are at most 63 leading zeros.
			const int shift = int(cell & 63);
			const uint64_t window = (high << shift) | ((low >> 1) >> (63 - shift));
			const int zeros = std::countl_zero(window | 1);
			const int found = int(unsigned(56 - zeros) >> 31) ^ 1;

			block_bytes[in_block & (BlockBytes - 1)] = uint8_t(window >> ((56 - zeros) & 63));
			cell += size_t(zeros + 8 * found);
			block_ends[in_block & (BlockBytes - 1)] = cell;
			in_block += size_t(found);
		}
		std::memcpy(bytes + count, block_bytes, in_block);
		std::memcpy(ends + count, block_ends, in_block * sizeof(size_t));
		count += in_block;
	}
	if(count && ends[count - 1] > limit) --count;
	return count;
}

// Bytes as a Disk II or IWM sees them: bits shifted in until the top bit is set. That makes each byte
// the eight cells that start at the next 1, and the next byte starts looking where that one ended; so
// the whole stream of bytes is assembled first, a 64-cell window at a time, before any of it is parsed.
//
// A parse runs over the bytes of one revolution and ends at its end; but a field, or an address field
// not long before, may carry it on round to the start of the cells. The shift register then takes
// whatever cells it held at the end on into the next revolution, so the bytes after the wrap are framed
// by those before it, not by the start of the cells: they are assembled, when first wanted, from a
// second copy of the cells laid after the first. Whatever the fields say, no more than two revolutions
// are read: address prologues close together would otherwise wrap for ever.
class ByteStream {
public:
	explicit ByteStream(const Storage::Disk::BitString &cells)
	    : cells_(cells), length_(cells.size()),
	      bytes_(std::make_unique_for_overwrite<uint8_t[]>(2 * (length_ / 8) + 4)),
	      ends_(std::make_unique_for_overwrite<size_t[]>(2 * (length_ / 8) + 4)) {
		words_.reserve(cells.words().size() + 2);
		words_ = cells.words();
		words_.insert(words_.end(), 2, 0);
		assemble(length_);
		first_revolution_ = size_;
	}

	// The bytes so far: those that end within the first revolution, and all those to the end of the
	// second once wrap() has been called.
	size_t size() const { return size_; }
	const uint8_t *bytes() const { return bytes_.get(); }
	uint8_t operator[](size_t index) const { return bytes_[index]; }

	// The number of bytes that end within the first revolution: reading the one after needs a wrap.
	size_t first_revolution() const { return first_revolution_; }
	bool wrapped() const { return wrapped_; }

	// Carries the stream on round the start of the cells, to the end of the second revolution.
	void wrap() {
		wrapped_ = true;

		// The second copy starts at cell length_, part way into a word unless length_ is a multiple of 64.
		const uint64_t *const once = cells_.words().data();
		const size_t count = cells_.words().size();
		const size_t first = length_ >> 6;
		const int offset = int(length_ & 63);
		words_.assign(((2 * length_ + 63) >> 6) + 2, 0);
		uint64_t *const words = words_.data();
		std::copy_n(once, count, words);
		for(size_t index = 0; index < count; ++index) {
			words[first + index] |= once[index] >> offset;
			words[first + index + 1] |= (once[index] << 1) << (63 - offset);
		}
		assemble(2 * length_);
	}

	// The cell just after byte `index`, within one revolution.
	size_t position(size_t index) const { return ends_[index] % length_; }

private:
	// Appends the bytes that end at or before the cell `limit`, from where the last byte ended.
	void assemble(size_t limit) {
		const size_t from = size_ ? ends_[size_ - 1] : 0;
		size_ += assemble_bytes(words_.data(), from, limit, &bytes_[size_], &ends_[size_]);
	}

	const Storage::Disk::BitString &cells_;
	const size_t length_;
	std::vector<uint64_t> words_;

	std::unique_ptr<uint8_t[]> bytes_;
	std::unique_ptr<size_t[]> ends_; // The cell after each byte, counted on through the second revolution.
	size_t size_ = 0;
	size_t first_revolution_ = 0;
	bool wrapped_ = false;
};

// A data field is read for as long as its bytes are valid under the scheme its address field named;
// a Macintosh field is 6-and-2 whichever that was, and a 5-and-3 byte is always a valid 6-and-2 one.
// So each field below is decoded without checking its bytes again.
constexpr bool five_and_three_within_six_and_two() {
	for(const auto byte : five_and_three_mapping) {
		if(six_and_two_unmapping[byte] < 0) return false;
	}
	return true;
}
static_assert(five_and_three_within_six_and_two(), "a field of valid 5-and-3 bytes may be decoded as 6-and-2");

constexpr size_t MacintoshFieldBytes = 704;

// `field` holds MacintoshFieldBytes valid disk bytes.
std::optional<Sector> decode_macintosh(const std::array<uint8_t, 8> &header, const uint8_t *field) {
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

	uint8_t values[MacintoshFieldBytes];
	for(size_t c = 0; c < MacintoshFieldBytes; c++)
		values[c] = uint8_t(six_and_two_unmapping[field[c]]);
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

// `field` holds `size` disk bytes valid under the field's scheme.
std::optional<Sector> decode_apple_ii(bool has_header, bool five_and_three, const std::array<uint8_t, 8> &header,
                                      const uint8_t *field, size_t size) {
	const size_t needed = five_and_three ? 411 : 343;
	if(size < needed) return std::nullopt;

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

	// Undo the XOR chain; the value after the last must come out as zero. Eight bytes are taken as a
	// word and their values put back as one, each step written out: the fuzzing build's instrumentation
	// compares at every test of a loop and checks every indexed access, so a loop a byte costs several
	// times what the work does.
	const int8_t *const unmapping = five_and_three ? five_and_three_unmapping.data() : six_and_two_unmapping.data();
	uint8_t values[416];
	uint8_t previous = 0;
	size_t c = 0;
	for(; c + 8 <= needed; c += 8) {
		const uint64_t coded = load_word(field + c);
		previous ^= uint8_t(unmapping[coded & 0xff]);
		uint64_t chained = previous;
		previous ^= uint8_t(unmapping[(coded >> 8) & 0xff]);
		chained |= uint64_t(previous) << 8;
		previous ^= uint8_t(unmapping[(coded >> 16) & 0xff]);
		chained |= uint64_t(previous) << 16;
		previous ^= uint8_t(unmapping[(coded >> 24) & 0xff]);
		chained |= uint64_t(previous) << 24;
		previous ^= uint8_t(unmapping[(coded >> 32) & 0xff]);
		chained |= uint64_t(previous) << 32;
		previous ^= uint8_t(unmapping[(coded >> 40) & 0xff]);
		chained |= uint64_t(previous) << 40;
		previous ^= uint8_t(unmapping[(coded >> 48) & 0xff]);
		chained |= uint64_t(previous) << 48;
		previous ^= uint8_t(unmapping[coded >> 56]);
		chained |= uint64_t(previous) << 56;
		store_word(values + c, chained);
	}
	for(; c < needed; c++) {
		previous ^= uint8_t(unmapping[field[c]]);
		values[c] = previous;
	}
	if(values[needed - 1]) return std::nullopt;

	sector.data.resize(256);
	uint8_t *const data = sector.data.data();
	if(five_and_three) {
		const uint8_t *const u = values;
		for(int n = 0; n <= 50; n++) {
			const auto bit = [](uint8_t value, int index, int shift) {
				return uint8_t(((value >> index) & 1) << shift);
			};
			uint8_t *const target = &data[n * 5];
			target[0] = uint8_t((u[50 - n] << 3) | (u[306 - n] >> 2));
			target[1] = uint8_t((u[101 - n] << 3) | (u[357 - n] >> 2));
			target[2] = uint8_t((u[152 - n] << 3) | (u[408 - n] >> 2));
			target[3] =
			    uint8_t((u[203 - n] << 3) | bit(u[306 - n], 1, 2) | bit(u[357 - n], 1, 1) | bit(u[408 - n], 1, 0));
			target[4] =
			    uint8_t((u[254 - n] << 3) | bit(u[306 - n], 0, 2) | bit(u[357 - n], 0, 1) | bit(u[408 - n], 0, 0));
		}
		data[255] = uint8_t((u[255] << 3) | (u[409] >> 2));
		sector.encoding = Sector::Encoding::FiveAndThree;
	} else {
		// The low pairs of bytes c, c + 86 and c + 172 share value c; only 84 values hold a third pair.
		// Eight bytes at a time, as eight lanes of a word: each value is six bits, so no lane spills.
		constexpr uint64_t Ones = 0x0101'0101'0101'0101;
		const uint8_t *const tops = &values[86];
		for(int run = 0; run < 3; run++) {
			const int count = run < 2 ? 86 : 84;
			const int offset = run * 86;
			int index = 0;
			for(; index + 8 <= count; index += 8) {
				const uint64_t pairs = (load_word(values + index) >> (2 * run)) & (Ones * 3);
				const uint64_t reversed = ((pairs & Ones) << 1) | ((pairs >> 1) & Ones);
				store_word(data + offset + index, (load_word(tops + offset + index) << 2) | reversed);
			}
			for(; index < count; index++) {
				const uint8_t pair = (values[index] >> (2 * run)) & 3;
				data[offset + index] = uint8_t((tops[offset + index] << 2) | reverse_pair(pair));
			}
		}
		sector.encoding = Sector::Encoding::SixAndTwo;
	}
	return sector;
}

// The index of the first byte from `from` (and before `end`) that ends a mark: 0xD5 0xAA and then 0x96 or
// 0xB5 for an address field, 0xAD for a data field; or `end` if there is none. The 0xD5s are found by
// memchr, as most bytes are not one.
size_t next_mark(const ByteStream &stream, size_t from, size_t end) {
	const uint8_t *const bytes = stream.bytes();
	size_t first = from < 2 ? 0 : from - 2;
	while(first + 2 < end) {
		const void *const found = std::memchr(&bytes[first], 0xd5, end - 2 - first);
		if(!found) break;
		first = size_t(static_cast<const uint8_t *>(found) - bytes);
		const uint8_t third = bytes[first + 2];
		if(bytes[first + 1] == 0xaa && (third == 0x96 || third == 0xb5 || third == 0xad)) return first + 2;
		++first;
	}
	return end;
}

// Bytes from `first` that are valid in `unmapping`, up to `end`: tested eight at a time, as a field is
// mostly valid bytes and an invalid one has the table's top bit set.
size_t valid_run(const ByteStream &stream, const std::array<int8_t, 256> &table, size_t first, size_t end) {
	const uint8_t *const bytes = stream.bytes();
	const int8_t *const unmapping = table.data();
	size_t index = first;
	while(index + 8 <= end) {
		const int8_t any_invalid =
		    int8_t(unmapping[bytes[index]] | unmapping[bytes[index + 1]] | unmapping[bytes[index + 2]] |
		           unmapping[bytes[index + 3]] | unmapping[bytes[index + 4]] | unmapping[bytes[index + 5]] |
		           unmapping[bytes[index + 6]] | unmapping[bytes[index + 7]]);
		if(any_invalid < 0) break;
		index += 8;
	}
	while(index < end && unmapping[bytes[index]] >= 0)
		++index;
	return index - first;
}

std::map<size_t, Sector> find_sectors(const Storage::Disk::BitString &cells) {
	std::map<size_t, Sector> result;
	ByteStream stream(cells);

	// The bytes a parse may read without wrapping round the end of the cells: those of the first
	// revolution until a wrap is let happen, then all the stream has.
	const auto readable = [&] { return stream.wrapped() ? stream.size() : stream.first_revolution(); };

	// An address field lets the parse run on past the end of the cells for its 200 bytes after its
	// prologue, so that a sector whose data crosses the index is still read whole.
	constexpr size_t AddressReach = 200;
	bool has_header = false;
	bool five_and_three = false;
	std::optional<size_t> last_address;
	size_t sector_position = 0;
	std::array<uint8_t, 8> header{};

	size_t next = 0;
	while(true) {
		const size_t end = readable();
		const size_t mark = next_mark(stream, next, end);
		if(mark == end) {
			// Reading on past the end of the first revolution, outside a field.
			if(stream.wrapped() || !last_address || end - *last_address > AddressReach) break;
			stream.wrap();
			next = end;
			continue;
		}

		if(stream[mark] != 0xad) {
			five_and_three = stream[mark] == 0xb5;
			sector_position = stream.position(mark);
			last_address = mark;
			has_header = true;
			if(mark + 8 >= stream.first_revolution() && !stream.wrapped()) stream.wrap();
			if(mark + 8 >= stream.size()) break;
			std::copy_n(stream.bytes() + mark + 1, header.size(), header.begin());
			next = mark + 9;
			continue;
		}

		// A data field runs to its first invalid byte, which is read and dropped, to the Macintosh length,
		// or to the end of the stream, which ends the parse.
		const auto &unmapping = five_and_three ? five_and_three_unmapping : six_and_two_unmapping;
		const size_t first = mark + 1;
		size_t length = 0;
		bool ended = false;
		while(true) {
			const size_t limit = std::min(first + MacintoshFieldBytes, readable());
			length += valid_run(stream, unmapping, first + length, limit);
			if(first + length < readable() || length == MacintoshFieldBytes) {
				next = first + length + (length < MacintoshFieldBytes);
				break;
			}
			if(stream.wrapped()) {
				ended = true;
				break;
			}
			stream.wrap();
		}

		std::optional<Sector> sector;
		if(has_header && length == MacintoshFieldBytes) sector = decode_macintosh(header, stream.bytes() + first);
		if(!sector) sector = decode_apple_ii(has_header, five_and_three, header, stream.bytes() + first, length);
		if(sector) result.emplace(sector_position, std::move(*sector));
		has_header = false;

		if(ended) break;
	}
	return result;
}

} // namespace

AppleGCR::DiskBytes AppleGCR::disk_bytes(const Storage::Disk::BitString &cells) {
	std::vector<uint64_t> words = cells.words();
	words.insert(words.end(), 2, 0);
	DiskBytes result;
	result.bytes.resize(cells.size() / 8 + 2);
	result.ends.resize(result.bytes.size());
	const size_t count = assemble_bytes(words.data(), 0, cells.size(), result.bytes.data(), result.ends.data());
	result.bytes.resize(count);
	result.ends.resize(count);
	return result;
}

std::map<size_t, Sector> AppleGCR::sectors_from_bits(const std::vector<bool> &bits) {
	return find_sectors(Storage::Disk::BitString(bits));
}

std::map<size_t, Sector> AppleGCR::sectors_from_segment(const Storage::Disk::PCMSegment &segment) {
	return find_sectors(segment.data);
}
