#include "components/SCSI/Bus.hpp"

using namespace SCSI;

namespace {

// The settle times that devices watch for, in seconds: deskew and cable skew (10 and 45 ns), the
// bus settle and data release delays, the arbitration, bus clear and selection delays, up to the 25 us
// beyond which nothing waits.
constexpr double Thresholds[] = {1e-8, 4.5e-8, 1e-7, 4.5e-7, 6.5e-7, 1.1e-6, 1.7e-6, 2.5e-5};

} // namespace

Bus::Bus(int64_t clock_rate) : cycle_time_(1.0 / double(clock_rate)) {
	for(size_t c = 0; c < Idle; c++) {
		dispatch_times_[c] = int64_t(Thresholds[c] / cycle_time_) + 1;
	}
}

size_t Bus::add_device() {
	device_states_.push_back(0);
	return device_states_.size() - 1;
}

void Bus::set_device_output(size_t device, BusState output) {
	if(device_states_[device] == output) return;
	device_states_[device] = output;

	const BusState previous = state_;
	state_ = 0;
	for(const auto device_state : device_states_)
		state_ |= device_state;
	if(state_ == previous) return;

	if(activity_observer_ && ((state_ ^ previous) & Line::Busy)) {
		activity_observer_->set_led_status(LEDName, state_ & Line::Busy);
	}

	const bool was_idle = dispatch_index_ == Idle;
	dispatch_index_ = 0;
	time_in_state_ = 0;
	if(was_idle) notify_clocking_observer();
}

void Bus::add_observer(Observer *observer) { observers_.push_back(observer); }

void Bus::run_for(int64_t duration) {
	if(dispatch_index_ == Idle) return;

	time_in_state_ += duration;
	const size_t initial_index = dispatch_index_;
	while(dispatch_index_ < Idle && time_in_state_ >= dispatch_times_[dispatch_index_]) {
		++dispatch_index_;
	}
	if(dispatch_index_ == initial_index) return;

	// Observers may change the bus as they go; each sees the state current at its own call, while the
	// time passed stays the one measured before the first.
	const double time = double(time_in_state_) * cycle_time_;
	for(auto *const observer : observers_) {
		observer->scsi_bus_did_change(this, state_, time);
	}

	if(dispatch_index_ == Idle) notify_clocking_observer();
}

void Bus::update_observers() {
	const double time = double(time_in_state_) * cycle_time_;
	for(auto *const observer : observers_) {
		observer->scsi_bus_did_change(this, state_, time);
	}
}

ClockingHint::Preference Bus::get_clocking_preference() const {
	return dispatch_index_ < Idle ? ClockingHint::Preference::RealTime : ClockingHint::Preference::None;
}

void Bus::set_activity_observer(Activity::Observer *observer) {
	activity_observer_ = observer;
	if(activity_observer_) activity_observer_->register_led(LEDName, 0);
}
