#pragma once

#include "components/SCSI/Bus.hpp"

#include <cstdint>
#include <functional>
#include <vector>

// A SCSI initiator that drives the bus lines itself, as a machine without a controller chip does: it
// selects a target, then follows whichever phase the target puts the bus in, handshaking each byte
// with REQ/ACK, until the target releases BSY. Time passes on the bus one unit at a time while the
// initiator waits; a target that stops answering shows as a transaction that never completes.
class SCSIInitiator {
public:
	enum class Phase { DataOut, DataIn, Command, Status, MessageIn, Other };

	struct Transcript {
		bool selected = false;
		bool completed = false;    // the target released the bus after its message
		std::vector<Phase> phases; // each phase the target entered, in order
		size_t command_bytes_taken = 0;
		std::vector<uint8_t> data_in;
		size_t data_out_taken = 0;
		int status = -1;
		int message = -1;
	};

	// `initiator_id` goes on the data lines beside the target's during selection.
	explicit SCSIInitiator(SCSI::Bus &bus, int initiator_id = 7)
	    : bus_(bus), device_(bus.add_device()), id_bit_(SCSI::BusState(1) << initiator_id) {}

	// Extra lines held during selection (ATN, I/O) for tests of selection itself.
	// `stop_when`, if given, is asked before each byte whether to leave the transaction where it is.
	Transcript transact(int target_id, const std::vector<uint8_t> &command, const std::vector<uint8_t> &data_out = {},
	                    SCSI::BusState selection_extras = 0,
	                    const std::function<bool(const Transcript &)> &stop_when = nullptr) {
		Transcript transcript;
		if(!select(target_id, selection_extras)) return transcript;
		transcript.selected = true;

		size_t command_pointer = 0;
		while(true) {
			if(!wait(
			       [](SCSI::BusState state) { return (state & SCSI::Line::Request) || !(state & SCSI::Line::Busy); })) {
				return transcript;
			}
			const SCSI::BusState state = bus_.get_state();
			if(!(state & SCSI::Line::Busy)) {
				transcript.completed = transcript.message >= 0;
				return transcript;
			}

			if(stop_when && stop_when(transcript)) return transcript;
			const Phase phase = phase_of(state);
			if(transcript.phases.empty() || transcript.phases.back() != phase) transcript.phases.push_back(phase);

			uint8_t byte = 0;
			switch(phase) {
			case Phase::Command:
				if(command_pointer < command.size()) byte = command[command_pointer];
				++command_pointer;
				transcript.command_bytes_taken = command_pointer;
				if(!send(byte)) return transcript;
				break;
			case Phase::DataOut:
				if(transcript.data_out_taken < data_out.size()) byte = data_out[transcript.data_out_taken];
				++transcript.data_out_taken;
				if(!send(byte)) return transcript;
				break;
			case Phase::DataIn:
				if(!receive(byte)) return transcript;
				transcript.data_in.push_back(byte);
				break;
			case Phase::Status:
				if(!receive(byte)) return transcript;
				transcript.status = byte;
				break;
			case Phase::MessageIn:
				if(!receive(byte)) return transcript;
				transcript.message = byte;
				break;
			case Phase::Other:
				return transcript;
			}
		}
	}

	// Arbitration is skipped: the bus is free and this is its only initiator. Answers whether the target
	// took the selection (asserted BSY).
	bool select(int target_id, SCSI::BusState extras = 0) {
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Busy); })) return false;
		set(SCSI::Line::SelectTarget | id_bit_ | (SCSI::BusState(1) << target_id) | extras);
		const bool taken = wait([](SCSI::BusState state) { return state & SCSI::Line::Busy; });
		// ATN, when asked for, stays up as a real initiator's would while it has a message.
		set(extras & SCSI::Line::Attention);
		return taken;
	}

	void set(SCSI::BusState output) {
		output_ = output;
		bus_.set_device_output(device_, output);
	}
	SCSI::BusState output() const { return output_; }

	// Runs the bus one unit at a time until the condition holds; false if it never does.
	bool wait(const std::function<bool(SCSI::BusState)> &condition, int limit = 20000) {
		for(int step = 0; step < limit; step++) {
			if(condition(bus_.get_state())) return true;
			bus_.run_for(1);
		}
		return condition(bus_.get_state());
	}

	static Phase phase_of(SCSI::BusState state) {
		using namespace SCSI::Line;
		switch(state & (Control | Input | Message)) {
		case 0:
			return Phase::DataOut;
		case Input:
			return Phase::DataIn;
		case Control:
			return Phase::Command;
		case Control | Input:
			return Phase::Status;
		case Control | Input | Message:
			return Phase::MessageIn;
		default:
			return Phase::Other;
		}
	}

private:
	bool send(uint8_t byte) {
		set((output_ & ~SCSI::Line::Data) | byte | SCSI::Line::Acknowledge);
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Request); })) return false;
		set(output_ & ~(SCSI::Line::Data | SCSI::Line::Acknowledge));
		return true;
	}

	bool receive(uint8_t &byte) {
		byte = uint8_t(bus_.get_state() & SCSI::Line::Data);
		set(output_ | SCSI::Line::Acknowledge);
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Request); })) return false;
		set(output_ & ~SCSI::Line::Acknowledge);
		return true;
	}

	SCSI::Bus &bus_;
	const size_t device_;
	const SCSI::BusState id_bit_;
	SCSI::BusState output_ = 0;
};
