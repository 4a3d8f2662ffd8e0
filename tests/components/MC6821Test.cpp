#include "components/6821/6821.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace MC6821Test {

using namespace Motorola::MC6821;

constexpr int PortA = 0, ControlA = 1, PortB = 2, ControlB = 3;

struct RecordingHandler {
	struct Output {
		Port port;
		uint8_t value;
	};
	struct Level {
		Port port;
		bool level;
	};

	uint8_t get_port_input(Port port) {
		++input_reads;
		return inputs[int(port)];
	}
	void set_port_output(Port port, uint8_t value) { outputs.push_back({port, value}); }
	void set_control_line_output(Port port, Line line, bool level) {
		EXPECT_EQ(line, Line::Two);
		c2_outputs.push_back({port, level});
	}
	void set_interrupt_status(Port port, bool on) { interrupts.push_back({port, on}); }

	uint8_t inputs[2] = {0xff, 0xff};
	int input_reads = 0;
	std::vector<Output> outputs;
	std::vector<Level> c2_outputs;
	std::vector<Level> interrupts;
};

struct PIA {
	RecordingHandler handler;
	MC6821<RecordingHandler> chip{handler};
};

TEST(MC6821, DirectionAndOutputRegistersShareAnAddressUntilControlBit2Selects) {
	PIA pia;
	pia.chip.write(PortB, 0x0f); // DDRB: low nibble outputs
	EXPECT_EQ(pia.chip.read(PortB), 0x0f) << "with bit 2 clear the port address reads the DDR";
	EXPECT_EQ(pia.handler.input_reads, 0);
	ASSERT_EQ(pia.handler.outputs.size(), 1u) << "output register 0 under a new DDR changes the pins";
	EXPECT_EQ(pia.handler.outputs[0].value, 0xf0) << "inputs read as 1 through the pull-ups";

	pia.chip.write(ControlB, 0x04);
	pia.chip.write(PortB, 0x5a);
	ASSERT_EQ(pia.handler.outputs.size(), 2u);
	EXPECT_EQ(pia.handler.outputs[1].port, Port::B);
	EXPECT_EQ(pia.handler.outputs[1].value, 0xfa);

	pia.chip.write(PortB, 0x3a); // the same pins: bit 5 is an input
	EXPECT_EQ(pia.handler.outputs.size(), 2u) << "an unchanged output is not passed on";

	pia.handler.inputs[1] = 0x90;
	EXPECT_EQ(pia.chip.read(PortB), 0x9a) << "outputs read the output register, inputs the pins";

	// Making every pin an input again, by way of the DDR, lifts the outputs to 1.
	pia.chip.write(ControlB, 0x00);
	pia.chip.write(PortB, 0x00);
	ASSERT_EQ(pia.handler.outputs.size(), 3u);
	EXPECT_EQ(pia.handler.outputs[2].value, 0xff);
	EXPECT_TRUE(pia.handler.outputs[0].port == Port::B && pia.handler.c2_outputs.empty());
}

TEST(MC6821, C1FlagFollowsTheChosenEdgeAndRaisesTheInterruptOnlyWhenEnabled) {
	struct Case {
		uint8_t control;
		bool first, second; // two successive levels after the initial low
		bool flag;
	};
	const Case cases[] = {
	    {0x04, true, true, true},    // rising edge chosen, rises
	    {0x04, false, false, false}, // no change at all
	    {0x06, true, true, false},   // falling edge chosen, only rises
	    {0x06, true, false, true},   // falling edge chosen, rises and falls
	};
	for(const Case &c : cases) {
		for(const Port port : {Port::A, Port::B}) {
			PIA pia;
			const int control = port == Port::A ? ControlA : ControlB;
			pia.chip.write(control, c.control);
			pia.chip.set_control_line_input(port, Line::One, c.first);
			pia.chip.set_control_line_input(port, Line::One, c.second);
			EXPECT_EQ(bool(pia.chip.read(control) & 0x80), c.flag) << int(c.control) << c.first << c.second;
			EXPECT_TRUE(pia.handler.interrupts.empty()) << "the enable bit is clear";
		}
	}

	// Enabled: the flag raises the side's interrupt at once; a port read clears both.
	PIA pia;
	pia.chip.write(ControlB, 0x05);
	pia.chip.set_control_line_input(Port::B, Line::One, true);
	EXPECT_EQ(pia.chip.read(ControlB), 0x85);
	ASSERT_EQ(pia.handler.interrupts.size(), 1u);
	EXPECT_EQ(pia.handler.interrupts[0].port, Port::B);
	EXPECT_TRUE(pia.handler.interrupts[0].level);
	pia.chip.read(ControlB);
	EXPECT_TRUE(pia.chip.interrupt_output(Port::B)) << "reading the control register clears nothing";
	pia.chip.read(PortB);
	EXPECT_EQ(pia.chip.read(ControlB), 0x05);
	ASSERT_EQ(pia.handler.interrupts.size(), 2u);
	EXPECT_FALSE(pia.handler.interrupts[1].level);
}

TEST(MC6821, AnEnableWrittenOverASetFlagWaitsForTheNextEvaluation) {
	PIA pia;
	pia.chip.write(ControlA, 0x04);
	pia.chip.write(ControlB, 0x04);
	pia.chip.set_control_line_input(Port::B, Line::One, true);
	pia.chip.write(ControlB, 0x05); // the flag survives the control write
	EXPECT_EQ(pia.chip.read(ControlB), 0x85);
	EXPECT_TRUE(pia.handler.interrupts.empty());

	// A read of the other side's port evaluates both sides.
	pia.chip.read(PortA);
	ASSERT_EQ(pia.handler.interrupts.size(), 1u);
	EXPECT_EQ(pia.handler.interrupts[0].port, Port::B);
	EXPECT_TRUE(pia.handler.interrupts[0].level);
}

TEST(MC6821, C2AsInputFlagsAndAsOutputDrivesItsLevel) {
	PIA pia;
	pia.chip.write(ControlA, 0x0c); // C2 input, enabled, rising edge
	pia.chip.set_control_line_input(Port::A, Line::Two, true);
	EXPECT_EQ(pia.chip.read(ControlA), 0x4c);
	ASSERT_EQ(pia.handler.interrupts.size(), 1u);
	EXPECT_TRUE(pia.handler.interrupts[0].level);
	pia.chip.read(PortA);
	EXPECT_FALSE(pia.chip.interrupt_output(Port::A));

	// Manual output: bit 3 is the level, reported on every such write.
	pia.chip.write(ControlA, 0x3c);
	pia.chip.write(ControlA, 0x34);
	ASSERT_EQ(pia.handler.c2_outputs.size(), 2u);
	EXPECT_TRUE(pia.handler.c2_outputs[0].level);
	EXPECT_FALSE(pia.handler.c2_outputs[1].level);

	// An output C2 ignores its input; and a C2 flag with C2 an output raises no interrupt.
	pia.chip.set_control_line_input(Port::A, Line::Two, false);
	pia.chip.set_control_line_input(Port::A, Line::Two, true);
	EXPECT_EQ(pia.chip.read(ControlA) & 0x40, 0);

	// Strobe mode drives nothing, keeps the bits and says so once through the log.
	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority priority, std::string_view line) {
		EXPECT_EQ(priority, Log::Priority::Debug);
		lines.emplace_back(line);
	});
	pia.chip.write(ControlB, 0x24);
	Log::set_sink({});
	EXPECT_EQ(pia.handler.c2_outputs.size(), 2u);
	EXPECT_EQ(pia.chip.read(ControlB), 0x24);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("strobed output"), std::string::npos);
}

} // namespace MC6821Test
