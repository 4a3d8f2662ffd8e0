#pragma once

// How the target works.
//
// The bus tells the target about its state at each settle threshold; the target acts only once a state
// has been stable for 45 ns, and acts again at every later threshold while nothing changes, so every
// step below must be harmless to repeat. Each step changes `bus_state_`, the lines the target drives,
// and publishes them; the bus then starts its thresholds afresh and the initiator answers in its time.
//
// One byte out (data-in, status, message-in): with neither REQ nor ACK on the bus the target puts the
// byte up with REQ; the initiator takes it and asserts ACK; seeing both, the target drops REQ and the
// data and counts the byte; the initiator drops ACK, and with neither again the target puts up the next
// byte or, when all are counted, calls the phase's continuation. One byte in (command, data-out): with
// neither line the target asserts REQ; the initiator puts up the byte with ACK; seeing both, the target
// latches it and drops REQ; the initiator drops ACK and the data.
//
// A byte is counted only while the phase still has one to move, so that an ACK held over several
// thresholds, or a REQ asserted by some other device, can never take a phase past its buffer.

namespace SCSI::Target {

template <typename CommandSet>
Target<CommandSet>::Target(Bus &bus, int scsi_id)
    : bus_(bus), scsi_id_mask_(BusState(1) << (scsi_id & 7)), scsi_bus_device_id_(bus.add_device()) {
	bus.add_observer(this);
}

template <typename CommandSet>
void Target<CommandSet>::scsi_bus_did_change(Bus *, BusState new_state, double time_since_change) {
	// The data sheets' deskew plus cable skew: nothing is sampled sooner.
	if(time_since_change < 4.5e-8) return;

	if(new_state & Line::Reset) {
		phase_ = Phase::AwaitingSelection;
		bus_state_ = 0;
		publish();
		return;
	}

	const BusState handshake = new_state & (Line::Request | Line::Acknowledge);
	const bool neither = !handshake;
	const bool both = handshake == (Line::Request | Line::Acknowledge);
	const auto byte = uint8_t(new_state & Line::Data);

	switch(phase_) {
	case Phase::AwaitingSelection:
		// Selected: SEL with this target's id bit, and neither BSY nor I/O (which would make it a
		// reselection). ATN is not looked at.
		if((new_state & Line::SelectTarget) && !(new_state & (Line::Busy | Line::Input)) &&
		   (new_state & scsi_id_mask_)) {
			phase_ = Phase::Command;
			command_.clear();
			command_pointer_ = 0;
			bus_state_ |= Line::Busy;
			publish();
		}
		break;

	case Phase::Command:
		// The initiator still holds SEL: the selection is not over yet.
		if(new_state & Line::SelectTarget) return;

		bus_state_ |= Line::Control;
		if(neither) {
			bus_state_ |= Line::Request;
		} else if(both) {
			bus_state_ &= ~Line::Request;
			if(command_.empty()) {
				begin_command(byte);
			} else {
				command_[command_pointer_] = byte;
				++command_pointer_;
				if(command_pointer_ == command_.size() && !dispatch_command()) {
					terminate_command(Status::TaskAborted);
				}
			}
		}
		publish();
		break;

	case Phase::ReceivingData:
		if(neither) {
			if(data_pointer_ == data_.size()) {
				call_continuation();
				return;
			}
			bus_state_ |= Line::Request;
		} else if(both && data_pointer_ < data_.size()) {
			bus_state_ &= ~Line::Request;
			data_[data_pointer_] = byte;
			++data_pointer_;
		}
		publish();
		break;

	case Phase::SendingData:
	case Phase::SendingStatus:
	case Phase::SendingMessage: {
		const size_t length = phase_ == Phase::SendingData ? data_.size() : 1;
		if(both) {
			if(data_pointer_ < length) {
				bus_state_ &= ~(Line::Request | Line::Data);
				++data_pointer_;
			}
		} else if(neither) {
			if(data_pointer_ == length) {
				call_continuation();
				return;
			}

			uint8_t next;
			switch(phase_) {
			case Phase::SendingData:
				next = data_[data_pointer_];
				break;
			case Phase::SendingStatus:
				next = uint8_t(status_);
				break;
			default:
				next = uint8_t(message_);
				break;
			}
			bus_state_ &= ~(Line::Request | Line::Data);
			bus_state_ |= Line::Request | next;
		}
		publish();
	} break;
	}
}

template <typename CommandSet> void Target<CommandSet>::begin_command(uint8_t operation_code) {
	// The group, in the code's top three bits, sets the length of the command block.
	size_t length;
	switch(operation_code >> 5) {
	case 0:
		length = 6;
		break;
	case 1:
		length = 10;
		break;
	case 5:
		length = 12;
		break;
	default:
		// A group this target has no block length for. Dropping the byte and asking for another
		// would leave an initiator that waits for a status phase waiting forever; it is refused as
		// any other unknown command is.
		terminate_command(Status::TaskAborted);
		return;
	}
	command_.assign(length, 0);
	command_[0] = operation_code;
	command_pointer_ = 1;
}

template <typename CommandSet> bool Target<CommandSet>::dispatch_command() {
	const CommandState state(command_, data_);
	switch(command_[0]) {
	case 0x00: // TEST UNIT READY
		terminate_command(Status::Good);
		return true;
	case 0x04:
		return executor_.format_unit(state, *this);
	case 0x08: // READ (6)
	case 0x28: // READ (10)
		return executor_.read(state, *this);
	case 0x0a: // WRITE (6)
	case 0x2a: // WRITE (10)
		return executor_.write(state, *this);
	case 0x12:
		return executor_.inquiry(state, *this);
	case 0x15: // MODE SELECT (6)
		return executor_.mode_select(state, *this);
	case 0x1a:
		return executor_.mode_sense(state, *this);
	case 0x25:
		return executor_.read_capacity(state, *this);
	case 0x35: // SYNCHRONIZE CACHE: no data phase
		return executor_.synchronize_cache(state, *this);
	case 0x3c:
		return executor_.read_buffer(state, *this);
	default:
		return false;
	}
}

template <typename CommandSet> void Target<CommandSet>::call_continuation() {
	// The continuation will usually replace itself by starting the next phase; it is moved out first so
	// that it, and what it captured, live until it returns.
	Continuation function = std::move(next_function_);
	next_function_ = nullptr;
	if(function) {
		const CommandState state(command_, data_);
		function(state, *this);
	}
	publish();
}

template <typename CommandSet> void Target<CommandSet>::set_phase(Phase phase, BusState lines, Continuation &&next) {
	bus_state_ &= ~(Line::Control | Line::Message | Line::Input);
	bus_state_ |= lines;
	phase_ = phase;
	data_pointer_ = 0;
	next_function_ = std::move(next);
	publish();
}

template <typename CommandSet> void Target<CommandSet>::send_data(std::vector<uint8_t> &&data, Continuation next) {
	data_ = std::move(data);
	set_phase(Phase::SendingData, Line::Input, std::move(next));
}

template <typename CommandSet> void Target<CommandSet>::receive_data(size_t length, Continuation next) {
	data_.resize(length);
	set_phase(Phase::ReceivingData, 0, std::move(next));
}

template <typename CommandSet> void Target<CommandSet>::send_status(Status status, Continuation next) {
	status_ = status;
	set_phase(Phase::SendingStatus, Line::Control | Line::Input, std::move(next));
}

template <typename CommandSet> void Target<CommandSet>::send_message(Message message, Continuation next) {
	message_ = message;
	set_phase(Phase::SendingMessage, Line::Control | Line::Input | Line::Message, std::move(next));
}

template <typename CommandSet> void Target<CommandSet>::end_command() {
	phase_ = Phase::AwaitingSelection;
	bus_state_ = 0;
	publish();
}

} // namespace SCSI::Target
