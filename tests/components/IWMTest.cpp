#include "components/IWM/IWM.hpp"

#include "storage/disk/DiskFixtures.hpp"
#include "utility/JustInTimeActor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

// The IWM against a drive of the test's own, whose disk gives flux transitions at exact clocks: the
// drive turns once a second at 2^26 clocks a second, so a track's event lengths, as fractions of a
// revolution, are whole clocks with nothing lost to rounding, and its flux-free stretches (a few dozen
// clocks) are far too short for the drive to fill with noise.

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace IWMTest {

using namespace DiskFixtures;
using Storage::Disk::HeadPosition;

constexpr int ClockRate = 7'833'600;
constexpr uint32_t DriveClock = 1u << 26;

// Flux transitions at the given gaps in clocks, the first from the index hole, then the index hole at
// the end of the revolution.
class FluxTrack final : public Track {
public:
	explicit FluxTrack(std::vector<uint32_t> gaps) : gaps_(std::move(gaps)) {}

	Event get_next_event() override {
		if(next_ == gaps_.size()) {
			next_ = 0;
			uint32_t used = 0;
			for(const auto gap : gaps_)
				used += gap;
			return Event{Event::Type::IndexHole, Storage::Time(DriveClock - used, DriveClock)};
		}
		return Event{Event::Type::FluxTransition, Storage::Time(gaps_[next_++], DriveClock)};
	}
	float seek_to(float) override {
		next_ = 0;
		return 0.0f;
	}
	Track *clone() const override { return new FluxTrack(gaps_); }

private:
	std::vector<uint32_t> gaps_;
	size_t next_ = 0;
};

// A drive that records what the IWM tells it and senses what the test says.
class TestDrive final : public Apple::IWMDrive {
public:
	TestDrive() : IWMDrive(int(DriveClock), 60, 1, ReadyType::WhileSpinning) {}

	void set_enabled(bool enabled) override {
		this->enabled = enabled;
		set_motor_on(enabled);
	}
	void set_control_lines(int lines) override { this->lines = lines; }
	bool read() override { return sense; }

	bool enabled = false;
	int lines = -1;
	bool sense = false;
};

// The gaps of transitions for `bytes` written in cells of `cell` clocks, after `lead` clocks.
std::vector<uint32_t> flux_for(const std::vector<uint8_t> &bytes, uint32_t cell, uint32_t lead, int repeats = 1) {
	std::vector<uint32_t> gaps;
	uint32_t since = lead;
	for(int repeat = 0; repeat < repeats; ++repeat) {
		for(const auto byte : bytes) {
			for(int bit = 7; bit >= 0; --bit) {
				since += cell;
				if(byte & (1 << bit)) {
					gaps.push_back(since);
					since = 0;
				}
			}
		}
	}
	return gaps;
}

// A byte as a polling loop took it, and the clock after which it did.
struct Byte {
	int64_t cycle;
	uint8_t value;
	bool operator==(const Byte &) const = default;
};

class IWMTest : public FixedClockTest {
protected:
	void SetUp() override {
		FixedClockTest::SetUp();
		fresh();
	}

	// A new IWM with a new drive in slot 0, for each case of a table.
	void fresh() {
		iwm = std::make_unique<Apple::IWM>(ClockRate);
		drive = std::make_unique<TestDrive>();
		iwm->set_drive(0, drive.get());
	}

	void insert(std::vector<uint32_t> gaps) {
		auto disk = std::make_shared<MemoryDisk>();
		disk->tracks[Track::Address(0, HeadPosition())] = std::make_shared<FluxTrack>(std::move(gaps));
		drive->set_disk(disk);
	}

	// The mode register is written with Q6 and Q7 on and ENABLE off; reading resumes after.
	void set_mode(uint8_t mode) {
		iwm->read(0x8);
		iwm->read(0xd);
		iwm->write(0xf, mode);
		iwm->read(0xe);
		iwm->read(0xc);
	}

	uint8_t status() {
		iwm->read(0xd);
		const uint8_t value = iwm->read(0xe);
		iwm->read(0xc);
		return value;
	}

	// Runs a clock at a time, reading the data register after each as a polling loop would.
	std::vector<Byte> read_bytes(int64_t cycles) {
		std::vector<Byte> bytes;
		for(int64_t cycle = 1; cycle <= cycles; ++cycle) {
			iwm->run_for(Cycles(1));
			const uint8_t value = iwm->read(0xc);
			if(value & 0x80) bytes.push_back({cycle, value});
		}
		return bytes;
	}

	std::unique_ptr<Apple::IWM> iwm;
	std::unique_ptr<TestDrive> drive;
};

std::vector<uint8_t> values_of(const std::vector<Byte> &bytes) {
	std::vector<uint8_t> values;
	for(const auto &byte : bytes)
		values.push_back(byte.value);
	return values;
}

TEST_F(IWMTest, ModeChoosesTheCellLength) {
	// Long runs of zeros tell cell lengths apart where single zeros would not: the window is half a cell.
	const std::vector<uint8_t> pattern = {0x80, 0x81, 0xc0, 0xff, 0xd5, 0xaa, 0x96, 0xa0};
	struct Case {
		uint8_t mode;
		uint32_t cell;
	};
	for(const auto &test : {Case{0x00, 28}, Case{0x08, 14}, Case{0x10, 32}, Case{0x18, 16}}) {
		SCOPED_TRACE(testing::Message() << "mode " << int(test.mode));
		fresh();
		set_mode(test.mode);
		EXPECT_EQ(iwm->mode(), test.mode);
		insert(flux_for(pattern, test.cell, 100, 4));
		iwm->read(0x9);

		const auto bytes = values_of(read_bytes(int64_t(test.cell) * 8 * 36));
		// Once in step, every byte comes through: two whole repeats of the pattern follow its first 0x80.
		const auto start = std::find(bytes.begin(), bytes.end(), 0x80);
		ASSERT_GE(bytes.end() - start, 16);
		std::vector<uint8_t> expected = pattern;
		expected.insert(expected.end(), pattern.begin(), pattern.end());
		EXPECT_EQ(std::vector<uint8_t>(start, start + 16), expected);
	}
}

TEST_F(IWMTest, TransitionsCountFromHalfACell) {
	// 28-clock cells. A transition at clock 100 starts a byte (0x01); a second comes `gap` clocks after
	// it, and a third a cell after the first. Taken, the second makes 0x07 of them; ignored, 0x03. Then
	// silence shifts zeros until the byte is whole.
	struct Case {
		uint32_t gap;
		uint8_t byte;
	};
	for(const auto &test : {Case{13, 0xc0}, Case{14, 0xe0}}) {
		SCOPED_TRACE(testing::Message() << "second transition " << test.gap << " clocks after the first");
		fresh();
		insert({100, test.gap, 28 - test.gap});
		iwm->read(0x9);
		const auto bytes = read_bytes(600);
		ASSERT_EQ(bytes.size(), 1u);
		EXPECT_EQ(bytes[0].value, test.byte);
	}
}

TEST_F(IWMTest, SilenceShiftsZerosACellAndAHalfOnThenEveryCell) {
	// One transition at clock 100, then nothing: a 0 a cell and a half on (at 42 clocks counted from the
	// transition's own), then another each 28 clocks; the seventh completes 0x80.
	insert({100});
	iwm->read(0x9);
	const auto bytes = read_bytes(1000);
	ASSERT_EQ(bytes.size(), 1u);
	EXPECT_EQ(bytes[0], (Byte{100 + 41 + 6 * 28, 0x80}));
}

TEST_F(IWMTest, ReadingAByteClearsTheDataRegister) {
	insert(flux_for({0xd5, 0xaa}, 28, 50));
	iwm->read(0x9);
	iwm->run_for(Cycles(50 + 28 * 8 + 20));
	EXPECT_EQ(iwm->data_register(), 0xd5);
	EXPECT_EQ(iwm->read(0xc), 0xd5);
	EXPECT_EQ(iwm->read(0xc), 0x00);
	EXPECT_EQ(iwm->data_register(), 0x00);
	// Odd addresses read nothing.
	EXPECT_EQ(iwm->read(0x1), 0xff);
}

TEST_F(IWMTest, RunsInStretchesAsClockByClock) {
	// The same disk read twice, once a clock at a time and once in stretches of any length: at every
	// point the second run stops, the register must hold what the first held there.
	std::mt19937 random(74);
	std::vector<uint32_t> gaps;
	for(int index = 0; index < 600; ++index)
		gaps.push_back(uint32_t(random() % 90 + 5));

	struct Sample {
		int64_t cycle;
		uint8_t data;
		bool operator==(const Sample &) const = default;
	};
	const auto run = [&](bool in_stretches) {
		fresh();
		set_mode(0x18);
		insert(gaps);
		iwm->read(0x9);
		std::mt19937 lengths(1);
		std::vector<Sample> samples;
		int64_t cycle = 0;
		while(cycle < 30'000) {
			const int64_t step = in_stretches ? int64_t(lengths() % 200 + 1) : 1;
			iwm->run_for(Cycles(step));
			cycle += step;
			samples.push_back({cycle, iwm->data_register()});
		}
		return samples;
	};
	const auto one_by_one = run(false);
	const auto stretched = run(true);

	size_t compared = 0;
	for(const auto &sample : stretched) {
		if(sample.cycle > int64_t(one_by_one.size())) break;
		ASSERT_EQ(one_by_one[size_t(sample.cycle - 1)], sample) << "at clock " << sample.cycle;
		++compared;
	}
	EXPECT_GT(compared, 250u);
}

TEST_F(IWMTest, StatusShowsModeMotorAndSense) {
	EXPECT_EQ(status(), 0x00);

	set_mode(0x1f);
	drive->sense = true;
	EXPECT_EQ(status(), 0x9f);

	iwm->read(0x9);
	EXPECT_EQ(status(), 0xbf);
	drive->sense = false;
	EXPECT_EQ(status(), 0x3f);

	// An empty slot senses as set.
	iwm->read(0xb);
	EXPECT_EQ(iwm->get_active_drive(), nullptr);
	EXPECT_EQ(status() & 0x80, 0x80);
}

TEST_F(IWMTest, WritesWithHandshakeUntilUnderrun) {
	insert({100});
	iwm->read(0x9);
	EXPECT_EQ(drive->enabled, true);

	// Sensing, the first byte is loaded; Q6 off with Q7 on starts the write.
	iwm->read(0xd);
	iwm->write(0xf, 0xff);
	EXPECT_EQ(iwm->write_handshake() & 0x80, 0x00);
	iwm->read(0xc);
	ASSERT_EQ(iwm->shift_mode(), Apple::IWM::ShiftMode::Writing);
	EXPECT_TRUE(drive->is_writing());
	EXPECT_EQ(iwm->read(0xc), 0xff) << "ready for the second byte";

	// The second byte, loaded in time, goes out after the first's eight cells.
	iwm->write(0xd, 0xd5);
	EXPECT_EQ(iwm->read(0xc), 0x7f);
	iwm->run_for(Cycles(28 * 8 - 1));
	EXPECT_EQ(iwm->read(0xc), 0x7f);
	iwm->run_for(Cycles(1));
	EXPECT_EQ(iwm->read(0xc), 0xff);
	EXPECT_TRUE(drive->is_writing());

	// No third byte: eight cells on, the write underruns and ends.
	iwm->run_for(Cycles(28 * 8));
	EXPECT_EQ(iwm->read(0xc), 0xbf);
	EXPECT_FALSE(drive->is_writing());

	// Once it has ended the switches choose the mode again.
	iwm->read(0xe);
	EXPECT_EQ(iwm->shift_mode(), Apple::IWM::ShiftMode::Reading);
}

TEST_F(IWMTest, WritingStartsOnlyFromSensing) {
	insert({100});
	iwm->read(0x9);
	iwm->read(0xf);
	EXPECT_EQ(iwm->shift_mode(), Apple::IWM::ShiftMode::Reading);
	EXPECT_FALSE(drive->is_writing());
}

TEST_F(IWMTest, MotorGoesOffASecondAfterEnableOrAtOnce) {
	struct Case {
		const char *name;
		uint8_t mode;
		int64_t on_for;
	};
	for(const auto &test : {Case{"timer", 0x00, ClockRate - 1}, Case{"no timer", 0x04, 0}}) {
		SCOPED_TRACE(test.name);
		fresh();
		set_mode(test.mode);
		iwm->read(0x9);
		EXPECT_TRUE(iwm->motor_on(0));
		EXPECT_TRUE(drive->enabled);

		iwm->read(0x8);
		iwm->run_for(Cycles(test.on_for));
		EXPECT_EQ(iwm->motor_on(0), test.on_for > 0);
		EXPECT_EQ(drive->enabled, test.on_for > 0);
		iwm->run_for(Cycles(1));
		EXPECT_FALSE(iwm->motor_on(0));
		EXPECT_FALSE(drive->enabled);
	}
}

TEST_F(IWMTest, EnableBackWithinASecondKeepsTheMotorOn) {
	iwm->read(0x9);
	iwm->read(0x8);
	iwm->run_for(Cycles(ClockRate / 2));
	iwm->read(0x9);
	iwm->run_for(Cycles(ClockRate * 2));
	EXPECT_TRUE(iwm->motor_on(0));
	EXPECT_TRUE(drive->enabled);
}

TEST_F(IWMTest, RunsJustInTimeOnEitherMachinesClock) {
	// The IIgs owes its IWM master ticks, two a clock; the Macintosh half-cycles of the IWM's own clock.
	// Either way the odd one is carried, and the one-second motor-off lands on the IWM's own clock.
	const auto motor_off_after = [](auto &actor, int clock_rate, const auto unit) {
		using Unit = std::remove_const_t<decltype(unit)>;
		TestDrive drive;
		actor->set_drive(0, &drive);
		actor->read(0x9);
		actor->read(0x8);
		actor.advance(Unit(2 * int64_t(clock_rate) - 1));
		EXPECT_TRUE(actor->motor_on(0));
		actor.advance(Unit(1));
		EXPECT_FALSE(actor->motor_on(0));
		EXPECT_FALSE(drive.enabled);
		actor->set_drive(0, nullptr);
	};
	{
		SCOPED_TRACE("IIgs");
		JustInTimeActor<Apple::IWM, Cycles, 1, 2> iigs(7'159'090);
		motor_off_after(iigs, 7'159'090, Cycles(0));
	}
	{
		SCOPED_TRACE("Macintosh");
		JustInTimeActor<Apple::IWM, HalfCycles, 1, 1> macintosh(ClockRate);
		motor_off_after(macintosh, ClockRate, HalfCycles(0));
	}
}

TEST_F(IWMTest, SelectedDriveHearsTheLinesAndSel) {
	TestDrive external;
	iwm->set_drive(1, &external);

	iwm->set_select(true);
	EXPECT_EQ(drive->lines, Apple::IWMDrive::SEL);
	iwm->read(0x1); // CA0
	iwm->read(0x7); // LSTRB
	EXPECT_EQ(drive->lines, Apple::IWMDrive::SEL | Apple::IWMDrive::CA0 | Apple::IWMDrive::LSTRB);
	EXPECT_EQ(external.lines, -1);

	// SELECT moves the lines, and the flux, to the external drive.
	iwm->read(0xb);
	EXPECT_EQ(iwm->active_slot(), 1);
	EXPECT_EQ(iwm->get_active_drive(), &external);
	iwm->read(0x5); // CA2
	EXPECT_EQ(external.lines,
	          Apple::IWMDrive::SEL | Apple::IWMDrive::CA0 | Apple::IWMDrive::CA2 | Apple::IWMDrive::LSTRB);
	iwm->set_select(false);
	EXPECT_EQ(external.lines, Apple::IWMDrive::CA0 | Apple::IWMDrive::CA2 | Apple::IWMDrive::LSTRB);
	EXPECT_EQ(drive->lines, Apple::IWMDrive::SEL | Apple::IWMDrive::CA0 | Apple::IWMDrive::LSTRB);

	// ENABLE reaches the selected drive; a drive taken out is disabled.
	iwm->read(0x9);
	EXPECT_TRUE(external.enabled);
	EXPECT_FALSE(drive->enabled);
	iwm->set_drive(1, nullptr);
	EXPECT_FALSE(external.enabled);
}

} // namespace IWMTest
