#pragma once

// The Archimedes' floppy disc: a 1772 at 8 MHz with one double-sided drive. Its INTRQ and DRQ
// outputs reach the I/O controller's FIQ register; its registers answer in the I/O controller's bank
// 1; the drive, side, motor and density come from the disc control latches in bank 5.
//
// The owner's side (OwnerT, the I/O controller):
//
//	void floppy_did_change_output()   INTRQ or DRQ changed

#include "components/1770/WD1770.hpp"
#include "storage/disk/Drive.hpp"

#include <memory>

namespace Archimedes {

template <typename OwnerT> class FloppyDisc : public WD::WD1770, public WD::WD1770::Delegate {
public:
	explicit FloppyDisc(OwnerT &owner) : WD::WD1770(P1772), owner_(owner) {
		emplace_drive(8'000'000, 300, 2, Storage::Disk::Drive::ReadyType::LatchedUntilDiskChange);
		set_delegate(this);
	}

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk) { get_drive(0).set_disk(disk); }
	bool drive_ready() { return get_drive().get_is_ready(); }

	// Disc control latch A: bit 0 low selects the drive (bits 1..3 would select drives that are not
	// fitted), bit 4 low side 1, bit 5 low the motor. Side and motor are lines common to every drive,
	// selected or not: software deselects the drive and stops its motor in one write.
	void set_latch_a(uint8_t value) {
		set_drive(value & 1 ? 0 : 1);
		get_drive(0).set_head(value & 0x10 ? 0 : 1);
		get_drive(0).set_motor_on(!(value & 0x20));
	}

	// Disc control latch B: bit 1 set selects single density.
	void set_latch_b(uint8_t value) { set_is_double_density(!(value & 0x02)); }

private:
	OwnerT &owner_;
	void wd1770_did_change_output(WD::WD1770 *) override { owner_.floppy_did_change_output(); }
};

} // namespace Archimedes
