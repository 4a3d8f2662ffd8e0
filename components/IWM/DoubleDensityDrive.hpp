#pragma once

#include "components/IWM/IWMDrive.hpp"

namespace Apple::Macintosh {

// The 3.5-inch double-density drive of the Macintosh and the Apple IIgs, in its two kinds: the
// single-sided 400K drive, whose spindle speed the Macintosh sets from its PWM speed buffer, and the
// double-sided 800K drive, which sets its own speed for each of five zones of sixteen tracks, so that
// the outer tracks, holding more sectors, pass the head at the same bit rate as the inner ones.
//
// The drive is worked through a register file addressed by CA0, CA1, CA2 and SEL: reading gives one of
// sixteen sense signals (see read), and a rising LSTRB carries out the command the same lines select.
// Its motor is a command, not the IWM's enable line: disabling the drive stops the motor, enabling it
// does not start it.
//
// "Disk switched" is set when a disk is removed or replaced, not when one goes into an empty drive, and
// cleared by its command. Not modelled: the drive never stalls a step or reports itself not ready.
class DoubleDensityDrive final : public IWMDrive {
public:
	DoubleDensityDrive(int input_clock_rate, bool is_800k);

	bool is_800k() const { return is_800k_; }

	// A 400K drive turns at `revolutions_per_minute`, but never below 10; an 800K drive ignores it.
	void set_pwm_rotation_speed(float revolutions_per_minute);

	void set_enabled(bool enabled) override;
	void set_control_lines(int lines) override;
	bool read() override;

	// Side-effect-free views, for tests and debugging.
	bool disk_switched() const { return disk_switched_; }
	int step_direction() const { return step_direction_; }

	// The 800K drive's speed in each zone of sixteen tracks, outermost first, in revolutions a minute.
	static constexpr float ZoneSpeeds[5] = {393.3807f, 429.1723f, 472.1435f, 524.5672f, 590.1098f};

private:
	void did_step(Storage::Disk::HeadPosition to_position) override;
	void did_set_disk(bool did_replace) override;

	// The register addressed by the lines: CA0, CA1 and CA2 in bits 0 to 2, SEL in bit 3.
	static int register_of(int lines) { return (lines & 7) | ((lines & SEL) >> 1); }

	const bool is_800k_;
	bool disk_switched_ = false;
	int control_state_ = 0;
	int step_direction_ = 1;
};

} // namespace Apple::Macintosh
