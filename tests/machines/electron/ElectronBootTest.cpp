// The whole machine running the test operating system: its screen, its interrupts and typing into it.

#include "ElectronFixture.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <atomic>
#include <cstdlib>

using namespace ElectronTest;

TEST(ElectronBoot, TheTestOSPrintsItsBannerAndTakesTypedCommands) {
	REQUIRE_TEST_OS();
	auto machine = make_machine(Target(), roms(test_os()));
	run_seconds(*machine, 1.0);

	auto text = screen_text(machine->ram());
	ASSERT_GE(text.size(), 4u);
	EXPECT_EQ(text[0], "ELECTRON TEST OS");
	EXPECT_EQ(text[1], ">");

	// The newline ends the command, and waiting for CommandsDone rather than a fixed time lets the
	// typing take as long as it needs, up to five emulated seconds.
	machine->type_string(U"HELLO 42\n");
	ASSERT_TRUE(run_until(*machine, 5.0, [&] { return machine->ram()[OS::CommandsDone] == 1; }));
	// TypedLength gives the size because the buffer is not treated as null-terminated; the count
	// includes the carriage return that the newline arrives as.
	const std::string typed(reinterpret_cast<const char *>(&machine->ram()[OS::Typed]),
	                        machine->ram()[OS::TypedLength]);
	EXPECT_EQ(typed, "HELLO 42\r");
	text = screen_text(machine->ram());
	EXPECT_EQ(text[1], ">HELLO 42");
	EXPECT_EQ(text[3], ">");
}

TEST(ElectronBoot, TheClockAndDisplayEndInterruptOncePerField) {
	REQUIRE_TEST_OS();
	auto machine = make_machine(Target(), roms(test_os()));
	run_seconds(*machine, 0.5);
	const auto count = [&] {
		// The clock count is two bytes, low byte first, while the display count is a single byte
		// that wraps at 256.
		return std::pair<int, int>(machine->ram()[OS::RTCCount] | (machine->ram()[OS::RTCCount + 1] << 8),
		                           machine->ram()[OS::DisplayEnds]);
	};
	const auto before = count();
	run_seconds(*machine, 2.0);
	const auto after = count();
	// 100 fields in two seconds; the video and processor are both paced by the same 2 MHz clock.
	EXPECT_NEAR(after.first - before.first, 100, 1);
	// Narrowing to eight bits undoes a wrap: 200 before and 44 after gives -156, which becomes
	// 100.
	EXPECT_NEAR(uint8_t(after.second - before.second), 100, 1);
}

namespace {

class PeakMeter : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~PeakMeter() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		int peak = peak_.load();
		// The old peak is the starting value, so the result covers the whole run. Widening to int
		// first keeps -32768 from overflowing when negated.
		for(const int16_t sample : buffer)
			peak = std::max(peak, std::abs(int(sample)));
		peak_.store(peak);
	}
	int peak() const { return peak_.load(); }

private:
	std::atomic<int> peak_{0};
};

int peak_after_typing(const std::u32string &text) {
	auto machine = make_machine(Target(), roms(test_os()));
	PeakMeter meter;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&meter);
	machine->type_string(text);
	// 150 slices of 0.02 seconds make three emulated seconds, with audio flushed after each slice.
	for(int frame = 0; frame < 150; ++frame) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	// Without this check a command that never ran would pass for a silent one.
	EXPECT_EQ(machine->ram()[OS::CommandsDone], 1);
	// The meter is declared after the machine and would be destroyed first, so the machine has to
	// go here, while its delegate still exists.
	machine.reset(); // waits for the audio worker
	return meter.peak();
}

} // namespace

TEST(ElectronBootThreaded, TheSoundCommandIsHeard) {
	REQUIRE_TEST_OS();
	// The Q command is the quiet control: its low peak shows that the loud one below comes from
	// the B command and not from start-up noise.
	EXPECT_LT(peak_after_typing(U"Q\n"), 100);
	EXPECT_GT(peak_after_typing(U"B\n"), 2000);
}
