#pragma once

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"
#include "storage/disk/Disk.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The 1770 disc interface of the Acorn Electron's Plus 3 and of the BBC Micros fitted with a 1770: a
// WD1770 with two double-sided drives and a write-only drive control register.
//
// Control register: bits 1–0 select the drive (the lowest set bit wins; neither selects none), bit 2
// the side of both drives, bit 3 the density (set: single, FM); bits 7–4 are not connected. The
// owning machine maps the register and the controller's four registers into its I/O space and runs
// the controller at 8 MHz.
namespace Acorn::Floppy {

class Floppy1770 : public WD::WD1770 {
public:
	Floppy1770();

	// Applies only the groups of bits that changed since the last write.
	void set_control_register(uint8_t value);

	// Inserts (or with null, ejects) the disk of drive 0 or 1; other drive numbers are ignored.
	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive);

	// The inserted disk opened from `file_name`, or null; where both drives hold it, the second's.
	Storage::Disk::Disk *find_disk(const std::string &file_name);

	// Registers the drives as "Drive 1" and "Drive 2", each with a motor LED.
	void set_activity_observer(Activity::Observer *observer);

protected:
	// The motor-on output reaches the selected drive only.
	void set_motor_on(bool motor_on) override;

private:
	uint8_t control_register_ = 0;
};

} // namespace Acorn::Floppy
