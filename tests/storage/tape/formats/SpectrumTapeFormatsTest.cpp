#include "storage/FileHolder.hpp"
#include "storage/tape/formats/CSW.hpp"
#include "storage/tape/formats/TZX.hpp"
#include "storage/tape/formats/ZXSpectrumTAP.hpp"
#include "storage/tape/parsers/ZXSpectrum.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/ByteRuns.hpp"
#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <zlib.h>

using namespace TapeFixtures;
using namespace Storage::Tape;

namespace {

std::vector<uint8_t> tap_block(const std::vector<uint8_t> &bytes) {
	std::vector<uint8_t> result{uint8_t(bytes.size()), uint8_t(bytes.size() >> 8)};
	result.insert(result.end(), bytes.begin(), bytes.end());
	return result;
}

using TapeBytes::operator+;

// Reads every block of a tape as the Spectrum ROM would: (flag byte, body).
std::vector<std::vector<uint8_t>> read_blocks(Tape &tape) {
	auto serialiser = tape.serialiser();
	ZXSpectrum::Parser parser(ZXSpectrum::MachineType::ZXSpectrum);
	std::vector<std::vector<uint8_t>> blocks;
	while(const auto flag = parser.find_block(*serialiser)) {
		blocks.push_back(std::vector<uint8_t>{*flag} + parser.get_block_body(*serialiser));
	}
	return blocks;
}

const std::vector<uint8_t> Header = {0x00, 0x03, 'T',  'E',  'S',  'T',  ' ',  ' ',  ' ', ' ',
                                     ' ',  ' ',  0x04, 0x00, 0x00, 0x80, 0x00, 0x80, 0x11};
const std::vector<uint8_t> Data = {0xff, 0xde, 0xad, 0xbe, 0xef, 0xdd};

std::vector<uint8_t> tzx_header() { return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20}; }

// The pulses of a block-based tape up to its end, without the silence that reports the end.
std::vector<Pulse> signal_pulses(FormatSerialiser &serialiser) {
	auto pulses = all_pulses(serialiser, 1'000'000);
	while(!pulses.empty() && pulses.back().type == Pulse::Zero)
		pulses.pop_back();
	return pulses;
}

// Every pulse's type, and its length and clock exactly as given, not only an equal time.
void expect_same_pulses(const std::vector<Pulse> &pulses, const std::vector<Pulse> &expected, const char *name) {
	ASSERT_EQ(pulses.size(), expected.size()) << name;
	for(size_t c = 0; c < pulses.size(); c++) {
		ASSERT_EQ(pulses[c].type, expected[c].type) << name << " pulse " << c;
		ASSERT_EQ(pulses[c].length.length, expected[c].length.length) << name << " pulse " << c;
		ASSERT_EQ(pulses[c].length.clock_rate, expected[c].length.clock_rate) << name << " pulse " << c;
	}
}

// `count` bytes of a fixed pseudo-random sequence, one per `seed`.
std::vector<uint8_t> bytes(size_t count, uint8_t seed) {
	std::vector<uint8_t> result(count);
	uint32_t value = seed;
	for(auto &byte : result) {
		value = value * 1103515245 + 12345;
		byte = uint8_t(value >> 16);
	}
	return result;
}

std::string fixture(const std::string &name) {
	return std::string(VYBRM_TEST_SOURCE_DIR) + "/storage/tape/fixtures/" + name;
}

} // namespace

TEST(ZXSpectrumTAP, BlocksPlayBackThroughTheRomParser) {
	TemporaryDirectory directory;
	// A zero-length block in the middle and at the end must neither stall the tape nor lose a block.
	const auto path = directory.write("test.tap", tap_block(Header) + tap_block(Data) + tap_block({}) +
	                                                  tap_block({0xff, 0x42}) + tap_block({}));
	ZXSpectrumTAP tape(path.string());
	EXPECT_EQ(read_blocks(tape), (std::vector<std::vector<uint8_t>>{Header, Data, {0xff, 0x42}}));

	auto serialiser = tape.format_serialiser();
	const auto pulses = all_pulses(*serialiser, 100'000);
	EXPECT_TRUE(serialiser->is_at_end());
	EXPECT_LT(pulses.size(), 100'000u);
}

TEST(ZXSpectrumTAP, PulsesFollowTheRomTimings) {
	TemporaryDirectory directory;
	const auto path = directory.write("test.tap", tap_block(Header) + tap_block(Data));
	ZXSpectrumTAP tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = all_pulses(*serialiser);

	const auto t_states = [](const Pulse &pulse) { return pulse.length.as_float() * 3'500'000.0f; };
	// Header: 8062 pilot pulses, the two syncs, 19 bytes of 16 pulses; then the data block straight
	// away with 3222 pilot pulses, and a second's silence after it. The tape is not over until that
	// silence has been handed out, so that a player lets the last data pulse finish.
	ASSERT_EQ(pulses.size(), 8062u + 2 + 19 * 16 + 3222 + 2 + 6 * 16 + 1);
	EXPECT_EQ(pulses[0].type, Pulse::Low);
	EXPECT_EQ(pulses[1].type, Pulse::High);
	EXPECT_NEAR(t_states(pulses[8061]), 2168, 0.5);
	EXPECT_NEAR(t_states(pulses[8062]), 667, 0.5);
	EXPECT_EQ(pulses[8062].type, Pulse::Low);
	EXPECT_NEAR(t_states(pulses[8063]), 735, 0.5);
	EXPECT_NEAR(t_states(pulses[8064]), 855, 0.5) << "the flag byte 0 begins with a 0 bit";
	const size_t data_start = 8064 + 19 * 16;
	EXPECT_EQ(pulses[data_start].type, Pulse::Low);
	EXPECT_NEAR(t_states(pulses[data_start]), 2168, 0.5) << "a header is followed directly by the next pilot";
	EXPECT_NE(pulses[pulses.size() - 2].type, Pulse::Zero);
	EXPECT_EQ(pulses.back().type, Pulse::Zero);
	EXPECT_EQ(pulses.back().length, Storage::Time(1, 1));
	EXPECT_EQ(serialiser->get_next_pulse().type, Pulse::Zero);
}

TEST(ZXSpectrumTAP, AcceptsOnlyAnExactChainOfBlocks) {
	TemporaryDirectory directory;
	const auto empty = directory.write("empty.tap", std::vector<uint8_t>{});
	ZXSpectrumTAP tape(empty.string());
	auto serialiser = tape.format_serialiser();
	EXPECT_TRUE(serialiser->is_at_end());
	EXPECT_EQ(serialiser->get_next_pulse().type, Pulse::Zero);

	for(const auto &bytes :
	    {tap_block(Data) + std::vector<uint8_t>{0x05}, tap_block(Data) + std::vector<uint8_t>{0x05, 0x00, 1, 2},
	     std::vector<uint8_t>{0x10, 0x00, 0xff}}) {
		const auto path = directory.write("bad.tap", bytes);
		EXPECT_THROW(ZXSpectrumTAP{path.string()}, ZXSpectrumTAP::Error);
	}
	const auto cut = tap_block(Data);
	const auto path = directory.write("cut.tap", std::vector<uint8_t>(cut.begin(), cut.end() - 1));
	EXPECT_THROW(ZXSpectrumTAP{path.string()}, ZXSpectrumTAP::Error);
}

TEST(TZX, ConvertedTapePlaysBackItsBlocks) {
	TZX tape(fixture("two_blocks.tzx"));
	EXPECT_EQ(read_blocks(tape), (std::vector<std::vector<uint8_t>>{Header, Data}));
}

TEST(CSW, ConvertedRecordingPlaysBackItsBlocks) {
	CSW tape(fixture("two_blocks.csw"));
	EXPECT_EQ(read_blocks(tape), (std::vector<std::vector<uint8_t>>{Header, Data}));
}

TEST(TZX, BlockShapes) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> blocks;
		size_t pulses; // Excluding the half-second lead-in.
	};
	const std::vector<Case> cases = {
	    {"standard block of no data", {0x10, 0xe8, 0x03, 0x00, 0x00}, 0},
	    {"turbo block of no data", {0x11, 100, 0, 50, 0, 60, 0, 30, 0, 60, 0, 10, 0, 8, 1, 0, 0, 0, 0}, 10 + 2 + 1},
	    {"pure tone", {0x12, 100, 0, 7, 0}, 7},
	    {"pulse sequence", {0x13, 3, 10, 0, 20, 0, 30, 0}, 3},
	    {"one millisecond pause", {0x20, 1, 0}, 1},
	    {"pure data, 3 bits of the last byte", {0x14, 30, 0, 60, 0, 3, 0, 0, 2, 0, 0, 0xff, 0xff}, 22},
	    {"loop markers play once", {0x24, 2, 0, 0x12, 10, 0, 1, 0, 0x25}, 1},
	    {"text and groups are skipped", {0x21, 2, 'a', 'b', 0x30, 1, 'x', 0x22, 0x12, 10, 0, 2, 0}, 2},
	    {"an unknown block ends the tape", {0x12, 10, 0, 2, 0, 0x40, 0x12, 10, 0, 5, 0}, 2},
	    {"a turbo block claiming more data than the file holds",
	     {0x11, 100, 0, 50, 0, 60, 0, 30, 0, 60, 0, 0, 0, 8, 0, 0, 0xff, 0xff, 0xff, 0x00},
	     2 + 16},
	    {"a direct recording's runs", {0x15, 100, 0, 0, 0, 4, 2, 0, 0, 0xf0, 0x30}, 3},
	};

	for(const auto &test : cases) {
		const auto path = directory.write("test.tzx", tzx_header() + test.blocks);
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		EXPECT_EQ(signal_pulses(*serialiser).size(), test.pulses + 2) << test.name;
	}
}

TEST(TZX, DataBlocksPlayEachBitAsTwoPulsesOfItsLength) {
	// Each data block with no pause, then one pulse that shows the level the block leaves. The pulses
	// expected are built a pulse at a time, each inverting the level, as the blocks describe them.
	struct Expected {
		bool level = false; // After the lead-in's low then high pulse.
		std::vector<Pulse> pulses;
		void pulse(uint32_t length) {
			if(length) pulses.emplace_back(level ? Pulse::High : Pulse::Low, Storage::Time(length, 3'500'000));
			level = !level;
		}
	};
	const auto length24 = [](size_t length) {
		return std::vector<uint8_t>{uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16)};
	};
	struct Case {
		const char *name;
		std::vector<uint8_t> block;
		uint32_t pilot, pilot_pulses, sync1, sync2, zero, one;
		std::vector<uint8_t> data;
		uint32_t bits_in_last_byte;
	};
	const auto standard = std::vector<uint8_t>{0xff} + bytes(1000, 1);
	const auto turbo = bytes(700, 2), pure = bytes(70, 3), empty_ones = bytes(300, 4);
	const std::vector<Case> cases = {
	    {"a standard block of many slices", std::vector<uint8_t>{0x10, 0, 0, 0xe9, 0x03} + standard, 2168, 3223, 667,
	     735, 855, 1710, standard, 8},
	    {"a turbo block whose 0 bits have no length",
	     std::vector<uint8_t>{0x11, 100, 0, 50, 0, 60, 0, 0, 0, 90, 0, 4, 0, 8, 0, 0} + length24(turbo.size()) + turbo,
	     100, 4, 50, 60, 0, 90, turbo, 8},
	    {"a turbo block, after an odd pilot, whose 1 bits have no length",
	     std::vector<uint8_t>{0x11, 100, 0, 50, 0, 60, 0, 30, 0, 0, 0, 5, 0, 8, 0, 0} + length24(empty_ones.size()) +
	         empty_ones,
	     100, 5, 50, 60, 30, 0, empty_ones, 8},
	    {"pure data, 5 bits of the last byte", std::vector<uint8_t>{0x14, 30, 0, 60, 0, 5, 0, 0} + length24(70) + pure,
	     0, 0, 0, 0, 30, 60, pure, 5},
	    {"pure data of one byte",
	     std::vector<uint8_t>{0x14, 30, 0, 60, 0, 8, 0, 0, 1, 0, 0, 0xa5},
	     0,
	     0,
	     0,
	     0,
	     30,
	     60,
	     {0xa5},
	     8},
	};

	TemporaryDirectory directory;
	for(const auto &test : cases) {
		Expected expected;
		expected.pulse(3500);
		expected.pulse(499 * 3500);
		for(uint32_t c = 0; c < test.pilot_pulses; c++)
			expected.pulse(test.pilot);
		expected.pulse(test.sync1);
		expected.pulse(test.sync2);
		for(size_t byte = 0; byte < test.data.size(); byte++) {
			const uint32_t bits = byte + 1 == test.data.size() ? test.bits_in_last_byte : 8;
			for(uint32_t bit = 0; bit < bits; bit++) {
				const uint32_t length = (test.data[byte] << bit) & 0x80 ? test.one : test.zero;
				expected.pulse(length);
				expected.pulse(length);
			}
		}
		expected.pulse(100);

		const auto path =
		    directory.write("data.tzx", tzx_header() + test.block + std::vector<uint8_t>{0x12, 100, 0, 1, 0});
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		const auto pulses = signal_pulses(*serialiser);
		expect_same_pulses(pulses, expected.pulses, test.name);
	}
}

TEST(TZX, SampledBlocksPlayEachRunAsOnePulse) {
	// Direct recordings against a model that takes one sample at a time, and embedded CSW recordings
	// against the recording played alone, a pulse at a time; each block is followed by one pulse that
	// shows the level it leaves.
	struct Model {
		bool level = false; // After the lead-in's low then high pulse.
		std::vector<Pulse> pulses;
		void pulse(Storage::Time length) {
			if(length.length) pulses.emplace_back(level ? Pulse::High : Pulse::Low, length);
			level = !level;
		}
	};
	const auto length24 = [](size_t length) {
		return std::vector<uint8_t>{uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16)};
	};
	// Runs of the given lengths in samples, alternating from a 1.
	const auto runs = [](std::initializer_list<size_t> lengths) {
		std::vector<uint8_t> bytes;
		size_t sample = 0;
		bool high = true;
		for(const size_t length : lengths) {
			for(size_t c = 0; c < length; c++, sample++) {
				if(!(sample & 7)) bytes.push_back(0);
				if(high) bytes.back() |= uint8_t(0x80 >> (sample & 7));
			}
			high = !high;
		}
		return bytes;
	};
	struct Direct {
		const char *name;
		uint16_t t_states;
		uint8_t bits_in_last_byte;
		std::vector<uint8_t> samples;
		size_t claimed = 0; // The length the block gives, if not that of its samples.
	};
	std::vector<uint8_t> noisy(5000);
	uint32_t value = 7;
	for(auto &byte : noisy) {
		value = value * 1103515245 + 12345;
		byte = uint8_t(value >> 16) & uint8_t(value >> 20);
	}
	const std::vector<Direct> directs = {
	    {"runs within a byte, across bytes and across words", 79, 8, runs({1, 2, 3, 7, 9, 64, 65, 1, 130, 6, 200, 4})},
	    {"the last byte's first three samples, a run cut short", 100, 3, runs({5, 20, 2, 3, 5})},
	    {"a single sample", 100, 1, {0x80}},
	    {"single-sample runs", 50, 8, std::vector<uint8_t>(40, 0x55)},
	    {"noise across slices of the block", 33, 6, noisy},
	    {"a run through a whole slice into the next", 7, 8, runs({3, 5000 * 8, 9, 4})},
	    {"a run longer than a 32-bit count of T-states", 65535, 8, runs({70000, 2, 1})},
	    {"samples of no length", 0, 8, runs({3, 90, 2})},
	    {"a block claiming more than the file holds", 90, 8, runs({10, 30, 7}), 100000},
	};
	TemporaryDirectory directory;
	for(const auto &test : directs) {
		Model expected;
		expected.pulse(Storage::Time(3500, 3'500'000));
		expected.pulse(Storage::Time(499 * 3500, 3'500'000));
		const size_t samples =
		    test.claimed ? test.samples.size() * 8 : (test.samples.size() - 1) * 8 + test.bits_in_last_byte;
		uint64_t run = 0;
		bool run_level = false;
		for(size_t sample = 0; sample < samples; sample++) {
			const bool high = test.samples[sample / 8] & (0x80 >> (sample & 7));
			if(run && high != run_level) {
				expected.level = run_level;
				expected.pulse(Storage::Time::reduced(run * test.t_states, 3'500'000));
				run = 0;
			}
			run_level = high;
			++run;
		}
		expected.level = run_level;
		expected.pulse(Storage::Time::reduced(run * test.t_states, 3'500'000));
		expected.level = run_level;
		std::vector<uint8_t> block = std::vector<uint8_t>{0x15, uint8_t(test.t_states), uint8_t(test.t_states >> 8), 0,
		                                                  0,    test.bits_in_last_byte} +
		                             length24(test.claimed ? test.claimed : test.samples.size()) + test.samples;
		if(!test.claimed) {
			expected.pulse(Storage::Time(100, 3'500'000));
			block = block + std::vector<uint8_t>{0x12, 100, 0, 1, 0};
		}

		const auto path = directory.write("direct.tzx", tzx_header() + block);
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		const auto pulses = signal_pulses(*serialiser);
		expect_same_pulses(pulses, expected.pulses, test.name);
	}

	struct Recording {
		const char *name;
		std::vector<uint8_t> runs;
	};
	std::vector<uint8_t> many_runs;
	for(size_t c = 0; c < 9000; c++) {
		many_runs.push_back(uint8_t(1 + c % 251));
		if(c % 1000 == 999) many_runs = many_runs + std::vector<uint8_t>{0, 0x40, 0x42, 0x0f, 0};
		if(c % 3000 == 2999) many_runs = many_runs + std::vector<uint8_t>{0, 0, 0, 0, 0};
	}
	const std::vector<Recording> recordings = {
	    {"runs across slices, long runs and runs of no length", many_runs},
	    {"an odd count of runs", {10, 20, 30}},
	    {"a long run cut short by the end of the block", {10, 0, 1, 2}},
	};
	for(const auto &test : recordings) {
		Model expected;
		expected.pulse(Storage::Time(3500, 3'500'000));
		expected.pulse(Storage::Time(499 * 3500, 3'500'000));
		CSW alone(test.runs, CSW::CompressionType::RLE, false, 44100);
		auto reference = alone.format_serialiser();
		for(Pulse pulse : all_pulses(*reference)) {
			expected.pulses.push_back(pulse);
			expected.level = pulse.type == Pulse::High;
		}
		expected.pulse(Storage::Time(100, 3'500'000));

		const size_t length = test.runs.size() + 10;
		const auto block =
		    std::vector<uint8_t>{0x18, uint8_t(length), uint8_t(length >> 8), 0, 0, 0, 0, 0x44, 0xac, 0x00, 1, 0, 0, 0,
		                         0} +
		    test.runs + std::vector<uint8_t>{0x12, 100, 0, 1, 0};
		const auto path = directory.write("csw.tzx", tzx_header() + block);
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		const auto pulses = signal_pulses(*serialiser);
		expect_same_pulses(pulses, expected.pulses, test.name);
	}
}

TEST(TZX, LeadInAndGapsAlternateLevels) {
	TemporaryDirectory directory;
	// A pause that starts while the level is low begins with a low millisecond; a three-pulse sequence
	// then leaves the level high, so the next pause is a single pulse.
	const auto path = directory.write(
	    "test.tzx", tzx_header() + std::vector<uint8_t>{0x20, 10, 0, 0x13, 3, 10, 0, 20, 0, 30, 0, 0x20, 5, 0});
	TZX tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = signal_pulses(*serialiser);
	const std::vector<std::pair<Pulse::Type, Storage::Time>> expected = {
	    {Pulse::Low, Storage::Time(3500, 3'500'000)}, {Pulse::High, Storage::Time(499 * 3500, 3'500'000)},
	    {Pulse::Low, Storage::Time(3500, 3'500'000)}, {Pulse::High, Storage::Time(9 * 3500, 3'500'000)},
	    {Pulse::Low, Storage::Time(10, 3'500'000)},   {Pulse::High, Storage::Time(20, 3'500'000)},
	    {Pulse::Low, Storage::Time(30, 3'500'000)},   {Pulse::High, Storage::Time(5 * 3500, 3'500'000)},
	};
	ASSERT_EQ(pulses.size(), expected.size());
	for(size_t c = 0; c < expected.size(); c++) {
		EXPECT_EQ(pulses[c].type, expected[c].first) << c;
		EXPECT_EQ(pulses[c].length, expected[c].second) << c;
	}
}

TEST(TZX, GeneralisedDataDecodesAsTheRomBlock) {
	// The ROM's encoding written as a generalised block: a pilot symbol, a two-pulse sync symbol,
	// and two-pulse 0 and 1 symbols.
	std::vector<uint8_t> body = {0x00, 0x00};                         // Pause.
	body = body + std::vector<uint8_t>{2, 0, 0, 0, 2, 2};             // TOTP 2, NPP 2, ASP 2.
	body = body + std::vector<uint8_t>{0, 0, 0, 0, 2, 2};             // TOTD set below, NPD 2, ASD 2.
	body = body + std::vector<uint8_t>{0, 0x78, 0x08, 0x00, 0x00};    // Pilot: 2168 once.
	body = body + std::vector<uint8_t>{0, 0x9b, 0x02, 0xdf, 0x02};    // Sync: 667, 735.
	body = body + std::vector<uint8_t>{0, 0x80, 0x0c, 1, 0x01, 0x00}; // Pilot 3200 times, sync once.
	body = body + std::vector<uint8_t>{0, 0x57, 0x03, 0x57, 0x03};    // 0: 855, 855.
	body = body + std::vector<uint8_t>{0, 0xae, 0x06, 0xae, 0x06};    // 1: 1710, 1710.
	const std::vector<uint8_t> bytes = {0xff, 0x5a, 0xa5};
	body[8] = uint8_t(bytes.size() * 8);
	body = body + bytes;
	std::vector<uint8_t> block = {0x19, uint8_t(body.size()), 0, 0, 0};
	block = block + body;

	TemporaryDirectory directory;
	const auto path = directory.write("test.tzx", tzx_header() + block + std::vector<uint8_t>{0x20, 0xe8, 0x03});
	TZX tape(path.string());
	EXPECT_EQ(read_blocks(tape), (std::vector<std::vector<uint8_t>>{bytes}));
}

TEST(TZX, GeneralisedSymbolFlagsSetTheLevel) {
	// Four one-pulse symbols, flags 0 to 3: an edge, no edge, force low, force high.
	std::vector<uint8_t> body = {0x00, 0x00, 6, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 0};
	for(uint8_t flags = 0; flags < 4; ++flags)
		body = body + std::vector<uint8_t>{flags, uint8_t(10 + flags), 0};
	// Each symbol once, in an order that shows each flag acting against the level it meets.
	for(const uint8_t symbol : {2, 2, 3, 3, 0, 1})
		body = body + std::vector<uint8_t>{symbol, 1, 0};
	std::vector<uint8_t> block = {0x19, uint8_t(body.size()), 0, 0, 0};
	block = block + body;

	TemporaryDirectory directory;
	const auto path = directory.write("test.tzx", tzx_header() + block);
	TZX tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = signal_pulses(*serialiser);
	const std::vector<Pulse::Type> expected = {Pulse::Low,  Pulse::Low, Pulse::High,
	                                           Pulse::High, Pulse::Low, Pulse::Low};
	ASSERT_EQ(pulses.size(), 2 + expected.size()); // After the lead-in.
	for(size_t c = 0; c < expected.size(); ++c)
		EXPECT_EQ(pulses[2 + c].type, expected[c]) << c;
}

TEST(TZX, GeneralisedSymbolsPlayAsTheirPulsesOneAtATime) {
	// Generalised blocks against a model that plays one symbol at a time and, within it, one pulse at a
	// time, each inverting the level; each block with no pause, then, where the file goes on, one pulse
	// that shows the level the block leaves.
	struct Symbol {
		uint8_t flags;
		std::vector<uint16_t> lengths; // As many as the table's pulses per symbol.
	};
	struct Model {
		bool level = false; // After the lead-in's low then high pulse.
		std::vector<Pulse> pulses;
		void play(const Symbol &symbol) {
			switch(symbol.flags & 3) {
			case 1:
				level = !level;
				break;
			case 2:
				level = false;
				break;
			case 3:
				level = true;
				break;
			}
			for(const uint16_t length : symbol.lengths) {
				if(!length) break;
				pulses.emplace_back(level ? Pulse::High : Pulse::Low, Storage::Time(length, 3'500'000));
				level = !level;
			}
		}
	};
	const auto le = [](uint32_t value, int size) {
		std::vector<uint8_t> result;
		for(int c = 0; c < size; c++)
			result.push_back(uint8_t(value >> (8 * c)));
		return result;
	};
	struct Case {
		const char *name;
		std::vector<Symbol> pilot_symbols;
		std::vector<std::pair<uint8_t, uint16_t>> pilot; // (symbol, repeats)
		std::vector<Symbol> data_symbols;
		uint32_t data_symbol_count;
		std::vector<uint8_t> data;
		bool cut = false; // The file ends within the data stream, short of what the block claims.
	};
	std::vector<Symbol> all_actions(256);
	for(size_t c = 0; c < all_actions.size(); c++)
		all_actions[c] = {uint8_t(c), {uint16_t(c * 3)}};
	const std::vector<Case> cases = {
	    {"pilot repeats of each action and pulse count, across slices, and data of a bit a symbol",
	     {{0, {100, 0, 0}},
	      {1, {120, 130, 0}},
	      {2, {140, 150, 160}},
	      {3, {0, 5, 5}},
	      {1, {0, 0, 0}},
	      {0, {170, 180, 190}},
	      {3, {200, 210, 0}},
	      {2, {220, 0, 230}}},
	     {{0, 5000},
	      {1, 3},
	      {2, 2},
	      {5, 1},
	      {4, 7},
	      {3, 4},
	      {1, 1},
	      {4, 2},
	      {0, 0},
	      {9, 5},
	      {5, 30001},
	      {1, 4096},
	      {6, 3},
	      {7, 2000},
	      {3, 1},
	      {0, 1}},
	     {{0, {855, 855}}, {0, {1710, 1710}}},
	     3000 * 8 - 3,
	     bytes(3000, 1)},
	    {"three bits a symbol, some past the alphabet, of each action",
	     {},
	     {},
	     {{0, {300, 0, 400, 500}},
	      {1, {310, 320, 330, 340}},
	      {2, {350, 0, 0, 0}},
	      {3, {360, 370, 380, 0}},
	      {1, {0, 0, 0, 0}}},
	     5000 * 8 / 3,
	     bytes(5000, 2)},
	    {"eight bits a symbol, from an alphabet of 256", {}, {}, all_actions, 2000, bytes(2000, 3)},
	    {"a data stream cut short by the end of the file",
	     {{0, {100}}},
	     {{0, 11}},
	     {{0, {40, 50}}, {1, {60, 0}}, {3, {70, 80}}},
	     100000,
	     bytes(777, 4),
	     true},
	};

	TemporaryDirectory directory;
	for(const auto &test : cases) {
		const auto table = [](const std::vector<Symbol> &symbols) {
			std::vector<uint8_t> result;
			for(const auto &symbol : symbols) {
				result.push_back(symbol.flags);
				for(const uint16_t length : symbol.lengths)
					result = result + std::vector<uint8_t>{uint8_t(length), uint8_t(length >> 8)};
			}
			return result;
		};
		const auto pulses_per = [](const std::vector<Symbol> &symbols) {
			return uint8_t(symbols.empty() ? 0 : symbols.front().lengths.size());
		};
		std::vector<uint8_t> body = {0, 0};
		body = body + le(uint32_t(test.pilot.size()), 4) +
		       std::vector<uint8_t>{pulses_per(test.pilot_symbols), uint8_t(test.pilot_symbols.size())};
		body = body + le(test.data_symbol_count, 4) +
		       std::vector<uint8_t>{pulses_per(test.data_symbols), uint8_t(test.data_symbols.size())};
		if(!test.pilot.empty()) body = body + table(test.pilot_symbols);
		for(const auto &[symbol, repeats] : test.pilot)
			body = body + std::vector<uint8_t>{symbol} + le(repeats, 2);
		body = body + table(test.data_symbols) + test.data;
		std::vector<uint8_t> file =
		    tzx_header() + std::vector<uint8_t>{0x19} + le(uint32_t(body.size() + (test.cut ? 100000 : 0)), 4) + body;
		if(!test.cut) file = file + std::vector<uint8_t>{0x12, 100, 0, 1, 0};

		Model expected;
		expected.pulses = {Pulse(Pulse::Low, Storage::Time(3500, 3'500'000)),
		                   Pulse(Pulse::High, Storage::Time(499 * 3500, 3'500'000))};
		for(const auto &[symbol, repeats] : test.pilot) {
			for(uint32_t c = 0; symbol < test.pilot_symbols.size() && c < repeats; c++)
				expected.play(test.pilot_symbols[symbol]);
		}
		uint32_t bits = 1;
		while((1u << bits) < test.data_symbols.size())
			++bits;
		for(size_t symbol = 0, bit = 0; symbol < test.data_symbol_count && bit + bits <= test.data.size() * 8;
		    symbol++) {
			uint32_t number = 0;
			for(uint32_t c = 0; c < bits; c++, bit++)
				number = (number << 1) | ((test.data[bit / 8] >> (7 - bit % 8)) & 1);
			if(number < test.data_symbols.size()) expected.play(test.data_symbols[number]);
		}
		if(!test.cut) expected.play({0, {100}});

		const auto path = directory.write("generalised.tzx", file);
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		const auto pulses = signal_pulses(*serialiser);
		expect_same_pulses(pulses, expected.pulses, test.name);
	}
}

TEST(TZX, EmbeddedCSWAndKansasCityBlocksProducePulses) {
	// A CSW block of plain run lengths 10, 20 and a long run of 70000 samples.
	const std::vector<uint8_t> csw = {10, 20, 0, 0x70, 0x11, 0x01, 0x00};
	std::vector<uint8_t> block = {0x18, uint8_t(csw.size() + 10), 0, 0, 0, 0, 0, 0x44, 0xac, 0x00, 1, 0, 0, 0, 0};
	block = block + csw;
	// A KCS block: no pilot, 1 start bit of 0, 2 stop bits of 1, 2 pulses per 0 and 4 per 1, LSB first.
	block = block + std::vector<uint8_t>{0x4b, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 5, 0, 0x24, 0x54, 0x01};

	TemporaryDirectory directory;
	const auto path = directory.write("test.tzx", tzx_header() + block);
	TZX tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = signal_pulses(*serialiser);
	// Lead-in 2; CSW 3; KCS one byte 0x01: start 0 (2), bit 1 (4), seven 0 bits (14), stops (8).
	ASSERT_EQ(pulses.size(), 2u + 3 + 2 + 4 + 14 + 8);
	EXPECT_EQ(pulses[4].length, Storage::Time(70000, 44100));
	EXPECT_EQ(pulses[5].length, Storage::Time(10, 3'500'000));
	EXPECT_EQ(pulses[7].length, Storage::Time(5, 3'500'000));
}

TEST(TZX, RejectsOtherHeaders) {
	TemporaryDirectory directory;
	for(const auto &bytes :
	    {std::vector<uint8_t>{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 2, 0},
	     std::vector<uint8_t>{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 22},
	     std::vector<uint8_t>{'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1a, 1, 0}, std::vector<uint8_t>{'Z', 'X', 'T'}}) {
		const auto path = directory.write("bad.tzx", bytes);
		EXPECT_THROW(TZX{path.string()}, TZX::Error);
	}
}

namespace {

std::vector<uint8_t> csw_header(uint8_t major, uint8_t compression, uint8_t flags = 0) {
	std::vector<uint8_t> header(major == 1 ? 32 : 52);
	const std::string signature = "Compressed Square Wave";
	std::copy(signature.begin(), signature.end(), header.begin());
	header[22] = 0x1a;
	header[23] = major;
	if(major == 1) {
		header[25] = 0x44;
		header[26] = 0xac;
		header[27] = compression;
		header[28] = flags;
	} else {
		header[25] = 0x44;
		header[26] = 0xac;
		header[33] = compression;
		header[34] = flags;
	}
	return header;
}

} // namespace

TEST(CSW, RunLengthsLevelsAndTheShortLongRun) {
	TemporaryDirectory directory;
	const auto path = directory.write("test.csw", csw_header(1, 1, 1) + std::vector<uint8_t>{5, 0, 1, 2, 7});
	CSW tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = all_pulses(*serialiser);
	ASSERT_EQ(pulses.size(), 5u);
	EXPECT_EQ(pulses[0].type, Pulse::Low) << "flag bit 0 set: the first pulse is low";
	EXPECT_EQ(pulses[0].length, Storage::Time(5, 44100));
	EXPECT_EQ(pulses[1].type, Pulse::High);
	EXPECT_EQ(pulses[1].length, Storage::Time(0xffff, 44100)) << "a long run without its four bytes";
	EXPECT_EQ(pulses[2].length, Storage::Time(1, 44100));
	EXPECT_EQ(serialiser->get_next_pulse().length, Storage::Time(255, 44100)) << "after the end";

	const auto bad = directory.write("bad.csw", csw_header(1, 2) + std::vector<uint8_t>{5});
	EXPECT_THROW(CSW{bad.string()}, CSW::Error);
	const auto header = csw_header(2, 1);
	const auto short_file = directory.write("short.csw", std::vector<uint8_t>(header.begin(), header.begin() + 40));
	EXPECT_THROW(CSW{short_file.string()}, CSW::Error);
}

TEST(CSW, InflationIsBoundedWhateverTheStreamClaims) {
	// 4 MB of one byte compress to a few kilobytes; the recording stops at its size limit.
	const size_t inflated = 4 * 1024 * 1024;
	const size_t limit = 1024 * 1024;
	std::vector<uint8_t> runs(inflated, 0x01);
	uLongf compressed_size = compressBound(uLong(inflated));
	std::vector<uint8_t> compressed(compressed_size);
	ASSERT_EQ(compress2(compressed.data(), &compressed_size, runs.data(), uLong(inflated), 9), Z_OK);
	compressed.resize(compressed_size);

	CSW tape(compressed, CSW::CompressionType::ZRLE, false, 44100, limit);
	auto serialiser = tape.format_serialiser();
	size_t count = 0;
	while(!serialiser->is_at_end()) {
		serialiser->get_next_pulse();
		++count;
	}
	EXPECT_EQ(count, limit);

	// A damaged stream plays as far as it inflated.
	compressed.resize(compressed.size() / 2);
	CSW damaged(compressed, CSW::CompressionType::ZRLE, false, 44100);
	EXPECT_FALSE(damaged.format_serialiser()->is_at_end());
}

TEST(CSW, ACompressedRecordingPlaysAsItsRunLengthsDoPlain) {
	// Runs over several of the windows a compressed recording is inflated into, with long runs (and long
	// runs of no samples) placed across every window's end, and a long run cut short by the end.
	std::vector<uint8_t> runs;
	uint32_t seed = 7;
	while(runs.size() < 300'000) {
		seed = seed * 1103515245 + 12345;
		if((runs.size() + 3) % 65536 < 6 || !(seed & 0x3f000)) {
			const uint32_t length = (seed & 0x400000) ? 0 : 70'000 + (seed >> 20);
			runs.insert(runs.end(), {0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0});
		} else {
			runs.push_back(uint8_t(1 + ((seed >> 16) % 250)));
		}
	}
	runs.insert(runs.end(), {9, 0, 1, 2});

	uLongf compressed_size = compressBound(uLong(runs.size()));
	std::vector<uint8_t> compressed(compressed_size);
	ASSERT_EQ(compress2(compressed.data(), &compressed_size, runs.data(), uLong(runs.size()), 9), Z_OK);
	compressed.resize(compressed_size);

	CSW plain(runs, CSW::CompressionType::RLE, true, 44100);
	CSW deflated(compressed, CSW::CompressionType::ZRLE, true, 44100);
	auto plain_pulses = plain.format_serialiser(), deflated_pulses = deflated.format_serialiser();
	const auto expected = all_pulses(*plain_pulses);
	for(int pass = 0; pass < 2; pass++) {
		const auto found = all_pulses(*deflated_pulses);
		ASSERT_EQ(found.size(), expected.size()) << pass;
		for(size_t index = 0; index < found.size(); index++) {
			ASSERT_EQ(found[index].type, expected[index].type) << index;
			ASSERT_EQ(found[index].length, expected[index].length) << index;
		}
		deflated_pulses->reset();
	}
	EXPECT_EQ(expect_batches_match_single_pulses(deflated, {1, 7, 4096}), expected.size());
}

namespace {

// A pilot-tone symbol table entry of 0x19: flags then `pulses` lengths, all zero.
std::vector<uint8_t> generalised_block_of_empty_symbols(uint32_t pilot_entries) {
	std::vector<uint8_t> body = {0x00, 0x00}; // Pause.
	body = body + std::vector<uint8_t>{uint8_t(pilot_entries), uint8_t(pilot_entries >> 8), 0, 0, 1, 1};
	body = body + std::vector<uint8_t>{0, 0, 0, 0, 0, 0}; // No data symbols.
	body = body + std::vector<uint8_t>{0x01, 0x00, 0x00}; // Symbol 0: invert the level, no pulses.
	for(uint32_t entry = 0; entry < pilot_entries; entry++)
		body = body + std::vector<uint8_t>{0, 0xff, 0xff}; // Symbol 0, 65535 times.
	std::vector<uint8_t> block = {0x19, uint8_t(body.size()), uint8_t(body.size() >> 8), 0, 0};
	return block + body;
}

} // namespace

TEST(TZX, PulsesOfNoLengthPassNoTimeAndCostNoWork) {
	// Blocks that describe millions of pulses of no length in a few bytes each: a player would spend
	// unbounded work inside one instant. None reaches the player; the level they leave still counts.
	struct Case {
		const char *name;
		std::vector<uint8_t> blocks;
		Pulse::Type final_level; // Of the last pulse of one copy; Zero where not checked.
	};
	const std::vector<uint8_t> one_pulse = {0x12, 100, 0, 1, 0};
	const std::vector<Case> cases = {
	    {"a tone of 65535 empty pulses", std::vector<uint8_t>{0x12, 0, 0, 0xff, 0xff} + one_pulse, Pulse::High},
	    {"a tone of 65534 empty pulses", std::vector<uint8_t>{0x12, 0, 0, 0xfe, 0xff} + one_pulse, Pulse::Low},
	    {"a turbo block with an empty pilot and data",
	     std::vector<uint8_t>{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 8, 0, 0, 1, 0, 0, 0x55} + one_pulse,
	     Pulse::High},
	    {"a generalised block of empty symbols", generalised_block_of_empty_symbols(200) + one_pulse, Pulse::Low},
	    {"a direct recording of samples of no length",
	     std::vector<uint8_t>{0x15, 0, 0, 0, 0, 8, 4, 0, 0, 0xf0, 0x0f, 0xf0, 0x0f} + one_pulse, Pulse::High},
	    {"a CSW block of empty long runs",
	     std::vector<uint8_t>{0x18, 20, 0, 0, 0, 0, 0, 0x44, 0xac, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} +
	         one_pulse,
	     Pulse::Zero},
	};

	TemporaryDirectory directory;
	for(const auto &test : cases) {
		std::vector<uint8_t> file = tzx_header();
		for(int repeat = 0; repeat < 50; repeat++)
			file = file + test.blocks;
		const auto path = directory.write("empty.tzx", file);
		TZX tape(path.string());
		auto serialiser = tape.format_serialiser();
		size_t pulses = 0;
		Pulse last;
		while(!serialiser->is_at_end() && pulses < 10'000) {
			const Pulse pulse = serialiser->get_next_pulse();
			if(serialiser->is_at_end()) break;
			EXPECT_NE(pulse.length.length, 0u) << test.name;
			last = pulse;
			++pulses;
		}
		EXPECT_TRUE(serialiser->is_at_end()) << test.name;
		// The lead-in, then at most a few pulses per block copy.
		EXPECT_LE(pulses, 2u + 50 * 8) << test.name;
		EXPECT_EQ(last.length, Storage::Time(100, 3'500'000)) << test.name;
		if(test.final_level != Pulse::Zero) {
			// The level the empty pulses leave, seen in the one real pulse after a single copy.
			const auto single = directory.write("single.tzx", tzx_header() + test.blocks);
			TZX first(single.string());
			auto cursor = first.format_serialiser();
			Pulse found;
			for(Pulse pulse = cursor->get_next_pulse(); !cursor->is_at_end(); pulse = cursor->get_next_pulse())
				found = pulse;
			EXPECT_EQ(found.type, test.final_level) << test.name;
		}
	}
}

TEST(CSW, ALongRunOfNoSamplesJoinsTheRunsAroundIt) {
	TemporaryDirectory directory;
	const auto path = directory.write("empty.csw", csw_header(1, 1) + std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 7});
	CSW tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = all_pulses(*serialiser);
	ASSERT_EQ(pulses.size(), 2u);
	EXPECT_EQ(pulses[0].length, Storage::Time(5, 44100));
	EXPECT_EQ(pulses[1].length, Storage::Time(7, 44100));
	EXPECT_EQ(pulses[1].type, pulses[0].type) << "the level doesn't change for a run of no length";
}

TEST(CSW, PulsesTakenInBatchesAreThoseTakenOneByOne) {
	// Short runs, long runs, runs of no length and a long run cut short by the end of the data.
	const std::vector<uint8_t> data = {5, 9, 0, 0x10, 0x27, 0, 0, 3, 0, 0, 0, 0, 0, 7, 255, 1, 2, 0, 1, 2};
	CSW tape(data, CSW::CompressionType::RLE, true, 44100);
	EXPECT_EQ(expect_batches_match_single_pulses(tape, {1, 2, 3, 64}), 11u);
}

TEST(CSW, ARewoundRecordingPlaysItsLevelsAgain) {
	// Three runs leave the level the opposite of where it started; a rewind must not carry that over.
	CSW tape({5, 9, 3}, CSW::CompressionType::RLE, true, 44100);
	auto serialiser = tape.format_serialiser();
	const auto first = all_pulses(*serialiser);
	serialiser->reset();
	const auto again = all_pulses(*serialiser);
	ASSERT_EQ(again.size(), first.size());
	for(size_t index = 0; index < first.size(); index++) {
		EXPECT_EQ(again[index].type, first[index].type) << index;
		EXPECT_EQ(again[index].length, first[index].length) << index;
	}
}

TEST(TapeFiles, OnlyRegularFilesAreOpened) {
	// A FIFO would block the first read until another program wrote to it; a folder reads as nothing.
	TemporaryDirectory directory;
	const auto fifo = directory / "pipe.tzx";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const auto folder = directory / "folder.tzx";
	std::filesystem::create_directory(folder);
	for(const auto &path : {fifo, folder}) {
		EXPECT_THROW(TZX{path.string()}, Storage::FileHolder::Error) << path;
		EXPECT_THROW(CSW{path.string()}, Storage::FileHolder::Error) << path;
		EXPECT_THROW(ZXSpectrumTAP{path.string()}, Storage::FileHolder::Error) << path;
		EXPECT_THROW(Storage::FileHolder(path.string(), Storage::FileHolder::FileMode::ReadWrite),
		             Storage::FileHolder::Error)
		    << path;
	}
}
