#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace Storage::Disk {
class Disk;
}
namespace Storage::Tape {
class Tape;
}
namespace Storage::Cartridge {
class Cartridge;
}
namespace Storage::MassStorage {
class MassStorageDevice;
}
namespace Storage::FileBundle {
class FileBundle;
}

namespace Analyser::Static {

// Everything found in one file (or, for a file bundle, a host directory opened through one of its
// files). Media are shared between the analyser that found them, the session's bays and the machine.
struct Media {
	std::vector<std::shared_ptr<Storage::Disk::Disk>> disks;
	std::vector<std::shared_ptr<Storage::Tape::Tape>> tapes;
	std::vector<std::shared_ptr<Storage::Cartridge::Cartridge>> cartridges;
	std::vector<std::shared_ptr<Storage::MassStorage::MassStorageDevice>> mass_storage_devices;
	std::vector<std::shared_ptr<Storage::FileBundle::FileBundle>> file_bundles;

	// The drive each disk is for, by the disk's place in `disks`: a disk without an entry here goes to the
	// drive of its own place (the first disk to drive 0, the second to drive 1). The session's bays fill
	// this in, so that a disk mounted in a core's second drive bay (fdd1) goes to drive 1 even when it is
	// the only disk. Machines ask `drive_of` rather than read it.
	std::vector<size_t> disk_drives;

	size_t drive_of(size_t disk) const { return disk < disk_drives.size() ? disk_drives[disk] : disk; }

	// Calls `insert(drive, disk)` for each disk in turn, with the drive it is for.
	template <typename Insert> void for_each_disk(Insert &&insert) const {
		for(size_t disk = 0; disk < disks.size(); ++disk)
			insert(drive_of(disk), disks[disk]);
	}

	bool empty() const {
		return disks.empty() && tapes.empty() && cartridges.empty() && mass_storage_devices.empty() &&
		       file_bundles.empty();
	}

	// Appends each of `rhs`'s lists to the matching list here; every disk keeps the drive it was for.
	Media &operator+=(const Media &rhs) {
		if(!rhs.disks.empty() && (!disk_drives.empty() || !rhs.disk_drives.empty())) {
			const size_t placed = std::min(disk_drives.size(), disks.size());
			disk_drives.resize(disks.size());
			for(size_t disk = placed; disk < disks.size(); ++disk)
				disk_drives[disk] = disk;
			for(size_t disk = 0; disk < rhs.disks.size(); ++disk)
				disk_drives.push_back(rhs.drive_of(disk));
		}
		append(disks, rhs.disks);
		append(tapes, rhs.tapes);
		append(cartridges, rhs.cartridges);
		append(mass_storage_devices, rhs.mass_storage_devices);
		append(file_bundles, rhs.file_bundles);
		return *this;
	}

private:
	template <typename List> static void append(List &to, const List &from) {
		to.insert(to.end(), from.begin(), from.end());
	}
};

} // namespace Analyser::Static
