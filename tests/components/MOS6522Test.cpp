#include "components/6522/6522.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace MOS6522Test {

using namespace MOS::MOS6522;

// Registers.
constexpr int ORB = 0, ORA = 1, DDRB = 2, DDRA = 3, T1CL = 4, T1CH = 5, T1LL = 6, T1LH = 7;
constexpr int T2CL = 8, T2CH = 9, SR = 10, ACR = 11, PCR = 12, IFR = 13, IER = 14, ORANoHandshake = 15;

// A handler that records every call with the time, in half-cycles, that it had been handed by then; this
// one leaves CB2 and CA2 unheard, as a machine with nothing on them does.
struct DeafToControlLinesHandler : public PortHandler {
	struct Output {
		Port port;
		uint8_t value, mask;
		int64_t time;
	};
	struct Control {
		Port port;
		Line line;
		bool level;
		int64_t time;
	};
	struct Interrupt {
		bool level;
		int64_t time;
	};

	void run_for(HalfCycles half_cycles) { time += half_cycles.as_integral(); }
	uint8_t get_port_input(Port port) { return inputs[int(port)]; }
	void set_port_output(Port port, uint8_t value, uint8_t mask) { outputs.push_back({port, value, mask, time}); }
	void set_interrupt_status(bool level) { interrupts.push_back({level, time}); }
	void flush() { ++flushes; }

	// The last level reported for CA2 or CB2.
	std::optional<bool> last_control(Port port) const {
		for(auto it = controls.rbegin(); it != controls.rend(); ++it) {
			if(it->port == port && it->line == Line::Two) return it->level;
		}
		return std::nullopt;
	}

	int64_t time = 0;
	uint8_t inputs[2] = {0xff, 0xff};
	std::vector<Output> outputs;
	std::vector<Control> controls;
	std::vector<Interrupt> interrupts;
	int flushes = 0;
};

struct RecordingHandler : public DeafToControlLinesHandler {
	void set_control_line_output(Port port, Line line, bool level) { controls.push_back({port, line, level, time}); }
};

template <typename HandlerT> struct VIAWith {
	HandlerT handler;
	MOS6522<HandlerT> chip{handler};

	// One bus cycle: the processor's access comes first, then the chip runs for the cycle, as the
	// machines that use it do.
	void cycle(int count = 1) { chip.run_for(Cycles(count)); }
	bool flag(uint8_t bit) { return chip.read(IFR) & bit; }
	// Total half-cycles run, whether or not the handler has been told.
	int64_t now() {
		chip.flush();
		return handler.time;
	}
};
using VIA = VIAWith<RecordingHandler>;

// MARK: - Timers.

TEST(MOS6522, OneShotTimer1CountsDownOnceAndRaisesItsFlagNPlusOneAndAHalfCyclesAfterTheWrite) {
	VIA via;
	via.chip.write(T1LL, 5);
	via.chip.write(T1CH, 0);
	via.cycle();

	// Reads in the cycles that follow see the latch count down and wrap; the flag appears in the
	// eighth cycle (N + 3).
	for(const int expected : {5, 4, 3, 2, 1, 0, 0xffff}) {
		EXPECT_FALSE(via.flag(0x40));
		EXPECT_EQ(via.chip.read(T1CH) << 8 | via.chip.read(T1CL), expected);
		via.cycle();
	}
	EXPECT_TRUE(via.flag(0x40));

	// Reading T1C-H leaves the flag; reading T1C-L clears it; the wrapped counter raises nothing more.
	via.chip.read(T1CH);
	EXPECT_TRUE(via.flag(0x40));
	via.chip.read(T1CL);
	EXPECT_FALSE(via.flag(0x40));
	via.cycle(0x30000);
	EXPECT_FALSE(via.flag(0x40));
}

// With the interrupt enabled, the handler hears of each flag at the half-cycle it rises: the first
// after 2N + 5 half-cycles from the start of the write's cycle (N + 1.5 cycles after the write in its
// second half), then every N + 2 cycles when free-running.
TEST(MOS6522, Timer1PeriodsAtHalfCycleGrain) {
	for(const int latch : {0, 1, 5, 0x1234}) {
		for(const bool free_running : {false, true}) {
			SCOPED_TRACE(testing::Message() << "latch " << latch << (free_running ? " free-running" : " one-shot"));
			VIA via;
			via.chip.write(ACR, free_running ? 0x40 : 0x00);
			via.chip.write(IER, 0xc0);
			via.chip.write(T1LL, uint8_t(latch));
			via.chip.write(T1CH, uint8_t(latch >> 8));

			// Each rise is noted and cleared by reading T1C-L.
			std::vector<int64_t> rises;
			for(int cycle = 0; cycle < 4 * (latch + 2) + 1; cycle++) {
				via.cycle();
				if(via.chip.get_interrupt_line()) {
					rises.push_back(via.handler.interrupts.back().time);
					via.chip.read(T1CL);
				}
			}

			ASSERT_FALSE(rises.empty());
			EXPECT_EQ(rises[0], 2 * latch + 5);
			if(free_running) {
				ASSERT_EQ(rises.size(), 4u);
				for(size_t c = 1; c < rises.size(); c++)
					EXPECT_EQ(rises[c] - rises[c - 1], 2 * (latch + 2));
			} else {
				EXPECT_EQ(rises.size(), 1u);
			}
		}
	}
}

TEST(MOS6522, Timer1DrivesPB7WhileACRBit7IsSet) {
	constexpr int latch = 3;
	for(const bool free_running : {false, true}) {
		SCOPED_TRACE(free_running ? "free-running" : "one-shot");
		VIA via;
		via.handler.inputs[1] = 0x00;
		via.chip.write(ORB, 0x00);
		via.chip.write(ACR, free_running ? 0xc0 : 0x80);
		via.handler.outputs.clear();

		// The write starts a period with PB7 low; each expiry toggles it, whatever DDRB and ORB say.
		via.chip.write(T1LL, latch);
		via.chip.write(T1CH, 0);
		std::vector<bool> levels;
		std::vector<int64_t> times;
		for(const auto &output : via.handler.outputs) {
			EXPECT_EQ(output.mask & 0x80, 0x80);
			levels.push_back(output.value & 0x80);
		}
		EXPECT_EQ(levels, std::vector<bool>{false});
		EXPECT_EQ(via.chip.read(ORB) & 0x80, 0x00);

		via.cycle(5 * (latch + 2));
		levels.clear();
		for(const auto &output : via.handler.outputs) {
			EXPECT_EQ(output.port, Port::B);
			levels.push_back(output.value & 0x80);
			times.push_back(output.time);
		}
		EXPECT_EQ(via.chip.read(ORB) & 0x80, free_running ? 0x00 : 0x80);

		if(free_running) {
			EXPECT_EQ(levels, (std::vector<bool>{false, true, false, true, false}));
			for(size_t c = 2; c < times.size(); c++)
				EXPECT_EQ(times[c] - times[c - 1], 2 * (latch + 2));
		} else {
			// One-shot: low from the write until time-out, then high for good.
			EXPECT_EQ(levels, (std::vector<bool>{false, true}));
		}
		EXPECT_EQ(times[1], 2 * latch + 5);

		// Leaving the mode hands PB7 back to ORB and DDRB.
		via.chip.write(ACR, 0x00);
		EXPECT_EQ(via.handler.outputs.back().mask, 0x00);
		EXPECT_EQ(via.chip.read(ORB) & 0x80, 0x00);
	}
}

TEST(MOS6522, Timer2IsOneShotAndCountsPB6PulsesInItsPulseMode) {
	{
		VIA via;
		via.chip.write(T2CL, 2);
		via.chip.write(T2CH, 0);
		via.cycle();
		for(const int expected : {2, 1, 0, 0xff}) {
			EXPECT_FALSE(via.flag(0x20));
			EXPECT_EQ(via.chip.read(T2CL), expected);
			via.cycle();
		}
		EXPECT_TRUE(via.flag(0x20));
		via.chip.read(T2CL);
		via.cycle(0x20000); // whole turns of the counter
		EXPECT_FALSE(via.flag(0x20)) << "timer 2 fires once per write of T2C-H";
		EXPECT_EQ(via.chip.read(T2CH) << 8 | via.chip.read(T2CL), 0xfffe) << "but keeps counting";
	}

	// Pulse counting: only falling edges on PB6 count; the flag rises when the count reaches zero.
	VIA via;
	via.chip.write(ACR, 0x20);
	via.chip.write(T2CL, 3);
	via.chip.write(T2CH, 0);
	via.cycle(100);
	EXPECT_EQ(via.chip.read(T2CL), 3) << "no pulses, no count";

	const auto pulse = [&] {
		via.chip.set_pb6_input(false);
		via.cycle(4);
		via.chip.set_pb6_input(true);
		via.cycle(4);
	};
	pulse();
	pulse();
	EXPECT_EQ(via.chip.read(T2CL), 1);
	EXPECT_FALSE(via.flag(0x20));
	pulse();
	EXPECT_TRUE(via.flag(0x20));
	EXPECT_EQ(via.chip.read(T2CL), 0) << "reading T2C-L clears the flag";

	EXPECT_FALSE(via.flag(0x20));
	pulse();
	pulse();
	EXPECT_EQ(via.chip.read(T2CH) << 8 | via.chip.read(T2CL), 0xfffe) << "counting goes on past zero";
	EXPECT_FALSE(via.flag(0x20));
}

// MARK: - Shift register.

// Each mode is clocked eight times and then once more; `in` modes take their bits from CB2. Under
// timer 2, with T2's low latch at 1, the shift clock changes level every 3 cycles from the first: a
// bit every 6.
TEST(MOS6522, ShiftRegisterModes) {
	enum class Clock { Phi2, Timer2, CB1 };
	struct Case {
		int mode;
		Clock clock;
		bool out;
	};
	for(const Case test : {
	        Case{1, Clock::Timer2, false},
	        Case{2, Clock::Phi2, false},
	        Case{3, Clock::CB1, false},
	        Case{4, Clock::Timer2, true},
	        Case{5, Clock::Timer2, true},
	        Case{6, Clock::Phi2, true},
	        Case{7, Clock::CB1, true},
	    }) {
		SCOPED_TRACE(testing::Message() << "mode " << test.mode);
		VIA via;
		constexpr uint8_t pattern = 0xa5;
		via.chip.write(T2CL, 1);
		// Written SR then ACR: CB2 shows the first bit before any shift.
		via.chip.write(SR, test.out ? pattern : 0x00);
		via.chip.write(ACR, uint8_t(test.mode << 2));

		std::vector<bool> cb2_out;
		const auto shift_clock = [&](int bit) {
			if(!test.out) via.chip.set_control_line_input(Port::B, Line::Two, (pattern >> (7 - bit)) & 1);
			switch(test.clock) {
			case Clock::Phi2:
				via.cycle();
				break;
			case Clock::Timer2:
				via.cycle(6);
				break;
			case Clock::CB1:
				via.chip.set_control_line_input(Port::B, Line::One, true);
				via.chip.set_control_line_input(Port::B, Line::One, false);
				break;
			}
			cb2_out.push_back(*via.handler.last_control(Port::B));
		};

		std::vector<bool> expected_out;
		for(int bit = 0; bit < 8; bit++) {
			EXPECT_FALSE(via.flag(0x04)) << "before shift " << bit;
			shift_clock(bit);
			expected_out.push_back(test.mode == 4 ? (pattern >> (6 - bit + 8) % 8) & 1 : (pattern << (bit + 1)) & 0x80);
		}
		EXPECT_TRUE(via.flag(0x04));
		if(test.out) {
			EXPECT_EQ(cb2_out, expected_out);
			EXPECT_EQ(via.chip.read(SR), test.mode == 4 ? pattern : 0x00);
		} else {
			EXPECT_EQ(via.chip.read(SR), pattern);
		}

		// Reading SR cleared the flag and restarted the count. After eight more shifts every mode but 4
		// stops (CB2 is not even re-evaluated); mode 4 goes on.
		EXPECT_FALSE(via.flag(0x04));
		via.chip.write(SR, test.out ? pattern : 0x00);
		for(int bit = 0; bit < 8; bit++)
			shift_clock(bit);
		via.chip.write(IFR, 0x04);
		const size_t reports = via.handler.controls.size();
		shift_clock(0);
		EXPECT_FALSE(via.flag(0x04)) << "the flag rises once per SR access";
		if(test.mode == 4) {
			EXPECT_EQ(via.chip.read(SR), uint8_t(pattern << 1 | pattern >> 7));
		} else {
			EXPECT_EQ(via.handler.controls.size(), reports);
			EXPECT_EQ(via.chip.read(SR), test.out ? 0x00 : pattern);
		}
	}
}

TEST(MOS6522, ShiftOutPresentsBitSixOfTheWrittenValueFirstWhenACRWasWrittenBefore) {
	VIA via;
	via.chip.write(ACR, 0x18); // shift out under φ2
	via.chip.write(SR, 0xc0);
	EXPECT_EQ(via.handler.last_control(Port::B), false) << "CB2 keeps its level until the first shift";
	via.cycle();
	EXPECT_EQ(via.handler.last_control(Port::B), true);
}

// The datasheet's timing of the timer-2 shift modes, with N in T2's low latch: the shift clock changes
// level N + 2 cycles apart, from the first count-down of T2's low byte after SR is accessed; a bit goes
// out at each falling edge and comes in at each rising edge, so one every 2(N + 2) cycles, and the
// eighth pulse sets the SR flag. Modes 1 and 5 then stop; mode 4 runs on. Cycle 0 is the one in which
// SR and T2C-H are written, so the counter holds N from its phase 2; T2's own flag rises once, when the
// whole counter first passes zero.
TEST(MOS6522, TimerTwoShiftModesFollowTheDatasheetsTiming) {
	struct Case {
		int mode;
		uint8_t latch;
		int first_edge; // N + 2: the first falling edge, and T2's flag
		int bit_period; // 2(N + 2)
		int flag;       // 16(N + 2): the eighth rising edge
	};
	for(const Case test : {
	        Case{5, 0, 2, 4, 32},
	        Case{5, 3, 5, 10, 80},
	        Case{5, 255, 257, 514, 4112},
	        Case{4, 3, 5, 10, 80},
	        Case{1, 0, 2, 4, 32},
	        Case{1, 10, 12, 24, 192},
	    }) {
		SCOPED_TRACE(testing::Message() << "mode " << test.mode << ", N = " << int(test.latch));
		constexpr uint8_t pattern = 0xb4;
		VIA via;
		via.chip.write(ACR, uint8_t(test.mode << 2));
		via.chip.write(T2CL, test.latch);
		via.chip.write(SR, test.mode == 1 ? 0x00 : pattern);
		via.chip.write(T2CH, 0);

		// CB2's level in each cycle while shifting in: irregular, so that each bit shows when it was taken.
		const auto input = [](int cycle) { return bool((cycle * 2654435761u) >> 31); };

		std::vector<int> shifts; // cycles in which CB2 was re-evaluated by a shift out
		std::vector<bool> levels;
		int flag = -1, t2_flags = 0, t2_flag = -1;
		const int end = test.first_edge + 9 * test.bit_period; // past a ninth pulse
		for(int cycle = 0; cycle < end; ++cycle) {
			via.chip.set_control_line_input(Port::B, Line::Two, input(cycle));
			const size_t reports = via.handler.controls.size();
			via.cycle();
			if(via.handler.controls.size() != reports) {
				shifts.push_back(cycle);
				levels.push_back(*via.handler.last_control(Port::B));
			}
			if(flag < 0 && via.flag(0x04)) flag = cycle;
			if(via.flag(0x20)) {
				++t2_flags;
				t2_flag = cycle;
				via.chip.read(T2CL);
			}
		}

		EXPECT_EQ(flag, test.flag);
		EXPECT_EQ(t2_flags, 1);
		EXPECT_EQ(t2_flag, test.first_edge);

		if(test.mode == 1) {
			EXPECT_TRUE(shifts.empty());
			uint8_t expected = 0;
			for(int bit = 1; bit <= 8; ++bit)
				expected = uint8_t((expected << 1) | input(bit * test.bit_period));
			EXPECT_EQ(via.chip.read(SR), expected) << "bits taken at the rising edges, and no more after eight";
			continue;
		}

		// Out: each falling edge moves the next bit to CB2; mode 5 stops after eight, mode 4 runs on.
		const size_t count = test.mode == 4 ? 9 : 8;
		std::vector<int> expected_shifts;
		std::vector<bool> expected_levels;
		for(size_t bit = 1; bit <= count; ++bit) {
			expected_shifts.push_back(test.first_edge + int(bit - 1) * test.bit_period);
			const uint8_t shifted =
			    test.mode == 4 ? uint8_t(pattern << (bit % 8) | pattern >> (8 - bit % 8)) : uint8_t(pattern << bit);
			expected_levels.push_back(shifted & 0x80);
		}
		EXPECT_EQ(shifts, expected_shifts);
		EXPECT_EQ(levels, expected_levels);
	}
}

// MARK: - Control lines.

TEST(MOS6522, Cx1EdgesSetTheirFlagsOnTheEdgeThePCRSelects) {
	struct Case {
		Port port;
		uint8_t pcr;
		bool rising;
		bool flags;
	};
	for(const Case test : {
	        Case{Port::A, 0x00, false, true},
	        Case{Port::A, 0x00, true, false},
	        Case{Port::A, 0x01, true, true},
	        Case{Port::A, 0x01, false, false},
	        Case{Port::B, 0x00, false, true},
	        Case{Port::B, 0x00, true, false},
	        Case{Port::B, 0x10, true, true},
	        Case{Port::B, 0x10, false, false},
	    }) {
		SCOPED_TRACE(testing::Message() << "port " << int(test.port) << " pcr " << int(test.pcr) << " rising "
		                                << test.rising);
		const uint8_t bit = test.port == Port::A ? 0x02 : 0x10;
		VIA via;
		via.chip.write(PCR, test.pcr);
		via.chip.write(IER, uint8_t(0x80 | bit));
		via.chip.set_control_line_input(test.port, Line::One, !test.rising); // the opposite edge first
		via.chip.write(IFR, 0x7f);
		via.chip.set_control_line_input(test.port, Line::One, test.rising);
		EXPECT_EQ(via.flag(bit), test.flags);
		EXPECT_EQ(via.chip.get_interrupt_line(), test.flags);

		// Repeating a level is not an edge.
		via.chip.write(IFR, 0x7f);
		via.chip.set_control_line_input(test.port, Line::One, test.rising);
		EXPECT_FALSE(via.flag(bit));
	}
}

// Cx2 as inputs: the active edge sets the flag; a port access, read or write, clears it unless the mode
// is independent.
TEST(MOS6522, Cx2InputEdgesAndWhichAccessesClearThem) {
	struct Case {
		Port port;
		uint8_t pcr;
		bool rising;
		bool access_clears;
	};
	for(const Case test : {
	        Case{Port::A, 0x00, false, true},
	        Case{Port::A, 0x04, true, true},
	        Case{Port::A, 0x02, false, false},
	        Case{Port::A, 0x06, true, false},
	        Case{Port::B, 0x00, false, true},
	        Case{Port::B, 0x40, true, true},
	        Case{Port::B, 0x20, false, false},
	        Case{Port::B, 0x60, true, false},
	    }) {
		SCOPED_TRACE(testing::Message() << "port " << int(test.port) << " pcr " << int(test.pcr));
		const uint8_t bit = test.port == Port::A ? 0x01 : 0x08;
		const int data = test.port == Port::A ? ORA : ORB;
		VIA via;
		via.chip.write(PCR, test.pcr);
		const auto edge = [&] {
			via.chip.set_control_line_input(test.port, Line::Two, !test.rising);
			via.chip.write(IFR, 0x7f);
			via.chip.set_control_line_input(test.port, Line::Two, test.rising);
		};
		edge();
		EXPECT_TRUE(via.flag(bit));
		via.chip.write(data, 0);
		EXPECT_EQ(via.flag(bit), !test.access_clears);

		// Register 15 clears nothing.
		edge();
		if(test.port == Port::A) {
			via.chip.read(ORANoHandshake);
			via.chip.write(ORANoHandshake, 0);
			EXPECT_TRUE(via.flag(bit));
		}
		via.chip.read(data);
		EXPECT_EQ(via.flag(bit), !test.access_clears);
		via.chip.write(IFR, bit);
		EXPECT_FALSE(via.flag(bit)) << "an IFR write clears it in every mode";
	}
}

TEST(MOS6522, Cx2HandshakeAndPulseOutputs) {
	struct Case {
		Port port;
		uint8_t pcr;
		bool pulse;
	};
	for(const Case test : {
	        Case{Port::A, 0x08, false},
	        Case{Port::A, 0x0a, true},
	        Case{Port::B, 0x80, false},
	        Case{Port::B, 0xa0, true},
	    }) {
		SCOPED_TRACE(testing::Message() << "pcr " << int(test.pcr));
		const int data = test.port == Port::A ? ORA : ORB;
		VIA via;
		via.chip.write(PCR, test.pcr);
		EXPECT_EQ(via.handler.last_control(test.port), test.pulse) << "handshake starts low, pulse high";
		if(!test.pulse) {
			via.chip.set_control_line_input(test.port, Line::One, true);
			EXPECT_EQ(via.handler.last_control(test.port), true);
		}

		for(const bool is_write : {true, false}) {
			if(is_write) {
				via.chip.write(data, 0x12);
			} else {
				via.chip.read(data);
				if(test.port == Port::B) {
					// Port B's handshake is for writes only: a read leaves CB2 high.
					via.cycle(10);
					EXPECT_EQ(via.handler.last_control(test.port), true) << "read";
					continue;
				}
			}
			EXPECT_EQ(via.handler.last_control(test.port), false) << (is_write ? "write" : "read");
			via.chip.run_for(HalfCycles(1));
			EXPECT_EQ(via.handler.last_control(test.port), false) << "phase 1 leaves it low";
			via.chip.run_for(HalfCycles(1));
			// A pulse ends at the phase 2 of the access's cycle; a handshake waits for Cx1.
			EXPECT_EQ(via.handler.last_control(test.port), test.pulse);
			via.cycle(10);
			EXPECT_EQ(via.handler.last_control(test.port), test.pulse);
			via.chip.set_control_line_input(test.port, Line::One, !is_write);
			EXPECT_EQ(via.handler.last_control(test.port), true);
		}
	}

	// Register 15 never starts a handshake.
	VIA via;
	via.chip.write(PCR, 0x0a);
	via.handler.controls.clear();
	via.chip.write(ORANoHandshake, 0);
	via.chip.read(ORANoHandshake);
	EXPECT_TRUE(via.handler.controls.empty());
}

TEST(MOS6522, ManualCx2OutputsAndCA2ChangesComeWithTheirTime) {
	VIA via;
	via.cycle(3);
	via.chip.write(PCR, 0xcc); // both low
	ASSERT_EQ(via.handler.controls.size(), 2u);
	EXPECT_EQ(via.handler.controls[0].port, Port::A);
	EXPECT_FALSE(via.handler.controls[0].level);
	EXPECT_EQ(via.handler.controls[0].time, 6);
	EXPECT_FALSE(*via.handler.last_control(Port::B));

	via.chip.write(PCR, 0xee);
	EXPECT_TRUE(*via.handler.last_control(Port::A));
	EXPECT_TRUE(*via.handler.last_control(Port::B));

	// Becoming an input is not reported for CA2.
	via.handler.controls.clear();
	via.chip.write(PCR, 0xe0);
	EXPECT_TRUE(via.handler.controls.size() == 1 && via.handler.controls[0].port == Port::B);
}

// MARK: - Ports.

TEST(MOS6522, PortsMixOutputsAndInputsByDirection) {
	VIA via;
	via.handler.inputs[0] = 0x3c;
	via.handler.inputs[1] = 0xc3;
	via.chip.write(DDRA, 0xf0);
	via.chip.write(DDRB, 0x0f);
	EXPECT_TRUE(via.handler.outputs.empty()) << "direction changes are not reported";

	via.chip.write(ORA, 0xaa);
	via.chip.write(ORB, 0x55);
	ASSERT_EQ(via.handler.outputs.size(), 2u);
	EXPECT_EQ(via.handler.outputs[0].port, Port::A);
	EXPECT_EQ(via.handler.outputs[0].value, 0xaa);
	EXPECT_EQ(via.handler.outputs[0].mask, 0xf0);
	EXPECT_EQ(via.handler.outputs[1].value, 0x55);
	EXPECT_EQ(via.handler.outputs[1].mask, 0x0f);

	EXPECT_EQ(via.chip.read(ORA), 0xac);
	EXPECT_EQ(via.chip.read(ORANoHandshake), 0xac);
	EXPECT_EQ(via.chip.read(ORB), 0xc5);
	EXPECT_EQ(via.chip.read(DDRA), 0xf0);
	EXPECT_EQ(via.chip.read(DDRB), 0x0f);
	EXPECT_EQ(via.chip.read(ORA + 0x10), 0xac) << "only four address bits are decoded";
}

// MARK: - Interrupts.

TEST(MOS6522, InterruptFlagAndEnableSemantics) {
	VIA via;
	via.chip.write(IER, 0x80 | 0x42);
	EXPECT_EQ(via.chip.read(IER), 0xc2);
	via.chip.write(IER, 0x02);
	EXPECT_EQ(via.chip.read(IER), 0xc0) << "bit 7 clear removes the named sources";

	// A flag that is not enabled shows in IFR without bit 7 and raises nothing.
	via.chip.set_control_line_input(Port::A, Line::One, true);
	via.chip.set_control_line_input(Port::A, Line::One, false);
	EXPECT_EQ(via.chip.read(IFR), 0x02);
	EXPECT_FALSE(via.chip.get_interrupt_line());
	EXPECT_TRUE(via.handler.interrupts.empty());

	via.chip.write(IER, 0x82);
	EXPECT_EQ(via.chip.read(IFR), 0x82);
	ASSERT_EQ(via.handler.interrupts.size(), 1u);
	EXPECT_TRUE(via.handler.interrupts[0].level);

	// Writing IFR clears the bits written; the handler hears each change once.
	via.chip.write(IFR, 0x7d);
	EXPECT_EQ(via.handler.interrupts.size(), 1u);
	via.chip.write(IFR, 0x02);
	EXPECT_EQ(via.chip.read(IFR), 0x00);
	ASSERT_EQ(via.handler.interrupts.size(), 2u);
	EXPECT_FALSE(via.handler.interrupts[1].level);

	// T1L-H does not clear the timer 1 flag; T1C-H does.
	via.chip.write(IER, 0xc0);
	via.chip.write(T1CH, 0);
	via.cycle(3);
	EXPECT_TRUE(via.chip.get_interrupt_line());
	via.chip.write(T1LH, 0);
	EXPECT_TRUE(via.chip.get_interrupt_line());
	via.chip.write(T1CH, 0);
	EXPECT_FALSE(via.chip.get_interrupt_line());
}

TEST(MOS6522, IRQDelegateHandlerReportsChangesToItsDelegate) {
	struct Delegate : public IRQDelegatePortHandler::Delegate {
		virtual ~Delegate() = default;
		void mos6522_did_change_interrupt_status(IRQDelegatePortHandler *handler) override { calls.push_back(handler); }
		std::vector<IRQDelegatePortHandler *> calls;
	};
	IRQDelegatePortHandler handler;
	MOS6522<IRQDelegatePortHandler> chip(handler);
	chip.write(IER, 0xff);
	chip.set_control_line_input(Port::B, Line::One, true);
	chip.set_control_line_input(Port::B, Line::One, false); // no delegate yet: nothing to tell

	Delegate delegate;
	handler.set_interrupt_delegate(&delegate);
	chip.write(IFR, 0x7f);
	chip.set_control_line_input(Port::B, Line::One, true);
	chip.set_control_line_input(Port::B, Line::One, false);
	EXPECT_EQ(delegate.calls, (std::vector<IRQDelegatePortHandler *>{&handler, &handler}));
	EXPECT_TRUE(chip.get_interrupt_line());
}

// MARK: - Time.

TEST(MOS6522, HalfCycleSteppingMatchesWholeCycles) {
	VIA halves, wholes;
	for(VIA *via : {&halves, &wholes}) {
		via->chip.write(ACR, 0x40);
		via->chip.write(IER, 0xc0);
		via->chip.write(T1LL, 7);
		via->chip.write(T1CH, 0);
	}
	// Runs of 0, 1 and 2 half-cycles to 101, ending between phases, then the last phase 2.
	int64_t total = 0;
	for(int step = 0; total < 101; step++) {
		const int64_t count = std::min<int64_t>(step % 3, 101 - total);
		halves.chip.run_for(HalfCycles(count));
		total += count;
	}
	halves.chip.run_for(HalfCycles(1));
	wholes.cycle(51);

	EXPECT_EQ(halves.now(), 102);
	EXPECT_EQ(wholes.now(), 102);
	EXPECT_EQ(halves.chip.read(T1CL), wholes.chip.read(T1CL));
	ASSERT_EQ(halves.handler.interrupts.size(), wholes.handler.interrupts.size());
	for(size_t c = 0; c < halves.handler.interrupts.size(); c++) {
		EXPECT_EQ(halves.handler.interrupts[c].time, wholes.handler.interrupts[c].time);
	}
	EXPECT_EQ(halves.handler.flushes, 1);

	// An odd count leaves the chip between phases: the next half-cycle is a phase 2, which counts.
	VIA odd;
	odd.chip.write(T1CH, 0x10);
	odd.chip.run_for(HalfCycles(2));
	odd.chip.run_for(HalfCycles(1));
	EXPECT_EQ(odd.chip.read(T1CH), 0x10);
	EXPECT_EQ(odd.chip.read(T1CL), 0x00);
	odd.chip.run_for(HalfCycles(1));
	EXPECT_EQ(odd.chip.read(T1CL), 0xff);
}

// Between events the chip counts whole runs of cycles at once. Each case here is run twice, once
// stepped phase by phase and once in runs of every length, with the same accesses between the runs;
// every report to the handler, with its time, and every register read must agree.
struct RunCase {
	const char *name;
	std::vector<std::pair<int, uint8_t>> writes;
	int cycles;
	bool pb6_pulses = false;  // a falling edge on PB6 every 37 cycles
	bool acknowledge = false; // read T1C-L and T2C-L after each run, as an interrupt handler would
	// Control-line inputs that change level between runs, CA1 every 29 cycles, CA2 every 31, CB1 every 23
	// and CB2 every 41; ORA and ORB are then read after each run too, acknowledging their flags.
	uint8_t edges = 0;
};
constexpr uint8_t CA1Edges = 1, CA2Edges = 2, CB1Edges = 4, CB2Edges = 8;
template <typename HandlerT> void expect_counted_runs_match_stepping(const std::vector<RunCase> &cases);

TEST(MOS6522, CountingRunsOfCyclesAtOnceMatchesSteppingEveryPhase) {
	expect_counted_runs_match_stepping<RecordingHandler>({
	    {"T1 one-shot from 0", {{IER, 0xff}, {T1LL, 0}, {T1CH, 0}}, 300},
	    {"T1 one-shot from 1", {{IER, 0xff}, {T1LL, 1}, {T1CH, 0}}, 300},
	    {"T1 one-shot from 0xffff, then wrapping unarmed", {{IER, 0xff}, {T1LL, 0xff}, {T1CH, 0xff}}, 0x28000},
	    {"T1 free-running from 0 with PB7", {{ACR, 0xc0}, {IER, 0xff}, {T1LL, 0}, {T1CH, 0}}, 400, false, true},
	    {"T1 free-running from 0x123 with PB7", {{ACR, 0xc0}, {IER, 0xff}, {T1LL, 0x23}, {T1CH, 1}}, 3000},
	    {"T2 one-shot from 0", {{IER, 0xff}, {T2CL, 0}, {T2CH, 0}}, 300},
	    {"T2 one-shot from 0x100: its low byte wraps first", {{IER, 0xff}, {T2CL, 0}, {T2CH, 1}}, 1000},
	    {"T2 one-shot from 0xffff", {{IER, 0xff}, {T2CL, 0xff}, {T2CH, 0xff}}, 0x14000, false, true},
	    {"T2 counting PB6 pulses", {{ACR, 0x20}, {IER, 0xff}, {T2CL, 5}, {T2CH, 0}}, 1000, true},
	    {"both timers free-running and one-shot together",
	     {{ACR, 0x40}, {IER, 0xff}, {T1LL, 0x11}, {T1CH, 0}, {T2CL, 0x40}, {T2CH, 0}},
	     2000,
	     false,
	     true},
	    {"shift out free-running under T2 from 0", {{ACR, 0x10}, {IER, 0xff}, {T2CL, 0}, {SR, 0x5a}}, 500},
	    {"shift out eight bits under T2 from 3", {{ACR, 0x14}, {IER, 0xff}, {T2CL, 3}, {SR, 0xa5}}, 500},
	    {"shift in under T2 from 2", {{ACR, 0x04}, {IER, 0xff}, {T2CL, 2}, {SR, 0}}, 500},
	    {"shift out at the clock rate", {{ACR, 0x18}, {IER, 0xff}, {SR, 0x81}}, 100},
	    {"shift in at the clock rate", {{ACR, 0x08}, {IER, 0xff}, {SR, 0}}, 100},
	    {"CA2 and CB2 pulse outputs", {{PCR, 0xaa}, {ORA, 1}, {ORB, 2}, {T1LL, 9}, {T1CH, 0}}, 100},
	});
}

// Edges on the control lines between runs: each takes the chip out of a quiet count at the moment it comes,
// and what it starts (a flag, an interrupt, a handshake on CA2 or CB2, a bit shifted on CB1's clock) lands
// where it does when the chip is stepped phase by phase, while the timers go on counting around it.
TEST(MOS6522, ControlLineEdgesBetweenRunsMatchSteppingEveryPhase) {
	constexpr uint8_t AllEdges = CA1Edges | CA2Edges | CB1Edges | CB2Edges;
	constexpr int Long = 50'000;
	expect_counted_runs_match_stepping<RecordingHandler>({
	    {"CA1 and CB1 rising edges with T1 free-running",
	     {{ACR, 0x40}, {PCR, 0x11}, {IER, 0xff}, {T1LL, 0x30}, {T1CH, 0}},
	     Long,
	     false,
	     true,
	     CA1Edges | CB1Edges},
	    {"CA1 and CB1 falling edges with T2 one-shot",
	     {{IER, 0xff}, {T2CL, 0x10}, {T2CH, 0x27}},
	     Long,
	     false,
	     false,
	     CA1Edges | CB1Edges},
	    {"CA2 independent rising, CB2 falling, with both timers",
	     {{ACR, 0x40}, {PCR, 0x06}, {IER, 0xff}, {T1LL, 0x99}, {T1CH, 0x01}, {T2CL, 0x40}, {T2CH, 0x02}},
	     Long,
	     false,
	     true,
	     AllEdges},
	    {"CA2 independent falling, CB2 independent rising, T1 one-shot",
	     {{PCR, 0x63}, {IER, 0xff}, {T1LL, 0x00}, {T1CH, 0x30}},
	     Long,
	     false,
	     false,
	     AllEdges},
	    {"CA2 and CB2 handshake outputs answering CA1 and CB1",
	     {{PCR, 0x89}, {IER, 0xff}, {ACR, 0x40}, {T1LL, 0x21}, {T1CH, 0}},
	     Long,
	     false,
	     true,
	     CA1Edges | CB1Edges},
	    {"shift in on CB1's clock from CB2",
	     {{ACR, 0x0c}, {IER, 0xff}, {SR, 0}},
	     Long,
	     false,
	     false,
	     CB1Edges | CB2Edges},
	    {"shift out on CB1's clock", {{ACR, 0x1c}, {IER, 0xff}, {SR, 0xc5}}, Long, false, false, CB1Edges | CA1Edges},
	    {"shift out free-running under T2 while CA1 and CB1 interrupt",
	     {{ACR, 0x50}, {PCR, 0x11}, {IER, 0xff}, {T1LL, 0x55}, {T1CH, 0}, {T2CL, 7}, {SR, 0x3c}},
	     Long,
	     false,
	     true,
	     CA1Edges | CB1Edges},
	    {"T2 counting PB6 pulses while CA1 interrupts",
	     {{ACR, 0x20}, {PCR, 0x01}, {IER, 0xff}, {T2CL, 0x30}, {T2CH, 0}},
	     Long,
	     true,
	     false,
	     CA1Edges | CA2Edges},
	});
	// Edges into a chip counting silent shift-clock edges at once, for a handler deaf to CB2.
	expect_counted_runs_match_stepping<DeafToControlLinesHandler>({
	    {"silent free-running shift under T2 while CA1 and CB1 interrupt",
	     {{ACR, 0xd0}, {PCR, 0x11}, {IER, 0xff}, {T1LL, 0x20}, {T1CH, 1}, {T2CL, 3}, {SR, 0x5a}},
	     Long,
	     false,
	     true,
	     AllEdges},
	});
}

// Once the eight bits after an SR access have gone, the timer-2 shift modes' clock edges change nothing
// a handler deaf to CB2 can see, and runs count through them at once, rotating SR in mode 4.
TEST(MOS6522, CountingRunsThroughSilentShiftClockEdgesMatchesSteppingEveryPhase) {
	expect_counted_runs_match_stepping<DeafToControlLinesHandler>({
	    {"free-running from 0 with T1 free-running",
	     {{ACR, 0xd0}, {IER, 0xff}, {T1LL, 0x20}, {T1CH, 1}, {SR, 0x5a}},
	     3000,
	     false,
	     true},
	    {"free-running from 1, T2's high byte wrapping", {{ACR, 0x10}, {IER, 0xff}, {T2CL, 1}, {SR, 0x81}}, 0x30000},
	    {"free-running from 0xff", {{ACR, 0x10}, {IER, 0x7f}, {T2CL, 0xff}, {SR, 0x01}}, 20000},
	    {"free-running from 6, T2 armed by a write of T2C-H",
	     {{ACR, 0x10}, {IER, 0xff}, {T2CL, 6}, {T2CH, 2}, {SR, 0x3c}},
	     3000},
	    {"eight bits out from 2, then standing", {{ACR, 0x14}, {IER, 0xff}, {T2CL, 2}, {SR, 0xa5}}, 3000},
	    {"eight bits in from 0, then standing", {{ACR, 0x04}, {IER, 0xff}, {T2CL, 0}, {SR, 0}}, 3000},
	});
}

template <typename HandlerT> void expect_counted_runs_match_stepping(const std::vector<RunCase> &cases) {
	constexpr int EdgePeriods[] = {29, 31, 23, 41};
	// Runs in one call, or a cycle at a time as the machines run the chip; after each, the timers, flags and
	// shift register are compared, or, polling as a drive's ROM does, port B, the timers and the flags only
	// (reads that leave what the chip knows of its quiet cycles standing).
	struct Run {
		int length;
		bool singly;
		bool polls = false;
	};
	const Run runs[] = {{1, true},        {2, false},        {3, false},         {7, false},       {40, false},
	                    {64, false},      {64, true},        {255, false},       {256, false},     {257, true},
	                    {1000, false},    {1000, true},      {20'000, false},    {0x10000, false}, {1, true, true},
	                    {5, false, true}, {64, false, true}, {1000, false, true}};

	for(const RunCase &test : cases) {
		for(const auto &[run, singly, polls] : runs) {
			SCOPED_TRACE(testing::Message() << test.name << ", runs of " << run << (singly ? " a cycle at a time" : "")
			                                << (polls ? ", polling" : ""));
			VIAWith<HandlerT> stepped, counted;
			for(VIAWith<HandlerT> *via : {&stepped, &counted}) {
				for(const auto &[address, value] : test.writes)
					via->chip.write(address, value);
			}
			bool pb6 = true;
			bool ca1 = false, ca2 = false, cb1 = false, cb2 = false;
			for(int done = 0; done < test.cycles;) {
				const int length = std::min(run, test.cycles - done);
				for(int cycle = 0; cycle < length; cycle++) {
					stepped.chip.do_phase1();
					stepped.chip.do_phase2();
				}
				if(singly) {
					for(int cycle = 0; cycle < length; cycle++)
						counted.cycle();
				} else {
					counted.chip.run_for(HalfCycles(2 * length));
				}
				done += length;
				if(test.pb6_pulses && done % 37 < length) {
					pb6 = !pb6;
					stepped.chip.set_pb6_input(pb6);
					counted.chip.set_pb6_input(pb6);
				}
				bool *const levels[] = {&ca1, &ca2, &cb1, &cb2};
				for(int line = 0; line < 4; line++) {
					if(!(test.edges & (1 << line)) || done % EdgePeriods[line] >= length) continue;
					*levels[line] = !*levels[line];
					const Port port = line < 2 ? Port::A : Port::B;
					const Line which = line & 1 ? Line::Two : Line::One;
					stepped.chip.set_control_line_input(port, which, *levels[line]);
					counted.chip.set_control_line_input(port, which, *levels[line]);
				}
				EXPECT_EQ(stepped.chip.get_interrupt_line(), counted.chip.get_interrupt_line()) << "after " << done;
				for(const int address :
				    polls ? std::vector<int>{ORB, T1CH, T2CH, IFR} : std::vector<int>{T1CH, T2CH, IFR, SR}) {
					ASSERT_EQ(stepped.chip.read(address), counted.chip.read(address))
					    << "register " << address << " after " << done;
				}
				if(test.acknowledge) {
					for(const int address : {T1CL, T2CL})
						ASSERT_EQ(stepped.chip.read(address), counted.chip.read(address)) << "after " << done;
				}
				if(test.edges) {
					for(const int address : {ORA, ORB})
						ASSERT_EQ(stepped.chip.read(address), counted.chip.read(address)) << "after " << done;
				}
			}
			EXPECT_EQ(stepped.chip.read(SR), counted.chip.read(SR)) << "at the end";
			EXPECT_EQ(stepped.now(), counted.now());
			ASSERT_EQ(stepped.handler.interrupts.size(), counted.handler.interrupts.size());
			for(size_t c = 0; c < stepped.handler.interrupts.size(); c++) {
				EXPECT_EQ(stepped.handler.interrupts[c].level, counted.handler.interrupts[c].level);
				EXPECT_EQ(stepped.handler.interrupts[c].time, counted.handler.interrupts[c].time);
			}
			ASSERT_EQ(stepped.handler.outputs.size(), counted.handler.outputs.size());
			for(size_t c = 0; c < stepped.handler.outputs.size(); c++) {
				EXPECT_EQ(stepped.handler.outputs[c].value, counted.handler.outputs[c].value);
				EXPECT_EQ(stepped.handler.outputs[c].time, counted.handler.outputs[c].time);
			}
			ASSERT_EQ(stepped.handler.controls.size(), counted.handler.controls.size());
			for(size_t c = 0; c < stepped.handler.controls.size(); c++) {
				EXPECT_EQ(stepped.handler.controls[c].level, counted.handler.controls[c].level);
				EXPECT_EQ(stepped.handler.controls[c].time, counted.handler.controls[c].time);
			}
		}
	}
}

} // namespace MOS6522Test
