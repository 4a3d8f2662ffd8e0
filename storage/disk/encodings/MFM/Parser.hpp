#pragma once

#include "storage/disk/Disk.hpp"
#include "storage/disk/PCMSegment.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace Storage::Encodings::MFM {

// Finds the sectors in one serialised revolution of a track; see sectors_from_bits.
std::map<size_t, Sector> sectors_from_segment(const Storage::Disk::PCMSegment &segment, bool is_double_density);

// Reads sectors from a disk by head, track and sector number. Each track is serialised and parsed
// once, on first use, and kept for the parser's life: a parser doesn't see later writes to the disk.
// What it finds on a PCM track is kept with the track too, for the next parser at the same densities,
// until the track is patched. The disk must outlive the parser.
class Parser {
public:
	// Tries every density, FM first; the first sector found with a number wins.
	explicit Parser(Storage::Disk::Disk *disk);
	Parser(Density density, Storage::Disk::Disk *disk);

	// As above, keeping the disk alive for as long as the parser.
	explicit Parser(std::shared_ptr<Storage::Disk::Disk> disk);
	Parser(Density density, std::shared_ptr<Storage::Disk::Disk> disk);

	// The sector with that number on that head and track, or null. Pointers live as long as the parser.
	const Sector *sector(int head, int track, uint8_t sector);

	// One sector of that track, for its address and size, or null for a track without sectors.
	const Sector *sectors_on_track(int head, int track);

private:
	struct AddressHash {
		size_t operator()(const Storage::Disk::Track::Address &address) const {
			return size_t(address.position.as_quarter() ^ (address.head << 16));
		}
	};

	using SectorMap = std::unordered_map<uint8_t, Sector>;
	const SectorMap *install_track(const Storage::Disk::Track::Address &address);

	std::shared_ptr<Storage::Disk::Disk> owned_disk_;
	Storage::Disk::Disk *disk_;
	std::optional<Density> density_;
	// Shared with the track they were found on while it stays as it was, for the next parser of it.
	std::unordered_map<Storage::Disk::Track::Address, std::shared_ptr<const SectorMap>, AddressHash>
	    sectors_by_address_;
};

} // namespace Storage::Encodings::MFM
