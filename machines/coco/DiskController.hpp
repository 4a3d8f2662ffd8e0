#pragma once

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"
#include "storage/disk/Disk.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace Tandy::CoCo {

// The disk interface cartridge: a WD1773 with four drives, and a write-only control register at 0xFF40:
//
//	bits 0-2, 6  drive select 0, 1, 2 and 3 (the lowest set bit wins; none selects no drive)
//	bit 3        motors on, all drives together
//	bit 5        double density; also lets INTRQ through to NMI
//	bit 7        halt mode
//
// The board turns the chip's INTRQ and DRQ into the processor's NMI and HALT: in halt mode the processor
// is held except while a byte waits in the data register, so the ROM's transfer loop needs no polling;
// INTRQ ends halt mode and, in double density, raises NMI, which is how the ROM learns a command ended.
class DiskController : public WD::WD1770, private WD::WD1770::Delegate {
public:
	DiskController() : WD::WD1770(P1773) {
		for(int drive = 0; drive < 4; drive++)
			emplace_drive(8'000'000, 300, 2);
		set_delegate(this);
	}

	void set_control_register(uint8_t value) {
		double_density_ = value & 0x20;
		set_is_double_density(double_density_);
		for(size_t drive = 0; drive < 4; drive++)
			get_drive(drive).set_motor_on(value & 0x08);
		set_drive((value & 0x07) | ((value >> 3) & 0x08));
		halt_enabled_ = (value & 0x80) && !get_interrupt_request_line();
		update_lines();
	}

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) { get_drive(drive).set_disk(disk); }

	void set_activity_observer(Activity::Observer *observer) {
		for(size_t drive = 0; drive < 4; drive++)
			get_drive(drive).set_activity_observer(observer, "Drive " + std::to_string(drive + 1), true);
	}

	bool get_nmi_line() const { return nmi_line_; }
	bool get_halt_line() const { return halt_line_; }

private:
	void wd1770_did_change_output(WD::WD1770 *) override {
		halt_enabled_ &= !get_interrupt_request_line();
		update_lines();
	}

	void update_lines() {
		nmi_line_ = get_interrupt_request_line() && double_density_;
		halt_line_ = halt_enabled_ && !get_data_request_line();
	}

	bool double_density_ = false;
	bool halt_enabled_ = false;
	bool nmi_line_ = false;
	bool halt_line_ = false;
};

} // namespace Tandy::CoCo
