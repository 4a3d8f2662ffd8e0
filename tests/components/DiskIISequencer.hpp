#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

// A Disk II sequencer ROM for tests and benchmarks, written out from its logic.
namespace DiskIISequencer {

// Sequencer actions.
constexpr uint8_t Clear = 0, Hold = 8, ShiftLeft0 = 9, ShiftRight = 10, Load = 11, ShiftLeft1 = 13;

// The sequencer, in the card's internal address order: bits 7-4 the sequence, 3 Q7, 2 Q6, 1 the
// data register's top bit, 0 set while no pulse is seen.
//
// Reading: eight cycles make a bit cell. With the register not yet full, sequence s (0-10) counts s + 1
// cycles since the last 1 was taken. A pulse from the third cycle on is a 1, shifted in; twelve cycles
// without a pulse make a 0, and the count goes on as if a 1 had come at the eighth.
//
// Once the register is full its byte must stay there long enough for a program's polling loop (seven
// processor cycles, fourteen of these) to see it, as the card's latch does: it holds until the bit
// after the next byte's leading 1 arrives, about two bit cells. So a full register waits in sequence 3,
// taking no 0s (the zeros of a sync byte vanish), for the leading 1. From that pulse sequences 1, 2, 4-12
// count the cycles since it, holding the register, until the second bit is known: a pulse from the third
// cycle on, after which 13 and 14 wait two more cycles and clear the register, and 11 and 12 (now read
// with the register empty) shift in the leading 1 and the second; or twelve cycles without one, when the
// register is cleared at once and 13 and 14 shift in the leading 1 and a 0. Either way the count then
// goes on where it would have been.
//
// Sensing write protection: shift it right into the register, every cycle, in sequence 6. Writing
// begins from sensing (Q6 on, then Q7 on), so its first load comes on the second cycle after the switch:
// a program that turns Q7 on by storing its first byte has that byte loaded within the next processor
// cycle, and can time every later byte from it.
// Writing: the sequence's low three bits count the cell's cycles, its top bit is the write signal, which
// toggles at the start of a cell whose bit (the register's top bit) is 1; on the cell's last cycle the
// register shifts, or loads from the bus while Q6 is on.
inline std::array<uint8_t, 256> rom() {
	std::array<uint8_t, 256> table{};
	const auto entry = [](int next, uint8_t action) { return uint8_t((next << 4) | action); };

	// The sequence that counts k (1-11) cycles since a full register's leading 1, and the two that follow a
	// second 1.
	constexpr int held[12] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	constexpr int SecondOne = 13, Clearing = 14;
	// With the register empty again: the leading 1 then a 1 (11, 12) or the leading 1 then a 0 (13, 14).
	constexpr int ShiftLeading = 11, ShiftSecondOne = 12, ShiftLeadingBeforeZero = 13, ShiftSecondZero = 14;
	constexpr int Waiting = 3;
	constexpr int SenseSequence = 6;

	for(int address = 0; address < 256; address++) {
		const int sequence = address >> 4;
		const bool q7 = address & 8, q6 = address & 4, byte_ready = address & 2, pulse = !(address & 1);
		uint8_t &out = table[size_t(address)];

		if(q7) {
			const int count = sequence & 7;
			const int level = (sequence >> 3) ^ ((count == 0 && byte_ready) ? 1 : 0);
			out = entry((level << 3) | ((count + 1) & 7), count == 7 ? (q6 ? Load : ShiftLeft0) : Hold);
		} else if(q6) {
			out = entry(SenseSequence, ShiftRight);
		} else if(!byte_ready) {
			// Counting towards the next bit, or shifting in a held byte's successor's first two bits.
			const int since = sequence + 1;
			if(sequence == ShiftLeading) {
				out = entry(ShiftSecondOne, ShiftLeft1);
			} else if(sequence == ShiftSecondOne) {
				// Five cycles after the second 1: sequence 4 counts five.
				out = entry(4, ShiftLeft1);
			} else if(sequence == ShiftLeadingBeforeZero) {
				out = entry(ShiftSecondZero, ShiftLeft1);
			} else if(sequence == ShiftSecondZero) {
				// Six cycles after the 1 the 0 stood for.
				out = entry(5, ShiftLeft0);
			} else if(sequence > ShiftSecondZero) {
				out = entry(0, Hold);
			} else if(pulse && since >= 3) {
				out = entry(0, ShiftLeft1);
			} else if(since < 11) {
				out = entry(since, Hold);
			} else {
				out = entry(3, ShiftLeft0);
			}
		} else if(sequence == 0) {
			// Just full, by a 1 whose pulse may still be seen.
			out = entry(Waiting, Hold);
		} else if(sequence == Waiting) {
			out = pulse ? entry(held[1], Hold) : entry(Waiting, Hold);
		} else if(sequence == SecondOne) {
			out = entry(Clearing, Hold);
		} else if(sequence == Clearing) {
			out = entry(ShiftLeading, Clear);
		} else {
			const int since = int(std::find(std::begin(held), std::end(held), sequence) - std::begin(held));
			if(since == 12) {
				out = entry(Waiting, Hold);
			} else if(pulse && since >= 3) {
				out = entry(SecondOne, Hold);
			} else if(since < 11) {
				out = entry(held[since + 1], Hold);
			} else {
				out = entry(ShiftLeadingBeforeZero, Clear);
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
