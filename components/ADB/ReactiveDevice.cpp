/*
 * Runs the device's side of the protocol as two state machines. Bus events move `phase_` from
 * attention to command to content, while `advance_state`, called when the host reads the line,
 * shapes the outgoing waveform. A command reaches the subclass through `perform_command`, except
 * for register 3, which is handled here.
 */
#include "components/ADB/ReactiveDevice.hpp"

using namespace Apple::ADB;

// 0x2c decodes as Talk to device 2, register 0. Reset and the reserved codes keep `AllDevices`, so
// every device acts on them.
Command Command::decode(uint8_t code) {
	Command command;
	const auto device = uint8_t(code >> 4);
	switch(code & 0x0f) {
	case 0x00:
		command.type = Type::Reset;
		break;
	case 0x01:
		command.type = Type::Flush;
		command.device = device;
		break;
	default:
		if(code & 0x08) {
			command.type = (code & 0x04) ? Type::Talk : Type::Listen;
			command.device = device;
			command.reg = code & 0x03;
		}
		break;
	}
	return command;
}

ReactiveDevice::ReactiveDevice(Bus &bus, uint8_t adb_device_id)
    : bus_(bus), device_id_(bus.add_device(this)), register3_(uint16_t(0x6001 | (adb_device_id << 8))),
      default_adb_device_id_(adb_device_id) {}

void ReactiveDevice::post_response(const std::vector<uint8_t> &response) {
	response_ = response;
	microseconds_at_bit_ = 0.0;
	bit_offset_ = NotStarted;
}

void ReactiveDevice::receive_bytes(size_t count) {
	content_.clear();
	expected_length_ = count;
	phase_ = Phase::AwaitingContent;
}

void ReactiveDevice::adb_bus_did_observe_event(Bus::Event event, uint8_t value) {
	if(phase_ == Phase::AwaitingAttention) {
		if(event == Bus::Event::Attention) phase_ = Phase::AwaitingCommand;
		return;
	}
	if(event != Bus::Event::Byte) return;

	if(phase_ == Phase::AwaitingContent) {
		content_.push_back(value);
		if(content_.size() == expected_length_) {
			phase_ = Phase::AwaitingAttention;
			// Register 3 carries the address in bits 8 to 11, so the device answers at the new
			// address from the next command.
			if(command_.reg == 3) {
				register3_ = uint16_t((content_[0] << 8) | content_[1]);
			} else {
				did_receive_data(command_, content_);
			}
			content_.clear();
		}
		return;
	}

	if(phase_ != Phase::AwaitingCommand) return;
	// Set before the command is handled, because `receive_bytes` may move the phase on to
	// `AwaitingContent`.
	phase_ = Phase::AwaitingAttention;
	command_ = Command::decode(value);

	if(command_.device != Command::AllDevices && command_.device != address()) {
		// Another device is being addressed: this is the moment to ask for the host's attention.
		if(service_desired_.exchange(false)) {
			// The exchange tests and clears the flag in one step, so a request posted from another
			// thread meanwhile is kept for a later command.
			phase_ = Phase::ServiceRequestPending;
			microseconds_at_bit_ = 0.0;
		}
		return;
	}

	switch(command_.type) {
	case Command::Type::Talk:
	case Command::Type::Listen:
		if(command_.reg == 3) {
			if(command_.type == Command::Type::Talk) {
				post_response({uint8_t(register3_ >> 8), uint8_t(register3_)});
			} else {
				receive_bytes(2);
			}
			return;
		}
		// The host is already attending to this device, so a pending request is dropped.
		service_desired_ = false;
		break;
	case Command::Type::Reset:
		register3_ = default_register3();
		break;
	default:
		break;
	}
	perform_command(command_);
}

void ReactiveDevice::advance_state(double microseconds, bool line) {
	if(phase_ == Phase::ServiceRequestPending) {
		microseconds_at_bit_ += microseconds;
		if(microseconds_at_bit_ < 240.0) {
			bus_.set_device_output(device_id_, false);
		} else {
			bus_.set_device_output(device_id_, true);
			phase_ = Phase::AwaitingAttention;
		}
		return;
	}

	if(response_.empty()) return;
	// The reply waits for the host to let go of the line.
	if(bit_offset_ == NotStarted && !line) return;

	microseconds_at_bit_ += microseconds;
	if(bit_offset_ == NotStarted) {
		if(microseconds_at_bit_ < 150.0) return;
		bit_offset_ = StartBit;
		// Only the delay is removed; time beyond it counts towards the first cell, so an
		// infrequent read does not stretch the reply. At 260 us in, 110 remain: one cell has
		// passed and the first data bit is 10 us old.
		microseconds_at_bit_ -= 150.0;
	}

	const auto cells = int(microseconds_at_bit_ / 100.0);
	bit_offset_ += cells;
	microseconds_at_bit_ -= double(cells) * 100.0;

	const int data_bits = int(response_.size()) * 8;
	// A two-byte reply runs from offset -1 through data bits 0 to 15 and the stop bit at 16, and
	// ends beyond that.
	if(bit_offset_ > data_bits) {
		bus_.set_device_output(device_id_, true);
		response_.clear();
		return;
	}

	bool bit;
	if(bit_offset_ == StartBit) {
		bit = true;
	} else if(bit_offset_ == data_bits) {
		bit = false; // the stop bit
	} else {
		// Most significant bit first: offset 10 is bit 5 of the second byte.
		bit = (response_[size_t(bit_offset_ >> 3)] >> (7 - (bit_offset_ & 7))) & 1;
	}
	bus_.set_device_output(device_id_, microseconds_at_bit_ > (bit ? 33.0 : 66.0));
}
