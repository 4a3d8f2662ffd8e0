/*
 * Plays one pulse at a time: the event loop is timed to the current pulse's length, and when that
 * runs out the pulse is delivered and the next taken from the cursor. The binary player gates this
 * with the motor and reduces pulses to a level, passing on only its changes.
 */
#include "storage/tape/TapePlayer.hpp"

using namespace Storage::Tape;

// MARK: - TapePlayer.

void TapePlayer::set_tape(const std::shared_ptr<Tape> &tape, TargetPlatform::IntType platform) {
	tape_ = tape;
	serialiser_ = tape_ ? tape_->serialiser(platform) : nullptr;
	reset_timer();
	begin_next_pulse();
	notify_clocking_observer();
}

void TapePlayer::begin_next_pulse() {
	if(serialiser_) {
		current_pulse_ = serialiser_->get_next_pulse();
		if(serialiser_->is_at_end()) notify_clocking_observer();
	} else {
		current_pulse_ = Tape::Pulse(Tape::Pulse::Zero, Time(1, 1));
	}
	set_next_event_time_interval(current_pulse_.length);
}

ClockingHint::Preference TapePlayer::get_clocking_preference() const {
	return is_at_end() ? ClockingHint::Preference::None : ClockingHint::Preference::JustInTime;
}

void TapePlayer::process_next_event() {
	// Delivery comes first, as beginning the next pulse overwrites `current_pulse_`.
	process_input_pulse(current_pulse_);
	begin_next_pulse();
}

// MARK: - BinaryTapePlayer.

ClockingHint::Preference BinaryTapePlayer::get_clocking_preference() const {
	if(!motor_is_running_ || !has_tape()) return ClockingHint::Preference::None;
	return TapePlayer::get_clocking_preference();
}

void BinaryTapePlayer::set_motor_control(bool enabled) {
	if(motor_is_running_ == enabled) return;
	motor_is_running_ = enabled;
	notify_clocking_observer();
	update_led();
}

void BinaryTapePlayer::run_for_time(Time seconds) {
	if(!motor_is_running_ || !has_tape() || !seconds.clock_rate) return;
	// Multiplying before dividing keeps fractions of a second: at 1,000,000 cycles a second, 1/3 s
	// gives 333,333 cycles.
	TapePlayer::run_for(Cycles(get_input_clock_rate() * int64_t(seconds.length) / int64_t(seconds.clock_rate)));
}

void BinaryTapePlayer::set_activity_observer(Activity::Observer *observer) {
	activity_observer_ = observer;
	if(!observer) return;
	observer->register_led(MotorLED, 0);
	tape_motor_led_ = led_should_be_lit();
	// Sent unconditionally, since `update_led` reports only changes from `tape_motor_led_`.
	observer->set_led_status(MotorLED, tape_motor_led_);
}

void BinaryTapePlayer::process_input_pulse(const Tape::Pulse &pulse) {
	// Silence counts as low, so Low followed by Zero is no change.
	const bool level = pulse.type == Tape::Pulse::High;
	if(level != input_level_) {
		// Stored before the call, so a delegate asking `get_input` hears the new level.
		input_level_ = level;
		if(delegate_) delegate_->tape_did_change_input(this);
	}
	update_led();
}

void BinaryTapePlayer::update_led() {
	// Called for every pulse: with no one watching there is nothing to work out.
	if(!activity_observer_) return;
	const bool lit = led_should_be_lit();
	if(lit != tape_motor_led_) {
		activity_observer_->set_led_status(MotorLED, lit);
		tape_motor_led_ = lit;
	}
}
