/*
 * Steps the head by whatever the stepper returns for new lines; its magnet state also feeds the
 * sense bit.
 */
#include "components/IWM/DiskIIDrive.hpp"

using namespace Apple::Disk;

DiskIIDrive::DiskIIDrive(int input_clock_rate) : IWMDrive(input_clock_rate, 300, 1, ReadyType::WhileSpinning) {}

void DiskIIDrive::set_enabled(bool enabled) { set_motor_on(enabled); }

void DiskIIDrive::set_control_lines(int lines) {
	// Line bits 0 to 3 serve unshifted as the magnet mask.
	const int move = stepper_.set_magnets(lines & (CA0 | CA1 | CA2 | LSTRB));
	if(move) step(Storage::Disk::HeadPosition::quarter_tracks(move));
}

// Mask 2 is the magnet on CA1.
bool DiskIIDrive::read() { return (stepper_.magnets() & 2) || get_is_read_only(); }
