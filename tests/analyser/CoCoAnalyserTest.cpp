/*
 * Checks how the Colour Computer analyser turns media into a machine and the text typed to start
 * it. CoCoDisk images and CoCoTapes blocks are written to a temporary directory and reopened
 * through the disk and tape formats, while one malformed disk is built directly from MFM sectors.
 * Some tests look at the resulting Target, others at what read_directory, has_boot_track and
 * read_blocks return on the way to it. The last two read one tape by two routes, from its stored
 * form and pulse by pulse, and need both to find the same blocks.
 */
#include "analyser/static/StaticAnalyser.hpp"
#include "analyser/static/coco/StaticAnalyser.hpp"
#include "analyser/static/coco/Target.hpp"

#include "storage/disk/DiskImage.hpp"
#include "storage/disk/formats/CoCoDSK.hpp"
#include "storage/tape/BudgetedTape.hpp"
#include "storage/tape/formats/CoCoCAS.hpp"
#include "storage/tape/formats/MSXCAS.hpp"

#include "ByteStrings.hpp"
#include "TemporaryDirectory.hpp"
#include "storage/disk/DiskFixtures.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/tape/CoCoTapes.hpp"
#include "storage/tape/MSXCASFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace Analyser::Static;
using ROMVersion = TandyCoCo::Target::ROMVersion;

namespace {

using Bytes = std::vector<uint8_t>;

// A 35-track Disk BASIC disk; sector s of track t is at t x 4608 + (s - 1) x 256.
struct CoCoDisk {
	// All zeros, 161,280 bytes. A zero first byte marks a free directory record, so an untouched
	// disk reads as a valid directory with no files.
	Bytes bytes = Bytes(35 * 4608, 0);
	// Index of the next 32-byte directory record. Tests may move it by hand to leave a gap or to
	// write beyond the end marker.
	size_t next_entry = 0;

	// Tracks count from 0 but sectors from 1: sector(17, 3), the first of the directory, is at 17
	// x 4608 + 2 x 256 = 78,848. The pointer goes straight into bytes, so resizing that vector
	// invalidates it.
	uint8_t *sector(int track, int number) { return &bytes[size_t(track) * 4608 + size_t(number - 1) * 256]; }

	// Writes one record at next_entry, eight to a sector from sector 3 of track 17: entry 9 goes
	// in sector 4 at offset 32. The name must fit the 11 bytes of name and extension, since its
	// length isn't checked.
	void add_file(const char *name, uint8_t type) {
		uint8_t *const record = sector(17, 3 + int(next_entry / 8)) + (next_entry % 8) * 32;
		// Names and extensions are padded with spaces, not zeros, which is why the expected
		// commands and names below carry trailing spaces.
		std::memset(record, ' ', 11);
		std::memcpy(record, name, std::strlen(name));
		record[11] = type;
		// The entry's own index serves as its first granule, so a reader that mixes up records
		// gives a number that doesn't match.
		record[13] = uint8_t(next_entry);
		// The low byte of the big-endian count of bytes in the last sector. Byte 14, the high one,
		// stays 0, so the count reads as 0x80.
		record[15] = 0x80;
		++next_entry;
	}
	// The directory ends at the first record whose first byte is 0xFF.
	void end_directory() { sector(17, 3 + int(next_entry / 8))[(next_entry % 8) * 32] = 0xff; }
};

} // namespace

TEST(CoCoAnalyser, CommandFromTapeAndDisk) {
	using CoCoTapes::block, CoCoTapes::name_block;
	TemporaryDirectory directory;
	// Numbers the files so that each image has its own name in the shared directory; several are
	// open at once in the table of cases.
	int files = 0;
	const auto disk = [&](const CoCoDisk &contents) {
		return std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CoCoDSK>>(
		    directory.write("disk" + std::to_string(files++) + ".dsk", contents.bytes).string());
	};
	const auto tape = [&](const Bytes &bytes) {
		return std::make_shared<Storage::Tape::CoCoCAS>(
		    directory.write("tape" + std::to_string(files++) + ".cas", bytes).string());
	};

	// A BASIC program (type 0) beside data (type 1): the data file mustn't make the choice of
	// program ambiguous.
	CoCoDisk hello;
	hello.add_file("HELLO", 0);
	hello.add_file("DATA", 1);
	hello.end_directory();

	// With two BASIC programs there's no single one to run, and the machine code file mustn't be
	// picked in their place, so DIR is expected.
	CoCoDisk crowded;
	crowded.add_file("ONE", 0);
	crowded.add_file("TWO", 0);
	crowded.add_file("GAME", 2);
	crowded.end_directory();

	CoCoDisk machine_code;
	machine_code.add_file("GAME", 2);
	machine_code.add_file("SCORES", 1);
	// Its type is 0, so if the name were accepted this would be the disk's one BASIC program and
	// RUN would be expected instead of LOADM.
	machine_code.add_file("\x80\x81", 0); // Not a name anyone types.
	machine_code.end_directory();

	CoCoDisk bootable = hello;
	// "OS" at the start of track 34 marks a boot track. The directory still holds HELLO, so this
	// also shows that DOS is preferred to RUN.
	std::memcpy(bootable.sector(34, 1), "OS", 2);

	// A disk that ends before its directory track.
	CoCoDisk unreadable = hello;
	// The directory's track 17 starts at exactly 17 x 4608 = 78,336, so the image keeps tracks 0
	// to 16 whole and nothing of the directory.
	unreadable.bytes.resize(17 * 4608);

	const auto basic_tape = tape(name_block("PROGRAM", 0) + block(0x01, {1, 2, 3}) + block(0xff, {}));
	// The name block comes second, so the analyser has to search past a block of another type
	// rather than judge the tape by its first.
	const auto binary_tape = tape(block(0x01, {9}) + name_block("BINARY", 2) + block(0xff, {}));

	struct Case {
		const char *name;
		Media media;
		bool has_disk_drive;
		ROMVersion rom;
		std::wstring command;
	};
	// Media lists disks first and tapes second. With both present, a bootable disk adds DOS after
	// the tape's command, while a disk with a program to run replaces that command altogether.
	// Only the bootable disks ask for ROM version 1.1 or above, as DOS isn't a command of earlier
	// Disk BASIC.
	const std::vector<Case> cases = {
	    {"a BASIC program on tape", {{}, {basic_tape}}, false, ROMVersion::Any, L"CLOAD:RUN\n"},
	    {"machine code on tape, after another block", {{}, {binary_tape}}, false, ROMVersion::Any, L"CLOADM:EXEC\n"},
	    {"a tape with no name block", {{}, {tape(block(0x01, {1}))}}, false, ROMVersion::Any, L""},
	    {"one BASIC program and a data file", {{disk(hello)}}, true, ROMVersion::Any, L"RUN\"HELLO   \n"},
	    {"two BASIC programs and machine code", {{disk(crowded)}}, true, ROMVersion::Any, L"DIR\n"},
	    {"machine code alone", {{disk(machine_code)}}, true, ROMVersion::Any, L"LOADM\"GAME    \":EXEC\n"},
	    {"a bootable disk", {{disk(bootable)}}, true, ROMVersion::V11OrAbove, L"DOS\n"},
	    {"a bootable disk and a tape",
	     {{disk(bootable)}, {basic_tape}},
	     true,
	     ROMVersion::V11OrAbove,
	     L"CLOAD:RUN\nDOS\n"},
	    {"a disk's program replaces the tape's",
	     {{disk(hello)}, {basic_tape}},
	     true,
	     ROMVersion::Any,
	     L"RUN\"HELLO   \n"},
	    {"an unreadable directory", {{disk(unreadable)}}, true, ROMVersion::Any, L"DIR\n"},
	    {"an empty disk", {{disk(CoCoDisk{})}}, true, ROMVersion::Any, L"DIR\n"},
	};
	for(const auto &test : cases) {
		const auto targets = TandyCoCo::GetTargets(test.media, "", TargetPlatform::CoCo, true);
		ASSERT_EQ(targets.size(), 1u) << test.name;
		const auto *const target = dynamic_cast<const TandyCoCo::Target *>(targets[0].get());
		ASSERT_TRUE(target) << test.name;
		EXPECT_EQ(target->load_command, test.command) << test.name;
		EXPECT_EQ(target->has_disk_drive, test.has_disk_drive) << test.name;
		EXPECT_EQ(target->rom_version, test.rom) << test.name;
		EXPECT_EQ(target->model, TandyCoCo::Target::Model::TandyCoCo) << test.name;
		// These compare shared pointers, so the target has to carry the very objects it was given,
		// not reopened copies.
		EXPECT_EQ(target->media.tapes, test.media.tapes) << test.name;
		EXPECT_EQ(target->media.disks, test.media.disks) << test.name;
	}
}

TEST(CoCoAnalyser, DirectoryEntries) {
	TemporaryDirectory directory;
	CoCoDisk contents;
	contents.add_file("FIRST", 0);
	// Entry 0 is FIRST and entries 1 to 8 stay zero, so SECOND is the second record of sector 4.
	// Stopping at the first free record would miss it.
	contents.next_entry = 9; // A free entry in the first sector is skipped; the second sector is read.
	contents.add_file("SECOND", 2);
	contents.end_directory();
	// end_directory() marks record 10 without moving on. Without this step UNSEEN would overwrite
	// the marker and be a legitimate third entry.
	++contents.next_entry;
	contents.add_file("UNSEEN", 0); // After the end.

	const auto disk = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::CoCoDSK>>(
	    directory.write("disk.dsk", contents.bytes).string());
	const auto entries = TandyCoCo::read_directory(disk);
	ASSERT_TRUE(entries);
	ASSERT_EQ(entries->size(), 2u);
	EXPECT_EQ((*entries)[0].name, "FIRST   ");
	EXPECT_EQ((*entries)[0].extension, "   ");
	EXPECT_EQ((*entries)[1].name, "SECOND  ");
	EXPECT_EQ((*entries)[1].type, 2);
	// add_file() stored the record's index here, so 9 shows that the entry came from where it was
	// written and not from its place in the result.
	EXPECT_EQ((*entries)[1].first_granule, 9);
	EXPECT_EQ((*entries)[1].last_sector_bytes, 0x80);
	EXPECT_FALSE(TandyCoCo::has_boot_track(disk));
}

TEST(CoCoAnalyser, CASFilesAreFoundByExtension) {
	using CoCoTapes::block, CoCoTapes::name_block;
	TemporaryDirectory directory;
	// Goes through the general GetTargets, so the extension, the tape format and the CoCo analyser
	// all have to take part.
	const auto targets = GetTargets(directory.write("game.cas", name_block("GAME", 2) + block(0xff, {})).string());
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(targets[0]->machine, Analyser::Machine::CoCo);
	EXPECT_EQ(dynamic_cast<const TandyCoCo::Target &>(*targets[0]).load_command, L"CLOADM:EXEC\n");
	// A hundred bytes of 0x55 hold no block, and with no media accepted there's no target, unlike
	// the direct calls above, which give one even with no command to type.
	EXPECT_TRUE(GetTargets(directory.write("noise.cas", Bytes(100, 0x55)).string()).empty());
}

TEST(CoCoAnalyser, ShortDirectorySectorsAreNotReadPastTheirEnd) {
	// A directory track whose third sector holds 128 bytes: the directory can't be read.
	std::vector<Storage::Encodings::MFM::Sector> sectors;
	for(uint8_t number = 1; number <= 18; number++) {
		auto &sector = sectors.emplace_back();
		sector.address = {17, 0, number};
		// Size code 0 means 128 bytes and 1 means 256. Sector 3 is the first the directory needs,
		// so a reader expecting eight 32-byte records would run off its end after four.
		sector.size = number == 3 ? 0 : 1;
		// The filler 0x41 is neither 0 nor 0xFF, so every record looks used and nothing ends the
		// directory early.
		sector.samples.emplace_back(size_t(128) << sector.size, 0x41);
	}
	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	disk->tracks[Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(17))] =
	    Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);

	EXPECT_FALSE(TandyCoCo::read_directory(disk));
	const auto targets = TandyCoCo::GetTargets(Media{{disk}}, "", TargetPlatform::CoCo, true);
	ASSERT_EQ(targets.size(), 1u);
	EXPECT_EQ(dynamic_cast<const TandyCoCo::Target &>(*targets[0]).load_command, L"DIR\n");
}

TEST(CoCoAnalyser, CASBlocksReadFromBytesMatchThoseReadFromPulses) {
	using CoCoTapes::block, CoCoTapes::name_block;
	// Every block, in order, read from a ".cas" file's bytes and from its pulses, over the whole tape and
	// with budgets that end it anywhere: before the first pulse, on odd pulses, mid-block, on a block's
	// last pulse, on the silence after it.
	TemporaryDirectory directory;
	// A fixed seed gives the same noise on each run, as the standard defines this generator's
	// sequence exactly.
	std::mt19937 random(1982);
	Bytes noise(60000);
	for(auto &byte : noise)
		byte = uint8_t(random());

	struct Case {
		const char *name;
		Bytes file;
	};
	const std::vector<Case> cases = {
	    {"program", name_block("GAME", 2) + block(0x01, Bytes(255, 0xa5)) + block(0xff, {})},
	    {"empty and short blocks", block(0x00, {}) + block(0x00, {1, 2, 3}) + name_block("NEXT", 0)},
	    {"noise", noise},
	    {"noise around blocks", noise + name_block("X", 0) + noise + block(0x01, {1, 2, 3})},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto tape = std::make_shared<Storage::Tape::CoCoCAS>(directory.write("tape.cas", test.file).string());
		size_t played = 0;
		for(size_t index = 0; index < tape->block_count(); index++)
			played += Storage::Tape::CoCoCAS::LeaderLength + tape->block(index).size();
		// Each byte is 8 bits and each bit is one wave of two pulses, hence 16 pulses a byte. A
		// leader precedes each block and is counted with it.
		const uint64_t pulses = played * 16;
		const uint64_t first_block = (Storage::Tape::CoCoCAS::LeaderLength + tape->block(0).size()) * 16;

		// The first budget is far beyond the tape's length. 2401 is 150 whole bytes and one pulse,
		// so it stops inside a bit; first_block + 2403 does so after the first block. The values
		// around first_block and pulses catch a reader that is one pulse out at the end of a block
		// or of the tape.
		for(const uint64_t budget :
		    {uint64_t(1) << 24, uint64_t(0), uint64_t(1), uint64_t(2401), first_block - 1, first_block, first_block + 1,
		     first_block + 2403, pulses / 2 + 7, pulses - 1, pulses, pulses + 1, pulses + 2}) {
			SCOPED_TRACE(budget);
			std::vector<std::pair<uint8_t, Bytes>> from_bytes, from_pulses;
			TandyCoCo::read_blocks(tape, budget, [&](const TandyCoCo::Block &found) {
				from_bytes.emplace_back(found.type, found.data);
				// False asks for more blocks; the count checked below depends on the reader not
				// stopping here.
				return false;
			});
			Storage::Tape::BudgetedTape budgeted(tape, budget);
			TandyCoCo::read_blocks(*budgeted.serialiser(), [&](const TandyCoCo::Block &found) {
				from_pulses.emplace_back(found.type, found.data);
				return false;
			});
			EXPECT_EQ(from_bytes, from_pulses);
			// Comparing the two lists alone would pass if both readers lost the same blocks. With
			// the whole tape in budget, the number found must also match the format's own count.
			if(budget == uint64_t(1) << 24) {
				EXPECT_EQ(from_bytes.size(), tape->block_count());
			}
		}
	}
}

TEST(CoCoAnalyser, MSXRecordingsHoldNoBlocks) {
	using CoCoTapes::block, CoCoTapes::name_block;
	// An MSX tape whose files carry a Colour Computer tape's bytes, as data and as a block of its own. Its
	// pulses are all of the lengths it declares, and none of those is a 0 bit's: read pulse by pulse, as
	// from any other tape, it gives no block, which is what reading it as an MSX recording answers at once.
	TemporaryDirectory directory;
	const Bytes coco = name_block("GAME", 2) + block(0x01, Bytes(200, 0x00)) + block(0xff, {});
	const auto file = MSXCASFixtures::binary_file("ONE", 0x9000, coco, 0x9000) + MSXCASFixtures::block(coco) +
	                  MSXCASFixtures::ascii_file("TWO", std::string(coco.begin(), coco.end()));
	const auto tape = std::make_shared<Storage::Tape::MSXCAS>(directory.write("tape.cas", file).string());

	const auto &lengths = Storage::Tape::MSXCAS::PulseLengths;
	const auto serialiser = tape->serialiser();
	uint64_t pulses = 0;
	while(!serialiser->is_at_end()) {
		const auto length = serialiser->get_next_pulse().length;
		ASSERT_NE(std::find(lengths.begin(), lengths.end(), length), lengths.end()) << pulses;
		++pulses;
	}
	// A pulse asked for after the end must have a declared length too, because the budget of
	// pulses + 1 below takes in that one.
	EXPECT_NE(std::find(lengths.begin(), lengths.end(), serialiser->get_next_pulse().length), lengths.end());
	// An MSX byte is 11 bits with its start and stop bits, each at least two pulses, so 22 pulses
	// a byte is a lower bound. Passing it shows that the loop played real data.
	EXPECT_GT(pulses, coco.size() * 22);

	size_t from_pulses = 0, from_tape = 0;
	Storage::Tape::BudgetedTape budgeted(tape, pulses + 1);
	TandyCoCo::read_blocks(*budgeted.serialiser(), [&](const TandyCoCo::Block &) {
		++from_pulses;
		return false;
	});
	TandyCoCo::read_blocks(tape, pulses + 1, [&](const TandyCoCo::Block &) {
		++from_tape;
		return false;
	});
	EXPECT_EQ(from_pulses, 0u);
	EXPECT_EQ(from_tape, 0u);
}
