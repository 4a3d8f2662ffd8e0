// The PC's motherboard through its port map, without a processor: the 8255's switches and port B, the
// XT keyboard's handshake and queue, the CMOS clock at a fixed time, the AT's extra ports, and the
// speaker heard through its audio output.

#include "machines/pccompatible/IO.hpp"
#include "storage/LocalTime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace PCCompatible;

namespace {

template <bool is_at, VideoAdaptor adaptor> struct BoardRig {
	Board board{adaptor == VideoAdaptor::MDA};
	Video<adaptor> video;
	IO<is_at, adaptor> io{board, video};
	std::vector<uint8_t> memory = std::vector<uint8_t>(DMA::MemorySize);

	BoardRig() { board.dma.set_memory(memory.data()); }

	void run(int clocks) {
		for(int c = 0; c < clocks; ++c) {
			board.pit.tick();
			++board.speaker.cycles_since_update;
			board.keyboard.tick();
			board.at.keyboard_controller.run_for(1);
		}
	}
};
using XTRig = BoardRig<false, VideoAdaptor::CGA>;
using XTMDARig = BoardRig<false, VideoAdaptor::MDA>;
using ATRig = BoardRig<true, VideoAdaptor::CGA>;

} // namespace

TEST(PCBoard, PPISwitchesAndPortB) {
	XTMDARig mda;
	EXPECT_EQ(mda.io.in(0x60), 0x00) << "before a mode word port A is an output and reads its latch";
	mda.io.out(0x63, 0x99); // A and C in, B out
	mda.io.out(0x61, 0xcc);
	EXPECT_EQ(mda.io.in(0x60), 0x7d);
	EXPECT_EQ(mda.io.in(0x61), 0xcc);
	EXPECT_EQ(mda.io.in(0x62), 0x07) << "bit 3 of port B selects the high switches";
	mda.io.out(0x65, 0x44); // the PPI's registers repeat through 0x60-0x6F
	EXPECT_EQ(mda.io.in(0x62), 0x0d);
	EXPECT_EQ(mda.io.in(0x60), 0x00) << "with port B bit 7 clear, port A reads the (empty) keyboard";

	XTRig cga;
	cga.io.out(0x63, 0x99);
	cga.io.out(0x61, 0x88);
	EXPECT_EQ(cga.io.in(0x60), 0x6d);
	EXPECT_EQ(cga.io.in(0x62), 0x06);

	// Port B as an input ignores writes: the latch and the speaker keep their state.
	cga.io.out(0x63, 0x9b);
	cga.io.out(0x61, 0x03);
	EXPECT_FALSE(cga.board.speaker.level());
	EXPECT_EQ(cga.io.in(0x61), 0x00);

	// A colour adaptor's switches follow the display type until the BIOS first reads them.
	XTRig fresh;
	fresh.board.ppi_handler.set_composite(true);
	EXPECT_EQ(fresh.board.ppi_handler.switches(), 0x5d);
	fresh.io.out(0x63, 0x99);
	fresh.io.out(0x61, 0x80);
	fresh.io.in(0x60);
	fresh.board.ppi_handler.set_composite(false);
	EXPECT_EQ(fresh.board.ppi_handler.switches(), 0x5d);
	mda.board.ppi_handler.set_composite(true);
	EXPECT_EQ(mda.board.ppi_handler.switches(), 0x7d) << "a monochrome setting never changes";
}

TEST(PCBoard, KeyboardHandshakeAndQueue) {
	XTRig xt;
	xt.io.out(0x20, 0x13);
	xt.io.out(0x21, 0x08);
	xt.io.out(0x21, 0x09);
	xt.io.out(0x63, 0x99);

	xt.board.keyboard.post(0x1e);
	EXPECT_EQ(xt.board.keyboard.queued(), 0u) << "a key in mode 0 is lost";

	xt.io.out(0x61, 0x4c); // mode 1, leaving mode 0: the keyboard resets
	xt.board.keyboard.post(0x1e);
	xt.run(14);
	EXPECT_EQ(xt.board.keyboard.queued(), 0u) << "keys during the countdown are lost";
	xt.run(1);
	ASSERT_TRUE(xt.board.pic.pending());
	EXPECT_EQ(xt.board.pic.acknowledge(), 0x09);
	EXPECT_EQ(xt.io.in(0x60), 0xaa);
	EXPECT_EQ(xt.io.in(0x60), 0x00) << "an empty queue reads 0";

	xt.board.keyboard.post(0x1e);
	xt.board.keyboard.post(0x9e);
	xt.io.out(0x61, 0xcc); // mode 3 keeps the queue
	xt.io.out(0x61, 0x4c);
	EXPECT_EQ(xt.io.in(0x60), 0x1e);
	EXPECT_EQ(xt.io.in(0x60), 0x9e);

	// The countdown ending in mode 3 empties the queue and sends nothing.
	xt.io.out(0x61, 0x0c);
	xt.io.out(0x61, 0xcc);
	xt.run(20);
	EXPECT_EQ(xt.board.keyboard.queued(), 0u);

	// A bit set/reset on port C sends port B again: here, back to mode 0, which empties the queue.
	xt.io.out(0x61, 0x4c);
	xt.run(20);
	xt.board.keyboard.post(0x1e);
	xt.io.out(0x61, 0x0c);
	xt.io.out(0x63, 0x05);
	EXPECT_EQ(xt.board.keyboard.queued(), 0u);

	// The keyboard's buffer holds 16 bytes; while nothing reads, the rest of a flood is lost.
	xt.io.out(0x61, 0x4c);
	xt.run(20);
	EXPECT_EQ(xt.io.in(0x60), 0xaa);
	for(int key = 0; key < 40; ++key)
		xt.board.keyboard.post(uint8_t(key + 1));
	EXPECT_EQ(xt.board.keyboard.queued(), 16u);
	for(int key = 0; key < 16; ++key)
		EXPECT_EQ(xt.io.in(0x60), key + 1);
	EXPECT_EQ(xt.io.in(0x60), 0x00);
}

namespace {
std::tm fixed_time() {
	std::tm time{};
	time.tm_year = 126; // 2026
	time.tm_mon = 11;
	time.tm_mday = 18;
	time.tm_wday = 5;
	time.tm_hour = 21;
	time.tm_min = 7;
	time.tm_sec = 5;
	return time;
}
} // namespace

TEST(PCBoard, CMOSClockReadsTheInjectedTime) {
	Storage::LocalTime::set_source(&fixed_time);
	XTRig xt;
	const auto read = [&](uint8_t reg) {
		xt.io.out(0x70, reg);
		return xt.io.in(0x71);
	};
	const auto write = [&](uint8_t reg, uint8_t value) {
		xt.io.out(0x70, reg);
		xt.io.out(0x71, value);
	};
	struct Case {
		uint8_t status_b;
		std::vector<uint8_t> hms, date; // hours, minutes, seconds; weekday, day, month, year, century
	};
	for(const auto &test : std::vector<Case>{
	        {0x02, {0x21, 0x07, 0x05}, {0x06, 0x18, 0x12, 0x26, 0x20}},
	        {0x06, {21, 7, 5}, {6, 18, 12, 26, 20}},
	        {0x00, {0x89, 0x07, 0x05}, {0x06, 0x18, 0x12, 0x26, 0x20}},
	    }) {
		SCOPED_TRACE(int(test.status_b));
		write(0x0b, test.status_b);
		EXPECT_EQ(read(0x0b), test.status_b);
		EXPECT_EQ((std::vector<uint8_t>{read(0x04), read(0x02), read(0x00)}), test.hms);
		EXPECT_EQ((std::vector<uint8_t>{read(0x06), read(0x07), read(0x08), read(0x09), read(0x32)}), test.date);
	}

	write(0x32, 0x19);
	write(0x0b, 0x02);
	EXPECT_EQ(read(0x32), 0x20) << "the century is the clock's, whatever was written";
	write(0x10, 0x44);
	write(0x3f, 0x55);
	EXPECT_EQ(read(0x10), 0x44);
	EXPECT_EQ(read(0x3f), 0x55);
	write(0x40, 0x66);
	EXPECT_EQ(read(0x40), 0xff);
	write(0x0a, 0xa6);
	EXPECT_EQ(read(0x0a), 0x26) << "no update is ever in progress";
	EXPECT_EQ(xt.io.in(0x70), 0xff);
	Storage::LocalTime::set_source(nullptr);
}

TEST(PCBoard, PortsByModelAndAdaptor) {
	XTRig xt;
	ATRig at;

	// Unclaimed ports read 0xFF everywhere.
	for(const uint16_t port : {0x43, 0x70, 0x3f0, 0x3f3, 0x201, 0x3f8, 0x378}) {
		EXPECT_EQ(xt.io.in(port), 0xff) << std::hex << port;
		EXPECT_EQ(at.io.in(port), 0xff) << std::hex << port;
	}
	EXPECT_EQ(xt.io.in(0x3f1), 0x50);

	// The AT's second 8259, fixed-disk latches, page registers and second 8237; none of them on the XT.
	for(const auto &[port, value] : std::vector<std::pair<uint16_t, uint8_t>>{
	        {0xa1, 0x5a}, {0x1f2, 0x11}, {0x1f6, 0x22}, {0x3f6, 0x33}, {0x8f, 0x44}}) {
		at.io.out(port, value);
		EXPECT_EQ(at.io.in(port), value) << std::hex << port;
		xt.io.out(port, value);
		EXPECT_EQ(xt.io.in(port), 0xff) << std::hex << port;
	}
	at.io.out(0x1f1, 0x12);
	at.io.out(0x1f7, 0x12);
	EXPECT_EQ(at.io.in(0x1f1), 0x00);
	EXPECT_EQ(at.io.in(0x1f7), 0x40);
	EXPECT_EQ(at.io.in(0xa0), 0x00);
	at.board.at.secondary_pic.set_line(3, true);
	EXPECT_EQ(at.io.in(0xa0), 0x08);

	at.io.out(0xc4, 0x34); // channel 6's address, through the second controller's flip-flop
	at.io.out(0xc4, 0x12);
	EXPECT_EQ(at.io.in(0xc4), 0x34);
	EXPECT_EQ(at.io.in(0xc4), 0x12);
	EXPECT_EQ(at.io.in(0xc5), 0xff) << "odd ports are not decoded";
	EXPECT_EQ(xt.io.in(0xc4), 0xff);

	// The refresh toggle changes every 200 timer clocks, and still does after 2^31 of them.
	for(const int leap : {0, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30, 1 << 30}) {
		const uint64_t start = at.board.at.keyboard_controller.elapsed_ticks();
		at.board.at.keyboard_controller.run_for(leap);
		const uint8_t before = at.io.in(0x61);
		at.run(200);
		EXPECT_NE(at.io.in(0x61), before) << start;
		EXPECT_EQ(at.io.in(0x61) & ~0x10, 0);
	}

	// Each adaptor claims only its own ports.
	XTMDARig mda;
	mda.io.out(0x3b8, 0x29);
	EXPECT_EQ(mda.io.in(0x3b8), 0x29);
	EXPECT_EQ(mda.io.in(0x3da), 0xff);
	EXPECT_EQ(xt.io.in(0x3ba), 0xff);
	EXPECT_NE(xt.io.in(0x3da), 0xff);

	// A CGA's status shows retrace, then pixels, as its lines go by: 20 characters of a 32-character line.
	for(const auto &[index, value] : {std::pair{0, 31}, {1, 20}, {2, 24}, {3, 0x24}, {4, 3}, {6, 2}, {7, 3}, {9, 1}}) {
		xt.io.out(0x3d4, uint8_t(index));
		xt.io.out(0x3d5, uint8_t(value));
	}
	bool seen_retrace = false, seen_display = false;
	for(int clock = 0; clock < 1000; ++clock) {
		xt.video.run_for(1);
		(xt.io.in(0x3da) & 1 ? seen_retrace : seen_display) = true;
	}
	EXPECT_TRUE(seen_retrace && seen_display);
}

TEST(PCBoard, DMAPagesPlaceChannelTwo) {
	XTRig xt;
	xt.io.out(0x0b, 0x46); // channel 2: single, write, increment
	xt.io.out(0x0c, 0);
	xt.io.out(0x04, 0xff);
	xt.io.out(0x04, 0xff);
	xt.io.out(0x05, 0x00);
	xt.io.out(0x05, 0x00);
	xt.io.out(0x81, 0x01); // channel 2's page
	EXPECT_EQ(xt.io.in(0x81), 0x01);
	EXPECT_EQ(xt.board.dma.write_to_memory(2, 0x5a), DMA::TransferResult::End);
	EXPECT_EQ(xt.memory[0x1ffff], 0x5a);
	EXPECT_EQ(xt.io.in(0x08), 0x04);

	// A page beyond the megabyte loses the byte, and the transfer goes on.
	xt.io.out(0x81, 0x10);
	xt.io.out(0x05, 0x01);
	xt.io.out(0x05, 0x00);
	EXPECT_EQ(xt.board.dma.write_to_memory(2, 0x77), DMA::TransferResult::Continue);
	EXPECT_EQ(xt.board.dma.write_to_memory(2, 0x77), DMA::TransferResult::End);
	EXPECT_EQ(std::count(xt.memory.begin(), xt.memory.end(), 0x77), 0);
}

namespace {

// Counts the rising crossings of half the speaker's full level.
class EdgeCounter final : public Outputs::Speaker::Speaker::Delegate {
public:
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		for(const int16_t sample : buffer) {
			const bool high = sample > 8192;
			if(high && !high_) ++rises;
			high_ = high;
		}
	}
	int rises = 0;

private:
	bool high_ = false;
};

} // namespace

TEST(PCBoard, SpeakerFollowsChannelTwoAt896Hz) {
	struct Case {
		const char *name;
		uint8_t port_b;
		int low, high; // rising edges heard in one second
	};
	for(const auto &test : std::vector<Case>{
	        {"gate and data set: the timer's square wave", 0x03, 880, 900},
	        {"data alone: held at level 1, the timer silent", 0x02, 0, 1},
	        {"gate alone: silent", 0x01, 0, 0},
	    }) {
		SCOPED_TRACE(test.name);
		XTRig xt;
		EdgeCounter counter;
		auto &speaker = xt.board.speaker.speaker();
		speaker.set_output_rate(44100.0f, 512, false);
		speaker.set_delegate(&counter);

		xt.io.out(0x63, 0x99);
		xt.io.out(0x43, 0xb6);
		xt.io.out(0x42, 0x33);
		xt.io.out(0x42, 0x05);
		xt.io.out(0x61, test.port_b);
		xt.run(1193182);
		xt.board.speaker.drain();
		EXPECT_GE(counter.rises, test.low);
		EXPECT_LE(counter.rises, test.high);
		speaker.set_delegate(nullptr);
	}
}
