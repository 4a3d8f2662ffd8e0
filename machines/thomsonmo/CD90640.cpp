/*
 * Side and motor changes go to both drives alike, while density and drive selection go to the
 * WD1770 base.
 */
#include "machines/thomsonmo/CD90640.hpp"

#include <string>

using namespace Thomson;

namespace {
constexpr size_t DriveCount = 2;
}

CD90_640::CD90_640() : WD::WD1770(P1770) {
	for(size_t c = 0; c < DriveCount; c++) {
		emplace_drive(8'000'000, 300, 2, Storage::Disk::Drive::ReadyType::WhileSpinning);
	}
}

void CD90_640::set_control_register(uint8_t value) {
	control_ = value;
	set_is_double_density(!(value & 0x80));
	for(size_t c = 0; c < DriveCount; c++) {
		get_drive(c).set_head(value & 1);
	}
	// The two bits form a mask, not an index: 0x02 gives 1 for drive 0, 0x04 gives 2 for drive 1.
	set_drive((value >> 1) & 3);
}

void CD90_640::set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
	// The machine's eject_media passes its slot index unchecked, so this test keeps 2 and above
	// from get_drive.
	if(drive < DriveCount) get_drive(drive).set_disk(disk);
}

void CD90_640::set_activity_observer(Activity::Observer *observer) {
	for(size_t c = 0; c < DriveCount; c++) {
		get_drive(c).set_activity_observer(observer, "Drive " + std::to_string(c + 1), true);
	}
}

void CD90_640::set_motor_on(bool on) {
	for(size_t c = 0; c < DriveCount; c++) {
		get_drive(c).set_motor_on(on);
	}
}
