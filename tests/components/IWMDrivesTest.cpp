#include "components/IWM/DiskIIDrive.hpp"
#include "components/IWM/DoubleDensityDrive.hpp"

#include "storage/disk/DiskFixtures.hpp"

#include <gtest/gtest.h>

#include <memory>

// The two drives an IWM works, driven through their lines as the IWM passes them on.

// A namespace of this file's own, so that the names it takes in reach no other test.
namespace IWMDrivesTest {

using namespace DiskFixtures;
using Apple::IWMDrive;
using Storage::Disk::HeadPosition;

constexpr int ClockRate = 7'833'600;

class DoubleDensityDriveTest : public FixedClockTest {
protected:
	// Sets the register lines (SEL CA2 CA1 CA0 as `address`) and raises and lowers LSTRB.
	static void strobe(Apple::Macintosh::DoubleDensityDrive &drive, int address) {
		const int lines = (address & 7) | ((address & 8) ? IWMDrive::SEL : 0);
		drive.set_control_lines(lines);
		drive.set_control_lines(lines | IWMDrive::LSTRB);
		drive.set_control_lines(lines);
	}
	static bool sense(Apple::Macintosh::DoubleDensityDrive &drive, int address) {
		drive.set_control_lines((address & 7) | ((address & 8) ? IWMDrive::SEL : 0));
		return drive.read();
	}

	// The drive's speed, from how far a turning disk gets in a tenth of a second.
	static float revolutions_per_minute(Apple::Macintosh::DoubleDensityDrive &drive) {
		drive.set_disk(std::make_shared<MemoryDisk>());
		drive.set_motor_on(true);
		const float start = drive.get_time_into_track();
		drive.run_for(Cycles(ClockRate / 10));
		float turned = drive.get_time_into_track() - start;
		if(turned < 0.0f) turned += 1.0f;
		return turned * 600.0f;
	}
};

TEST_F(DoubleDensityDriveTest, StrobedCommandsStepBothWays) {
	Apple::Macintosh::DoubleDensityDrive drive(ClockRate, true);
	EXPECT_EQ(drive.step_direction(), 1);
	for(int step = 0; step < 5; ++step)
		strobe(drive, 0b0001);
	EXPECT_EQ(drive.get_head_position(), HeadPosition(5));
	EXPECT_TRUE(sense(drive, 0b1010)) << "not at track 0";
	EXPECT_FALSE(sense(drive, 0b0000)) << "stepping inwards";

	strobe(drive, 0b0100);
	EXPECT_EQ(drive.step_direction(), -1);
	EXPECT_TRUE(sense(drive, 0b0000));
	strobe(drive, 0b0001);
	EXPECT_EQ(drive.get_head_position(), HeadPosition(4));

	// LSTRB held high while the other lines change carries out nothing more.
	drive.set_control_lines(0b0001 | IWMDrive::LSTRB);
	drive.set_control_lines(0b0001 | IWMDrive::LSTRB | IWMDrive::CA1);
	EXPECT_EQ(drive.get_head_position(), HeadPosition(3));
}

TEST_F(DoubleDensityDriveTest, SensesMotorHeadsDiskAndProtection) {
	Apple::Macintosh::DoubleDensityDrive drive(ClockRate, true);
	Apple::Macintosh::DoubleDensityDrive single(ClockRate, false);

	EXPECT_TRUE(sense(drive, 0b0110)) << "two heads";
	EXPECT_FALSE(sense(single, 0b0110));
	EXPECT_TRUE(sense(drive, 0b1000)) << "no disk";
	EXPECT_FALSE(sense(drive, 0b1010)) << "at track 0";

	auto disk = std::make_shared<MemoryDisk>();
	disk->read_only = true;
	drive.set_disk(disk);
	EXPECT_FALSE(sense(drive, 0b1000));
	EXPECT_FALSE(sense(drive, 0b1001)) << "write-protected";
	disk->read_only = false;
	EXPECT_TRUE(sense(drive, 0b1001));

	EXPECT_TRUE(sense(drive, 0b0010)) << "motor off";
	strobe(drive, 0b0010);
	EXPECT_FALSE(sense(drive, 0b0010));
	strobe(drive, 0b0110);
	EXPECT_TRUE(sense(drive, 0b0010));

	// The head registers read 0 (and select their head).
	EXPECT_FALSE(sense(drive, 0b1100));
	EXPECT_FALSE(sense(drive, 0b0100));
}

TEST_F(DoubleDensityDriveTest, DiskSwitchedFollowsRemovalAndEject) {
	Apple::Macintosh::DoubleDensityDrive drive(ClockRate, true);
	drive.set_disk(std::make_shared<MemoryDisk>());
	EXPECT_FALSE(drive.disk_switched()) << "into an empty drive";
	EXPECT_FALSE(sense(drive, 0b0011));

	drive.set_disk(std::make_shared<MemoryDisk>());
	EXPECT_TRUE(sense(drive, 0b0011)) << "replaced";
	strobe(drive, 0b1100);
	EXPECT_FALSE(drive.disk_switched());

	strobe(drive, 0b0111);
	EXPECT_FALSE(drive.has_disk());
	EXPECT_TRUE(sense(drive, 0b1000)) << "ejected: no disk in";
	EXPECT_TRUE(drive.disk_switched());
}

TEST_F(DoubleDensityDriveTest, SpeedByZoneOrByPWM) {
	struct Case {
		const char *name;
		bool is_800k;
		int track;
		float pwm;
		float expected;
	};
	const Case cases[] = {
	    {"800K, track 0", true, 0, 0.0f, 393.3807f},   {"800K, track 15", true, 15, 0.0f, 393.3807f},
	    {"800K, track 16", true, 16, 0.0f, 429.1723f}, {"800K, track 40", true, 40, 0.0f, 472.1435f},
	    {"800K, track 64", true, 64, 0.0f, 590.1098f}, {"800K ignores PWM", true, 0, 200.0f, 393.3807f},
	    {"400K by PWM", false, 20, 450.0f, 450.0f},    {"400K floor", false, 0, 5.0f, 10.0f},
	    {"400K, no zones", false, 70, 0.0f, 300.0f},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		Apple::Macintosh::DoubleDensityDrive drive(ClockRate, test.is_800k);
		for(int track = 0; track < test.track; ++track)
			strobe(drive, 0b0001);
		if(test.pwm > 0.0f) drive.set_pwm_rotation_speed(test.pwm);
		EXPECT_NEAR(revolutions_per_minute(drive), test.expected, test.expected * 0.002f);
	}
}

TEST(DiskIIDriveTest, FourPhasesStepAsTheDiskIIs) {
	Apple::Disk::DiskIIDrive drive(7'159'090);

	// Magnets 0 and 1 with the rotor at 0: a quarter track in. SEL alone moves nothing.
	drive.set_control_lines(IWMDrive::CA0);
	drive.set_control_lines(IWMDrive::CA0 | IWMDrive::CA1);
	EXPECT_EQ(drive.get_head_position(), HeadPosition::quarter_tracks(1));
	drive.set_control_lines(IWMDrive::CA0 | IWMDrive::CA1 | IWMDrive::SEL);
	EXPECT_EQ(drive.get_head_position(), HeadPosition::quarter_tracks(1));

	// Phases 1, 2, 3 (LSTRB), 0 in turn: half a track each.
	for(const int phase : {IWMDrive::CA1, IWMDrive::CA2, IWMDrive::LSTRB, IWMDrive::CA0, IWMDrive::CA1})
		drive.set_control_lines(phase);
	EXPECT_EQ(drive.get_head_position(), HeadPosition::quarter_tracks(10));

	// The sense line is set while magnet 1 is on, else it is the protect switch.
	EXPECT_TRUE(drive.read());
	auto disk = std::make_shared<MemoryDisk>();
	drive.set_disk(disk);
	drive.set_control_lines(0);
	EXPECT_FALSE(drive.read());
	disk->read_only = true;
	EXPECT_TRUE(drive.read());

	// Its motor is the enable line.
	drive.set_enabled(true);
	EXPECT_TRUE(drive.get_motor_on());
	drive.set_enabled(false);
	EXPECT_FALSE(drive.get_motor_on());
}

} // namespace IWMDrivesTest
