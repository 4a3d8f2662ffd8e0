#include "components/8272/i8272.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"

#include "storage/disk/DiskFixtures.hpp"
#include "utility/Log.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace i8272Test {

namespace {

using namespace Storage::Encodings::MFM;
using Storage::Disk::HeadPosition;
using Storage::Disk::Track;
using Bytes = std::vector<uint8_t>;

constexpr int ClockRate = 8'000'000;
constexpr int64_t Revolution = ClockRate / 5;
constexpr int64_t Millisecond = 8000;

// Command bytes; MFM is bit 6 of the first.
constexpr uint8_t ReadData = 0x46, ReadDeletedData = 0x4c, WriteData = 0x45, ReadID = 0x4a, FormatTrack = 0x4d;
constexpr uint8_t Specify = 0x03, SenseDriveStatus = 0x04, Recalibrate = 0x07, SenseInterrupt = 0x08, Seek = 0x0f;
constexpr uint8_t Skip = 0x20;

// A controller with double-sided drives; with one, it is selected for good, as in the Amstrad machines.
class Controller : public Intel::i8272::i8272 {
public:
	explicit Controller(Intel::i8272::BusHandler &bus, int drives = 1) : i8272(bus, Cycles(ClockRate)) {
		for(int c = 0; c < drives; c++)
			emplace_drive(ClockRate, 300, 2);
		set_drive(1);
	}

protected:
	void select_drive(int number) override {
		if(drive_count() > 1) set_drive(1 << number);
	}
};

Bytes contents_of(uint8_t sector, size_t length) {
	Bytes data(length);
	for(size_t c = 0; c < length; c++)
		data[c] = uint8_t(sector * 7 + c * 3);
	return data;
}

// A sector of 128 << size bytes whose contents derive from its number.
Sector sector(uint8_t track, uint8_t number, uint8_t size = 2) {
	Sector result;
	result.address = {track, 0, number};
	result.size = size;
	result.samples.push_back(contents_of(number, size_t(128) << size));
	return result;
}

// Sectors 0xC1 to 0xC9 of a data-format track.
std::vector<Sector> data_track(uint8_t track) {
	std::vector<Sector> sectors;
	for(uint8_t number = 0xc1; number <= 0xc9; number++)
		sectors.push_back(sector(track, number));
	return sectors;
}

struct Outcome {
	Bytes data;   // bytes the host took during execution
	Bytes result; // the result phase
	size_t written = 0;
};

struct TrackLayout {
	int track;
	Density density;
	std::vector<Sector> sectors;
};

// The controller, a disk and a host that polls the main status register the way a Z80 driver does.
struct Rig {
	explicit Rig(const std::vector<TrackLayout> &tracks = {{0, Density::Double, data_track(0)}}) {
		for(const auto &layout : tracks) {
			disk->tracks[Track::Address(0, HeadPosition(layout.track))] =
			    TrackWithSectors(layout.density, layout.sectors);
		}
		fdc.get_drive().set_disk(disk);
		fdc.get_drive().set_motor_on(true);
		run(Revolution * 3); // up to speed and ready
	}

	void run(int64_t cycles) {
		for(; cycles > 0; cycles -= 32)
			fdc.run_for(Cycles(32));
	}

	uint8_t status() { return fdc.read(0); }

	void send(const Bytes &command) {
		for(const uint8_t byte : command) {
			int64_t waited = 0;
			while((status() & (RQM | DIO)) != RQM) {
				run(32);
				ASSERT_LT(waited += 32, Revolution) << "the controller never asked for a command byte";
			}
			fdc.write(1, byte);
		}
	}

	// Runs a command to its end: takes data bytes the controller offers (unless the host is asleep),
	// supplies `to_write` when it asks, and reads the result phase.
	Outcome execute(const Bytes &command, const Bytes &to_write = {}, bool host_reads = true) {
		send(command);
		Outcome outcome;
		for(int64_t time = 0; time < Revolution * 6; time += 32) {
			run(32);
			const uint8_t s = status();
			if(!(s & RQM)) continue;
			if(s & DIO) {
				if(s & EXM) {
					if(host_reads) outcome.data.push_back(fdc.read(1));
					continue;
				}
				while((status() & (RQM | DIO)) == (RQM | DIO))
					outcome.result.push_back(fdc.read(1));
				return outcome;
			}
			if(s & EXM) {
				if(outcome.written < to_write.size()) fdc.write(1, to_write[outcome.written++]);
				continue;
			}
			if(!(s & CB)) return outcome; // back to waiting for a command, with no result
		}
		ADD_FAILURE() << "the command never finished";
		return outcome;
	}

	Bytes read_sectors(uint8_t cylinder, uint8_t first, uint8_t last, Bytes *result = nullptr,
	                   uint8_t code = ReadData) {
		auto outcome = execute({code, 0, cylinder, 0, first, 2, last, 0x2a, 0xff});
		if(result) *result = outcome.result;
		return outcome.data;
	}

	static constexpr uint8_t RQM = 0x80, DIO = 0x40, EXM = 0x20, CB = 0x10;

	Intel::i8272::BusHandler bus;
	Controller fdc{bus};
	std::shared_ptr<DiskFixtures::MemoryDisk> disk = std::make_shared<DiskFixtures::MemoryDisk>();
};

Bytes concatenated(uint8_t first, uint8_t last) {
	Bytes all;
	for(int number = first; number <= last; number++) {
		const auto part = contents_of(uint8_t(number), 512);
		all.insert(all.end(), part.begin(), part.end());
	}
	return all;
}

} // namespace

TEST(i8272, CommandBytesAreTakenUntilTheCommandIsWhole) {
	Rig rig;
	const Bytes command = {ReadID, 0};
	EXPECT_EQ(rig.status(), Rig::RQM);
	rig.fdc.write(1, command[0]);
	EXPECT_EQ(rig.status() & (Rig::RQM | Rig::CB), Rig::RQM);
	rig.fdc.write(1, command[1]);
	EXPECT_EQ(rig.status() & Rig::RQM, 0);
	EXPECT_NE(rig.status() & Rig::CB, 0);
}

TEST(i8272, UnrecognisedAndScanCommandsAnswerAsInvalid) {
	Rig rig;
	// Code 0 is a single byte; the scans take all nine of theirs first. Each answers 0x80 alone and
	// leaves the controller ready for the next command.
	for(const Bytes &command :
	    {Bytes{0x00}, Bytes{0x1f}, Bytes{0x51, 0, 0, 0, 0xc1, 2, 0xc9, 0x2a, 1},
	     Bytes{0x59, 0, 0, 0, 0xc1, 2, 0xc9, 0x2a, 1}, Bytes{0x5d, 0, 0, 0, 0xc1, 2, 0xc9, 0x2a, 1}}) {
		SCOPED_TRACE(int(command[0]));
		EXPECT_EQ(rig.execute(command).result, Bytes{0x80});
		EXPECT_EQ(rig.status(), Rig::RQM);
	}
	// Nothing was taken for a command: the next works.
	EXPECT_EQ(rig.execute({ReadID, 0}).result.size(), 7u);
}

TEST(i8272, RefusedCommandsAreLoggedAsWhatTheyAre) {
	std::vector<std::string> lines;
	Log::set_sink([&](Log::Priority, std::string_view text) { lines.emplace_back(text); });
	Rig rig;
	rig.execute({0x51, 0, 0, 0, 0xc1, 2, 0xc9, 0x2a, 1});
	rig.execute({0x00});
	Log::set_sink({});
	EXPECT_EQ(lines, (std::vector<std::string>{
	                     "[unimplemented] i8272: scan command 51 answered as invalid",
	                     "[unusual] i8272: command 00 is none the controller knows; answered as invalid",
	                 }));
}

TEST(i8272, SeekRunsInTheBackgroundUntilItsInterruptIsSensed) {
	Rig rig;
	rig.execute({Specify, 0xdf, 0x03}); // 3 ms steps

	// Nothing has finished yet.
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, Bytes{0x80});

	rig.execute({Seek, 0, 10});
	EXPECT_EQ(rig.status() & 0x0f, 0x01); // drive 0 seeking
	rig.run(Millisecond * 15);
	EXPECT_GT(rig.fdc.get_drive().get_head_position(), HeadPosition(3));
	EXPECT_LT(rig.fdc.get_drive().get_head_position(), HeadPosition(10));
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, Bytes{0x80});

	rig.run(Millisecond * 20);
	EXPECT_EQ(rig.fdc.get_drive().get_head_position(), HeadPosition(10));
	EXPECT_EQ(rig.status() & 0x0f, 0x01); // still busy until sensed
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, (Bytes{0x20, 10}));
	EXPECT_EQ(rig.status() & 0x0f, 0);
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, Bytes{0x80});

	// Recalibrate steps out until the drive reports track zero.
	rig.execute({Recalibrate, 0});
	rig.run(Millisecond * 40);
	EXPECT_EQ(rig.fdc.get_drive().get_head_position(), HeadPosition(0));
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, (Bytes{0x20, 0}));

	// Sense drive status: two-sided, ready, track zero.
	EXPECT_EQ(rig.execute({SenseDriveStatus, 0}).result, Bytes{0x38});
}

TEST(i8272, ReadIDReportsAnIDFromTheTrack) {
	Rig rig;
	const auto result = rig.execute({ReadID, 0}).result;
	ASSERT_EQ(result.size(), 7u);
	EXPECT_EQ(result[0], 0);
	EXPECT_EQ(result[1], 0);
	EXPECT_EQ(result[2], 0);
	EXPECT_EQ(result[3], 0);
	EXPECT_GE(result[5], 0xc1);
	EXPECT_LE(result[5], 0xc9);
	EXPECT_EQ(result[6], 2);
}

TEST(i8272, ReadDataRunsToTheEndOfTrackSector) {
	Rig rig;
	Bytes result;
	EXPECT_EQ(rig.read_sectors(0, 0xc1, 0xc9, &result), concatenated(0xc1, 0xc9));
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc9, 2}));

	EXPECT_EQ(rig.read_sectors(0, 0xc4, 0xc4, &result), concatenated(0xc4, 0xc4));
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc4, 2}));
}

TEST(i8272, WrittenSectorsReadBack) {
	Rig rig;
	Bytes replacement(1024);
	for(size_t c = 0; c < replacement.size(); c++)
		replacement[c] = uint8_t(c ^ 0x5a);

	const auto outcome = rig.execute({WriteData, 0, 0, 0, 0xc3, 2, 0xc4, 0x2a, 0xff}, replacement);
	EXPECT_EQ(outcome.written, replacement.size());
	EXPECT_EQ(outcome.result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc4, 2}));

	Bytes expected = concatenated(0xc1, 0xc2);
	expected.insert(expected.end(), replacement.begin(), replacement.end());
	const auto rest = concatenated(0xc5, 0xc9);
	expected.insert(expected.end(), rest.begin(), rest.end());
	EXPECT_EQ(rig.read_sectors(0, 0xc1, 0xc9), expected);
}

TEST(i8272, FormattedTrackReadsBack) {
	Rig rig;
	rig.execute({Seek, 0, 1});
	rig.run(Millisecond * 10);
	EXPECT_EQ(rig.execute({SenseInterrupt}).result, (Bytes{0x20, 1}));

	// Nine 512-byte sectors numbered 1 to 9, filled with 0xE5, as a CPC system format.
	Bytes ids;
	for(uint8_t number = 1; number <= 9; number++)
		ids.insert(ids.end(), {1, 0, number, 2});
	const auto outcome = rig.execute({FormatTrack, 0, 2, 9, 0x52, 0xe5}, ids);
	EXPECT_EQ(outcome.written, ids.size());
	EXPECT_EQ(outcome.result, (Bytes{0x00, 0x00, 0x00, 1, 0, 10, 2}));

	Bytes result;
	EXPECT_EQ(rig.read_sectors(1, 1, 9, &result), Bytes(9 * 512, 0xe5));
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 1, 0, 9, 2}));
}

TEST(i8272, DeletedDataIsSkippedOrFlagged) {
	auto sectors = data_track(0);
	sectors[1].is_deleted = true; // 0xC2
	Rig rig({{0, Density::Double, sectors}});

	// With SK the deleted sector is passed over.
	Bytes result;
	Bytes expected = concatenated(0xc1, 0xc1);
	const auto third = concatenated(0xc3, 0xc3);
	expected.insert(expected.end(), third.begin(), third.end());
	EXPECT_EQ(rig.read_sectors(0, 0xc1, 0xc3, &result, ReadData | Skip), expected);
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc3, 2}));

	// A skipped sector that is the last still ends the command.
	EXPECT_TRUE(rig.read_sectors(0, 0xc2, 0xc2, &result, ReadData | Skip).empty());
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc2, 2}));

	// Without it the sector is read, flagged with the control mark, and the command stops there.
	EXPECT_EQ(rig.read_sectors(0, 0xc1, 0xc3, &result), concatenated(0xc1, 0xc2));
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x40, 0, 0, 0xc2, 2}));

	// Read deleted data with SK passes over the ordinary sectors around it.
	EXPECT_EQ(rig.read_sectors(0, 0xc1, 0xc3, &result, ReadDeletedData | Skip), concatenated(0xc2, 0xc2));
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc3, 2}));
}

TEST(i8272, ErrorsEndWithAbnormalTerminationAndTheirCauses) {
	auto sectors = data_track(0);
	sectors[2].has_data_crc_error = true;   // 0xC3
	sectors[4].samples.clear();             // 0xC5: an ID with no data field
	sectors[5].has_header_crc_error = true; // 0xC6
	std::vector<Sector> no_ids;
	Rig rig({{0, Density::Double, sectors}, {1, Density::Double, no_ids}});

	struct Case {
		const char *name;
		Bytes command;
		Bytes status; // ST0, ST1, ST2
	};
	const Case cases[] = {
	    {"no such sector", {ReadData, 0, 0, 0, 0x42, 2, 0x42, 0x2a, 0xff}, {0x40, 0x04, 0x00}},
	    {"wrong cylinder in the ID", {ReadData, 0, 7, 0, 0xc1, 2, 0xc1, 0x2a, 0xff}, {0x40, 0x04, 0x00}},
	    {"bad data CRC", {ReadData, 0, 0, 0, 0xc3, 2, 0xc3, 0x2a, 0xff}, {0x40, 0x20, 0x20}},
	    {"no data mark", {ReadData, 0, 0, 0, 0xc5, 2, 0xc5, 0x2a, 0xff}, {0x40, 0x01, 0x01}},
	    {"bad ID CRC", {ReadData, 0, 0, 0, 0xc6, 2, 0xc6, 0x2a, 0xff}, {0x40, 0x20, 0x00}},
	    {"good read after errors", {ReadData, 0, 0, 0, 0xc4, 2, 0xc4, 0x2a, 0xff}, {0x00, 0x00, 0x00}},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto result = rig.execute(test.command).result;
		ASSERT_EQ(result.size(), 7u);
		EXPECT_EQ(Bytes(result.begin(), result.begin() + 3), test.status);
	}

	// A track with no ID fields: read ID finds no address mark.
	rig.execute({Seek, 0, 1});
	rig.run(Millisecond * 10);
	rig.execute({SenseInterrupt});
	const auto result = rig.execute({ReadID, 0}).result;
	ASSERT_EQ(result.size(), 7u);
	EXPECT_EQ(Bytes(result.begin(), result.begin() + 3), (Bytes{0x40, 0x01, 0x00}));
}

TEST(i8272, WriteProtectedDisksRefuseWritesAndFormats) {
	Rig rig;
	rig.disk->read_only = true;
	for(const Bytes &command :
	    {Bytes{WriteData, 0, 0, 0, 0xc1, 2, 0xc1, 0x2a, 0xff}, Bytes{FormatTrack, 0, 2, 9, 0x52, 0xe5}}) {
		const auto outcome = rig.execute(command, Bytes(512, 0));
		EXPECT_EQ(outcome.written, 0u);
		ASSERT_EQ(outcome.result.size(), 7u);
		EXPECT_EQ(Bytes(outcome.result.begin(), outcome.result.begin() + 3), (Bytes{0x40, 0x02, 0x00}));
	}
	EXPECT_EQ(rig.execute({SenseDriveStatus, 0}).result, Bytes{0x78});
	EXPECT_TRUE(rig.disk->stored_addresses.empty());
}

TEST(i8272, AHostThatFallsBehindGetsAnOverrun) {
	Rig rig;
	auto outcome = rig.execute({ReadData, 0, 0, 0, 0xc1, 2, 0xc1, 0x2a, 0xff}, {}, false);
	ASSERT_EQ(outcome.result.size(), 7u);
	EXPECT_EQ(Bytes(outcome.result.begin(), outcome.result.begin() + 3), (Bytes{0x40, 0x10, 0x00}));

	// A write whose data never comes.
	outcome = rig.execute({WriteData, 0, 0, 0, 0xc1, 2, 0xc1, 0x2a, 0xff});
	ASSERT_EQ(outcome.result.size(), 7u);
	EXPECT_EQ(Bytes(outcome.result.begin(), outcome.result.begin() + 3), (Bytes{0x40, 0x10, 0x00}));
}

TEST(i8272, ADriveThatIsNotReadyFailsAtOnce) {
	Rig rig;
	rig.fdc.get_drive().set_motor_on(false);
	rig.run(ClockRate * 3 / 2);
	const auto result = rig.execute({ReadData, 0, 0, 0, 0xc1, 2, 0xc1, 0x2a, 0xff}).result;
	ASSERT_EQ(result.size(), 7u);
	EXPECT_EQ(result[0], 0x48);
}

TEST(i8272, DeletedDataWrittenReadsBackAsDeleted) {
	Rig rig;
	const Bytes replacement(512, 0xd5);
	auto outcome = rig.execute({WriteData + 4, 0, 0, 0, 0xc5, 2, 0xc5, 0x2a, 0xff}, replacement); // write deleted
	EXPECT_EQ(outcome.result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc5, 2}));

	Bytes result;
	EXPECT_EQ(rig.read_sectors(0, 0xc5, 0xc5, &result, ReadDeletedData), replacement);
	EXPECT_EQ(result, (Bytes{0x00, 0x00, 0x00, 0, 0, 0xc5, 2}));
	EXPECT_EQ(rig.read_sectors(0, 0xc5, 0xc5, &result), replacement);
	EXPECT_EQ(result[2], 0x40);
}

TEST(i8272, ReadTrackTakesSectorsInTheirOrderOnTheDisk) {
	auto sectors = data_track(0);
	std::swap(sectors[0], sectors[8]); // 0xC9 first, 0xC1 last
	Rig rig({{0, Density::Double, sectors}});

	const auto outcome = rig.execute({0x42, 0, 0, 0, 0xc1, 2, 4, 0x2a, 0xff});
	Bytes expected = concatenated(0xc9, 0xc9);
	const auto rest = concatenated(0xc2, 0xc4);
	expected.insert(expected.end(), rest.begin(), rest.end());
	EXPECT_EQ(outcome.data, expected);
	ASSERT_EQ(outcome.result.size(), 7u);
	EXPECT_EQ(outcome.result[0], 0);
}

TEST(i8272, SingleDensityFollowsTheCommandsMFMBit) {
	std::vector<Sector> sectors;
	for(uint8_t number = 1; number <= 8; number++)
		sectors.push_back(sector(3, number, 1));
	Rig rig({{0, Density::Single, sectors}});

	// An MFM read finds nothing on an FM track.
	auto outcome = rig.execute({ReadID, 0});
	ASSERT_EQ(outcome.result.size(), 7u);
	EXPECT_EQ(outcome.result[1], 0x01);

	outcome = rig.execute({ReadID & ~0x40, 0});
	ASSERT_EQ(outcome.result.size(), 7u);
	EXPECT_EQ(outcome.result[0], 0);
	EXPECT_EQ(outcome.result[3], 3);

	outcome = rig.execute({ReadData & ~0x40, 0, 3, 0, 2, 1, 3, 0x0e, 0xff});
	Bytes expected = contents_of(2, 256);
	const auto third = contents_of(3, 256);
	expected.insert(expected.end(), third.begin(), third.end());
	EXPECT_EQ(outcome.data, expected);
	EXPECT_EQ(outcome.result, (Bytes{0x00, 0x00, 0x00, 3, 0, 3, 1}));
}

TEST(i8272, SeeksOnTwoDrivesProceedTogether) {
	Intel::i8272::BusHandler bus;
	Controller fdc(bus, 2);
	const auto send = [&fdc](const Bytes &command) {
		for(const uint8_t byte : command)
			fdc.write(1, byte);
	};
	const auto result = [&fdc] {
		Bytes bytes;
		while((fdc.read(0) & 0xc0) == 0xc0)
			bytes.push_back(fdc.read(1));
		return bytes;
	};

	send({Specify, 0xdf, 0x03});
	send({Seek, 0, 4});
	send({Seek, 1, 8});
	EXPECT_EQ(fdc.read(0) & 0x0f, 0x03);
	for(int c = 0; c < 30 * 8000; c += 100)
		fdc.run_for(Cycles(100));
	EXPECT_EQ(fdc.get_drive(0).get_head_position(), HeadPosition(4));
	EXPECT_EQ(fdc.get_drive(1).get_head_position(), HeadPosition(8));

	send({SenseInterrupt});
	EXPECT_EQ(result(), (Bytes{0x20, 4}));
	EXPECT_EQ(fdc.read(0) & 0x0f, 0x02);
	send({SenseInterrupt});
	EXPECT_EQ(result(), (Bytes{0x21, 8}));
	EXPECT_EQ(fdc.read(0) & 0x0f, 0x00);
}

TEST(i8272, AnIdleControllerAsksForNoClocking) {
	Rig rig;
	rig.execute({ReadID, 0});
	EXPECT_NE(rig.fdc.get_clocking_preference(), ClockingHint::Preference::None);

	// Once the head has unloaded and the disk has stopped there is nothing left to run.
	rig.fdc.get_drive().set_motor_on(false);
	rig.run(ClockRate * 3 / 2);
	EXPECT_EQ(rig.fdc.get_clocking_preference(), ClockingHint::Preference::None);

	rig.execute({Seek, 0, 2});
	EXPECT_EQ(rig.fdc.get_clocking_preference(), ClockingHint::Preference::JustInTime);
}

} // namespace i8272Test
