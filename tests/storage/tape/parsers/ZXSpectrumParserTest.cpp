#include "storage/tape/parsers/ZXSpectrum.hpp"

#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

using namespace TapeFixtures;
using Storage::Tape::ZXSpectrum::MachineType;
using ZXSpectrumParser = Storage::Tape::ZXSpectrum::Parser;
using ZXSpectrumSymbol = Storage::Tape::ZXSpectrum::SymbolType;

TEST(ZXSpectrumTapeParser, ReadsRomBlocksWithTheirFlagBytes) {
	SpectrumSignal signal;
	signal.block({0x00, 0x03, 'H', 'I', 0x55});
	signal.block({0xff, 0x12, 0x34, 0xa5});
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::ZXSpectrum);

	EXPECT_EQ(parser.find_block(*serialiser), 0x00);
	EXPECT_EQ(parser.get_block_body(*serialiser), (std::vector<uint8_t>{0x03, 'H', 'I', 0x55}))
	    << "the next block's pilot ends the body";
	EXPECT_EQ(parser.find_block(*serialiser), 0xff);
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0x12);
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0x34);
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0xa5);
	EXPECT_FALSE(parser.find_block(*serialiser));
}

TEST(ZXSpectrumTapeParser, SilenceInsideABlockEndsItsBody) {
	SpectrumSignal signal;
	signal.block({0xff, 0x01, 0x02});
	signal.silence();
	signal.block({0x03});
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::ZXSpectrum);

	EXPECT_EQ(parser.find_block(*serialiser), 0xff);
	EXPECT_EQ(parser.get_block_body(*serialiser), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST(ZXSpectrumTapeParser, AMismatchedPairIsAGapAndItsSecondWaveStartsTheNextBit) {
	SpectrumSignal signal;
	signal.pulse(855);
	signal.pulse(1710);
	signal.pulse(1710);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::ZXSpectrum);

	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZXSpectrumSymbol::Gap);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZXSpectrumSymbol::One);
}

TEST(ZXSpectrumTapeParser, WavesPairIntoBitsAndWhatIsLeftOverWaitsForTheNext) {
	// Pulses (in T-states) and the symbols read from them. A wave that is left over, the second of a
	// mismatched pair or one after a pilot or unrecognised wave that was itself left over, is read
	// only with the wave after it; the last one on a tape is never read.
	constexpr uint32_t P = 2168, Z = 855, O = 1710, U = 3000;
	using S = ZXSpectrumSymbol;
	struct Case {
		std::vector<uint32_t> pulses;
		std::vector<ZXSpectrumSymbol> symbols;
	};
	const Case cases[] = {
	    {{Z, Z}, {S::Zero}},
	    {{O, O, Z, Z}, {S::One, S::Zero}},
	    {{Z, O, O}, {S::Gap, S::One}},
	    {{P, P}, {S::Pilot, S::Pilot}},
	    {{U, Z, Z}, {S::Gap, S::Zero}},
	    {{Z, P, Z, Z}, {S::Gap, S::Pilot, S::Zero}},
	    {{O, U, U, Z, Z}, {S::Gap, S::Gap, S::Gap, S::Zero}},
	    {{Z, P, P, Z, O}, {S::Gap, S::Pilot, S::Pilot, S::Gap}},
	};
	for(const auto &[pulses, symbols] : cases) {
		SpectrumSignal signal;
		for(const auto length : pulses)
			signal.pulse(length);
		auto tape = signal.tape();
		auto serialiser = tape->serialiser();
		ZXSpectrumParser parser(MachineType::ZXSpectrum);

		std::vector<ZXSpectrumSymbol> read;
		while(!parser.is_at_end(*serialiser))
			read.push_back(parser.get_next_symbol(*serialiser));
		EXPECT_EQ(read, symbols) << "from " << pulses.size() << " pulses beginning " << pulses[0] << ", " << pulses[1];
	}
}

TEST(ZXSpectrumTapeParser, CpcBlocksAtTheirOwnSpeedAreReadAfterCalibration) {
	// A CPC block at 1000 baud (in T-states at 3.5MHz, 1 pulses of 1750, 0 pulses and the sync of 875,
	// pilot pulses as long as a 1), after a leader gap.
	SpectrumSignal signal;
	signal.pulse(20'000);
	signal.block({0x2c, 0x80, 0x7e}, 2048, 1750, 875, 875, 875, 1750);
	signal.silence();
	// A second block at double the speed; the parser must recalibrate for it.
	signal.pulse(20'000);
	signal.block({0x16, 0xc3}, 2048, 875, 437, 437, 437, 875);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::AmstradCPC);

	EXPECT_EQ(parser.find_block(*serialiser), 0x2c);
	EXPECT_EQ(parser.get_block_body(*serialiser), (std::vector<uint8_t>{0x80, 0x7e}));
	EXPECT_EQ(parser.find_block(*serialiser), 0x16);
	EXPECT_EQ(parser.get_next_byte(*serialiser), 0xc3);
}

TEST(ZXSpectrumTapeParser, CalibrationRestartsOnAnInconsistentPulse) {
	// A gap, three pilot-like pulses, one 20% off: the parser must wait for another gap, so the eight
	// consistent pulses that follow without one produce nothing.
	SpectrumSignal signal;
	signal.pulse(5000);
	for(int c = 0; c < 3; c++)
		signal.pulse(2000);
	signal.pulse(2400);
	for(int c = 0; c < 8; c++)
		signal.pulse(2000);
	const size_t before_gap = signal.pulses.size();
	signal.pulse(5000);
	for(int c = 0; c < 8; c++)
		signal.pulse(2000);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::AmstradCPC);
	// find_block starts calibration; a Pilot is the first symbol it can see.
	parser.find_block(*serialiser);
	EXPECT_GT(serialiser->get_offset(), before_gap + 8) << "calibration only completed after the second gap";
}

TEST(ZXSpectrumTapeParser, CpcReadSpeedSetsThresholds) {
	// A firmware speed of 122 puts the 1 threshold near 1750 T-states: 900 reads as a 0, 2000 as a 1.
	SpectrumSignal signal;
	signal.pulse(900);
	signal.pulse(900);
	signal.pulse(2000);
	signal.pulse(2000);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	ZXSpectrumParser parser(MachineType::AmstradCPC);
	parser.set_cpc_read_speed(122);

	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZXSpectrumSymbol::Zero);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZXSpectrumSymbol::One);
}

namespace {

// The ROM's reads as a loader written against `get_next_symbol` alone makes them: one symbol at a time,
// each read from the pulses one by one.
struct SymbolAtATime {
	ZXSpectrumParser &parser;
	Storage::Tape::TapeSerialiser &serialiser;

	std::optional<uint8_t> next_byte() {
		if(parser.is_at_end(serialiser)) return std::nullopt;
		uint8_t result = 0;
		for(int bit = 0; bit < 8; bit++) {
			const ZXSpectrumSymbol symbol = parser.get_next_symbol(serialiser);
			if(symbol != ZXSpectrumSymbol::Zero && symbol != ZXSpectrumSymbol::One) return std::nullopt;
			result = uint8_t((result << 1) | (symbol == ZXSpectrumSymbol::One ? 1 : 0));
		}
		return result;
	}

	std::optional<uint8_t> find_block() {
		while(!parser.is_at_end(serialiser) && parser.get_next_symbol(serialiser) != ZXSpectrumSymbol::Pilot) {
		}
		while(!parser.is_at_end(serialiser) && parser.get_next_symbol(serialiser) != ZXSpectrumSymbol::Zero) {
		}
		if(parser.is_at_end(serialiser)) return std::nullopt;
		return next_byte();
	}

	std::vector<uint8_t> block_body() {
		std::vector<uint8_t> result;
		while(const auto byte = next_byte())
			result.push_back(*byte);
		return result;
	}
};

// What a reader sees of a tape, block by block: each flag byte and body, and where the tape stood
// after each.
struct Reading {
	std::vector<std::optional<uint8_t>> flags;
	std::vector<std::vector<uint8_t>> bodies;
	std::vector<uint64_t> offsets;
	bool operator==(const Reading &) const = default;
};

template <typename FindT, typename BodyT>
Reading read_blocks(Storage::Tape::TapeSerialiser &serialiser, FindT &&find, BodyT &&body) {
	Reading reading;
	// A block that can't be read is passed over, as a loader looking for a header does.
	for(int block = 0; block < 32; block++) {
		reading.flags.push_back(find());
		reading.offsets.push_back(serialiser.get_offset());
		if(!reading.flags.back() && serialiser.is_at_end()) break;
		if(!reading.flags.back()) continue;
		reading.bodies.push_back(body());
		reading.offsets.push_back(serialiser.get_offset());
	}
	return reading;
}

// Before each of a few blocks, runs of pulses drawn from `lengths` (0 for silence) in an order fixed by
// `seed`: lengths either side of every threshold, so that every wave meets every other.
void noise_then_blocks(SpectrumSignal &signal, uint32_t seed, const std::vector<uint32_t> &lengths) {
	for(int block = 0; block < 4; block++) {
		for(int run = 0; run < 300; run++) {
			seed = seed * 1'103'515'245 + 12'345;
			const uint32_t length = lengths[(seed >> 16) % lengths.size()];
			for(uint32_t c = 0; c <= (seed >> 8) % 11; c++) {
				if(length) {
					signal.pulse(length);
				} else {
					signal.silence();
				}
			}
		}
		signal.block({uint8_t(block), uint8_t(seed), uint8_t(seed >> 8)}, int(seed >> 24) % 40 + 2);
	}
	// The tape ends on bits without a pilot after them, the last of them unfinished: a read looking
	// for the next block passes over all of them.
	signal.pulse(3000);
	for(int bit = 0; bit < 20 + int(seed >> 28); bit++) {
		signal.pulse(855 << (bit & 1));
		signal.pulse(855 << (bit & 1));
	}
	signal.pulse(855);
}

} // namespace

TEST(ZXSpectrumTapeParser, BlocksReadAsTheyWouldBeOneSymbolAtATime) {
	// Tapes whose pulses are read in place, many at a time, against the same reads made a symbol at a
	// time: the same bytes, errors and tape positions, including where a tape ends inside a byte (a
	// read at the end repeats the last symbol) and where runs of one length are broken.
	using Build = void (*)(SpectrumSignal &);
	struct Case {
		const char *name;
		Build build;
	};
	const Case cases[] = {
	    {"two blocks",
	     [](SpectrumSignal &s) {
		     s.block({0x00, 0x03, 'H', 'I', 0x55});
		     s.block({0xff, 0x12, 0x34, 0xa5, 0x00, 0xff});
	     }},
	    {"ends three bits into a byte",
	     [](SpectrumSignal &s) {
		     s.block({0xff, 0x81, 0x7f});
		     s.pulses.resize(s.pulses.size() - 10);
	     }},
	    {"ends one pulse into a byte",
	     [](SpectrumSignal &s) {
		     s.block({0xff, 0x00, 0x00});
		     s.pulses.resize(s.pulses.size() - 15);
	     }},
	    {"ends straight after the sync",
	     [](SpectrumSignal &s) {
		     s.block({0xff, 0x42});
		     s.block({0x00});
		     s.pulses.resize(s.pulses.size() - 16);
	     }},
	    {"silence and stray pulses between blocks",
	     [](SpectrumSignal &s) {
		     s.block({0xff, 0x01, 0x02}, 100);
		     s.silence();
		     s.pulse(3000);
		     s.pulse(855);
		     s.pulse(1710);
		     s.pulse(400);
		     s.block({0x03, 0x04}, 70);
		     s.pulse(855);
	     }},
	    {"pilot broken by a mismatched pair",
	     [](SpectrumSignal &s) {
		     for(int c = 0; c < 90; c++)
			     s.pulse(2168);
		     s.pulse(855);
		     s.pulse(1710);
		     s.block({0x55, 0xaa}, 90);
	     }},
	    {"a long block, its bytes across many batches of pulses, then a short one",
	     [](SpectrumSignal &s) {
		     std::vector<uint8_t> bytes(300);
		     for(size_t c = 0; c < bytes.size(); c++)
			     bytes[c] = uint8_t(c * 37 + (c >> 3));
		     s.block(bytes);
		     bytes.resize(5);
		     s.block(bytes, 100);
	     }},
	    {"a long block ending one pulse into a byte",
	     [](SpectrumSignal &s) {
		     std::vector<uint8_t> bytes(200);
		     for(size_t c = 0; c < bytes.size(); c++)
			     bytes[c] = uint8_t(c * 91 + 5);
		     s.block(bytes);
		     s.pulses.resize(s.pulses.size() - 15);
	     }},
	    {"runs of each wave, odd and even, before and between blocks",
	     [](SpectrumSignal &s) {
		     for(const auto &[length, count] : std::vector<std::pair<uint32_t, int>>{
		             {855, 7}, {1710, 5}, {3000, 9}, {500, 6}, {855, 1}, {1710, 2}, {2168, 33}, {3000, 1}})
			     for(int c = 0; c < count; c++)
				     s.pulse(length);
		     s.block({0xff, 0x3c}, 41);
		     for(const auto &[length, count] :
		         std::vector<std::pair<uint32_t, int>>{{2168, 64}, {1710, 131}, {855, 70}})
			     for(int c = 0; c < count; c++)
				     s.pulse(length);
		     s.block({0x00, 0xc3, 0x99}, 150);
	     }},
	    {"silence as long as a pilot pulse within the pilot",
	     [](SpectrumSignal &s) {
		     for(int c = 0; c < 40; c++)
			     s.pulse(2168);
		     s.pulses.emplace_back(Pulse::Zero, Storage::Time(2168, 3'500'000));
		     s.pulses.emplace_back(Pulse::Zero, Storage::Time(2168, 3'500'000));
		     s.block({0x81, 0x18}, 77);
		     s.pulses.emplace_back(Pulse::Zero, Storage::Time(855, 3'500'000));
		     s.block({0x42}, 9);
		     // A 0 bit's first pulse, then silence as long: no bit, whatever its length.
		     for(int c = 0; c < 30; c++)
			     s.pulse(2168);
		     s.pulse(855);
		     s.pulses.emplace_back(Pulse::Zero, Storage::Time(855, 3'500'000));
		     s.block({0x24, 0x7e}, 0);
	     }},
	    {"noise of every wave but the pilot's before each block",
	     [](SpectrumSignal &s) {
		     noise_then_blocks(s, 1, {855, 1710, 3000, 500, 600, 601, 1282, 1283, 1938, 2600, 667, 0});
	     }},
	    {"noise of every wave before each block",
	     [](SpectrumSignal &s) {
		     noise_then_blocks(s, 7, {855, 1710, 2168, 1939, 2599, 3000, 500, 1282, 1283, 0});
	     }},
	    {"noise of bits and pilot waves before each block",
	     [](SpectrumSignal &s) {
		     noise_then_blocks(s, 3, {855, 1710, 855, 1710, 855, 1710, 2168});
	     }},
	    {"pilots starting at every place among pulses read together",
	     [](SpectrumSignal &s) {
		     for(int shift = 0; shift < 17; shift++) {
			     s.pulse(3000);
			     for(int c = 0; c < shift; c++)
				     s.pulse(855);
			     s.block({uint8_t(shift), 0x5a}, 24 + shift);
		     }
	     }},
	    {"a bit broken by silence",
	     [](SpectrumSignal &s) {
		     s.block({0xff, 0x0f});
		     s.pulses.resize(s.pulses.size() - 5);
		     s.silence();
		     s.block({0x10, 0x20}, 200);
	     }},
	};
	for(const auto &test : cases) {
		SpectrumSignal signal;
		test.build(signal);
		auto tape = signal.tape();

		auto serialiser = tape->serialiser();
		ZXSpectrumParser parser(MachineType::ZXSpectrum);
		const Reading read = read_blocks(
		    *serialiser, [&] { return parser.find_block(*serialiser); },
		    [&] { return parser.get_block_body(*serialiser); });

		auto reference_serialiser = tape->serialiser();
		ZXSpectrumParser reference_parser(MachineType::ZXSpectrum);
		SymbolAtATime reference{reference_parser, *reference_serialiser};
		const Reading expected = read_blocks(
		    *reference_serialiser, [&] { return reference.find_block(); }, [&] { return reference.block_body(); });

		EXPECT_EQ(read, expected) << test.name;
		// At the end, a read repeats the last symbol made, however the pulses before it were read.
		EXPECT_EQ(parser.get_next_symbol(*serialiser), reference_parser.get_next_symbol(*reference_serialiser))
		    << test.name;
		EXPECT_GE(read.flags.size(), 2u) << test.name;
	}
}
