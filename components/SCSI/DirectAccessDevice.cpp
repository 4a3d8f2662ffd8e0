/*
 * Carries out the medium commands by checking the request first, then starting a phase on the
 * responder and leaving the rest to continuations. A method returns false only before it has
 * started a phase, because the target answers false by starting the status phase itself.
 */
#include "components/SCSI/DirectAccessDevice.hpp"

#include "storage/MassStorage/MassStorageDevice.hpp"

using namespace SCSI;
using Target::CommandState;
using Target::Responder;

namespace {

void complete(const CommandState &, Responder &responder) { responder.terminate_command(Responder::Status::Good); }

// The shift is signed so that the loop can end, at -8.
void put_be32(std::vector<uint8_t> &bytes, uint32_t value) {
	for(int shift = 24; shift >= 0; shift -= 8)
		bytes.push_back(uint8_t(value >> shift));
}

} // namespace

// Callers check `device_` first. The sum is taken in 64 bits so that a high address cannot wrap
// past the test. With 100 blocks, address 98 takes a count of 2 but not 3; a count of 0 still
// needs an address below 100.
bool DirectAccessDevice::holds(const CommandState::ReadWrite &request) const {
	const uint64_t blocks = device_->get_number_of_blocks();
	return device_->get_block_size() && request.address < blocks &&
	       uint64_t(request.address) + request.number_of_blocks <= blocks;
}

bool DirectAccessDevice::format_unit(const CommandState &, Responder &responder) {
	if(!device_) return false;
	responder.terminate_command(Responder::Status::Good);
	return true;
}

bool DirectAccessDevice::read(const CommandState &state, Responder &responder) {
	if(!device_) return false;
	const auto request = state.read_write_specs();
	if(!holds(request)) return false;

	const size_t block_size = device_->get_block_size();
	std::vector<uint8_t> data;
	data.reserve(size_t(request.number_of_blocks) * block_size);
	for(uint32_t index = 0; index < request.number_of_blocks; index++) {
		auto block = device_->get_block(size_t(request.address) + index);
		// Whatever the device answers, each block occupies exactly its place in the transfer.
		block.resize(block_size);
		data.insert(data.end(), block.begin(), block.end());
	}

	responder.send_data(std::move(data), complete);
	return true;
}

bool DirectAccessDevice::write(const CommandState &state, Responder &responder) {
	if(!device_) return false;
	const auto request = state.read_write_specs();
	if(!holds(request)) return false;

	const size_t block_size = device_->get_block_size();
	// The continuation runs after this call has returned, so it holds its own copies: a medium
	// replaced during the transfer leaves the write on the one it was checked against.
	responder.receive_data(
	    size_t(request.number_of_blocks) * block_size,
	    [device = device_, request, block_size](const CommandState &received, Responder &after_data) {
		    const auto &data = received.data();
		    for(uint32_t index = 0; index < request.number_of_blocks; index++) {
			    const auto begin = data.begin() + ptrdiff_t(index * block_size);
			    device->set_block(size_t(request.address) + index,
			                      std::vector<uint8_t>(begin, begin + ptrdiff_t(block_size)));
		    }
		    after_data.terminate_command(Responder::Status::Good);
	    });
	return true;
}

bool DirectAccessDevice::read_capacity(const CommandState &, Responder &responder) {
	if(!device_) return false;

	// 1000 blocks of 512 bytes give 00 00 03 e7 00 00 02 00.
	std::vector<uint8_t> response;
	put_be32(response, uint32_t(device_->get_number_of_blocks() - 1));
	put_be32(response, uint32_t(device_->get_block_size()));
	responder.send_data(std::move(response), complete);
	return true;
}
