#include "components/1770/WD1770.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Constants.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"

#include "storage/disk/DiskFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace WD1770Test {

namespace {

using namespace Storage::Encodings::MFM;
using Storage::Disk::HeadPosition;
using Storage::Disk::Track;
using Bytes = std::vector<uint8_t>;
using WD::WD1770;

constexpr int ClockRate = 8'000'000;
constexpr int64_t Revolution = ClockRate / 5;
constexpr int64_t Millisecond = 8000;
constexpr int64_t HostStep = 32; // how often the host polls, in controller cycles

// Status bits; what 0x02, 0x04, 0x10, 0x20 and 0x80 mean depends on the command's class and the chip.
constexpr uint8_t Busy = 0x01, IndexPulse = 0x02, LostData = 0x04, TrackZero = 0x04, CRCError = 0x08,
                  RecordNotFound = 0x10, SeekError = 0x10, RecordType = 0x20, SpinUp = 0x20, HeadLoaded = 0x20,
                  WriteProtect = 0x40, MotorOn = 0x80, NotReady = 0x80;
constexpr uint8_t Errors = 0x7c; // the type II and III error bits

// Commands with the 1770's motor-on flag (bit 3) set, so that no spin-up is waited for.
constexpr uint8_t Restore = 0x08, Seek = 0x18, StepIn = 0x48, StepOut = 0x68, Step = 0x28, Verify = 0x04,
                  UpdateTrack = 0x10;
constexpr uint8_t ReadSector = 0x88, ReadSectors = 0x98, WriteSector = 0xa8, WriteSectors = 0xb8, ReadAddress = 0xc8,
                  ReadTrack = 0xe8, WriteTrack = 0xf8;

// A controller with one double-sided drive, wired as machines wire it: the motor-on output runs the
// drive's motor, and (unless a test says otherwise) the head loads as soon as it is asked to.
class Controller : public WD1770, public WD1770::Delegate {
public:
	explicit Controller(Personality personality, int clock_rate = ClockRate) : WD1770(personality, clock_rate) {
		emplace_drive(clock_rate, 300, 2);
		set_drive(1);
		set_delegate(this);
	}
	using WD1770::set_is_double_density;

	struct Output {
		int64_t time;
		bool interrupt_request, data_request;
	};
	std::vector<Output> outputs;
	std::vector<bool> motor_outputs, head_load_requests;
	bool head_follows_request = true;
	int64_t now = 0;

	// A DMA channel, as the Atari ST has, takes each byte the moment DRQ rises.
	bool dma = false;
	Bytes dma_bytes;
	std::function<void()> on_interrupt;

	void wd1770_did_change_output(WD1770 *) override {
		outputs.push_back({now, get_interrupt_request_line(), get_data_request_line()});
		if(dma && get_data_request_line()) dma_bytes.push_back(read(3));
		if(on_interrupt && get_interrupt_request_line()) on_interrupt();
	}

	std::vector<int64_t> data_request_times() const {
		std::vector<int64_t> times;
		bool previous = false;
		for(const auto &output : outputs) {
			if(output.data_request && !previous) times.push_back(output.time);
			previous = output.data_request;
		}
		return times;
	}

protected:
	void set_motor_on(bool on) override {
		motor_outputs.push_back(on);
		get_drive().set_motor_on(on);
	}
	void set_head_load_request(bool load) override {
		head_load_requests.push_back(load);
		if(head_follows_request) set_head_loaded(load);
	}
};

Bytes contents_of(uint8_t number, size_t length) {
	Bytes data(length);
	for(size_t c = 0; c < length; c++)
		data[c] = uint8_t(number * 11 + c * 3);
	return data;
}

Sector sector(uint8_t track, uint8_t number, uint8_t size = 1, uint8_t side = 0) {
	Sector result;
	result.address = {track, side, number};
	result.size = size;
	result.samples.push_back(contents_of(number, size_t(128) << (size & 3)));
	return result;
}

// Sectors 1 to `count` in order.
std::vector<Sector> sectors(uint8_t track, int count = 9, uint8_t size = 1, uint8_t side = 0) {
	std::vector<Sector> result;
	for(int number = 1; number <= count; number++)
		result.push_back(sector(track, uint8_t(number), size, side));
	return result;
}

// One revolution of MFM cells made by `contents`, the rest filled with gap bytes.
std::shared_ptr<Track> encoded_track(const std::function<void(Encoder &)> &contents) {
	Storage::Disk::PCMSegment segment;
	segment.length_of_a_bit = Storage::Time(1, 1);
	auto encoder = GetMFMEncoder(segment.data);
	contents(*encoder);
	while(segment.data.size() < 100'000)
		encoder->add_byte(0x4e);
	return std::make_shared<Storage::Disk::PCMTrack>(segment);
}

int64_t interrupt_time(const Controller &fdc) {
	for(const auto &output : fdc.outputs) {
		if(output.interrupt_request) return output.time;
	}
	return -1;
}

Bytes concatenated(uint8_t first, uint8_t last, size_t length = 256) {
	Bytes all;
	for(int number = first; number <= last; number++) {
		const auto part = contents_of(uint8_t(number), length);
		all.insert(all.end(), part.begin(), part.end());
	}
	return all;
}

struct Layout {
	int head, track;
	Density density;
	std::vector<Sector> sectors;
};

struct Outcome {
	Bytes data; // bytes taken from the data register
	uint8_t status = 0;
	int64_t duration = 0; // from the command's write to INTRQ
	size_t written = 0;
};

// A controller with a disk in its drive, already turning, and a host that polls DRQ and INTRQ the way
// a processor's driver loop does.
struct Rig {
	explicit Rig(WD1770::Personality personality = WD1770::P1770,
	             const std::vector<Layout> &layouts = {{0, 0, Density::Double, sectors(0)}})
	    : fdc(personality) {
		for(const auto &layout : layouts) {
			disk->tracks[Track::Address(layout.head, HeadPosition(layout.track))] =
			    TrackWithSectors(layout.density, layout.sectors);
		}
		fdc.set_is_double_density(layouts.empty() || layouts[0].density != Density::Single);
		fdc.get_drive().set_disk(disk);
		fdc.get_drive().set_motor_on(true);
		run(Revolution * 2); // up to speed and ready
		fdc.read(0);
		fdc.outputs.clear();
	}

	void run(int64_t cycles) {
		for(; cycles > 0; cycles -= HostStep) {
			fdc.run_for(Cycles(HostStep));
			fdc.now += HostStep;
		}
	}

	// Runs until `condition` holds, counting the index holes that pass; -1 if it never does.
	int index_holes_until(const std::function<bool()> &condition, int64_t limit = 20 * Revolution) {
		int holes = 0;
		bool pulse = fdc.get_drive().get_index_pulse();
		for(int64_t time = 0; time < limit; time += HostStep) {
			if(condition()) return holes;
			run(HostStep);
			const bool now = fdc.get_drive().get_index_pulse();
			holes += now && !pulse;
			pulse = now;
		}
		return -1;
	}

	// Puts a track on the disk and has the drive see it.
	void set_track(int head, int track, std::shared_ptr<Track> contents) {
		disk->tracks[Track::Address(head, HeadPosition(track))] = std::move(contents);
		fdc.get_drive().set_disk(disk);
	}

	void move_head_to(int track) { fdc.get_drive().step(HeadPosition(track) - fdc.get_drive().get_head_position()); }

	// Writes the command, then plays the host until INTRQ: takes every byte offered (unless asleep),
	// supplies `to_write` and then `fill` while asked, and reads the status at the end.
	Outcome execute(uint8_t command, const Bytes &to_write = {}, bool host_awake = true,
	                std::optional<uint8_t> fill = std::nullopt, int64_t limit = Revolution * 12) {
		Outcome outcome;
		const int64_t start = fdc.now;
		const bool writes = (command & 0xe0) == 0xa0 || (command & 0xf0) == 0xf0;
		fdc.write(0, command);
		while(fdc.now - start < limit) {
			run(HostStep);
			if(host_awake && fdc.get_data_request_line()) {
				if(!writes) {
					outcome.data.push_back(fdc.read(3));
				} else if(outcome.written < to_write.size()) {
					fdc.write(3, to_write[outcome.written++]);
				} else if(fill) {
					fdc.write(3, *fill);
				}
			}
			if(fdc.get_interrupt_request_line()) {
				outcome.duration = fdc.now - start;
				outcome.status = fdc.read(0);
				return outcome;
			}
		}
		ADD_FAILURE() << "command " << std::hex << int(command) << " never finished";
		outcome.status = fdc.read(0);
		return outcome;
	}

	Outcome read_sector(uint8_t track, uint8_t number, uint8_t command = ReadSector) {
		fdc.write(1, track);
		fdc.write(2, number);
		return execute(command);
	}

	Controller fdc;
	std::shared_ptr<DiskFixtures::MemoryDisk> disk = std::make_shared<DiskFixtures::MemoryDisk>();
};

} // namespace

// MARK: - Registers and outputs.

// Every chip powers up idle with neither output set, so a machine's first access finds no interrupt
// that no command raised; INTRQ rises only at the end of a command, and reading the status clears it.
TEST(WD1770, StartsIdleWithoutINTRQAndReadingStatusClearsIt) {
	for(const auto personality : {WD1770::P1770, WD1770::P1772, WD1770::P1773, WD1770::P1793}) {
		SCOPED_TRACE(int(personality));
		Controller fdc(personality);
		EXPECT_FALSE(fdc.get_interrupt_request_line());
		EXPECT_FALSE(fdc.get_data_request_line());
		EXPECT_EQ(fdc.read(0) & Busy, 0);
		fdc.run_for(Cycles(Revolution));
		EXPECT_FALSE(fdc.get_interrupt_request_line());
		EXPECT_TRUE(fdc.outputs.empty());
	}

	Controller fdc(WD1770::P1770);
	fdc.write(0, 0xd0);
	EXPECT_TRUE(fdc.get_interrupt_request_line());
	EXPECT_EQ(fdc.read(0) & Busy, 0);
	EXPECT_FALSE(fdc.get_interrupt_request_line());
	ASSERT_EQ(fdc.outputs.size(), 2u);
	EXPECT_FALSE(fdc.outputs[1].interrupt_request);

	// Only changes are reported.
	fdc.read(0);
	fdc.read(3);
	EXPECT_EQ(fdc.outputs.size(), 2u);

	// Registers by address & 3; the processor's whole address may be passed.
	fdc.write(0x101, 0x27);
	fdc.write(0x102, 0x09);
	fdc.write(0x103, 0xa5);
	EXPECT_EQ(fdc.read(1), 0x27);
	EXPECT_EQ(fdc.read(0x206), 0x09);
	EXPECT_EQ(fdc.read(7), 0xa5);
}

TEST(WD1770, ADelegateMayWriteTheNextCommandAsINTRQRises) {
	Rig rig;
	bool chained = false;
	rig.fdc.on_interrupt = [&] {
		if(chained) return;
		chained = true;
		rig.fdc.write(3, 3);
		rig.fdc.write(0, Seek);
	};
	rig.fdc.write(0, Restore); // at track 0 it ends at once, and the seek follows from the delegate
	rig.run(30 * Millisecond);
	EXPECT_TRUE(chained);
	EXPECT_EQ(rig.fdc.get_drive().get_head_position(), HeadPosition(3));
	EXPECT_EQ(rig.fdc.read(1), 3);
}

// MARK: - Type I.

TEST(WD1770, TypeOneCommandsMoveTheHeadAndTrackRegister) {
	struct Case {
		const char *name;
		int head;            // where the head starts
		uint8_t track, data; // registers before
		uint8_t command;
		int expected_head;
		uint8_t expected_track;
		int64_t expected_duration; // the step delays, 6 ms each
	};
	const Case cases[] = {
	    {"restore from track 5", 5, 5, 0, Restore, 0, 0, 5 * 6 * Millisecond},
	    {"restore at track 0: no pulse", 0, 17, 0, Restore, 0, 0, 0},
	    {"seek in", 2, 2, 9, Seek, 9, 9, 7 * 6 * Millisecond},
	    {"seek out", 9, 9, 3, Seek, 3, 3, 6 * 6 * Millisecond},
	    {"seek to where it is", 4, 4, 4, Seek, 4, 4, 0},
	    {"step in, updating", 3, 3, 0, StepIn | UpdateTrack, 4, 4, 6 * Millisecond},
	    {"step in", 3, 3, 0, StepIn, 4, 3, 6 * Millisecond},
	    {"step out, updating", 3, 3, 0, StepOut | UpdateTrack, 2, 2, 6 * Millisecond},
	    {"step repeats the last direction", 2, 2, 0, Step, 1, 2, 6 * Millisecond},
	    {"step out at track 0: register zeroed, no pulse", 0, 5, 0, StepOut | UpdateTrack, 0, 0, 0},
	    {"step out at track 0 without update: zeroed all the same", 0, 5, 0, StepOut, 0, 0, 0},
	};
	Rig rig;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		rig.move_head_to(test.head);
		rig.fdc.write(1, test.track);
		rig.fdc.write(3, test.data);
		const auto outcome = rig.execute(test.command);
		EXPECT_EQ(rig.fdc.get_drive().get_head_position(), HeadPosition(test.expected_head));
		EXPECT_EQ(rig.fdc.read(1), test.expected_track);
		EXPECT_EQ(outcome.duration, test.expected_duration == 0 ? HostStep : test.expected_duration);
		EXPECT_EQ(outcome.status & (Busy | TrackZero | SeekError | CRCError), test.expected_head ? 0 : TrackZero);
	}
}

TEST(WD1770, VerifyChecksTheTrackNumberOfAnID) {
	auto bad_ids = sectors(3);
	for(auto &s : bad_ids)
		s.has_header_crc_error = true;
	auto wrong_ids = sectors(7); // physically at track 4
	const std::vector<Layout> layouts = {
	    {0, 0, Density::Double, sectors(0)},
	    {0, 2, Density::Double, sectors(2)},
	    {0, 3, Density::Double, bad_ids},
	    {0, 4, Density::Double, wrong_ids},
	};

	struct Case {
		const char *name;
		uint8_t target;
		uint8_t expected_status;
		int64_t at_least, at_most; // time to INTRQ
	};
	const Case cases[] = {
	    {"seek to a formatted track", 2, 0, 0, Revolution},
	    {"IDs with bad CRCs", 3, SeekError | CRCError, 5 * Revolution, 6 * Revolution + 6 * Millisecond},
	    {"IDs of another track", 4, SeekError, 5 * Revolution, 6 * Revolution + 6 * Millisecond},
	    {"an unformatted track", 5, SeekError, 5 * Revolution, 6 * Revolution + 6 * Millisecond},
	    {"restore finds track 0", 0, TrackZero, 0, Revolution + 30 * Millisecond},
	};
	Rig rig(WD1770::P1770, layouts);
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		rig.fdc.write(3, test.target);
		const auto outcome = rig.execute((test.target ? Seek : Restore) | Verify);
		EXPECT_EQ(rig.fdc.read(1), test.target);
		EXPECT_EQ(outcome.status & (Busy | TrackZero | SeekError | CRCError), test.expected_status);
		EXPECT_GE(outcome.duration, test.at_least);
		EXPECT_LE(outcome.duration, test.at_most);
	}

	// Verify works in FM too.
	Rig fm(WD1770::P1770, {{0, 0, Density::Single, sectors(0)}, {0, 1, Density::Single, sectors(1)}});
	fm.fdc.write(3, 1);
	EXPECT_EQ(fm.execute(Seek | Verify).status & (SeekError | CRCError), 0);
}

// MARK: - Personalities.

TEST(WD1770, EachPersonalityHasItsOwnSteppingStatusAndSideCompare) {
	struct Variant {
		WD1770::Personality personality;
		std::array<int, 4> step_ms;
		bool drives_motor, requests_head_load, compares_side;
	};
	const Variant variants[] = {
	    {WD1770::P1770, {6, 12, 20, 30}, true, false, false},
	    {WD1770::P1772, {6, 12, 2, 3}, true, false, false},
	    {WD1770::P1773, {6, 12, 20, 30}, false, false, true},
	    {WD1770::P1793, {6, 12, 20, 30}, false, true, true},
	};
	for(const auto &variant : variants) {
		SCOPED_TRACE(int(variant.personality));
		// Side 0 of the disk carries IDs that say side 1.
		Rig rig(variant.personality, {{0, 0, Density::Double, sectors(0, 9, 1, 1)}});

		for(uint8_t rate = 0; rate < 4; rate++) {
			EXPECT_EQ(rig.execute(StepIn | rate).duration, variant.step_ms[rate] * Millisecond);
		}
		rig.execute(Restore);

		// Bit 7: the motor input on a 1770 or 1772; not-ready on the others. Bit 5 in type I: spin-up
		// done on a 1770 or 1772 (not after a command that skipped it); head loaded on the others.
		const uint8_t status = rig.fdc.read(0);
		EXPECT_EQ(status & 0x80, variant.drives_motor ? MotorOn : 0);
		EXPECT_EQ(status & 0x20, variant.requests_head_load ? HeadLoaded : 0);
		EXPECT_EQ(rig.fdc.motor_outputs.empty(), !variant.drives_motor);
		EXPECT_EQ(rig.fdc.head_load_requests.empty(), !variant.requests_head_load);

		// Bit 1 asks the 1773 and 1793 to compare the ID's side with bit 3; the others ignore both.
		const auto same_side = rig.read_sector(0, 3, ReadSector | 0x02);
		EXPECT_EQ(same_side.status & RecordNotFound, 0);
		EXPECT_EQ(same_side.data, contents_of(3, 256));
		const auto other_side = rig.read_sector(0, 3, 0x82);
		EXPECT_EQ(other_side.status & RecordNotFound, variant.compares_side ? RecordNotFound : 0);
		EXPECT_EQ(rig.read_sector(0, 3, 0x80).status & RecordNotFound, 0);

		// A drive that stops: the motor bit falls on a 1770 or 1772; not-ready rises on the others.
		rig.fdc.get_drive().set_motor_on(false);
		rig.run(ClockRate * 3 / 2);
		EXPECT_EQ(rig.fdc.read(0) & 0x80, variant.drives_motor ? 0 : NotReady);
	}
}

// The 1773 samples its ready input for the sector and track commands: with the drive not ready (no
// disk, or one not yet turning two revolutions) the command ends at once with INTRQ and the not-ready
// bit, as its datasheet has it. A 1770 has no ready input: it looks for its sector until five index
// holes have passed, which a turning drive without a disk still gives its controller. The seek commands
// go ahead regardless.
TEST(WD1770, SectorCommandsOnADriveThatIsNotReady) {
	enum class Drive { Empty, SpinningUp, Ready };
	struct Case {
		WD1770::Personality personality;
		Drive drive;
		uint8_t command;
		uint8_t status;            // what INTRQ leaves, busy and the not-ready bit included
		int64_t at_least, at_most; // time from the command to INTRQ
	};
	const Case cases[] = {
	    {WD1770::P1773, Drive::Empty, 0x80, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::Empty, 0xa0, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::Empty, 0xc0, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::Empty, 0xe0, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::Empty, 0xf0, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::SpinningUp, 0x80, NotReady, 0, HostStep},
	    {WD1770::P1773, Drive::Ready, 0x80, 0, 0, Revolution},
	    {WD1770::P1773, Drive::Empty, 0x00, NotReady | TrackZero | WriteProtect, 0, HostStep}, // restore
	    {WD1770::P1770, Drive::Empty, ReadSector, MotorOn | RecordNotFound, 4 * Revolution, 5 * Revolution + HostStep},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(testing::Message() << "personality " << int(test.personality) << ", drive " << int(test.drive)
		                                << ", command " << std::hex << int(test.command));
		Controller fdc(test.personality);
		fdc.set_is_double_density(true);
		auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
		disk->tracks[Track::Address(0, HeadPosition(0))] = TrackWithSectors(Density::Double, sectors(0));
		if(test.drive != Drive::Empty) fdc.get_drive().set_disk(disk);
		fdc.get_drive().set_motor_on(true);
		fdc.run_for(Cycles(test.drive == Drive::Ready ? 2 * Revolution : 1000));
		ASSERT_EQ(fdc.get_drive().get_is_ready(), test.drive == Drive::Ready);

		fdc.write(2, 1);
		fdc.write(0, test.command);
		int64_t time = 0;
		while(!fdc.get_interrupt_request_line() && time < 6 * Revolution) {
			if(fdc.get_data_request_line()) {
				const bool writes = (test.command & 0xe0) == 0xa0 || (test.command & 0xf0) == 0xf0;
				if(writes) {
					fdc.write(3, 0xe5);
				} else {
					fdc.read(3);
				}
			}
			fdc.run_for(Cycles(HostStep));
			time += HostStep;
		}
		ASSERT_TRUE(fdc.get_interrupt_request_line());
		EXPECT_GE(time, test.at_least);
		EXPECT_LE(time, test.at_most);
		EXPECT_EQ(fdc.read(0) & (Busy | Errors | NotReady), test.status);
		EXPECT_TRUE(disk->stored_addresses.empty());
	}
}

TEST(WD1770, MotorSpinsUpForSixIndexHolesAndStopsNineAfterTheCommand) {
	for(const auto personality : {WD1770::P1770, WD1770::P1772}) {
		SCOPED_TRACE(int(personality));
		Rig rig(personality);
		rig.fdc.get_drive().set_motor_on(false);
		rig.run(ClockRate * 3 / 2);
		ASSERT_EQ(rig.fdc.read(0) & MotorOn, 0);

		// Motor off and bit 3 clear: motor on, then six index holes before the restore.
		rig.fdc.motor_outputs.clear();
		const auto outcome = rig.execute(0x00);
		EXPECT_EQ(rig.fdc.motor_outputs, std::vector<bool>{true});
		EXPECT_GT(outcome.duration, 5 * Revolution);
		EXPECT_LE(outcome.duration, 6 * Revolution + HostStep);
		EXPECT_EQ(outcome.status & (MotorOn | SpinUp), MotorOn | SpinUp);

		// With the motor on, no wait.
		EXPECT_LT(rig.execute(0x00).duration, Millisecond);

		// The motor output falls at the ninth index hole after the command, and only then.
		EXPECT_EQ(rig.index_holes_until([&] { return rig.fdc.motor_outputs.size() > 2; }), 9);
		EXPECT_EQ(rig.fdc.motor_outputs, (std::vector<bool>{true, true, false}));
		rig.run(Revolution * 10);
		EXPECT_EQ(rig.fdc.motor_outputs.size(), 3u);
		EXPECT_EQ(rig.fdc.read(0) & MotorOn, 0);
	}
}

TEST(WD1770, SectorCommandsWithTheMotorFlagStartAStoppedMotor) {
	for(const uint8_t command : {ReadSector, ReadAddress}) {
		SCOPED_TRACE(int(command));
		Rig rig;
		rig.fdc.get_drive().set_motor_on(false);
		rig.run(ClockRate * 3 / 2);
		rig.fdc.write(2, 4);
		rig.fdc.motor_outputs.clear();

		// Bit 3 skips the spin-up wait, not the motor: the command runs at once on a turning disk.
		const auto outcome = rig.execute(command);
		EXPECT_EQ(rig.fdc.motor_outputs, std::vector<bool>{true});
		EXPECT_LT(outcome.duration, 2 * Revolution);
		EXPECT_EQ(outcome.status & (RecordNotFound | CRCError | LostData), 0);
		EXPECT_EQ(outcome.data.size(), command == ReadSector ? 256u : 6u);
	}
}

TEST(WD1770, The1793WaitsForItsHeadAndUnloadsItWhenIdle) {
	Rig rig(WD1770::P1793);
	rig.fdc.head_follows_request = false;
	rig.fdc.write(1, 0);
	rig.fdc.write(2, 2);
	rig.fdc.write(0, 0x80);
	rig.run(Revolution * 3);
	EXPECT_EQ(rig.fdc.head_load_requests, std::vector<bool>{true});
	EXPECT_TRUE(rig.fdc.data_request_times().empty()); // nothing read yet

	rig.fdc.set_head_loaded(true);
	Bytes data;
	for(int64_t time = 0; time < 2 * Revolution && !rig.fdc.get_interrupt_request_line(); time += HostStep) {
		rig.run(HostStep);
		if(rig.fdc.get_data_request_line()) data.push_back(rig.fdc.read(3));
	}
	EXPECT_EQ(data, contents_of(2, 256));

	// The request falls fifteen index holes after the command, while the chip is idle.
	EXPECT_EQ(rig.index_holes_until([&] { return rig.fdc.head_load_requests.size() > 1; }), 15);
	EXPECT_EQ(rig.fdc.head_load_requests, (std::vector<bool>{true, false}));
}

// MARK: - Type II.

TEST(WD1770, ReadSectorDeliversTheSectorAndItsMark) {
	auto mfm = sectors(0, 5, 1);
	mfm[1].is_deleted = true;
	mfm.push_back(sector(0, 6, 0)); // 128 bytes
	mfm.push_back(sector(0, 7, 3)); // 1024 bytes
	Rig rig(WD1770::P1770, {{0, 0, Density::Double, mfm}});

	struct Case {
		uint8_t sector;
		size_t length;
		uint8_t status;
	};
	const Case cases[] = {{1, 256, 0}, {2, 256, RecordType}, {6, 128, 0}, {7, 1024, 0}};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.sector));
		const auto outcome = rig.read_sector(0, test.sector);
		EXPECT_EQ(outcome.data, contents_of(test.sector, test.length));
		EXPECT_EQ(outcome.status & Errors, test.status);
	}

	// And in FM, at half the rate.
	Rig fm(WD1770::P1770, {{0, 0, Density::Single, sectors(0, 5, 1)}});
	EXPECT_EQ(fm.read_sector(0, 4).data, contents_of(4, 256));

	// Only the low two bits of the size code count: an ID of size 5 has 256 bytes of data.
	Rig odd(WD1770::P1770, {});
	const auto size_five = [](Encoder &encoder) {
		encoder.add_bytes(12, 0x00);
		encoder.add_ID_address_mark();
		for(const uint8_t byte : Bytes{0, 0, 1, 5})
			encoder.add_byte(byte);
		encoder.add_crc(false);
		encoder.add_bytes(22, 0x4e);
		encoder.add_bytes(12, 0x00);
		encoder.add_data_address_mark();
		for(const auto byte : contents_of(1, 256))
			encoder.add_byte(byte);
		encoder.add_crc(false);
	};
	odd.set_track(0, 0, encoded_track(size_five));
	const auto outcome = odd.read_sector(0, 1);
	EXPECT_EQ(outcome.data, contents_of(1, 256));
	EXPECT_EQ(outcome.status & Errors, 0);
}

// The data separator's window follows the clock the chip is given, so a board that clocks it other than
// at 8 MHz (the BD-500 at 9, for instance) reads its disks all the same; the step rates count that clock.
TEST(WD1770, ReadsAtTheClockItIsGiven) {
	for(const int clock_rate : {2'000'000, 8'000'000, 9'000'000, 16'000'000}) {
		for(const auto density : {Density::Single, Density::Double}) {
			SCOPED_TRACE(testing::Message() << clock_rate << " Hz, " << (density == Density::Double ? "MFM" : "FM"));
			Controller fdc(WD1770::P1770, clock_rate);
			fdc.set_is_double_density(density == Density::Double);
			auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
			disk->tracks[Track::Address(0, HeadPosition(0))] = TrackWithSectors(density, sectors(0));
			fdc.get_drive().set_disk(disk);
			fdc.get_drive().set_motor_on(true);
			const int64_t revolution = clock_rate / 5;

			fdc.write(2, 7);
			fdc.write(0, ReadSector);
			Bytes data;
			int64_t time = 0;
			for(; !fdc.get_interrupt_request_line() && time < 3 * revolution; time += 8) {
				fdc.run_for(Cycles(8));
				if(fdc.get_data_request_line()) data.push_back(fdc.read(3));
			}
			EXPECT_EQ(fdc.read(0) & (Busy | Errors), 0);
			EXPECT_EQ(data, contents_of(7, 256));

			// A step at rate 0 takes 48,000 of the chip's cycles: 6 ms at 8 MHz.
			fdc.write(0, StepIn);
			time = 0;
			for(; !fdc.get_interrupt_request_line(); time += 8)
				fdc.run_for(Cycles(8));
			EXPECT_EQ(time, 6 * Millisecond);
		}
	}
}

TEST(WD1770, MultipleSectorsRunOnUntilNoSectorIsFound) {
	Rig rig;
	const auto outcome = rig.read_sector(0, 3, ReadSectors);
	EXPECT_EQ(outcome.data, concatenated(3, 9));
	EXPECT_EQ(outcome.status & Errors, RecordNotFound);
	EXPECT_EQ(rig.fdc.read(2), 10);

	// The five index holes count from the start of the command.
	EXPECT_GT(outcome.duration, 4 * Revolution);
	EXPECT_LT(outcome.duration, 5 * Revolution + Revolution / 10);
}

TEST(WD1770, ReadErrorsAreReportedInTheStatus) {
	auto faulty = sectors(0);
	faulty[2].has_data_crc_error = true;   // 3
	faulty[4].has_header_crc_error = true; // 5
	faulty[6].samples.clear();             // 7: an ID with no data field
	Rig rig(WD1770::P1770, {{0, 0, Density::Double, faulty}});

	struct Case {
		const char *name;
		uint8_t track, sector;
		uint8_t status;
		int64_t at_least;
	};
	const Case cases[] = {
	    {"no such sector", 0, 12, RecordNotFound, 4 * Revolution},
	    {"another track's number", 1, 1, RecordNotFound, 4 * Revolution},
	    {"an ID without data is not given the next sector's data", 0, 7, RecordNotFound, 4 * Revolution},
	    {"data CRC", 0, 3, CRCError, 0},
	    {"a good sector clears it", 0, 8, 0, 0},
	    {"ID CRC: the search goes on", 0, 5, CRCError | RecordNotFound, 4 * Revolution},
	    {"an earlier CRC error stays while no ID matches", 0, 12, CRCError | RecordNotFound, 4 * Revolution},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		const auto outcome = rig.read_sector(test.track, test.sector);
		EXPECT_EQ(outcome.status & Errors, test.status);
		EXPECT_GE(outcome.duration, test.at_least);
		if(test.sector == 3) {
			EXPECT_EQ(outcome.data.size(), 256u);
		}
		if(test.sector == 7) {
			EXPECT_TRUE(outcome.data.empty());
		}
	}

	// A CRC error stays in the status until the next command matches an ID.
	rig.read_sector(0, 3);
	rig.fdc.write(2, 1);
	rig.fdc.write(0, ReadSector);
	rig.run(HostStep);
	EXPECT_EQ(rig.fdc.read(0) & (Busy | CRCError), Busy | CRCError);
}

TEST(WD1770, WrittenSectorsReadBack) {
	for(const auto density : {Density::Double, Density::Single}) {
		SCOPED_TRACE(int(density));
		Rig rig(WD1770::P1770, {{0, 0, density, sectors(0)}});

		Bytes replacement(512);
		for(size_t c = 0; c < replacement.size(); c++)
			replacement[c] = uint8_t(c ^ 0x5a);
		rig.fdc.write(1, 0);
		rig.fdc.write(2, 4);
		const auto outcome = rig.execute(WriteSectors, replacement);
		EXPECT_EQ(outcome.written, replacement.size());
		EXPECT_EQ(rig.fdc.read(2), 6); // on past 5, to a sector the host has no data for
		EXPECT_EQ(outcome.status & Errors, LostData);

		// Deleted data, then everything back.
		rig.fdc.write(2, 8);
		EXPECT_EQ(rig.execute(WriteSector | 1, Bytes(256, 0xd5)).status & Errors, 0);

		for(uint8_t number = 1; number <= 9; number++) {
			SCOPED_TRACE(int(number));
			const auto read = rig.read_sector(0, number);
			Bytes expected = contents_of(number, 256);
			if(number == 4 || number == 5)
				expected.assign(replacement.begin() + (number - 4) * 256, replacement.begin() + (number - 3) * 256);
			if(number == 8) expected.assign(256, 0xd5);
			EXPECT_EQ(read.data, expected);
			EXPECT_EQ(read.status & Errors, number == 8 ? RecordType : 0);
		}
	}
}

TEST(WD1770, AnFMWriteLaysDownGapMarkDataCRCAndAFillByte) {
	Rig rig(WD1770::P1770, {{0, 0, Density::Single, sectors(0, 5)}});
	rig.fdc.write(1, 0);
	rig.fdc.write(2, 2);
	const Bytes data(256, 0x3c);
	ASSERT_EQ(rig.execute(WriteSector, data).status & Errors, 0);

	// Six zeros, the data mark, the data, its CRC and 0xFF, cell for cell.
	CRC::CCITT crc;
	crc.add(DataAddressByte);
	crc.add(data);
	std::vector<uint16_t> expected(6, fm_cells(0x00));
	expected.push_back(FMDataAddressMark);
	expected.insert(expected.end(), data.size(), fm_cells(0x3c));
	expected.push_back(fm_cells(uint8_t(crc.get_value() >> 8)));
	expected.push_back(fm_cells(uint8_t(crc.get_value())));
	expected.push_back(fm_cells(0xff));

	std::vector<bool> expected_cells;
	for(const auto word : expected) {
		for(int bit = 15; bit >= 0; bit--)
			expected_cells.push_back((word >> bit) & 1);
	}
	const auto track = rig.disk->tracks.at(Track::Address(0, HeadPosition(0)));
	const auto cells = Storage::Disk::serialise_track(*track, Storage::Time(1, 50000)).data;
	EXPECT_NE(std::search(cells.begin(), cells.end(), expected_cells.begin(), expected_cells.end()), cells.end());
}

TEST(WD1770, WritesToAProtectedDiskOrNoDiskAreRefused) {
	for(const bool has_disk : {true, false}) {
		SCOPED_TRACE(has_disk);
		Rig rig;
		rig.disk->read_only = true;
		if(!has_disk) rig.fdc.get_drive().set_disk(nullptr);
		rig.fdc.write(2, 1);
		for(const uint8_t command : {WriteSector, WriteTrack}) {
			const auto outcome = rig.execute(command, Bytes(256, 0));
			EXPECT_EQ(outcome.status & Errors, WriteProtect);
			EXPECT_EQ(outcome.written, 0u);
		}
		EXPECT_NE(rig.execute(Restore).status & WriteProtect, 0); // the type I status shows the input
		EXPECT_TRUE(rig.disk->stored_addresses.empty());
	}
}

TEST(WD1770, AHostThatFallsBehindLosesData) {
	Rig rig;
	rig.fdc.write(1, 0);

	// No first byte: nothing is written.
	rig.fdc.write(2, 2);
	auto outcome = rig.execute(WriteSector);
	EXPECT_EQ(outcome.status & Errors, LostData);
	EXPECT_TRUE(rig.disk->stored_addresses.empty());
	EXPECT_FALSE(rig.fdc.get_drive().is_writing());

	// Bytes that stop coming: writing stops there.
	outcome = rig.execute(WriteSector, Bytes(100, 0x11));
	EXPECT_EQ(outcome.written, 100u);
	EXPECT_EQ(outcome.status & Errors, LostData);
	EXPECT_FALSE(rig.fdc.get_drive().is_writing());
	EXPECT_EQ(rig.read_sector(0, 2).status & CRCError, CRCError);

	// A read the host ignores runs to the end of the sector and says so.
	for(const uint8_t command : {ReadSector, ReadAddress, ReadTrack}) {
		SCOPED_TRACE(int(command));
		rig.fdc.write(2, 3);
		outcome = rig.execute(command, {}, false);
		EXPECT_EQ(outcome.status & LostData, LostData);
		rig.fdc.read(3);
	}
}

// MARK: - Type III.

TEST(WD1770, ReadAddressReturnsTheNextIDField) {
	auto track = sectors(5, 1, 2, 1); // one sector, numbered 1, side 1, 512 bytes, on physical track 0
	Rig rig(WD1770::P1770, {{0, 0, Density::Double, track}});
	rig.fdc.write(1, 0x27);
	rig.fdc.write(2, 0x33);

	const auto outcome = rig.execute(ReadAddress);
	ASSERT_EQ(outcome.data.size(), 6u);
	EXPECT_EQ(Bytes(outcome.data.begin(), outcome.data.begin() + 4), (Bytes{5, 1, 1, 2}));
	CRC::CCITT crc;
	crc.set_value(MFMPostSyncCRCValue);
	crc.add(IDAddressByte);
	crc.add(Bytes{5, 1, 1, 2});
	EXPECT_EQ(outcome.data[4], crc.get_value() >> 8);
	EXPECT_EQ(outcome.data[5], crc.get_value() & 0xff);
	EXPECT_EQ(outcome.status & Errors, 0);

	// The track number read lands in the sector register; the track register is untouched.
	EXPECT_EQ(rig.fdc.read(2), 5);
	EXPECT_EQ(rig.fdc.read(1), 0x27);

	// A bad ID CRC is reported after all six bytes; no ID at all after six index holes.
	track[0].has_header_crc_error = true;
	Rig bad(WD1770::P1770, {{0, 0, Density::Double, track}, {0, 1, Density::Double, {}}});
	auto result = bad.execute(ReadAddress);
	EXPECT_EQ(result.data.size(), 6u);
	EXPECT_EQ(result.status & Errors, CRCError);

	bad.move_head_to(1);
	result = bad.execute(ReadAddress);
	EXPECT_EQ(result.status & Errors, RecordNotFound);
	EXPECT_GT(result.duration, 5 * Revolution);
}

TEST(WD1770, ReadTrackRunsFromIndexHoleToIndexHole) {
	// Filled as a format leaves them: ordinary data can hold cell patterns that look like syncs at the
	// wrong phase, which throw the framing of read track (as on the chip, only marks realign it).
	auto track = sectors(0, 2);
	for(auto &s : track)
		s.samples[0].assign(256, 0xe5);
	Rig rig(WD1770::P1770, {{0, 0, Density::Double, track}});

	// A DMA host: around each sync the data separator can deliver bytes only a few cells apart.
	rig.fdc.dma = true;
	rig.fdc.write(0, ReadTrack);
	const auto start = rig.fdc.now;
	while(!rig.fdc.get_interrupt_request_line() && rig.fdc.now - start < 3 * Revolution)
		rig.run(HostStep);
	ASSERT_TRUE(rig.fdc.get_interrupt_request_line());
	EXPECT_EQ(rig.fdc.read(0) & Errors, 0);
	const auto &data = rig.fdc.dma_bytes;

	// A revolution's worth of bytes, from just after one index hole to the next.
	const auto requests = rig.fdc.data_request_times();
	ASSERT_FALSE(requests.empty());
	EXPECT_NEAR(double(interrupt_time(rig.fdc) - requests.front()), double(Revolution), double(Revolution) / 100);
	EXPECT_NEAR(double(data.size()), 6250.0, 40.0);

	// Marks as their bytes: the last 0xA1 sync before each mark (the first of the three can be taken
	// at the wrong phase), the ID field, then the data mark and the data.
	const Bytes id = {0xa1, 0xfe, 0, 0, 2, 1};
	const auto found = std::search(data.begin(), data.end(), id.begin(), id.end());
	ASSERT_NE(found, data.end());
	Bytes sector_data = {0xa1, 0xfb};
	sector_data.insert(sector_data.end(), 256, 0xe5);
	EXPECT_NE(std::search(found, data.end(), sector_data.begin(), sector_data.end()), data.end());
}

namespace {

// What formatting software hands write track: the IBM layout, with 0xF5–0xF7 for syncs and CRCs in MFM
// and the marks themselves in FM.
Bytes format_stream(Density density, uint8_t track, const std::vector<uint8_t> &numbers, uint8_t size, uint8_t fill) {
	const bool mfm = density != Density::Single;
	const auto add = [](Bytes &bytes, size_t count, uint8_t value) { bytes.insert(bytes.end(), count, value); };
	const uint8_t gap = mfm ? 0x4e : 0xff;
	Bytes stream;
	add(stream, mfm ? 60 : 40, gap);
	for(const auto number : numbers) {
		add(stream, mfm ? 12 : 6, 0x00);
		if(mfm) add(stream, 3, 0xf5);
		stream.insert(stream.end(), {0xfe, track, 0, number, size, 0xf7});
		add(stream, mfm ? 22 : 11, gap);
		add(stream, mfm ? 12 : 6, 0x00);
		if(mfm) add(stream, 3, 0xf5);
		stream.push_back(0xfb);
		add(stream, size_t(128) << size, fill);
		stream.push_back(0xf7);
		add(stream, mfm ? 24 : 12, gap);
	}
	return stream;
}

} // namespace

TEST(WD1770, FormattedTracksReadBack) {
	for(const auto density : {Density::Double, Density::Single}) {
		SCOPED_TRACE(int(density));
		// An unformatted disk.
		Rig rig(WD1770::P1770, {});
		rig.fdc.set_is_double_density(density != Density::Single);
		const bool mfm = density != Density::Single;

		// Two tracks with their sectors interleaved, each filled with its own byte.
		const std::vector<uint8_t> numbers =
		    mfm ? std::vector<uint8_t>{1, 6, 2, 7, 3, 8, 4, 9, 5} : std::vector<uint8_t>{1, 4, 2, 5, 3};
		for(uint8_t track = 0; track < 2; track++) {
			if(track) rig.execute(StepIn | UpdateTrack);
			const auto stream = format_stream(density, track, numbers, 1, uint8_t(0xe0 + track));
			const auto outcome = rig.execute(WriteTrack, stream, true, mfm ? 0x4e : 0xff);
			EXPECT_EQ(outcome.status & Errors, 0);
			EXPECT_EQ(outcome.written, stream.size());
			EXPECT_GT(outcome.duration, Revolution); // from the next index hole round to it again
			EXPECT_LT(outcome.duration, 2 * Revolution + Millisecond);
		}

		for(uint8_t track = 0; track < 2; track++) {
			SCOPED_TRACE(int(track));
			rig.fdc.write(3, track);
			EXPECT_EQ(rig.execute(Seek | Verify).status & (SeekError | CRCError), 0);

			const auto id = rig.execute(ReadAddress);
			EXPECT_EQ(id.status & Errors, 0);
			ASSERT_EQ(id.data.size(), 6u);
			EXPECT_EQ(id.data[0], track);

			const auto outcome = rig.read_sector(track, 1, ReadSectors);
			EXPECT_EQ(outcome.data, Bytes(numbers.size() * 256, uint8_t(0xe0 + track)));
			EXPECT_EQ(outcome.status & Errors, RecordNotFound);
		}
	}
}

// MARK: - Force interrupt.

TEST(WD1770, ForceInterruptEndsAnyCommand) {
	Rig rig;
	rig.fdc.write(2, 9);
	rig.fdc.write(0, ReadSector);
	rig.run(Revolution / 2);
	ASSERT_NE(rig.fdc.read(0) & Busy, 0);

	rig.fdc.write(0, 0xd0);
	EXPECT_TRUE(rig.fdc.get_interrupt_request_line());
	EXPECT_FALSE(rig.fdc.get_data_request_line());
	uint8_t status = rig.fdc.read(0);
	EXPECT_EQ(status & (Busy | SpinUp), 0);
	rig.run(Revolution * 2);
	EXPECT_FALSE(rig.fdc.get_data_request_line());

	// The type I layout: bit 1 follows the index pulse.
	bool saw_index = false;
	for(int64_t time = 0; time < Revolution; time += HostStep) {
		rig.run(HostStep);
		saw_index |= (rig.fdc.read(0) & IndexPulse) != 0;
	}
	EXPECT_TRUE(saw_index);

	// Idle, 0xD0 still raises INTRQ; a seek stopped part way leaves the head where it got to.
	rig.fdc.write(0, 0xd0);
	EXPECT_TRUE(rig.fdc.get_interrupt_request_line());
	rig.fdc.write(3, 40);
	rig.fdc.write(0, Seek | 3); // 30 ms a step
	rig.run(100 * Millisecond);
	rig.fdc.write(0, 0xd0);
	rig.run(200 * Millisecond);
	EXPECT_EQ(rig.fdc.get_drive().get_head_position(), HeadPosition(4));
	EXPECT_EQ(rig.fdc.read(1), 4);
}

TEST(WD1770, ForceInterruptDuringAWriteStopsTheDriveWriting) {
	Rig rig;
	rig.fdc.write(1, 0);
	rig.fdc.write(2, 6);
	rig.fdc.write(0, WriteSector);
	int supplied = 0;
	while(supplied < 100) {
		rig.run(HostStep);
		if(rig.fdc.get_data_request_line()) {
			rig.fdc.write(3, 0x77);
			++supplied;
		}
	}
	ASSERT_TRUE(rig.fdc.get_drive().is_writing());
	rig.fdc.write(0, 0xd0);
	EXPECT_FALSE(rig.fdc.get_drive().is_writing());
	EXPECT_EQ(rig.fdc.read(0) & Busy, 0);

	// What was written reached the disk, and nothing after it: the next sector still reads.
	EXPECT_FALSE(rig.disk->stored_addresses.empty());
	EXPECT_EQ(rig.read_sector(0, 6).status & CRCError, CRCError);
	const auto next = rig.read_sector(0, 7);
	EXPECT_EQ(next.status & Errors, 0);
	EXPECT_EQ(next.data, contents_of(7, 256));
}

TEST(WD1770, ForceInterruptConditionsRaiseINTRQWhenMet) {
	// Immediate: INTRQ now, and held through status reads and new commands until a plain 0xD0.
	{
		Rig rig;
		rig.fdc.write(0, 0xd8);
		EXPECT_TRUE(rig.fdc.get_interrupt_request_line());
		rig.fdc.read(0);
		EXPECT_TRUE(rig.fdc.get_interrupt_request_line());
		rig.fdc.write(0, StepIn);
		rig.run(Millisecond);
		EXPECT_EQ(rig.fdc.read(0) & Busy, Busy);
		EXPECT_TRUE(rig.fdc.get_interrupt_request_line());
		rig.fdc.write(0, 0xd0);
		rig.fdc.read(0);
		EXPECT_FALSE(rig.fdc.get_interrupt_request_line());
	}

	// Index pulse: no INTRQ until the next index hole, and again at each one, until a new command.
	{
		Rig rig;
		rig.fdc.write(2, 9);
		rig.fdc.write(0, ReadSector);
		rig.run(Revolution / 10);
		rig.fdc.write(0, 0xd4);
		EXPECT_FALSE(rig.fdc.get_interrupt_request_line());
		EXPECT_EQ(rig.fdc.read(0) & Busy, 0);

		std::vector<int64_t> interrupts;
		for(int64_t time = 0; time < 4 * Revolution && interrupts.size() < 3; time += HostStep) {
			rig.run(HostStep);
			if(rig.fdc.get_interrupt_request_line()) {
				EXPECT_TRUE(rig.fdc.get_drive().get_index_pulse());
				interrupts.push_back(rig.fdc.now);
				rig.fdc.read(0);
			}
		}
		ASSERT_EQ(interrupts.size(), 3u);
		EXPECT_NEAR(double(interrupts[2] - interrupts[1]), double(Revolution), double(HostStep));
		EXPECT_NEAR(double(interrupts[1] - interrupts[0]), double(Revolution), double(HostStep));

		rig.execute(Restore);
		rig.run(2 * Revolution);
		EXPECT_FALSE(rig.fdc.get_interrupt_request_line());
	}

	// Ready transitions, on the chips with a ready input: the 1770 has none and ignores them.
	struct Case {
		WD1770::Personality personality;
		uint8_t command;
		bool motor_on; // the drive's motor after the command
		bool interrupts;
	};
	const Case cases[] = {
	    {WD1770::P1793, 0xd2, false, true},  // ready to not ready
	    {WD1770::P1793, 0xd1, false, false}, // not ready to ready: no
	    {WD1770::P1773, 0xd1, true, true},   {WD1770::P1770, 0xd2, false, false}, {WD1770::P1770, 0xd1, true, false},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(int(test.command));
		Rig rig(test.personality);
		if(test.motor_on) {
			rig.fdc.get_drive().set_motor_on(false);
			rig.run(ClockRate * 3 / 2);
		}
		rig.fdc.write(0, test.command);
		EXPECT_FALSE(rig.fdc.get_interrupt_request_line());
		rig.fdc.get_drive().set_motor_on(test.motor_on);
		rig.run(ClockRate * 3 / 2);
		EXPECT_EQ(rig.fdc.get_drive().get_is_ready(), test.motor_on);
		EXPECT_EQ(rig.fdc.get_interrupt_request_line(), test.interrupts);
	}
}

// MARK: - Timing of the outputs.

TEST(WD1770, DRQComesOncePerByteAndINTRQAfterTheCRC) {
	for(const auto density : {Density::Double, Density::Single}) {
		SCOPED_TRACE(int(density));
		Rig rig(WD1770::P1770, {{0, 0, density, sectors(0, 4)}});
		const int64_t byte_time = density == Density::Double ? 256 : 512;

		const auto outcome = rig.read_sector(0, 2);
		ASSERT_EQ(outcome.data.size(), 256u);
		const auto requests = rig.fdc.data_request_times();
		ASSERT_EQ(requests.size(), 256u);
		for(size_t c = 1; c < requests.size(); c++) {
			EXPECT_NEAR(double(requests[c] - requests[c - 1]), double(byte_time), double(HostStep) + 8) << c;
		}

		// INTRQ after the two CRC bytes.
		EXPECT_NEAR(double(interrupt_time(rig.fdc) - requests.back()), double(2 * byte_time), double(HostStep) + 8);

		// A write asks for each byte one byte time before it goes to the disk.
		rig.fdc.outputs.clear();
		rig.fdc.write(2, 3);
		EXPECT_EQ(rig.execute(WriteSector, Bytes(256, 0x42)).status & Errors, 0);
		const auto write_requests = rig.fdc.data_request_times();
		ASSERT_EQ(write_requests.size(), 256u);
		for(size_t c = 2; c < write_requests.size(); c++) {
			EXPECT_NEAR(double(write_requests[c] - write_requests[c - 1]), double(byte_time), double(HostStep) + 8)
			    << c;
		}
		// The last request comes as the byte before it is queued; that byte, the last, the CRC and
		// 0xFF then go to the disk before INTRQ.
		EXPECT_NEAR(double(interrupt_time(rig.fdc) - write_requests.back()), double(5 * byte_time),
		            double(HostStep) + 8);
	}
}

TEST(WD1770, BitTwoWaitsThirtyMillisecondsForTheHeadToSettle) {
	// The rig starts each command just as the index hole passes: without the settle the first ID
	// follows within a few milliseconds.
	for(const uint8_t command : {ReadAddress, uint8_t(ReadAddress | 0x04), uint8_t(ReadSector | 0x04)}) {
		SCOPED_TRACE(int(command));
		Rig rig;
		rig.fdc.write(2, 1);
		const int64_t start = rig.fdc.now;
		EXPECT_EQ(rig.execute(command).status & Errors, 0);
		const auto first_request = rig.fdc.data_request_times().front() - start;
		if(command & 0x04) {
			EXPECT_GE(first_request, 30 * Millisecond);
		} else {
			EXPECT_LT(first_request, 5 * Millisecond);
		}
	}
}

TEST(WD1770, BusyCommandsAskToBeClockedInRealTime) {
	struct Observer : ClockingHint::Observer {
		virtual ~Observer() = default;
		std::vector<ClockingHint::Preference> preferences;
		void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
			preferences.push_back(preference);
		}
	} observer;

	Rig rig;
	rig.fdc.get_drive().set_motor_on(false);
	rig.run(ClockRate * 3 / 2);
	rig.fdc.set_clocking_hint_observer(&observer);
	EXPECT_EQ(rig.fdc.get_clocking_preference(), ClockingHint::Preference::None);

	rig.fdc.write(0, StepIn | 3);
	EXPECT_EQ(rig.fdc.get_clocking_preference(), ClockingHint::Preference::RealTime);
	EXPECT_EQ(observer.preferences.back(), ClockingHint::Preference::RealTime);
	rig.run(31 * Millisecond);
	EXPECT_EQ(rig.fdc.read(0) & Busy, 0);

	// Idle again, the controller asks for no more than its drive, whose motor stops after nine index
	// holes and a second's spin-down.
	rig.run(3 * ClockRate);
	EXPECT_EQ(rig.fdc.get_clocking_preference(), ClockingHint::Preference::None);
	EXPECT_EQ(observer.preferences.back(), ClockingHint::Preference::None);
}

// An owner that runs the chip in one go for as long as it says nothing can change (a machine whose bus
// cycles are a few controller cycles each) must see exactly what it would running it at every cycle: the
// same INTRQ and DRQ changes at the same moments, through spin-ups, steps and their delays, settle
// delays, searches of an empty drive ending at their index holes, and the motor going off.
TEST(WD1770, RunsBoundedByItsQuietCyclesSeeWhatEveryCycleSees) {
	constexpr int64_t BusCycle = 3;
	struct Case {
		uint8_t data, command;
	};
	// Restore and seek with and without verify, from a stopped motor; read sector, with and without the
	// settle delay; read address.
	for(const auto [data, command] :
	    {Case{0, 0x00}, Case{0, 0x07}, Case{3, 0x13}, Case{3, 0x17}, Case{0, 0x80}, Case{0, 0x84}, Case{0, 0xc0}}) {
		SCOPED_TRACE(int(command));
		Controller stepped(WD1770::P1772), lazy(WD1770::P1772);
		for(auto *fdc : {&stepped, &lazy}) {
			fdc->write(3, data);
			fdc->write(0, command);
		}

		int64_t quiet = 0, owed = 0, runs = 0;
		for(int64_t time = 0; time < 3 * ClockRate; time += BusCycle) {
			stepped.now = lazy.now = time + BusCycle;
			stepped.run_for(Cycles(BusCycle));
			if(BusCycle <= quiet) {
				quiet -= BusCycle;
				owed += BusCycle;
				continue;
			}
			if(owed) lazy.run_for(Cycles(owed));
			lazy.run_for(Cycles(BusCycle));
			owed = 0;
			runs += 2;
			quiet = lazy.get_quiet_cycles();
		}
		if(owed) lazy.run_for(Cycles(owed));

		ASSERT_FALSE(stepped.outputs.empty());
		ASSERT_EQ(stepped.outputs.size(), lazy.outputs.size());
		for(size_t index = 0; index < stepped.outputs.size(); index++) {
			EXPECT_EQ(stepped.outputs[index].time, lazy.outputs[index].time) << index;
			EXPECT_EQ(stepped.outputs[index].interrupt_request, lazy.outputs[index].interrupt_request) << index;
			EXPECT_EQ(stepped.outputs[index].data_request, lazy.outputs[index].data_request) << index;
		}
		EXPECT_EQ(stepped.motor_outputs, lazy.motor_outputs);
		EXPECT_EQ(stepped.read(0), lazy.read(0));
		EXPECT_EQ(stepped.read(1), lazy.read(1));
		// The point of it: far fewer runs.
		EXPECT_LT(runs, 3 * ClockRate / BusCycle / 100);
	}
}

} // namespace WD1770Test
