/*
 * Converts between bytes and five-bit groups: encoding packs four ten-bit codes into five bytes,
 * and decoding looks each group up in an inverse table built at compile time.
 */
#include "storage/disk/encodings/CommodoreGCR.hpp"

#include <array>
#include <cstddef>

using namespace Storage::Encodings;

namespace {

constexpr std::array<int8_t, 32> group_to_nibble = [] {
	std::array<int8_t, 32> result{};
	// Groups that no nibble uses keep -1, which decoding detects by its sign.
	for(auto &entry : result)
		entry = -1;
	for(int nibble = 0; nibble < 16; nibble++)
		result[CommodoreGCR::nibble_to_group[nibble]] = int8_t(nibble);
	return result;
}();

constexpr unsigned ten_bit_code(uint8_t byte) {
	return unsigned(CommodoreGCR::nibble_to_group[byte >> 4] << 5) | CommodoreGCR::nibble_to_group[byte & 0xf];
}

} // namespace

void CommodoreGCR::encode_block(uint8_t *destination, const uint8_t source[4]) {
	const unsigned c0 = ten_bit_code(source[0]);
	const unsigned c1 = ten_bit_code(source[1]);
	const unsigned c2 = ten_bit_code(source[2]);
	const unsigned c3 = ten_bit_code(source[3]);

	// Four zero bytes each code as 0x14a, giving 0x52, 0x94, 0xa5, 0x29, 0x4a.
	destination[0] = uint8_t(c0 >> 2);
	destination[1] = uint8_t(((c0 & 0x03) << 6) | (c1 >> 4));
	destination[2] = uint8_t(((c1 & 0x0f) << 4) | (c2 >> 6));
	destination[3] = uint8_t(((c2 & 0x3f) << 2) | (c3 >> 8));
	destination[4] = uint8_t(c3 & 0xff);
}

int CommodoreGCR::decode_ten_bits(int ten_bits) {
	const int low = group_to_nibble[size_t(ten_bits & 0x1f)];
	const int high = group_to_nibble[size_t((ten_bits >> 5) & 0x1f)];

	// An invalid group decodes as all ones in every bit from its own nibble upwards.
	const int low_part = low < 0 ? -1 : low;
	// -16 has its low four bits clear, so a valid low nibble survives the OR: low 5 gives -11, low
	// byte 0xf5. Any invalid group makes the result negative.
	const int high_part = high < 0 ? -16 : (high << 4);
	return low_part | high_part;
}
