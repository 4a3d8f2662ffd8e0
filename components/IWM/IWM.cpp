// How the IWM runs.
//
// The chip's data separator is a counter and a window. Each clock it counts on from the last cell
// boundary or accepted transition; a flux transition arriving once the count has passed half a cell
// shifts in a 1 and restarts the count, and one arriving sooner is taken for noise on the same cell and
// ignored. With no transition for a cell and a half the chip shifts in a 0 and takes a cell off the
// count, so that each further cell of silence gives another 0. A 1 reaching bit 7 of the shift register
// completes a byte, which moves to the data register; software polls that for bit 7.
//
// Modelled clock by clock, that is a few operations a clock and one drive step a clock. Here it is
// modelled stretch by stretch instead, where a stretch ends at the selected drive's next event. Between
// events nothing but the count changes, and the zeros it produces follow from it in closed form
// (pass_quietly). The drive is not run for such a stretch at all: it is owed the clocks, and runs for
// all it is owed in one call when the stretch that holds its event ends, delivering the event on that
// stretch's last clock, before that clock's count, exactly where a clock-by-clock run would. So the cost
// is a few operations per flux transition rather than per clock. The same goes for the drive coming to
// rest: a stretch ends on the clock the disk stops, which delivers no event. Whatever looks at the drive
// between times (a line change, the status register, writing, the owner asking for it) brings it up to
// date first, so that nothing sees it behind the IWM.
//
// Two other things can end a stretch: the IWM's own motor-off delay, which takes effect at the start
// of the clock it runs out on, and the end of the time given. Writing runs from cell boundary to cell
// boundary, handing the drive one bit at each; sensing fills the shift register with the sense line at
// once, as eight clocks of it leave nothing else there.

#include "components/IWM/IWM.hpp"

#include <algorithm>
#include <limits>

using namespace Apple;

IWM::IWM(int clock_rate) : clock_rate_(clock_rate) {}

// MARK: - Drives.

void IWM::set_drive(int slot_index, IWMDrive *drive) {
	Slot &slot = slots_[size_t(slot_index & 1)];
	if(slot.drive == drive) return;
	catch_up_drive();

	const bool is_active = (slot_index & 1) == active_slot_;
	if(slot.drive) {
		// Whatever was being written reaches the disk going out of use.
		if(is_active && slot.drive->is_writing()) slot.drive->end_writing();
		slot.drive->set_event_delegate(nullptr);
		slot.drive->set_clocking_hint_observer(nullptr);
		slot.drive->set_enabled(false);
	}

	slot.drive = drive;
	slot.is_rotating = false;
	if(!drive) return;

	drive->set_enabled(slot.motor_on);
	// Told at once, which records whether the drive turns.
	drive->set_clocking_hint_observer(this);
	if(is_active) {
		drive->set_event_delegate(this);
		if(shift_mode_ == ShiftMode::Writing && output_bits_remaining_ && (write_handshake_ & 0x40)) {
			drive->begin_writing(Storage::Time(1, uint32_t(clock_rate_ / bit_length_)), false, false);
		}
	}
}

void IWM::set_activity_observer(Activity::Observer *observer) {
	if(slots_[0].drive) slots_[0].drive->set_activity_observer(observer, DriveNames[0], true);
	if(slots_[1].drive) slots_[1].drive->set_activity_observer(observer, DriveNames[1], true);
}

void IWM::clocking_preference_did_change(ClockingHint::Source *source, ClockingHint::Preference preference) {
	for(auto &slot : slots_) {
		if(slot.drive && static_cast<ClockingHint::Source *>(slot.drive) == source) {
			slot.is_rotating = preference != ClockingHint::Preference::None;
		}
	}
}

// MARK: - Registers.

uint8_t IWM::read(int address) {
	access(address);
	if(address & 1) return 0xff;

	switch(control_state_ & (Q6 | Q7)) {
	default: {
		// A complete byte is taken by reading it: the next read sees nothing until another completes.
		const uint8_t value = data_register_;
		if(value & 0x80) data_register_ = 0;
		return value;
	}
	case Q6:
		return status();
	case Q7:
		return write_handshake_ | 0x3f;
	case Q6 | Q7:
		return 0xff;
	}
}

void IWM::write(int address, uint8_t value) {
	access(address);
	if((control_state_ & (Q6 | Q7)) != (Q6 | Q7)) return;

	if(control_state_ & ENABLE) {
		next_output_ = value;
		write_handshake_ &= ~0x80;
	} else {
		mode_ = value;
		static constexpr int64_t lengths[4] = {28, 14, 32, 16};
		bit_length_ = lengths[(value >> 3) & 3];
		half_bit_length_ = bit_length_ / 2;
		zero_threshold_ = bit_length_ + half_bit_length_;
	}
}

uint8_t IWM::status() {
	return uint8_t((mode_ & 0x1f) | ((slots_[0].motor_on || slots_[1].motor_on) ? 0x20 : 0x00) |
	               (sense() ? 0x80 : 0x00));
}

bool IWM::sense() {
	// The tachometer, for one, depends on where the disk has got to.
	auto *const drive = get_active_drive();
	return drive ? drive->read() : true;
}

// MARK: - Lines.

int IWM::drive_lines() const {
	return (control_state_ & (CA0 | CA1 | CA2 | LSTRB)) | ((control_state_ & SEL) ? IWMDrive::SEL : 0);
}

void IWM::set_select(bool enabled) {
	control_state_ = enabled ? (control_state_ | SEL) : (control_state_ & ~SEL);
	if(auto *const drive = get_active_drive()) drive->set_control_lines(drive_lines());
}

void IWM::change_lines(int state) {
	catch_up_drive();
	const int changed = state ^ control_state_;
	control_state_ = state;

	if(auto *const drive = get_active_drive()) drive->set_control_lines(drive_lines());

	if(changed & (ENABLE | SELECT)) {
		if(changed & SELECT) select_slot((state & SELECT) ? 1 : 0);
		set_motors();
	}
	if(changed & (Q6 | Q7)) choose_shift_mode();
}

void IWM::select_slot(int slot) {
	if(slot == active_slot_) return;
	auto *const old_drive = get_active_drive();
	auto *const new_drive = slots_[size_t(slot)].drive;
	active_slot_ = slot;

	// The write signal goes to whichever drive is selected: a write under way goes on, on the new one.
	const bool writing = old_drive && old_drive->is_writing();
	if(old_drive) {
		if(writing) old_drive->end_writing();
		old_drive->set_event_delegate(nullptr);
	}
	if(new_drive) {
		new_drive->set_event_delegate(this);
		if(writing) new_drive->begin_writing(Storage::Time(1, uint32_t(clock_rate_ / bit_length_)), false, false);
	}
}

void IWM::set_motors() {
	// The motor-off timer: a second, unless the mode says at once.
	const int64_t delay = (mode_ & 0x04) ? 0 : clock_rate_;
	const auto turn_off_after = [&](int index) {
		Slot &slot = slots_[size_t(index)];
		if(!slot.motor_on) return;
		if(delay) {
			slot.motor_off_delay = delay;
		} else {
			motor_off(index);
		}
	};

	turn_off_after(active_slot_ ^ 1);

	Slot &active = slots_[size_t(active_slot_)];
	if(control_state_ & ENABLE) {
		active.motor_off_delay = 0;
		if(!active.motor_on) {
			active.motor_on = true;
			if(active.drive) active.drive->set_enabled(true);
		}
	} else {
		turn_off_after(active_slot_);
	}
}

void IWM::motor_off(int index) {
	catch_up_drive();
	Slot &slot = slots_[size_t(index)];
	slot.motor_on = false;
	slot.motor_off_delay = 0;
	if(slot.drive) slot.drive->set_enabled(false);
}

void IWM::choose_shift_mode() {
	// A write runs until its data runs out, whatever the switches do meanwhile.
	auto *const drive = get_active_drive();
	if(shift_mode_ == ShiftMode::Writing && drive && drive->is_writing()) return;

	switch(control_state_ & (Q6 | Q7)) {
	case 0:
		shift_mode_ = ShiftMode::Reading;
		break;
	case Q6:
	case Q6 | Q7:
		shift_mode_ = ShiftMode::Sensing;
		break;
	case Q7:
		// Writing starts only from sensing, where the first byte was loaded.
		if(shift_mode_ == ShiftMode::Sensing) begin_writing();
		break;
	}
}

void IWM::begin_writing() {
	shift_mode_ = ShiftMode::Writing;
	if(auto *const drive = get_active_drive()) {
		drive->begin_writing(Storage::Time(1, uint32_t(clock_rate_ / bit_length_)), false, false);
	}
	shift_register_ = next_output_;
	write_handshake_ |= 0xc0;
	output_bits_remaining_ = 8;
	// Cells are counted from the switch: the first bit goes down a cell later.
	cycles_since_shift_ = 0;
}

// MARK: - Running.

void IWM::run_for(Cycles cycles) {
	int64_t remaining = cycles.as_integral();
	if(!(slots_[0].motor_off_delay | slots_[1].motor_off_delay)) {
		run_span(remaining);
		return;
	}

	while(remaining > 0) {
		// A motor-off delay takes effect at the start of the clock on which it runs out.
		int64_t due = std::numeric_limits<int64_t>::max();
		for(const auto &slot : slots_) {
			if(slot.motor_off_delay > 0) due = std::min(due, slot.motor_off_delay);
		}

		const int64_t span = due > 1 ? std::min(remaining, due - 1) : 1;
		if(due != std::numeric_limits<int64_t>::max()) {
			for(size_t index = 0; index < slots_.size(); ++index) {
				Slot &slot = slots_[index];
				if(slot.motor_off_delay <= 0) continue;
				slot.motor_off_delay -= span;
				if(slot.motor_off_delay <= 0) motor_off(int(index));
			}
		}
		run_span(span);
		remaining -= span;
	}
}

void IWM::run_span(int64_t cycles) {
	Slot &inactive = slots_[size_t(active_slot_ ^ 1)];
	if(inactive.drive && inactive.is_rotating) inactive.drive->run_for(Cycles(cycles));

	switch(shift_mode_) {
	case ShiftMode::Reading:
		run_reading(cycles);
		break;
	case ShiftMode::Writing:
		run_writing(cycles);
		break;
	case ShiftMode::Sensing:
		run_sensing(cycles);
		break;
	}
}

void IWM::run_reading(int64_t cycles) {
	Slot &active = slots_[size_t(active_slot_)];
	IWMDrive *const drive = active.drive;

	while(cycles > 0) {
		// Nothing to hear: only the count runs. (A drive stops on a clock of its own, so it owes nothing.)
		if(!active.is_rotating || !drive) {
			pass_quietly(cycles);
			return;
		}

		// An event already due fires on the next clock, as it would in a run of one clock.
		const int64_t until_event = std::max<int64_t>(drive->get_cycles_until_next_event() - drive_cycles_owed_, 1);
		int64_t stretch = std::min(cycles, until_event);

		// A disk coming to rest stops on its own clock, which hears nothing; the clocks before it run on.
		int64_t stops = drive->get_cycles_until_disk_stops();
		if(stops > 0) {
			stops -= drive_cycles_owed_;
			if(stops <= stretch) {
				if(stops > 1) {
					stretch = stops - 1;
				} else {
					catch_up_drive();
					drive->run_for(Cycles(1));
					pass_quietly(1);
					--cycles;
					continue;
				}
			}
		}

		if(stretch == until_event) {
			// The event lands on the stretch's last clock, before that clock's count.
			pass_quietly(stretch - 1);
			drive->run_for(Cycles(drive_cycles_owed_ + stretch));
			drive_cycles_owed_ = 0;
			pass_quietly(1);
		} else {
			drive_cycles_owed_ += stretch;
			pass_quietly(stretch);
		}
		cycles -= stretch;
	}
}

void IWM::process_event(const Storage::Disk::Drive::Event &event) {
	if(event.type != Storage::Disk::Track::Event::Type::FluxTransition) return;
	if(shift_mode_ != ShiftMode::Reading || cycles_since_shift_ < half_bit_length_) return;
	shift_in(1);
	cycles_since_shift_ = 0;
}

void IWM::run_writing(int64_t cycles) {
	catch_up_drive();
	Slot &active = slots_[size_t(active_slot_)];
	IWMDrive *const drive = active.drive;

	while(cycles > 0) {
		const int64_t to_boundary = std::max<int64_t>(bit_length_ - cycles_since_shift_, 1);
		if(to_boundary > cycles) {
			cycles_since_shift_ += cycles;
			if(drive) drive->run_for(Cycles(cycles));
			return;
		}

		if(drive) drive->run_for(Cycles(to_boundary));
		cycles -= to_boundary;
		cycles_since_shift_ = 0;

		// Once a write has ended, nothing more reaches the disk.
		if(drive && drive->is_writing()) drive->write_bit(shift_register_ & 0x80);
		shift_register_ = uint8_t(shift_register_ << 1);

		if(!--output_bits_remaining_) {
			if(write_handshake_ & 0x80) {
				// No byte came in time: underrun, and the write ends.
				write_handshake_ &= ~0x40;
				if(drive) drive->end_writing();
				output_bits_remaining_ = 1;
			} else {
				shift_register_ = next_output_;
				output_bits_remaining_ = 8;
			}
			write_handshake_ |= 0x80;
		}
	}
}

void IWM::run_sensing(int64_t cycles) {
	catch_up_drive();
	Slot &active = slots_[size_t(active_slot_)];
	const unsigned level = sense() ? 0xff : 0x00;
	if(cycles > 7) {
		shift_register_ = uint8_t(level);
	} else {
		// A shift right per clock, the sense entering at the top.
		const auto shift = int(cycles);
		shift_register_ = uint8_t((shift_register_ >> shift) | (level << (8 - shift)));
	}
	if(active.drive && active.is_rotating) active.drive->run_for(Cycles(cycles));
}
