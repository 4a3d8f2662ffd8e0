#pragma once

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

	bool empty() const {
		return disks.empty() && tapes.empty() && cartridges.empty() && mass_storage_devices.empty() &&
		       file_bundles.empty();
	}

	// Appends each of `rhs`'s lists to the matching list here.
	Media &operator+=(const Media &rhs) {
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
