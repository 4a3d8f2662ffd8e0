#pragma once

#include "storage/Time.hpp"

#include <cstdint>

// The group-coded recording of the Commodore 1540/1541: each nibble is recorded as five bits chosen
// so that no more than two zeros ever follow one another, which keeps the drive's clock recovery
// fed. Sync runs, block framing and checksums belong to the drive and the image formats.
namespace Storage::Encodings::CommodoreGCR {

// The length of a bit in each of the drive's four speed zones: the drive's bit clock is its 16 MHz
// crystal divided by 4 x (16 - zone), so zone 3 (the outer tracks) has the shortest bits, 3.25 µs.
constexpr Storage::Time length_of_a_bit_in_time_zone(unsigned zone) { return Storage::Time(16 - zone, 4'000'000); }

// The five-bit group recorded for each nibble.
constexpr uint8_t nibble_to_group[16] = {
    0x0a, 0x0b, 0x12, 0x13, 0x0e, 0x0f, 0x16, 0x17, 0x09, 0x19, 0x1a, 0x1b, 0x0d, 0x1d, 0x1e, 0x15,
};

// Codes four bytes as the forty bits of their eight groups, most significant first, in five bytes.
void encode_block(uint8_t *destination, const uint8_t source[4]);

// Decodes ten recorded bits: bits 5-9 are the high group, bits 0-4 the low. An invalid low group
// sets every bit of the result (so its low byte reads 0xff); an invalid high group alone sets every
// bit above the low nibble.
int decode_ten_bits(int ten_bits);

} // namespace Storage::Encodings::CommodoreGCR
