/*
 * Decides whether a FAT12 disk belongs to a PC or an Enterprise, looking at the first disk only.
 * The tests run from the cheapest to the most specific: the drive's track count, the number of
 * sectors on the first track, then the text in the boot sector. The chosen analyser receives the
 * whole media and builds the targets.
 */
#include "analyser/static/fat12/StaticAnalyser.hpp"

#include "analyser/static/enterprise/StaticAnalyser.hpp"
#include "analyser/static/pccompatible/StaticAnalyser.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

bool contains(const std::vector<uint8_t> &data, const char *text) {
	const auto length = std::strlen(text);
	return std::search(data.begin(), data.end(), text, text + length) != data.end();
}

} // namespace

Analyser::Static::TargetList Analyser::Static::FAT12::GetTargets(const Media &media, const std::string &file_name,
                                                                 TargetPlatform::IntType potential_platforms, bool) {
	if(media.disks.empty()) return {};

	// Both are lambdas so that only the chosen analyser runs. The PC analyser is told to be
	// confident, the Enterprise one is not.
	const auto pc = [&] { return PCCompatible::GetTargets(media, file_name, potential_platforms, true); };
	const auto enterprise = [&] { return Enterprise::GetTargets(media, file_name, potential_platforms, false); };

	// PCs of the day had 40-track drives; the Enterprise's EXDOS formats 80 tracks.
	const auto &disk = media.disks.front();
	if(disk->get_maximum_head_position() <= Storage::Disk::HeadPosition(40)) return pc();

	const auto track = disk->get_track_at_position(Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(0)));
	// Stays empty when the track is missing, which sends the disk to the PC analyser below.
	std::map<size_t, Storage::Encodings::MFM::Sector> sectors;
	if(track) {
		sectors = Storage::Encodings::MFM::sectors_from_segment(
		    Storage::Disk::serialise_track(*track, Storage::Time(1, 100000)), true);
	}

	// EXDOS writes at most ten sectors a track; more is a high-density PC disk.
	if(sectors.empty() || sectors.size() > 10) return pc();

	// The sector's own address is compared, because the map's key is not its sector number.
	const auto boot =
	    std::find_if(sectors.begin(), sectors.end(), [](const auto &pair) { return pair.second.address.sector == 1; });
	// Without a sector numbered 1 there is no boot sector to judge by, so neither machine is
	// offered.
	if(boot == sectors.end()) return {};

	// The messages of MS-DOS's boot sector.
	static const std::vector<uint8_t> none;
	// A boot sector without samples counts as empty data: no message is found and the disk goes to
	// the Enterprise.
	const auto &data = boot->second.samples.empty() ? none : boot->second.samples.front();
	for(const char *text : {"MSDOS", "Non-System disk or disk error", "Insert a SYSTEM disk"}) {
		if(contains(data, text)) return pc();
	}
	return enterprise();
}
