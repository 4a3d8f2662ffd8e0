#include "storage/tape/parsers/Commodore.hpp"

#include "storage/tape/CommodoreSignal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace TapeFixtures;
using namespace Storage::Tape::Commodore;

namespace {

std::unique_ptr<Storage::Tape::TapeSerialiser> serialiser_of(const CommodoreSignal &signal) {
	// The tape must outlive the serialiser that reads its pulse list.
	static std::vector<std::shared_ptr<PulseTape>> tapes;
	tapes.push_back(signal.tape());
	return tapes.back()->serialiser();
}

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
		Parser parser(test.platform);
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
	Parser parser(TargetPlatform::Vic20);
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
		Parser parser(platform);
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
		Parser parser(TargetPlatform::Vic20);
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
		Parser parser(TargetPlatform::Vic20);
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
		Parser parser(TargetPlatform::Vic20);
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
		Parser parser(TargetPlatform::Vic20);
		const auto block = parser.get_next_data(*serialiser);
		ASSERT_TRUE(block);
		EXPECT_TRUE(block->data.empty());
		EXPECT_FALSE(block->parity_was_valid);
	}

	// An empty tape.
	{
		CommodoreSignal signal;
		auto serialiser = serialiser_of(signal);
		Parser parser(TargetPlatform::Vic20);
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
	// Hands over one pulse per request, so the serialiser never holds more than the one it answers.
	class OneAtATime final : public Storage::Tape::FormatSerialiser {
	public:
		explicit OneAtATime(std::unique_ptr<Storage::Tape::FormatSerialiser> tape) : tape_(std::move(tape)) {}
		Pulse get_next_pulse() override { return tape_->get_next_pulse(); }
		void reset() override { tape_->reset(); }
		bool is_at_end() const override { return tape_->is_at_end(); }
		size_t get_next_pulses(Pulse *pulses, size_t count) override {
			return tape_->get_next_pulses(pulses, std::min<size_t>(count, 1));
		}

	private:
		std::unique_ptr<Storage::Tape::FormatSerialiser> tape_;
	};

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
		Storage::Tape::TapeSerialiser single(std::make_unique<OneAtATime>(tape->format_serialiser()));
		Parser batched_parser(TargetPlatform::Vic20), single_parser(TargetPlatform::Vic20);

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
