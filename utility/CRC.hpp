#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ranges>

namespace CRC {

// A table-driven CRC register of any width up to 64 bits. The table is built at compile time, one
// entry per byte value: the CRC of that byte shifted into a zero register. Non-reflected generators
// process the most significant bit first; reflected ones the least significant first (as the CRC-32
// of zip files does), with the polynomial given bit-reversed.
template <typename IntType, IntType polynomial, IntType reset_value, IntType output_xor, bool reflect> class Generator {
public:
	static_assert(std::numeric_limits<IntType>::is_integer && !std::numeric_limits<IntType>::is_signed,
	              "a CRC register is an unsigned integer");
	static constexpr int bits = std::numeric_limits<IntType>::digits;
	static_assert(bits >= 8, "the table takes one byte per step");

	constexpr Generator() = default;

	constexpr void add(uint8_t byte) {
		if constexpr(reflect) {
			value_ = IntType((value_ >> 8) ^ table_[(value_ ^ byte) & 0xff]);
		} else {
			value_ = IntType((value_ << 8) ^ table_[((value_ >> (bits - 8)) ^ byte) & 0xff]);
		}
	}

	constexpr void add(const uint8_t *data, size_t size) {
		for(size_t c = 0; c < size; c++)
			add(data[c]);
	}

	template <std::ranges::range Collection> constexpr void add(const Collection &collection) {
		for(const auto byte : collection)
			add(uint8_t(byte));
	}

	constexpr IntType get_value() const { return IntType(value_ ^ output_xor); }
	constexpr void set_value(IntType value) { value_ = value; }
	constexpr void reset() { value_ = reset_value; }

	// The CRC of a whole buffer, from the reset value.
	template <std::ranges::range Collection> static constexpr IntType crc_of(const Collection &collection) {
		Generator generator;
		generator.add(collection);
		return generator.get_value();
	}

	static constexpr IntType table_entry(uint8_t index) { return table_[index]; }

private:
	static constexpr std::array<IntType, 256> make_table() {
		std::array<IntType, 256> table{};
		for(int byte = 0; byte < 256; byte++) {
			IntType value;
			if constexpr(reflect) {
				value = IntType(byte);
				for(int bit = 0; bit < 8; bit++) {
					value = (value & 1) ? IntType((value >> 1) ^ polynomial) : IntType(value >> 1);
				}
			} else {
				value = IntType(IntType(byte) << (bits - 8));
				for(int bit = 0; bit < 8; bit++) {
					const bool top = (value >> (bits - 1)) & 1;
					value = IntType(value << 1);
					if(top) value ^= polynomial;
				}
			}
			table[size_t(byte)] = value;
		}
		return table;
	}

	static constexpr std::array<IntType, 256> table_ = make_table();
	IntType value_ = reset_value;
};

// The 16-bit CRC of IBM-style floppy address and data fields: polynomial 0x1021, most significant
// bit first, preset to 0xFFFF, no final XOR.
using CCITT = Generator<uint16_t, 0x1021, 0xffff, 0x0000, false>;

} // namespace CRC
