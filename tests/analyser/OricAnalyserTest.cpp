/*
 * Checks how tapes and disks are turned into an Oric configuration: which ROM, which disk
 * interface and which load command. The first test builds small media files and hands them to the
 * Oric analyser in varying combinations. The second feeds a synthesised tape signal to the file
 * reader beneath it, and the last goes through the general entry point, starting from a file on
 * disk. Programs on tape sway the choice of ROM, but a recognised disk overrides them.
 */
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/oric/StaticAnalyser.hpp"
#include "analyser/static/oric/Tape.hpp"
#include "analyser/static/oric/Target.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/OricMFMDSK.hpp"
#include "storage/tape/formats/OricTAP.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/OricMFMImages.hpp"
#include "storage/tape/OricTapes.hpp"

#include <gtest/gtest.h>

using namespace Analyser::Static;
using namespace OricTapes;
using ROM = Oric::Target::ROM;
using DiskInterface = Oric::Target::DiskInterface;

namespace {

using Bytes = std::vector<uint8_t>;

// Machine code written for BASIC 1.0: it calls the 1.0 ROM and writes 1.0's work area.
const Bytes basic10_code = {0x20, 0xca, 0xc3, 0x8d, 0x28, 0x02, 0x8d, 0x30, 0x02, 0x60};
// And for 1.1.
const Bytes basic11_code = {0x20, 0xc6, 0xc3, 0x8d, 0x44, 0x02, 0x60};
// Code that touches nothing outside itself scores the same against both.
const Bytes neutral_code = {0xa9, 0x00, 0x60};

const Bytes microdisc_signature = {0x00, 0x00, 0xff, 0x00, 0xd0, 0x9f, 0xd0, 0x9f, 0x02, 0xb9, 0x01, 0x00,
                                   0xff, 0x00, 0x00, 0xb9, 0xe4, 0xb9, 0x00, 0x00, 0xe6, 0x12, 0x00};

// A one-sided, one-track MFM_DISK image whose track 0 holds boot sector 1 and sector 2 as given.
Bytes disk_image(const Bytes &sector1, const Bytes &sector2) {
	Bytes image = OricMFMImages::image(1, 1, 1);
	// Sectors are brought to exactly 256 bytes, so callers give only the bytes that matter; an
	// empty list becomes a sector of nothing but 0xea.
	const auto pad = [](Bytes bytes) {
		bytes.resize(256, 0xea);
		return bytes;
	};
	const auto record = OricMFMImages::track_record({{0, 0, 1, 1, pad(sector1)}, {0, 0, 2, 1, pad(sector2)}});
	// The track record goes in after the image's 256-byte header. std::copy checks no bounds, so
	// the image made above must already have room for the whole record.
	std::copy(record.begin(), record.end(), image.begin() + 256);
	return image;
}

} // namespace

TEST(OricAnalyser, ROMDiskInterfaceAndCommand) {
	TemporaryDirectory directory;
	// Shared by both builders below, so no two media get the same file name and none overwrites a
	// file that an earlier object was opened from.
	int files = 0;
	const auto tape = [&](const Bytes &bytes) {
		return std::make_shared<Storage::Tape::OricTAP>(
		    directory.write("tape" + std::to_string(files++) + ".tap", bytes).string());
	};
	const auto disk = [&](const Bytes &sector1, const Bytes &sector2) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::OricMFMDSK>>(
		    directory.write("disk" + std::to_string(files++) + ".dsk", disk_image(sector1, sector2)).string());
	};
	const auto concatenated = [](std::initializer_list<Bytes> parts) {
		Bytes result;
		for(const auto &part : parts)
			result.insert(result.end(), part.begin(), part.end());
		return result;
	};

	// The two bytes after the name state the types: 0x00, 0x80 is read back as BASIC data with a
	// BASIC launch, and 0x80, 0xc7 as machine code for both. The load address and the data follow.
	const auto basic_tape = tape(tap_file("HELLO", 0x00, 0x80, 0x0501, {1, 2, 3, 4}));
	const auto basic10_tape = tape(tap_file("GAME", 0x80, 0xc7, 0x0600, basic10_code));
	// One program for each ROM, and one that leans neither way: 1.1 wins the tie.
	const auto mixed_tape =
	    tape(concatenated({tap_file("A", 0x80, 0xc7, 0x0600, basic10_code),
	                       tap_file("B", 0x80, 0xc7, 0x0600, basic11_code), tap_file("C", 0x00, 0x00, 0x0500, {1})}));
	const auto neutral_tape =
	    tape(concatenated({tap_file("A", 0x80, 0xc7, 0x0600, neutral_code), tap_file("B", 0x00, 0x00, 0x0500, {1})}));

	// Boot sectors run at 0x0400: the Jasmin's registers are at 0x03F4, the BD-500's at 0x0310.
	const auto microdisc = disk({}, microdisc_signature);
	// Addresses are stored low byte first, so 0xf8, 0x03 is 0x03F8 and 0xfc, 0x03 is 0x03FC, both
	// among the Jasmin's registers. Two such accesses identify the interface; `one_access` has
	// only the first and must not.
	const auto jasmin = disk({0x8d, 0xf8, 0x03, 0xad, 0xfc, 0x03, 0x60}, {});
	const auto bd500 = disk({0x8d, 0x10, 0x03, 0xee, 0x14, 0x03, 0x60}, {});
	const auto one_access = disk({0x8d, 0xf8, 0x03, 0x60}, {});
	const auto unknown = disk({0x60}, {1, 2, 3});

	// When `has_target` is false, the analyser must return nothing and the remaining expectations
	// are ignored. `disks` lists what the target should keep, which can be fewer than were
	// offered.
	struct Case {
		const char *name;
		Media media;
		bool has_target;
		ROM rom;
		DiskInterface interface;
		std::wstring command;
		std::vector<std::shared_ptr<Storage::Disk::Disk>> disks;
	};
	// Tape programs vote one by one. In "equal scores vote 1.1", the neutral program votes for 1.1
	// and the other for 1.0, and the 1:1 tie goes to 1.1; if equal scores cast no vote, 1.0 would
	// win. A load command is expected only when there is a tape, even beside a disk. With several
	// disks the last recognised one sets the interface, and unrecognised ones are dropped from the
	// media.
	const std::vector<Case> cases = {
	    {"BASIC only", {{}, {basic_tape}}, true, ROM::BASIC11, DiskInterface::None, L"CLOAD\"\"\n", {}},
	    {"machine code for BASIC 1.0",
	     {{}, {basic10_tape}},
	     true,
	     ROM::BASIC10,
	     DiskInterface::None,
	     L"CLOAD\"\"\n",
	     {}},
	    {"one vote each", {{}, {mixed_tape}}, true, ROM::BASIC11, DiskInterface::None, L"CLOAD\"\"\n", {}},
	    {"equal scores vote 1.1",
	     {{}, {neutral_tape, basic10_tape}},
	     true,
	     ROM::BASIC11,
	     DiskInterface::None,
	     L"CLOAD\"\"\n",
	     {}},
	    {"a Microdisc disk outvotes the tape",
	     {{microdisc}, {basic10_tape}},
	     true,
	     ROM::BASIC11,
	     DiskInterface::Microdisc,
	     L"CLOAD\"\"\n",
	     {microdisc}},
	    {"a Jasmin disk", {{jasmin}}, true, ROM::BASIC11, DiskInterface::Jasmin, L"", {jasmin}},
	    {"a BD-500 disk", {{bd500}}, true, ROM::BASIC10, DiskInterface::BD500, L"", {bd500}},
	    {"a later disk decides",
	     {{unknown, jasmin, microdisc}},
	     true,
	     ROM::BASIC11,
	     DiskInterface::Microdisc,
	     L"",
	     {jasmin, microdisc}},
	    {"a single access is no Jasmin", {{one_access}}, false, ROM::BASIC11, DiskInterface::None, L"", {}},
	    {"an unrecognised disk", {{unknown}}, false, ROM::BASIC11, DiskInterface::None, L"", {}},
	};
	for(const auto &test : cases) {
		const auto targets = Oric::GetTargets(test.media, "", TargetPlatform::Oric, true);
		// Fatal on purpose, because the first target is dereferenced below.
		ASSERT_EQ(targets.size(), test.has_target ? 1u : 0u) << test.name;
		if(!test.has_target) continue;
		const auto *const target = dynamic_cast<const Oric::Target *>(targets[0].get());
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->rom, test.rom) << test.name;
		EXPECT_EQ(target->disk_interface, test.interface) << test.name;
		// Booting from a Jasmin needs its own flag, which must be set for that interface and for
		// no other.
		EXPECT_EQ(target->autoboot_jasmin, test.interface == DiskInterface::Jasmin) << test.name;
		EXPECT_EQ(target->processor, Oric::Target::Processor::MOS6502) << test.name;
		EXPECT_EQ(target->load_command, test.command) << test.name;
		EXPECT_EQ(target->media.tapes, test.media.tapes) << test.name;
		EXPECT_EQ(target->media.disks, test.disks) << test.name;
	}
}

TEST(OricAnalyser, FilesOnATape) {
	// A slow file, a header that states a negative length, a fast file, and a file whose last byte is
	// the last thing on the tape.
	Signal signal;
	// Puts one file on the signal. The first three bytes of the .tap form give way to four 0x16
	// bytes in the chosen speed, and eight cycles separate the file from the next.
	const auto add_file = [&](const Bytes &bytes, bool fast) {
		for(int c = 0; c < 4; c++)
			signal.byte(0x16, fast);
		for(const uint8_t byte : Bytes(bytes.begin() + 3, bytes.end()))
			signal.byte(byte, fast);
		for(int c = 0; c < 8; c++)
			signal.cycle(1);
	};
	add_file(tap_file("SLOW", 0x00, 0x80, 0x0500, {1, 2, 3}), false);
	Bytes backwards = tap_file("BACKWARDS", 0x80, 0xc7, 0x0600, {1});
	// Offsets 8 and 9 hold the end address, high byte first. The end is inclusive, so the length
	// is 0x05FE - 0x0600 + 1 = -1.
	backwards[8] = 0x05; // The end address 0x05FE: a length of -1.
	backwards[9] = 0xfe;
	add_file(backwards, true);
	add_file(tap_file("A VERY LONG FILE NAME", 0x80, 0xc7, 0x1234, {9, 8, 7, 6}), true);
	add_file(tap_file("LAST", 0x00, 0x00, 0x0500, {5, 6}), true);
	// Each cycle is two pulses, so 8 * 2 removes the closing gap. Four more come off the last byte
	// itself, which leaves that file incomplete.
	signal.pulses.resize(signal.pulses.size() - 8 * 2 - 4);

	const auto tape = signal.tape();
	auto serialiser = tape->serialiser();
	const auto files = Oric::GetFiles(*serialiser);
	// "BACKWARDS" and "LAST" yield no file, yet the bad header must not stop the reader from
	// finding the long-named file after it.
	ASSERT_EQ(files.size(), 2u);

	EXPECT_EQ(files[0].name, "SLOW");
	EXPECT_EQ(files[0].data_type, Oric::File::ProgramType::BASIC);
	EXPECT_EQ(files[0].launch_type, Oric::File::ProgramType::BASIC);
	EXPECT_EQ(files[0].starting_address, 0x0500);
	// The last address used, not one past it: 0x0500 + 3 - 1.
	EXPECT_EQ(files[0].ending_address, 0x0502);
	EXPECT_EQ(files[0].data, (Bytes{1, 2, 3}));

	// At most sixteen characters of name; the rest is read as data.
	EXPECT_EQ(files[1].name, "A VERY LONG FILE");
	EXPECT_EQ(files[1].data_type, Oric::File::ProgramType::MachineCode);
	EXPECT_EQ(files[1].launch_type, Oric::File::ProgramType::MachineCode);
	EXPECT_EQ(files[1].starting_address, 0x1234);
	// The header promises four bytes, since four were given when the file was made. Reading starts
	// right after the sixteenth character, so the four are the rest of the name up to "M", and the
	// real data is never reached.
	EXPECT_EQ(files[1].data, (Bytes{' ', 'N', 'A', 'M'}));
}

TEST(OricAnalyser, TapeFilesAreFoundByExtension) {
	TemporaryDirectory directory;
	const auto targets =
	    GetTargets(directory.write("game.tap", tap_file("GAME", 0x80, 0xc7, 0x0600, basic10_code)).string());
	ASSERT_EQ(targets.size(), 1u);
	const auto *const target = dynamic_cast<const Oric::Target *>(targets[0].get());
	ASSERT_TRUE(target);
	EXPECT_EQ(target->rom, ROM::BASIC10);
	EXPECT_EQ(target->load_command, L"CLOAD\"\"\n");

	// Here the code has no closing return, so the two register accesses alone must be enough.
	const auto disk_targets =
	    GetTargets(directory.write("jasmin.dsk", disk_image({0x8d, 0xf8, 0x03, 0xad, 0xfc, 0x03}, {})).string());
	ASSERT_EQ(disk_targets.size(), 1u);
	EXPECT_EQ(dynamic_cast<const Oric::Target &>(*disk_targets[0]).disk_interface, DiskInterface::Jasmin);
}
