#include "storage/tape/parsers/Commodore.hpp"

#include "storage/tape/CommodoreSignal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using namespace TapeFixtures;
using CommodoreParser = Storage::Tape::Commodore::Parser;
using Storage::Tape::Commodore::Header;
using Storage::Tape::Commodore::petscii_to_wstring;
using Storage::Tape::Commodore::WaveType;

namespace {

std::unique_ptr<Storage::Tape::TapeSerialiser> serialiser_of(const CommodoreSignal &signal) {
	// The tape must outlive the serialiser that reads its pulse list.
	static std::vector<std::shared_ptr<PulseTape>> tapes;
	tapes.push_back(signal.tape());
	return tapes.back()->serialiser();
}

// Hands over at most `batch` pulses per request, so that the serialiser never holds more.
class InBatches final : public Storage::Tape::FormatSerialiser {
public:
	InBatches(std::unique_ptr<Storage::Tape::FormatSerialiser> tape, size_t batch)
	    : tape_(std::move(tape)), batch_(batch) {}
	Pulse get_next_pulse() override { return tape_->get_next_pulse(); }
	void reset() override { tape_->reset(); }
	bool is_at_end() const override { return tape_->is_at_end(); }
	size_t get_next_pulses(Pulse *pulses, size_t count) override {
		return tape_->get_next_pulses(pulses, std::min(count, batch_));
	}

private:
	std::unique_ptr<Storage::Tape::FormatSerialiser> tape_;
	size_t batch_;
};

std::vector<uint8_t> program_bytes(size_t count) {
	std::vector<uint8_t> bytes(count);
	for(size_t c = 0; c < count; c++)
		bytes[c] = uint8_t(c * 37 + 11);
	return bytes;
}

} // namespace

TEST(CommodoreTapeParser, WavesAreClassifiedByTheMachinesThresholds) {
	struct Case {
		TargetPlatform::IntType platform;
		float seconds;
		WaveType type;
	};
	const Case cases[] = {
	    {TargetPlatform::Vic20, 0.0002f, WaveType::Short},
	    {TargetPlatform::Vic20, 0.0005f, WaveType::Medium},
	    {TargetPlatform::Vic20, 0.001f, WaveType::Long},
	    {TargetPlatform::Vic20, 0.0015f, WaveType::Unrecognised},
	    {TargetPlatform::Vic20, 0.0001f, WaveType::Unrecognised},
	    {TargetPlatform::Plus4, 0.0002f, WaveType::Unrecognised},
	    {TargetPlatform::Plus4, 0.001f, WaveType::Medium},
	    {TargetPlatform::Plus4, 0.002f, WaveType::Long},
	    {TargetPlatform::Commodore, 0.0005f, WaveType::Medium}, // Anything but Plus4 is a Vic-20.
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << test.seconds << "s for " << test.platform);
		CommodoreParser parser(test.platform);
		// A wave is a low part then a high part, measured when the next low part starts; two low
		// pulses in a row are one low part.
		const auto half = Time(uint32_t(test.seconds * 1e6f / 4 + 0.5f), 1'000'000);
		parser.process_pulse(Pulse(Pulse::Low, half));
		parser.process_pulse(Pulse(Pulse::Low, half));
		parser.process_pulse(Pulse(Pulse::High, Time(half.length * 2, 1'000'000)));
		parser.process_pulse(Pulse(Pulse::Low, half));
		for(int type = 0; type < 4; type++) {
			const float average = parser.get_average_wave_length(type);
			if(type == int(test.type)) {
				EXPECT_NEAR(average, test.seconds, 1e-6f);
			} else {
				EXPECT_EQ(average, 0.0f) << type;
			}
		}
	}
}

TEST(CommodoreTapeParser, StatisticsKeepTheFirstTenWavesOfEachType) {
	CommodoreParser parser(TargetPlatform::Vic20);
	for(int c = 0; c < 10; c++) {
		parser.process_pulse(Pulse(Pulse::Low, Time(100, 1'000'000)));
		parser.process_pulse(Pulse(Pulse::High, Time(100, 1'000'000)));
	}
	for(int c = 0; c < 5; c++) {
		parser.process_pulse(Pulse(Pulse::Low, Time(120, 1'000'000)));
		parser.process_pulse(Pulse(Pulse::High, Time(120, 1'000'000)));
	}
	parser.process_pulse(Pulse(Pulse::Low, Time(100, 1'000'000)));
	EXPECT_NEAR(parser.get_average_wave_length(int(WaveType::Short)), 0.0002f, 1e-7f);
	EXPECT_EQ(parser.get_average_wave_length(4), 0.0f);
	EXPECT_EQ(parser.get_average_wave_length(-1), 0.0f);
}

TEST(CommodoreTapeParser, ReadsAProgramsHeaderAndData) {
	const auto data = program_bytes(300);
	for(const auto platform : {TargetPlatform::Vic20, TargetPlatform::Plus4}) {
		SCOPED_TRACE(platform);
		CommodoreSignal signal;
		if(platform == TargetPlatform::Plus4) signal.lengths = {240, 240, 480, 960};
		signal.leader(2000);
		signal.program(0x1001, data, "HELLO");

		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(platform);
		const auto header = parser.get_next_header(*serialiser);
		ASSERT_TRUE(header);
		EXPECT_EQ(header->type, Header::RelocatableProgram);
		EXPECT_EQ(header->starting_address, 0x1001);
		EXPECT_EQ(header->ending_address, 0x1001 + 300);
		EXPECT_EQ(header->name, L"HELLO           ");
		EXPECT_EQ(header->raw_name.size(), 16u);
		EXPECT_EQ(header->data.size(), 191u);
		EXPECT_TRUE(header->parity_was_valid);
		EXPECT_TRUE(header->duplicate_matched);

		const auto block = parser.get_next_data(*serialiser);
		ASSERT_TRUE(block);
		EXPECT_EQ(block->data, data);
		EXPECT_TRUE(block->parity_was_valid);
		EXPECT_TRUE(block->duplicate_matched);

		EXPECT_FALSE(parser.get_next_header(*serialiser));
		EXPECT_TRUE(parser.is_at_end(*serialiser));
	}
}

// Of two copies, the first unless only the repeat passes its check; a copy with a bad bit is lost.
TEST(CommodoreTapeParser, ChoosesTheBetterCopy) {
	struct Case {
		const char *name;
		bool first_check, first_parity, repeat_check, repeat_parity;
		bool found;
		uint8_t chosen; // Which copy came back, by its name's first letter.
		bool parity_was_valid, duplicate_matched;
	};
	const Case cases[] = {
	    {"both good", true, true, true, true, true, 'A', true, false},
	    {"the first fails its check", false, true, true, true, true, 'B', true, false},
	    {"both fail their checks", false, true, false, true, true, 'A', false, false},
	    {"the first has a bad bit", true, false, true, true, true, 'B', true, false},
	    {"the repeat has a bad bit", true, true, true, false, true, 'A', true, false},
	    {"both have bad bits", true, false, true, false, false, 0, false, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		CommodoreSignal signal;
		const auto copy = [&](const std::string &name, bool repeat, bool check, bool parity) {
			auto bytes = CommodoreSignal::header(3, 0x2000, 0x2100, name);
			signal.leader();
			for(uint8_t count = 9; count > 0; count--)
				signal.byte(uint8_t(count | (repeat ? 0 : 0x80)));
			uint8_t sum = 0;
			for(size_t c = 0; c < bytes.size(); c++) {
				signal.byte(bytes[c], parity || c != 40);
				sum ^= bytes[c];
			}
			signal.byte(check ? sum : uint8_t(~sum));
			signal.end_of_block();
		};
		copy("A", false, test.first_check, test.first_parity);
		copy("B", true, test.repeat_check, test.repeat_parity);

		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(TargetPlatform::Vic20);
		const auto header = parser.get_next_header(*serialiser);
		ASSERT_EQ(bool(header), test.found);
		if(!header) continue;
		EXPECT_EQ(header->type, Header::NonRelocatableProgram);
		EXPECT_EQ(header->raw_name[0], test.chosen);
		EXPECT_EQ(header->parity_was_valid, test.parity_was_valid);
		EXPECT_EQ(header->duplicate_matched, test.duplicate_matched);
	}
}

// Waves pair into symbols: a wave that pairs with neither neighbour is dropped, and a stray wave before
// a byte's marker is skipped over, but one inside a marker pairs with its long wave and the byte is lost.
TEST(CommodoreTapeParser, StrayWavesAroundAByteMarker) {
	constexpr uint32_t Long = 328, Medium = 247, Short = 169, TooLong = 800;
	struct Case {
		const char *name;
		std::vector<uint32_t> before_marker, inside_marker;
		Header::Type type;
		bool parity_was_valid;
	};
	const Case cases[] = {
	    {"none", {}, {}, Header::NonRelocatableProgram, true},
	    {"a long wave", {Long}, {}, Header::NonRelocatableProgram, true},
	    {"a short wave", {Short}, {}, Header::NonRelocatableProgram, true},
	    {"a medium wave", {Medium}, {}, Header::NonRelocatableProgram, true},
	    {"an unrecognised wave", {TooLong}, {}, Header::NonRelocatableProgram, true},
	    {"an end-of-block marker", {Long, Short}, {}, Header::NonRelocatableProgram, true},
	    {"a long wave inside the marker", {}, {Long}, Header::NonRelocatableProgram, true},
	    // The marker becomes an end of block; the type is read from the next byte, the start address.
	    {"a short wave inside the marker", {}, {Short}, Header::Unknown, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		CommodoreSignal signal;
		const auto bytes = CommodoreSignal::header(3, 0x2000, 0x2100, "STRAY");
		for(const bool repeat : {false, true}) {
			signal.leader();
			for(uint8_t count = 9; count > 0; count--)
				signal.byte(uint8_t(count | (repeat ? 0 : 0x80)));
			// The type byte, with the stray waves.
			for(const auto length : test.before_marker)
				signal.wave(length);
			signal.wave(Long);
			for(const auto length : test.inside_marker)
				signal.wave(length);
			signal.wave(Medium);
			for(int c = 0; c < 8; c++)
				signal.bit((bytes[0] >> c) & 1);
			signal.bit(!(std::popcount(bytes[0]) & 1));

			uint8_t check = bytes[0];
			for(size_t c = 1; c < bytes.size(); c++) {
				signal.byte(bytes[c]);
				check ^= bytes[c];
			}
			signal.byte(check);
			signal.end_of_block();
		}

		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(TargetPlatform::Vic20);
		const auto header = parser.get_next_header(*serialiser);
		ASSERT_TRUE(header);
		EXPECT_EQ(header->type, test.type);
		EXPECT_EQ(header->parity_was_valid, test.parity_was_valid);
	}
}

TEST(CommodoreTapeParser, BlockDetails) {
	// A data-block header has no name or addresses; the tape buffer gets its type byte and data.
	{
		CommodoreSignal signal;
		auto bytes = CommodoreSignal::header(2, 0x1234, 0x5678, "NAME");
		signal.block(bytes);
		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(TargetPlatform::Vic20);
		const auto header = parser.get_next_header(*serialiser);
		ASSERT_TRUE(header);
		EXPECT_EQ(header->type, Header::DataBlock);
		EXPECT_TRUE(header->name.empty());
		EXPECT_TRUE(header->raw_name.empty());
		EXPECT_EQ(header->starting_address, 0);

		std::vector<uint8_t> buffer(192, 0xaa);
		header->serialise(buffer.data(), buffer.size());
		EXPECT_EQ(buffer, bytes);
		header->serialise(buffer.data(), 1);
		EXPECT_EQ(buffer[0], 2);
	}

	// A header of an unknown type goes back to the tape buffer as 255.
	{
		Header header;
		header.data.assign(191, 0x11);
		std::vector<uint8_t> buffer(4);
		header.serialise(buffer.data(), buffer.size());
		EXPECT_EQ(buffer, (std::vector<uint8_t>{255, 0x11, 0x11, 0x11}));
	}

	// A data block of nothing but its end.
	{
		CommodoreSignal signal;
		for(const bool repeat : {false, true}) {
			signal.leader();
			for(uint8_t count = 9; count > 0; count--)
				signal.byte(uint8_t(count | (repeat ? 0 : 0x80)));
			signal.end_of_block();
		}
		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(TargetPlatform::Vic20);
		const auto block = parser.get_next_data(*serialiser);
		ASSERT_TRUE(block);
		EXPECT_TRUE(block->data.empty());
		EXPECT_FALSE(block->parity_was_valid);
	}

	// An empty tape.
	{
		CommodoreSignal signal;
		auto serialiser = serialiser_of(signal);
		CommodoreParser parser(TargetPlatform::Vic20);
		EXPECT_FALSE(parser.get_next_header(*serialiser));
		EXPECT_FALSE(parser.get_next_data(*serialiser));
	}
}

TEST(CommodoreTapeParser, PETSCII) {
	struct Case {
		std::vector<uint8_t> bytes;
		bool shifted;
		std::wstring text;
	};
	const Case cases[] = {
	    {{0x31, 0x3a, 0x41}, false, L"1:A"},
	    {{0x31, 0x3a, 0x41}, true, L"1:a"},
	    {{0x00, 0x90, 0x0d, 0x94}, false, L"\r\b"},
	    {{0x5c, 0x5e, 0x5f, 0xa0}, false, L"\u00a3\u2191\u2190 "},
	    {{0x61, 0xc1, 0x7e, 0xff}, false, L"\u2660\u2660\u03c0\u03c0"},
	    {{0x61, 0xc1, 0x7e, 0xff, 0xba, 0xdf}, true, L"AA\u2592\u2592\u2713\ufffd"},
	};
	for(const auto &test : cases) {
		EXPECT_EQ(petscii_to_wstring(test.bytes.data(), int(test.bytes.size()), test.shifted), test.text);
	}
}

// A tape read in batches, as the serialiser hands its pulses out, reads exactly as one read a pulse at a
// time: the same blocks, ending at the same pulse, and the same wave statistics, whatever runs of
// identical waves come between the bytes.
TEST(CommodoreTapeParser, RunsOfIdenticalWavesReadAsSinglePulses) {
	constexpr uint32_t Short = 169, Medium = 247, Long = 328, TooLong = 800, TooShort = 60;
	const auto waves = [](CommodoreSignal &signal, uint32_t length, int count) {
		for(int c = 0; c < count; c++)
			signal.wave(length);
	};
	struct Case {
		const char *name;
		std::function<void(CommodoreSignal &)> make;
	};
	const auto data = program_bytes(40);
	const Case cases[] = {
	    {"a program", [&](CommodoreSignal &signal) { signal.program(0x1001, data); }},
	    {"runs of each type before each copy's countdown",
	     [&](CommodoreSignal &signal) {
		     for(const uint32_t length : {Short, Medium, Long, TooLong, TooShort, Medium}) {
			     waves(signal, length, 300);
			     signal.program(0x1001, data);
		     }
	     }},
	    {"a leader of fewer waves than the statistics keep",
	     [&](CommodoreSignal &signal) {
		     waves(signal, Long, 7);
		     signal.program(0x1001, data);
	     }},
	    {"a leader that wavers",
	     [&](CommodoreSignal &signal) {
		     for(int c = 0; c < 400; c++)
			     signal.wave(c % 7 ? 179 : 180);
		     signal.program(0x1001, data);
	     }},
	    {"half waves of different lengths",
	     [&](CommodoreSignal &signal) {
		     for(int c = 0; c < 400; c++) {
			     signal.pulses.emplace_back(Pulse::Low, Time(150, 1'000'000));
			     signal.pulses.emplace_back(Pulse::High, Time(208, 1'000'000));
		     }
		     signal.program(0x1001, data);
	     }},
	    {"a tape that ends in its leader",
	     [&](CommodoreSignal &signal) {
		     signal.program(0x1001, data);
		     waves(signal, Short, 501);
	     }},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		CommodoreSignal signal;
		test.make(signal);
		auto batched = serialiser_of(signal);
		const auto tape = signal.tape();
		Storage::Tape::TapeSerialiser single(std::make_unique<InBatches>(tape->format_serialiser(), 1));
		CommodoreParser batched_parser(TargetPlatform::Vic20), single_parser(TargetPlatform::Vic20);

		for(int block = 0; !single.is_at_end(); block++) {
			SCOPED_TRACE(block);
			ASSERT_LT(block, 100);
			const auto expected = single_parser.get_next_header(single);
			const auto header = batched_parser.get_next_header(*batched);
			ASSERT_EQ(bool(header), bool(expected));
			if(header) {
				EXPECT_EQ(header->type, expected->type);
				EXPECT_EQ(header->data, expected->data);
				EXPECT_EQ(header->parity_was_valid, expected->parity_was_valid);
				EXPECT_EQ(header->duplicate_matched, expected->duplicate_matched);
			}
			EXPECT_EQ(batched->get_offset(), single.get_offset());

			const auto expected_data = single_parser.get_next_data(single);
			const auto block_data = batched_parser.get_next_data(*batched);
			ASSERT_EQ(bool(block_data), bool(expected_data));
			if(block_data) {
				EXPECT_EQ(block_data->data, expected_data->data);
				EXPECT_EQ(block_data->parity_was_valid, expected_data->parity_was_valid);
			}
			EXPECT_EQ(batched->get_offset(), single.get_offset());
		}
		EXPECT_TRUE(batched->is_at_end());
		for(int type = 0; type < 4; type++)
			EXPECT_EQ(batched_parser.get_average_wave_length(type), single_parser.get_average_wave_length(type))
			    << type;
	}
}

// The searches for a leader and for a countdown pass over held pulses at once; read a symbol at a time,
// as the recording is defined, the same tape must give the same blocks, ending at the same pulses, and
// the same wave statistics: in batches of every size, with the tape ending anywhere, even within a
// byte of the countdown or just after one.
TEST(CommodoreTapeParser, SearchesPassingOverHeldPulsesReadAsSymbolBySymbol) {
	constexpr uint32_t TooShort = 60, Short = 169, Medium = 247, Long = 328, TooLong = 800;
	constexpr uint32_t Lengths[] = {Short, Medium, Long, TooLong, TooShort};
	const auto countdown = [](CommodoreSignal &signal, bool repeat, int bytes) {
		for(uint8_t count = 9; count > 9 - bytes; count--)
			signal.byte(uint8_t(count | (repeat ? 0x00 : 0x80)));
	};
	// Every pair of wave types, each making its symbol or none; then waves and half waves of random
	// lengths, silences and pulses counted in another clock; then bytes, broken countdowns and whole ones.
	const auto noise = [&](CommodoreSignal &signal, uint32_t seed) {
		// Waves exactly as long as the machines' thresholds, first while the statistics are still taken.
		constexpr uint32_t Thresholds[] = {182, 381, 521, 1368, 240, 720, 1440, 3840};
		const auto threshold_wave = [&](uint32_t microseconds) {
			signal.pulses.emplace_back(Pulse::Low, Time(microseconds, 1'000'000));
			signal.pulses.emplace_back(Pulse::High, Time(0, 1'000'000));
		};
		for(const auto threshold : Thresholds)
			threshold_wave(threshold);
		for(const auto first : Lengths) {
			for(const auto second : Lengths) {
				signal.wave(first);
				signal.wave(second);
			}
		}
		std::mt19937 random(seed);
		for(int c = 0; c < 3000; c++) {
			switch(random() % 16) {
			default:
				signal.wave(Lengths[random() % 5]);
				break;
			case 0:
				signal.wave(50 + random() % 800);
				break;
			case 1:
				signal.pulses.emplace_back(random() % 2 ? Pulse::High : Pulse::Low, Time(random() % 400, 1'000'000));
				break;
			case 2:
				signal.pulses.emplace_back(Pulse::High, Time(uint32_t(Short * 441 / 10'000), 44'100));
				break;
			case 3:
				signal.silence();
				break;
			case 4:
				signal.byte(uint8_t(random()), random() % 4);
				break;
			case 5:
				countdown(signal, random() % 2, int(random() % 10));
				break;
			case 6:
				threshold_wave(Thresholds[random() % 8]);
				break;
			}
		}
	};
	struct Case {
		const char *name;
		std::function<void(CommodoreSignal &)> make;
		bool every_end; // Whether to end the tape at every pulse.
		bool has_program;
	};
	const auto data = program_bytes(60);
	const Case cases[] = {
	    {"noise", [&](CommodoreSignal &signal) { noise(signal, 1); }, false, false},
	    {"programs among noise",
	     [&](CommodoreSignal &signal) {
		     for(uint32_t part = 0; part < 3; part++) {
			     noise(signal, 10 + part);
			     signal.program(0x1001, data);
		     }
	     },
	     false, true},
	    {"a program at the Plus/4's lengths",
	     [&](CommodoreSignal &signal) {
		     signal.lengths = {240, 240, 480, 960};
		     signal.program(0x1001, data);
	     },
	     false, true},
	    {"a program as a deck plays it",
	     [&](CommodoreSignal &signal) {
		     signal.program(0x1001, data);
		     std::mt19937 random(7);
		     for(auto &pulse : signal.pulses)
			     pulse.length.length += random() % 21 - 10;
	     },
	     false, true},
	    {"countdowns with a symbol other than a bit in a byte",
	     [&](CommodoreSignal &signal) {
		     // Each pair takes the place of a clear bit of a byte, so that the parity stays odd: an
		     // Unrecognised symbol, a Word or an end of block, in a countdown byte or a byte before it. The
		     // first copy is then lost, though its countdown is whole; the repeat is read.
		     const std::pair<uint32_t, uint32_t> strays[] = {{Short, TooShort}, {Long, Medium}, {Long, Short}};
		     const auto header = CommodoreSignal::header(1, 0x1001, 0x1100, "STRAY");
		     for(const int slot : {1, 2, 4}) {
			     for(const auto &[first, second] : strays) {
				     for(const bool in_countdown : {false, true}) {
					     signal.leader(20);
					     const uint8_t value = in_countdown ? 0x89 : 0x40;
					     signal.word_marker();
					     for(int bit = 0; bit < 9; bit++) {
						     if(bit == slot) {
							     signal.wave(first);
							     signal.wave(second);
						     } else {
							     signal.bit(bit < 8 ? (value >> bit) & 1 : !(std::popcount(value) & 1));
						     }
					     }
					     countdown(signal, false, in_countdown ? 0 : 9);
					     for(uint8_t count = 8; in_countdown && count > 0; count--)
						     signal.byte(uint8_t(0x80 | count));
					     uint8_t check = 0;
					     for(const auto byte : header) {
						     signal.byte(byte);
						     check ^= byte;
					     }
					     signal.byte(check);
					     signal.end_of_block();
					     signal.block_copy(header, true);
				     }
			     }
		     }
	     },
	     false, true},
	    {"countdowns the tape may end within",
	     [&](CommodoreSignal &signal) {
		     signal.leader(20);
		     countdown(signal, false, 4);
		     signal.wave(Long);
		     countdown(signal, false, 9);
		     signal.byte(1);
		     signal.leader(20);
		     countdown(signal, true, 9);
		     signal.byte(1);
	     },
	     true, false},
	};
	using Serialiser = Storage::Tape::TapeSerialiser;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		CommodoreSignal signal;
		test.make(signal);
		const auto tape = signal.tape();
		const uint64_t size = signal.pulses.size();
		std::vector<uint64_t> limits = {Serialiser::NoLimit, size / 3, size / 2 + 1};
		if(test.every_end) {
			for(uint64_t limit = 0; limit < size; limit++)
				limits.push_back(limit);
		}
		bool found = false;
		for(const auto platform : {TargetPlatform::Vic20, TargetPlatform::Plus4}) {
			for(const size_t batch : {size_t(1), size_t(7), size_t(1'000)}) {
				for(const auto limit : limits) {
					const auto read = [&](bool passes) {
						Serialiser serialiser(std::make_unique<InBatches>(tape->format_serialiser(), batch), limit);
						CommodoreParser parser(platform);
						parser.set_passes_searches(passes);
						std::ostringstream reads;
						while(!parser.is_at_end(serialiser)) {
							if(const auto header = parser.get_next_header(serialiser)) {
								reads << "header " << header->type << " " << header->parity_was_valid
								      << header->duplicate_matched;
								for(const auto byte : header->data)
									reads << " " << int(byte);
							}
							reads << " at " << serialiser.get_offset() << "\n";
							if(const auto block = parser.get_next_data(serialiser)) {
								reads << "data " << block->parity_was_valid << block->duplicate_matched;
								for(const auto byte : block->data)
									reads << " " << int(byte);
							}
							reads << " at " << serialiser.get_offset() << "\n";
						}
						for(int type = 0; type < 4; type++)
							reads << parser.get_average_wave_length(type) << " ";
						return reads.str();
					};
					const auto passed = read(true);
					ASSERT_EQ(passed, read(false)) << platform << " " << batch << " " << limit;
					found |= passed.find("header") != std::string::npos;
				}
			}
		}
		EXPECT_EQ(found, test.has_program);
	}
}
