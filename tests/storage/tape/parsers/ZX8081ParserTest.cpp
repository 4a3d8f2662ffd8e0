#include "storage/tape/parsers/ZX8081.hpp"

#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace TapeFixtures;
using ZX8081Parser = Storage::Tape::ZX8081::Parser;
using ZX8081Symbol = Storage::Tape::ZX8081::SymbolType;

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
	// Pulses alternating in level from high, each `microseconds` long.
	void tone(int count, uint32_t microseconds) {
		for(int c = 0; c < count; c++)
			pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Time(microseconds, 1'000'000));
	}

	std::shared_ptr<PulseTape> tape() const {
		auto result = std::make_shared<PulseTape>();
		result->pulses = pulses;
		return result;
	}
};

// Tones and noise that are all LongGap and Unrecognised waves, in every shape a parser may meet them:
// runs of long and of short pulses, a high held twice as long or a low broken by silence, a pulse
// counted in another clock, and waves that sum past what their clock counts.
void lone_waves(ZX81Signal &signal, uint32_t seed, int pulses) {
	while(pulses > 0) {
		seed = seed * 1103515245 + 12345;
		const uint32_t choice = (seed >> 16) % 8, count = 1 + (seed >> 8) % 61;
		switch(choice) {
		case 0:
		case 1:
			signal.tone(int(count), 2'000);
			break;
		case 2:
			signal.tone(int(count) & ~1, 90);
			break;
		case 3:
			signal.tone(int(count) | 1, 1'900);
			signal.pulses.emplace_back(Pulse::High, Time(2'100, 1'000'000));
			break;
		case 4:
			signal.tone(int(count), 1'000);
			signal.pulses.emplace_back(Pulse::Zero, Time(700, 1'000'000));
			break;
		case 5:
			signal.tone(int(count), 2'000);
			signal.pulses.emplace_back(Pulse::Low, Time(88, 44'100));
			break;
		case 6:
			signal.pulses.emplace_back(Pulse::High, Time(0xf000'0000, 0xffff'ffff));
			signal.pulses.emplace_back(Pulse::Low, Time(0x2000'0000, 0xffff'ffff));
			break;
		default:
			signal.tone(int(count) & ~1, 110);
			signal.tone(int(count) & ~1, 2'000);
			break;
		}
		pulses -= int(count);
	}
}

// The last wave of such noise, closed by the 1.3ms low that begins a bit: a LongGap, and so a file gap,
// only when its pulses are summed exactly: two highs that are one wave, a low counted in another
// clock, or lengths that sum past what their clock counts.
void lone_waves_end(ZX81Signal &signal, int shape) {
	switch(shape % 3) {
	case 0:
		signal.pulses.emplace_back(Pulse::High, Time(300, 1'000'000));
		signal.pulses.emplace_back(Pulse::High, Time(300, 1'000'000));
		break;
	case 1:
		signal.pulses.emplace_back(Pulse::High, Time(250, 1'000'000));
		signal.pulses.emplace_back(Pulse::Low, Time(9, 44'100));
		break;
	default:
		for(int c = 0; c < 6; c++)
			signal.pulses.emplace_back(c & 1 ? Pulse::Low : Pulse::High, Time(0x6'0000, 0xffff'ffff));
		signal.pulses.emplace_back(Pulse::High, Time(0xffff'ff00, 0xffff'ffff));
		signal.pulses.emplace_back(Pulse::Low, Time(0x180, 0xffff'ffff));
		break;
	}
}

// Noise of short waves, Pulses, Gaps and Unrecognised ones, in every arrangement the queue of them
// may take: bits led by a Gap or not, closed by a Gap or an Unrecognised wave, runs of Pulses of every
// length up to bursts longer than the queue is held for, runs of Gaps, waves counted in another clock or
// in two, and now and then a LongGap, one of them summed past what its clock counts.
void short_waves(ZX81Signal &signal, uint32_t seed, int waves) {
	const auto wave = [&](Time high, Time low) {
		signal.pulses.emplace_back(Pulse::High, high);
		signal.pulses.emplace_back(Pulse::Low, low);
	};
	const Time pulse(150, 1'000'000), gap(620, 1'000'000), unrecognised(90, 1'000'000);
	for(int c = 0; c < waves; c++) {
		seed = seed * 1103515245 + 12345;
		const uint32_t choice = (seed >> 16) % 24, count = (seed >> 8) % 11;
		switch(choice) {
		case 0:
		case 1:
		case 2:
		case 3:
			wave(pulse, pulse);
			break;
		case 4:
		case 5:
		case 6:
			wave(gap, gap);
			break;
		case 7:
		case 8:
		case 9:
			wave(unrecognised, unrecognised);
			break;
		case 10:
			signal.bit(4);
			break;
		case 11:
			signal.bit(9);
			break;
		case 12: // Pulses that begin with no Gap before them, and an Unrecognised wave closing them
			for(uint32_t p = 0; p < (count & 1 ? 8 : 3); p++)
				wave(pulse, pulse);
			wave(unrecognised, unrecognised);
			break;
		case 13: // a bit closed by an Unrecognised wave
			signal.bit(count & 1 ? 9 : 4);
			wave(unrecognised, unrecognised);
			break;
		case 14:
			signal.bit(int(count));
			break;
		case 15:
			signal.bit(20 + 3 * int(count));
			break;
		case 16:
			for(uint32_t g = 0; g < 3 + count; g++)
				wave(gap, gap);
			break;
		case 17: // a Pulse and a Gap counted in another clock
			wave(Time(7, 44'100), Time(7, 44'100));
			wave(Time(27, 44'100), Time(27, 44'100));
			break;
		case 18: // a Pulse whose high and low are counted in two clocks, and a Gap of two highs
			wave(pulse, Time(7, 44'100));
			signal.pulses.emplace_back(Pulse::High, Time(600, 1'000'000));
			wave(Time(600, 1'000'000), Time(50, 1'000'000));
			break;
		case 19: // an Unrecognised wave broken by a silence
			signal.pulses.emplace_back(Pulse::High, Time(50, 1'000'000));
			signal.pulses.emplace_back(Pulse::Zero, Time(50, 1'000'000));
			signal.pulses.emplace_back(Pulse::Low, Time(50, 1'000'000));
			break;
		case 20:
			if(count < 3) wave(Time(1'000, 1'000'000), Time(1'000, 1'000'000)); // a LongGap
			break;
		case 21:
			if(count < 2) { // a LongGap summed past what its clock counts
				wave(Time(0xffff'ff00, 0xffff'ffff), Time(0x180, 0xffff'ffff));
			}
			break;
		default:
			wave(pulse, pulse);
			wave(pulse, pulse);
			break;
		}
	}
}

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
	ZX8081Parser parser;

	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZX8081Symbol::Zero);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZX8081Symbol::One);
	// Five pulses are no bit: one wave is dropped at a time, the rest of the burst each time failing
	// again, until the next good burst lines up.
	const auto third = parser.get_next_symbol(*serialiser);
	EXPECT_EQ(third, ZX8081Symbol::Unrecognised);
}

TEST(ZX8081TapeParser, WaveLimitsHoldAtTheirEdgesInEveryClock) {
	// A wave is a Pulse from 225us to 375us and a Gap above that to 1.625ms, limits included, whatever
	// clock its pulses are counted in: each wave here is one count from a limit. It is tested in the
	// middle of a 0's three Pulse waves, where anything but a Pulse breaks the bit, and as the gap that
	// closes a 0, where a LongGap is left over to make a FileGap.
	enum class Kind { Unrecognised, Pulse, Gap, LongGap };
	struct Row {
		uint32_t clock_rate, length;
		Kind kind;
	};
	const Row rows[] = {
	    {1'000'000, 224, Kind::Unrecognised},
	    {1'000'000, 225, Kind::Pulse},
	    {1'000'000, 375, Kind::Pulse},
	    {1'000'000, 376, Kind::Gap},
	    {1'000'000, 1'625, Kind::Gap},
	    {1'000'000, 1'626, Kind::LongGap},
	    {3'500'000, 787, Kind::Unrecognised},
	    {3'500'000, 788, Kind::Pulse},
	    {3'500'000, 1'312, Kind::Pulse},
	    {3'500'000, 1'313, Kind::Gap},
	    {3'500'000, 5'687, Kind::Gap},
	    {3'500'000, 5'688, Kind::LongGap},
	    {44'100, 9, Kind::Unrecognised},
	    {44'100, 10, Kind::Pulse},
	    {44'100, 16, Kind::Pulse},
	    {44'100, 17, Kind::Gap},
	    {44'100, 71, Kind::Gap},
	    {44'100, 72, Kind::LongGap},
	    {48'000, 10, Kind::Unrecognised},
	    {48'000, 11, Kind::Pulse},
	    {48'000, 18, Kind::Pulse},
	    {48'000, 19, Kind::Gap},
	    {48'000, 78, Kind::Gap},
	    {48'000, 79, Kind::LongGap},
	};
	const Pulse gap(Pulse::Low, Time(13, 10'000)), high(Pulse::High, Time(3, 20'000)), low(Pulse::Low, Time(3, 20'000));
	const auto symbols = [](const std::vector<Pulse> &pulses) {
		ZX81Signal signal;
		signal.pulses = pulses;
		auto tape = signal.tape();
		auto serialiser = tape->serialiser();
		ZX8081Parser parser;
		std::vector<ZX8081Symbol> read;
		while(!parser.is_at_end(*serialiser))
			read.push_back(parser.get_next_symbol(*serialiser));
		return read;
	};
	for(const auto &[clock_rate, length, kind] : rows) {
		const Pulse wave_high(Pulse::High, Time(length / 4, clock_rate)),
		    wave_low(Pulse::Low, Time(length - length / 4, clock_rate));

		const auto within_bit = symbols({gap, high, low, wave_high, wave_low, high, low, high, gap, high, low});
		EXPECT_EQ(within_bit.front() == ZX8081Symbol::Zero, kind == Kind::Pulse) << clock_rate << " " << length;

		if(kind == Kind::Gap || kind == Kind::LongGap) {
			const auto closing_bit =
			    symbols({gap, high, low, high, low, high, low, wave_high, wave_low, high, low, high});
			ASSERT_GE(closing_bit.size(), 2u);
			EXPECT_EQ(closing_bit[0], ZX8081Symbol::Zero) << clock_rate << " " << length;
			EXPECT_EQ(closing_bit[1] == ZX8081Symbol::FileGap, kind == Kind::LongGap) << clock_rate << " " << length;
		}
	}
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
	ZX8081Parser parser;

	// Between its rising edges the burst is 4,999 Pulse waves after the Gap before it; each read drops
	// one wave, first the Gap, then Pulses until eight are left.
	for(int c = 0; c < 1 + 4'999 - 8; c++)
		ASSERT_EQ(parser.get_next_symbol(*serialiser), ZX8081Symbol::Unrecognised) << c;
	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZX8081Symbol::One);
	EXPECT_EQ(parser.get_next_symbol(*serialiser), ZX8081Symbol::Zero);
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
	ZX8081Parser parser;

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
	ZX8081Parser parser;

	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x5a})) << "the partial byte is dropped";
	EXPECT_EQ(parser.get_next_file_data(*serialiser), (std::vector<uint8_t>{0x33}))
	    << "the gap that cut the byte starts the next file";
}

TEST(ZX8081TapeParser, FindingAFileReadsAsAskingForFilesUntilOneIsAProgram) {
	// Programs among noise, tones and files that are no program, found in one call against the same
	// tapes read by asking for the next file until one forms a program: the same programs, at the same
	// places on the tape.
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
		     s.tone(3'000, 620);
		     s.tone(301, 40);
		     recorded_file(s, program);
		     s.silence();
	     }},
	    {"a file that is no program, then a program",
	     [&](ZX81Signal &s) {
		     recorded_file(s, {0x12, 0xab});
		     s.tone(500, 620);
		     recorded_file(s, program);
		     s.tone(200, 300);
		     recorded_file(s, program);
	     }},
	    {"a program running to the end of the tape",
	     [&](ZX81Signal &s) {
		     s.tone(1'001, 150);
		     recorded_file(s, program);
	     }},
	    {"a program after long tones and noise behind waves left queued",
	     [&](ZX81Signal &s) {
		     // Each short burst leaves Pulse waves queued that no bit closes, and the LongGap and
		     // Unrecognised waves after it queue up behind them.
		     for(int c = 0; c < 6; c++) {
			     s.bit(2 + c % 3);
			     s.tone(41 + 2 * c, 2'000);
			     s.tone(63 + c, 100);
		     }
		     recorded_file(s, program);
		     s.tone(9, 2'000);
	     }},
	    {"a program straight after noise, the gap before it queued behind a burst",
	     [&](ZX81Signal &s) {
		     s.bit(2);
		     s.tone(2, 2'000);
		     s.tone(200, 100);
		     for(const uint8_t byte : program)
			     s.byte(byte);
	     }},
	    {"a program straight after noise and a silence whose pulses sum past what their clock counts",
	     [&](ZX81Signal &s) {
		     s.tone(200, 100);
		     s.pulses.emplace_back(Pulse::High, Time(0x10, 0xffff'ffff));
		     s.pulses.emplace_back(Pulse::Low, Time(0xffff'fff0, 0xffff'ffff));
		     s.pulses.emplace_back(Pulse::Low, Time(0x20, 0xffff'ffff));
		     s.tone(200, 100);
		     for(const uint8_t byte : program)
			     s.byte(byte);
	     }},
	    {"a program after tones and noise of every shape",
	     [&](ZX81Signal &s) {
		     lone_waves(s, 7, 3'000);
		     recorded_file(s, program);
		     lone_waves(s, 8, 500);
	     }},
	    {"programs straight after noise whose last wave is the gap before them",
	     [&](ZX81Signal &s) {
		     for(int shape = 0; shape < 3; shape++) {
			     // Short waves alone, so that the gap before each program is the first file gap.
			     for(int c = 0; c < 20 + 7 * shape; c++) {
				     s.tone(2 * c + 2, 90);
				     s.tone(2 * c + 2, 110);
			     }
			     lone_waves_end(s, shape);
			     for(const uint8_t byte : program)
				     s.byte(byte);
		     }
	     }},
	    {"a program after bursts of pulses longer than any bit",
	     [&](ZX81Signal &s) {
		     for(int c = 0; c < 6; c++) {
			     recorded_file(s, {0x12, uint8_t(c)});
			     s.bit(9 + 997 * c);
			     s.tone(2 * c + 1, c & 1 ? 2'000 : 100);
		     }
		     recorded_file(s, program);
		     s.bit(2'000);
	     }},
	    {"programs after noise of short waves of every kind, with bits, runs of gaps and file gaps among them",
	     [&](ZX81Signal &s) {
		     for(uint32_t file = 0; file < 3; file++) {
			     short_waves(s, file, 6'000);
			     recorded_file(s, program);
		     }
	     }},
	    {"tones and no program",
	     [&](ZX81Signal &s) {
		     s.tone(2'000, 620);
		     s.silence();
		     s.tone(999, 3'000);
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
			ZX8081Parser parser;
			std::vector<Found> found;
			for(int c = 0; c < 4; c++) {
				const auto file = find(parser, *serialiser);
				found.push_back({file ? std::optional(file->data) : std::nullopt, serialiser->get_offset()});
				if(!file) break;
			}
			return found;
		};
		const auto found = read([](ZX8081Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
			return parser.find_next_file(serialiser);
		});
		const auto expected = read([](ZX8081Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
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
		ZX8081Parser parser;

		std::vector<ZX8081Symbol> symbols;
		while(!parser.is_at_end(*serialiser))
			symbols.push_back(parser.get_next_symbol(*serialiser));
		std::vector<ZX8081Symbol> expected(size_t(gaps), ZX8081Symbol::Unrecognised);
		expected.push_back(ZX8081Symbol::Zero);
		EXPECT_EQ(symbols, expected) << gaps;
	}
}

TEST(ZX8081TapeParser, FilesReadInPlaceAreThoseReadSymbolBySymbol) {
	// get_next_file_data reads held pulses in place, passes over runs of Gap waves without handing on
	// their symbols and takes recorded bytes at once where it can; a reader of one symbol at a time, as
	// the file reading is defined, must find the same files at the same places.
	const auto reference = [](ZX8081Parser &parser,
	                          Storage::Tape::TapeSerialiser &serialiser) -> std::optional<std::vector<uint8_t>> {
		if(parser.is_at_end(serialiser)) return std::nullopt;
		if(parser.get_next_symbol(serialiser) != ZX8081Symbol::FileGap) return std::nullopt;
		ZX8081Symbol symbol = parser.get_next_symbol(serialiser);
		while((symbol == ZX8081Symbol::FileGap || symbol == ZX8081Symbol::Unrecognised) &&
		      !parser.is_at_end(serialiser))
			symbol = parser.get_next_symbol(serialiser);
		if(parser.is_at_end(serialiser)) return std::nullopt;
		parser.push_symbol(symbol);
		std::vector<uint8_t> bytes;
		int bits = 0, value = 0;
		while(!parser.is_at_end(serialiser)) {
			symbol = parser.get_next_symbol(serialiser);
			if(symbol != ZX8081Symbol::One && symbol != ZX8081Symbol::Zero) {
				parser.push_symbol(symbol);
				break;
			}
			value = (value << 1) | (symbol == ZX8081Symbol::One ? 1 : 0);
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
		// Files found with no limit, where the case decides it.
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
	    {"files between long tones and noise, behind waves left queued",
	     [&](ZX81Signal &s) {
		     // Runs of LongGap and Unrecognised waves, queued behind the Pulse waves of a burst that no
		     // bit closes, and ending at every place within a batch of pulses.
		     for(int c = 0; c < 12; c++) {
			     recorded_file(s, {0x12, uint8_t(c)});
			     s.bit(2 + c % 3);
			     s.tone(41 + 2 * c, 2'000);
			     s.tone(63 + c, 100);
		     }
		     recorded_file(s, {0x80, 0x7f});
	     },
	     13},
	    {"a turbo block of short and long pulses around a file",
	     [&](ZX81Signal &s) {
		     turbo_block(s, 2'000);
		     recorded_file(s, {0x12, 0xab, 0x00});
		     turbo_block(s, 500);
	     },
	     1'560},
	    {"files among bursts of pulses longer than any bit, broken by every kind of wave",
	     [&](ZX81Signal &s) {
		     // Each burst grows the queue for its whole length, and is then dropped a wave at a time as
		     // the waves after it arrive and queue up behind it, until a bit lines up: after a file gap,
		     // that bit begins the file. Bursts end files too, and are broken by every kind of wave.
		     const int lengths[] = {9, 10, 16, 17, 40, 1'000, 2'003};
		     for(int c = 0; c < 14; c++) {
			     s.low_second();
			     s.bit(lengths[c % 7]);
			     s.byte(0x12);
			     s.byte(uint8_t(c));
			     s.bit(lengths[(c + 2) % 7]);
			     switch(c % 4) {
			     case 0:
				     s.byte(0xa5);
				     break;
			     case 1:
				     s.tone(5 + c, 2'000);
				     break;
			     case 2:
				     s.tone(7 + c, 100);
				     break;
			     default:
				     s.bit(lengths[(c + 3) % 7]);
				     s.bit(4);
				     break;
			     }
		     }
		     recorded_file(s, {0x80, 0x7f});
		     s.bit(3'001);
	     },
	     15},
	    {"files among noise of short waves of every kind",
	     [&](ZX81Signal &s) {
		     for(uint32_t c = 0; c < 4; c++) {
			     short_waves(s, 10 + c, 1'500);
			     recorded_file(s, {0x12, uint8_t(c)});
		     }
	     },
	     -1},
	    {"files among tones and noise of every shape",
	     [&](ZX81Signal &s) {
		     for(uint32_t c = 0; c < 10; c++) {
			     lone_waves(s, c, 200 + 97 * int(c));
			     lone_waves_end(s, int(c));
			     for(const uint8_t byte : {uint8_t(0x10 + c), uint8_t(0x20)})
				     s.byte(byte);
		     }
		     lone_waves(s, 99, 1'000);
	     },
	     10},
	};
	for(const auto &[name, build, files] : cases) {
		ZX81Signal signal;
		build(signal);
		auto tape = signal.tape();
		for(const uint64_t limit : {Storage::Tape::TapeSerialiser::NoLimit, uint64_t(signal.pulses.size() - 30),
		                            uint64_t(signal.pulses.size() / 2), uint64_t(1'000)}) {
			const auto read = [&](auto &&file_data) {
				auto serialiser = tape->limited_serialiser(limit);
				ZX8081Parser parser;
				std::vector<std::pair<std::optional<std::vector<uint8_t>>, uint64_t>> reads;
				while(!parser.is_at_end(*serialiser) && reads.size() < 20'000) {
					const auto data = file_data(parser, *serialiser);
					reads.emplace_back(data, serialiser->get_offset());
				}
				return reads;
			};
			const auto found = read([](ZX8081Parser &parser, Storage::Tape::TapeSerialiser &serialiser) {
				return parser.get_next_file_data(serialiser);
			});
			const auto expected = read(reference);
			EXPECT_EQ(found, expected) << name << " " << limit;
			if(limit == Storage::Tape::TapeSerialiser::NoLimit && files >= 0) {
				EXPECT_EQ(
				    std::count_if(found.begin(), found.end(), [](const auto &file) { return file.first.has_value(); }),
				    files)
				    << name;
			}
		}
	}
}

TEST(ZX8081TapeParser, PassesOverNoiseLeaveWhatTakingEachPulseLeaves) {
	// Along noise the queue is held apart from the recogniser and put back where a pass stops: before a
	// wave it doesn't pass, before more waves than it holds, or where the pulses given end. Each stop
	// must leave what taking the same pulses one at a time leaves, and so must every pulse taken after
	// it, in batches of every size. Lone waves pass behind queues of every length, up to bursts longer
	// than the passes look back, and runs of Gaps pass whatever clock their waves are counted in.
	using Recogniser = ZX8081Parser::Recogniser;
	const auto same = [](const Recogniser &lhs, const Recogniser &rhs) {
		return std::ranges::equal(lhs.queued_waves(), rhs.queued_waves()) && lhs.holds_gap_run == rhs.holds_gap_run &&
		       lhs.holds_lone_waves() == rhs.holds_lone_waves() &&
		       lhs.previous_level_is_high == rhs.previous_level_is_high &&
		       lhs.time_since_rising_edge.length == rhs.time_since_rising_edge.length &&
		       lhs.time_since_rising_edge.clock_rate == rhs.time_since_rising_edge.clock_rate;
	};
	int long_gap_stops = 0, full_queue_stops = 0, long_lone_queues = 0, gap_runs = 0;
	for(const uint32_t seed : {1u, 2u, 3u}) {
		ZX81Signal signal;
		for(int part = 0; part < 4; part++) {
			short_waves(signal, seed + 10 * uint32_t(part), 800);
			signal.bit(2 + 40 * part);
			lone_waves(signal, seed + 10 * uint32_t(part), 1'500);
			// A long run of Gaps, one of them counted in another clock.
			signal.tone(2 * (100 + 37 * part), 620);
			signal.pulses.emplace_back(Pulse::High, Time(27, 44'100));
			signal.pulses.emplace_back(Pulse::Low, Time(27, 44'100));
			signal.tone(2 * (50 + 29 * part), 620);
		}
		const std::span<const Pulse> pulses(signal.pulses);
		for(const size_t batch : {size_t(1), size_t(7), size_t(500), pulses.size()}) {
			for(const bool file_gaps : {false, true}) {
				Recogniser one, many;
				for(size_t begin = 0; begin < pulses.size(); begin += batch) {
					const auto held = pulses.subspan(begin, std::min(batch, pulses.size() - begin));
					size_t used = 0;
					while(used < held.size()) {
						const auto where = [&] {
							return std::to_string(seed) + " " + std::to_string(batch) + " " +
							       std::to_string(file_gaps) + " " + std::to_string(begin + used);
						};
						// Takes with `one` what a pass took with `many`, and compares.
						const auto take_as_passed = [&](size_t passed, std::optional<ZX8081Symbol> made) {
							std::optional<ZX8081Symbol> one_made;
							for(; used < passed; used++) {
								if(one.take_pulse(held[used])) one_made = one.symbol;
							}
							EXPECT_EQ(made, one_made) << where();
							EXPECT_TRUE(same(one, many)) << where();
						};
						if(many.holds_gap_run) {
							const auto [passed, made] = many.pass_gap_run(held, used);
							take_as_passed(passed, made ? std::optional(ZX8081Symbol::Unrecognised) : std::nullopt);
							gap_runs += made;
						} else if(many.holds_lone_waves()) {
							long_lone_queues += many.queued_waves().size() >= 64;
							const auto [passed, made] = many.pass_lone_waves(held, used, file_gaps);
							take_as_passed(passed, made);
						} else if(many.holds_short_waves()) {
							const auto [passed, made] = many.pass_short_waves(held, used);
							take_as_passed(passed, made ? std::optional(many.symbol) : std::nullopt);
							if(used < held.size())
								++(many.queued_waves().size() == 32 ? full_queue_stops : long_gap_stops);
						}
						if(::testing::Test::HasFailure()) return;
						if(used == held.size()) break;

						const bool made = many.take_pulse(held[used]);
						EXPECT_EQ(made, one.take_pulse(held[used])) << where();
						if(made) {
							EXPECT_EQ(many.symbol, one.symbol) << where();
						}
						EXPECT_TRUE(same(one, many)) << where();
						++used;
					}
				}
			}
		}
	}
	EXPECT_GT(long_gap_stops, 0);
	EXPECT_GT(full_queue_stops, 0);
	EXPECT_GT(long_lone_queues, 0);
	EXPECT_GT(gap_runs, 0);
}
