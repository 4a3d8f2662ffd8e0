// The 8255 in mode 0 through a handler that records what it is told and answers fixed inputs.

#include "components/8255/i8255.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Handler {
	std::vector<int> outputs; // port << 8 | value

	uint8_t input_a = 0x5a, input_b = 0xa5, input_c = 0x3c;
	void set_value(int port, uint8_t value) { outputs.push_back(port << 8 | value); }
	uint8_t get_value(int port) { return port == 0 ? input_a : port == 1 ? input_b : input_c; }
};

} // namespace

TEST(i8255, DirectionsLatchesAndBitSetReset) {
	Handler handler;
	Intel::i8255::i8255<Handler> ppi(handler);

	// At power-on every port is an output: reads answer the latches, not the inputs.
	EXPECT_EQ(ppi.read(0), 0x00);
	EXPECT_EQ(ppi.read(1), 0x00);
	ppi.write(0, 0x12);
	ppi.write(1, 0x34);
	ppi.write(2, 0x56);
	EXPECT_EQ(handler.outputs, (std::vector<int>{0x012, 0x134, 0x256}));
	EXPECT_EQ(ppi.read(1), 0x34);

	// A mode word keeps the latches and pushes A and C out again.
	handler.outputs.clear();
	ppi.write(3, 0x82); // A out, B in, C out
	EXPECT_EQ(handler.outputs, (std::vector<int>{0x012, 0x256}));
	EXPECT_EQ(ppi.read(1), 0xa5);
	EXPECT_EQ(ppi.read(3), 0x82);
	ppi.write(1, 0x99); // ignored: B is an input
	ppi.write(3, 0x80);
	EXPECT_EQ(ppi.read(1), 0x34);

	// Port A as input: writes are ignored and not reported; reads answer the handler. The mode word
	// reports port B's latch again, as it is still an output.
	handler.outputs.clear();
	ppi.write(3, 0x90);
	ppi.write(0, 0x77);
	EXPECT_EQ(ppi.read(0), 0x5a);
	EXPECT_EQ(handler.outputs, (std::vector<int>{0x134, 0x256}));

	// Bit set/reset on port C, reported whole.
	handler.outputs.clear();
	ppi.write(3, 0x09); // set bit 4
	ppi.write(3, 0x0c); // clear bit 6
	EXPECT_EQ(handler.outputs.back(), 0x216);
	EXPECT_EQ(ppi.read(2), 0x16);

	// Port C's input halves come from the handler, its output halves from the latch.
	ppi.write(3, 0x81); // C low input
	EXPECT_EQ(ppi.read(2), 0x1c);
	ppi.write(3, 0x88); // C high input
	EXPECT_EQ(ppi.read(2), 0x36);
}
