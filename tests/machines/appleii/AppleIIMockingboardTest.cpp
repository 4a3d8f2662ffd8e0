// The Mockingboard in slot 4: its two 6522s and their generators, by the bus and by a whole program of
// the tests' own (rom/mockingboard.s) that sets up both, reads registers back, takes the timers'
// interrupts and plays a tone on one generator, which must be heard on its channel alone.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using namespace AppleIITest;
using Apple::II::Card;

template <Model model>
std::unique_ptr<AppleIITest::Machine<model, true>> make_mockingboard_machine(std::vector<uint8_t> system = {}) {
	return make_machine<model, true>(test_roms(std::move(system)));
}

// A system ROM of the test's own: reset jumps to $0800, NMI to $0803, IRQ to $0806.
std::vector<uint8_t> vectors_rom() {
	std::vector<uint8_t> image(12288, 0xff);
	const uint8_t jump[] = {0x4c, 0x00, 0x08}; // JMP $0800, at $D000
	std::copy(std::begin(jump), std::end(jump), image.begin());
	const uint8_t vectors[] = {0x03, 0x08, 0x00, 0xd0, 0x06, 0x08}; // NMI, reset, IRQ
	std::copy(std::begin(vectors), std::end(vectors), image.end() - 6);
	return image;
}

// Keeps each channel's lowest and highest sample.
class ChannelMeter : public Outputs::Speaker::Speaker::Delegate {
public:
	virtual ~ChannelMeter() = default;
	void speaker_did_complete_buffer(Outputs::Speaker::Speaker *, const std::vector<int16_t> &buffer) override {
		std::lock_guard lock(mutex_);
		for(size_t index = 0; index + 1 < buffer.size(); index += 2) {
			for(size_t channel = 0; channel < 2; ++channel) {
				low_[channel] = std::min(low_[channel], int(buffer[index + channel]));
				high_[channel] = std::max(high_[channel], int(buffer[index + channel]));
			}
		}
	}
	int swing(size_t channel) {
		std::lock_guard lock(mutex_);
		return high_[channel] - low_[channel];
	}

private:
	std::mutex mutex_;
	int low_[2]{32767, 32767};
	int high_[2]{-32768, -32768};
};

} // namespace

TEST(AppleIIMockingboard, EachHalfOfTheSlotPageIsOneVIA) {
	REQUIRE_APPLEII_ROMS();
	auto machine = make_mockingboard_machine<Model::IIplus>();
	ASSERT_NE(machine->mockingboard(), nullptr);
	read(*machine, 0x0000);
	EXPECT_EQ(machine->every_cycle_cards(), std::vector<Card *>{machine->mockingboard()});

	// DDRA of each 6522, repeated every 16 bytes across its half of the page.
	write(*machine, 0xc403, 0x5a);
	write(*machine, 0xc483, 0xa5);
	EXPECT_EQ(read(*machine, 0xc413), 0x5a);
	EXPECT_EQ(read(*machine, 0xc473), 0x5a);
	EXPECT_EQ(read(*machine, 0xc493), 0xa5);
	EXPECT_EQ(read(*machine, 0xc4f3), 0xa5);

	// A build without the card's flag has no card, and the page is the floating bus.
	auto bare = make_machine<Model::IIplus, false>();
	read(*bare, 0x0000);
	EXPECT_TRUE(bare->every_cycle_cards().empty());
}

TEST(AppleIIMockingboardThreaded, AProgramDrivesBothVIAsAndEachGeneratorIsHeardOnItsOwnChannel) {
	REQUIRE_APPLEII_ROMS();
	const auto &program = rom("mockingboard");
	ASSERT_FALSE(program.empty());

	for(const uint8_t chip : {0, 1}) {
		auto machine = make_mockingboard_machine<Model::IIplus>(vectors_rom());
		std::copy(program.begin(), program.end(), machine->ram() + 0x0800);
		machine->ram()[0x0320] = chip;
		machine->ram()[0x0321] = 0; // and no disk to read

		ChannelMeter meter;
		auto *const speaker = machine->get_speaker();
		ASSERT_TRUE(speaker->is_stereo());
		speaker->set_output_rate(44100.0f, 512, true);
		speaker->set_delegate(&meter);
		for(int frame = 0; frame < 60; ++frame) {
			machine->run_for(1.0 / 60.0);
			machine->flush_output(MachineTypes::TimedMachine::Output::Audio);
		}

		const uint8_t *const ram = machine->ram();
		EXPECT_EQ(ram[0x0312], 0x5a) << "the program did not finish setting up";
		// Registers read back through ORA, each generator its own.
		EXPECT_EQ((std::vector<uint8_t>(ram + 0x0300, ram + 0x0308)),
		          (std::vector<uint8_t>{0x40, 0x3e, 0x00, 0x40, 0x60, 0x3e, 0x00, 0x60}));
		// The first 6522's timer, free-running every $4002 cycles, holds IRQ until it is cleared: about
		// 62 a second. The second's, never cleared, holds NMI high: one NMI, on its rising edge.
		EXPECT_GE(ram[0x0310], 60);
		EXPECT_LE(ram[0x0310], 64);
		EXPECT_EQ(ram[0x0311], 1);

		machine.reset();
		const int playing = meter.swing(chip), silent = meter.swing(1 - chip);
		EXPECT_GT(playing, 2000) << "generator " << int(chip) << " not heard";
		EXPECT_LT(silent, 200) << "generator " << int(chip) << " heard on the other channel";
	}
}
