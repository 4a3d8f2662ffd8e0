#pragma once

#include "components/DiskII/Stepper.hpp"
#include "components/IWM/IWMDrive.hpp"

namespace Apple::Disk {

// A 5.25-inch Disk II drive on an IWM, as the Apple IIgs attaches one: one head, 300 revolutions a
// minute, its motor following the IWM's enable line. CA0, CA1, CA2 and LSTRB are its four stepper
// magnets, which move the head exactly as on the Disk II card; SEL plays no part. The sense line is the
// write-protect switch, or set while magnet 1 is on, which shares its line on the drive's cable.
class DiskIIDrive final : public IWMDrive {
public:
	explicit DiskIIDrive(int input_clock_rate);

	void set_enabled(bool enabled) override;
	void set_control_lines(int lines) override;
	bool read() override;

private:
	DiskIIStepper stepper_;
};

} // namespace Apple::Disk
