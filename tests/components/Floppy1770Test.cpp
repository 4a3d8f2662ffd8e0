#include "components/AcornFloppy/Floppy1770.hpp"
#include "storage/disk/DiskImage.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/SSD.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/disk/DiskFixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace Floppy1770Test {

namespace {

using namespace Storage::Encodings::MFM;
using Storage::Disk::HeadPosition;
using Storage::Disk::Track;
using Bytes = std::vector<uint8_t>;

constexpr int64_t Revolution = 8'000'000 / 5;
constexpr int64_t HostStep = 32;

Sector sector(uint8_t track, uint8_t side, uint8_t number, uint8_t fill) {
	Sector result;
	result.address = {track, side, number};
	result.size = 1;
	result.samples.emplace_back(256, fill);
	return result;
}

std::shared_ptr<DiskFixtures::MemoryDisk>
disk_with(const std::map<int, std::pair<Density, std::vector<Sector>>> &sides) {
	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	for(const auto &[head, layout] : sides) {
		disk->tracks[Track::Address(head, HeadPosition(0))] = TrackWithSectors(layout.first, layout.second);
	}
	return disk;
}

struct Outcome {
	Bytes data;
	uint8_t status = 0;
};

// The interface and a host that polls it the way the disc filing system's byte loop does.
struct Host {
	Acorn::Floppy::Floppy1770 fdc;

	void run(int64_t cycles) {
		for(; cycles > 0; cycles -= HostStep)
			fdc.run_for(Cycles(HostStep));
	}

	// Runs a command to INTRQ, moving bytes on each DRQ; a read stops itself with a force interrupt once
	// `length` bytes have come, as a filing system does at the end of a multi-sector transfer.
	Outcome execute(uint8_t command, const Bytes &to_write = {}, size_t length = 0) {
		Outcome outcome;
		const bool writes = (command & 0xe0) == 0xa0;
		size_t written = 0;
		fdc.write(0, command);
		for(int64_t time = 0; time < 12 * Revolution; time += HostStep) {
			run(HostStep);
			if(fdc.get_data_request_line()) {
				if(writes && written < to_write.size()) fdc.write(3, to_write[written++]);
				if(!writes) {
					outcome.data.push_back(fdc.read(3));
					if(outcome.data.size() == length) fdc.write(0, 0xd0);
				}
			}
			if(fdc.get_interrupt_request_line()) {
				outcome.status = fdc.read(0);
				return outcome;
			}
		}
		ADD_FAILURE() << "command " << std::hex << int(command) << " never finished";
		return outcome;
	}
};

} // namespace

TEST(Floppy1770, ControlRegisterSelectsDriveSideAndDensity) {
	Host host;
	// Drive 0: an MFM disk whose sides say which they are; drive 1: an FM disk.
	host.fdc.set_disk(
	    disk_with({{0, {Density::Double, {sector(0, 0, 1, 0xa0)}}}, {1, {Density::Double, {sector(0, 1, 1, 0xa1)}}}}),
	    0);
	host.fdc.set_disk(disk_with({{0, {Density::Single, {sector(0, 0, 7, 0xb0)}}}}), 1);

	struct Case {
		uint8_t control;
		Bytes id; // track, side, sector, size; empty: no ID found
	};
	const Case cases[] = {
	    {0x21, {0, 0, 1, 1}}, // drive 0, side 0, MFM; the high bits do nothing
	    {0x25, {0, 1, 1, 1}}, // only the side changes
	    {0x2d, {}},           // FM: nothing on an MFM disk
	    {0x2a, {0, 0, 7, 1}}, // drive 1, side 0, FM
	    {0x03, {0, 0, 1, 1}}, // both select bits: drive 0
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.control));
		host.fdc.set_control_register(test.control);
		const auto outcome = host.execute(0xc0); // read address, spinning up first
		if(test.id.empty()) {
			EXPECT_EQ(outcome.status & 0x10, 0x10);
		} else {
			ASSERT_EQ(outcome.data.size(), 6u);
			EXPECT_EQ(Bytes(outcome.data.begin(), outcome.data.begin() + 4), test.id);
			EXPECT_EQ(outcome.status & 0x1c, 0);
		}
	}
}

TEST(Floppy1770, TheMotorOutputReachesOnlyTheSelectedDrive) {
	Host host;
	host.fdc.set_control_register(0x02);
	host.execute(0x00); // restore, spinning up
	EXPECT_TRUE(host.fdc.get_drive(1).get_motor_on());
	EXPECT_FALSE(host.fdc.get_drive(0).get_motor_on());

	// Nine index holes after the command the motor goes off again.
	host.run(10 * Revolution);
	EXPECT_FALSE(host.fdc.get_drive(1).get_motor_on());
}

TEST(Floppy1770, FindDiskAnswersTheLastDriveHoldingTheFile) {
	struct NamedDisk : DiskFixtures::MemoryDisk {
		explicit NamedDisk(std::string name) : name(std::move(name)) {}
		bool represents(const std::string &file) override { return file == name; }
		std::string name;
	};
	Host host;
	const auto first = std::make_shared<NamedDisk>("games.ssd");
	const auto second = std::make_shared<NamedDisk>("games.ssd");

	EXPECT_EQ(host.fdc.find_disk("games.ssd"), nullptr);
	host.fdc.set_disk(first, 0);
	EXPECT_EQ(host.fdc.find_disk("games.ssd"), first.get());
	host.fdc.set_disk(second, 1);
	EXPECT_EQ(host.fdc.find_disk("games.ssd"), second.get());
	EXPECT_EQ(host.fdc.find_disk("other.ssd"), nullptr);

	host.fdc.set_disk(nullptr, 1);
	host.fdc.set_disk(second, 2); // no third drive: ignored
	EXPECT_EQ(host.fdc.find_disk("games.ssd"), first.get());
}

TEST(Floppy1770, DrivesReportThemselvesByNumberWithMotorLights) {
	struct Observer : Activity::Observer {
		std::vector<std::string> drives, leds;
		std::map<std::string, bool> lit;
		void register_drive(std::string_view name) override { drives.emplace_back(name); }
		void register_led(std::string_view name, uint8_t) override { leds.emplace_back(name); }
		void set_led_status(std::string_view name, bool is_lit) override { lit[std::string(name)] = is_lit; }
	} observer;

	Host host;
	host.fdc.set_activity_observer(&observer);
	EXPECT_EQ(observer.drives, (std::vector<std::string>{"Drive 1", "Drive 2"}));
	EXPECT_EQ(observer.leds, observer.drives);

	host.fdc.set_disk(std::make_shared<DiskFixtures::MemoryDisk>(), 1);
	host.fdc.set_control_register(0x02);
	host.execute(0x08);
	EXPECT_TRUE(observer.lit["Drive 2"]);
	EXPECT_FALSE(observer.lit["Drive 1"]);
}

// A disc image read back sector by sector through the interface as a filing system would, then a
// sector written and the image checked on disk.
TEST(Floppy1770, AnSSDImageReadsBackAndTakesAWrite) {
	constexpr int Tracks = 5;
	constexpr size_t TrackBytes = 2560;
	TemporaryDirectory folder;
	Bytes original(Tracks * TrackBytes);
	for(size_t c = 0; c < original.size(); c++)
		original[c] = uint8_t((c * 7) ^ (c >> 8) ^ (c >> 11));
	const auto path = folder.write("disc.ssd", original).string();

	Host host;
	auto disk = std::make_shared<Storage::Disk::DiskImageHolder<Storage::Disk::SSD>>(path);
	host.fdc.set_disk(disk, 0);
	host.fdc.set_control_register(0x09); // drive 0, FM
	EXPECT_EQ(host.fdc.find_disk(path), disk.get());

	for(uint8_t track = 0; track < Tracks; track++) {
		SCOPED_TRACE(int(track));
		host.fdc.write(3, track);
		EXPECT_EQ(host.execute(0x14).status & 0x18, 0); // seek with verify
		host.fdc.write(2, 0);
		const auto outcome = host.execute(0x90, {}, TrackBytes); // read sectors
		EXPECT_EQ(outcome.data,
		          Bytes(original.begin() + track * TrackBytes, original.begin() + (track + 1) * TrackBytes));
	}

	// Track 2, sector 5.
	const Bytes replacement(256, 0x6b);
	host.fdc.write(3, 2);
	host.execute(0x10);
	host.fdc.write(2, 5);
	EXPECT_EQ(host.execute(0xa0, replacement).status & 0x5c, 0);

	host.fdc.set_disk(nullptr, 0);
	disk.reset(); // waits for the write-back
	Bytes expected = original;
	std::copy(replacement.begin(), replacement.end(), expected.begin() + 2 * TrackBytes + 5 * 256);
	EXPECT_TRUE(TemporaryDirectory::read(path) == expected);
}

} // namespace Floppy1770Test
