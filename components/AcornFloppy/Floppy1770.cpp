/*
 * Turns writes of the drive control register into calls on the WD1770 base and its drives. Only
 * bits that differ from the stored value are acted on, so the constructor must first put the
 * hardware into the state that a stored 0 stands for.
 */
#include "components/AcornFloppy/Floppy1770.hpp"

#include <string_view>

using namespace Acorn::Floppy;

namespace {

constexpr int DriveClockRate = 8'000'000;
constexpr int DriveCount = 2;

constexpr uint8_t DriveSelect = 0x03;
constexpr uint8_t Side = 0x04;
constexpr uint8_t SingleDensity = 0x08;

} // namespace

Floppy1770::Floppy1770() : WD::WD1770(P1770) {
	for(int c = 0; c < DriveCount; c++)
		emplace_drive(DriveClockRate, 300, 2);

	// The register's power-on value, applied in full: no drive, side 0, double density.
	set_drive(0);
	for(size_t c = 0; c < drive_count(); c++)
		get_drive(c).set_head(0);
	set_is_double_density(true);
}

void Floppy1770::set_control_register(uint8_t value) {
	const uint8_t changes = value ^ control_register_;
	control_register_ = value;

	// With 0x01 stored, writing 0x05 gives changes of 0x04: the side switches, and neither
	// selection nor density is touched.
	if(changes & DriveSelect) set_drive(value & DriveSelect);
	if(changes & Side) {
		// Both drives follow the side bit, so a later change of selection needs no head change.
		for(size_t c = 0; c < drive_count(); c++)
			get_drive(c).set_head((value & Side) ? 1 : 0);
	}
	if(changes & SingleDensity) set_is_double_density(!(value & SingleDensity));
}

void Floppy1770::set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
	if(drive < drive_count()) get_drive(drive).set_disk(disk);
}

Storage::Disk::Disk *Floppy1770::find_disk(const std::string &file_name) {
	Storage::Disk::Disk *found = nullptr;
	for(size_t c = 0; c < drive_count(); c++) {
		auto *const disk = get_drive(c).get_disk();
		if(disk && disk->represents(file_name)) found = disk;
	}
	return found;
}

void Floppy1770::set_activity_observer(Activity::Observer *observer) {
	// Raising DriveCount without adding a name here leaves an empty one.
	static constexpr std::string_view names[DriveCount] = {"Drive 1", "Drive 2"};
	for(size_t c = 0; c < drive_count(); c++)
		get_drive(c).set_activity_observer(observer, names[c], true);
}

void Floppy1770::set_motor_on(bool motor_on) { get_drive().set_motor_on(motor_on); }
