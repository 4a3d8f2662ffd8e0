#include "components/6526/6526.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace MOS6526Test {

using namespace MOS::MOS6526;

constexpr int PRA = 0x0, DDRA = 0x2, TALO = 0x4, TAHI = 0x5, TBLO = 0x6, TBHI = 0x7;
constexpr int TODLO = 0x8, TODMID = 0x9, TODHI = 0xa, SDR = 0xc, ICR = 0xd, CRA = 0xe, CRB = 0xf;

struct Handler {
	uint8_t get_port_input(Port) { return input; }
	void set_port_output(Port port, uint8_t value) { outputs.emplace_back(port, value); }
	uint8_t input = 0xff;
	std::vector<std::pair<Port, uint8_t>> outputs;
};

struct CIA {
	Handler handler;
	MOS6526<Handler, P8520> chip{handler};

	void run(int cycles = 1) { chip.run_for(HalfCycles(2 * cycles)); }
	void write(std::initializer_list<std::pair<int, int>> writes) {
		for(const auto &[reg, value] : writes)
			chip.write(reg, uint8_t(value));
	}
};

// Timer A's counter and ICR flags cycle by cycle after a sequence of writes: the pipeline's delays between
// a write, the reload and the first count, and the period of a free-running or one-shot timer.
TEST(MOS6526Test, TimerPipeline) {
	struct Case {
		const char *name;
		std::vector<std::pair<int, int>> setup;  // written, with a cycle run after each entry marked -1
		std::vector<std::pair<int, int>> writes; // then written before the cycles below
		std::vector<int> values;                 // timer A after each cycle
		std::vector<int> underflow_cycles;       // cycles (from 1) in which TA is raised
		int control_after = -1;                  // CRA after the last cycle, when checked
	};
	const Case cases[] = {
	    {"continuous, latch 3", {}, {{TALO, 3}, {TAHI, 0}}, {3, 3, 2, 1, 3, 3, 2, 1, 3, 3, 2, 1, 3}, {5, 9, 13}},
	    {"one-shot, latch 2", {{CRA, 0x08}}, {{TALO, 2}, {TAHI, 0}}, {2, 2, 1, 2, 2, 2, 2}, {4}, 0x08},
	    // LOAD and START through CRA: reloaded in the second cycle, first counted in the fourth.
	    {"CRA load and start",
	     {{TALO, 5}, {TAHI, 0}, {CRA, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {TALO, 9}},
	     {{CRA, 0x11}},
	     {5, 9, 9, 8, 7},
	     {},
	     0x01},
	    // A latch write just after a reload also lands in the counter.
	    {"latch write after reload", {}, {{TALO, 3}, {TAHI, 0}, {-1, 0}, {TALO, 7}}, {7, 6, 5}, {}},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		CIA cia;
		for(const auto &[reg, value] : test.setup) {
			if(reg < 0) {
				cia.run();
			} else {
				cia.chip.write(reg, uint8_t(value));
			}
		}
		cia.chip.interrupt_flags = 0;
		for(const auto &[reg, value] : test.writes) {
			if(reg < 0) {
				cia.run();
			} else {
				cia.chip.write(reg, uint8_t(value));
			}
		}
		std::vector<int> values, underflows;
		for(size_t cycle = 1; cycle <= test.values.size(); ++cycle) {
			cia.run();
			values.push_back(cia.chip.counters[0].value);
			if(cia.chip.interrupt_flags & 1) {
				underflows.push_back(int(cycle));
				cia.chip.interrupt_flags &= ~1;
			}
		}
		EXPECT_EQ(values, test.values);
		EXPECT_EQ(underflows, test.underflow_cycles);
		if(test.control_after >= 0) {
			EXPECT_EQ(cia.chip.read(CRA), test.control_after);
		}
	}
}

TEST(MOS6526Test, InterruptRaisesIROneCycleLaterAndICRReadCancelsIt) {
	CIA cia;
	cia.write({{ICR, 0x81}, {TALO, 3}, {TAHI, 0}});
	cia.run(5);
	EXPECT_EQ(cia.chip.interrupt_flags, 0x01); // TA in the underflow cycle, IR not yet
	EXPECT_FALSE(cia.chip.get_interrupt_line());
	cia.run();
	EXPECT_TRUE(cia.chip.get_interrupt_line());
	EXPECT_EQ(cia.chip.read(ICR), 0x81);
	EXPECT_FALSE(cia.chip.get_interrupt_line());

	// Reading the ICR in the underflow cycle cancels the IR that was due next.
	cia.run(3);
	EXPECT_EQ(cia.chip.read(ICR), 0x01);
	cia.run();
	EXPECT_FALSE(cia.chip.get_interrupt_line());

	// Unmasking a source that is already flagged raises IR in the next cycle.
	CIA alarm;
	alarm.write({{CRB, 0x80}, {TODHI, 0}, {TODMID, 0}, {TODLO, 2}, {CRB, 0x00}});
	alarm.chip.advance_tod(3);
	EXPECT_EQ(alarm.chip.interrupt_flags, 0x04);
	alarm.write({{ICR, 0x84}});
	alarm.run();
	EXPECT_EQ(alarm.chip.read(ICR), 0x84);
}

TEST(MOS6526Test, TimerBCountsTimerAUnderflowsOnlyInChainedMode) {
	for(const int mode : {0x20, 0x40, 0x60}) {
		SCOPED_TRACE(mode);
		CIA cia;
		cia.write({{TBLO, 10}, {TBHI, 0}, {CRB, mode | 1}, {TALO, 1}, {TAHI, 0}});
		std::vector<int> underflows;
		for(int cycle = 1; cycle <= 100; ++cycle) {
			cia.run();
			if(cia.chip.interrupt_flags & 2) {
				underflows.push_back(cycle);
				cia.chip.interrupt_flags &= ~2;
			}
		}
		if(mode != 0x40) {
			// Nothing drives CNT, so CNT edges and "underflows while CNT is high" never count.
			EXPECT_TRUE(underflows.empty());
			EXPECT_EQ(cia.chip.counters[1].value, 10);
		} else {
			// Timer A underflows every 2 cycles; timer B with latch 10 every 11 of those.
			ASSERT_GE(underflows.size(), 3u);
			EXPECT_EQ(underflows[2] - underflows[1], 22);
			EXPECT_EQ(underflows[1] - underflows[0], 22);
		}
	}
}

// Long runs pass quiet stretches at once: whatever the lengths of the runs, each counter, its pipeline, the
// ICR flags, IR and the forecast of IR come out as cycle-by-cycle runs leave them, and IR never rises
// sooner than the forecast said.
TEST(MOS6526Test, RunsOfAnyLengthMatchSingleCycles) {
	struct Case {
		const char *name;
		std::vector<std::pair<int, int>> writes;
	};
	const Case cases[] = {
	    {"continuous A, interrupting", {{ICR, 0x81}, {TALO, 0x37}, {TAHI, 0x01}}},
	    {"one-shot A, then B continuous", {{ICR, 0x83}, {CRA, 0x08}, {TALO, 200}, {TAHI, 0}, {TBLO, 90}, {TBHI, 0}}},
	    {"B counting A's underflows", {{ICR, 0x82}, {TALO, 7}, {TAHI, 0}, {TBLO, 30}, {TBHI, 0}, {CRB, 0x51}}},
	    {"latch 1 and latch 0", {{ICR, 0x83}, {TALO, 1}, {TAHI, 0}, {TBLO, 0}, {TBHI, 0}}},
	    {"stopped, masked", {{TALO, 9}, {TAHI, 0}, {CRA, 0x00}, {TBLO, 50}, {TBHI, 0}}},
	    {"masked, running", {{TALO, 0x10}, {TAHI, 0x02}, {TBLO, 0xff}, {TBHI, 0xff}}},
	};
	const auto state = [](const CIA &cia) {
		std::vector<int64_t> fields{cia.chip.interrupt_flags, cia.chip.interrupt_delay, cia.chip.get_interrupt_line(),
		                            cia.chip.cycles_before_interrupt()};
		for(const auto &counter : cia.chip.counters)
			fields.insert(fields.end(), {counter.value, counter.pending, counter.control});
		return fields;
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		CIA stepped, batched;
		for(const auto &[reg, value] : test.writes) {
			stepped.chip.write(reg, uint8_t(value));
			batched.chip.write(reg, uint8_t(value));
		}
		int64_t cycle = 0;
		for(int round = 0; round < 3; ++round) {
			for(const int length : {1, 3, 40, 1000, 20000, 7}) {
				const int64_t forecast = stepped.chip.cycles_before_interrupt();
				const bool was_high = stepped.chip.get_interrupt_line();
				int64_t rise = 0;
				for(int step = 1; step <= length; ++step) {
					stepped.run();
					if(!rise && !was_high && stepped.chip.get_interrupt_line()) rise = step;
				}
				// IR rises no sooner than the second cycle after the quiet stretch.
				if(rise) {
					EXPECT_GT(rise - 1, forecast) << "after cycle " << cycle;
				}
				batched.run(length);
				cycle += length;
				ASSERT_EQ(state(stepped) == state(batched), true) << "after cycle " << cycle;
				// The program's look at the chip: the timers and the ICR, which clears it.
				ASSERT_EQ(stepped.chip.read(TALO), batched.chip.read(TALO));
				ASSERT_EQ(stepped.chip.read(TBHI), batched.chip.read(TBHI));
				ASSERT_EQ(stepped.chip.read(ICR), batched.chip.read(ICR));
			}
		}
	}
}

TEST(MOS6526Test, TimeOfDayLatchesHaltsAndAlarm) {
	CIA cia;
	cia.write({{TODHI, 0x01}, {TODMID, 0x02}, {TODLO, 0x03}});
	cia.chip.advance_tod(1);
	EXPECT_EQ(cia.chip.tod_value, 0x010204u);

	// Writing the MSB halts the count; the LSB restarts it.
	cia.write({{TODHI, 0x05}});
	cia.chip.advance_tod(10);
	EXPECT_EQ(cia.chip.tod_value, 0x050204u);
	cia.write({{TODLO, 0x00}});
	cia.chip.advance_tod(0x101);
	EXPECT_EQ(cia.chip.tod_value, 0x050301u);

	// Reading the MSB latches until the LSB has been read; the middle byte comes from the latch.
	EXPECT_EQ(cia.chip.read(TODHI), 0x05);
	cia.chip.advance_tod(0x100);
	EXPECT_EQ(cia.chip.read(TODMID), 0x03);
	EXPECT_EQ(cia.chip.read(TODLO), 0x01);
	EXPECT_EQ(cia.chip.read(TODMID), 0x04);

	// With CRB's ALARM bit set writes change the alarm and leave the clock running.
	cia.write({{CRB, 0x80}, {TODHI, 0x05}, {TODMID, 0x04}, {TODLO, 0x10}});
	EXPECT_EQ(cia.chip.tod_alarm, 0x050410u);
	EXPECT_EQ(cia.chip.tod_increment_mask, ~uint32_t(0));
	cia.chip.advance_tod(0x0e);
	EXPECT_EQ(cia.chip.interrupt_flags & 0x04, 0);
	cia.chip.advance_tod(1); // reaches the alarm
	EXPECT_EQ(cia.chip.interrupt_flags & 0x04, 0x04);
}

TEST(MOS6526Test, SerialInputAssemblesBytesMostSignificantBitFirst) {
	CIA cia;
	cia.chip.serial_input.set_writer_clock_rate(HalfCycles(1'000'000));
	cia.chip.serial_input.write(HalfCycles(60), uint8_t(0xa5));
	cia.chip.serial_input.advance_writer(HalfCycles(60 * 9));
	EXPECT_EQ(cia.chip.read(SDR), 0xa5);
	EXPECT_EQ(cia.chip.interrupt_flags & 0x08, 0x08);

	// Switching the port's direction in the middle of a byte restarts the count.
	cia.chip.interrupt_flags = 0;
	for(int bit = 0; bit < 4; ++bit)
		cia.chip.serial_line_did_produce_bit(&cia.chip.serial_input, 1);
	cia.write({{CRA, 0x40}, {CRA, 0x00}});
	for(int bit = 0; bit < 7; ++bit)
		cia.chip.serial_line_did_produce_bit(&cia.chip.serial_input, bit & 1);
	EXPECT_EQ(cia.chip.interrupt_flags & 0x08, 0);
	cia.chip.serial_line_did_produce_bit(&cia.chip.serial_input, 1);
	EXPECT_EQ(cia.chip.read(SDR), 0x55);
}

TEST(MOS6526Test, PortsReportUndrivenPinsHigh) {
	CIA cia;
	cia.handler.input = 0x3c;
	cia.write({{DDRA, 0x03}, {PRA, 0x00}});
	ASSERT_EQ(cia.handler.outputs.size(), 2u);
	EXPECT_EQ(cia.handler.outputs.back().second, 0xfc);
	EXPECT_EQ(cia.chip.read(PRA), 0x3c);
	cia.write({{PRA, 0x03}});
	EXPECT_EQ(cia.handler.outputs.back().second, 0xff);
	EXPECT_EQ(cia.chip.read(PRA), 0x3f);
}

} // namespace MOS6526Test
