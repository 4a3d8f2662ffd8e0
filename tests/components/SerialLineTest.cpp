#include "components/Serial/Line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int WriterRate = 1000;

// A reader that takes frames of `frame_length` bits, noting each bit and the writer cycle it came at.
template <bool include_clock> struct Reader : public Serial::Line<include_clock>::ReadDelegate {
	virtual ~Reader() = default;
	explicit Reader(int frame_length = 10) : frame_length(frame_length) {}

	bool serial_line_did_produce_bit(Serial::Line<include_clock> *line, int bit) override {
		bits.push_back(bit);
		times.push_back(now);
		remaining.push_back(line->transmission_data_time_remaining().as_integral());
		return int(bits.size()) % frame_length != 0;
	}

	int frame_length;
	int64_t now = 0;
	std::vector<int> bits;
	std::vector<int64_t> times;
	std::vector<int64_t> remaining; // the line's time still to run, as the reader saw it at each bit
};

template <bool include_clock>
void advance(Serial::Line<include_clock> &line, Reader<include_clock> &reader, int64_t cycles, int64_t step = 1) {
	for(int64_t done = 0; done < cycles; done += step) {
		const int64_t count = std::min(step, cycles - done);
		reader.now += count;
		line.advance_writer(HalfCycles(count));
	}
}

// Start bit, 0x35 least significant bit first, stop bit.
constexpr int Frame = (0x35 << 1) | 0x200;
constexpr int FrameBits[10] = {0, 1, 0, 1, 0, 1, 1, 0, 0, 1};

// The line falls for the start bit one bit period after the write; the reader samples half a bit
// after that and then once per its own bit length, seeing whichever of the writer's 16-cycle bits
// holds at that moment, until it ends its frame on a high level.
TEST(SerialLine, AsynchronousReaderSamplesAtItsBitCentres) {
	struct Case {
		int reader_bit_length;
		int frame_length;
		std::vector<int> sampled_bits; // indices into the frame
	};
	for(const auto &test : {
	        Case{16, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
	        Case{12, 12, {0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8}}, // at 6, 18, 30, ... after the fall
	        Case{20, 8, {0, 1, 3, 4, 5, 6, 8, 9}},              // at 10, 30, ... 150
	    }) {
		for(const int64_t step : {1, 7, 1000}) {
			SCOPED_TRACE(testing::Message() << "reader bit " << test.reader_bit_length << ", steps of " << step);
			Serial::Line<false> line;
			Reader<false> reader(test.frame_length);
			line.set_writer_clock_rate(HalfCycles(WriterRate));
			line.set_read_delegate(&reader, Storage::Time(uint32_t(test.reader_bit_length), WriterRate));

			line.write(HalfCycles(16), 10, Frame);
			EXPECT_EQ(line.write_data_time_remaining(), HalfCycles(160));
			EXPECT_TRUE(line.read());
			advance(line, reader, 1000, step);

			std::vector<int> expected;
			for(const int index : test.sampled_bits)
				expected.push_back(FrameBits[index]);
			EXPECT_EQ(reader.bits, expected);
			EXPECT_EQ(line.write_data_time_remaining(), HalfCycles(0));
			EXPECT_EQ(line.transmission_data_time_remaining(), HalfCycles(0));
		}
	}
}

TEST(SerialLine, WritingLevelsAndResetting) {
	Serial::Line<false> line;
	Reader<false> reader;
	line.set_writer_clock_rate(HalfCycles(WriterRate));
	line.set_read_delegate(&reader, Storage::Time(16, WriterRate));
	EXPECT_EQ(line.minimum_write_cycles_for_read_delegate_bit(), 17);

	// On an idle line a level takes effect at once, and the line then wants the trailing time.
	line.write(false);
	EXPECT_FALSE(line.read());
	EXPECT_EQ(line.transmission_data_time_remaining(), HalfCycles(17));
	line.advance_writer(HalfCycles(0));
	EXPECT_EQ(line.transmission_data_time_remaining(), HalfCycles(17));
	line.write(true);

	// On a busy line it waits for what is queued.
	line.write(HalfCycles(16), 2, 0b00);
	line.write(true);
	line.advance_writer(HalfCycles(31));
	EXPECT_FALSE(line.read());
	line.advance_writer(HalfCycles(1));
	EXPECT_TRUE(line.read());

	// Resetting drops the queue but not the level.
	line.write(HalfCycles(16), 2, 0b00);
	line.advance_writer(HalfCycles(16));
	EXPECT_FALSE(line.read());
	line.reset_writing();
	EXPECT_EQ(line.write_data_time_remaining(), HalfCycles(0));
	line.advance_writer(HalfCycles(100));
	EXPECT_FALSE(line.read());
}

// Held low, the line goes on delivering a 0 each bit, frame after frame; but time spent idle before
// a change of level is not counted as time at the new level.
TEST(SerialLine, BreaksLastAsLongAsTheLineIsLow) {
	constexpr int bit = 16;
	Serial::Line<false> line;
	Reader<false> reader;
	line.set_writer_clock_rate(HalfCycles(WriterRate));
	line.set_read_delegate(&reader, Storage::Time(bit, WriterRate));

	line.advance_writer(HalfCycles(1000 * bit)); // idle, then a write of a short break
	line.write(false);
	line.advance_writer(HalfCycles(3 * bit));
	line.write(true);
	EXPECT_EQ(reader.bits, (std::vector<int>{0, 0, 0}));

	Serial::Line<false> long_break;
	Reader<false> frames;
	long_break.set_writer_clock_rate(HalfCycles(WriterRate));
	long_break.set_read_delegate(&frames, Storage::Time(bit, WriterRate));
	long_break.write(false);
	long_break.advance_writer(HalfCycles(25 * bit));
	long_break.write(true);
	EXPECT_EQ(frames.bits, std::vector<int>(25, 0)) << "each frame the reader ends is followed by more zeros";
}

// A clocked line hands every bit over the moment it takes effect, most significant first.
TEST(SerialLine, ClockedLineDeliversEachBitAsItTakesEffect) {
	Serial::Line<true> line;
	Reader<true> reader;
	line.set_writer_clock_rate(HalfCycles(WriterRate));
	line.set_read_delegate(&reader);

	line.write(HalfCycles(16), uint8_t(0xa5));
	line.write(HalfCycles(16), uint8_t(0x0f));
	EXPECT_EQ(line.write_data_time_remaining(), HalfCycles(256));

	// One call covering three and a bit bits delivers three; the fourth waits for its whole delay.
	reader.now = 16 * 3 + 5;
	line.advance_writer(HalfCycles(reader.now));
	EXPECT_EQ(reader.bits, (std::vector<int>{1, 0, 1}));
	advance(line, reader, 256 - reader.now);

	EXPECT_EQ(reader.bits, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1}));
	for(size_t c = 3; c < reader.times.size(); c++)
		EXPECT_EQ(reader.times[c], int64_t(16 * (c + 1)));
	EXPECT_TRUE(line.read());
}

// A reader that looks at the line from inside its calls, to tell others whether the line still needs
// clocking, sees it as it is at that moment: a byte of zeros reaches the reader as its stop bit begins,
// with the stop bit's trailing time still to run, and only the stop bit itself, at the end of that time,
// finds nothing left.
TEST(SerialLine, AReaderSeesTheTimeStillToRunAsItIsAtEachBit) {
	for(const int64_t step : {1, 1000}) {
		SCOPED_TRACE(testing::Message() << "steps of " << step);
		Serial::Line<false> line;
		Reader<false> reader;
		line.set_writer_clock_rate(HalfCycles(WriterRate));
		line.set_read_delegate(&reader, Storage::Time(16, WriterRate));
		line.write(HalfCycles(16), 10, 0x200);
		advance(line, reader, 1000, step);
		std::vector<int64_t> expected(9, 17);
		expected.push_back(0);
		EXPECT_EQ(reader.remaining, expected);
	}
}

// A writer that keeps the line busy, never letting its queue run dry, leaves it holding storage for what
// it has queued, not for everything that has gone by; and every bit still arrives in order.
TEST(SerialLine, ALineKeptBusyHoldsOnlyWhatIsQueued) {
	constexpr int Bytes = 10'000;
	// The value of `count` bits from `first`, in the order they came.
	const auto value = [](const std::vector<int> &bits, size_t first, int count, bool most_significant_first) {
		int result = 0;
		for(int bit = 0; bit < count; bit++)
			result |= bits[first + size_t(bit)] << (most_significant_first ? count - 1 - bit : bit);
		return result;
	};

	// Asynchronous: ten-bit frames, at most three bytes queued.
	Serial::Line<false> line;
	Reader<false> reader;
	line.set_writer_clock_rate(HalfCycles(WriterRate));
	line.set_read_delegate(&reader, Storage::Time(16, WriterRate));
	for(int byte = 0; byte < Bytes; byte++) {
		line.write(HalfCycles(16), 10, ((byte & 0xff) << 1) | 0x200);
		if(line.write_data_time_remaining() > HalfCycles(2 * 160)) advance(line, reader, 160, 7);
	}
	advance(line, reader, 4 * 160);
	EXPECT_LE(line.event_capacity(), size_t(8 * 3 * 20)) << "three bytes of twenty events were queued at most";
	ASSERT_EQ(reader.bits.size(), size_t(10 * Bytes));
	for(int byte = 0; byte < Bytes; byte++)
		ASSERT_EQ(value(reader.bits, size_t(10 * byte + 1), 8, false), byte & 0xff) << "byte " << byte;

	// Clocked: eight bits a byte, at most three bytes queued.
	Serial::Line<true> clocked;
	Reader<true> clocked_reader(8);
	clocked.set_writer_clock_rate(HalfCycles(WriterRate));
	clocked.set_read_delegate(&clocked_reader);
	for(int byte = 0; byte < Bytes; byte++) {
		clocked.write(HalfCycles(16), uint8_t(byte));
		if(clocked.write_data_time_remaining() > HalfCycles(2 * 128)) advance(clocked, clocked_reader, 128, 7);
	}
	advance(clocked, clocked_reader, 4 * 128);
	EXPECT_LE(clocked.event_capacity(), size_t(8 * 3 * 16)) << "three bytes of sixteen events were queued at most";
	ASSERT_EQ(clocked_reader.bits.size(), size_t(8 * Bytes));
	for(int byte = 0; byte < Bytes; byte++)
		ASSERT_EQ(value(clocked_reader.bits, size_t(8 * byte), 8, true), byte & 0xff) << "clocked byte " << byte;
}

} // namespace
