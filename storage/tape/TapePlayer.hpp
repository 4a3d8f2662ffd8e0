#pragma once

#include "activity/Observer.hpp"
#include "storage/Time.hpp"
#include "storage/TimedEventLoop.hpp"
#include "storage/tape/Tape.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <memory>

namespace Storage::Tape {

// Plays a tape's pulses in real time against the owner's clock. Each pulse is handed to
// `process_input_pulse` as it ends, so a machine sees the level of the pulse just finished until the
// next one finishes.
class TapePlayer : public TimedEventLoop, public ClockingHint::Source {
public:
	explicit TapePlayer(int input_clock_rate) : TimedEventLoop(input_clock_rate) {}

	// Replaces the tape and its cursor, restarting timing with the new tape's first pulse. A null tape
	// ejects.
	void set_tape(const std::shared_ptr<Tape> &tape, TargetPlatform::IntType platform);
	bool has_tape() const noexcept { return bool(tape_); }

	// True without a tape, else whether the cursor has run out of pulses.
	bool is_at_end() const { return !serialiser_ || serialiser_->is_at_end(); }

	// The cursor, for fast loaders to read ahead and rewind; null without a tape.
	TapeSerialiser *get_serialiser() noexcept { return serialiser_.get(); }
	const TapeSerialiser *get_serialiser() const noexcept { return serialiser_.get(); }

	Tape::Pulse get_current_pulse() const noexcept { return current_pulse_; }

	// Ends the current pulse now: its level reaches the machine and the next pulse begins.
	void complete_input_pulse() { jump_to_next_event(); }

	void run_for(Cycles cycles) {
		if(tape_) TimedEventLoop::run_for(cycles);
	}

	// `None` without a tape or at its end, so owners can stop clocking the player.
	ClockingHint::Preference get_clocking_preference() const override;

protected:
	// Called once for each pulse as it ends.
	virtual void process_input_pulse(const Tape::Pulse &pulse) = 0;

	void process_next_event() override;

private:
	// Takes the next pulse (silence without a tape) and times its end.
	void begin_next_pulse();

	std::shared_ptr<Tape> tape_;
	std::unique_ptr<TapeSerialiser> serialiser_;
	Tape::Pulse current_pulse_;
};

// A player with a single input level and a motor control line, as most cassette ports have.
class BinaryTapePlayer : public TapePlayer {
public:
	class Delegate {
	public:
		// The input level has changed.
		virtual void tape_did_change_input(BinaryTapePlayer *tape_player) = 0;

	protected:
		~Delegate() = default;
	};

	explicit BinaryTapePlayer(int input_clock_rate) : TapePlayer(input_clock_rate) {}

	void set_motor_control(bool enabled);
	bool get_motor_control() const noexcept { return motor_is_running_; }

	// The level of the last completed pulse (high for a High pulse) while the motor runs; else low.
	bool get_input() const noexcept { return motor_is_running_ && input_level_; }

	// Nothing moves while the motor is off: pulses and level stay frozen.
	void run_for(Cycles cycles) {
		if(motor_is_running_) TapePlayer::run_for(cycles);
	}
	void run_for_time(Time seconds);

	void set_delegate(Delegate *delegate) noexcept { delegate_ = delegate; }
	// The player reports to the observer a light under this name, lit while the tape moves.
	static constexpr const char *MotorLED = "Tape motor";
	void set_activity_observer(Activity::Observer *observer);

	// The cassette output line; nothing is recorded.
	void set_tape_output(bool) {}

	ClockingHint::Preference get_clocking_preference() const override;

protected:
	void process_input_pulse(const Tape::Pulse &pulse) override;

private:
	void update_led();
	bool led_should_be_lit() const { return motor_is_running_ && get_serialiser() && !is_at_end(); }

	Delegate *delegate_ = nullptr;
	bool input_level_ = false;
	bool motor_is_running_ = false;
	Activity::Observer *activity_observer_ = nullptr;
	bool tape_motor_led_ = false;
};

} // namespace Storage::Tape
