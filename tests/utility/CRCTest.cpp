#include "utility/CRC.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>
#include <vector>

TEST(CRC, CCITTCheckValueAndTable) {
	// The published check value of this arithmetic: the CRC of the ASCII digits 1 to 9.
	constexpr std::string_view digits = "123456789";
	EXPECT_EQ(CRC::CCITT::crc_of(digits), 0x29b1);

	EXPECT_EQ(CRC::CCITT::table_entry(0), 0x0000);
	EXPECT_EQ(CRC::CCITT::table_entry(1), 0x1021);
	EXPECT_EQ(CRC::CCITT::table_entry(255), 0x1ef0);

	CRC::CCITT crc;
	EXPECT_EQ(crc.get_value(), 0xffff);
	crc.add(0x12);
	crc.set_value(0xffff);
	crc.add(uint8_t('1'));
	crc.reset();
	crc.add(digits);
	EXPECT_EQ(crc.get_value(), 0x29b1);
}

TEST(CRC, CCITTMarkPresets) {
	// The values that floppy controllers load on recognising each address mark.
	const struct {
		std::vector<uint8_t> bytes;
		uint16_t preset;
	} cases[] = {
	    {{0xa1, 0xa1, 0xa1}, 0xcdb4}, {{0xfc}, 0xcf63}, {{0xfe}, 0xef21}, {{0xfb}, 0xbf84}, {{0xf8}, 0x8fe7},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(CRC::CCITT::crc_of(test.bytes), test.preset);
	}
}

TEST(CRC, FieldFollowedByItsCRCLeavesZero) {
	CRC::CCITT crc;
	crc.set_value(0xef21);
	const uint8_t id[] = {0x01, 0x00, 0x03, 0x02};
	crc.add(id, sizeof(id));
	const uint16_t value = crc.get_value();
	crc.add(uint8_t(value >> 8));
	crc.add(uint8_t(value));
	EXPECT_EQ(crc.get_value(), 0);
}

TEST(CRC, ReflectedGeneratorMatchesZlib) {
	// The generator's other bit order, in the form zip files use, against an independent implementation.
	using CRC32 = CRC::Generator<uint32_t, 0xedb88320, 0xffffffff, 0xffffffff, true>;
	std::vector<uint8_t> data(1000);
	for(size_t c = 0; c < data.size(); c++)
		data[c] = uint8_t(c * 7 + (c >> 3));
	EXPECT_EQ(CRC32::crc_of(data), crc32(0, data.data(), uInt(data.size())));
	EXPECT_EQ(CRC32::crc_of(std::string_view("123456789")), 0xcbf43926u);
}
