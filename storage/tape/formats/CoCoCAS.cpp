#include "storage/tape/formats/CoCoCAS.hpp"

#include "storage/FileHolder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <sys/stat.h>

using namespace Storage::Tape;

namespace {

constexpr uint8_t Sync = 0x3c;
constexpr uint8_t LeaderByte = 0x55;

// A file's bits, least significant first, read as bytes from any bit position. It also keeps running
// sums (modulo 256) of the file's bytes, so that the checksum of any candidate block, at any alignment,
// costs the same however long the block: a byte read from bit 8i + a is byte i shifted right by a plus
// byte i + 1 shifted left by 8 - a, the two parts holding different bits, so a run of such bytes sums to
// the sum of bytes i onwards shifted right by a, plus the sum of bytes i + 1 onwards shifted left. The
// sums for all eight right shifts are kept side by side, a byte each in one word per file position, and
// worked out when a candidate first needs them.
class BitStream {
public:
	explicit BitStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), bits_(bytes_.size() * 8) {
		// Lets the last byte be read at any alignment, and the last eight as one word, without a test.
		bytes_.resize(bytes_.size() + 8, 0);
	}

	size_t bits() const { return bits_; }

	// The first bit position from `position` on whose byte, wholly within the stream, is `value`; bits()
	// when there is none. Fifty-six positions are tried at once: bit s of `matches` is set where each of
	// the eight bits from s on agrees with `value`.
	size_t find(uint8_t value, size_t position) const {
		while(position + 8 <= bits_) {
			const size_t index = position >> 3;
			uint64_t word = 0;
			for(size_t byte = 0; byte < 8; byte++)
				word |= uint64_t(bytes_[index + byte]) << (byte * 8);
			uint64_t matches = ~uint64_t(0);
			for(int bit = 0; bit < 8; bit++)
				matches &= (value >> bit) & 1 ? word >> bit : ~word >> bit;
			matches &= ((uint64_t(1) << 56) - 1) & (~uint64_t(0) << (position & 7));
			if(matches) {
				// Past the first match, none can fit where it didn't.
				const size_t found = index * 8 + size_t(std::countr_zero(matches));
				return found + 8 <= bits_ ? found : bits_;
			}
			position = index * 8 + 56;
		}
		return bits_;
	}

	// The byte whose least significant bit is bit `position`; the caller keeps it within the stream.
	uint8_t byte_at(size_t position) const {
		const size_t index = position >> 3, shift = position & 7;
		return uint8_t((bytes_[index] >> shift) | (bytes_[index + 1] << (8 - shift)));
	}

	// The sum of `count` bytes from bit `position` on, modulo 256; the caller keeps them within the stream.
	uint8_t sum(size_t position, size_t count) {
		if(sums_.empty()) make_sums();
		const size_t first = position >> 3, shift = position & 7;
		const auto lane = [&](size_t index, size_t byte) { return unsigned(sums_[index] >> (byte * 8)); };
		const unsigned low = lane(first + count, shift) - lane(first, shift);
		const unsigned high = lane(first + count + 1, 0) - lane(first + 1, 0);
		return uint8_t(low + (high << (8 - shift)));
	}

private:
	// Byte a of sums_[i] is the sum, modulo 256, of bytes 0 to i - 1 each shifted right by a.
	void make_sums() {
		static const auto shifted = [] {
			std::array<uint64_t, 256> table{};
			for(unsigned value = 0; value < 256; value++) {
				for(unsigned shift = 0; shift < 8; shift++)
					table[value] |= uint64_t(value >> shift) << (shift * 8);
			}
			return table;
		}();
		// Eight byte-wide additions at once, each carry kept within its byte.
		constexpr uint64_t Tops = 0x8080'8080'8080'8080;
		sums_.resize(bytes_.size() + 1);
		uint64_t sum = 0;
		for(size_t index = 0; index < bytes_.size(); index++) {
			const uint64_t next = shifted[bytes_[index]];
			sum = ((sum & ~Tops) + (next & ~Tops)) ^ ((sum ^ next) & Tops);
			sums_[index + 1] = sum;
		}
	}

	std::vector<uint8_t> bytes_;
	size_t bits_;
	std::vector<uint64_t> sums_;
};

} // namespace

CoCoCAS::CoCoCAS(const std::string &file_name) {
	std::vector<uint8_t> contents;
	{
		FileHolder file(file_name, FileHolder::FileMode::Read);
		const auto size = file.stats().st_size;
		if(!S_ISREG(file.stats().st_mode) || size <= 0 || size_t(size) > MaximumFileSize) throw NotCoCoCAS;
		contents = file.read(size_t(size));
	}
	BitStream stream(std::move(contents));

	// A byte read from bit p needs bits p to p + 7.
	const auto fits = [&](size_t position, size_t bytes) { return position + bytes * 8 <= stream.bits(); };
	size_t position = 0;
	while(true) {
		position = stream.find(Sync, position);
		if(!fits(position, 1)) break;

		// A block cut off by the end of the file ends the search.
		if(!fits(position, 3)) break;
		const size_t length = stream.byte_at(position + 16);
		if(!fits(position, length + 4)) break;

		const size_t checksum_position = position + (length + 3) * 8;
		const uint8_t checksum = stream.byte_at(checksum_position);
		if(stream.sum(position + 8, length + 2) != checksum) {
			// A false sync; the true one may start a bit later.
			++position;
			continue;
		}

		for(size_t index = 0; index < length + 4; index++)
			blocks_.push_back(stream.byte_at(position + index * 8));
		block_starts_.push_back(blocks_.size());

		// The checksum may itself be the next block's sync.
		position = checksum_position;
	}

	if(!block_count()) throw NotCoCoCAS;
}

std::unique_ptr<FormatSerialiser> CoCoCAS::format_serialiser() { return std::make_unique<Serialiser>(*this); }

std::vector<uint8_t> CoCoCAS::played_bytes(size_t limit) const {
	std::vector<uint8_t> bytes;
	bytes.reserve(std::min(limit, blocks_.size() + block_count() * LeaderLength));
	for(size_t index = 0; index < block_count() && bytes.size() < limit; index++) {
		bytes.insert(bytes.end(), std::min(LeaderLength, limit - bytes.size()), LeaderByte);
		const size_t start = block_starts_[index];
		const size_t length = std::min(block_starts_[index + 1] - start, limit - bytes.size());
		bytes.insert(bytes.end(), blocks_.begin() + std::ptrdiff_t(start),
		             blocks_.begin() + std::ptrdiff_t(start + length));
	}
	return bytes;
}

void CoCoCAS::Serialiser::reset() {
	clear();
	block_ = 0;
	is_in_block_ = false;
	set_is_at_end(!tape_.block_count());
}

void CoCoCAS::Serialiser::push_next_pulses() {
	// The end is noted only once the last byte's pulses have all been taken: a queue refilled with the
	// at-end flag already set would never be played.
	if(block_ >= tape_.block_count()) {
		set_is_at_end(true);
		return;
	}

	// A whole leader, or a whole block, at a time.
	if(!is_in_block_) {
		for(size_t index = 0; index < LeaderLength; index++)
			push_byte(LeaderByte);
		is_in_block_ = true;
		return;
	}

	for(size_t index = tape_.block_starts_[block_]; index < tape_.block_starts_[block_ + 1]; index++)
		push_byte(tape_.blocks_[index]);
	is_in_block_ = false;
	++block_;
}

void CoCoCAS::Serialiser::push_byte(uint8_t byte) {
	for(int bit = 0; bit < 8; bit++) {
		const Time length = (byte >> bit) & 1 ? Time(1, 4800) : Time(1, 2400);
		emplace_back(Tape::Pulse::Low, length);
		emplace_back(Tape::Pulse::High, length);
	}
}
