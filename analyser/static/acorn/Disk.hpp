#pragma once

#include "analyser/static/acorn/File.hpp"

#include <memory>

namespace Storage::Disk {
class Disk;
}

namespace Analyser::Static::Acorn {

// The catalogue of an Acorn DFS disc (single density, ten 256-byte sectors a track, the catalogue in
// sectors 0 and 1 of track 0), with every file's data; null for a disc that isn't one or has no files.
std::unique_ptr<Catalogue> read_dfs_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk);

// The root directory of an ADFS disc (double density, 256-byte sectors as the 8-bit machines write them
// or 1024-byte sectors as the Archimedes does), with every file's data; null for a disc that isn't one.
std::unique_ptr<Catalogue> read_adfs_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk);

// What a BBC or Electron finds on the disc: its DFS catalogue if it has one, otherwise its ADFS root
// directory; null for neither.
struct DiscCatalogue {
	std::unique_ptr<Catalogue> catalogue;
	bool is_dfs = false;
};
DiscCatalogue read_catalogue(const std::shared_ptr<Storage::Disk::Disk> &disk);

} // namespace Analyser::Static::Acorn
