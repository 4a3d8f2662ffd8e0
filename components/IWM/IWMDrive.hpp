#pragma once

#include "storage/disk/Drive.hpp"

namespace Apple {

// A drive worked by an IWM through lines rather than a data bus: an enable line, and four control
// lines plus SEL that the drive reads as it likes (a 3.5-inch drive as a register address and a strobe,
// a 5.25-inch drive as its stepper magnets). It answers one sense bit, which the IWM shows in bit 7 of
// its status register and shifts in while sensing.
//
// Contract with the IWM: every call comes from inside an IWM operation, on the emulation thread. The
// lines are passed whole whenever any of them changes while this drive is the selected one; a drive
// not selected hears nothing. Flux reaches the IWM through the drive's event delegate, which the IWM
// sets on the selected drive only.
class IWMDrive : public Storage::Disk::Drive {
public:
	using Drive::Drive;

	// The bits of `set_control_lines`.
	enum Line : int {
		CA0 = 1 << 0,
		CA1 = 1 << 1,
		CA2 = 1 << 2,
		LSTRB = 1 << 3,
		SEL = 1 << 4,
	};

	// The drive's enable line, as the IWM's motor timing drives it.
	virtual void set_enabled(bool enabled) = 0;
	virtual void set_control_lines(int lines) = 0;
	// The sense line. Reading it may have side effects, as the 3.5-inch drive's head select does.
	virtual bool read() = 0;
};

} // namespace Apple
