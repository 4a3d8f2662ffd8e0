#pragma once

#include "ByteRuns.hpp"
#include "storage/tape/Tape.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// UEF files and the blocks the Acorn MOS records, built byte by byte for tests.
namespace AcornTapes {

using Bytes = std::vector<uint8_t>;

using TapeBytes::operator+;

// CRC-16 over 0x1021 from 0, computed bit by bit, as a check on the parser's table.
inline uint16_t crc16(const Bytes &bytes) {
	uint16_t crc = 0;
	for(const uint8_t byte : bytes) {
		crc ^= uint16_t(byte << 8);
		for(int bit = 0; bit < 8; bit++)
			crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
	}
	return crc;
}

inline void put_le(Bytes &bytes, uint32_t value, int count) {
	for(int c = 0; c < count; c++)
		bytes.push_back(uint8_t(value >> (8 * c)));
}

// One block as the MOS writes it: the sync byte 0x2A, the header and its CRC, the data and its CRC.
struct Block {
	std::string name = "GAME";
	uint32_t load_address = 0xffff0e00;
	uint32_t execution_address = 0xffff8023;
	uint16_t number = 0;
	uint8_t flag = 0x80;
	Bytes data;
	bool corrupt_header_crc = false;

	Bytes bytes() const {
		Bytes header(name.begin(), name.end());
		header.push_back(0);
		put_le(header, load_address, 4);
		put_le(header, execution_address, 4);
		put_le(header, number, 2);
		put_le(header, uint32_t(data.size()), 2);
		header.push_back(flag);
		put_le(header, 0, 4);

		const uint16_t header_crc = uint16_t(crc16(header) ^ (corrupt_header_crc ? 1 : 0));
		Bytes result = Bytes{0x2a} + header + Bytes{uint8_t(header_crc >> 8), uint8_t(header_crc)};
		if(!data.empty()) {
			const uint16_t data_crc = crc16(data);
			result = result + data + Bytes{uint8_t(data_crc >> 8), uint8_t(data_crc)};
		}
		return result;
	}
};

inline Bytes uef_header(uint8_t minor = 10, uint8_t major = 0) {
	return Bytes{'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, minor, major};
}

inline Bytes chunk(uint16_t id, const Bytes &body) {
	Bytes result;
	put_le(result, id, 2);
	put_le(result, uint32_t(body.size()), 4);
	return result + body;
}

inline Bytes carrier(uint16_t units) { return chunk(0x0110, Bytes{uint8_t(units), uint8_t(units >> 8)}); }

inline Bytes float_bytes(float value) {
	Bytes result(4);
	static_assert(sizeof(float) == 4);
	__builtin_memcpy(result.data(), &value, 4);
	return result;
}

// A tape of blocks as the MOS saves them: a long lead tone, then each block followed by a short tone.
inline Bytes uef_of(const std::vector<Block> &blocks, const Bytes &prefix = {}) {
	Bytes result = uef_header() + prefix + carrier(2000);
	for(const auto &block : blocks)
		result = result + chunk(0x0100, block.bytes()) + carrier(600);
	return result;
}

// A BASIC program's tokenised form: one line, 10 PRINT, and the end marker.
inline Bytes basic_program() { return Bytes{0x0d, 0x00, 0x0a, 0x07, 0xf1, 0x22, 0x22, 0x0d, 0xff}; }

// The gzip form of `bytes`.
inline Bytes gzipped(const Bytes &bytes) {
	z_stream stream{};
	deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
	Bytes result(deflateBound(&stream, uLong(bytes.size())));
	stream.next_in = const_cast<Bytef *>(bytes.data());
	stream.avail_in = uInt(bytes.size());
	stream.next_out = result.data();
	stream.avail_out = uInt(result.size());
	deflate(&stream, Z_FINISH);
	result.resize(stream.total_out);
	deflateEnd(&stream);
	return result;
}

// `pulses` as a sound card records them: each level change moved to the start of the 44.1kHz sample it
// falls in, from a cassette whose speed wanders by a few percent, so that a cycle of either tone takes
// a varying whole number of samples and no two neighbouring cycles need be alike.
inline std::vector<Storage::Tape::Tape::Pulse> sampled(const std::vector<Storage::Tape::Tape::Pulse> &pulses) {
	std::vector<Storage::Tape::Tape::Pulse> result;
	double time = 0.0;
	uint64_t sample = 0;
	for(const auto &pulse : pulses) {
		time += double(pulse.length.length) / double(pulse.length.clock_rate);
		const auto end = uint64_t((time + 0.004 * std::sin(time * 9.0)) * 44100.0);
		const uint64_t length = end > sample ? end - sample : 1;
		sample += length;
		result.emplace_back(pulse.type, Storage::Time(uint32_t(length), 44100));
	}
	return result;
}

} // namespace AcornTapes
