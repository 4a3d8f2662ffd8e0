// The CPC's own hardware without its firmware: a small program in place of the firmware sets the CRTC
// up; the machine is then watched microsecond by microsecond. Covers the gate array's interrupt counter
// (every 52 lines, its reset through the mode register, its resynchronisation at vertical sync), the
// CRTC's registers setting the frame, the pixel layout and palette of modes 0, 1 and 2 as drawn through
// the CRT, and the wait states that round every instruction up to whole microseconds.

#include "CPCFixture.hpp"

#include "tests/components/RasterCapture.hpp"

using namespace CPCTest;

namespace {

// Programs the CRTC from a table at 0x40 (register, value pairs ended by 0xff), then either waits with
// interrupts disabled or takes mode 1 interrupts, whose handler only re-enables them.
std::vector<uint8_t> crtc_program(const std::vector<std::pair<uint8_t, uint8_t>> &registers, bool interrupts) {
	std::vector<uint8_t> rom = {
	    0xf3,             // 0000 DI
	    0x31, 0x00, 0xc0, // 0001 LD SP, 0xc000
	    0x21, 0x40, 0x00, // 0004 LD HL, 0x0040
	    0x01, 0x00, 0xbc, // 0007 LD BC, 0xbc00
	    0x7e,             // 000a loop: LD A, (HL)
	    0x3c,             // 000b INC A
	    0x28, 0x0c,       // 000c JR Z, done
	    0x3d,             // 000e DEC A
	    0xed, 0x79,       // 000f OUT (C), A     select the register at 0xbc00
	    0x23,             // 0011 INC HL
	    0x7e,             // 0012 LD A, (HL)
	    0x04,             // 0013 INC B
	    0xed, 0x79,       // 0014 OUT (C), A     write it at 0xbd00
	    0x05,             // 0016 DEC B
	    0x23,             // 0017 INC HL
	    0x18, 0xf0,       // 0018 JR loop
	    0xed, 0x56,       // 001a done: IM 1
	    0xfb,             // 001c EI
	    0x18, 0xfe,       // 001d JR $
	};
	if(!interrupts) rom[0x1c] = 0x00; // NOP in place of EI
	rom.resize(0x38, 0x00);
	rom.insert(rom.end(), {0xfb, 0xc9}); // 0038 EI; RET
	rom.resize(0x40, 0x00);
	for(const auto &[reg, value] : registers)
		rom.insert(rom.end(), {reg, value});
	rom.push_back(0xff);
	return rom;
}

using Registers = std::vector<std::pair<uint8_t, uint8_t>>;
Registers standard_crtc(uint8_t vertical_total = 38) {
	return {{0, 63}, {1, 40}, {2, 46},    {3, 0x8e}, {4, vertical_total}, {5, 0}, {6, 25},
	        {7, 30}, {9, 7},  {12, 0x30}, {13, 0}};
}

// Edges of the interrupt request and of vertical sync, in microseconds, over `microseconds`.
struct Timeline {
	std::vector<int64_t> interrupts, vsyncs;
	std::vector<int64_t> request_falls;
};
template <typename M> Timeline watch(M &machine, int microseconds) {
	Timeline timeline;
	bool request = false, vsync = false;
	for(int64_t t = 0; t < microseconds; ++t) {
		machine.run_for_cycles(Cycles(4));
		const bool now_request = machine.interrupt_counter().get_request();
		const bool now_vsync = machine.crtc().bus_state().vsync;
		if(now_request && !request) timeline.interrupts.push_back(t);
		if(!now_request && request) timeline.request_falls.push_back(t);
		if(now_vsync && !vsync) timeline.vsyncs.push_back(t);
		request = now_request;
		vsync = now_vsync;
	}
	return timeline;
}

uint8_t port_write(CPCMachine<false> &machine, uint16_t port, uint8_t value) {
	CPU::Z80::MachineCycle cycle;
	cycle.operation = CPU::Z80::MachineCycle::PortWrite;
	cycle.length = HalfCycles(6);
	cycle.address = &port;
	cycle.value = &value;
	machine.perform_bus_cycle(cycle);
	return value;
}

} // namespace

TEST(CPCHardware, CRTCRegistersSetTheFrameAndInterruptsComeEvery52Lines) {
	struct Case {
		uint8_t vertical_total;
		int64_t frame; // microseconds
	};
	for(const auto &test : std::vector<Case>{{38, 312 * 64}, {37, 304 * 64}}) {
		SCOPED_TRACE(int(test.vertical_total));
		auto machine =
		    make_machine<false>(Model::CPC464, test_rom(crtc_program(standard_crtc(test.vertical_total), true)));
		const auto timeline = watch(*machine, 200'000);

		ASSERT_GE(timeline.vsyncs.size(), 8u);
		for(size_t c = 2; c < timeline.vsyncs.size(); ++c) {
			EXPECT_EQ(timeline.vsyncs[c] - timeline.vsyncs[c - 1], test.frame);
		}

		// Once settled, interrupts come every 52 lines, except where vertical sync restarts the count two
		// lines in; a 312-line frame is six whole periods, so it never shows.
		int resyncs = 0;
		for(size_t c = 1; c < timeline.interrupts.size(); ++c) {
			const int64_t at = timeline.interrupts[c];
			if(at < timeline.vsyncs[2]) continue;
			const int64_t gap = at - timeline.interrupts[c - 1];
			if(gap == 52 * 64) continue;
			++resyncs;
			// The early interrupt is raised by the reset two lines into vertical sync.
			const auto vsync = std::upper_bound(timeline.vsyncs.begin(), timeline.vsyncs.end(), at) - 1;
			EXPECT_LT(at - *vsync, 3 * 64) << "interrupt at " << at << " after a gap of " << gap;
			EXPECT_GE(gap, 32 * 64);
		}
		if(test.vertical_total == 38) {
			EXPECT_EQ(resyncs, 0);
		} else {
			EXPECT_GT(resyncs, 4);
		}
	}
}

// The video runs behind the processor, but the request must still reach the Z80 on the microsecond it
// rises: looping on a three-microsecond JR with interrupts enabled, each is acknowledged within the next
// instruction or two, never a line or more later.
TEST(CPCHardware, TheProcessorTakesEachInterruptAsItIsRaised) {
	auto machine = make_machine<false>(Model::CPC464, test_rom(crtc_program(standard_crtc(), true)));
	const auto timeline = watch(*machine, 100'000);
	ASSERT_GE(timeline.interrupts.size(), 20u);
	ASSERT_GE(timeline.request_falls.size(), timeline.interrupts.size() - 1);
	for(size_t c = 0; c + 1 < timeline.interrupts.size(); ++c) {
		const int64_t latency = timeline.request_falls[c] - timeline.interrupts[c];
		EXPECT_GE(latency, 1) << "interrupt " << c;
		EXPECT_LE(latency, 6) << "interrupt " << c;
	}
}

TEST(CPCHardware, InterruptCounterResetAndAcknowledge) {
	// With interrupts disabled, the request stays up until the mode register's bit 4 clears it.
	auto machine = make_machine<false>(Model::CPC464, test_rom(crtc_program(standard_crtc(), false)));
	const auto timeline = watch(*machine, 30'000);
	ASSERT_FALSE(timeline.interrupts.empty());
	EXPECT_TRUE(machine->interrupt_counter().get_request());
	port_write(*machine, 0x7f00, 0x80 | 0x10 | 0x01); // mode 1, both ROMs on, reset the counter
	EXPECT_FALSE(machine->interrupt_counter().get_request());
	EXPECT_EQ(machine->interrupt_counter().line_count(), 0);

	// An acknowledge clears bit 5 of the count, so the next interrupt comes at most 32 lines later.
	for(const auto &[count, after] : std::vector<std::pair<int, int>>{{40, 8}, {20, 20}, {51, 19}, {32, 0}}) {
		AmstradCPC::InterruptCounter counter;
		for(int line = 0; line < count; ++line)
			counter.signal_hsync_fall();
		counter.acknowledge();
		EXPECT_EQ(counter.line_count(), after) << count;
		EXPECT_FALSE(counter.get_request());
	}
}

TEST(CPCHardware, WaitStatesRoundInstructionsToWholeMicroseconds) {
	// A firmware image filled with one instruction: how many run in a millisecond gives its length.
	struct Case {
		const char *name;
		std::vector<uint8_t> instruction;
		int microseconds; // 4 MHz cycles rounded up to whole microseconds
	};
	const std::vector<Case> cases = {
	    {"NOP", {0x00}, 1},
	    {"LD A,(HL)", {0x7e}, 2},
	    {"INC HL", {0x23}, 2},
	    {"LD HL,nn", {0x21, 0, 0}, 3},
	    {"PUSH BC", {0xc5}, 4},
	    {"EX (SP),HL", {0xe3}, 6},
	    {"LD (IX+d),n", {0xdd, 0x36, 0, 0}, 6},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		std::vector<uint8_t> rom;
		while(rom.size() + test.instruction.size() <= 16384)
			rom.insert(rom.end(), test.instruction.begin(), test.instruction.end());
		auto machine = make_machine<false>(Model::CPC464, test_rom(rom));
		machine->run_for_cycles(Cycles(400));
		const int start = machine->processor().get_register_value(CPU::Z80::Register::ProgramCounter);
		machine->run_for_cycles(Cycles(4000));
		const int end = machine->processor().get_register_value(CPU::Z80::Register::ProgramCounter);
		const int executed = (end - start) / int(test.instruction.size());
		EXPECT_NEAR(executed, 1000 / test.microseconds, 1);
	}
}

// The video runs behind the processor and is brought up to date before a write only where the screen may be
// fetched meanwhile: a program rewriting the screen as it is drawn must show, run in frames, what it shows with
// the video brought up to date after every cycle; also where the screen runs from one 16 KB block into the next,
// its lines and its frame starting in the first.
TEST(CPCHardware, WritesRacingTheBeamShowAsTheyWouldWithTheVideoKeptUpToDate) {
	struct Case {
		const char *name;
		uint8_t start_high; // R12
		bool one_block;     // The writer rounds 0xc000-0xffff, else 0x8000-0xffff.
	};
	for(const auto &test : {Case{"one block", 0x30, true}, Case{"across two blocks", 0x2e, false}}) {
		SCOPED_TRACE(test.name);
		Registers registers = standard_crtc();
		for(auto &[reg, value] : registers)
			if(reg == 12) value = test.start_high;
		std::vector<uint8_t> rom = crtc_program(registers, false);
		rom[0x1d] = 0xc3; // JP 0100h in place of JR $
		rom[0x1e] = 0x00;
		rom[0x1f] = 0x01;
		rom.resize(0x100, 0x00);
		rom.insert(rom.end(), {
		                          0x21, 0x00, 0xc0, // LD HL,C000h
		                          0x77,             // loop: LD (HL),A
		                          0x3c,             // INC A
		                          0x23,             // INC HL
		                          0xcb, 0xf4,       // SET 6,H (or two NOPs)
		                          0xcb, 0xfc,       // SET 7,H: round the screen
		                          0x18, 0xf7,       // JR loop
		                      });
		if(!test.one_block) rom[0x106] = rom[0x107] = 0x00;
		const auto prepare = [&](RasterCapture &capture) {
			auto machine = make_machine<false>(Model::CPC464, test_rom(rom));
			std::fill_n(machine->ram(), 128 * 1024, 0);
			machine->video().crt().set_scan_target(&capture);
			port_write(*machine, 0x7f00, 0x00);
			port_write(*machine, 0x7f00, 0x40 | 20);
			port_write(*machine, 0x7f00, 0x01);
			port_write(*machine, 0x7f00, 0x40 | 4);
			return machine;
		};
		RasterCapture framed_capture, stepped_capture;
		auto framed = prepare(framed_capture), stepped = prepare(stepped_capture);
		for(int frame = 0; frame < 8; ++frame) {
			framed->run_for_cycles(Cycles(19'968 * 4));
			for(int cycle = 0; cycle < 19'968 * 4; ++cycle)
				stepped->run_for_cycles(Cycles(1));
			ASSERT_FALSE(framed_capture.frames.empty());
			ASSERT_EQ(framed_capture.frames.size(), stepped_capture.frames.size());
			const auto &a = framed_capture.frames.back(), &b = stepped_capture.frames.back();
			ASSERT_EQ(a.size(), b.size());
			for(size_t y = 0; y < a.size(); ++y) {
				ASSERT_EQ(a[y].size(), b[y].size()) << "frame " << frame << " line " << y;
				for(size_t x = 0; x < a[y].size(); ++x)
					ASSERT_EQ(a[y][x].value, b[y][x].value) << "frame " << frame << " line " << y << " sample " << x;
			}
		}
	}
}

TEST(CPCHardware, ModesDrawTheirPixelsThroughThePalette) {
	// Distinct colours for the sixteen pens; the border another.
	const uint8_t inks[16] = {20, 4, 21, 28, 24, 29, 12, 5, 13, 22, 6, 23, 30, 0, 18, 19};
	const uint8_t colours[16] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21,
	                             0x22, 0x04, 0x05, 0x06, 0x14, 0x15, 0x08, 0x0a};

	struct Case {
		int mode;
		uint8_t byte;
		std::vector<int> pens; // of the byte's pixels, left to right
	};
	const std::vector<Case> cases = {
	    {0, 0x42, {8, 1}},
	    {1, 0x8c, {3, 2, 0, 0}},
	    {2, 0xa5, {1, 0, 1, 0, 0, 1, 0, 1}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.mode);
		auto machine = make_machine<false>(Model::CPC464, test_rom(crtc_program(standard_crtc(), false)));
		RasterCapture capture;
		machine->video().crt().set_scan_target(&capture);
		std::fill_n(machine->ram() + 0xc000, 0x4000, test.byte);

		for(uint8_t pen = 0; pen < 16; ++pen) {
			port_write(*machine, 0x7f00, pen);
			port_write(*machine, 0x7f00, uint8_t(0x40 | inks[pen]));
		}
		port_write(*machine, 0x7f00, 0x10);
		port_write(*machine, 0x7f00, 0x40 | 26); // border: 0x18
		port_write(*machine, 0x7f00, uint8_t(0x80 | test.mode));
		machine->run_for(1.0);

		ASSERT_FALSE(capture.frames.empty());
		const auto &frame = capture.frames.back();
		const auto line = std::find_if(frame.begin(), frame.end(), [](const RasterCapture::Line &l) {
			return std::any_of(l.begin(), l.end(), [](const auto &s) { return s.kind == RasterCapture::Kind::Data; });
		});
		ASSERT_NE(line, frame.end());
		const auto first =
		    std::find_if(line->begin(), line->end(), [](const auto &s) { return s.kind == RasterCapture::Kind::Data; });
		const auto after =
		    std::find_if(first, line->end(), [](const auto &s) { return s.kind != RasterCapture::Kind::Data; });
		ASSERT_NE(after, line->end());
		EXPECT_EQ(after->kind, RasterCapture::Kind::Level);
		EXPECT_EQ(after->value, 0x18u) << "border";
		EXPECT_EQ(after - first, 40 * 16) << "forty characters of sixteen cycles";

		// Each pixel covers 4, 2 or 1 CRT cycles in modes 0, 1 and 2; the pattern repeats every byte.
		const int width = test.mode == 0 ? 4 : (test.mode == 1 ? 2 : 1);
		auto sample = first;
		for(int repeat = 0; repeat < 4; ++repeat) {
			for(const int pen : test.pens) {
				for(int k = 0; k < width; ++k, ++sample) {
					ASSERT_NE(sample, line->end());
					EXPECT_EQ(sample->value, colours[pen]) << "pen " << pen;
				}
			}
		}
	}
}
