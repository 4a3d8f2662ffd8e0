// Whole-machine tests: the stand-in for EXOS run to what it shows and what it records. The machine runs its
// sound on an audio worker thread, so these tests start threads.

#include "StandInFixture.hpp"
#include "StandInScreen.hpp"
#include "components/RasterCapture.hpp"
#include "tests/outputs/speaker/Collector.hpp"

#include "machines/MachineForTarget.hpp"
#include "outputs/renderers/SoftwareScanTargetRenderer.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>

using namespace EnterpriseTest;

TEST(EnterpriseStandIn, DrawsItsTextAndPixelBands) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	auto renderer = vy_brm::make_software_scan_target();
	renderer->set_output_parameters(640, 512, 1.0f, 1.0f);
	standin.machine->set_scan_target(renderer->scan_target());

	Frame frame;
	double aspect = 0.0;
	for(int field = 0; field < 50; ++field) {
		standin.machine->run_for(0.02);
		standin.machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		renderer->render_frame(frame.rgba, &frame.width, &frame.height, &aspect);
	}
	standin.machine->set_scan_target(nullptr);
	ASSERT_EQ(standin.byte(Done), 0x5a);
	if(const char *const folder = std::getenv("VYBRM_ENTERPRISE_PICTURES")) {
		std::ofstream file(std::string(folder) + "/standin.ppm", std::ios::binary);
		file << "P6 " << frame.width << " " << frame.height << " 255\n";
		for(size_t c = 0; c < frame.rgba.size(); c += 4)
			file.write(reinterpret_cast<const char *>(&frame.rgba[c]), 3);
	}
	ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * size_t(frame.height) * 4);

	check_standin_screen(frame);
}

TEST(EnterpriseStandIn, CountsDaveAndNickInterrupts) {
	REQUIRE_STANDIN();
	StandIn<Target::Model::Enterprise64> standin;
	standin.run_seconds(0.5);
	ASSERT_EQ(standin.byte(Done), 0x5a);
	const uint16_t vf = standin.word(CountVF), nick = standin.word(CountNick), one_hz = standin.word(Count1Hz);
	const uint16_t scans = standin.word(Scans);
	standin.run_seconds(3.0);

	// 50 Hz from the timer and from Nick's frame of 312 lines of 64 us; once a second from the other timer.
	EXPECT_NEAR(standin.word(CountVF) - vf, 150, 1);
	EXPECT_NEAR(standin.word(CountNick) - nick, 150, 1);
	EXPECT_EQ(standin.word(Count1Hz) - one_hz, 3);
	EXPECT_GT(standin.word(Scans) - scans, 1000);
}

// Nick and Dave's timers run behind the processor and catch up only where it could see them move (a port,
// a contended access, the next interrupt). Whatever the host's run length, the stand-in takes each
// interrupt at the same instruction (its log keeps R), finds the same in Dave's status and Nick's last
// fetched byte, leaves the same memory and registers, Nick draws the same frames and Dave plays the same
// samples (its sound made up to date at another rate) as when the machine is run a cycle at a time with Nick
// brought up to date after each.
TEST(EnterpriseStandIn, RunsOfAnyLengthDoWhatRunsOfOneCycleDo) {
	REQUIRE_STANDIN();
	constexpr int Total = 2'400'000; // 0.4 s: the stand-in's set-up, then a dozen interrupts
	using Register = CPU::Z80::Register;
	constexpr Register registers[] = {Register::ProgramCounter,
	                                  Register::StackPointer,
	                                  Register::AF,
	                                  Register::BC,
	                                  Register::DE,
	                                  Register::HL,
	                                  Register::IFF1};
	struct Outcome {
		std::vector<uint8_t> ram;
		std::vector<uint16_t> registers;
		std::deque<RasterCapture::Frame> frames;
		std::vector<int16_t> samples;
	};
	const auto run = [&](int length, bool flush_each) {
		Collector collector;
		StandIn<> standin;
		RasterCapture capture;
		standin.machine->set_scan_target(&capture);
		auto *const speaker = standin.machine->get_speaker();
		speaker->set_output_rate(50'000.0f, 500, false);
		speaker->set_delegate(&collector);
		for(int cycle = 0; cycle < Total; cycle += length) {
			standin.machine->run_for_cycles(Cycles(length));
			if(flush_each) standin.machine->flush_output(MachineTypes::TimedMachine::Output::Video);
			if(length >= 1'000 || !((cycle + length) % 1'000))
				standin.machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		}
		standin.machine->flush_output(MachineTypes::TimedMachine::Output::Video);
		standin.machine->set_scan_target(nullptr);
		Outcome outcome;
		outcome.ram.assign(standin.machine->ram(), standin.machine->ram() + StandIn<>::Machine::RAMSize);
		for(const auto r : registers)
			outcome.registers.push_back(standin.machine->processor().get_register_value(r));
		outcome.frames = capture.frames;
		standin.machine.reset(); // its audio queue hands over every sample before it goes
		outcome.samples = collector.samples();
		return outcome;
	};

	const size_t page_ff = StandIn<>::Machine::RAMSize - 0x4000;
	const auto reference = run(1, true);
	ASSERT_EQ(reference.ram[page_ff + Done], 0x5a) << "the stand-in finished its set-up";
	const size_t log_end =
	    size_t(reference.ram[page_ff + InterruptLogPointer] | (reference.ram[page_ff + InterruptLogPointer + 1] << 8)) -
	    0x8000;
	ASSERT_GE(log_end, size_t(InterruptLog) + 4 * 10) << "interrupts logged";
	ASSERT_EQ(reference.frames.size(), RasterCapture::KeptFrames);
	ASSERT_GT(reference.samples.size(), 15'000u);
	const auto [quietest, loudest] = std::minmax_element(reference.samples.begin(), reference.samples.end());
	EXPECT_LT(*quietest, *loudest) << "the tone plays";

	for(const int length : {1, 3, 40, 1'000, 20'000}) {
		SCOPED_TRACE("runs of " + std::to_string(length) + " cycles");
		const auto outcome = run(length, false);
		for(size_t entry = InterruptLog; entry < log_end; entry += 4) {
			const auto at = page_ff + entry;
			ASSERT_TRUE(std::equal(&reference.ram[at], &reference.ram[at + 4], &outcome.ram[at]))
			    << "interrupt " << (entry - InterruptLog) / 4 << " (R, Nick, Dave, scans)";
		}
		for(size_t address = 0; address < reference.ram.size(); address++)
			ASSERT_EQ(outcome.ram[address], reference.ram[address]) << "at " << std::hex << address;
		EXPECT_EQ(outcome.registers, reference.registers);
		EXPECT_EQ(outcome.samples.size(), reference.samples.size());
		const size_t common = std::min(outcome.samples.size(), reference.samples.size());
		const auto differ =
		    std::mismatch(reference.samples.begin(), reference.samples.begin() + long(common), outcome.samples.begin());
		EXPECT_EQ(differ.first - reference.samples.begin(), long(common)) << "the first sample that differs";
		ASSERT_EQ(outcome.frames.size(), reference.frames.size());
		for(size_t frame = 0; frame < reference.frames.size(); frame++) {
			const auto &a = reference.frames[frame], &b = outcome.frames[frame];
			ASSERT_EQ(a.size(), b.size()) << "frame " << frame;
			for(size_t line = 0; line < a.size(); line++) {
				ASSERT_EQ(a[line].size(), b[line].size()) << "frame " << frame << " line " << line;
				for(size_t sample = 0; sample < a[line].size(); sample++)
					ASSERT_TRUE(a[line][sample].value == b[line][sample].value &&
					            a[line][sample].kind == b[line][sample].kind)
					    << "frame " << frame << " line " << line << " sample " << sample;
			}
		}
	}
}

TEST(EnterpriseStandIn, UsesTheFileDevice) {
	REQUIRE_STANDIN();
	StandIn<Target::Model::Enterprise256, true> standin;
	standin.run_seconds(0.5);
	ASSERT_EQ(standin.byte(Done), 0x5a);

	// IN is 19 bytes: a read of 40 ends early, with 21 left to read, and the 19 are on the text row.
	EXPECT_EQ(standin.byte(ResultOpen), 0x00);
	EXPECT_EQ(standin.byte(ResultRead), 0xe4);
	EXPECT_EQ(standin.word(ResultReadBC), 21);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(standin.video() + 0x150), 19), "HELLO FROM THE HOST");
	EXPECT_EQ(standin.video()[0x150 + 19], 0x20);
	EXPECT_EQ(standin.byte(ResultClose), 0x00);

	// OUT is created and written from the caller's memory.
	EXPECT_EQ(standin.byte(ResultCreate), 0x00);
	EXPECT_EQ(standin.byte(ResultWrite), 0x00);
	EXPECT_EQ(standin.byte(ResultClose2), 0x00);
	const auto out = TemporaryDirectory::read(standin.folder / "OUT");
	EXPECT_EQ(std::string(out.begin(), out.end()), "WRITTEN BY THE Z80");

	// A character read replaces B (which held 0xff) rather than being ORed into it.
	EXPECT_EQ(standin.byte(ResultChar), 0x00);
	EXPECT_EQ(standin.byte(ResultCharB), 'H');
	EXPECT_EQ(standin.byte(ResultBadChannel), 0xfb);
}

TEST(EnterpriseStandIn, TypesOneStepPerKeyboardScan) {
	REQUIRE_STANDIN();
	StandIn<> standin;
	standin.machine->type_string(U"aA");
	standin.run_seconds(1.0);
	ASSERT_FALSE(standin.machine->typing());

	// The matrix as the stand-in logged it at each change: Space held while EXOS would show its start-up
	// screen, then each character after all keys up, Shift going down a scan before the letter.
	using Rows = std::map<int, uint8_t>;
	const std::vector<Rows> expected = {
	    {{8, 0xbf}}, {}, {{1, 0xbf}}, {}, {{0, 0x7f}}, {{0, 0x7f}, {1, 0xbf}}, {},
	};
	std::vector<Rows> logged;
	for(uint16_t entry = Log; entry < standin.word(LogPointer) - 0x8000; entry += 10) {
		Rows rows;
		for(int row = 0; row < 10; ++row) {
			if(standin.byte(uint16_t(entry + row)) != 0xff) rows[row] = standin.byte(uint16_t(entry + row));
		}
		logged.push_back(rows);
	}
	EXPECT_EQ(logged, expected);
}

TEST(EnterpriseMachine, BuiltThroughTheFactory) {
	REQUIRE_STANDIN();
	TemporaryDirectory folder;
	for(const auto dos : {Target::DOS::None, Target::DOS::EXDOS}) {
		Target target;
		target.exos_version = Target::EXOSVersion::Any;
		target.dos = dos;
		Machine::Error error = Machine::Error::None;
		auto machine = Machine::create_for_target(&target, standin_fetcher(), &error);
		ASSERT_TRUE(machine);
		EXPECT_EQ(error, Machine::Error::None);
		ASSERT_TRUE(machine->timed_machine());
		machine->timed_machine()->run_for(0.1);
	}

	// Without EXOS there is no machine.
	Target target;
	Machine::Error error = Machine::Error::None;
	const auto none = Machine::create_for_target(
	    &target, [](const ROM::Request &) { return ROM::Map{}; }, &error);
	EXPECT_FALSE(none);
	EXPECT_EQ(error, Machine::Error::MissingROMs);
}
