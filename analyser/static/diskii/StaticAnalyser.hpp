#pragma once

#include "analyser/static/StaticAnalyser.hpp"

namespace Analyser::Static::DiskII {

// Disks of the Disk II family may be for an Apple II (13- or 16-sector controller), an Apple IIgs
// (3.5-inch disks) or a Pravetz 8D (the Oric-family machine whose disk interface reads Apple disks).
// Tells them apart by the disk's size and the code in its boot sector: the first disk's track 0 is read
// as a Disk II would read it, and its sector 0 disassembled as loaded at 0xB800. At most one target,
// of confidence 0.5, carrying all the media.
TargetList GetTargets(const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms,
                      bool is_confident);

} // namespace Analyser::Static::DiskII
