/*
 * Turns bytes and address marks into cells with an encoder, then feeds those cells one at a time
 * to a Shifter and compares the tokens, bytes and checksum that come out. The encoder appends to a
 * BitString that it was given, and the Shifter updates a CRC object that it was given, so the
 * tests inspect both from outside. The last test leaves the Shifter out and checks the cells
 * themselves, including fuzzy bits and deliberately wrong CRCs.
 */
#include "storage/disk/encodings/MFM/Shifter.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Storage::Encodings::MFM;
using Token = Shifter::Token;

namespace {

struct Reading {
	std::vector<Token> tokens;
	std::vector<uint8_t> bytes; // The byte of each token.
};

// Polls after every cell, since a token shows up with the cell that completes it and is gone by
// the next. The shifter keeps its settings and framing between calls, so callers set the density
// and sync handling first.
Reading feed(Shifter &shifter, const std::vector<bool> &bits) {
	Reading reading;
	for(const bool bit : bits) {
		shifter.add_input_bit(bit);
		if(shifter.get_token() != Token::None) {
			reading.tokens.push_back(shifter.get_token());
			reading.bytes.push_back(shifter.get_byte());
		}
	}
	return reading;
}

// Spells out raw cells, clock and data alike, sixteen to a value and highest bit first, which is
// the order in which they pass the head.
std::vector<bool> cells(std::initializer_list<uint16_t> values) {
	std::vector<bool> bits;
	for(const auto value : values) {
		for(int bit = 15; bit >= 0; bit--)
			bits.push_back((value >> bit) & 1);
	}
	return bits;
}

} // namespace

TEST(MFMShifter, IDFieldTokensAndCRCInBothDensities) {
	for(const bool is_mfm : {false, true}) {
		Storage::Disk::BitString bits;
		auto encoder = is_mfm ? GetMFMEncoder(bits) : GetFMEncoder(bits);
		encoder->add_bytes(2, 0xff);
		encoder->add_ID_address_mark();
		for(const uint8_t byte : {0x27, 0x01, 0x09, 0x02})
			encoder->add_byte(byte);
		encoder->add_crc(false);

		CRC::CCITT crc;
		Shifter shifter(&crc);
		shifter.set_is_mfm(is_mfm);
		const auto reading = feed(shifter, bits);

		// An MFM mark takes four tokens, three syncs and then the mark itself, where an FM mark is
		// a single token. With two bytes before it, four ID bytes and two CRC bytes after it, that
		// makes 12 tokens against 9.
		const std::vector<Token> expected_mfm = {Token::Byte, Token::Byte, Token::Sync, Token::Sync,
		                                         Token::Sync, Token::ID,   Token::Byte, Token::Byte,
		                                         Token::Byte, Token::Byte, Token::Byte, Token::Byte};
		const std::vector<Token> expected_fm = {Token::Byte, Token::Byte, Token::ID,   Token::Byte, Token::Byte,
		                                        Token::Byte, Token::Byte, Token::Byte, Token::Byte};
		EXPECT_EQ(reading.tokens, is_mfm ? expected_mfm : expected_fm) << is_mfm;
		// The last six bytes are the four of the ID field and its CRC, so this range stops two
		// short of the end.
		EXPECT_EQ(std::vector<uint8_t>(reading.bytes.end() - 6, reading.bytes.end() - 2),
		          (std::vector<uint8_t>{0x27, 0x01, 0x09, 0x02}));
		// Running a CRC over a field and then over its own stored CRC leaves zero, so this also
		// shows that the shifter restarted the sum at the mark and not at the leading 0xff bytes.
		EXPECT_EQ(crc.get_value(), 0) << is_mfm;
	}
}

TEST(MFMShifter, MarksOfEachKind) {
	const struct {
		bool is_mfm;
		void (Encoder::*mark)();
		Token token;
	} cases[] = {
	    {false, &Encoder::add_index_address_mark, Token::Index},
	    {false, &Encoder::add_data_address_mark, Token::Data},
	    {false, &Encoder::add_deleted_data_address_mark, Token::DeletedData},
	    {true, &Encoder::add_index_address_mark, Token::Index},
	    {true, &Encoder::add_data_address_mark, Token::Data},
	    {true, &Encoder::add_deleted_data_address_mark, Token::DeletedData},
	};
	for(const auto &test : cases) {
		Storage::Disk::BitString bits;
		auto encoder = test.is_mfm ? GetMFMEncoder(bits) : GetFMEncoder(bits);
		encoder->add_bytes(4, 0x00);
		(encoder.get()->*test.mark)();
		encoder->add_byte(0x55);
		encoder->add_crc(false);

		CRC::CCITT crc;
		Shifter checking(&crc);
		checking.set_is_mfm(test.is_mfm);
		const auto reading = feed(checking, bits);

		ASSERT_GE(reading.tokens.size(), 4u);
		// Counted from the end, because the number of tokens before the mark depends on the
		// density: the last four are the mark, 0x55 and two CRC bytes.
		EXPECT_EQ(reading.tokens[reading.tokens.size() - 4], test.token) << int(test.token) << test.is_mfm;
		EXPECT_EQ(crc.get_value(), 0) << int(test.token) << test.is_mfm;
		if(test.is_mfm) {
			EXPECT_EQ(reading.tokens[reading.tokens.size() - 5], Token::Sync);
		}
	}
}

TEST(MFMShifter, SyncsIgnoredWhileReadingAndOddBytesAfterSyncs) {
	// Inside a field's data, a sync pattern is just cells: bytes keep their sixteen-cell framing.
	Shifter reading;
	reading.set_is_mfm(true);
	reading.set_should_obey_syncs(false);
	// The data cells are the second of each pair, so 0x4489 reads as 0xa1 and 0x5554 as 0xfe. With
	// syncs obeyed, that 0xfe would be an ID mark; here it has to stay a plain byte.
	const auto in_data = feed(reading, cells({0xaaaa, 0x4489, 0x4489, 0x5554}));
	EXPECT_EQ(in_data.tokens, (std::vector<Token>{Token::Byte, Token::Byte, Token::Byte, Token::Byte}));
	EXPECT_EQ(in_data.bytes[1], 0xa1);

	// A byte other than a mark after a sync is a plain byte, and clears the wait for a mark.
	Shifter scanning;
	scanning.set_is_mfm(true);
	Storage::Disk::BitString bits;
	auto encoder = GetMFMEncoder(bits);
	encoder->output_short(MFMSync);
	encoder->add_byte(0x12);
	// 0xfe directly after a sync would be an ID mark, but 0x12 has come between them.
	encoder->add_byte(0xfe);
	const auto after_sync = feed(scanning, bits);
	EXPECT_EQ(after_sync.tokens, (std::vector<Token>{Token::Sync, Token::Byte, Token::Byte}));
	EXPECT_EQ(after_sync.bytes[1], 0x12);
	EXPECT_EQ(after_sync.bytes[2], 0xfe);
}

TEST(MFMEncoder, CellsFuzzyBitsAndBadCRCs) {
	Storage::Disk::BitString bits, fuzzy;
	auto encoder = GetMFMEncoder(bits, &fuzzy);
	encoder->add_byte(0x00);
	encoder->add_byte(0x4e);
	// The cells of 0x4e start after the 16 of 0x00. A clock is set only between two zero data
	// bits, so data 0,1,0,0,1,1,1,0 following a 0 gives the pairs 10 01 00 10 01 01 01 00, which
	// is 0x9254.
	EXPECT_EQ(std::vector<bool>(bits.begin() + 16, bits.end()), cells({0x9254}));
	EXPECT_TRUE(fuzzy.empty()) << "nothing fuzzy yet";

	// A fuzzy data bit reads 0 in the data and is marked in the level-filled fuzzy vector.
	encoder->add_byte(0xff, 0x08);
	ASSERT_EQ(fuzzy.size(), bits.size());
	EXPECT_EQ(std::count(fuzzy.begin(), fuzzy.end(), true), 1);
	// The third byte starts at cell 32, and data bit n sits at offset 15 - 2n within its byte, so
	// bit 3 (mask 0x08) is cell 41.
	EXPECT_TRUE(fuzzy[32 + 15 - 6]);
	EXPECT_FALSE(bits[32 + 15 - 6]);

	// In FM every clock cell is set; a deliberately bad CRC differs in its lowest bit only.
	Storage::Disk::BitString good, bad;
	auto good_encoder = GetFMEncoder(good);
	auto bad_encoder = GetFMEncoder(bad);
	for(auto *fm : {good_encoder.get(), bad_encoder.get()}) {
		fm->add_ID_address_mark();
		fm->add_byte(0x01);
	}
	good_encoder->add_crc(false);
	bad_encoder->add_crc(true);
	ASSERT_EQ(good.size(), bad.size());
	for(size_t c = 0; c < good.size(); c++) {
		EXPECT_EQ(good[c] != bad[c], c == good.size() - 1) << c;
		// The first sixteen cells are the address mark, which leaves out some clocks so that it
		// can't be mistaken for data; even cells after it are clocks.
		if(c >= 16 && !(c & 1)) {
			EXPECT_TRUE(good[c]) << "clock cell " << c;
		}
	}
}
