#pragma once

// The EXDos card: a WD1770 with four drives behind it, a write-only control register choosing drive,
// side and density, and a status register with the controller's request lines, a disk-change latch
// and the selected drive's ready line.

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"

#include <cstdint>
#include <memory>

namespace Enterprise {

class EXDos final : public WD::WD1770 {
public:
	EXDos();

	void set_control_register(uint8_t value);
	uint8_t get_control_register();

	void set_disk(std::shared_ptr<Storage::Disk::Disk> disk, size_t drive);
	void set_activity_observer(Activity::Observer *observer);

private:
	bool disk_did_change_ = false;
	void set_motor_on(bool on) override;
};

} // namespace Enterprise
