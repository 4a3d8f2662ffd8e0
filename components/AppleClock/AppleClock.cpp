/*
 * Runs the clock's commands as a state machine fed a byte at a time, with a serial front end that
 * assembles those bytes from line changes. Commands decode into address_, a single number space:
 * parameter RAM below 0x100, the seconds from 0x100 to 0x103, the two control registers from
 * 0x200. phase_ carries a command from one byte to the next.
 */
#include "components/AppleClock/AppleClock.hpp"

using namespace Apple::Clock;

uint16_t ClockStorage::perform(uint8_t byte) {
	switch(phase_) {
	case AwaitingCommand: {
		const bool is_read = byte & 0x80;
		switch((byte >> 4) & 7) {
		case 0:
			address_ = 0x100 + ((byte >> 2) & 3);
			break;
		case 1:
			return CommandDone;
		case 2:
			address_ = 0x10 + ((byte >> 2) & 3);
			break;
		case 3:
			if(byte & 0x08) {
				// 0xBA then 0x54 reads parameter RAM 0x55: 2 << 5 gives 0x40 and the second byte
				// adds 0x15.
				address_ = (byte & 7) << 5;
				phase_ = is_read ? AwaitingExtendedRead : AwaitingExtendedWrite;
				return NextByte;
			}
			address_ = 0x200 + ((byte >> 2) & 1);
			break;
		default:
			address_ = (byte >> 2) & 0x0f;
			break;
		}
		if(is_read) {
			if(address_ >= 0x200) return CommandDone;
			return byte_at(address_);
		}
		phase_ = AwaitingData;
		return NextByte;
	}

	case AwaitingExtendedRead:
	case AwaitingExtendedWrite:
		// A malformed second byte is refused and the next byte is taken as the second byte again.
		if(byte & 0x83) return CommandDone;
		address_ |= (byte >> 2) & 0x1f;
		if(phase_ == AwaitingExtendedRead) {
			phase_ = AwaitingCommand;
			return data_[std::size_t(address_)];
		}
		phase_ = AwaitingData;
		return NextByte;

	case AwaitingData:
		phase_ = AwaitingCommand;
		// Tested ahead of the protect bit, so that protection can be switched off again.
		if(address_ == WriteProtectRegister) {
			write_protect_ = byte;
		} else if(address_ != TestRegister && !(write_protect_ & 0x80)) {
			byte_at(address_) = byte;
		}
		return CommandDone;
	}
	return CommandDone;
}

// The count wraps from 0xffffffff to 0.
void ClockStorage::increment_seconds() { set_seconds(seconds() + 1); }

void ClockStorage::set_seconds(uint32_t seconds) {
	for(auto &byte : seconds_) {
		byte = uint8_t(seconds);
		seconds >>= 8;
	}
}

uint32_t ClockStorage::seconds() const {
	return uint32_t(seconds_[0]) | (uint32_t(seconds_[1]) << 8) | (uint32_t(seconds_[2]) << 16) |
	       (uint32_t(seconds_[3]) << 24);
}

void SerialClock::set_lines(uint8_t lines) {
	if(lines & Enable) {
		reset_interface();
		return;
	}

	const bool clock = lines & Clock;
	if(clock && !previous_clock_) {
		command_ = uint16_t((command_ << 1) | (lines & Data));
		// Shifted before perform can load a new result, so a fresh byte's bit 7 stays on the
		// output until the next rising edge.
		result_ = uint8_t(result_ << 1);
		++bit_count_;
		if(!(bit_count_ & 7)) {
			const uint16_t outcome = perform(uint8_t(command_));
			if(outcome == CommandDone) {
				reset_interface();
			} else if(outcome != NextByte) {
				result_ = uint8_t(outcome);
			}
		}
	}
	previous_clock_ = clock;
}
