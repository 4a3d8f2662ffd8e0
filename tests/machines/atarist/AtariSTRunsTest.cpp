// The MFP, the two ACIAs and the floppy DMA run behind the processor, each caught up when touched or when
// it names a time at which it may interrupt; bus cycles between such moments only add to what the chips
// are owed; and a stopped processor idles in one go through the time the machine says nothing can
// interrupt it. A stand-in TOS of the test's own (roms/mfptest.s) keeps all four timers, the in-service
// and pending bits, the keyboard's replies, the MIDI ACIA's bursts and the floppy controller busy, reads
// the video's address counter, logs what it reads, now and then stops until an interrupt, and halts.
// Runs of any length must leave the RAM that the shortest runs leave with every bus cycle's time handed
// to the chips as it passes (a run of one cycle is one instruction, or one idle microcycle while
// stopped), each followed by bringing every chip to the present; and so must they with the mouse moving.

#include "AtariSTFixture.hpp"

#include "TestInputs.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/FAT12.hpp"
#include "tests/TemporaryDirectory.hpp"
#include "tests/machines/atarist/Floppy720K.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

std::vector<uint8_t> mfp_test_rom() {
#ifdef VYBRM_ATARIST_ROMS
	return AtariSTTest::read_file(std::filesystem::path(VYBRM_ATARIST_ROMS) / "mfptest.img");
#else
	return {};
#endif
}

} // namespace

TEST(AtariSTRuns, TheChipsShowRunsOfAnyLengthWhatCyclesHandedOnOneByOneShow) {
	const auto tos = mfp_test_rom();
	if(tos.empty()) VYBRM_SKIP_WITHOUT_TEST_INPUT() << "the MFP stand-in TOS was not assembled (binutils for m68k)";
	constexpr int Total = 1'000'000;
	// With the mouse moving, its host input lands at times every run length meets: each 60,000 cycles a
	// wide motion (two packets, still going out when the next input comes), a small one, a button
	// change, and a rest.
	constexpr int MouseStep = 60'000;

	// A blank disk in drive A, for the floppy controller's steps and address marks.
	TemporaryDirectory folder;
	std::vector<uint8_t> image(Floppy720KBytes);
	put_720k_boot_parameters(image);
	const auto disk_path = folder.write("blank.st", image).string();

	const auto run = [&](int length, bool mouse, bool hand_on_every_cycle = false) {
		Analyser::Static::Media media;
		media.disks.push_back(std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::FAT12>>(disk_path));
		AtariSTTest::Fixture fixture(tos, AtariSTTest::Target::MemorySize::FiveHundredAndTwelveKilobytes, media);
		EXPECT_NE(fixture.machine, nullptr);
		if(!fixture.machine) return std::vector<uint16_t>{};
		if(hand_on_every_cycle) fixture.machine->hand_on_every_cycle();
		for(int cycles = 0; cycles < Total; cycles += length) {
			if(mouse && !(cycles % MouseStep)) {
				const int step = cycles / MouseStep;
				auto &host_mouse = fixture.machine->get_mouse();
				switch(step & 3) {
				case 0:
					host_mouse.move(200, -150);
					break;
				case 1:
					host_mouse.move(3, 5);
					break;
				case 2:
					host_mouse.set_button_pressed(0, !(step & 4));
					break;
				default:
					break;
				}
			}
			fixture.machine->run_for_cycles(Cycles(length));
			if(length == 1) fixture.machine->flush_output(0);
		}
		const auto &ram = fixture.machine->ram();
		return std::vector<uint16_t>(ram.begin(), ram.begin() + 0x20000);
	};

	int still_bytes = 0;
	for(const bool mouse : {false, true}) {
		SCOPED_TRACE(mouse ? "with the mouse moving" : "with the mouse still");
		const auto reference = run(1, mouse, true);
		ASSERT_EQ(reference.size(), 0x20000u);
		const auto word = [&](uint32_t address) { return reference[address >> 1]; };
		ASSERT_EQ(word(0xc04), 0xd0de) << "the stand-in did not finish its passes";
		// Every source interrupted.
		std::set<int> sources;
		for(uint32_t entry = 0x2000; entry < 0x6000; entry += 8)
			sources.insert(word(entry) >> 8);
		EXPECT_TRUE(sources.count(0xa) && sources.count(0xb) && sources.count(0xc) && sources.count(0x6));
		// Joystick answers, and with the mouse moving at least eight of its packets before the stand-in
		// stops listening.
		if(mouse) {
			EXPECT_GE(word(0xc06), still_bytes + 3 * 8) << "keyboard bytes received";
		} else {
			still_bytes = word(0xc06);
			EXPECT_GE(still_bytes, 6) << "keyboard bytes received";
		}
		EXPECT_GE(word(0xc08), 24) << "MIDI bytes sent";
		EXPECT_GE(word(0xc16), 8) << "floppy commands finished";
		EXPECT_TRUE(sources.count(0x7)) << "the floppy controller interrupted";

		for(const int length : {1, 3, 40, 1'000, 20'000}) {
			const auto got = run(length, mouse);
			ASSERT_EQ(got.size(), reference.size());
			const auto difference = std::mismatch(got.begin(), got.end(), reference.begin()).first - got.begin();
			EXPECT_EQ(size_t(difference), got.size())
			    << "runs of " << length << " differ first at byte " << 2 * difference;
		}
	}
}
