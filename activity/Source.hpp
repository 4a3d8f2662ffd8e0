#pragma once

#include "activity/Observer.hpp"

namespace Activity {

// Implemented by machines (and drives, tape players) that have LEDs or drives to report.
class Source {
public:
	// Registers the observer, which then receives register_led/register_drive calls; null detaches.
	virtual void set_activity_observer(Observer *observer) = 0;

protected:
	~Source() = default;
};

} // namespace Activity
