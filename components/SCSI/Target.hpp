#pragma once

#include "components/SCSI/Bus.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Storage::MassStorage {
class MassStorageDevice;
}

// A SCSI target on a `SCSI::Bus`: it recognises its own selection, collects the command block byte by
// byte with the REQ/ACK handshake and hands the complete command to its executor, the command set.
// The executor answers through a `Responder`, whose operations put the bus into the data-in, data-out,
// status or message-in phase, or release it. Each phase operation takes a continuation that the target
// calls once the phase's bytes have all been handshaken, and the continuation starts the next phase: a
// command is a short chain of continuations ending in the release of the bus.
//
// The target plays the target role only: it never arbitrates or reselects and takes no message from
// the initiator (a selection with ATN goes straight to the command phase). It holds no sense data;
// every refused command ends with status TASK ABORTED.
namespace SCSI::Target {

// A read-only view of the target's command block and of the buffer of its last data phase, with the
// decoding of the fields the command set reads. Multi-byte fields are big-endian.
class CommandState {
public:
	CommandState(const std::vector<uint8_t> &command, const std::vector<uint8_t> &data)
	    : command_(command), data_(data) {}

	const std::vector<uint8_t> &command() const { return command_; }
	// The bytes received by the last data-out phase, or last sent.
	const std::vector<uint8_t> &data() const { return data_; }

	struct ReadWrite {
		uint32_t address;
		uint32_t number_of_blocks;
	};
	// 6-byte blocks: a 21-bit address (byte 1 whole, its top three bits included) and a count where 0
	// means 256. 10-byte blocks: a 32-bit address and a 16-bit count where 0 means none.
	ReadWrite read_write_specs() const;

	// 1..256; an allocation of 0 means 256.
	size_t allocated_inquiry_bytes() const;

	struct ModeSense {
		uint8_t page_code;
		uint8_t subpage_code;
		uint16_t allocated_bytes;
	};
	ModeSense mode_sense_specs() const;

	struct ModeSelect {
		uint16_t parameter_list_length;
	};
	ModeSelect mode_select_specs() const;

	struct ReadBuffer {
		uint32_t allocated_bytes;
	};
	ReadBuffer read_buffer_specs() const;

private:
	// The 16-bit field at bytes 7..8 of a 10-byte block, or the byte 4 of a 6-byte one, or 0.
	uint16_t length_field() const;
	// A byte of the block; any beyond its end reads as 0.
	uint8_t byte(size_t index) const { return index < command_.size() ? command_[index] : 0; }

	const std::vector<uint8_t> &command_;
	const std::vector<uint8_t> &data_;
};

class Responder;

// Called once a phase's bytes have all been handshaken. A continuation normally ends by starting the
// next phase; it may capture values, and the target keeps it alive while it runs even though it is
// replaced by that call.
using Continuation = std::function<void(const CommandState &, Responder &)>;

class Responder {
public:
	virtual ~Responder() = default;

	// The byte of the status phase.
	enum class Status : int32_t {
		Good = 0x00,
		TaskAborted = 0x40,
	};

	// The byte of the message-in phase.
	enum class Message : int32_t {
		CommandComplete = 0x00,
	};

	// Data-in: the bytes go to the initiator.
	virtual void send_data(std::vector<uint8_t> &&data, Continuation next) = 0;
	// Data-out: `length` bytes come from the initiator, to be read from the CommandState's data.
	virtual void receive_data(size_t length, Continuation next) = 0;
	virtual void send_status(Status status, Continuation next) = 0;
	virtual void send_message(Message message, Continuation next) = 0;
	// Releases BSY and every other line and awaits the next selection.
	virtual void end_command() = 0;

	// The status, then COMMAND COMPLETE, then the release of the bus.
	void terminate_command(Status status);
};

// Default bodies of the commands that need no medium, for any command set to use. Each decodes its
// command block, starts one data phase and ends the command with GOOD once that phase is done; each
// answers whether it took the command. The bodies that need a medium refuse here; a command set with
// one provides its own.
class Executor {
public:
	// A 36-byte standard answer: a connected direct-access device, response format 2, blank
	// identification; cut to a shorter allocation.
	bool inquiry(const CommandState &state, Responder &responder);
	// Takes the parameter list and ignores it.
	bool mode_select(const CommandState &state, Responder &responder);
	// Serves the one vendor page (0x30) that identifies a drive to Apple's software; any other page
	// gets a two-byte header padded with zeros.
	bool mode_sense(const CommandState &state, Responder &responder);
	// Zeros, as many as were asked for up to the size of the device's buffer.
	bool read_buffer(const CommandState &state, Responder &responder);
	// Nothing to write back, as every write reaches the medium before its status: GOOD at once.
	bool synchronize_cache(const CommandState &state, Responder &responder);

	// The device's buffer: what READ BUFFER can return at most. The allocation length of a READ BUFFER
	// may name up to 16 MB, far beyond anything a drive of the time held.
	static constexpr size_t BufferSize = 64 * 1024;

	bool format_unit(const CommandState &, Responder &) { return false; }
	bool read(const CommandState &, Responder &) { return false; }
	bool write(const CommandState &, Responder &) { return false; }
	bool read_capacity(const CommandState &, Responder &) { return false; }
};

// The phases, and the lines the target drives in each besides BSY.
enum class Phase : int32_t {
	AwaitingSelection = 0, // none: the target's output is 0
	Command = 1,           // C/D
	ReceivingData = 2,     // none (data-out)
	SendingData = 3,       // I/O (data-in)
	SendingStatus = 4,     // C/D, I/O
	SendingMessage = 5,    // C/D, I/O, MSG
};

template <typename CommandSet> class Target : public Bus::Observer, public Responder {
public:
	// Joins the bus as a device and an observer, answering to selections of `scsi_id` (0..7).
	Target(Bus &bus, int scsi_id);

	void scsi_bus_did_change(Bus *bus, BusState new_state, double time_since_change) override;

	void send_data(std::vector<uint8_t> &&data, Continuation next) override;
	void receive_data(size_t length, Continuation next) override;
	void send_status(Status status, Continuation next) override;
	void send_message(Message message, Continuation next) override;
	void end_command() override;

	// Replaces the medium that the command set serves.
	void set_storage(const std::shared_ptr<Storage::MassStorage::MassStorageDevice> &device) {
		executor_.set_storage(device);
	}

	// Side-effect-free looks at the phase and at the lines this target drives.
	Phase phase() const { return phase_; }
	BusState output() const { return bus_state_; }

private:
	void publish() { bus_.set_device_output(scsi_bus_device_id_, bus_state_); }
	void set_phase(Phase phase, BusState lines, Continuation &&next);

	void begin_command(uint8_t operation_code);
	bool dispatch_command();
	void call_continuation();

	CommandSet executor_;
	Bus &bus_;
	const BusState scsi_id_mask_;
	const size_t scsi_bus_device_id_;

	Phase phase_ = Phase::AwaitingSelection;
	BusState bus_state_ = 0;

	std::vector<uint8_t> command_;
	Status status_ = Status::Good;
	Message message_ = Message::CommandComplete;
	size_t command_pointer_ = 0;

	std::vector<uint8_t> data_;
	size_t data_pointer_ = 0; // bytes handshaken in the current data, status or message phase
	Continuation next_function_;
};

} // namespace SCSI::Target

#include "components/SCSI/Implementation/Target.hpp"
