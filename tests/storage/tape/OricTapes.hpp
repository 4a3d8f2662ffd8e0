#pragma once

#include "storage/tape/PulseFixtures.hpp"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// Oric tapes: ".tap" files as the ROM's files appear in them, and signals built cycle by cycle.
namespace OricTapes {

using Pulse = Storage::Tape::Tape::Pulse;
using Storage::Time;

// One file: lead-in, 0x24, the header (type, auto-run, end and start addresses), name and data.
inline std::vector<uint8_t> tap_file(const std::string &name, uint8_t data_type, uint8_t launch_type, uint16_t start,
                                     const std::vector<uint8_t> &data, size_t syncs = 3) {
	const uint16_t end = uint16_t(start + data.size() - 1);
	// Reserved at its full size first: growing it from the lead-in alone misleads gcc 12's -Warray-bounds
	// about the header's insert once this is inlined.
	std::vector<uint8_t> file;
	file.reserve(syncs + 10 + name.size() + 1 + data.size());
	file.resize(syncs, 0x16);
	file.insert(file.end(), {0x24, 0x00, 0x00, data_type, launch_type, uint8_t(end >> 8), uint8_t(end),
	                         uint8_t(start >> 8), uint8_t(start), 0x00});
	file.insert(file.end(), name.begin(), name.end());
	file.push_back(0x00);
	file.insert(file.end(), data.begin(), data.end());
	return file;
}

// The 13-bit word of a byte: start bit, data from bit 0, odd parity, three stop bits.
inline uint16_t word(uint8_t byte) { return uint16_t((byte << 1) | ((std::popcount(byte) & 1) << 9) | (7 << 10)); }

// A signal of whole cycles, each low for 1/4800 s and then high: at the fast speed a bit is one cycle,
// high for 1/4800 s (1) or 2/4800 s (0); at the slow speed eight short cycles (1) or four long ones (0).
struct Signal {
	std::vector<Pulse> pulses;

	void cycle(uint32_t high) {
		pulses.emplace_back(Pulse::Low, Time(1, 4800));
		pulses.emplace_back(Pulse::High, Time(high, 4800));
	}
	void bit(bool one, bool fast) {
		if(fast) {
			cycle(one ? 1 : 2);
		} else {
			for(int c = 0; c < (one ? 8 : 4); c++)
				cycle(one ? 1 : 4);
		}
	}
	void byte(uint8_t value, bool fast) {
		const uint16_t bits = word(value);
		for(int index = 0; index < 13; index++)
			bit((bits >> index) & 1, fast);
	}

	std::shared_ptr<TapeFixtures::PulseTape> tape() const {
		auto result = std::make_shared<TapeFixtures::PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

} // namespace OricTapes
