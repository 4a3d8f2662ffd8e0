#pragma once

#include "activity/Observer.hpp"
#include "components/DiskII/Stepper.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/Drive.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Apple {

// The Disk II interface card's logic and its two 5.25-inch drives. The card has no notion of bytes:
// a 256-entry sequencer ROM, stepped once per input clock, looks at its current sequence, the Q6 and
// Q7 switches, the top bit of the data register and whether a flux pulse is being seen, and answers
// the next sequence and what to do to the data register (clear, shift, load or hold). Software reads
// the data register and makes of it what it likes; the ROM and the timing make the bytes.
//
// The card drives its drives directly: it listens to the selected drive's flux transitions, writes a
// bit to it every clock while Q7 is on (a transition whenever the sequence's top bit toggles), and
// moves the head by energising the four stepper magnets.
//
// Contract with the owner: `run_for` counts cycles of the clock given at construction (the Apple II
// card runs it at 2,045,454 Hz, the Pravetz 8D's interface at 2,000,000 Hz). Every access to the
// card's sixteen addresses goes through `read_address`, a write access after `set_data_input` with
// the value on the bus. The card is a clocking-hint source: `RealTime` while writing, `JustInTime`
// while it has something to do, `None` when it would do nothing however long it ran; `run_for` may
// be skipped under `None`, and changes are told to the observer as they happen.
class DiskII final : public Storage::Disk::Drive::EventDelegate,
                     public ClockingHint::Source,
                     public ClockingHint::Observer {
public:
	explicit DiskII(int clock_rate);
	~DiskII() override;

	DiskII(const DiskII &) = delete;
	DiskII &operator=(const DiskII &) = delete;

	// Loads the sequencer ROM as dumped from the card. Two dump layouts exist, told apart by the first
	// byte (0x18 in the one whose bytes need no reordering); an image shorter than 256 bytes is padded
	// with zeroes, one longer is read only as far as its first 256 bytes.
	void set_state_machine(const std::vector<uint8_t> &rom);

	// Works the soft switch at address & 0xf: 0-7 stepper magnet n >> 1 off (even) or on (odd), 8/9
	// motor off (after a second)/on, 10/11 select drive 1/2, 12/13 Q6 off/on, 14/15 Q7 off/on. Answers
	// the data register for an even address and -1 (no value driven) for an odd one.
	int read_address(int address);

	// The value on the data bus, which a load (Q6 and Q7 on) takes; set before a write access.
	void set_data_input(uint8_t value) { data_input_ = value; }

	void run_for(Cycles cycles);

	// Inserts (or, with null, removes) the disk of drive 0 or 1. Whatever a write under way has written
	// so far is stored on the disk that goes.
	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, int drive);

	// Registers the drives as "Drive 1" and "Drive 2", each with a motor LED.
	void set_activity_observer(Activity::Observer *observer);

	// Side-effect-free views, for tests and debugging.
	const Storage::Disk::Drive &drive(int index) const { return drives_[size_t(index & 1)]; }
	bool motor_is_enabled() const { return motor_is_enabled_; }
	uint8_t data_register() const { return shift_register_; }

	ClockingHint::Preference get_clocking_preference() const override { return clocking_preference_; }

private:
	// MARK: - Drive::EventDelegate and ClockingHint::Observer.
	void process_event(const Storage::Disk::Drive::Event &event) override;
	void clocking_preference_did_change(ClockingHint::Source *source, ClockingHint::Preference preference) override;

	// MARK: - Soft switches.
	void set_stepper_magnet(int magnet, bool on);
	void select_drive(int drive);
	void set_q7(bool on);
	// Starts a drive writing a cell every clock.
	void begin_writing(Storage::Disk::Drive &drive);

	// MARK: - Running.
	// Runs `count` cycles within which the motor does not switch off.
	void run_span(int64_t count);
	void run_sequencer(int64_t cycles);
	// Runs the sequencer alone, `count` cycles with no drive due; while `recording`, each cycle's write
	// bit goes to `drive`. Answers true if it stopped early, the register full of the sense `protect`
	// with Q6 on and the write switch off.
	template <bool recording> bool step_sequencer(int64_t count, bool protect, Storage::Disk::Drive &drive);
	// The same while reading, by the tables above.
	void step_reading(int64_t count);
	void build_read_tables();
	// Cycles, from its last run, after which a turning drive must run again for its stopping, and its
	// events if the card hears them, to fall on the cycles they would one cycle at a time.
	static int64_t due_at(const Storage::Disk::Drive &drive, bool heard);
	// Whether drive `drive`'s events reach the card.
	bool heard(size_t drive) const;
	// Brings every drive that is awake up to date with the cycles the sequencer has run.
	void catch_up_drives();
	void count_motor_off(int64_t cycles);
	void decide_clocking_preference();
	// Whether the sequencer would change nothing however long it ran.
	bool sequencer_is_idle() const;
	bool write_protect_sense() const;

	// MARK: - Card state.
	const int64_t clock_rate_;

	// The sequencer: its last output (high nibble the sequence, low nibble the action), and its inputs.
	uint8_t state_ = 0;
	uint8_t inputs_ = Q6 | NoPulse;
	uint8_t shift_register_ = 0;
	uint8_t data_input_ = 0;
	// Cycles left in which the current flux pulse is seen.
	int flux_duration_ = 0;
	// The ROM in internal order: address bits 7-4 the sequence, 3 Q7, 2 Q6, 1 the register's top bit,
	// 0 set while no pulse is seen.
	std::array<uint8_t, 256> state_machine_{};
	// The same, each output with what its action does to the register, as the running sequencer takes it.
	std::array<uint64_t, 256> steps_{};
	// Reading (Q6 and Q7 off), where a ROM made for the card only clears, holds or shifts left, a cycle
	// needs nothing but the sequence, the pulse and the register: so, indexed by sequence << 9 | no pulse
	// << 8 | register, the ROM's output << 8 | the register after one cycle; and by sequence << 8 | register,
	// the same after two, four and eight cycles with no pulse. Valid while `reads_by_table_`, which a ROM
	// that loads or shifts right while reading clears.
	std::array<uint16_t, 8192> read_steps_{};
	std::array<std::array<uint16_t, 4096>, 3> read_runs_{};
	bool reads_by_table_ = false;

	static constexpr uint8_t NoPulse = 0x01;
	static constexpr uint8_t Q6 = 0x04;
	static constexpr uint8_t Q7 = 0x08;

	DiskIIStepper stepper_;

	// Motor: the switch, and the cycles left before a delayed switch-off (negative for none).
	bool motor_is_enabled_ = false;
	int64_t motor_off_time_ = -1;

	// Writing: cycles recorded since the drive began this stretch of writing.
	int64_t cycles_written_ = 0;
	int64_t cycles_per_revolution_ = 0;

	ClockingHint::Preference clocking_preference_ = ClockingHint::Preference::RealTime;
	bool sequencer_is_idle_ = false;

	// MARK: - Drives.
	std::array<Storage::Disk::Drive, 2> drives_;
	std::array<bool, 2> drive_is_sleeping_{};
	// Set whenever a drive's clocking preference changes, so that a run can tell its drives are as they were.
	bool drives_have_changed_ = false;
	// Cycles each drive is owed: a drive whose motor is on runs in a lump up to its next event.
	std::array<int64_t, 2> drive_cycles_owed_{};
	int active_drive_ = 0;
};

} // namespace Apple
