// The Mockingboard in slot 4: its two 6522s and their generators, by the bus and by a whole program of
// the tests' own (rom/mockingboard.s) that sets up both, reads registers back, takes the timers'
// interrupts and plays a tone on one generator, which must be heard on its channel alone; and by a second
// (rom/mockingboard_runs.s) that keeps both 6522s busy while the card is held back and run in lumps.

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

namespace {

// The card, but run every cycle: it never says it is quiet, so the machine calls it cycle by cycle.
class SteppedMockingboard final : public Card, public Card::Delegate {
public:
	SteppedMockingboard() { card_.set_delegate(this); }

	void run_for(Cycles cycles, int stretches) override { card_.run_for(cycles, stretches); }
	void perform_bus_operation(Select select, bool is_read, uint16_t address, uint8_t *value) override {
		card_.perform_bus_operation(select, is_read, address, value);
	}
	bool irq() override { return card_.irq(); }
	bool nmi() override { return card_.nmi(); }

	void card_did_change_select_constraints(Card *) override {}
	void card_did_change_interrupt_flags(Card *) override {
		if(Card::Delegate *const machine = delegate()) machine->card_did_change_interrupt_flags(this);
	}

private:
	Apple::II::Mockingboard::AY::Queue queue_;
	Apple::II::Mockingboard::AY first_{GI::AY38910::Personality::AY38910, queue_};
	Apple::II::Mockingboard::AY second_{GI::AY38910::Personality::AY38910, queue_};
	Apple::II::Mockingboard card_{first_, second_};
};

// What the processor has made of the 6522s at a checkpoint: RAM below $3000 and its registers.
struct Checkpoint {
	std::vector<uint8_t> ram;
	std::vector<uint16_t> registers;
	bool operator==(const Checkpoint &) const = default;
};

} // namespace

// The machine holds the card's cycles back while its 6522s would only count, and the host hands the
// machine runs of any length: neither may change anything the processor sees. A program of the tests'
// own (rom/mockingboard_runs.s) keeps both 6522s' timers, interrupts and shift registers busy and logs
// what it reads; every run length, with the card held back as the machine does it, must leave what the
// card run every cycle, one cycle at a time, leaves at each checkpoint.
TEST(AppleIIMockingboard, RunsOfAnyLengthSeeWhatTheCardRunEveryCycleShows) {
	REQUIRE_APPLEII_ROMS();
	const auto &program = rom("mockingboard_runs");
	ASSERT_FALSE(program.empty());
	using Register = CPU::MOS6502Esque::Register;
	constexpr int Checkpoints = 4, CheckpointCycles = 60'000;

	const auto run = [&](bool stepped, int length) {
		auto machine = make_mockingboard_machine<Model::IIplus>(vectors_rom());
		if(stepped)
			machine->install_card(AppleIITest::Machine<Model::IIplus, true>::MockingboardSlot,
			                      std::make_unique<SteppedMockingboard>());
		std::fill(machine->ram(), machine->ram() + 0x3000, 0); // RAM starts random
		std::copy(program.begin(), program.end(), machine->ram() + 0x0800);
		std::vector<Checkpoint> checkpoints;
		for(int checkpoint = 0; checkpoint < Checkpoints; ++checkpoint) {
			for(int cycles = 0; cycles < CheckpointCycles; cycles += length)
				machine->run_for_cycles(Cycles(length));
			Checkpoint &taken = checkpoints.emplace_back();
			taken.ram.assign(machine->ram(), machine->ram() + 0x3000);
			for(const auto reg : {Register::A, Register::X, Register::Y, Register::StackPointer, Register::Flags,
			                      Register::ProgramCounter}) {
				taken.registers.push_back(machine->processor().get_register_value(reg));
			}
		}
		return checkpoints;
	};

	const auto reference = run(true, 1);
	const auto &last = reference.back().ram;
	// The program got going and met every kind of event.
	const int passes = last[0x10] | (last[0x11] << 8);
	ASSERT_GT(passes, 150) << "main loop passes";
	ASSERT_GT(last[0x12] | (last[0x13] << 8), 800) << "IRQs";
	ASSERT_GT(last[0x14] | (last[0x15] << 8), 250) << "NMIs";
	int timer1 = 0, timer2 = 0;
	for(size_t entry = 0; entry < 256; entry += 4) {
		timer1 += (last[0x0c00 + entry] & 0x40) != 0;
		timer2 += (last[0x0c00 + entry] & 0x20) != 0;
	}
	EXPECT_GT(timer1, 10);
	EXPECT_GT(timer2, 10);
	// Each pass logs eleven reads; the fourth and tenth are the IFRs, both of which see their SR finish.
	int shifted[2]{};
	for(size_t pass = 0; pass < size_t(std::min(passes, 0x2000 / 11)); ++pass) {
		shifted[0] += (last[0x1000 + pass * 11 + 3] & 0x04) != 0;
		shifted[1] += (last[0x1000 + pass * 11 + 9] & 0x04) != 0;
	}
	EXPECT_GT(shifted[0], 10);
	EXPECT_GT(shifted[1], 10);

	for(const auto &[stepped, length] : std::vector<std::pair<bool, int>>{
	        {false, 1}, {false, 3}, {false, 40}, {false, 1'000}, {false, 20'000}, {true, 20'000}}) {
		const auto checkpoints = run(stepped, length);
		for(int checkpoint = 0; checkpoint < Checkpoints; ++checkpoint) {
			const auto &got = checkpoints[size_t(checkpoint)], &expected = reference[size_t(checkpoint)];
			size_t first = 0;
			while(first < got.ram.size() && got.ram[first] == expected.ram[first])
				++first;
			EXPECT_EQ(first, got.ram.size()) << "runs of " << length << (stepped ? ", card every cycle" : "")
			                                 << ": RAM differs first at checkpoint " << checkpoint;
			EXPECT_EQ(got.registers, expected.registers)
			    << "runs of " << length << ": registers at checkpoint " << checkpoint;
			if(got != expected) break;
		}
	}
}
