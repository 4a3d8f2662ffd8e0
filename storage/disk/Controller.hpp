#pragma once

#include "storage/DigitalPhaseLockedLoop.hpp"
#include "storage/Time.hpp"
#include "storage/disk/Drive.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Storage::Disk {

// The base of floppy controllers that read through a data separator: owns a set of drives plus an
// empty stand-by drive, selects one by a drive mask, turns the selected drive's flux transitions into
// bits with a phase-locked loop run at (just under) 128 MHz, and passes bits, index holes and write
// callbacks to the subclass.
class Controller : public ClockingHint::Source, public Drive::EventDelegate, public ClockingHint::Observer {
public:
	// Clocking: the owner runs every drive through this.
	void run_for(Cycles cycles);

	// `RealTime` while any drive (or the stand-by drive) needs clocking.
	ClockingHint::Preference get_clocking_preference() const override;

	// The most cycles that one run of the drives can cover with no event reaching the data separator
	// and no disk coming to rest (a run stops a spinning-down disk at its start, so where a spin-down
	// ends matters): up to the selected drive's next event while it turns with no disk in it, whose
	// events are then index holes alone. 0 while a disk turns under the selected head; max() for ever.
	Cycles::IntType get_cycles_of_silence() const;

	// How many cycles on the next bit can reach the subclass at the earliest (through process_input_bit or
	// its run of zeros), counting the cycle it lands in; at least 1. While reading, a bit comes only when the
	// data separator's window closes or the selected drive's next event (a flux transition) arrives, so a run
	// one shorter passes on nothing. While writing, 1: the write callbacks come at every bit.
	Cycles::IntType get_cycles_until_next_bit() const;

	// The data separator's output: a window at a time, or a run of windows that closed empty.
	void digital_phase_locked_loop_output_bit(int value);
	void digital_phase_locked_loop_output_zeros(int64_t count);

	// Adds a drive built from `args` (the Drive constructor's), returning its index.
	template <typename... Args> size_t emplace_drive(Args &&...args) {
		drives_.push_back(std::make_unique<Drive>(std::forward<Args>(args)...));
		drives_.back()->set_clocking_hint_observer(this);
		return drives_.size() - 1;
	}

	// Selects the drive at the mask's lowest set bit (mask 1: the first drive added); 0 selects none.
	void set_drive(int drive_mask);

	// The selected drive, or the stand-by drive when none is.
	Drive &get_drive() noexcept { return *drive_; }
	const Drive &get_drive() const noexcept { return *drive_; }
	Drive &get_drive(size_t index) noexcept { return *drives_[index]; }
	size_t drive_count() const noexcept { return drives_.size(); }

	// The nominal length of a bit, in seconds; also the bit length used when writing.
	void set_expected_bit_length(Time bit_length);

	void begin_writing(bool clamp_to_index_hole, bool synthesise_initial_writing_events);
	void end_writing();
	bool is_reading() const noexcept { return is_reading_; }

protected:
	explicit Controller(Cycles clock_rate);
	~Controller() override;

	Controller(const Controller &) = delete;
	Controller &operator=(const Controller &) = delete;

	// MARK: - For subclasses.

	virtual void process_input_bit(int value) = 0;
	// A run of `count` empty windows. By default each goes to process_input_bit in turn, while the
	// controller is still reading: one that starts a write part-way through the run hears no more of it.
	// A subclass that only records bits may take the whole run at once.
	virtual void process_input_zeros(int64_t count);
	virtual void process_index_hole() = 0;
	void process_write_completed() override {}
	void process_write_nearly_completed() override {}

	// MARK: - Clocking observer and event delegate.

	void clocking_preference_did_change(ClockingHint::Source *source, ClockingHint::Preference preference) override;
	void process_event(const Drive::Event &event) override;
	void advance(Cycles cycles) override;

private:
	Time bit_length_;
	Cycles::IntType clock_rate_multiplier_;
	Cycles::IntType clock_rate_;
	bool is_reading_ = true;

	DigitalPhaseLockedLoop<Controller, 3> pll_;

	Drive empty_drive_;
	std::vector<std::unique_ptr<Drive>> drives_;
	Drive *drive_;
	int drive_selection_mask_ = 255;
};

} // namespace Storage::Disk
