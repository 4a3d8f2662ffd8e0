#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A Disk II sequencer ROM for tests and benchmarks, written out from its logic.
namespace DiskIISequencer {

// Sequencer actions.
constexpr uint8_t Clear = 0, Hold = 8, ShiftLeft0 = 9, ShiftRight = 10, Load = 11, ShiftLeft1 = 13;

// The sequencer, in the card's internal address order: bits 7-4 the sequence, 3 Q7, 2 Q6, 1 the
// data register's top bit, 0 set while no pulse is seen.
//
// Reading: eight cycles make a bit cell. Sequence s (0-10) counts s + 1 cycles since the last 1 was
// taken. A pulse from the third cycle on is a 1: shifted in, or, with a whole byte waiting in the
// register, the register cleared and the 1 shifted in by sequence 11 in the next cycle. Twelve cycles
// without a pulse make a 0, and the count goes on as if a 1 had come at the eighth. A byte waiting in
// the register takes no 0s, so the zeros of a sync byte vanish: the count waits for the next pulse.
// Sensing write protection: shift it right into the register, every cycle.
// Writing: the sequence's low three bits count the cell's cycles, its top bit is the write signal, which
// toggles at the start of a cell whose bit (the register's top bit) is 1; on the cell's last cycle the
// register shifts, or loads from the bus while Q6 is on.
inline std::array<uint8_t, 256> rom() {
	std::array<uint8_t, 256> table{};
	const auto entry = [](int next, uint8_t action) { return uint8_t((next << 4) | action); };
	for(int address = 0; address < 256; address++) {
		const int sequence = address >> 4;
		const bool q7 = address & 8, q6 = address & 4, byte_ready = address & 2, pulse = !(address & 1);
		uint8_t &out = table[size_t(address)];

		if(q7) {
			const int count = sequence & 7;
			const int level = (sequence >> 3) ^ ((count == 0 && byte_ready) ? 1 : 0);
			out = entry((level << 3) | ((count + 1) & 7), count == 7 ? (q6 ? Load : ShiftLeft0) : Hold);
		} else if(q6) {
			out = entry(sequence, ShiftRight);
		} else if(sequence == 11) {
			out = entry(1, ShiftLeft1);
		} else if(sequence > 11) {
			out = entry(0, Hold);
		} else {
			const int since = sequence + 1;
			if(pulse && since >= 3) {
				out = byte_ready ? entry(11, Clear) : entry(0, ShiftLeft1);
			} else if(since < 11) {
				out = entry(since, Hold);
			} else {
				out = byte_ready ? entry(10, Hold) : entry(3, ShiftLeft0);
			}
		}
	}
	return table;
}

// The ROM as dumped from a card, in either of the two dump layouts; the one whose first byte is 0x18
// keeps each byte as it is, the other has the sequence bits of every byte reversed.
inline std::vector<uint8_t> dumped(const std::array<uint8_t, 256> &table, bool first_layout) {
	std::vector<uint8_t> image(256);
	for(size_t source = 0; source < 256; source++) {
		const auto bit = [source](int from, int to) { return ((source >> from) & 1) << to; };
		if(first_layout) {
			image[source] = table[(source & 0xce) | bit(0, 5) | bit(5, 4) | bit(4, 0)];
		} else {
			const uint8_t value = table[(source & 0x4e) | bit(5, 7) | bit(0, 5) | bit(7, 4) | bit(4, 0)];
			image[source] = uint8_t((value & 0x0f) | ((value & 0x10) << 3) | ((value & 0x80) >> 3) |
			                        ((value & 0x20) << 1) | ((value & 0x40) >> 1));
		}
	}
	return image;
}

} // namespace DiskIISequencer
