#pragma once

#include "analyser/static/commodore/File.hpp"

#include <memory>
#include <vector>

namespace Storage::Disk {
class Disk;
}

namespace Analyser::Static::Commodore {

// The files of a 1540/1541 disk, in directory order, read as the drive reads them: from the recorded
// GCR signal, through a drive and data separator of its own, following the directory's chain of
// sectors from track 18, sector 1 and then each file's chain. Empty when no directory can be read.
//
// A chain that loops, or that names a track or sector the disk can't have, ends there; a file whose
// chain can't be followed to its end is left out. A disk's files together can't hold more than the
// disk does, so reading stops once that much has been read. Disk files get the address after their
// last byte as their end address (0 for files listed without contents).
std::vector<File> GetFiles(const std::shared_ptr<Storage::Disk::Disk> &disk);

} // namespace Analyser::Static::Commodore
