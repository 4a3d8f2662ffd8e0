#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Storage::MassStorage {

namespace Encodings::Macintosh {
class Volume;
}

// A hard-disk image as the emulated SCSI (or IDE) hardware sees it: a fixed number of equally sized
// blocks, read and written whole. Devices are shared between the media analysis that opened them, the
// session's bay and the machine.
//
// Contract: block operations arrive on the emulation thread. A device never throws from them: a block
// it cannot supply comes back short or zero-filled as the device says, and a write it cannot place is
// dropped or held as the device says. Callers that serve an initiator check addresses against
// `get_number_of_blocks` first.
class MassStorageDevice {
public:
	virtual ~MassStorageDevice() = default;

	virtual size_t get_block_size() const = 0;
	virtual size_t get_number_of_blocks() const = 0;

	virtual std::vector<uint8_t> get_block(size_t address) = 0;
	virtual void set_block(size_t address, const std::vector<uint8_t> &block) = 0;

	// A bare Macintosh volume that still needs a partition map answers itself here; nothing else does.
	virtual Encodings::Macintosh::Volume *get_volume() { return nullptr; }

	// The number of partitions a device describes by itself; none of the raw images do.
	virtual int get_partition_count() const { return 0; }
};

} // namespace Storage::MassStorage
