#include "components/IWM/DoubleDensityDrive.hpp"

#include <algorithm>

using namespace Apple::Macintosh;

namespace {

// Registers, as SEL CA2 CA1 CA0.
enum Register : int {
	DirectionIn = 0b0000,  // command: step inwards; sense: stepping outwards
	Step = 0b0001,         // command: step a track; sense: no step in progress
	MotorOn = 0b0010,      // command: motor on; sense: 0 while it turns
	DiskSwitched = 0b0011, // sense: a disk was removed or replaced
	DirectionOut = 0b0100, // command: step outwards; sense: reads 0 and selects head 0
	MotorOff = 0b0110,     // command: motor off; sense: 1 on a double-sided drive
	Eject = 0b0111,        // command: eject
	DiskIn = 0b1000,       // sense: 0 while a disk is in
	WriteProtect = 0b1001, // sense: 0 while the disk is protected
	TrackZero = 0b1010,    // sense: 0 at track 0
	Tachometer = 0b1011,   // sense: 60 pulses a revolution
	HeadOne = 0b1100,      // command: clear disk switched; sense: reads 0 and selects head 1
};

} // namespace

DoubleDensityDrive::DoubleDensityDrive(int input_clock_rate, bool is_800k)
    : IWMDrive(input_clock_rate, 300, is_800k ? 2 : 1, ReadyType::WhileSpinning), is_800k_(is_800k) {
	if(is_800k_) set_rotation_speed(ZoneSpeeds[0]);
}

void DoubleDensityDrive::set_pwm_rotation_speed(float revolutions_per_minute) {
	// The Macintosh drives a 400K drive's spindle from a duty cycle; well below any useful speed the
	// motor simply turns slowly, and nothing here lets it stop.
	if(is_800k_) return;
	set_rotation_speed(std::max(revolutions_per_minute, 10.0f));
}

void DoubleDensityDrive::set_enabled(bool enabled) {
	if(!enabled) set_motor_on(false);
}

void DoubleDensityDrive::set_control_lines(int lines) {
	const int previous = control_state_;
	control_state_ = lines;
	if(!(lines & LSTRB) || (previous & LSTRB)) return;

	switch(register_of(lines)) {
	case DirectionIn:
		step_direction_ = 1;
		break;
	case DirectionOut:
		step_direction_ = -1;
		break;
	case Step:
		step(Storage::Disk::HeadPosition(step_direction_));
		break;
	case MotorOn:
		set_motor_on(true);
		break;
	case MotorOff:
		set_motor_on(false);
		break;
	case Eject:
		set_disk(nullptr);
		break;
	case HeadOne:
		disk_switched_ = false;
		break;
	default:
		break;
	}
}

bool DoubleDensityDrive::read() {
	switch(register_of(control_state_)) {
	case DirectionIn:
		return step_direction_ < 0;
	case Step:
		return true;
	case MotorOn:
		return !get_motor_on();
	case DiskSwitched:
		return disk_switched_;
	case DirectionOut:
		set_head(0);
		return false;
	case MotorOff:
		return get_head_count() != 1;
	case DiskIn:
		return !has_disk();
	case WriteProtect:
		return !get_is_read_only();
	case TrackZero:
		return !get_is_track_zero();
	case Tachometer:
		return get_tachometer();
	case HeadOne:
		set_head(1);
		return false;
	default:
		return false;
	}
}

void DoubleDensityDrive::did_step(Storage::Disk::HeadPosition to_position) {
	if(!is_800k_) return;
	const int zone = std::min(to_position.as_quarter() / 64, 4);
	set_rotation_speed(ZoneSpeeds[zone]);
}

void DoubleDensityDrive::did_set_disk(bool did_replace) { disk_switched_ = did_replace; }
