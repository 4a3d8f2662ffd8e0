/*
 * Checks which machine is chosen for a disk in an Apple II format: an Apple II with a 16- or
 * 13-sector controller, an Apple IIgs, a Pravetz, or none. Images are built in memory, written
 * under a name whose extension selects the format, and opened by the general media gathering
 * before the Disk II analyser sees them. verdict_of() reduces its targets to one value and checks
 * the fixed parts of the machine's configuration along the way. Further tests cover which media a
 * target carries and which files are accepted as disks.
 */
#include "TemporaryDirectory.hpp"
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/diskii/StaticAnalyser.hpp"
#include "analyser/static/oric/Target.hpp"
#include "storage/disk/AppleImageBuilder.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/tape/PulseFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace AppleImageBuilder;
namespace TP = TargetPlatform;

namespace {

using AppleIITarget = Analyser::Static::AppleII::Target;

// A DOS 3.3 ordered 16-sector disk (or a 13-sector one) whose boot sector starts with `code`.
Bytes dsk_booting(const Bytes &code, int sectors_per_track = 16) {
	// The boot sector is the start of the image, so `code` overwrites its first bytes and must be
	// no longer than the image.
	Bytes image = dsk_image(sectors_per_track);
	std::copy(code.begin(), code.end(), image.begin());
	return image;
}

// A nibble image whose track 0 has sectors 1 to 15 only.
Bytes nib_without_sector_0() {
	Bytes image;
	for(int track = 0; track < 35; track++) {
		// Empty contents stand for a sector to leave out. The condition reads as (track ||
		// sector), so only sector 0 of track 0 is missing and the other tracks are complete.
		const Bytes bytes =
		    nib_track(track, [track](int sector) { return track || sector ? Bytes(256, 0xea) : Bytes(); });
		image.insert(image.end(), bytes.begin(), bytes.end());
	}
	return image;
}

Bytes woz_3_5_inch() {
	std::array<uint8_t, 160> map;
	// 0xFF marks a position with no track. Only the first of the 160 gets one, which is enough as
	// the machine follows from the disk type in the INFO chunk, not from the data.
	map.fill(0xff);
	map[0] = 0;
	return woz_file(2, join({info_chunk(2, 2), tmap_chunk(map), woz2_tracks({std::vector<bool>(1000, false)})}));
}

enum class Verdict { None, AppleII16, AppleII13, AppleIIgs, Pravetz };

// Reduces the analyser's result to a Verdict, checking the machine's details as it goes. Its
// checks are EXPECTs because gtest's ASSERT macros can't be used in a function that returns a
// value. An empty list is a legitimate result and gives None.
Verdict verdict_of(const Analyser::Static::TargetList &targets) {
	if(targets.empty()) return Verdict::None;
	EXPECT_EQ(targets.size(), 1u);
	EXPECT_FLOAT_EQ(targets.front()->confidence, 0.5f);

	const auto *const target = targets.front().get();
	if(const auto *apple = dynamic_cast<const AppleIITarget *>(target)) {
		EXPECT_EQ(apple->model, AppleIITarget::Model::IIe);
		EXPECT_EQ(apple->scsi_controller, AppleIITarget::SCSIController::None);
		EXPECT_TRUE(apple->has_mockingboard);
		// Without this check, a target with no disk controller would be counted as a 16-sector
		// machine by the choice below.
		EXPECT_NE(apple->disk_controller, AppleIITarget::DiskController::None);
		return apple->disk_controller == AppleIITarget::DiskController::ThirteenSector ? Verdict::AppleII13
		                                                                               : Verdict::AppleII16;
	}
	if(const auto *gs = dynamic_cast<const Analyser::Static::AppleIIgs::Target *>(target)) {
		EXPECT_EQ(gs->model, Analyser::Static::AppleIIgs::Target::Model::ROM03);
		EXPECT_EQ(gs->memory_model, Analyser::Static::AppleIIgs::Target::MemoryModel::EightMB);
		return Verdict::AppleIIgs;
	}
	if(const auto *oric = dynamic_cast<const Analyser::Static::Oric::Target *>(target)) {
		using Oric = Analyser::Static::Oric::Target;
		EXPECT_EQ(oric->rom, Oric::ROM::Pravetz);
		EXPECT_EQ(oric->disk_interface, Oric::DiskInterface::Pravetz);
		EXPECT_EQ(oric->processor, Oric::Processor::MOS6502);
		EXPECT_EQ(oric->load_command, L"CALL 800\n");
		return Verdict::Pravetz;
	}
	// Recorded as a failure because None alone would satisfy a case that expects no target.
	ADD_FAILURE() << "an unexpected kind of target";
	return Verdict::None;
}

} // namespace

// Which machine a disk is for, from its size and its boot sector's code.
TEST(DiskIIAnalyser, ChoosesTheMachineFromTheDisk) {
	// The file name is part of each case because its extension decides which disk formats are
	// tried.
	struct Case {
		const char *name;
		const char *file_name;
		Bytes contents;
		Verdict verdict;
	};
	// The 6502 code is what tells a Pravetz disk. A load of 0x031C followed at once by BPL 0xFB
	// counts: the two instructions take 3 + 2 bytes, so -5 leads back to the load. 0xFA in the
	// broken loop also returns there, but past a NOP, and doesn't count. A JSR or JMP counts from
	// 0x0320 to 0x03FF, with 0x031F and 0x0400 just outside. In the case past a branch, BNE +3 at
	// offset 0 leads to offset 5, over a JMP, so both ways out of a branch matter.
	const Case cases[] = {
	    {"a DOS 3.3 disk", "game.dsk", dsk_booting({0x01, 0xa6, 0x2b, 0x60}), Verdict::AppleII16},
	    {"a ProDOS-ordered disk", "game.po", dsk_booting({0x01, 0x38, 0xb0, 0x03, 0x60}), Verdict::AppleII16},
	    {"a 13-sector disk", "game.do", dsk_booting({0x99, 0x60}, 13), Verdict::AppleII13},
	    {"track 0 without sector 0", "game.nib", nib_without_sector_0(), Verdict::AppleII16},
	    {"an unformatted track 0", "blank.nib", Bytes(232960, 0xff), Verdict::None},
	    {"a 3.5-inch disk", "disk.woz", woz_3_5_inch(), Verdict::AppleIIgs},
	    {"LDA of 0x031C then BPL back to it", "8dos.dsk", dsk_booting({0xad, 0x1c, 0x03, 0x10, 0xfb, 0x60}),
	     Verdict::Pravetz},
	    {"LDY of 0x031C then BPL back to it", "8dos.dsk", dsk_booting({0xac, 0x1c, 0x03, 0x10, 0xfb, 0x60}),
	     Verdict::Pravetz},
	    {"a poll loop found past a branch", "8dos.dsk",
	     dsk_booting({0xd0, 0x03, 0x4c, 0x00, 0xc6, 0xae, 0x1c, 0x03, 0x10, 0xfb, 0x60}), Verdict::Pravetz},
	    {"JSR 0x0320", "8dos.dsk", dsk_booting({0x20, 0x20, 0x03, 0x60}), Verdict::Pravetz},
	    {"JMP 0x03FF", "8dos.dsk", dsk_booting({0x4c, 0xff, 0x03}), Verdict::Pravetz},
	    {"JSR 0x0400", "game.dsk", dsk_booting({0x20, 0x00, 0x04, 0x60}), Verdict::AppleII16},
	    {"JSR 0xB900", "game.dsk", dsk_booting({0x20, 0x00, 0xb9, 0x60}), Verdict::AppleII16},
	    {"JSR 0x031F", "game.dsk", dsk_booting({0x20, 0x1f, 0x03, 0x60}), Verdict::AppleII16},
	    {"a poll of 0x031C broken by another instruction", "game.dsk",
	     dsk_booting({0xad, 0x1c, 0x03, 0xea, 0x10, 0xfa, 0x60}), Verdict::AppleII16},
	    {"an indexed load of 0x031C", "game.dsk", dsk_booting({0xbd, 0x1c, 0x03, 0x10, 0xfb, 0x60}),
	     Verdict::AppleII16},
	    {"BPL elsewhere after the load", "game.dsk", dsk_booting({0xad, 0x1c, 0x03, 0x10, 0x02, 0xea, 0xea, 0x60}),
	     Verdict::AppleII16},
	};

	TemporaryDirectory directory;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto path = directory.write(test.file_name, test.contents).string();
		const auto media = Analyser::Static::GetMedia(path);
		// Each image has to open, the unformatted one included, so that a verdict of None comes
		// from the analyser and not from a file the format refused.
		ASSERT_EQ(media.disks.size(), 1u);
		EXPECT_EQ(verdict_of(Analyser::Static::DiskII::GetTargets(media, path, TP::DiskII, true)), test.verdict);
	}
}

// Only the first disk counts, and whatever else was found goes along with the target; no disk, no target.
TEST(DiskIIAnalyser, TargetsCarryAllTheMedia) {
	TemporaryDirectory directory;
	const auto apple = Analyser::Static::GetMedia(directory.write("game.dsk", dsk_booting({0x60})).string());
	// JSR 0x0320 would make this a Pravetz disk if it were judged by itself.
	const auto pravetz =
	    Analyser::Static::GetMedia(directory.write("8dos.dsk", dsk_booting({0x20, 0x20, 0x03, 0x60})).string());
	const auto tape = std::make_shared<TapeFixtures::PulseTape>();

	Analyser::Static::Media media;
	// The order matters: the Apple disk comes first and decides, so the second disk's Pravetz code
	// must leave the verdict alone.
	media.disks = {apple.disks[0], pravetz.disks[0]};
	media.tapes = {tape};
	const auto targets = Analyser::Static::DiskII::GetTargets(media, "", TP::DiskII, false);
	// An ASSERT, since an empty list gives None and the next lines index targets[0].
	ASSERT_EQ(verdict_of(targets), Verdict::AppleII16);
	EXPECT_EQ(targets[0]->media.disks, media.disks);
	EXPECT_EQ(targets[0]->media.tapes, media.tapes);

	Analyser::Static::Media tape_only;
	tape_only.tapes = {tape};
	EXPECT_TRUE(Analyser::Static::DiskII::GetTargets(tape_only, "", TP::DiskII, true).empty());
}

// The Apple II disk extensions reach their formats, which claim the Disk II platform.
TEST(DiskIIAnalyser, MediaGatheringOpensAppleImages) {
	struct Case {
		const char *file_name;
		Bytes contents;
		size_t disks;
	};
	// Refused files are near misses: short.do is one byte under 35 x 16 x 256 = 143,360, and
	// text.nib has the full nibble image size but holds bytes with the top bit clear, which disk
	// nibbles never have. GAME.DSK also covers upper case and the 13-sector size.
	const Case cases[] = {
	    {"game.do", dsk_image(16), 1},           {"game.po", dsk_image(16), 1},         {"GAME.DSK", dsk_image(13), 1},
	    {"game.nib", nib_without_sector_0(), 1}, {"game.woz", woz_3_5_inch(), 1},       {"short.do", Bytes(143359), 0},
	    {"text.nib", Bytes(232960, 'a'), 0},     {"garbage.woz", Bytes(4096, 0x57), 0},
	};
	TemporaryDirectory directory;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.file_name);
		// Starts from 0 because the call adds platforms to what is already there; a refused file
		// must then leave it at 0.
		TP::IntType platforms = 0;
		const auto media =
		    Analyser::Static::GetMediaAndPlatforms(directory.write(test.file_name, test.contents).string(), platforms);
		EXPECT_EQ(media.disks.size(), test.disks);
		EXPECT_EQ(platforms, test.disks ? TP::IntType(TP::DiskII) : 0u);
	}

	// The whole path: a DOS 3.3 image gets an Apple II target.
	const auto targets = Analyser::Static::GetTargets(directory.write("boot.do", dsk_booting({0x60})).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(verdict_of(targets), Verdict::AppleII16);
}
