/*
 * Turns the levels of two wires into starts, stops and bits, and moves bytes between the
 * controller and the addressed peripheral. Levels enter through set_clock_data, where true means
 * held low; completed bits go to take_bit, which acts by phase. While output bits remain, clock
 * falls count them out and all else is ignored.
 */
#include "I2C.hpp"

using namespace I2C;

void Bus::set_clock_data(bool clock_held_low, bool data_held_low) {
	if(clock_held_low == clock_ && data_held_low == data_) return;
	const bool clock_fell = clock_held_low && !clock_;
	const bool clock_changed = clock_held_low != clock_;
	const bool data_changed = data_held_low != data_;
	clock_ = clock_held_low;
	data_ = data_held_low;

	// The peripheral is sending: only clock falls matter, each putting its next bit on the line.
	if(output_bits_remaining_) {
		if(clock_fell) {
			output_ = uint16_t(output_ << 1);
			if(!--output_bits_remaining_) end_of_output();
		}
		return;
	}

	// Data moving while the clock is released: start or stop.
	if(data_changed && !clock_) {
		// A bit needs a rise, then a fall; disarming keeps the fall after a start from counting as
		// an address bit.
		bit_armed_ = false;
		clear_input();
		if(data_) {
			phase_ = Phase::Address;
			active_ = nullptr;
		} else {
			if(active_) active_->stop();
			active_ = nullptr;
			phase_ = Phase::Idle;
		}
		return;
	}

	if(clock_changed) {
		if(!clock_) {
			bit_armed_ = true;
		} else if(bit_armed_) {
			bit_armed_ = false;
			take_bit(!data_);
		}
	}
}

void Bus::take_bit(bool bit) {
	switch(phase_) {
	case Phase::Idle:
	case Phase::ReadAcknowledge:
		break;

	case Phase::Address:
		if(!shift_in(bit)) break;
		{
			// Keys have the low bit clear: 0xa1 finds 0xa0, as a read.
			const auto found = peripherals_.find(input_ & 0xfe);
			const bool is_read = input_ & 1;
			clear_input();
			if(found == peripherals_.end()) {
				phase_ = Phase::Idle;
				break;
			}
			active_ = found->second;
			active_->start(is_read);
			send_acknowledge();
			phase_ = is_read ? Phase::ReadAcknowledge : Phase::WriteData;
		}
		break;

	case Phase::ReadData:
		// A released line declines further bytes; with active_ cleared, the later stop condition
		// won't reach the peripheral.
		if(bit) {
			phase_ = Phase::Idle;
			active_ = nullptr;
		} else {
			fetch_next_byte();
		}
		break;

	case Phase::WriteData:
		if(!shift_in(bit)) break;
		{
			const uint8_t value = uint8_t(input_);
			clear_input();
			if(active_->write(value)) {
				send_acknowledge();
			} else {
				phase_ = Phase::Idle;
				active_ = nullptr;
			}
		}
		break;
	}
}

void Bus::end_of_output() {
	// After a data byte the phase is ReadData, so the controller's acknowledge is awaited instead.
	if(phase_ == Phase::ReadAcknowledge) fetch_next_byte();
}

void Bus::fetch_next_byte() {
	clear_input();
	const std::optional<uint8_t> next = active_ ? active_->read() : std::nullopt;
	if(!next) {
		phase_ = Phase::Idle;
		return;
	}
	output_ = *next;
	output_bits_remaining_ = 8;
	phase_ = Phase::ReadData;
}
