// The AT: its 8042 keyboard controller on its own, then the whole machine running a test BIOS of our own
// (no free AT BIOS is held) that works through the controller, the A20 gate, protected mode and back,
// and a boot sector read by DMA, leaving a verdict per step in memory and on the CGA's screen.

#include "PCFixture.hpp"
#include "TestInputs.hpp"

#include "machines/pccompatible/ATKeyboard.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"

#include <gtest/gtest.h>

using namespace PCTest;

namespace {

struct Lines : public PCCompatible::ProcessorLines {
	virtual ~Lines() = default;
	int resets = 0;
	int a20 = -1;
	void reset_processor() override { ++resets; }
	void set_a20(bool open) override { a20 = open; }
};

struct ControllerRig {
	PCCompatible::PIC pic;
	PCCompatible::Speaker speaker;
	PCCompatible::ATKeyboardController controller{pic, speaker};
	Lines lines;

	ControllerRig() {
		controller.set_processor(&lines);
		// The 8259 as a BIOS leaves it: base 8, all lines open.
		pic.write(0x20, 0x13);
		pic.write(0x21, 0x08);
		pic.write(0x21, 0x09);
		pic.write(0x21, 0x00);
	}
	void run(int clocks) {
		for(int c = 0; c < clocks; ++c)
			controller.run_for(1);
	}
	bool irq1() const { return pic.pending(); }
	// Clocks until status bit 0 sets, up to a limit.
	int clocks_to_output(int limit = 1000) {
		for(int c = 0; c < limit; ++c) {
			if(controller.status() & 1) return c;
			controller.run_for(1);
		}
		return -1;
	}
};

} // namespace

TEST(PCATKeyboard, ControllerCommandsAndTheirDelays) {
	{
		SCOPED_TRACE("self-test");
		ControllerRig rig;
		rig.controller.write(0x64, 0xaa);
		EXPECT_EQ(rig.clocks_to_output(), 15);
		EXPECT_EQ(rig.controller.read(), 0x55);
		EXPECT_EQ(rig.controller.status(), 0x14) << "the system flag stays set";
		EXPECT_EQ(rig.controller.read(), 0x55) << "an empty buffer reads its last byte again";
		EXPECT_EQ(rig.controller.status(), 0x14);
	}
	{
		SCOPED_TRACE("command byte");
		ControllerRig rig;
		rig.controller.write(0x60, 0x99); // discarded by the command that follows
		rig.controller.write(0x64, 0x60);
		rig.controller.write(0x60, 0x45);
		EXPECT_FALSE(rig.controller.status() & 0x08) << "the parameter came within the delay";
		rig.run(2);
		EXPECT_EQ(rig.controller.command_byte(), 0x00);
		rig.run(1);
		EXPECT_EQ(rig.controller.command_byte(), 0x45);
		EXPECT_EQ(rig.controller.status() & 0x02, 0);

		// A parameter that comes late: status bit 3 shows the controller waiting for it.
		rig.controller.write(0x64, 0x60);
		rig.run(5);
		EXPECT_TRUE(rig.controller.status() & 0x08);
		rig.controller.write(0x60, 0x01);
		EXPECT_EQ(rig.controller.command_byte(), 0x01);
		EXPECT_FALSE(rig.controller.status() & 0x08);
	}
	{
		SCOPED_TRACE("A20 and reset");
		ControllerRig rig;
		struct Case {
			uint8_t command;
			int parameter; // -1 for none
			int a20, resets;
		};
		const Case cases[] = {
		    {0xd1, 0xdf, 1, 0}, {0xd1, 0xdd, 0, 0}, {0xd1, 0x02, 1, 0}, {0xfe, -1, 1, 1},
		    {0xff, -1, 1, 1},   {0xf0, -1, 1, 2},   {0xfd, -1, 1, 2},
		};
		for(const auto &test : cases) {
			rig.controller.write(0x64, test.command);
			if(test.parameter >= 0) rig.controller.write(0x60, uint8_t(test.parameter));
			rig.run(3);
			EXPECT_EQ(rig.lines.a20, test.a20) << int(test.command);
			EXPECT_EQ(rig.lines.resets, test.resets) << int(test.command);
		}
	}
	{
		SCOPED_TRACE("replies never raise IRQ 1");
		ControllerRig rig;
		rig.controller.write(0x64, 0x60);
		rig.controller.write(0x60, 0x01);
		rig.run(3);
		for(const auto &[command, reply] :
		    {std::pair{0xab, 0x00}, {0xc0, 0xf0}, {0xe0, 0x01}, {0xad, -1}, {0xe0, 0x00}}) {
			rig.controller.write(0x64, uint8_t(command));
			rig.run(3);
			if(reply < 0) continue;
			EXPECT_TRUE(rig.controller.status() & 1) << command;
			EXPECT_FALSE(rig.irq1()) << command;
			EXPECT_EQ(rig.controller.read(), reply) << command;
		}
	}
}

// What a BIOS sends at start-up, each byte once the answer to the one before has come: the controller's
// self-test, its command byte written and read back, the output port likewise, then the keyboard's reset,
// lights, typematic rate, enable and identify, every byte the keyboard takes acknowledged.
TEST(PCATKeyboard, TheStartUpSequenceOfABIOSIsAnswered) {
	ControllerRig rig;
	struct Exchange {
		int port;
		uint8_t value;
		std::vector<uint8_t> answer;
	};
	const Exchange exchanges[] = {
	    {0x64, 0xaa, {0x55}},
	    {0x64, 0x20, {0x00}},
	    {0x64, 0x60, {}},
	    {0x60, 0x45, {}},
	    {0x64, 0x20, {0x45}},
	    {0x64, 0xd0, {0xcf}},
	    {0x64, 0xd1, {}},
	    {0x60, 0xdd, {}},
	    {0x64, 0xd0, {0xdd}},
	    {0x60, 0xff, {0xfa, 0xaa}},
	    {0x60, 0xed, {0xfa}},
	    {0x60, 0x07, {0xfa}},
	    {0x60, 0xf3, {0xfa}},
	    {0x60, 0x00, {0xfa}},
	    {0x60, 0xf4, {0xfa}},
	    {0x60, 0xee, {0xee}},
	    {0x60, 0xf2, {0xfa, 0xab, 0x83}},
	    {0x60, 0xf5, {0xfa}},
	};
	for(const auto &exchange : exchanges) {
		SCOPED_TRACE(testing::Message() << std::hex << exchange.port << " " << int(exchange.value));
		rig.controller.write(uint16_t(exchange.port), exchange.value);
		std::vector<uint8_t> answer;
		for(int c = 0; c < 200; ++c) {
			rig.controller.run_for(1);
			if(rig.controller.status() & 1) {
				answer.push_back(rig.controller.read());
				c = 0;
			}
		}
		EXPECT_EQ(answer, exchange.answer);
	}
	EXPECT_EQ(rig.lines.a20, 0);
}

TEST(PCATKeyboard, KeyboardRepliesKeysAndBounds) {
	ControllerRig rig;
	rig.controller.write(0x64, 0x60);
	rig.controller.write(0x60, 0x01); // IRQ 1 on
	rig.run(3);

	// Reset: 0xFA 50 clocks on, with IRQ 1; then 0xAA 50 clocks after the read.
	rig.controller.write(0x60, 0xff);
	EXPECT_EQ(rig.clocks_to_output(), 50);
	EXPECT_TRUE(rig.irq1());
	EXPECT_EQ(rig.controller.read(), 0xfa);
	EXPECT_EQ(rig.clocks_to_output(), 50);
	EXPECT_EQ(rig.controller.read(), 0xaa);

	// A key while the keyboard is disabled waits for the enable.
	rig.controller.write(0x64, 0xad);
	rig.controller.post_keyboard(0x1e);
	rig.run(100);
	EXPECT_FALSE(rig.controller.status() & 1);
	rig.controller.write(0x64, 0xae);
	EXPECT_TRUE(rig.controller.status() & 1);
	EXPECT_EQ(rig.controller.read(), 0x1e);

	// The keyboard's buffer holds 16 bytes; a flood loses the rest, and nothing else.
	for(int key = 0; key < 40; ++key)
		rig.controller.post_keyboard(uint8_t(key + 1));
	std::vector<uint8_t> received;
	for(int c = 0; c < 40 * 60; ++c) {
		rig.controller.run_for(1);
		if(rig.controller.status() & 1) received.push_back(rig.controller.read());
	}
	std::vector<uint8_t> expected;
	for(int key = 0; key < 16; ++key)
		expected.push_back(uint8_t(key + 1));
	EXPECT_EQ(received, expected);
}

#ifdef VYBRM_PC_ROMS
TEST(PCATBoot, TestBIOSRunsEachStep) {
	const auto bios = read_file(std::filesystem::path(VYBRM_PC_ROMS) / "atbios.rom");
	ASSERT_EQ(bios.size(), 32768u);
#ifndef VYBRM_PC_DISKS
	VYBRM_SKIP_WITHOUT_TEST_INPUT() << "no boot disk: mtools are missing";
#else
	const auto disk = std::filesystem::path(VYBRM_PC_DISKS) / "readdisk.img";
	const auto image = read_file(disk);
	ASSERT_GE(image.size(), 512u);

	SystemDirectory system(true);
	system.add("Phoenix 80286 ROM BIOS Version 3.05.bin", bios);
	auto pc = target(Model::AT, Adaptor::CGA);
	pc.media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(disk.string()));
	auto handle = system.build(pc);
	ASSERT_NE(handle, nullptr);
	auto *const machine = concrete<PCCompatible::Model::AT, PCCompatible::VideoAdaptor::CGA>(*handle);
	ASSERT_NE(machine, nullptr);
	uint8_t *const memory = machine->memory();

	// Run until the BIOS waits for keys, then type A.
	int slices = 0;
	while(memory[0x50e] != 1 && slices++ < 200)
		handle->timed_machine()->run_for(0.01);
	ASSERT_EQ(memory[0x50e], 1) << "the BIOS never waited for keys";
	const auto a = machine->get_keyboard_mapper()->mapped_key_for_key(Inputs::Keyboard::Key::A);
	machine->set_key_state(a, true);
	handle->timed_machine()->run_for(0.01);
	machine->set_key_state(a, false);
	slices = 0;
	while(memory[0x50f] != 0xd0 && slices++ < 200)
		handle->timed_machine()->run_for(0.01);
	ASSERT_EQ(memory[0x50f], 0xd0) << screen_text(memory, 0xb8000);

	const char *const steps[] = {"8042 self-test", "Keyboard reset",           "Keys on IRQ 1",
	                             "A20 gate",       "Protected mode and reset", "Boot sector by DMA"};
	const std::string text = screen_text(memory, 0xb8000);
	for(int step = 0; step < 6; ++step) {
		EXPECT_EQ(memory[0x500 + step], 0x01) << steps[step];
		EXPECT_NE(text.find(std::string(steps[step]) + " OK"), std::string::npos) << text;
	}
	EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, memory + 0x7c00)) << "the boot sector, byte for byte";

	// The idle loop runs on timer ticks.
	const uint16_t ticks = uint16_t(memory[0x640] | memory[0x641] << 8);
	handle->timed_machine()->run_for(0.1);
	EXPECT_GT(uint16_t(memory[0x640] | memory[0x641] << 8) - ticks, 100);
#endif
}
#endif
