#pragma once

#include "components/SCSI/Target.hpp"

#include <memory>

namespace Storage::MassStorage {
class MassStorageDevice;
}

namespace SCSI {

// The command set of a SCSI hard disk over a block device: TEST UNIT READY, FORMAT UNIT, READ and
// WRITE (6) and (10), INQUIRY, MODE SELECT, MODE SENSE, READ CAPACITY, SYNCHRONIZE CACHE and READ BUFFER.
//
// Every command that touches the medium is refused (TASK ABORTED) while none is attached, and so is any
// whose blocks do not all lie on the medium: nothing outside the image is read or written, and no buffer
// is sized beyond what the image holds.
class DirectAccessDevice : public Target::Executor {
public:
	void set_storage(const std::shared_ptr<Storage::MassStorage::MassStorageDevice> &device) { device_ = device; }

	// Succeeds at once; the medium is not touched.
	bool format_unit(const Target::CommandState &state, Target::Responder &responder);
	bool read(const Target::CommandState &state, Target::Responder &responder);
	// The blocks reach the medium at the end of the data-out phase, before the status phase.
	bool write(const Target::CommandState &state, Target::Responder &responder);
	// The last block's address and the block size, both 32-bit big-endian.
	bool read_capacity(const Target::CommandState &state, Target::Responder &responder);

private:
	// Whether the blocks of a read or write all lie on the medium.
	bool holds(const Target::CommandState::ReadWrite &request) const;

	std::shared_ptr<Storage::MassStorage::MassStorageDevice> device_;
};

} // namespace SCSI
