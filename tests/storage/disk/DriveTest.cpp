#include "DiskFixtures.hpp"
#include "DriveClock.hpp"

#include "storage/disk/PCMTrack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace DiskFixtures;
using Storage::Time;
using Type = Track::Event::Type;

namespace {

using namespace DriveClock;

struct ObserverLog : public Activity::Observer {
	std::vector<std::string> calls;
	void register_led(std::string_view name, uint8_t) override { calls.push_back("led " + std::string(name)); }
	void register_drive(std::string_view name) override { calls.push_back("drive " + std::string(name)); }
	void set_led_status(std::string_view, bool lit) override { calls.push_back(lit ? "led on" : "led off"); }
	void announce_drive_event(std::string_view, DriveEvent event) override {
		calls.push_back(event == DriveEvent::Step ? "step" : "stop");
	}
	void set_drive_motor_status(std::string_view, bool on) override { calls.push_back(on ? "motor on" : "motor off"); }
};

class SteppingDrive : public Drive {
public:
	using Drive::Drive;
	std::vector<int> steps;

protected:
	void did_step(HeadPosition to) override { steps.push_back(to.as_quarter()); }
};

// A track of 1 µs cells at 300 rpm (200,000 a revolution), with transitions at the given cells.
std::shared_ptr<Track> track_with_transitions(const std::vector<size_t> &cells) {
	std::vector<bool> bits(200'000, false);
	for(const auto cell : cells)
		bits[cell] = true;
	return std::make_shared<PCMTrack>(PCMSegment(Time(1, 1), bits));
}

// A transition every `spacing` µs: gaps too short to fill with noise.
std::shared_ptr<Track> dense_track(size_t spacing) {
	std::vector<size_t> cells;
	for(size_t cell = 0; cell < 200'000; cell += spacing)
		cells.push_back(cell);
	return track_with_transitions(cells);
}

} // namespace

class StorageDrive : public FixedClockTest {};

TEST_F(StorageDrive, EmptyDriveRevolvesButIsNeverReady) {
	// An empty drive has no hole to sense: no index pulse and no ready, however long it spins, so that a
	// controller can tell at once that there is no disk. Its controller still hears each revolution.
	for(const auto type : {Drive::ReadyType::WhileSpinning, Drive::ReadyType::LatchedUntilDiskChange}) {
		Drive drive(ClockRate, 300, 2, type);
		EventLog log;
		drive.set_event_delegate(&log);
		EXPECT_EQ(drive.get_clocking_preference(), ClockingHint::Preference::None);
		drive.set_motor_on(true);
		EXPECT_EQ(drive.get_clocking_preference(), ClockingHint::Preference::JustInTime);
		drive.run_for(Cycles(Revolution - 1));
		EXPECT_TRUE(log.events.empty());
		drive.run_for(Cycles(1));
		ASSERT_EQ(log.times_of(Type::IndexHole), std::vector<int64_t>{Revolution});
		drive.run_for(Cycles(10));
		EXPECT_FALSE(drive.get_index_pulse());

		drive.run_for(Cycles(Revolution - 10));
		EXPECT_EQ(log.times_of(Type::IndexHole), (std::vector<int64_t>{Revolution, 2 * Revolution}));
		EXPECT_NEAR(drive.get_time_into_track(), 0.0f, 1e-6f);
		drive.run_for(Cycles(Revolution / 4));
		EXPECT_NEAR(drive.get_time_into_track(), 0.25f, 1e-6f);
		drive.run_for(Cycles(4 * Revolution));
		EXPECT_FALSE(drive.get_is_ready());
	}

	// With a disk the drive is ready after two index holes, and each gives a pulse of at least a
	// millisecond (8000 cycles); taking the disk out of the spinning drive makes it not ready.
	Drive drive(ClockRate, 300, 1);
	drive.set_disk(std::make_shared<MemoryDisk>());
	drive.set_motor_on(true);
	drive.run_for(Cycles(3 * Revolution));
	ASSERT_TRUE(drive.get_is_ready());
	int pulsed = 0;
	for(int step = 0; step < Revolution / 1000; ++step) {
		drive.run_for(Cycles(1000));
		pulsed += drive.get_index_pulse();
	}
	EXPECT_GE(pulsed, 8);
	drive.set_disk(nullptr);
	EXPECT_FALSE(drive.get_is_ready());
	drive.run_for(Cycles(3 * Revolution));
	EXPECT_FALSE(drive.get_is_ready());
}

TEST_F(StorageDrive, MotorSpinsDownAfterOneSecond) {
	Drive drive(ClockRate, 300, 1);
	drive.set_disk(std::make_shared<MemoryDisk>());
	drive.set_motor_on(true);
	drive.run_for(Cycles(3 * Revolution));
	ASSERT_TRUE(drive.get_is_ready());

	// Switching back on during the spin-down cancels it.
	drive.set_motor_on(false);
	drive.run_for(Cycles(ClockRate / 2));
	drive.set_motor_on(true);
	drive.run_for(Cycles(ClockRate * 2));
	EXPECT_TRUE(drive.get_is_ready());

	drive.set_motor_on(false);
	EXPECT_FALSE(drive.get_motor_on());
	drive.run_for(Cycles(ClockRate - 1));
	EXPECT_TRUE(drive.get_is_ready());
	EXPECT_EQ(drive.get_clocking_preference(), ClockingHint::Preference::JustInTime);
	drive.run_for(Cycles(1));
	EXPECT_FALSE(drive.get_is_ready());
	EXPECT_EQ(drive.get_clocking_preference(), ClockingHint::Preference::None);

	// After a stop, two more index holes are needed: the disk stopped half-way round, so they come half a
	// revolution and one and a half revolutions after the restart.
	drive.set_motor_on(true);
	drive.run_for(Cycles(Revolution + Revolution / 4));
	EXPECT_FALSE(drive.get_is_ready());
	drive.run_for(Cycles(Revolution / 2));
	EXPECT_TRUE(drive.get_is_ready());
}

TEST_F(StorageDrive, ReadyTypesFollowDiskChanges) {
	auto disk = std::make_shared<MemoryDisk>();

	Drive latched(ClockRate, 300, 1, Drive::ReadyType::LatchedUntilDiskChange);
	latched.set_disk(disk);
	latched.set_motor_on(true);
	latched.run_for(Cycles(Revolution * 5 / 2));
	EXPECT_TRUE(latched.get_is_ready());
	latched.set_disk(disk);
	EXPECT_FALSE(latched.get_is_ready());
	EXPECT_EQ(disk->flush_count, 1);

	Drive after_step(ClockRate, 300, 1, Drive::ReadyType::AfterStep);
	after_step.step(HeadPosition(1));
	EXPECT_FALSE(after_step.get_is_ready()); // No disk.
	after_step.set_disk(disk);
	after_step.step(HeadPosition(1));
	EXPECT_TRUE(after_step.get_is_ready());
	after_step.set_disk(nullptr);
	EXPECT_FALSE(after_step.get_is_ready());
}

TEST_F(StorageDrive, StepsStopAtTrackZeroAndReloadTracks) {
	auto disk = std::make_shared<MemoryDisk>();
	disk->tracks[Track::Address(0, HeadPosition(0))] = dense_track(4);
	disk->tracks[Track::Address(0, HeadPosition(1))] = dense_track(8);

	SteppingDrive drive(ClockRate, 300, 1);
	ObserverLog observer;
	drive.set_activity_observer(&observer, "Drive 1", true);
	EXPECT_EQ(observer.calls, (std::vector<std::string>{"drive Drive 1", "led Drive 1", "motor off", "led off"}));
	observer.calls.clear();

	drive.set_disk(disk);
	EventLog log;
	drive.set_event_delegate(&log);
	drive.set_motor_on(true);
	EXPECT_EQ(observer.calls, (std::vector<std::string>{"motor on", "led on"}));
	observer.calls.clear();

	drive.run_for(Cycles(Revolution));
	EXPECT_NEAR(double(log.times_of(Type::FluxTransition).size()), 50'000, 2);

	drive.step(HeadPosition(0)); // Nothing.
	drive.step(HeadPosition(-1));
	EXPECT_TRUE(drive.get_is_track_zero());
	drive.step(HeadPosition(1));
	drive.step(HeadPosition(2, 4));
	drive.step(HeadPosition(-2, 4));
	EXPECT_EQ(observer.calls, (std::vector<std::string>{"stop", "step", "step", "step"}));
	EXPECT_EQ(drive.steps, (std::vector<int>{0, 4, 6, 4}));

	// The carriage has an end stop at the far end too; a step against it leaves the head there, so a
	// runaway seek can't take it to tracks no image could hold.
	{
		SteppingDrive far(ClockRate, 300, 1);
		ObserverLog far_observer;
		far.set_activity_observer(&far_observer, "Drive 2", true);
		far_observer.calls.clear();
		far.step(HeadPosition(84));
		far.step(HeadPosition(5));
		far.step(HeadPosition(1));
		EXPECT_EQ(far.get_head_position(), Drive::LastHeadPosition);
		EXPECT_EQ(far_observer.calls, (std::vector<std::string>{"step", "stop", "stop"}));
		far.step_to_and_get_track(HeadPosition(200));
		EXPECT_EQ(far.get_head_position(), Drive::LastHeadPosition);
	}

	// The new track is read from the current rotational position.
	log.events.clear();
	drive.run_for(Cycles(Revolution));
	EXPECT_NEAR(double(log.times_of(Type::FluxTransition).size()), 25'000, 2);
	EXPECT_EQ(log.times_of(Type::IndexHole).size(), 1u);

	// A side the drive does not have is clamped to its last head.
	drive.set_head(3);
	log.events.clear();
	drive.run_for(Cycles(Revolution));
	EXPECT_NEAR(double(log.times_of(Type::FluxTransition).size()), 25'000, 2);

	// Past the disk's last track there is nothing but an index hole and noise at 2 or 3 µs.
	drive.step(HeadPosition(10));
	log.events.clear();
	drive.run_for(Cycles(Revolution * 2));
	const auto index_holes = log.times_of(Type::IndexHole);
	ASSERT_EQ(index_holes.size(), 2u);
	EXPECT_NEAR(double(index_holes[1] - index_holes[0]), double(Revolution), 1);
	const auto noise = log.times_of(Type::FluxTransition);
	EXPECT_GT(noise.size(), 0.2 / 3e-6);
	EXPECT_LT(noise.size(), 2 * 0.2 / 2e-6);
}

// Flux gaps at half a revolution, in µs after a transition every 4 µs: 100 (filled with noise), 14 and 17
// (played as they are), 20 (one noise transition, at 15), then 4 µs again. Noise never moves the track's
// own transitions: each comes at its cell, 8 cycles to the µs.
TEST_F(StorageDrive, LongGapsAreFilledWithNoiseAndTheTrackKeepsItsTiming) {
	constexpr size_t Start = 100'000;
	const std::vector<size_t> gaps = {100, 14, 17, 20};
	std::vector<size_t> cells, real = {Start};
	for(size_t cell = 0; cell <= Start; cell += 4)
		cells.push_back(cell);
	for(const auto gap : gaps)
		real.push_back(real.back() + gap);
	for(size_t cell = real.back() + 4; cell < 200'000; cell += 4)
		real.push_back(cell);
	cells.insert(cells.end(), real.begin() + 1, real.end());
	auto disk = std::make_shared<MemoryDisk>();
	disk->tracks[Track::Address(0, HeadPosition(0))] = track_with_transitions(cells);

	Drive drive(ClockRate, 300, 1);
	drive.set_disk(disk);
	EventLog log;
	drive.set_event_delegate(&log);
	drive.set_motor_on(true);
	drive.run_for(Cycles(Revolution + int64_t(Start) * 8 - 400));
	log.events.clear();
	drive.run_for(Cycles(2000));

	const auto times = log.times_of(Type::FluxTransition);
	size_t first = 0;
	while(first + 1 < times.size() && times[first + 1] - times[first] <= 33)
		++first;
	ASSERT_LT(first + 1, times.size());

	// The track's transitions at their own times; between them, only noise.
	std::vector<std::vector<int64_t>> noise(gaps.size());
	size_t next = first + 1;
	for(size_t gap = 0; gap < gaps.size(); ++gap) {
		SCOPED_TRACE(testing::Message() << "gap of " << gaps[gap] << " µs");
		const int64_t end = times[first] + int64_t(real[gap + 1] - Start) * 8;
		while(next < times.size() && times[next] < end - 1)
			noise[gap].push_back(times[next++] - (end - int64_t(gaps[gap]) * 8));
		ASSERT_LT(next, times.size());
		EXPECT_NEAR(double(times[next]), double(end), 1);
		++next;
	}
	ASSERT_LT(next, times.size());
	EXPECT_NEAR(double(times[next] - times[next - 1]), 32, 1);

	// 100 µs: the first noise 15 µs in, then more 2 or 3 µs apart, the last at least 5 µs before the end.
	ASSERT_FALSE(noise[0].empty());
	EXPECT_NEAR(double(noise[0].front()), 120, 1);
	for(size_t c = 1; c < noise[0].size(); ++c)
		EXPECT_LE(std::abs(noise[0][c] - noise[0][c - 1] - 20), 5);
	EXPECT_GE(noise[0].size(), 27u);
	EXPECT_LE(noise[0].size(), 41u);
	EXPECT_LE(noise[0].back(), 800 - 40 + 1);

	// 14 and 17 µs: too short for noise, with 5 µs left clear; 20 µs: noise at 15 µs only.
	EXPECT_TRUE(noise[1].empty());
	EXPECT_TRUE(noise[2].empty());
	ASSERT_EQ(noise[3].size(), 1u);
	EXPECT_NEAR(double(noise[3][0]), 120, 1);
}

// A position with no track reads as noise for a whole revolution, and its index holes keep time.
TEST_F(StorageDrive, ARevolutionOfNoiseKeepsTheIndexHoleOnTime) {
	Drive drive(ClockRate, 300, 1);
	drive.set_disk(std::make_shared<MemoryDisk>());
	EventLog log;
	drive.set_event_delegate(&log);
	drive.set_motor_on(true);
	drive.run_for(Cycles(Revolution * 4 + 10));
	const auto index_holes = log.times_of(Type::IndexHole);
	ASSERT_EQ(index_holes.size(), 4u);
	for(size_t c = 1; c < index_holes.size(); ++c)
		EXPECT_NEAR(double(index_holes[c] - index_holes[c - 1]), double(Revolution), 1);
	EXPECT_NEAR(double(index_holes[0]), double(Revolution), 1);
}

TEST_F(StorageDrive, WriteCallbacksPaceTheBits) {
	auto disk = std::make_shared<MemoryDisk>();
	Drive drive(ClockRate, 300, 1);
	drive.set_disk(disk);
	EventLog log;
	drive.set_event_delegate(&log);
	drive.set_motor_on(true);
	drive.run_for(Cycles(1000));

	// 2 µs at 8 MHz is 16 cycles a bit.
	drive.begin_writing(Time(1, 500'000), false, false);
	EXPECT_TRUE(drive.is_writing());
	drive.write_bit(true);
	drive.write_bit(false);
	drive.run_for(Cycles(16));
	EXPECT_EQ(log.write_nearly_completed, 0);
	drive.run_for(Cycles(1));
	EXPECT_EQ(log.write_nearly_completed, 1);
	EXPECT_EQ(log.write_completed, 0);
	drive.run_for(Cycles(14));
	EXPECT_EQ(log.write_completed, 0);
	drive.run_for(Cycles(2));
	EXPECT_EQ(log.write_completed, 1);
	EXPECT_EQ(log.write_nearly_completed, 1);
	drive.end_writing();
	EXPECT_FALSE(drive.is_writing());
}

TEST_F(StorageDrive, EndWritingPatchesResampledCopiesInPlace) {
	auto disk = std::make_shared<MemoryDisk>();
	const Track::Address address(0, HeadPosition(0));
	disk->tracks[address] = track_with_transitions({100'000});

	Drive drive(ClockRate, 300, 1);
	drive.set_disk(disk);
	drive.set_motor_on(true);
	drive.run_for(Cycles(Revolution / 10));

	const auto write = [&] {
		drive.begin_writing(Time(1, 500'000), true, false);
		for(int c = 0; c < 100; ++c) {
			drive.write_bit(c & 1);
			drive.run_for(Cycles(16));
		}
		drive.end_writing();
	};

	write();
	ASSERT_EQ(disk->stored_addresses.size(), 1u);
	auto *const patched = dynamic_cast<PCMTrack *>(disk->tracks[address].get());
	ASSERT_TRUE(patched);
	EXPECT_TRUE(patched->is_resampled_clone());
	const auto &bits = patched->event_sources()[0].segment().data;
	EXPECT_EQ(bits.size(), 3'200'000u);
	// The original transition, plus fifty written ones.
	EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 51);

	// A second write patches the same object.
	drive.run_for(Cycles(Revolution / 10));
	write();
	EXPECT_EQ(disk->tracks[address].get(), patched);
	EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 101);

	// Writing onto unformatted space starts from a blank track.
	drive.step(HeadPosition(5));
	drive.run_for(Cycles(1000));
	write();
	auto *const fresh = dynamic_cast<PCMTrack *>(disk->tracks[Track::Address(0, HeadPosition(5))].get());
	ASSERT_TRUE(fresh);
	const auto &fresh_bits = fresh->event_sources()[0].segment().data;
	EXPECT_EQ(std::count(fresh_bits.begin(), fresh_bits.end(), true), 50);

	// The motor stopping flushes.
	const auto flushes = disk->flush_count;
	drive.set_motor_on(false);
	drive.run_for(Cycles(ClockRate));
	EXPECT_EQ(disk->flush_count, flushes + 1);
}

// Bits handed over a word at a time act as the same bits one at a time: the write callbacks come on
// the same cycles and the track ends up the same, cell for cell, for bit lengths of whole and of
// fractional cycles.
TEST_F(StorageDrive, BitsGivenAWordAtATimeActAsOneAtATime) {
	for(const Time bit_length : {Time(1, 500'000), Time(1, 300'000), Time(7, 1'000'003)}) {
		SCOPED_TRACE(testing::Message() << bit_length.length << "/" << bit_length.clock_rate << " s a bit");
		struct Side {
			std::shared_ptr<MemoryDisk> disk = std::make_shared<MemoryDisk>();
			Drive drive{ClockRate, 300, 1};
			EventLog log;
		};
		Side singly, together;
		for(auto *const side : {&singly, &together}) {
			side->disk->tracks[Track::Address(0, HeadPosition(0))] = dense_track(7);
			side->drive.set_disk(side->disk);
			side->drive.set_event_delegate(&side->log);
			side->drive.set_motor_on(true);
			side->drive.run_for(Cycles(Revolution / 3));
			side->drive.begin_writing(bit_length, false, false);
		}

		const auto cycles_a_bit = double(ClockRate) * bit_length.length / bit_length.clock_rate;
		uint64_t pattern = 0x9e37'79b9'7f4a'7c15;
		for(const int count : {1, 7, 64, 0, 33, 64, 64, 2, 63, 64, 5}) {
			pattern = pattern * 6364136223846793005u + 1442695040888963407u;
			for(int bit = count - 1; bit >= 0; --bit)
				singly.drive.write_bit((pattern >> bit) & 1);
			together.drive.write_bits(pattern, count);

			// Run to just short of the bits' end, then (every other time, so that new bits also join a
			// queue not yet empty) past it, so that both callbacks fall due.
			const auto cycles = int64_t(cycles_a_bit * count);
			const bool to_the_end = count & 1;
			for(const int64_t run : {cycles - 1, to_the_end ? int64_t(2) : int64_t(0)}) {
				for(auto *const side : {&singly, &together})
					side->drive.run_for(Cycles(std::max<int64_t>(run, 0)));
				EXPECT_EQ(together.log.write_completed, singly.log.write_completed) << count;
				EXPECT_EQ(together.log.write_nearly_completed, singly.log.write_nearly_completed) << count;
			}
		}
		EXPECT_GE(singly.log.write_completed, 2);

		for(auto *const side : {&singly, &together})
			side->drive.end_writing();
		const auto cells = [](const Side &side) {
			const auto *const track =
			    dynamic_cast<PCMTrack *>(side.disk->tracks.at(Track::Address(0, HeadPosition(0))).get());
			return track->event_sources().front().segment().data;
		};
		EXPECT_TRUE(cells(together) == cells(singly));
	}
}

TEST_F(StorageDrive, FastAccessSpeedChangesAndBriefSpins) {
	auto disk = std::make_shared<MemoryDisk>();
	const auto track_two = dense_track(8);
	disk->tracks[Track::Address(0, HeadPosition(2))] = track_two;
	disk->tracks[Track::Address(0, HeadPosition(0))] = dense_track(4);

	SteppingDrive drive(ClockRate, 300, 1);
	drive.set_disk(disk);

	// Moving straight to a track: no step is reported, and the track there is returned.
	EXPECT_EQ(drive.step_to_and_get_track(HeadPosition(2)), track_two);
	EXPECT_TRUE(drive.steps.empty());
	EXPECT_EQ(drive.get_head_position(), HeadPosition(2));
	EXPECT_NE(drive.step_to_and_get_track(HeadPosition(-3)), track_two); // Stops at track 0.
	EXPECT_TRUE(drive.get_is_track_zero());

	// A brief spin runs the disk for three seconds without the motor input.
	drive.spin_motor_briefly();
	EXPECT_FALSE(drive.get_motor_on());
	drive.run_for(Cycles(Revolution + Revolution / 4));
	EXPECT_NEAR(drive.get_time_into_track(), 0.25f, 1e-3f);

	// The tachometer toggles 120 times a revolution.
	drive.run_for(Cycles(Revolution / 240));
	EXPECT_FALSE(drive.get_tachometer());
	drive.run_for(Cycles(Revolution / 120));
	EXPECT_TRUE(drive.get_tachometer());
	drive.run_for(Cycles(Revolution - Revolution / 240 - Revolution / 120));

	// A new speed keeps the disk at the same point of its revolution.
	drive.set_rotation_speed(600.0f);
	EXPECT_NEAR(drive.get_time_into_track(), 0.25f, 1e-3f);
	drive.run_for(Cycles(Revolution / 4)); // Half a revolution at the new speed.
	EXPECT_NEAR(drive.get_time_into_track(), 0.75f, 1e-3f);

	drive.run_for(Cycles(3 * ClockRate));
	EXPECT_EQ(drive.get_clocking_preference(), ClockingHint::Preference::None);
	EXPECT_EQ(disk->flush_count, 1);
}

TEST(HeadPosition, PositionsTooFarForThirtyTwoBitsStopAtTheFurthestThereIs) {
	// A sparse image of terabytes implies hundreds of millions of tracks; in quarter tracks that is
	// past the 32-bit range, and must not wrap round to a small or negative position.
	const Storage::Disk::HeadPosition far(600'000'000);
	EXPECT_EQ(far.as_quarter(), INT32_MAX);
	EXPECT_GT(far.as_int(), 500'000'000);
	EXPECT_EQ((far + Storage::Disk::HeadPosition(1)).as_quarter(), INT32_MAX);
	EXPECT_EQ((Storage::Disk::HeadPosition(-600'000'000) - far).as_quarter(), INT32_MIN);
	EXPECT_EQ(Storage::Disk::HeadPosition(3, 4).as_quarter(), 3);
}
