#include "DiskFixtures.hpp"
#include "DriveClock.hpp"

#include "storage/RandomSource.hpp"
#include "storage/disk/Controller.hpp"
#include "storage/disk/PCMTrack.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace DiskFixtures;
using Storage::Time;

namespace {

using namespace DriveClock;

struct PreferenceLog : public ClockingHint::Observer {
	int changes = 0;
	ClockingHint::Preference last = ClockingHint::Preference::None;
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		++changes;
		last = preference;
	}
	virtual ~PreferenceLog() = default;
};

class BitController : public Controller {
public:
	BitController() : Controller(Cycles(ClockRate)) {}

	std::string bits;
	int index_holes = 0;
	std::deque<bool> to_write;
	bool write_done = false;

	// Feeds queued bits to the drive as it asks for them.
	void write_next_bit() {
		if(to_write.empty()) return;
		get_drive().write_bit(to_write.front());
		to_write.pop_front();
	}

protected:
	void process_input_bit(int value) override { bits.push_back(value ? '1' : '0'); }
	void process_index_hole() override { ++index_holes; }
	void process_write_nearly_completed() override { write_next_bit(); }
	void process_write_completed() override { write_done = to_write.empty(); }
};

} // namespace

class StorageController : public FixedClockTest {};

TEST_F(StorageController, SelectsDrivesByMask) {
	BitController controller;
	PreferenceLog preferences;
	controller.set_clocking_hint_observer(&preferences);
	EXPECT_EQ(controller.get_clocking_preference(), ClockingHint::Preference::None);
	Drive *const empty = &controller.get_drive();
	EXPECT_FALSE(empty->has_disk());

	controller.set_expected_bit_length(Time(1, 250'000));
	controller.set_drive(255); // The initial mask: nothing changes.
	EXPECT_EQ(&controller.get_drive(), empty);

	EXPECT_EQ(controller.emplace_drive(ClockRate, 300, 2), 0u);
	EXPECT_EQ(controller.emplace_drive(ClockRate, 300, 2), 1u);
	controller.set_drive(6);
	Drive *const second = &controller.get_drive();
	EXPECT_NE(second, empty);
	controller.set_drive(1);
	Drive *const first = &controller.get_drive();
	EXPECT_NE(first, second);
	controller.set_drive(0);
	EXPECT_EQ(&controller.get_drive(), empty);

	// A drive's motor makes the controller want clocking, and tells its observer so.
	first->set_motor_on(true);
	EXPECT_EQ(controller.get_clocking_preference(), ClockingHint::Preference::RealTime);
	EXPECT_EQ(preferences.last, ClockingHint::Preference::RealTime);

	// An unselected drive spins but reports nothing; without a disk it never becomes ready.
	controller.run_for(Cycles(Revolution * 5 / 2));
	EXPECT_FALSE(first->get_is_ready());
	EXPECT_EQ(controller.index_holes, 0);
	EXPECT_TRUE(controller.bits.empty());

	// Selected, its index holes arrive; with no disk, the loop sees only empty windows.
	controller.set_drive(1);
	controller.run_for(Cycles(Revolution * 2));
	EXPECT_EQ(controller.index_holes, 2);
	EXPECT_EQ(controller.bits.find('1'), std::string::npos);
	EXPECT_FALSE(controller.bits.empty());
}

// Writes a pattern through the controller and its drive onto a blank disk, then reads the track back
// through the data separator and finds the pattern intact.
TEST_F(StorageController, WrittenBitsReadBackThroughTheLoop) {
	BitController controller;
	controller.emplace_drive(ClockRate, 300, 2);
	controller.set_drive(1);
	controller.set_expected_bit_length(Time(1, 500'000));

	auto disk = std::make_shared<MemoryDisk>();
	Drive &drive = controller.get_drive();
	drive.set_disk(disk);
	drive.set_motor_on(true);

	// Start the write just before the index hole, so that it wraps around the end of the track.
	controller.run_for(Cycles(Revolution * 2 - 4000));

	// MFM-like cells: no two adjacent transitions, never more than three empty cells.
	std::mt19937 random(7);
	std::string pattern;
	int zeros = 1;
	while(pattern.size() < 4000) {
		const bool one = zeros >= 1 && (zeros == 3 || (random() & 1));
		pattern.push_back(one ? '1' : '0');
		zeros = one ? 0 : zeros + 1;
	}
	for(const char bit : pattern)
		controller.to_write.push_back(bit == '1');

	// While writing, no bits reach the controller but index holes still do.
	const auto bits_before_writing = controller.bits.size();
	const auto index_holes_before_writing = controller.index_holes;
	controller.begin_writing(false, false);
	controller.write_next_bit();
	for(int c = 0; c < 100'000 && !controller.write_done; ++c)
		controller.run_for(Cycles(4));
	ASSERT_TRUE(controller.write_done);
	EXPECT_EQ(controller.bits.size(), bits_before_writing);
	EXPECT_EQ(controller.index_holes, index_holes_before_writing + 1);
	controller.end_writing();
	ASSERT_EQ(disk->stored_addresses.size(), 1u);

	controller.bits.clear();
	controller.run_for(Cycles(Revolution + Revolution / 2));

	// The loop needs a little of the pattern to lock; everything after that must match.
	const std::string tail = pattern.substr(200);
	EXPECT_NE(controller.bits.find(tail), std::string::npos);
}

namespace {

// Records each bit read, and each index hole, with the block of time it arrived in.
class RecordingController : public Controller {
public:
	static constexpr int Rate = 1'000'000;
	static constexpr int64_t Block = 50'000;

	RecordingController() : Controller(Cycles(Rate)) {
		emplace_drive(Rate, 300, 2);
		set_drive(1);
		set_expected_bit_length(Time(1, 250'000));
	}

	void run(int64_t cycles) {
		controller_time_ += cycles;
		run_for(Cycles(cycles));
	}
	int64_t time() const { return controller_time_; }

	std::vector<std::pair<int64_t, int>> bits;
	std::vector<int64_t> index_holes;
	// Whether runs of empty windows are taken whole rather than a bit at a time.
	bool takes_runs_of_zeros = false;

protected:
	void process_input_bit(int value) override { bits.emplace_back(block(), value); }
	void process_input_zeros(int64_t count) override {
		if(takes_runs_of_zeros) {
			bits.insert(bits.end(), size_t(count), {block(), 0});
		} else {
			Controller::process_input_zeros(count);
		}
	}
	void process_index_hole() override { index_holes.push_back(block()); }

private:
	// Within a run the time isn't known, only the run's; blocks are whole runs at every step size used.
	int64_t block() const { return (controller_time_ - 1) / Block; }
	int64_t controller_time_ = 0;
};

// Three tracks: cells of three lengths, a stretch with no transitions long enough for the drive to fill
// with noise, and weak cells.
std::shared_ptr<MemoryDisk> varied_disk() {
	Storage::RandomSource::set_rand([] { return 1'500'000'000; });
	auto disk = std::make_shared<MemoryDisk>();
	std::mt19937 random(11);
	for(int position = 0; position < 3; position++) {
		std::vector<PCMSegment> segments;
		for(const uint32_t cells : {20'000u, 35'000u, 9'000u}) {
			BitString data, fuzzy;
			for(uint32_t c = 0; c < cells; c++) {
				const bool quiet = c > 6'000 && c < 6'000 + 40 * uint32_t(position + 1);
				data.push_back(!quiet && (random() % 3) == 0);
				fuzzy.push_back(position == 2 && c > 12'000 && c < 13'000 && (random() & 1));
			}
			PCMSegment segment(Time(1, cells * 3), std::move(data));
			segment.fuzzy_mask = std::move(fuzzy);
			segments.push_back(std::move(segment));
		}
		disk->tracks[Track::Address(0, HeadPosition(position))] = std::make_shared<PCMTrack>(segments);
	}
	Storage::RandomSource::set_rand(nullptr);
	return disk;
}

} // namespace

// A drive reads event after event within one run; run a cycle at a time, it stops at every cycle. Both
// must read the same bits in the same blocks of time, through seeks, noise and weak cells.
TEST_F(StorageController, LongRunsReadAsSingleCycles) {
	constexpr int64_t Total = 800'000, SeekEvery = 150'000;
	const auto read = [&](int64_t step, bool takes_runs_of_zeros = false) {
		auto controller = std::make_unique<RecordingController>();
		controller->takes_runs_of_zeros = takes_runs_of_zeros;
		Drive &drive = controller->get_drive();
		drive.set_disk(varied_disk());
		drive.set_motor_on(true);
		int direction = 1;
		while(controller->time() < Total) {
			controller->run(step);
			if(!(controller->time() % SeekEvery)) {
				drive.step(HeadPosition(direction));
				if(drive.get_head_position() == HeadPosition(2) || drive.get_head_position() == HeadPosition()) {
					direction = -direction;
				}
			}
		}
		return controller;
	};

	const auto reference = read(1);
	ASSERT_GT(reference->bits.size(), 100'000u);
	// A controller taking runs of empty windows whole hears what one taking them a bit at a time does.
	for(const bool takes_runs_of_zeros : {false, true}) {
		for(const int64_t step : {8, 2'000, 50'000}) {
			const auto controller = read(step, takes_runs_of_zeros);
			EXPECT_EQ(controller->bits, reference->bits) << "step " << step << " runs " << takes_runs_of_zeros;
			EXPECT_EQ(controller->index_holes, reference->index_holes) << "step " << step;
			EXPECT_EQ(controller->get_drive().get_time_into_track(), reference->get_drive().get_time_into_track());
		}
	}
}

// An owner may run the controller behind its processor for one cycle less than get_cycles_until_next_bit
// says, sure that no bit arrives meanwhile, and then the cycle in which one may: through cells of every
// length, noise and weak cells, that reads what runs of a cycle read, and at least as often as not a bit
// does arrive in that cycle (the figure is not merely safe). Writing leaves it at 1.
TEST_F(StorageController, NoBitArrivesBeforeTheCyclesUntilTheNextBit) {
	constexpr int64_t Total = 300'000;
	RecordingController reference, controller;
	for(auto *const each : {&reference, &controller}) {
		each->get_drive().set_disk(varied_disk());
		each->get_drive().set_motor_on(true);
	}
	while(reference.time() < Total)
		reference.run(1);

	int64_t waits = 0, waits_ending_in_a_bit = 0;
	while(controller.time() < Total) {
		const auto wait = controller.get_cycles_until_next_bit();
		ASSERT_GE(wait, 1);
		const size_t before = controller.bits.size();
		controller.run(wait - 1);
		ASSERT_EQ(controller.bits.size(), before) << "a bit within the quiet cycles at " << controller.time();
		controller.run(1);
		++waits;
		if(controller.bits.size() > before) ++waits_ending_in_a_bit;
	}
	// Both ran whole cycles up to at least Total; the reference stopped there.
	controller.bits.resize(std::min(controller.bits.size(), reference.bits.size()));
	EXPECT_EQ(controller.bits, reference.bits);
	EXPECT_GT(reference.bits.size(), 50'000u);
	EXPECT_GE(2 * waits_ending_in_a_bit, waits);

	controller.begin_writing(false, true);
	EXPECT_EQ(controller.get_cycles_until_next_bit(), 1);
}

namespace {

// Starts writing on the thousandth empty window it hears.
class WriteOnZeroController : public Controller {
public:
	WriteOnZeroController() : Controller(Cycles(1'000'000)) {
		emplace_drive(1'000'000, 300, 2);
		set_drive(1);
		// Windows far shorter than the cells, so that empty ones come in runs.
		set_expected_bit_length(Time(1, 4'000'000));
	}
	size_t bits = 0, zeros = 0;

protected:
	void process_input_bit(int value) override {
		++bits;
		if(!value && ++zeros == 1'000) begin_writing(false, false);
	}
	void process_index_hole() override {}
};

} // namespace

// A controller that starts writing part-way through a run of empty windows hears none of the rest.
TEST_F(StorageController, WritingStopsARunOfEmptyWindows) {
	WriteOnZeroController controller;
	controller.get_drive().set_disk(varied_disk());
	controller.get_drive().set_motor_on(true);
	for(int c = 0; c < 400 && controller.zeros < 1'000; ++c)
		controller.run_for(Cycles(1'000));
	ASSERT_EQ(controller.zeros, 1'000u);
	const size_t bits = controller.bits;
	controller.run_for(Cycles(100'000));
	EXPECT_EQ(controller.bits, bits);
	EXPECT_EQ(controller.zeros, 1'000u);
}
