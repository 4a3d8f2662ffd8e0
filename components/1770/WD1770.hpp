#pragma once

#include "storage/disk/controller/MFMController.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <array>
#include <cstdint>

// The Western Digital WD1770, 1772, 1773 and 1793 floppy disk controllers: one class, four
// personalities. The host sees four registers on a two-bit address (status or command, track, sector,
// data) and two outputs, INTRQ and DRQ; the drive side is the selected drive of the controller base.
//
// `run_for` counts cycles of the controller's clock, nominally 8 MHz, the rate given at construction
// (which the drives added to it must share). Step rates and the settle delay are counts of those
// cycles, 8,000 to the millisecond as at 8 MHz: a board that clocks the chip faster steps faster, as
// the chip would. The data separator's window is derived from the clock, so the bit cells are timed
// in real time whatever the clock.
//
// Port contract for subclasses and owners:
// - `set_motor_on` (1770, 1772) and `set_head_load_request` (1793) are the chip's output pins; both
//   are called only on the emulation thread from inside `write`, `run_for` or `set_head_loaded`. The
//   defaults do nothing. A 1793 whose head-loaded input follows the request at once answers from its
//   override with `set_head_loaded`.
// - The delegate hears of every change of INTRQ, DRQ or busy, synchronously, from the call in which it
//   happened (register accesses included); it then reads the lines back.
// - Time only moves forward, through `run_for`; a delay ends at the end of the call in which it runs out.
//
// The 1773's and 1793's ready input is the selected drive's ready signal, shown inverted in status bit
// 7. The 1773 also samples it at the start of every type II and III command, and while the drive is
// not ready ends the command at once with INTRQ; the 1770 and 1772 have no ready input, and look for
// their sector over five index holes whatever the drive. The chips power up idle, INTRQ and DRQ clear.
//
// Not modelled: write precompensation, the 1793's inverted data bus, the 1793's sampling of its ready
// input (the boards here that carry one issue commands as their drives start, behind the head-load
// handshake), the restore that the chips run at the end of a master reset, and the disk's actual speed
// during a spin-up (the drive turns at once).
namespace WD {

class WD1770 : public Storage::Disk::MFMController {
public:
	// Personality values are stable: machines choose them from their tables.
	enum Personality : int {
		P1770 = 0, // motor-on output and spin-up; steps of 6, 12, 20 or 30 ms
		P1772 = 1, // as the 1770 with steps of 6, 12, 2 or 3 ms
		P1773 = 2, // no motor or head-load control; status bit 7 is not-ready; compares sides
		P1793 = 3, // as the 1773, plus a head-load request output and head-loaded input
	};

	static constexpr int DefaultClockRate = 8'000'000;
	explicit WD1770(Personality personality, int clock_rate = DefaultClockRate);

	// MARK: - Host side.

	// By address & 3: 0 command, 1 track, 2 sector, 3 data. Writing the data register clears DRQ;
	// 0xD0 to 0xDF are force interrupts.
	void write(int address, uint8_t value);

	// By address & 3: 0 status (clears INTRQ), 1 track, 2 sector, 3 data (clears DRQ).
	uint8_t read(int address);

	// Runs the drives, then the command's delay, for that many controller cycles.
	void run_for(Cycles cycles);

	bool get_interrupt_request_line() const { return status_.interrupt_request; }
	bool get_data_request_line() const { return status_.data_request; }

	class Delegate {
	public:
		virtual void wd1770_did_change_output(WD1770 *wd1770) = 0;

	protected:
		~Delegate() = default;
	};
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

	// The head-loaded input (1793); true lets a command that waits for it go on.
	void set_head_loaded(bool loaded);
	bool get_head_loaded() const { return head_is_loaded_; }

	// `RealTime` while a command runs; otherwise whatever the drives need.
	ClockingHint::Preference get_clocking_preference() const override;

	// The most cycles that one `run_for` can cover with INTRQ, DRQ and busy sure to stay as they are and
	// nothing begun within it that a run ending sooner would time differently (a delay counts down at the
	// end of each run, by the whole run): short of the delay's end, and as far as the drives stay silent
	// (Controller::get_cycles_of_silence). While the chip waits for data from the disk, 0, save for a
	// search for an ID field at no field yet on an empty drive, which hears nothing but zero bytes.
	// So an owner may run the chip in fewer, longer runs and see the very same outputs.
	Cycles::IntType get_quiet_cycles() const;

protected:
	// MARK: - Output pins, for subclasses.
	virtual void set_motor_on([[maybe_unused]] bool motor_on) {}
	virtual void set_head_load_request([[maybe_unused]] bool head_load) {}

	using Storage::Disk::MFMController::process_event;
	void process_event(int events) override;

private:
	// The data separator's events, and the chip's own beyond them.
	static constexpr int TokenEvent = int(Event::Token);
	static constexpr int IndexHoleEvent = int(Event::IndexHole);
	static constexpr int DataWrittenEvent = int(Event::DataWritten);
	enum Event1770 : int {
		Command = 1 << 3,         // a command was written
		HeadLoad = 1 << 4,        // the head-loaded input went true
		Timer = 1 << 5,           // `delay_time_` ran out
		IndexHoleTarget = 1 << 6, // the index-hole count reached its target
	};

	// MARK: - Status.

	struct Status {
		bool write_protect = false;
		bool record_type = false;
		bool spin_up = false;
		bool record_not_found = false;
		bool crc_error = false;
		bool seek_error = false;
		bool lost_data = false;
		bool data_request = false;
		bool interrupt_request = false;
		bool busy = false;
		bool track_zero = false;
		enum class Type { One, Two, Three } type = Type::One;
	};

	// Every change of status goes through here, so that the delegate and the clocking observer hear of
	// the outputs that changed, and only of those.
	template <typename Change> void update_status(Change &&change) {
		const Status old = status_;
		change(status_);

		const bool busy_changed = old.busy != status_.busy;
		if(delegate_ && (busy_changed || old.data_request != status_.data_request ||
		                 old.interrupt_request != status_.interrupt_request)) {
			delegate_->wd1770_did_change_output(this);
		}
		if(busy_changed) notify_clocking_observer();
	}
	uint8_t status_register();

	// MARK: - The state machine: each step names the events it waits for and the step that takes them.

	using Step = void (WD1770::*)(int events);
	void wait(int events, Step step) {
		interesting_event_mask_ = events;
		resume_point_ = step;
	}

	// Back to idle: INTRQ rises unless a force interrupt with conditions still to meet ended the command.
	void end_command(bool raise_interrupt = true);
	// Ends with one error flag set.
	void end_with(bool Status::*flag) {
		update_status([flag](Status &status) { status.*flag = true; });
		end_command();
	}
	void start_command(int);
	void force_interrupt(uint8_t conditions);

	// Motor or head before a command; continues at `next`.
	void type_one_motor_and_head(Step next);
	void type_two_three_motor_and_head(Step next);
	// A type II or III command on a chip with a ready input and a drive that is not ready ends at once.
	bool ends_as_not_ready();
	void spin_up(Step next);
	void spun_up(int);

	// Reads ID field bytes from tokens into `header_`; true once all six have arrived.
	bool accumulate_header(int events);

	// Type I: restore, seek, step, step in, step out.
	void type_one(int);
	void type_one_decode(int);
	void seek_compare();
	void track_update();
	void track_zero_test();
	void step_pulse();
	void step_done(int);
	void end_of_stepping();
	void verify_event(int);

	// Type II: read and write sector.
	void type_two(int);
	void type_two_settle(int);
	void type_two_protect_test(int);
	void id_search();
	void id_search_event(int);
	void read_await_mark(int);
	void read_data_byte(int);
	void read_data_crc(int);
	void write_gap_byte(int);
	void write_leader();
	void write_mark(int);
	void write_data_byte(int);
	void write_data_taken(int);
	void write_sector_end(int);
	void next_sector();

	// Type III: read address, read track, write track.
	void type_three(int);
	void type_three_settle(int);
	void type_three_dispatch(int);
	void read_address_event(int);
	void read_track_start(int);
	void read_track_event(int);
	void write_track_lead_in(int);
	void write_track_start(int);
	void write_track_byte();
	void write_track_written(int);

	int sector_length() const { return 128 << (header_[3] & 3); }

	// MARK: - Chip.

	// Everything that differs between the four chips.
	struct Traits {
		bool has_motor_control; // motor-on output, spin-up wait, motor off after nine idle holes
		bool has_head_load;     // head-load request and input; head unloads after fifteen idle holes
		bool compares_side;     // type II bit 1 enables a compare of the ID's side with bit 3
		bool samples_ready;     // type II and III commands end at once while the drive is not ready
		std::array<int, 4> step_rate_ms;
		int interrupt_conditions; // the force-interrupt conditions the chip has inputs for
	};
	const Traits &traits() const;
	Personality personality_;

	// MARK: - Registers.

	Status status_;
	uint8_t track_ = 0;
	uint8_t sector_ = 0;
	uint8_t data_ = 0;
	uint8_t command_ = 0; // never a force interrupt

	// MARK: - Command state.

	int index_hole_count_ = 0;
	int index_hole_count_target_ = -1;
	int distance_into_section_ = 0;
	int step_direction_ = 0; // 1: in, towards higher tracks
	int interesting_event_mask_ = 0;
	int64_t delay_time_ = 0; // cycles until `Timer`; 0 for none
	Step resume_point_ = nullptr;
	Step after_spin_up_ = nullptr;
	std::array<uint8_t, 6> header_{}; // track, side, sector, size, CRC high, CRC low
	bool head_is_loaded_ = false;

	// MARK: - Force-interrupt conditions left armed by the last 0xD1 to 0xDF.

	int interrupt_conditions_ = 0;
	bool immediate_interrupt_latched_ = false; // INTRQ held until the next 0xD0
	bool was_ready_ = false;

	Delegate *delegate_ = nullptr;
};

} // namespace WD
