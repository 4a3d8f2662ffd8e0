// The disk DMA channel's DSKLEN rules and queue, and the drives' control and status lines.

#include "ChipsetRig.hpp"
#include "TestDisk.hpp"
#include "machines/amiga/DiskController.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/AmigaADF.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace AmigaTest;

namespace {

constexpr uint16_t DSKPTH = 0x020, DSKLEN = 0x024, DSKEN = 0x0010;

TEST(AmigaDisk, DSKLENStartsOnlyOnARepeatedWrite) {
	struct Case {
		const char *name;
		std::vector<uint16_t> writes;
		bool word_sync;
		Amiga::Chipset::DiskDMA::State state;
		int stored; // of six words offered
		bool block_interrupt;
	};
	using State = Amiga::Chipset::DiskDMA::State;
	const Case cases[] = {
	    {"a single write", {0x8004}, false, State::Inactive, 0, false},
	    {"two equal writes", {0x8004, 0x8004}, false, State::Reading, 4, true},
	    {"two different writes", {0x8004, 0x8005}, false, State::Inactive, 0, false},
	    {"write mode", {0xc004, 0xc004}, false, State::Reading, 0, false},
	    {"length 0", {0x8000, 0x8000}, false, State::Reading, 0, false},
	    {"waiting for sync", {0x8004, 0x8004}, true, State::WaitingForSync, 0, false},
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		ChipsetRig rig;
		auto &dma = rig.chipset.disk_dma();
		rig.write(ADKCON, test.word_sync ? 0x8400 : 0x0400);
		rig.set_pointer(DSKPTH, 0x2000);
		for(const uint16_t value : test.writes)
			rig.write(DSKLEN, value);
		EXPECT_EQ(dma.state(), test.state);
		rig.write(INTREQ, 0x7fff);

		int stored = 0;
		for(uint16_t word = 1; word <= 6; ++word) {
			dma.enqueue(word, false);
			stored += dma.advance();
		}
		EXPECT_EQ(stored, test.stored);
		EXPECT_EQ(bool(rig.chipset.interrupt_requests() & 0x0002), test.block_interrupt);
		if(stored) {
			EXPECT_EQ(rig.peek(0x2000), 1);
		}
	}

	// A sync match starts the read; the sync word itself is not stored, later ones are.
	ChipsetRig rig;
	auto &dma = rig.chipset.disk_dma();
	rig.write(ADKCON, 0x8400);
	rig.set_pointer(DSKPTH, 0x2000);
	rig.write(DSKLEN, 0x8003);
	rig.write(DSKLEN, 0x8003);
	for(const uint16_t word : {0x1111, 0x4489, 0x4489, 0x2222, 0x3333}) {
		dma.enqueue(word, word == 0x4489);
		dma.advance();
	}
	EXPECT_EQ(rig.peek(0x2000), 0x4489);
	EXPECT_EQ(rig.peek(0x2002), 0x2222);
	EXPECT_EQ(rig.peek(0x2004), 0x3333);
	EXPECT_EQ(dma.state(), Amiga::Chipset::DiskDMA::State::Inactive);

	// A full queue loses its oldest word.
	ChipsetRig full;
	full.set_pointer(DSKPTH, 0x2000);
	full.write(DSKLEN, 0x8008);
	full.write(DSKLEN, 0x8008);
	for(uint16_t word = 1; word <= 5; ++word)
		full.chipset.disk_dma().enqueue(word, false);
	while(full.chipset.disk_dma().advance()) {
	}
	EXPECT_EQ(full.peek(0x2000), 2);
	EXPECT_EQ(full.peek(0x2006), 5);
}

TEST(AmigaDisk, DriveLinesMotorsAndSteps) {
	ChipsetRig rig;
	int index_pulses = 0;
	Amiga::DiskController controller(rig.chipset, [&] { ++index_pulses; });
	auto &drive0 = controller.get_drive(0);

	// Motors latch as their drive is selected.
	struct Step {
		uint8_t port;
		bool motor;
	};
	for(const Step step : {Step{0x7f, false}, Step{0x77, true}, Step{0x7f, true}, Step{0xff, true}, Step{0xf7, false},
	                       Step{0x77, false}}) {
		controller.set_control(step.port);
		EXPECT_EQ(drive0.get_motor_on(), step.motor) << std::hex << int(step.port);
	}

	// /CHNG and /WPRO low with no disk; /TK0 low at track 0.
	EXPECT_EQ(controller.get_status() & 0x1c, 0x00);

	// Steps need /STEP to rise, and only the selected drive moves.
	controller.set_control(0x75); // DF0, inwards, /STEP high
	controller.set_control(0x75);
	EXPECT_TRUE(drive0.get_is_track_zero());
	controller.set_control(0x74);
	controller.set_control(0x75);
	EXPECT_FALSE(drive0.get_is_track_zero());
	EXPECT_TRUE(controller.get_drive(1).get_is_track_zero());
	EXPECT_TRUE(controller.get_status() & 0x10);
	controller.set_control(0x77);
	controller.set_control(0x76);
	controller.set_control(0x77);
	EXPECT_TRUE(drive0.get_is_track_zero());

	// A disk: /CHNG low until the drive has stepped with it in, write-protected throughout.
	TemporaryDirectory folder;
	Analyser::Static::Media media;
	for(int disk = 0; disk < 5; ++disk) {
		media.disks.push_back(
		    std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::AmigaADF>>(test_adf(folder).string()));
	}
	EXPECT_TRUE(controller.insert(media));
	EXPECT_TRUE(controller.get_drive(3).has_disk());
	EXPECT_FALSE(controller.insert(Analyser::Static::Media()));
	EXPECT_FALSE(controller.get_status() & 0x04);
	controller.set_control(0x75);
	controller.set_control(0x74);
	controller.set_control(0x75);
	EXPECT_TRUE(controller.get_status() & 0x04);
	EXPECT_FALSE(controller.get_status() & 0x08);
}

} // namespace
