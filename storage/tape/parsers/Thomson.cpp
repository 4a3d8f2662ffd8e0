#include "storage/tape/parsers/Thomson.hpp"

#include <algorithm>
#include <cmath>

using namespace Storage::Tape::Thomson;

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

uint16_t Parser::get_byte(TapeSerialiser &serialiser, int bit_length) {
	uint16_t byte = 0;
	for(int c = 0; c < 8; c++) {
		const uint16_t bit = get_bit(serialiser, bit_length);
		if(!bit) return 0;
		byte = uint16_t((byte << 1) | (bit & 1));
	}
	return 0x100 | byte;
}

std::optional<Block> Parser::get_block(TapeSerialiser &serialiser) {
	// Measure without consuming: the measured stretch may hold the block.
	if(!bit_length_) {
		const auto offset = serialiser.get_offset();
		bit_length_ = find_bit_length(serialiser);
		serialiser.set_offset(offset);
	}
	const int bit_length = *bit_length_;

	uint32_t shift_register = 0;
	while(shift_register != BlockSync) {
		const uint16_t bit = get_bit(serialiser, bit_length);
		if(!bit) return std::nullopt;
		shift_register = (shift_register << 1) | (bit & 1);
	}

	const uint16_t type = get_byte(serialiser, bit_length);
	const uint16_t length = get_byte(serialiser, bit_length);
	if(!type || !length) return std::nullopt;

	Block block;
	block.type = uint8_t(type);
	const int data_length = (length - 2) & 0xff;
	block.data.reserve(size_t(data_length));
	uint8_t sum = 0;
	for(int c = 0; c < data_length; c++) {
		const uint16_t byte = get_byte(serialiser, bit_length);
		if(!byte) return std::nullopt;
		block.data.push_back(uint8_t(byte));
		sum = uint8_t(sum + byte);
	}

	const uint16_t checksum = get_byte(serialiser, bit_length);
	if(!checksum) return std::nullopt;
	block.checksum = uint8_t(sum + checksum);
	return block;
}

std::optional<File> Parser::get_file(TapeSerialiser &serialiser) {
	constexpr size_t HeaderLength = 14;
	const auto header = get_block(serialiser);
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

	while(const auto block = get_block(serialiser)) {
		if(block->type != 1) break;
		file.data.insert(file.data.end(), block->data.begin(), block->data.end());
	}
	return file;
}
