#include "storage/tape/parsers/Thomson.hpp"

#include "storage/tape/formats/K7.hpp"
#include "storage/tape/formats/LEP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ThomsonTapes.hpp"

#include <gtest/gtest.h>

using namespace Storage::Tape;
using namespace ThomsonTapes;
using Pulse = Tape::Pulse;
using Storage::Time;
using TapeFixtures::PulseTape;

namespace {

std::shared_ptr<PulseTape> alternating(size_t count, Time first, Time second) {
	auto tape = std::make_shared<PulseTape>();
	for(size_t index = 0; index < count; index++) {
		tape->pulses.emplace_back(index & 1 ? Pulse::Low : Pulse::High, index & 2 ? second : first);
	}
	return tape;
}

// A tape that counts the pulses taken from it, rewinds included.
class CountingTape final : public Tape {
public:
	explicit CountingTape(std::shared_ptr<Tape> tape) : tape_(std::move(tape)) {}
	uint64_t pulses = 0;

	std::unique_ptr<FormatSerialiser> format_serialiser() override {
		return std::make_unique<Serialiser>(tape_->format_serialiser(), pulses);
	}

private:
	class Serialiser final : public FormatSerialiser {
	public:
		Serialiser(std::unique_ptr<FormatSerialiser> serialiser, uint64_t &count)
		    : serialiser_(std::move(serialiser)), count_(count) {}
		Pulse get_next_pulse() override {
			++count_;
			return serialiser_->get_next_pulse();
		}
		void reset() override { serialiser_->reset(); }
		bool is_at_end() const override { return serialiser_->is_at_end(); }

	private:
		std::unique_ptr<FormatSerialiser> serialiser_;
		uint64_t &count_;
	};
	std::shared_ptr<Tape> tape_;
};

} // namespace

TEST(ThomsonParser, BitLengthIsTwoThirdsOfTheLongerHalfWave) {
	struct Case {
		const char *name;
		std::shared_ptr<PulseTape> tape;
		int bit_length;
	};
	const std::vector<Case> cases = {
	    {"1200 baud", alternating(1000, Time(1, 1200), Time(1, 2400)), 555},
	    {"slower", alternating(1000, Time(9, 10000), Time(4, 10000)), 600},
	    {"the tape ends first", alternating(150, Time(1, 1000), Time(1, 2000)), 555},
	    {"only one length", alternating(1000, Time(1, 2000), Time(1, 2000)), 555},
	    {"half-waves out of range", alternating(1000, Time(1, 20000), Time(1, 500)), 555},
	};
	for(const auto &test : cases) {
		auto serialiser = test.tape->serialiser();
		EXPECT_EQ(Thomson::Parser(Pulse::Low).find_bit_length(*serialiser), test.bit_length) << test.name;
	}
}

TEST(ThomsonParser, BitsAreTimedFromAChangeOfLevel) {
	auto tape = std::make_shared<PulseTape>();
	tape->pulses = {
	    {Pulse::Low, Time(1, 1000)},  // At the parser's level: skipped.
	    {Pulse::Zero, Time(1, 100)},  // Silence: skipped.
	    {Pulse::High, Time(1, 1200)}, // 0: one long half-wave.
	    {Pulse::Low, Time(1, 2400)},  // 1: two short ones, back at the level it started from.
	    {Pulse::High, Time(1, 2400)}, {Pulse::Low, Time(1, 1200)}, // 0.
	    {Pulse::High, Time(1, 2400)},                              // The tape ends inside this bit.
	};
	auto serialiser = tape->serialiser();
	Thomson::Parser parser(Pulse::Low);
	EXPECT_EQ(parser.get_bit(*serialiser, 555), 0x100);
	EXPECT_EQ(parser.level(), Pulse::High);
	EXPECT_EQ(parser.get_bit(*serialiser, 555), 0x101);
	EXPECT_EQ(parser.level(), Pulse::High);
	EXPECT_EQ(parser.get_bit(*serialiser, 555), 0x100);
	EXPECT_EQ(parser.get_bit(*serialiser, 555), 0);
	EXPECT_EQ(parser.get_bit(*serialiser, 555), 0);
}

TEST(ThomsonParser, BlocksAndFilesFromARecording) {
	TemporaryDirectory directory;
	std::vector<uint8_t> program(300);
	for(size_t index = 0; index < program.size(); index++)
		program[index] = uint8_t(index * 7);

	auto broken = block(0x01, {1, 2, 3});
	broken.back() = uint8_t(broken.back() + 0x10);
	const auto bytes = file("GAME", "BAS", 0x00, program) + header("SHORT", "BIN", 2) + block(0x01, {9}) +
	                   block(0xff, {}) + block(0x07, {}) + broken + file("EMPTY", "", 0x02, {});
	K7 tape(directory.write("tape.k7", bytes).string());
	auto serialiser = tape.serialiser();
	Thomson::Parser parser(Pulse::Low);

	const auto game = parser.get_file(*serialiser);
	ASSERT_TRUE(game);
	EXPECT_EQ(game->name, "GAME");
	EXPECT_EQ(game->extension, "BAS");
	EXPECT_EQ(game->type, 0);
	EXPECT_EQ(game->data, program);

	// Header, data and end block read one by one.
	const auto header_block = parser.get_block(*serialiser);
	ASSERT_TRUE(header_block);
	EXPECT_EQ(header_block->type, 0x00);
	EXPECT_EQ(header_block->data.size(), 14u);
	EXPECT_EQ(header_block->checksum, 0);
	const auto data_block = parser.get_block(*serialiser);
	ASSERT_TRUE(data_block);
	EXPECT_EQ(data_block->data, std::vector<uint8_t>{9});
	EXPECT_EQ(parser.get_block(*serialiser)->type, 0xff);

	// A block of no data; a block with a bad checksum is still a block.
	const auto empty = parser.get_block(*serialiser);
	ASSERT_TRUE(empty);
	EXPECT_EQ(empty->type, 0x07);
	EXPECT_TRUE(empty->data.empty());
	EXPECT_EQ(empty->checksum, 0);
	const auto bad = parser.get_block(*serialiser);
	ASSERT_TRUE(bad);
	EXPECT_EQ(bad->data, (std::vector<uint8_t>{1, 2, 3}));
	EXPECT_EQ(bad->checksum, 0x10);

	// A header straight followed by the end block is a file with no data.
	const auto last = parser.get_file(*serialiser);
	ASSERT_TRUE(last);
	EXPECT_EQ(last->name, "EMPTY");
	EXPECT_EQ(last->extension, "");
	EXPECT_EQ(last->type, 2);
	EXPECT_TRUE(last->data.empty());

	EXPECT_FALSE(parser.get_block(*serialiser));
	EXPECT_TRUE(serialiser->is_at_end());
}

TEST(ThomsonParser, NoFileWithoutAFourteenByteHeader) {
	TemporaryDirectory directory;
	std::vector<uint8_t> short_header(13, 'A');
	const std::vector<std::vector<uint8_t>> tapes = {
	    block(0x00, short_header) + block(0x01, {1}) + block(0xff, {}),
	    block(0x01, {1}) + block(0xff, {}),
	};
	for(const auto &bytes : tapes) {
		K7 tape(directory.write("tape.k7", bytes).string());
		auto serialiser = tape.serialiser();
		EXPECT_FALSE(Thomson::Parser(Pulse::Low).get_file(*serialiser));
	}
}

TEST(ThomsonParser, ARecordingAtLEPResolutionReads) {
	// A header and end block as a recorder would sample them: bits of 850 or 2 x 400 microseconds.
	TemporaryDirectory directory;
	std::vector<uint8_t> samples;
	int8_t level = 1;
	const auto half_wave = [&](int units) {
		level = int8_t(-level);
		samples.push_back(uint8_t(int8_t(level * units)));
	};
	const auto bytes = std::vector<uint8_t>(16, 0x01) + header("LEP", "", 0x00) + block(0xff, {});
	for(const uint8_t byte : bytes) {
		for(int bit = 7; bit >= 0; bit--) {
			if((byte >> bit) & 1) {
				half_wave(8);
				half_wave(8);
			} else {
				half_wave(17);
			}
		}
	}
	samples.push_back(0x7f);

	LEP tape(directory.write("tape.lep", samples).string());
	auto serialiser = tape.serialiser();
	Thomson::Parser parser(Pulse::Low);
	const auto file = parser.get_file(*serialiser);
	ASSERT_TRUE(file);
	EXPECT_EQ(file->name, "LEP");
}

TEST(ThomsonParser, ReadingBlocksDoesNotReplayTheTape) {
	// Three hundred short blocks: every block read must not go back over the tape already read.
	TemporaryDirectory directory;
	std::vector<uint8_t> bytes;
	for(int index = 0; index < 300; index++)
		bytes = bytes + block(0x01, {uint8_t(index)});
	auto counting = std::make_shared<CountingTape>(std::make_shared<K7>(directory.write("tape.k7", bytes).string()));

	size_t blocks = 0;
	{
		auto serialiser = counting->serialiser();
		Thomson::Parser parser(Pulse::Low);
		while(const auto block = parser.get_block(*serialiser)) {
			EXPECT_EQ(block->data, std::vector<uint8_t>{uint8_t(blocks)});
			++blocks;
		}
	}
	EXPECT_EQ(blocks, 300u);

	auto whole = counting->serialiser();
	uint64_t length = 0;
	while(!whole->is_at_end()) {
		whole->get_next_pulse();
		++length;
	}
	EXPECT_LT(counting->pulses - length, length * 2);
}
