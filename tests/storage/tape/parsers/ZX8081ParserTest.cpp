#include "storage/tape/parsers/ZX8081.hpp"

#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using namespace TapeFixtures;
using namespace Storage::Tape::ZX8081;

namespace {

// The ZX81 ROM's signal: 150us high and 150us low per pulse, 4 or 9 pulses per bit, 1.3ms between bits.
struct ZX81Signal {
	std::vector<Pulse> pulses;

	void bit(int pulse_count) {
		pulses.emplace_back(Pulse::Low, Time(13, 10'000));
		for(int c = 0; c < pulse_count; c++) {
			pulses.emplace_back(Pulse::High, Time(3, 20'000));
			pulses.emplace_back(Pulse::Low, Time(3, 20'000));
		}
	}
	void byte(uint8_t value) {
		for(int b = 7; b >= 0; b--)
			bit((value >> b) & 1 ? 9 : 4);
	}
	void silence() { pulses.emplace_back(Pulse::Zero, Time(1, 1)); }
	void low_second() { pulses.emplace_back(Pulse::Low, Time(1, 1)); }

	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

} // namespace

TEST(ZX8081TapeParser, BurstsOfFourAndNinePulsesAreBits) {
	ZX81Signal signal;
	signal.bit(4);
	signal.bit(9);
	signal.bit(5);
	signal.bit(4);
	signal.bit(4);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Zero);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::One);
	// Five pulses are no bit: one wave is dropped at a time, the rest of the burst each time failing
	// again, until the next good burst lines up.
	const auto third = parser.get_next_symbol(*serialiser);
	EXPECT_EQ(third, SymbolType::Unrecognised);
}

TEST(ZX8081TapeParser, ALongBurstIsDroppedAWaveAtATimeUntilABitLinesUp) {
	// A burst of 5,000 pulses and then a proper 0: the burst is no bit, so each read drops its oldest
	// wave, until the nine pulses left of it read as a 1; the 0 follows.
	ZX81Signal signal;
	signal.bit(5'000);
	signal.bit(4);
	signal.bit(4);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	// Between its rising edges the burst is 4,999 Pulse waves after the Gap before it; each read drops
	// one wave, first the Gap, then Pulses until eight are left.
	for(int c = 0; c < 1 + 4'999 - 8; c++)
		ASSERT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Unrecognised) << c;
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::One);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), SymbolType::Zero);
}

TEST(ZX8081TapeParser, FilesBetweenGapsReadBackWithTheEndOfTapeClosingTheLast) {
	ZX81Signal signal;
	signal.low_second();
	for(const uint8_t byte : {0x12, 0xab})
		signal.byte(byte);
	signal.silence();
	signal.low_second();
	for(const uint8_t byte : {0x80, 0x00, 0xff})
		signal.byte(byte);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x12, 0xab}));
	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x80, 0x00, 0xff}));
	EXPECT_TRUE(parser.is_at_end(*serialiser));
	EXPECT_FALSE(parser.get_next_file_data(*serialiser));
}

TEST(ZX8081TapeParser, ASymbolThatInterruptsAByteIsLeftForTheNextRead) {
	ZX81Signal signal;
	signal.low_second();
	signal.byte(0x5a);
	for(int b = 0; b < 3; b++)
		signal.bit(9);
	signal.silence();
	signal.low_second();
	signal.byte(0x33);
	auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	Parser parser;

	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x5a})) << "the partial byte is dropped";
	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x33}))
	    << "the gap that cut the byte starts the next file";
}

TEST(ZX8081TapeParser, FindingAFileReadsAsAskingForFilesUntilOneIsAProgram) {
	// Programs among noise, tones and files that are no program, found in one call against the same
	// tapes read by asking for the next file until one forms a program: the same programs, at the same
	// places on the tape.
	const auto tone = [](ZX81Signal &signal, int count, uint32_t microseconds) {
		for(int c = 0; c < count; c++) {
			signal.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Time(microseconds, 1'000'000));
		}
	};
	const auto recorded_file = [](ZX81Signal &signal, const std::vector<uint8_t> &bytes) {
		signal.low_second();
		for(const uint8_t byte : bytes)
			signal.byte(byte);
	};
	std::vector<uint8_t> program = ZX8081Programs::zx81_program(100);
	program.insert(program.begin(), 0x80);

	using Build = std::function<void(ZX81Signal &)>;
	const std::pair<const char *, Build> cases[] = {
	    {"a program after tones",
	     [&](ZX81Signal &s) {
		     tone(s, 3'000, 620);
		     tone(s, 301, 40);
		     recorded_file(s, program);
		     s.silence();
	     }},
	    {"a file that is no program, then a program",
	     [&](ZX81Signal &s) {
		     recorded_file(s, {0x12, 0xab});
		     tone(s, 500, 620);
		     recorded_file(s, program);
		     tone(s, 200, 300);
		     recorded_file(s, program);
	     }},
	    {"a program running to the end of the tape",
	     [&](ZX81Signal &s) {
		     tone(s, 1'001, 150);
		     recorded_file(s, program);
	     }},
	    {"tones and no program",
	     [&](ZX81Signal &s) {
		     tone(s, 2'000, 620);
		     s.silence();
		     tone(s, 999, 3'000);
	     }},
	};
	for(const auto &[name, build] : cases) {
		ZX81Signal signal;
		build(signal);
		auto tape = signal.tape();

		struct Found {
			std::optional<std::vector<uint8_t>> data;
			uint64_t offset;
			bool operator==(const Found &) const = default;
		};
		const auto read = [&](auto &&find) {
			auto serialiser = tape->serialiser();
			Parser parser;
			std::vector<Found> found;
			for(int c = 0; c < 4; c++) {
				const auto file = find(parser, *serialiser);
				found.push_back({file ? std::optional(file->data) : std::nullopt, serialiser->get_offset()});
				if(!file) break;
			}
			return found;
		};
		const auto found = read([](Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
			return parser.find_next_file(serialiser);
		});
		const auto expected = read([](Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
			std::optional<Storage::Data::ZX8081::File> file;
			while(!file && !serialiser.is_at_end())
				file = parser.get_next_file(serialiser);
			return file;
		});
		EXPECT_EQ(found, expected) << name;
		EXPECT_EQ(found.front().data.has_value(), std::string_view(name) != "tones and no program") << name;
	}
}

TEST(ZX8081TapeParser, ARunOfGapsIsAnUnrecognisedSymbolPerWaveWithTheBitAfterItIntact) {
	// Waves of 150us high and then low, to a whole gap (1.24ms) or pulse (300us) length. The first
	// rising edge measures nothing and is unrecognised; a Gap is no bit, and once four are queued each
	// further wave makes an Unrecognised symbol; three Pulses between Gaps are a 0.
	for(const int gaps : {4, 5, 6, 40}) {
		ZX81Signal signal;
		const auto wave = [&](uint32_t microseconds) {
			signal.pulses.emplace_back(Pulse::High, Time(150, 1'000'000));
			signal.pulses.emplace_back(Pulse::Low, Time(microseconds - 150, 1'000'000));
		};
		for(int c = 0; c < gaps; c++)
			wave(1'240);
		for(int c = 0; c < 3; c++)
			wave(300);
		wave(1'240);
		signal.pulses.emplace_back(Pulse::High, Time(150, 1'000'000));
		auto tape = signal.tape();
		auto serialiser = tape->serialiser();
		Parser parser;

		std::vector<SymbolType> symbols;
		while(!parser.is_at_end(*serialiser))
			symbols.push_back(parser.get_next_symbol(*serialiser));
		std::vector<SymbolType> expected(size_t(gaps), SymbolType::Unrecognised);
		expected.push_back(SymbolType::Zero);
		EXPECT_EQ(symbols, expected) << gaps;
	}
}

TEST(ZX8081TapeParser, FilesReadInPlaceAreThoseReadSymbolBySymbol) {
	// get_next_file_data reads held pulses in place, passes over runs of Gap waves without handing on
	// their symbols and takes recorded bytes at once where it can; a reader of one symbol at a time, as
	// the file reading is defined, must find the same files at the same places.
	const auto reference = [](Parser &parser,
	                          Storage::Tape::TapeSerialiser &serialiser) -> std::optional<std::vector<uint8_t>> {
		if(parser.is_at_end(serialiser)) return std::nullopt;
		if(parser.get_next_symbol(serialiser) != SymbolType::FileGap) return std::nullopt;
		SymbolType symbol = parser.get_next_symbol(serialiser);
		while((symbol == SymbolType::FileGap || symbol == SymbolType::Unrecognised) && !parser.is_at_end(serialiser))
			symbol = parser.get_next_symbol(serialiser);
		if(parser.is_at_end(serialiser)) return std::nullopt;
		parser.push_symbol(symbol);
		std::vector<uint8_t> bytes;
		int bits = 0, value = 0;
		while(!parser.is_at_end(serialiser)) {
			symbol = parser.get_next_symbol(serialiser);
			if(symbol != SymbolType::One && symbol != SymbolType::Zero) {
				parser.push_symbol(symbol);
				break;
			}
			value = (value << 1) | (symbol == SymbolType::One ? 1 : 0);
			if(++bits == 8) {
				bytes.push_back(uint8_t(value));
				bits = value = 0;
			}
		}
		return bytes;
	};

	// A Spectrum block as its ROM records it: to this parser, nothing but Gap waves.
	const auto spectrum_block = [](ZX81Signal &signal, int pilot, const std::vector<uint8_t> &bytes) {
		SpectrumSignal spectrum;
		spectrum.block(bytes, pilot);
		signal.pulses.insert(signal.pulses.end(), spectrum.pulses.begin(), spectrum.pulses.end());
	};
	const auto recorded_file = [](ZX81Signal &signal, const std::vector<uint8_t> &bytes) {
		signal.low_second();
		for(const uint8_t byte : bytes)
			signal.byte(byte);
	};
	// A data block of 146us pulses for a 0 and 4.7ms ones for a 1, with no pilot: runs of Pulse waves
	// of every length broken by LongGaps, so that bits, files and unrecognised runs follow each other
	// closely, many to a batch of pulses.
	const auto turbo_block = [](ZX81Signal &signal, int length) {
		SpectrumSignal turbo;
		std::vector<uint8_t> bytes;
		uint32_t seed = 12345;
		for(int c = 0; c < length; c++) {
			seed = seed * 1103515245 + 12345;
			bytes.push_back(uint8_t((seed >> 16) & (seed >> 24)));
		}
		turbo.block(bytes, 0, 0, 0, 0, 512, 16383);
		signal.pulses.insert(signal.pulses.end(), turbo.pulses.begin(), turbo.pulses.end());
	};
	using Build = std::function<void(ZX81Signal &)>;
	struct Case {
		const char *name;
		Build build;
		// Files found with no limit.
		long files;
	};
	const Case cases[] = {
	    {"Spectrum blocks between files",
	     [&](ZX81Signal &s) {
		     spectrum_block(s, 800, {0x00, 0x12, 0xff});
		     recorded_file(s, {0x12, 0xab, 0x00});
		     spectrum_block(s, 300, {0xff, 0x55});
		     s.low_second();
		     spectrum_block(s, 20, {0x01});
		     recorded_file(s, {0x80, 0x7f});
		     s.silence();
	     },
	     2},
	    {"a file cut by a Spectrum block, and one running to the end",
	     [&](ZX81Signal &s) {
		     recorded_file(s, {0x5a, 0xa5});
		     s.bit(9);
		     spectrum_block(s, 100, {0x33});
		     recorded_file(s, {0x01, 0x02, 0x03});
	     },
	     2},
	    {"a turbo block of short and long pulses around a file",
	     [&](ZX81Signal &s) {
		     turbo_block(s, 2'000);
		     recorded_file(s, {0x12, 0xab, 0x00});
		     turbo_block(s, 500);
	     },
	     1'560},
	};
	for(const auto &[name, build, files] : cases) {
		ZX81Signal signal;
		build(signal);
		auto tape = signal.tape();
		for(const uint64_t limit : {Storage::Tape::TapeSerialiser::NoLimit, uint64_t(signal.pulses.size() - 30),
		                            uint64_t(signal.pulses.size() / 2), uint64_t(1'000)}) {
			const auto read = [&](auto &&file_data) {
				auto serialiser = tape->limited_serialiser(limit);
				Parser parser;
				std::vector<std::pair<std::optional<std::vector<uint8_t>>, uint64_t>> reads;
				while(!parser.is_at_end(*serialiser) && reads.size() < 20'000) {
					const auto data = file_data(parser, *serialiser);
					reads.emplace_back(data, serialiser->get_offset());
				}
				return reads;
			};
			const auto found = read([](Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
				return parser.get_next_file_data(serialiser);
			});
			const auto expected = read(reference);
			EXPECT_EQ(found, expected) << name << " " << limit;
			if(limit == Storage::Tape::TapeSerialiser::NoLimit) {
				EXPECT_EQ(
				    std::count_if(found.begin(), found.end(), [](const auto &file) { return file.first.has_value(); }),
				    files)
				    << name;
			}
		}
	}
}
