#include "storage/tape/formats/CoCoCAS.hpp"

#include "storage/FileHolder.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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
// sums for all eight right shifts are kept side by side, a byte each in one word per file position.
// Candidates are met in file order and a block is short, so the sums are kept for a window of the file
// only, worked out afresh from the first candidate that falls outside it.
class BitStream {
public:
	explicit BitStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), bits_(bytes_.size() * 8) {
		// Lets the last byte be read at any alignment, and the last eight as one word, without a test.
		bytes_.resize(bytes_.size() + 8, 0);
	}

	size_t bits() const { return bits_; }

	// The first bit position from `position` on whose byte, wholly within the stream, is `Value`; bits()
	// when there is none. Fifty-six positions are tried at once: bit s of `matches` is set where each of
	// the eight bits from s on agrees with `Value`.
	template <uint8_t Value> size_t find(size_t position) const {
		// Each bit of `Value` as a mask that leaves the word as it is where the bit is set and inverts it
		// where it is clear, so that a match is all ones either way.
		constexpr auto flip = [](int bit) { return uint64_t((Value >> bit) & 1) - 1; };
		constexpr uint64_t Flips[8] = {flip(0), flip(1), flip(2), flip(3), flip(4), flip(5), flip(6), flip(7)};

		const uint8_t *const bytes = bytes_.data();
		while(position + 8 <= bits_) {
			const size_t index = position >> 3;
			// Eight bytes, the first least significant.
			uint64_t word;
			std::memcpy(&word, bytes + index, sizeof(word));
			if constexpr(std::endian::native == std::endian::big) word = __builtin_bswap64(word);
			const uint64_t matches = (word ^ Flips[0]) & ((word ^ Flips[1]) >> 1) & ((word ^ Flips[2]) >> 2) &
			                         ((word ^ Flips[3]) >> 3) & ((word ^ Flips[4]) >> 4) & ((word ^ Flips[5]) >> 5) &
			                         ((word ^ Flips[6]) >> 6) & ((word ^ Flips[7]) >> 7) & ((uint64_t(1) << 56) - 1) &
			                         (~uint64_t(0) << (position & 7));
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

	// The sum of `count` bytes from bit `position` on, modulo 256; the caller keeps them within the stream
	// and asks for no more than a block holds.
	uint8_t sum(size_t position, size_t count) {
		const size_t first = position >> 3, shift = position & 7;
		if(first < window_start_ || first + count + 1 > window_start_ + sums_.size() - 1) make_sums(first);
		const auto lane = [&](size_t index, size_t byte) {
			return unsigned(sums_[index - window_start_] >> (byte * 8));
		};
		const unsigned low = lane(first + count, shift) - lane(first, shift);
		const unsigned high = lane(first + count + 1, 0) - lane(first + 1, 0);
		return uint8_t(low + (high << (8 - shift)));
	}

private:
	// Byte a of sums_[i] is the sum, modulo 256, of the bytes from window_start_ up to window_start_ + i,
	// that one excluded, each shifted right by a.
	void make_sums(size_t start) {
		const size_t count = std::min(WindowBytes, bytes_.size() - start);
		sums_.resize(count + 1);
		window_start_ = start;
		const uint8_t *const bytes = bytes_.data() + start;
		uint64_t *const sums = sums_.data();
		uint64_t sum = 0;
		sums[0] = 0;

		// Eight bytes at a time, read whole.
		size_t index = 0;
		for(; index + 8 <= count; index += 8) {
			uint64_t word;
			std::memcpy(&word, bytes + index, sizeof(word));
			if constexpr(std::endian::native == std::endian::big) word = __builtin_bswap64(word);
			uint64_t *const running = sums + index + 1;
			running[0] = sum = add_lanes(sum, shifted(uint8_t(word)));
			running[1] = sum = add_lanes(sum, shifted(uint8_t(word >> 8)));
			running[2] = sum = add_lanes(sum, shifted(uint8_t(word >> 16)));
			running[3] = sum = add_lanes(sum, shifted(uint8_t(word >> 24)));
			running[4] = sum = add_lanes(sum, shifted(uint8_t(word >> 32)));
			running[5] = sum = add_lanes(sum, shifted(uint8_t(word >> 40)));
			running[6] = sum = add_lanes(sum, shifted(uint8_t(word >> 48)));
			running[7] = sum = add_lanes(sum, shifted(uint8_t(word >> 56)));
		}
		for(; index < count; index++) {
			sum = add_lanes(sum, shifted(bytes[index]));
			sums[index + 1] = sum;
		}
	}

	// Byte a of the result is `value` shifted right by a: bit j of `value` is worth 2^(j - a) in each byte
	// a up to j. Worked out rather than looked up, so that the loop above reads nothing but the file.
	static constexpr uint64_t worth(int bit) {
		uint64_t result = 0;
		for(int byte = 0; byte <= bit; byte++)
			result |= uint64_t(1) << (bit - byte) << (byte * 8);
		return result;
	}
	VYBRM_HOT_INLINE static uint64_t shifted(uint8_t value) {
		return (value & 1) * worth(0) + ((value >> 1) & 1) * worth(1) + ((value >> 2) & 1) * worth(2) +
		       ((value >> 3) & 1) * worth(3) + ((value >> 4) & 1) * worth(4) + ((value >> 5) & 1) * worth(5) +
		       ((value >> 6) & 1) * worth(6) + ((value >> 7) & 1) * worth(7);
	}

	// Eight byte-wide additions at once, each carry kept within its byte.
	VYBRM_HOT_INLINE static uint64_t add_lanes(uint64_t lhs, uint64_t rhs) {
		constexpr uint64_t Tops = 0x8080'8080'8080'8080;
		return ((lhs & ~Tops) + (rhs & ~Tops)) ^ ((lhs ^ rhs) & Tops);
	}

	// Several blocks' worth, so that the sums are worked out little more than once.
	static constexpr size_t WindowBytes = 16384;

	std::vector<uint8_t> bytes_;
	size_t bits_;
	std::vector<uint64_t> sums_{0};
	size_t window_start_ = 0;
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
		position = stream.find<Sync>(position);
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

namespace {

// Each byte's sixteen pulses, as the machine's cassette output plays them: for each bit, least
// significant first, a Low then a High half cycle, of 2400 Hz for a 1 and of 1200 Hz for a 0.
constexpr size_t PulsesPerByte = 16;
using CoCoBytePulses = std::array<Tape::Pulse, PulsesPerByte>;
const std::array<CoCoBytePulses, 256> &coco_byte_pulses() {
	static const auto table = [] {
		std::array<CoCoBytePulses, 256> bytes{};
		for(unsigned value = 0; value < 256; value++) {
			for(unsigned bit = 0; bit < 8; bit++) {
				const Storage::Time length = (value >> bit) & 1 ? Storage::Time(1, 4800) : Storage::Time(1, 2400);
				bytes[value][bit * 2] = Tape::Pulse(Tape::Pulse::Low, length);
				bytes[value][bit * 2 + 1] = Tape::Pulse(Tape::Pulse::High, length);
			}
		}
		return bytes;
	}();
	return table;
}

} // namespace

void CoCoCAS::Serialiser::reset() {
	block_ = byte_ = pulse_ = 0;
	is_at_end_ = !tape_.block_count();
}

uint8_t CoCoCAS::Serialiser::byte() const {
	return byte_ < LeaderLength ? LeaderByte : tape_.blocks_[tape_.block_starts_[block_] + byte_ - LeaderLength];
}

void CoCoCAS::Serialiser::advance(size_t count) {
	pulse_ += count;
	if(pulse_ < PulsesPerByte) return;
	pulse_ = 0;
	++byte_;
	if(byte_ == LeaderLength + tape_.block_starts_[block_ + 1] - tape_.block_starts_[block_]) {
		byte_ = 0;
		++block_;
	}
}

Tape::Pulse CoCoCAS::Serialiser::get_next_pulse() {
	if(is_at_end_) return Silence;
	// The end is noted only once the last byte's pulses have all been taken, with the silence after them.
	if(block_ >= tape_.block_count()) {
		is_at_end_ = true;
		return Silence;
	}
	const auto pulse = coco_byte_pulses()[byte()][pulse_];
	advance(1);
	return pulse;
}

size_t CoCoCAS::Serialiser::get_next_pulses(Tape::Pulse *pulses, size_t count) {
	const auto &table = coco_byte_pulses();
	size_t taken = 0;
	while(taken < count && !is_at_end_) {
		if(block_ >= tape_.block_count()) {
			pulses[taken++] = get_next_pulse();
			continue;
		}
		// As much of the byte as fits.
		const size_t run = std::min(count - taken, PulsesPerByte - pulse_);
		std::copy_n(table[byte()].begin() + std::ptrdiff_t(pulse_), run, pulses + taken);
		taken += run;
		advance(run);
	}
	return taken;
}
