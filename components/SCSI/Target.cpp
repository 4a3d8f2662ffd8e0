#include "components/SCSI/Target.hpp"

#include "utility/Log.hpp"

#include <algorithm>
#include <cstring>

using namespace SCSI::Target;

// MARK: - Command decoding.

uint16_t CommandState::length_field() const {
	switch(command_.size()) {
	case 6:
		return byte(4);
	case 10:
		return uint16_t((byte(7) << 8) | byte(8));
	default:
		return 0;
	}
}

CommandState::ReadWrite CommandState::read_write_specs() const {
	ReadWrite request{};
	switch(command_.size()) {
	case 6:
		request.address = uint32_t((byte(1) << 16) | (byte(2) << 8) | byte(3));
		request.number_of_blocks = byte(4) ? byte(4) : 256;
		break;
	case 10:
		request.address = (uint32_t(byte(2)) << 24) | uint32_t((byte(3) << 16) | (byte(4) << 8) | byte(5));
		request.number_of_blocks = length_field();
		break;
	default:
		break;
	}
	return request;
}

size_t CommandState::allocated_inquiry_bytes() const { return byte(4) ? byte(4) : 256; }

CommandState::ModeSense CommandState::mode_sense_specs() const {
	return ModeSense{
	    .page_code = uint8_t(byte(2) & 0x3f),
	    .subpage_code = byte(3),
	    .allocated_bytes = length_field(),
	};
}

CommandState::ModeSelect CommandState::mode_select_specs() const {
	return ModeSelect{.parameter_list_length = length_field()};
}

CommandState::ReadBuffer CommandState::read_buffer_specs() const {
	return ReadBuffer{.allocated_bytes = uint32_t((byte(6) << 16) | (byte(7) << 8) | byte(8))};
}

// MARK: - Ending a command.

void Responder::terminate_command(Status status) {
	send_status(status, [](const CommandState &, Responder &after_status) {
		after_status.send_message(Message::CommandComplete,
		                          [](const CommandState &, Responder &after_message) { after_message.end_command(); });
	});
}

namespace {

// A data phase whose continuation ends the command with GOOD.
void send_and_complete(Responder &responder, std::vector<uint8_t> &&data) {
	responder.send_data(std::move(data), [](const CommandState &, Responder &after_data) {
		after_data.terminate_command(Responder::Status::Good);
	});
}

} // namespace

// MARK: - Commands that need no medium.

bool Executor::inquiry(const CommandState &state, Responder &responder) {
	std::vector<uint8_t> response = {
	    0x00, // peripheral qualifier and type: a connected direct-access device
	    0x00, // not removable
	    0x00, // version
	    0x02, // response data format
	    0x20, // additional length: 32 further bytes
	    0x00, 0x00,
	    0x10, // synchronous transfer
	};
	// Vendor (8), product (16) and revision (4), all blank.
	response.resize(36, ' ');

	const size_t allocated = state.allocated_inquiry_bytes();
	if(allocated < response.size()) response.resize(allocated);
	send_and_complete(responder, std::move(response));
	return true;
}

bool Executor::mode_select(const CommandState &state, Responder &responder) {
	responder.receive_data(
	    state.mode_select_specs().parameter_list_length,
	    [](const CommandState &, Responder &after_data) { after_data.terminate_command(Responder::Status::Good); });
	return true;
}

bool Executor::mode_sense(const CommandState &state, Responder &responder) {
	const auto request = state.mode_sense_specs();

	// Byte 1 carries the allocation length back, as the drives this models did.
	std::vector<uint8_t> response = {request.page_code, uint8_t(request.allocated_bytes)};
	if(request.page_code == 0x30) {
		// The page by which Apple's software recognises a drive of its own.
		static constexpr char Identity[] = "APPLE COMPUTER, INC";
		response.resize(14);
		response.insert(response.end(), Identity, Identity + std::strlen(Identity));
		response.push_back(0);
	} else {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::info("Unknown mode sense page code %02x", request.page_code);
		if(request.allocated_bytes != 2) response.resize(request.allocated_bytes);
	}
	if(response.size() > request.allocated_bytes) response.resize(request.allocated_bytes);

	send_and_complete(responder, std::move(response));
	return true;
}

bool Executor::read_buffer(const CommandState &state, Responder &responder) {
	// An initiator gets no more than the buffer holds, however much it allows for.
	const size_t length = std::min<size_t>(state.read_buffer_specs().allocated_bytes, BufferSize);
	send_and_complete(responder, std::vector<uint8_t>(length));
	return true;
}

bool Executor::synchronize_cache(const CommandState &, Responder &responder) {
	responder.terminate_command(Responder::Status::Good);
	return true;
}
