#include "storage/tape/parsers/Thomson.hpp"

#include "storage/tape/BudgetedTape.hpp"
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

namespace {

// What a reading makes of a tape, in order: every file found while the tape lasts, then, after a
// rewind, the first block. The way the media analyser reads one.
std::string reading(auto &&is_at_end, auto &&get_file, auto &&reset, auto &&get_block) {
	std::string log;
	const auto bytes = [&](const std::vector<uint8_t> &data) {
		for(const uint8_t byte : data)
			log += std::to_string(byte) + ",";
	};
	while(!is_at_end()) {
		const auto file = get_file();
		if(!file) {
			log += "-;";
			continue;
		}
		log += "file " + file->name + "." + file->extension + " " + std::to_string(file->type) + " " +
		       std::to_string(file->value) + ":";
		bytes(file->data);
		log += ";";
	}
	reset();
	if(const auto block = get_block()) {
		log += "block " + std::to_string(block->type) + " " + std::to_string(block->checksum) + ":";
		bytes(block->data);
	}
	return log;
}

} // namespace

TEST(ThomsonParser, RecordedBitsReadAsTheirHalfWavesDo) {
	// The bits of a ".k7" file's bytes, read without their pulses, against the same tape played through
	// a budget: through a whole reading, with the budget ending anywhere, inside a bit or between two.
	TemporaryDirectory directory;
	std::vector<uint8_t> noise(600);
	uint32_t seed = 0x2545f491;
	for(auto &byte : noise) {
		seed = seed * 1664525 + 1013904223;
		byte = uint8_t(seed >> 24);
	}
	// A file three bits out of step with the bytes that carry it, each block after the end of a lead-in.
	const std::vector<uint8_t> lead_in = {0x01, 0x01};
	const auto file_bytes =
	    lead_in + header("SHIFT", "", 0x02) + lead_in + block(0x01, {5, 6, 0x3c}) + lead_in + block(0xff, {});
	std::vector<uint8_t> shifted(file_bytes.size() + 1);
	for(size_t index = 0; index < file_bytes.size(); index++) {
		shifted[index] |= uint8_t(file_bytes[index] >> 3);
		shifted[index + 1] = uint8_t(file_bytes[index] << 5);
	}
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		std::vector<uint64_t> budgets;
		// What the reading shows within the last budget.
		const char *found;
	};
	std::vector<uint64_t> every;
	for(uint64_t budget = 1; budget < 1400; budget++)
		every.push_back(budget);
	const std::vector<Case> cases = {
	    {"a file", file("GAME", "BAS", 0x00, {1, 2, 3, 0x3c, 0x5a}), every, "file GAME.BAS 0 0:1,2,3,60,90,;"},
	    {"blocks and no header", block(0x01, {0x80, 0x7f}) + block(0xff, {}), every, "-;block 1 0:128,127,"},
	    {"a header and a broken block", header("A", "B", 2) + std::vector<uint8_t>{0x3c, 0x5a, 0x01, 0x05, 0x01}, every,
	     "file A.B 2 0:;"},
	    {"out of step", shifted, every, "file SHIFT. 2 0:5,6,60,;"},
	    {"noise", noise, {100, 5000, 8000, 1u << 24}, "-;"},
	    {"noise then files",
	     noise + file("ONE", "", 0x02, noise) + file("TWO", "BIN", 0x01, {}),
	     {3000, 20000, 40000, 1u << 24},
	     "file TWO.BIN 1 0:;"},
	};
	for(const auto &test : cases) {
		const auto tape = std::make_shared<K7>(directory.write("tape.k7", test.bytes).string());
		for(const uint64_t budget : test.budgets) {
			BudgetedTape budgeted(tape, budget);
			const auto serialiser = budgeted.serialiser();
			Thomson::Parser played(Pulse::Low);
			const auto by_pulses =
			    reading([&] { return serialiser->is_at_end(); }, [&] { return played.get_file(*serialiser); },
			            [&] { serialiser->reset(); }, [&] { return played.get_block(*serialiser); });

			const int bit_length = Thomson::Parser(Pulse::Low).find_bit_length(*budgeted.serialiser());
			ASSERT_TRUE(Thomson::Parser::reads_half_waves_as_bits(bit_length, K7::MOLongHalfWave, K7::MOShortHalfWave))
			    << test.name << " " << bit_length;
			Thomson::RecordedBits bits(tape->played_bytes(size_t(budget / 8 + 1)), budget);
			Thomson::Parser recorded(Pulse::Low);
			const auto by_bits = reading([&] { return bits.is_at_end(); }, [&] { return recorded.get_file(bits); },
			                             [&] { bits.reset(); }, [&] { return recorded.get_block(bits); });
			ASSERT_EQ(by_bits, by_pulses) << test.name << " through a budget of " << budget;
			if(budget == test.budgets.back()) {
				EXPECT_NE(by_pulses.find(test.found), std::string::npos) << test.name << ": " << by_pulses;
			}
		}
	}
}

TEST(ThomsonParser, HalfWavesReadAsBitsOnlyBetweenTheirLengths) {
	// Whatever the bit length, the answer is what get_bit does with a long half-wave, two short ones and
	// a long one: reads them as 0, 1, 0, one half-wave to a 0 and two to a 1, or not.
	const Time long_half_wave(1, 1200), short_half_wave(1, 2400);
	auto tape = std::make_shared<PulseTape>();
	tape->pulses = {{Pulse::High, long_half_wave}, {Pulse::Low, short_half_wave}, {Pulse::High, short_half_wave},
	                {Pulse::Low, long_half_wave},  {Pulse::High, long_half_wave}, {Pulse::Low, long_half_wave}};
	int accepted = 0;
	for(int bit_length = 300; bit_length <= 1000; bit_length++) {
		auto serialiser = tape->serialiser();
		Thomson::Parser parser(Pulse::Low);
		bool reads = true;
		for(const auto &[bit, offset] : {std::pair{0x100, 1}, std::pair{0x101, 3}, std::pair{0x100, 4}}) {
			reads &= parser.get_bit(*serialiser, bit_length) == bit && serialiser->get_offset() == uint64_t(offset);
		}
		EXPECT_EQ(Thomson::Parser::reads_half_waves_as_bits(bit_length, long_half_wave, short_half_wave), reads)
		    << bit_length;
		accepted += reads;
	}
	// From just over a short half-wave to a long one.
	EXPECT_EQ(accepted, 833 - 417 + 1);
}
