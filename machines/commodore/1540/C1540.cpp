/*
 * Joins the drive's processor, its two VIAs, the head electronics and the serial bus. Port writes
 * reach the VIA handlers, which turn changed bits into bus levels or into delegate calls on the
 * machine; bits from the disk come back as SYNC, port A bytes and the processor's overflow input.
 * The head runs behind the processor, so whatever alters it first calls
 * prepare_head_for_contact(), letting earlier cycles finish under the old state.
 */
#include "machines/commodore/1540/C1540.hpp"

#include "storage/disk/encodings/CommodoreGCR.hpp"

#include <algorithm>

namespace Commodore::C1540 {

namespace {
// In cycles per second: at 300 rpm one revolution lasts 200,000 cycles.
constexpr int ClockRate = 1'000'000;

ROM::Name rom_name(Personality personality) {
	return personality == Personality::C1540 ? ROM::Name::Commodore1540 : ROM::Name::Commodore1541;
}
} // namespace

// MARK: - Construction.

MachineBase::MachineBase(Personality personality, const ROM::Map &roms)
    : Storage::Disk::Controller(Cycles(ClockRate)), processor_(*this), serial_port_via_(serial_port_via_port_handler_),
      drive_via_(drive_via_port_handler_) {
	// The handlers keep plain pointers to this object and its members, so a constructed drive must
	// stay at one address.
	serial_port_.set_via_handler(&serial_port_via_port_handler_);
	serial_port_via_port_handler_.set_serial_port(&serial_port_);
	serial_port_via_port_handler_.set_via(&serial_port_via_, this);
	serial_port_via_port_handler_.set_interrupt_delegate(this);
	drive_via_port_handler_.set_interrupt_delegate(this);
	drive_via_port_handler_.set_delegate(this);

	// A 300 rpm single-sided mechanism.
	const size_t drive = emplace_drive(ClockRate, 2);
	get_drive(drive).set_rotation_speed(300.0f);
	set_drive(1);
	// Zone 3 holds until a change of port B's density bits selects another.
	set_expected_bit_length(Storage::Encodings::CommodoreGCR::length_of_a_bit_in_time_zone(3));

	const auto rom = roms.find(rom_name(personality));
	if(rom == roms.end() || rom->second.empty()) throw ROMMachine::Error::MissingROMs;
	// A longer image is cut to the 16 KB array; a shorter one leaves zeros after it.
	std::copy_n(rom->second.begin(), std::min(rom->second.size(), rom_.size()), rom_.begin());
}

ROM::Request Machine::rom_request(Personality personality) { return ROM::Request(rom_name(personality)); }

// MARK: - The host's calls.

void Machine::run_for(const Cycles cycles) {
	// Counted before the run, so that cycles_run_ less the processor's cycles_left() is the
	// present time inside it: with 1,000 cycles done, 100 more asked for and 40 left, it is 1,060.
	cycles_run_ += cycles.as_integral();
	processor_.run_for(cycles);
	catch_up_head();
}

void Machine::set_serial_bus(Commodore::Serial::Bus &bus) {
	Commodore::Serial::attach_port_and_bus(&serial_port_, &bus);
}

void Machine::set_disk(std::shared_ptr<Storage::Disk::Disk> disk) {
	// The old disk must supply the bits due up to now before it is replaced.
	prepare_head_for_contact();
	// Read before the move below gives the pointer away. With no disk the flag is false, so the
	// write-protect bit reads 1.
	const bool read_only = disk && disk->get_is_read_only();
	get_drive().set_disk(std::move(disk));
	drive_via_port_handler_.set_is_read_only(read_only);
}

void Machine::set_activity_observer(Activity::Observer *observer) {
	drive_via_port_handler_.set_activity_observer(observer);
	get_drive().set_activity_observer(observer, DriveVIA::LEDName, false);
}

// MARK: - Interrupts: both VIAs share the processor's IRQ line.

void MachineBase::mos6522_did_change_interrupt_status(MOS::MOS6522::IRQDelegatePortHandler *) {
	// The line is the OR of both VIAs: one clearing its interrupt must not release it while the
	// other still asks.
	processor_.set_irq_input(serial_port_via_.get_interrupt_line() || drive_via_.get_interrupt_line());
}

// MARK: - The mechanism: each change reaches the head electronics in the cycle it is made, as they run
// behind the processor.

void MachineBase::drive_via_did_step_head(DriveVIA &, int direction) {
	prepare_head_for_contact();
	// The direction counts halves of a track, so two steps of +1 move the head one whole track.
	get_drive().step(Storage::Disk::HeadPosition(direction, 2));
}

void MachineBase::drive_via_did_set_density(DriveVIA &, int density) {
	prepare_head_for_contact();
	set_expected_bit_length(Storage::Encodings::CommodoreGCR::length_of_a_bit_in_time_zone(unsigned(density)));
}

void MachineBase::drive_via_did_set_motor(DriveVIA &, bool is_on) {
	// This has to precede the change of motor_on_, by which catch_up_head() chooses what to run:
	// pending bits if the motor was on, the spin-down if it was off.
	prepare_head_for_contact();
	motor_on_ = is_on;
	// The spin-down starts with this cycle; the head, back on, runs from it.
	if(!is_on) motor_cycles_run_ = cycles_run_ - processor_.cycles_left();
	get_drive().set_motor_on(is_on);
}

void MachineBase::drive_via_did_set_write_mode(DriveVIA &, bool is_writing) {
	prepare_head_for_contact();
	if(is_writing) {
		// With no bits left, the first write_next_bit() loads write_byte_ afresh rather than
		// finishing an older byte.
		write_bits_left_ = 0;
		begin_writing(false, true);
	} else {
		end_writing();
	}
}

void MachineBase::drive_via_did_set_byte_ready_enable(DriveVIA &, bool enabled) {
	prepare_head_for_contact();
	byte_ready_enabled_ = enabled;
	// Disabling drops the signal at once; enabling raises nothing until the next byte boundary.
	if(!enabled) set_byte_ready(false);
}

void MachineBase::drive_via_did_set_write_byte(DriveVIA &, uint8_t byte) {
	// A byte boundary already passed must take the old value, so the head catches up before the
	// new one is stored.
	prepare_head_for_contact();
	write_byte_ = byte;
}

// MARK: - The head electronics.

void MachineBase::set_byte_ready(bool ready) {
	if(ready == byte_ready_level_) return;
	byte_ready_level_ = ready;
	// The 6502 sets its overflow flag on an edge of this input, so the level has to fall between
	// bytes for the next one to be seen.
	processor_.set_overflow_input(ready);
}

void MachineBase::process_input_bit(int value) {
	shift_register_ = (shift_register_ << 1) | uint32_t(value & 1);

	// Ten 1s in a row are a sync mark; the byte counter waits until the mark ends.
	const bool sync = (shift_register_ & 0x3ff) == 0x3ff;
	drive_via_port_handler_.set_sync_detected(sync);
	if(sync) {
		// Held at zero through the mark, so the first 0 after it is bit one of a byte. The bits
		// 0,1,0,1,0,0,1,0 then complete 0x52 on the eighth.
		bit_count_ = 0;
		set_byte_ready(false);
		return;
	}

	bit_count_ = (bit_count_ + 1) & 7;
	if(!bit_count_) {
		drive_via_port_handler_.set_data_input(uint8_t(shift_register_));
		set_byte_ready(byte_ready_enabled_);
	} else {
		set_byte_ready(false);
	}
}

void MachineBase::write_next_bit() {
	// The byte is reloaded every eight bits whether or not a new one was stored, so an unchanged
	// write_byte_ is written again. Bits leave from the top, and byte ready rises after the first,
	// leaving seven bit cells to supply the next byte.
	if(!write_bits_left_) {
		write_shift_register_ = write_byte_;
		write_bits_left_ = 8;
	}
	get_drive().write_bit(write_shift_register_ & 0x80);
	write_shift_register_ = uint8_t(write_shift_register_ << 1);
	--write_bits_left_;

	// The byte is taken: the ROM may supply the next.
	set_byte_ready(write_bits_left_ == 7 && byte_ready_enabled_);
}

void MachineBase::process_write_completed() { write_next_bit(); }
void MachineBase::process_write_nearly_completed() { write_next_bit(); }

// MARK: - The serial-bus VIA.

uint8_t SerialBusVIA::get_port_input(MOS::MOS6522::Port port) const {
	return port == MOS::MOS6522::Port::B ? port_b_ : 0xff;
}

void SerialBusVIA::set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t mask) {
	if(port != MOS::MOS6522::Port::B) return;

	// The chip reports outputs only as ORB is written: pins not driven count as inactive.
	const uint8_t levels = uint8_t(value & mask);
	// The outputs are inverted: a 1 in bit 3 pulls the clock line low.
	if(serial_port_) {
		serial_port_->set_output(Commodore::Serial::Line::Clock, (levels & 0x08) ? Commodore::Serial::LineLevel::Low
		                                                                         : Commodore::Serial::LineLevel::High);
	}
	data_level_output_ = levels & 0x02;
	attention_acknowledge_level_ = levels & 0x10;
	update_data_output();
}

void SerialBusVIA::set_bus_line(Commodore::Serial::Line line, Commodore::Serial::LineLevel level) {
	const bool asserted = level == Commodore::Serial::LineLevel::Low;
	switch(line) {
	case Commodore::Serial::Line::Data:
		port_b_ = uint8_t((port_b_ & ~0x01) | (asserted ? 0x01 : 0x00));
		break;
	case Commodore::Serial::Line::Clock:
		port_b_ = uint8_t((port_b_ & ~0x04) | (asserted ? 0x04 : 0x00));
		break;
	case Commodore::Serial::Line::Attention:
		attention_level_input_ = asserted;
		port_b_ = uint8_t((port_b_ & ~0x80) | (asserted ? 0x80 : 0x00));
		// The VIAs must reach the present before CA1 moves, so that its edge, and any interrupt
		// from it, falls in the right cycle.
		if(machine_) machine_->prepare_vias_for_contact();
		if(via_) via_->set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, asserted);
		update_data_output();
		break;
	default:
		break;
	}
}

void SerialBusVIA::update_data_output() {
	if(!serial_port_) return;
	// With ATN asserted and bit 4 clear the two differ, and DATA goes low without the processor.
	// Setting bit 4 makes them equal and releases DATA, unless bit 1 also holds it.
	const bool pull_low = data_level_output_ || (attention_level_input_ != attention_acknowledge_level_);
	serial_port_->set_output(Commodore::Serial::Line::Data,
	                         pull_low ? Commodore::Serial::LineLevel::Low : Commodore::Serial::LineLevel::High);
}

// MARK: - The drive VIA.

void DriveVIA::set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t mask) {
	if(port == MOS::MOS6522::Port::A) {
		if(delegate_) delegate_->drive_via_did_set_write_byte(*this, value);
		return;
	}

	const uint8_t levels = uint8_t(value & mask);
	// Work is done for changed bits alone, so rewriting the same value neither steps the head nor
	// restarts the motor.
	const uint8_t changes = uint8_t(levels ^ previous_port_b_output_);
	previous_port_b_output_ = levels;
	if(!delegate_) return;

	// The stepper: a phase one ahead moves the head inward a half-track, any other change outward.
	if(changes & 0x03) {
		// XOR with the changes restores the old levels, and the mask wraps the phase: from 3 to 0
		// gives 1, inward; from 0 to 3 gives 3, outward. Higher bits differ by multiples of 4 and
		// vanish.
		const int difference = (levels - (levels ^ changes)) & 3;
		delegate_->drive_via_did_step_head(*this, difference == 1 ? 1 : -1);
	}
	if(changes & 0x04) {
		motor_on_ = levels & 0x04;
		delegate_->drive_via_did_set_motor(*this, motor_on_);
	}
	if(changes & 0x08) {
		if(observer_) observer_->set_led_status(LEDName, levels & 0x08);
	}
	if(changes & 0x60) delegate_->drive_via_did_set_density(*this, (levels >> 5) & 3);
}

void DriveVIA::set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
	// CA2 high enables byte ready and CB2 low selects writing, hence the inversion below. Repeated
	// levels are dropped, so writing is not begun twice.
	if(line != MOS::MOS6522::Line::Two || !delegate_) return;
	if(port == MOS::MOS6522::Port::A) {
		if(level == ca2_level_) return;
		ca2_level_ = level;
		delegate_->drive_via_did_set_byte_ready_enable(*this, level);
	} else {
		if(level == cb2_level_) return;
		cb2_level_ = level;
		delegate_->drive_via_did_set_write_mode(*this, !level);
	}
}

void DriveVIA::set_activity_observer(Activity::Observer *observer) {
	observer_ = observer;
	if(observer_) {
		observer_->register_led(LEDName, 0);
		// Later reports come just on changes, so a new observer is told the present state here.
		observer_->set_led_status(LEDName, previous_port_b_output_ & 0x08);
	}
}

} // namespace Commodore::C1540
