// Sound reaches the speaker from the beeper and from the sound chip. The speaker runs on the audio
// queue's worker thread.

#include "SpectrumFixture.hpp"

#include "outputs/speaker/Speaker.hpp"

#include <atomic>
#include <cstdlib>

using namespace SpectrumTest;

namespace {

class PeakMeter : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~PeakMeter() = default;

	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		int peak = peak_.load();
		for(const int16_t sample : buffer)
			peak = std::max(peak, std::abs(int(sample)));
		peak_.store(peak);
		blocks_.fetch_add(1);
	}
	int peak() const { return peak_.load(); }
	int blocks() const { return blocks_.load(); }

private:
	std::atomic<int> peak_{0};
	std::atomic<int> blocks_{0};
};

template <Model model> std::pair<int, int> peak_of(const std::vector<uint8_t> &program) {
	auto machine = make_machine<model>(test_rom(program));
	PeakMeter meter;
	auto *const speaker = machine->get_speaker();
	speaker->set_output_rate(44100.0f, 512, false);
	speaker->set_delegate(&meter);
	for(int frame = 0; frame < 25; ++frame) {
		machine->run_for(0.02);
		machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
	}
	machine.reset(); // Waits for the worker to finish.
	return {meter.peak(), meter.blocks()};
}

// Sets sound-chip register `reg` to `value` through ports 0xfffd and 0xbffd.
void ay_write(std::vector<uint8_t> &program, uint8_t reg, uint8_t value) {
	const uint8_t code[] = {0x01, 0xfd, 0xff, 0x3e, reg, 0xed, 0x79, 0x06, 0xbf, 0x3e, value, 0xed, 0x79};
	program.insert(program.end(), std::begin(code), std::end(code));
}

} // namespace

TEST(SpectrumAudioThreaded, BeeperAndSoundChipAreHeard) {
	// DI; HALT: silence.
	const auto [quiet_peak, quiet_blocks] = peak_of<Model::FortyEightK>({0xf3, 0x76});
	EXPECT_GT(quiet_blocks, 10);
	EXPECT_LT(quiet_peak, 100);

	// LD A,0x10; OUT (0xfe),A; LD B,0; DJNZ $; XOR A; OUT (0xfe),A; LD B,0; DJNZ $; JR to the start: a square
	// wave of about 500 Hz from the beeper.
	const auto [beeper_peak, beeper_blocks] = peak_of<Model::FortyEightK>(
	    {0xf3, 0x3e, 0x10, 0xd3, 0xfe, 0x06, 0x00, 0x10, 0xfe, 0xaf, 0xd3, 0xfe, 0x06, 0x00, 0x10, 0xfe, 0x18, 0xef});
	EXPECT_GT(beeper_blocks, 10);
	EXPECT_GT(beeper_peak, 4000);

	// Channel A at full volume with its tone enabled.
	std::vector<uint8_t> program{0xf3};
	ay_write(program, 0, 0x80);
	ay_write(program, 7, 0x3e);
	ay_write(program, 8, 0x0f);
	program.push_back(0x76);
	const auto [chip_peak, chip_blocks] = peak_of<Model::OneTwoEightK>(program);
	EXPECT_GT(chip_blocks, 10);
	EXPECT_GT(chip_peak, 1000);
}
