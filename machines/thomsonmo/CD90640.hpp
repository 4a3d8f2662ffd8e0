#pragma once

// The CD90-640 floppy interface: a WD1770 with two double-sided drives and a control register at
// 0xA7D8 choosing side, drive and density. The controller's INTRQ and DRQ go nowhere: the interface
// ROM polls the status register.
//
//	bit 0      side, for both drives at once
//	bits 2..1  01 drive 0, 10 drive 1, 11 drive 0, 00 none
//	bits 6..3  unused, but read back
//	bit 7      1 single density (FM), 0 double density (MFM)
//
// The board clocks it at 8 MHz, eight clocks per processor bus cycle.

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Thomson {

class CD90_640 final : public WD::WD1770 {
public:
	CD90_640();

	uint8_t get_control_register() const { return control_; }
	void set_control_register(uint8_t value);

	// Drive 0 or 1; a null disk empties the drive.
	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive);

	// Registers "Drive 1" and "Drive 2", each with a motor LED.
	void set_activity_observer(Activity::Observer *observer);

private:
	// The 1770's motor output reaches both drives: they spin up and down together.
	void set_motor_on(bool on) override;

	// Nothing is selected until the ROM writes the register, and the 1770 comes up in single density
	// on side 0: the value read back before the first write says just that.
	uint8_t control_ = 0x80;
};

} // namespace Thomson
