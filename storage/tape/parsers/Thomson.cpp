#include "storage/tape/parsers/Thomson.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace Storage::Tape::Thomson {

namespace {

// 1200 baud: two thirds of a 1/1200 s half-wave.
constexpr int DefaultBitLength = 555;

// Half-waves measured for calibration: those from 0.1 ms to 1 ms are kept, grouped with others within
// 50 microseconds of their group's mean; two hundred of them, in at least two groups, decide.
constexpr float ShortestHalfWave = 0.0001f;
constexpr float LongestHalfWave = 0.001f;
constexpr float ClusterWidth = 0.00005f;
constexpr int HalfWavesNeeded = 200;

constexpr uint32_t BlockSync = 0x01013c5a;

} // namespace

int Parser::find_bit_length(TapeSerialiser &serialiser) {
	struct Cluster {
		float sum = 0.0f;
		int count = 0;
		float mean() const { return sum / float(count); }
	};
	std::vector<Cluster> clusters;
	int previous_type = Tape::Pulse::High;
	int accepted = 0;

	while(true) {
		// One half-wave: pulses up to and including the first at another level.
		float total = 0.0f;
		while(true) {
			if(serialiser.is_at_end()) return DefaultBitLength;
			const auto pulse = serialiser.get_next_pulse();
			total += pulse.length.as_float();
			if(pulse.type != previous_type) {
				previous_type = pulse.type;
				break;
			}
		}

		if(total < ShortestHalfWave || total >= LongestHalfWave) continue;
		const auto cluster = std::find_if(clusters.begin(), clusters.end(), [total](const Cluster &c) {
			return std::fabs(c.mean() - total) <= ClusterWidth;
		});
		if(cluster != clusters.end()) {
			cluster->sum += total;
			++cluster->count;
		} else {
			clusters.push_back({total, 1});
		}

		if(++accepted > HalfWavesNeeded && clusters.size() >= 2) {
			const auto longest =
			    std::max_element(clusters.begin(), clusters.end(),
			                     [](const Cluster &l, const Cluster &r) { return l.mean() < r.mean(); });
			return int(longest->mean() * 1000000.0f * 2.0f / 3.0f);
		}
	}
}

uint16_t Parser::get_bit(TapeSerialiser &serialiser, int bit_length) {
	// A bit starts at the first change of level.
	Tape::Pulse pulse;
	do {
		if(serialiser.is_at_end()) return 0;
		pulse = serialiser.get_next_pulse();
	} while(pulse.type == level_ || pulse.type == Tape::Pulse::Zero);

	// It lasts the bit length; a 1 has gone back to the level it started from by then.
	const float length = float(bit_length) / 1000000.0f;
	float total = pulse.length.as_float();
	while(total < length) {
		if(serialiser.is_at_end()) return 0;
		pulse = serialiser.get_next_pulse();
		total += pulse.length.as_float();
	}
	if(serialiser.is_at_end()) return 0;

	const uint16_t bit = pulse.type == level_ ? 1 : 0;
	level_ = pulse.type;
	return 0x100 | bit;
}

namespace {

// Bits read from pulses, at the bit length measured.
class PulseBits {
public:
	PulseBits(Parser &parser, Storage::Tape::TapeSerialiser &serialiser, int bit_length)
	    : parser_(parser), serialiser_(serialiser), bit_length_(bit_length) {}
	uint16_t get_bit() { return parser_.get_bit(serialiser_, bit_length_); }

private:
	Parser &parser_;
	Storage::Tape::TapeSerialiser &serialiser_;
	int bit_length_;
};

// 0x100 | the next byte, or 0.
template <typename BitsT> uint16_t read_byte(BitsT &bits) {
	uint16_t byte = 0;
	for(int c = 0; c < 8; c++) {
		const uint16_t bit = bits.get_bit();
		if(!bit) return 0;
		byte = uint16_t((byte << 1) | (bit & 1));
	}
	return 0x100 | byte;
}

template <typename BitsT> bool skip_past_sync(BitsT &bits) {
	uint32_t shift_register = 0;
	while(shift_register != BlockSync) {
		const uint16_t bit = bits.get_bit();
		if(!bit) return false;
		shift_register = (shift_register << 1) | (bit & 1);
	}
	return true;
}
bool skip_past_sync(RecordedBits &bits) { return bits.skip_past_sync(); }

template <typename BitsT> std::optional<Block> read_block(BitsT &bits) {
	if(!skip_past_sync(bits)) return std::nullopt;

	const uint16_t type = read_byte(bits);
	const uint16_t length = read_byte(bits);
	if(!type || !length) return std::nullopt;

	Block block;
	block.type = uint8_t(type);
	const int data_length = (length - 2) & 0xff;
	block.data.reserve(size_t(data_length));
	uint8_t sum = 0;
	for(int c = 0; c < data_length; c++) {
		const uint16_t byte = read_byte(bits);
		if(!byte) return std::nullopt;
		block.data.push_back(uint8_t(byte));
		sum = uint8_t(sum + byte);
	}

	const uint16_t checksum = read_byte(bits);
	if(!checksum) return std::nullopt;
	block.checksum = uint8_t(sum + checksum);
	return block;
}

// `next_block` gives the next block, if any.
template <typename NextBlockT> std::optional<File> read_file(NextBlockT &&next_block) {
	constexpr size_t HeaderLength = 14;
	const auto header = next_block();
	if(!header || header->type != 0 || header->data.size() != HeaderLength) return std::nullopt;

	const auto trimmed = [&](size_t start, size_t length) {
		std::string text(header->data.begin() + std::ptrdiff_t(start),
		                 header->data.begin() + std::ptrdiff_t(start + length));
		text.erase(text.find_last_not_of(' ') + 1);
		return text;
	};

	File file;
	file.name = trimmed(0, 8);
	file.extension = trimmed(8, 3);
	file.type = header->data[11];
	file.value = uint16_t((header->data[12] << 8) | header->data[13]);

	while(const auto block = next_block()) {
		if(block->type != 1) break;
		file.data.insert(file.data.end(), block->data.begin(), block->data.end());
	}
	return file;
}

} // namespace

uint16_t Parser::get_byte(TapeSerialiser &serialiser, int bit_length) {
	PulseBits bits(*this, serialiser, bit_length);
	return read_byte(bits);
}

std::optional<Block> Parser::get_block(TapeSerialiser &serialiser) {
	// Measure without consuming: the measured stretch may hold the block.
	if(!bit_length_) {
		const auto offset = serialiser.get_offset();
		bit_length_ = find_bit_length(serialiser);
		serialiser.set_offset(offset);
	}
	PulseBits bits(*this, serialiser, *bit_length_);
	return read_block(bits);
}

std::optional<File> Parser::get_file(TapeSerialiser &serialiser) {
	return read_file([&] { return get_block(serialiser); });
}

std::optional<Block> Parser::get_block(RecordedBits &bits) { return read_block(bits); }

std::optional<File> Parser::get_file(RecordedBits &bits) {
	return read_file([&] { return read_block(bits); });
}

bool Parser::reads_half_waves_as_bits(int bit_length, Time long_half_wave, Time short_half_wave) {
	// get_bit's own arithmetic: a bit lasts until the half-waves it has summed reach the bit length.
	const float length = float(bit_length) / 1000000.0f;
	const float long_length = long_half_wave.as_float(), short_length = short_half_wave.as_float();
	return long_length >= length && short_length < length && short_length + short_length >= length;
}

// MARK: - RecordedBits.

bool RecordedBits::skip_past_sync() {
	// For every pair of bytes, the shifts (0 to 7) that leave the sync's last byte in the low eight bits:
	// the sync can end in the second byte only after one of those shifts of the two.
	static const auto sync_ends = [] {
		std::array<uint8_t, 65536> ends{};
		for(uint32_t pair = 0; pair < ends.size(); pair++) {
			for(int shift = 0; shift < 8; shift++) {
				if(((pair >> shift) & 0xff) == (BlockSync & 0xff)) ends[pair] |= uint8_t(1 << shift);
			}
		}
		return ends;
	}();

	if(next_ < available_) {
		const size_t first = next_ >> 3, last = (available_ - 1) >> 3;
		// The bits read so far, most recent lowest; those before the first are 0s.
		uint64_t bits = bytes_[first] & (0xff >> (next_ & 7));
		for(size_t byte = first;;) {
			// A window of the 32 bits that end `shift` bits from the byte's end.
			for(uint8_t ends = sync_ends[bits & 0xffff]; ends;) {
				const int shift = 7 - std::countl_zero(ends);
				ends = uint8_t(ends & ~(1 << shift));
				if(uint32_t(bits >> shift) != BlockSync) continue;
				const size_t end = byte * 8 + 7 - size_t(shift);
				if(end >= available_) break;
				next_ = end + 1;
				return true;
			}
			if(++byte > last) break;
			bits = (bits << 8) | bytes_[byte];
		}
	}
	next_ = available_;
	is_at_end_ = true;
	return false;
}

RecordedBits::RecordedBits(std::vector<uint8_t> bytes, uint64_t pulse_limit) : bytes_(std::move(bytes)) {
	// A bit is read only if the tape is not at its end once its last half-wave is taken: that half-wave
	// must come before the limit's. A 0 is one half-wave, a 1 two.
	uint64_t pulses = 0;
	for(const uint8_t byte : bytes_) {
		const uint64_t after = pulses + 8 + uint64_t(std::popcount(byte));
		if(after < pulse_limit) {
			pulses = after;
			available_ += 8;
			continue;
		}
		for(int bit = 7; bit >= 0; bit--) {
			pulses += 1 + ((byte >> bit) & 1);
			if(pulses >= pulse_limit) return;
			++available_;
		}
	}
}

} // namespace Storage::Tape::Thomson
