#pragma once

#include "outputs/display/DisplayType.hpp"

namespace Outputs::Display {
class ScanTarget;
}

namespace MachineTypes {

// A machine with video output.
class ScanProducer {
public:
	// Sends video to `target` from now on; null means nowhere.
	virtual void set_scan_target(Outputs::Display::ScanTarget *target) = 0;

	// The CRT's field timing in seconds. A machine replaces at least one of this and get_scan_status,
	// since each default is defined through the other.
	virtual Outputs::Display::ScanStatus get_scaled_scan_status();
	// The CRT's field timing in the machine's own cycles.
	virtual Outputs::Display::ScanStatus get_scan_status() { return get_scaled_scan_status(); }

	virtual void set_display_type(Outputs::Display::DisplayType) {}
	virtual Outputs::Display::DisplayType get_display_type() const { return Outputs::Display::DisplayType::RGB; }

protected:
	~ScanProducer() = default;
};

} // namespace MachineTypes
