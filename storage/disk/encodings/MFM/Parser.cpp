/*
 * Looks up sectors by head, track and number, parsing a track when it is first asked for. Both
 * lookups go through install_track, which tries this parser's own map, then the result kept on a
 * PCM track, and only then serialises the track and parses it at one density or all three. Sectors
 * are indexed by the number in their ID field, not by their place on the track.
 */
#include "storage/disk/encodings/MFM/Parser.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/SegmentParser.hpp"

using namespace Storage::Encodings::MFM;

std::map<size_t, Sector> Storage::Encodings::MFM::sectors_from_segment(const Storage::Disk::PCMSegment &segment,
                                                                       bool is_double_density) {
	return sectors_from_bits(segment.data, is_double_density);
}

Parser::Parser(Storage::Disk::Disk *disk) : disk_(disk) {}

Parser::Parser(Density density, Storage::Disk::Disk *disk) : disk_(disk), density_(density) {}

// disk_ is taken from owned_disk_, as the argument has been moved from; this relies on owned_disk_
// being declared first.
Parser::Parser(std::shared_ptr<Storage::Disk::Disk> disk) : owned_disk_(std::move(disk)), disk_(owned_disk_.get()) {}

Parser::Parser(Density density, std::shared_ptr<Storage::Disk::Disk> disk)
    : owned_disk_(std::move(disk)), disk_(owned_disk_.get()), density_(density) {}

const Parser::SectorMap *Parser::install_track(const Storage::Disk::Track::Address &address) {
	const auto existing = sectors_by_address_.find(address);
	if(existing != sectors_by_address_.end()) return existing->second.get();

	const auto track = disk_->get_track_at_position(address);
	// A missing track is not remembered, so the next request asks the disk again.
	if(!track) return nullptr;

	// Another parser may have found this track's sectors at the same densities already.
	const auto *const pcm = dynamic_cast<const Storage::Disk::PCMTrack *>(track.get());
	// All ones means no fixed density, and can't equal a Density, which runs from 0 to 2.
	const uint64_t key = density_ ? uint64_t(*density_) : ~uint64_t(0);
	if(pcm) {
		if(auto kept = pcm->kept<SectorMap>(key)) {
			return sectors_by_address_.emplace(address, std::move(kept)).first->second.get();
		}
	}

	// Bit lengths in revolutions: 50,000 cells a revolution is FM at 250 kbps and 300 rpm.
	const auto parse = [&](Density density) {
		const unsigned cells_per_revolution = density == Density::Single   ? 50000
		                                      : density == Density::Double ? 100000
		                                                                   : 200000;
		const auto segment = Storage::Disk::serialise_track(*track, Storage::Time(1, cells_per_revolution));
		return sectors_from_segment(segment, density != Density::Single);
	};

	SectorMap sectors;
	const auto merge = [&](std::map<size_t, Sector> &&found) {
		// Sectors come in cell order, so of two with one number at the same density the earlier
		// stays.
		for(auto &pair : found)
			sectors.try_emplace(pair.second.address.sector, std::move(pair.second));
	};
	if(density_) {
		merge(parse(*density_));
	} else {
		for(const auto density : {Density::Single, Density::Double, Density::High})
			merge(parse(density));
	}

	// A track without sectors gives an empty map, not null, so it isn't parsed again.
	auto found = std::make_shared<const SectorMap>(std::move(sectors));
	if(pcm) pcm->keep<SectorMap>(key, found);
	return sectors_by_address_.emplace(address, std::move(found)).first->second.get();
}

const Sector *Parser::sector(int head, int track, uint8_t sector) {
	const auto sectors = install_track(Storage::Disk::Track::Address{head, Storage::Disk::HeadPosition(track)});
	if(!sectors) return nullptr;
	const auto found = sectors->find(sector);
	return found == sectors->end() ? nullptr : &found->second;
}

const Sector *Parser::sectors_on_track(int head, int track) {
	const auto sectors = install_track(Storage::Disk::Track::Address{head, Storage::Disk::HeadPosition(track)});
	if(!sectors || sectors->empty()) return nullptr;
	// The map is unordered, so this may be any of the track's sectors.
	return &sectors->begin()->second;
}
