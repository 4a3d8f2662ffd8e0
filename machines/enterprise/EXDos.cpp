/*
 * Turns control register writes into drive, side, density and motor changes on a WD1770. Status
 * reads merge the controller's request lines with the selected drive's ready line. A latch links
 * both paths: set_disk raises it, status shows it and control bit 6 clears it.
 */
#include "machines/enterprise/EXDos.hpp"

#include <string>

using namespace Enterprise;

EXDos::EXDos() : WD::WD1770(P1770) {
	for(int c = 0; c < 4; ++c)
		emplace_drive(8'000'000, 300, 2);
	// The drives have to exist by now, as this addresses each by number.
	set_control_register(0);
}

void EXDos::set_disk(std::shared_ptr<Storage::Disk::Disk> disk, size_t drive) {
	if(drive >= drive_count()) return;
	get_drive(drive).set_disk(disk);
	disk_did_change_ = true;
}

void EXDos::set_control_register(uint8_t value) {
	if(value & 0x40) disk_did_change_ = false;
	set_is_double_density(!(value & 0x20));
	for(size_t c = 0; c < 4; ++c)
		get_drive(c).set_head((value >> 4) & 1);

	// The controller's motor-on output follows the selection: a running motor moves to the new drive.
	const bool motor_on = get_drive().get_motor_on();
	get_drive().set_motor_on(false);
	// Stopping all four first means that only the newly selected drive can be left running.
	for(size_t c = 0; c < 4; ++c)
		get_drive(c).set_motor_on(false);
	set_drive(value & 0x0f);
	get_drive().set_motor_on(motor_on);
}

uint8_t EXDos::get_control_register() {
	return uint8_t((get_data_request_line() ? 0x80 : 0x00) | (disk_did_change_ ? 0x40 : 0x00) |
	               (get_interrupt_request_line() ? 0x02 : 0x00) | (get_drive().get_is_ready() ? 0x01 : 0x00));
}

void EXDos::set_motor_on(bool on) { get_drive().set_motor_on(on); }

void EXDos::set_activity_observer(Activity::Observer *observer) {
	for(size_t c = 0; c < 4; ++c) {
		get_drive(c).set_activity_observer(observer, "Drive " + std::to_string(c + 1), true);
	}
}
