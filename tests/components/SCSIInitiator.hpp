#pragma once

#include "components/SCSI/Bus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

// What an initiator does with a command: select the target, then follow whichever phase the target
// puts the bus in until it releases BSY, recording what went by. Time passes on the bus one unit at a
// time while the initiator waits; a target that stops answering shows as a transaction that never
// completes. Subclasses say how the lines are reached: directly, or through a controller chip.
class InitiatorProtocol {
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

	explicit InitiatorProtocol(SCSI::Bus &bus) : bus_(bus) {}
	virtual ~InitiatorProtocol() = default;

	// `data_length` is how many bytes the command moves, as a driver knows from the command it built;
	// `stop_when`, if given, is asked at each REQ whether to leave the transaction where it is.
	Transcript transact(int target_id, const std::vector<uint8_t> &command, const std::vector<uint8_t> &data_out = {},
	                    size_t data_length = 0, const std::function<bool(const Transcript &)> &stop_when = nullptr) {
		Transcript transcript;
		if(!select(target_id)) return transcript;
		transcript.selected = true;

		size_t command_pointer = 0;
		while(true) {
			if(!wait(
			       [](SCSI::BusState state) { return (state & SCSI::Line::Request) || !(state & SCSI::Line::Busy); })) {
				return transcript;
			}
			if(!(bus_.get_state() & SCSI::Line::Busy)) {
				transcript.completed = transcript.message >= 0;
				return transcript;
			}
			if(stop_when && stop_when(transcript)) return transcript;

			const Phase phase = phase_of(bus_.get_state());
			if(!enter_phase(phase)) return transcript;
			if(transcript.phases.empty() || transcript.phases.back() != phase) transcript.phases.push_back(phase);

			uint8_t byte = 0;
			switch(phase) {
			case Phase::Command:
				if(command_pointer < command.size()) byte = command[command_pointer];
				transcript.command_bytes_taken = ++command_pointer;
				if(!send(byte)) return transcript;
				break;
			case Phase::DataOut: {
				const size_t moved = send_data(data_out, transcript.data_out_taken, data_length);
				if(!moved) return transcript;
				transcript.data_out_taken += moved;
			} break;
			case Phase::DataIn:
				if(!receive_data(transcript.data_in, data_length)) return transcript;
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

protected:
	// Answers whether the target took the selection (asserted BSY), with SEL released again.
	virtual bool select(int target_id) = 0;
	// Called at each REQ before the byte moves; false abandons the transaction.
	virtual bool enter_phase(Phase) { return true; }
	// One byte each, with the REQ/ACK handshake.
	virtual bool send(uint8_t byte) = 0;
	virtual bool receive(uint8_t &byte) = 0;

	// A data phase, from its first outstanding REQ: byte by byte unless a subclass moves it whole.
	// Answers how many bytes moved; 0 abandons the transaction.
	virtual size_t send_data(const std::vector<uint8_t> &bytes, size_t offset, size_t) {
		return send(offset < bytes.size() ? bytes[offset] : 0) ? 1 : 0;
	}
	virtual bool receive_data(std::vector<uint8_t> &into, size_t) {
		uint8_t byte;
		if(!receive(byte)) return false;
		into.push_back(byte);
		return true;
	}

	SCSI::Bus &bus_;
};

// An initiator that drives the bus lines itself, as a machine without a controller chip does.
// Arbitration is skipped: the bus is free and this is its only initiator.
class SCSIInitiator : public InitiatorProtocol {
public:
	// `initiator_id` goes on the data lines beside the target's during selection; `selection_extras`
	// are lines held with SEL (ATN, I/O) for tests of selection itself.
	explicit SCSIInitiator(SCSI::Bus &bus, int initiator_id = 7)
	    : InitiatorProtocol(bus), device_(bus.add_device()), id_bit_(SCSI::BusState(1) << initiator_id) {}

	SCSI::BusState selection_extras = 0;

	void set(SCSI::BusState output) {
		output_ = output;
		bus_.set_device_output(device_, output);
	}

protected:
	bool select(int target_id) override {
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Busy); })) return false;
		set(SCSI::Line::SelectTarget | id_bit_ | (SCSI::BusState(1) << target_id) | selection_extras);
		const bool taken = wait([](SCSI::BusState state) { return state & SCSI::Line::Busy; });
		// ATN, when asked for, stays up as a real initiator's would while it has a message.
		set(selection_extras & SCSI::Line::Attention);
		return taken;
	}

	bool send(uint8_t byte) override {
		set((output_ & ~SCSI::Line::Data) | byte | SCSI::Line::Acknowledge);
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Request); })) return false;
		set(output_ & ~(SCSI::Line::Data | SCSI::Line::Acknowledge));
		return true;
	}

	bool receive(uint8_t &byte) override {
		byte = uint8_t(bus_.get_state() & SCSI::Line::Data);
		set(output_ | SCSI::Line::Acknowledge);
		if(!wait([](SCSI::BusState state) { return !(state & SCSI::Line::Request); })) return false;
		set(output_ & ~SCSI::Line::Acknowledge);
		return true;
	}

private:
	const size_t device_;
	const SCSI::BusState id_bit_;
	SCSI::BusState output_ = 0;
};

// Command blocks, as an initiator builds them.
inline std::vector<uint8_t> cdb6(uint8_t operation, uint32_t address, uint8_t length) {
	return {operation, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), length, 0};
}

inline std::vector<uint8_t> cdb10(uint8_t operation, uint32_t address, uint16_t length) {
	return {operation,        0, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
	        uint8_t(address), 0, uint8_t(length >> 8),   uint8_t(length),        0};
}

// The phase sequences of a command without data, with data in and with data out.
using InitiatorPhase = InitiatorProtocol::Phase;
inline const std::vector<InitiatorPhase> NoData = {InitiatorPhase::Command, InitiatorPhase::Status,
                                                   InitiatorPhase::MessageIn};
inline const std::vector<InitiatorPhase> DataIn = {InitiatorPhase::Command, InitiatorPhase::DataIn,
                                                   InitiatorPhase::Status, InitiatorPhase::MessageIn};
inline const std::vector<InitiatorPhase> DataOut = {InitiatorPhase::Command, InitiatorPhase::DataOut,
                                                    InitiatorPhase::Status, InitiatorPhase::MessageIn};

// The whole of a command: every phase in order, the status and COMMAND COMPLETE, and the bus released.
inline void expect_completed(const InitiatorProtocol::Transcript &transcript, const std::vector<InitiatorPhase> &phases,
                             int status) {
	EXPECT_TRUE(transcript.completed);
	EXPECT_EQ(transcript.phases, phases);
	EXPECT_EQ(transcript.status, status);
	EXPECT_EQ(transcript.message, 0x00);
}
