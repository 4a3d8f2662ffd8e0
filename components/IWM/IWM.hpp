#pragma once

#include "activity/Observer.hpp"
#include "components/IWM/IWMDrive.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstdint>

namespace Apple {

// The IWM ("integrated Woz machine"), the single-chip disk controller of the Macintosh (clocked at
// 7,833,600 Hz) and the Apple IIgs (7,159,090 Hz). Unlike the Disk II card it needs no sequencer ROM:
// it separates bits itself, in cells of a length its mode register picks, and shifts written bytes out
// at the same length.
//
// Sixteen addresses work eight lines, each address's bit 0 the level and bits 3-1 the line:
//	0 CA0, 1 CA1, 2 CA2, 3 LSTRB   passed to the selected drive, with SEL
//	4 ENABLE                       the selected drive's enable, with a one-second motor-off delay
//	5 SELECT                       0 the internal drive (slot 0), 1 the external (slot 1)
//	6 Q6, 7 Q7                     which register an even address reads, and the shift mode
// and SEL, a ninth line, comes from outside (the Macintosh's VIA, the IIgs's disk register).
//
// An even address reads, by Q7 and Q6:
//	0 0   the data register: the last complete byte, bit 7 set; reading such a byte clears it
//	0 1   the status register: 7 the selected drive's sense, 5 a motor on, 4-0 mode bits 4-0
//	1 0   the write handshake: 7 ready for a byte, 6 clear after an underrun, 5-0 set
//	1 1   0xFF
// and an odd address 0xFF. A write with Q7 and Q6 set loads the next byte to write while ENABLE is on,
// or the mode register while it is off:
//	4-3   cell length: 0 28 clocks, 1 14, 2 32, 3 16
//	2     1: the motor goes off at once when ENABLE goes off, rather than a second later
//
// Reading, a flux transition shifts in a 1 if it comes at least half a cell after the last shift; a
// cell and a half with no transition shifts in a 0, and another 0 each cell after. A byte is complete
// when a 1 reaches bit 7, and moves to the data register. Sensing (Q6 on) shifts the sense line in.
// Writing starts from sensing when Q6 goes off with Q7 on: the loaded byte goes out a bit a cell,
// the next is taken from the handshake each eight cells, and a byte not given in time ends the write.
//
// Contract with the owner: `run_for` counts clocks of the rate given at construction; time only moves
// forward, and every access must follow a run up to its moment (both machines wrap the chip in a
// JustInTimeActor). Drives are the owner's, installed with `set_drive` and outliving the IWM or
// removed before they go; the IWM is the selected drive's event delegate and the clocking observer of
// both. Reading, the selected drive's events reach the separator on the clocks a clock-by-clock run
// would give them, but the drive is run only when one falls due, or when it is looked at; the other
// drive, and every other mode, run in whole stretches. Not modelled: the mode register's latch and
// asynchronous-handshake bits (0 and 1); the data register always behaves as latched until read.
class IWM final : public Storage::Disk::Drive::EventDelegate, public ClockingHint::Observer {
public:
	explicit IWM(int clock_rate);

	IWM(const IWM &) = delete;
	IWM &operator=(const IWM &) = delete;

	// An access to address & 0xf; its line changes first.
	uint8_t read(int address);
	void write(int address, uint8_t value);

	void run_for(Cycles cycles);

	// The SEL line; the selected drive hears it at once.
	void set_select(bool enabled);

	// Installs `drive` (or nothing) in slot 0 (internal) or 1 (external). A drive taken out is disabled and
	// hears from the IWM no more.
	void set_drive(int slot, IWMDrive *drive);
	// The selected drive, brought up to date with the IWM.
	IWMDrive *get_active_drive() {
		catch_up_drive();
		return slots_[size_t(active_slot_)].drive;
	}

	// Registers the drives as "Internal Floppy" (slot 0) and "External Floppy" (slot 1), each with a motor
	// LED.
	static constexpr const char *DriveNames[2] = {"Internal Floppy", "External Floppy"};
	void set_activity_observer(Activity::Observer *observer);

	// Side-effect-free views, for tests and debugging.
	uint8_t mode() const { return mode_; }
	uint8_t data_register() const { return data_register_; }
	uint8_t write_handshake() const { return write_handshake_; }
	int control_state() const { return control_state_; }
	int active_slot() const { return active_slot_; }
	bool motor_on(int slot) const { return slots_[size_t(slot & 1)].motor_on; }

	enum class ShiftMode : int {
		Reading = 0,
		Writing = 1,
		Sensing = 2,
	};
	ShiftMode shift_mode() const { return shift_mode_; }

private:
	// MARK: - Drive::EventDelegate and ClockingHint::Observer.
	void process_event(const Storage::Disk::Drive::Event &event) override;
	void clocking_preference_did_change(ClockingHint::Source *source, ClockingHint::Preference preference) override;

	// MARK: - Lines.
	void access(int address) {
		const int line = 1 << ((address >> 1) & 7);
		const int state = (address & 1) ? (control_state_ | line) : (control_state_ & ~line);
		if(state != control_state_) change_lines(state);
	}
	void change_lines(int state);
	int drive_lines() const;
	void select_slot(int slot);
	void set_motors();
	void choose_shift_mode();
	void begin_writing();
	void motor_off(int slot);

	// MARK: - Running.
	// Runs `cycles` within which no motor-off delay runs out.
	void run_span(int64_t cycles);
	// Runs the selected drive for the clocks it is owed; reading owes it the clocks between its events.
	void catch_up_drive() {
		if(!drive_cycles_owed_) return;
		slots_[size_t(active_slot_)].drive->run_for(Cycles(drive_cycles_owed_));
		drive_cycles_owed_ = 0;
	}
	void run_reading(int64_t cycles);
	void run_writing(int64_t cycles);
	void run_sensing(int64_t cycles);
	// `cycles` with no transition to hear: a 0 at a cell and a half, and at each cell after.
	void pass_quietly(int64_t cycles) {
		cycles_since_shift_ += cycles;
		while(cycles_since_shift_ >= zero_threshold_) {
			shift_in(0);
			cycles_since_shift_ -= bit_length_;
		}
	}
	void shift_in(unsigned bit) {
		shift_register_ = uint8_t((shift_register_ << 1) | bit);
		if(shift_register_ & 0x80) {
			data_register_ = shift_register_;
			shift_register_ = 0;
		}
	}
	uint8_t status();
	bool sense();

	// MARK: - State.
	const int clock_rate_;

	// Lines: bit n for line n (0 CA0, 1 CA1, 2 CA2, 3 LSTRB, 4 ENABLE, 5 SELECT, 6 Q6, 7 Q7), 8 SEL.
	int control_state_ = 0;
	static constexpr int CA0 = 1 << 0, CA1 = 1 << 1, CA2 = 1 << 2, LSTRB = 1 << 3;
	static constexpr int ENABLE = 1 << 4, SELECT = 1 << 5, Q6 = 1 << 6, Q7 = 1 << 7;
	static constexpr int SEL = 1 << 8;

	uint8_t mode_ = 0;
	uint8_t data_register_ = 0;
	uint8_t shift_register_ = 0;
	uint8_t write_handshake_ = 0x80;
	uint8_t next_output_ = 0;
	int output_bits_remaining_ = 0;
	ShiftMode shift_mode_ = ShiftMode::Reading;

	// The bit cell, and where in it the separator is: clocks since the last cell boundary or accepted
	// transition. A transition counts from half a cell; silence shifts a 0 at a cell and a half.
	int64_t bit_length_ = 28;
	int64_t half_bit_length_ = 14;
	int64_t zero_threshold_ = 42;
	int64_t cycles_since_shift_ = 0;

	struct Slot {
		IWMDrive *drive = nullptr;
		bool is_rotating = false;
		bool motor_on = false;
		// Clocks until the motor goes off; 0 for none pending.
		int64_t motor_off_delay = 0;
	};
	std::array<Slot, 2> slots_;
	int active_slot_ = 0;
	// Clocks the selected drive has not yet been run for: none of them holds one of its events, and
	// anything that looks at the drive first brings it up to date.
	int64_t drive_cycles_owed_ = 0;
};

} // namespace Apple
