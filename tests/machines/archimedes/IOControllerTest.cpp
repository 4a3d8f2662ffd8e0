// The I/O controller: its registers and interrupts, the timers, the keyboard line, the CMOS RAM, and
// a test ROM that takes timer interrupts and talks to the CMOS RAM over I2C.

#include "ArchimedesTestMachine.hpp"
#include "ChipAddresses.hpp"
#include "TestInputs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ArchimedesTest::Machine;
using InstructionSet::ARM::FetchStatus;

uint32_t read_word(Machine &machine, uint32_t address) {
	uint32_t value = 0;
	EXPECT_TRUE(machine.memory().read(address, value, false));
	return value;
}
void write_byte(Machine &machine, uint32_t address, uint8_t value) {
	EXPECT_TRUE(machine.memory().write(address, value, false));
}

TEST(ArchimedesIOC, RegistersAfterReset) {
	auto machine = std::make_unique<Machine>();
	struct Case {
		uint32_t offset;
		uint32_t word;
	};
	const Case cases[] = {
	    {0x10, 0xff90'ffff}, // IRQ A status: always-set bit and power-on reset
	    {0x14, 0xff00'ffff}, // requests: nothing is unmasked
	    {0x20, 0xff02'ffff}, // IRQ B: the sound DMA wants a buffer
	    {0x30, 0xff80'ffff}, // FIQ: the always-set bit
	    {0x00, 0xfffb'ffff}, // control: the floppy drive is not ready
	    {0x0c, 0x0000'0000}, // nothing here
	};
	for(const Case &c : cases)
		EXPECT_EQ(read_word(*machine, IOC + c.offset), c.word) << std::hex << c.offset;
	// Other banks read as ones.
	EXPECT_EQ(read_word(*machine, IOC + 0x2'0000), 0xffff'ffffu);
}

TEST(ArchimedesIOC, InterruptClearMaskAndPrecedence) {
	auto machine = std::make_unique<Machine>();
	machine->executor.refill_pipeline();

	// The clear register clears bits 6..2 only.
	machine->io().video_did_end_display();
	EXPECT_EQ(read_word(*machine, IOC + 0x10) >> 16 & 0xff, 0x98u);
	write_byte(*machine, IOC + 0x14, 0xff);
	EXPECT_EQ(read_word(*machine, IOC + 0x10) >> 16 & 0xff, 0x80u);

	// With I clear, a flyback while masked marks nothing; unmasking it marks the next slot at once.
	machine->executor.registers().set_status_bits(0x0000'0003);
	machine->io().video_did_end_display();
	EXPECT_EQ(machine->executor.next_status(), FetchStatus::Ready);
	write_byte(*machine, IOC + 0x18, 0x08);
	EXPECT_EQ(machine->executor.next_status(), FetchStatus::IRQ);

	// An enabled FIQ source wins over the IRQ.
	write_byte(*machine, IOC + 0x38, 0x80);
	EXPECT_EQ(machine->executor.next_status(), FetchStatus::FIQ);
}

// With I and F clear, each mask write moves the lines at once: unmasking a source already pending (the
// flyback latched while masked, the sound DMA's request and FIQ's always-set bit from reset) marks the
// next slot; unmasking one that is not pending marks nothing, and that source then interrupts when it
// comes (timer 0 reloading, not before).
TEST(ArchimedesIOC, AMaskWriteMovesTheLinesAtOnce) {
	struct Case {
		uint32_t mask_register;
		uint8_t mask;
		FetchStatus expected;
	};
	for(const Case test : {Case{0x18, 0x08, FetchStatus::IRQ}, Case{0x28, 0x02, FetchStatus::IRQ},
	                       Case{0x38, 0x80, FetchStatus::FIQ}, Case{0x18, 0x20, FetchStatus::Ready},
	                       Case{0x28, 0x80, FetchStatus::Ready}, Case{0x38, 0x03, FetchStatus::Ready}}) {
		SCOPED_TRACE(testing::Message() << std::hex << "register " << test.mask_register << ", mask "
		                                << int(test.mask));
		auto machine = std::make_unique<Machine>();
		machine->executor.refill_pipeline();
		machine->executor.registers().set_status_bits(0x0000'0003); // I and F clear
		machine->io().video_did_end_display();
		ASSERT_EQ(machine->executor.next_status(), FetchStatus::Ready);
		write_byte(*machine, IOC + test.mask_register, test.mask);
		EXPECT_EQ(machine->executor.next_status(), test.expected);
		if(test.mask_register != 0x18 || test.mask != 0x20) continue;

		write_byte(*machine, IOC + 0x40, 2);
		write_byte(*machine, IOC + 0x44, 0);
		write_byte(*machine, IOC + 0x48, 0);
		machine->io().tick_timers();
		EXPECT_EQ(machine->executor.next_status(), FetchStatus::Ready) << "before the reload";
		machine->io().tick_timers();
		EXPECT_EQ(machine->executor.next_status(), FetchStatus::IRQ);
	}
}

TEST(ArchimedesIOC, Timers) {
	auto machine = std::make_unique<Machine>();
	auto &io = machine->io();
	const auto reload = [&](int timer, uint16_t value) {
		write_byte(*machine, IOC + 0x40 + 16u * uint32_t(timer), uint8_t(value));
		write_byte(*machine, IOC + 0x44 + 16u * uint32_t(timer), uint8_t(value >> 8));
	};
	const auto irq_a = [&] { return (read_word(*machine, IOC + 0x10) >> 16) & 0xff; };

	// Reload 3: fires every third tick, from the go command. Setting the reload alone starts nothing.
	reload(0, 3);
	EXPECT_EQ(io.timer(0).counter, 0);
	write_byte(*machine, IOC + 0x48, 0);
	for(int tick = 0; tick < 2; ++tick)
		io.tick_timers();
	EXPECT_EQ(irq_a() & 0x20, 0u);
	io.tick_timers();
	EXPECT_EQ(irq_a() & 0x20, 0x20u);
	EXPECT_EQ(io.timer(0).counter, 3);

	// Timer 1 with reload 1 fires every tick; both on one tick set both bits.
	write_byte(*machine, IOC + 0x14, 0x7c);
	reload(1, 1);
	write_byte(*machine, IOC + 0x58, 0);
	for(int tick = 0; tick < 3; ++tick)
		io.tick_timers();
	EXPECT_EQ(irq_a(), 0xe0u);

	// A counter of 0 with a reload counts 65,536 ticks before firing.
	reload(2, 5);
	ASSERT_EQ(io.timer(2).counter, 0);
	for(int tick = 0; tick < 65'535; ++tick)
		io.tick_timers();
	EXPECT_EQ(io.timer(2).counter, 1);
	io.tick_timers();
	EXPECT_EQ(io.timer(2).counter, 5);

	// A reload of 0 set while running fires once more, then stops.
	reload(0, 0);
	for(int tick = 0; tick < 10; ++tick)
		io.tick_timers();
	EXPECT_EQ(io.timer(0).counter, 0);
	EXPECT_EQ(io.timer(0).reload, 0);

	// The latch holds the count as it stood.
	reload(3, 0); // timer 3 stays stopped
	write_byte(*machine, IOC + 0x5c, 0);
	const uint16_t latched = io.timer(1).output;
	io.tick_timers();
	EXPECT_EQ(io.timer(1).output, latched);
}

// The timers are counted in one step between the ticks that take one to zero. Against a count kept
// tick by tick, with reloads, go and latch commands written between random ticks (and the keyboard
// line clocked by timer 3), every tick must leave the same counters, latches and interrupt bits.
TEST(ArchimedesIOC, TimersCountedInStepsAgreeWithTickByTick) {
	struct Model {
		uint16_t counter = 0, reload = 0, output = 0;
		bool tick() {
			if(!counter && !reload) return false;
			if(--counter) return false;
			counter = reload;
			return true;
		}
	};
	// Reload ranges by case: short, mixed, with zeros (stopping) and long.
	const uint32_t ranges[] = {4, 40, 300, 70'000};
	for(const uint32_t range : ranges) {
		SCOPED_TRACE(testing::Message() << "reloads below " << range);
		auto machine = std::make_unique<Machine>();
		auto &io = machine->io();
		std::array<Model, 4> model{};
		uint8_t irq_a = 0x90;
		uint32_t seed = range;
		const auto random = [&seed] {
			seed = seed * 1103515245u + 12345u;
			return seed >> 8;
		};
		write_byte(*machine, IOC + 0x04, 0xff); // something for the keyboard line to carry
		for(int tick = 0; tick < 300'000; ++tick) {
			if(random() % 97 == 0) {
				const size_t timer = random() % 4;
				const uint32_t base = IOC + 0x40 + 16u * uint32_t(timer);
				Model &m = model[timer];
				switch(random() % 4) {
				case 0: {
					const uint16_t value = uint16_t(random() % range);
					write_byte(*machine, base, uint8_t(value));
					write_byte(*machine, base + 4, uint8_t(value >> 8));
					m.reload = value;
				} break;
				case 1:
				case 2:
					write_byte(*machine, base + 8, 0);
					m.counter = m.reload;
					break;
				default:
					write_byte(*machine, base + 12, 0);
					m.output = m.counter;
					break;
				}
			}
			io.tick_timers();
			for(size_t timer = 0; timer < 4; ++timer)
				if(model[timer].tick() && timer < 2) irq_a |= timer ? 0x40 : 0x20;

			for(size_t timer = 0; timer < 4; ++timer) {
				ASSERT_EQ(io.timer(timer).counter, model[timer].counter) << "timer " << timer << " tick " << tick;
				ASSERT_EQ(io.timer(timer).reload, model[timer].reload) << "timer " << timer << " tick " << tick;
			}
			ASSERT_EQ((read_word(*machine, IOC + 0x10) >> 16) & 0xff, irq_a) << "tick " << tick;
			if(tick % 1000 == 0) {
				for(size_t timer = 0; timer < 4; ++timer) {
					const uint32_t base = IOC + 0x40 + 16u * uint32_t(timer);
					const uint32_t low = (read_word(*machine, base) >> 16) & 0xff;
					const uint32_t high = (read_word(*machine, base + 4) >> 16) & 0xff;
					ASSERT_EQ(low | (high << 8), model[timer].output) << "timer " << timer << " tick " << tick;
				}
			}
		}
	}
}

TEST(ArchimedesIOC, KeyboardLineCarriesFramesBothWays) {
	Archimedes::HalfDuplexSerial link;
	link.send(0, 0xa5);
	int bits = 0;
	while(!(link.take_events(0) & Archimedes::HalfDuplexSerial::Sent) && bits < 20) {
		link.shift();
		++bits;
	}
	EXPECT_EQ(bits, 11);
	EXPECT_EQ(link.take_events(1), Archimedes::HalfDuplexSerial::Received);
	EXPECT_EQ(link.received(1), 0xa5);

	link.send(1, 0x3c);
	for(int bit = 0; bit < 11; ++bit)
		link.shift();
	EXPECT_EQ(link.take_events(0), Archimedes::HalfDuplexSerial::Received);
	EXPECT_EQ(link.received(0), 0x3c);
	EXPECT_EQ(link.take_events(1), Archimedes::HalfDuplexSerial::Sent);
}

TEST(ArchimedesIOC, KeyboardRegistersThroughTimer3) {
	auto machine = std::make_unique<Machine>();
	auto &io = machine->io();
	// Timer 3 stopped: the line never moves.
	write_byte(*machine, IOC + 0x04, 0xff);
	for(int tick = 0; tick < 100; ++tick)
		io.tick_timers();
	EXPECT_EQ(read_word(*machine, IOC + 0x20) >> 16 & 0xc0, 0u);

	// Timer 3 reloading every tick: after eleven bits the transmitter is empty again.
	write_byte(*machine, IOC + 0x70, 1);
	write_byte(*machine, IOC + 0x74, 0);
	write_byte(*machine, IOC + 0x78, 0);
	for(int tick = 0; tick < 11; ++tick)
		io.tick_timers();
	EXPECT_EQ(read_word(*machine, IOC + 0x20) >> 16 & 0xc0, 0x40u);
	write_byte(*machine, IOC + 0x04, 0x20);
	EXPECT_EQ(read_word(*machine, IOC + 0x20) >> 16 & 0x40, 0u);
}

TEST(ArchimedesIOC, CMOSAddressesAndDefaults) {
	Archimedes::CMOSRAM cmos;
	EXPECT_EQ(cmos.peek(0x12), 0x03);
	EXPECT_EQ(cmos.peek(0xfa), 0x01);
	cmos.start(false);
	cmos.write(0x40);
	cmos.write(0xaa);
	cmos.write(0xbb);
	EXPECT_EQ(cmos.peek(0x40), 0xaa);
	EXPECT_EQ(cmos.peek(0x41), 0xbb);
	cmos.start(false);
	cmos.write(0x05);
	cmos.write(0xcc);
	EXPECT_EQ(cmos.peek(0x05), 0x00);
	cmos.start(true);
	EXPECT_EQ(cmos.read(), 0x00);
	EXPECT_EQ(cmos.read(), 0x00);
	cmos.start(false);
	cmos.write(0xf9);
	cmos.start(true);
	EXPECT_EQ(cmos.read(), 0x0a);
	EXPECT_EQ(cmos.read(), 0x01);
}

TEST(ArchimedesIOC, TestROM) {
	auto machine = std::make_unique<Machine>();
	if(!machine->load_rom("ioc")) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "test ROMs not assembled (binutils-arm-none-eabi)";
	const uint32_t pc = machine->run_to_verdict();
	ASSERT_TRUE(pc == Machine::Pass || pc == Machine::Fail) << "no verdict; pc " << std::hex << pc;
	EXPECT_EQ(pc, Machine::Pass) << "case " << machine->executor.registers().active[7] << " failed; r0 = " << std::hex
	                             << machine->executor.registers().active[0];
}

} // namespace

namespace {

struct LEDs : Activity::Observer {
	std::vector<std::pair<std::string, bool>> changes;
	void register_led(std::string_view name, uint8_t) override { changes.emplace_back(std::string(name), false); }
	void set_led_status(std::string_view name, bool lit) override { changes.emplace_back(std::string(name), lit); }
};

TEST(ArchimedesIOC, FloppyRegistersLatchesAndFIQ) {
	auto machine = std::make_unique<Machine>();
	LEDs leds;
	machine->io().set_activity_observer(&leds);

	// The 1772's registers in bank 1: the track register reads back what was written.
	write_byte(*machine, IOC + 0x1'0004, 0x27);
	EXPECT_EQ(read_word(*machine, IOC + 0x1'0004) & 0xff, 0x27u);

	// Force interrupt (immediate) raises INTRQ: FIQ status bit 1.
	write_byte(*machine, IOC + 0x1'0000, 0xd8);
	EXPECT_EQ((read_word(*machine, IOC + 0x30) >> 16) & 0x03, 0x02u);

	// Latch A (bank 5, address bits 20..19 = 2): drive 0 selected, LED lit only with bit 6 low.
	constexpr uint32_t LatchA = 0x335'0040;
	write_byte(*machine, LatchA, 0x5e);
	write_byte(*machine, LatchA, 0x1e);
	write_byte(*machine, LatchA, 0x1f);
	EXPECT_EQ(leds.changes, (std::vector<std::pair<std::string, bool>>{
	                            {"Drive", false}, {"Drive", false}, {"Drive", true}, {"Drive", false}}));
}

} // namespace
