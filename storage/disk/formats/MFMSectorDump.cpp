#include "storage/disk/formats/MFMSectorDump.hpp"

#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <tuple>

using namespace Storage::Disk;
using Storage::Encodings::MFM::Density;
namespace fs = std::filesystem;

namespace {

// The sectors of one revolution, read back as a controller at that density would find them.
std::map<size_t, Storage::Encodings::MFM::Sector> recorded_sectors(const Track &track, Density density) {
	const uint32_t cells_per_revolution = density == Density::Single   ? 50000
	                                      : density == Density::Double ? 100000
	                                                                   : 200000;
	return Storage::Encodings::MFM::sectors_from_segment(serialise_track(track, Storage::Time(1, cells_per_revolution)),
	                                                     density != Density::Single);
}

} // namespace

std::vector<int> Storage::Disk::physical_sector_order(int count, int interleave) {
	if(count <= 0) return {};
	interleave = std::max(interleave, 0);

	// Each logical sector goes interleave slots on from the last, or to the next free slot after that.
	std::vector<int> slots(size_t(count), -1);
	size_t cursor = 0;
	for(int logical = 0; logical < count; logical++) {
		while(slots[cursor % size_t(count)] >= 0)
			++cursor;
		const size_t slot = cursor % size_t(count);
		slots[slot] = logical;
		cursor = slot + size_t(interleave);
	}
	return slots;
}

std::unique_ptr<Track> Storage::Disk::track_from_sectors(const uint8_t *sectors, int sectors_per_track, uint8_t track,
                                                         uint8_t side, uint8_t first_sector, uint8_t sector_size,
                                                         Density density, int interleave) {
	if(sectors_per_track <= 0) return nullptr;

	const size_t bytes_per_sector = size_t(128) << sector_size;
	std::vector<Encodings::MFM::Sector> recorded;
	recorded.reserve(size_t(sectors_per_track));
	for(const int logical : physical_sector_order(sectors_per_track, interleave)) {
		auto &sector = recorded.emplace_back();
		sector.address = {track, side, uint8_t(first_sector + logical)};
		sector.size = sector_size;
		const uint8_t *const start = sectors + size_t(logical) * bytes_per_sector;
		sector.samples.emplace_back(start, start + bytes_per_sector);
	}
	return Encodings::MFM::TrackWithSectors(density, recorded);
}

MFMSectorDump::MFMSectorDump(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : file_(std::make_unique<FileHolder>(file_name)), file_name_(file_name), claim_(std::move(claim)) {
	is_read_only_ = !may_write_back(file_name_, file_->get_is_known_read_only());
}

void MFMSectorDump::set_geometry(int sectors_per_track, uint8_t sector_size, uint8_t first_sector, Density density,
                                 int interleave) {
	sectors_per_track_ = sectors_per_track;
	sector_size_ = sector_size;
	first_sector_ = first_sector;
	density_ = density;
	interleave_ = interleave;

	// Some geometries claim more sectors than a track of their density can carry (a 3.2MB ADFS image
	// at high density, or a parameter block that asks for it); a recorded track then lacks sectors,
	// and writing it back would erase them from the file. Such images are offered read-only.
	// Sector numbers are eight bits, and no track holds more than 12,500 bytes of data at high density;
	// past either limit there is no need to record a track to know.
	if(sectors_per_track_ > 256 || track_bytes() > 12500) {
		overfull_ = true;
		return;
	}

	// Otherwise record a blank track and count what comes back; the answer depends only on the geometry,
	// so each one is tried once.
	static std::mutex known_mutex;
	static std::map<std::tuple<int, uint8_t, Density>, bool> known;
	const auto key = std::make_tuple(sectors_per_track_, sector_size_, density_);
	{
		std::lock_guard lock(known_mutex);
		const auto found = known.find(key);
		if(found != known.end()) {
			overfull_ = found->second;
			return;
		}
	}
	const std::vector<uint8_t> blank(track_bytes(), 0);
	const auto track =
	    track_from_sectors(blank.data(), sectors_per_track_, 0, 0, first_sector_, sector_size_, density_, interleave_);
	overfull_ = track && int(recorded_sectors(*track, density_).size()) < sectors_per_track_;

	std::lock_guard lock(known_mutex);
	known.emplace(key, overfull_);
}

long MFMSectorDump::file_size() {
	std::lock_guard lock(file_mutex_);
	return long(file_->stats().st_size);
}

std::vector<uint8_t> MFMSectorDump::read_at(long offset, size_t count) {
	std::lock_guard lock(file_mutex_);
	if(!file_->seek(offset, SEEK_SET)) return {};
	return file_->read(count);
}

bool MFMSectorDump::get_is_read_only() { return overfull_ || is_read_only_; }

bool MFMSectorDump::represents(const std::string &name) { return fs::path(name) == fs::path(file_name_); }

std::unique_ptr<Track> MFMSectorDump::get_track_at_position(Track::Address address) {
	if(address.head < 0 || address.head >= get_head_count()) return nullptr;
	if(address.position < HeadPosition() || address.position >= get_maximum_head_position()) return nullptr;

	// Whatever of the track lies beyond the end of the file reads as zero.
	std::vector<uint8_t> contents = read_at(get_file_offset_for_position(address), track_bytes());
	contents.resize(track_bytes(), 0);

	return track_from_sectors(contents.data(), sectors_per_track_, uint8_t(address.position.as_int()),
	                          uint8_t(address.head), first_sector_, sector_size_, density_, interleave_);
}

bool MFMSectorDump::sectors_from_track(const Track &track, std::vector<uint8_t> &buffer) const {
	const auto sectors = recorded_sectors(track, density_);

	// Sectors the machine didn't write, or wrote in another size, come back erased.
	std::fill(buffer.begin(), buffer.end(), 0xff);
	const size_t bytes_per_sector = size_t(128) << sector_size_;
	bool found = false;
	for(const auto &[position, sector] : sectors) {
		const int index = uint8_t(sector.address.sector - first_sector_);
		if(index >= sectors_per_track_ || sector.size != sector_size_ || sector.samples.empty()) continue;

		const auto &data = sector.samples[0];
		std::copy_n(data.begin(), std::min(data.size(), bytes_per_sector),
		            buffer.begin() + ptrdiff_t(size_t(index) * bytes_per_sector));
		found = true;
	}
	return found;
}

void MFMSectorDump::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	if(tracks.empty() || !track_bytes() || overfull_) return;

	// Decode everything before touching the file system.
	std::vector<FilePatch> patches;
	bool fits = false;
	for(const auto &[address, track] : tracks) {
		if(!track) continue;
		std::vector<uint8_t> buffer(track_bytes());
		fits |= sectors_from_track(*track, buffer);
		patches.push_back({uint64_t(get_file_offset_for_position(address)), std::move(buffer)});
	}
	if(claim_ && !claim_->allow(this, fits)) {
		throw std::runtime_error(file_name_ + " is held by another reading of it; tracks not written");
	}

	// Build the new image beside the real file (following any link to it), then swap it in whole.
	patch_file(file_name_, patches);

	// Later reads come from the new file.
	std::lock_guard lock(file_mutex_);
	try {
		file_ = std::make_unique<FileHolder>(file_name_);
	} catch(...) {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::error("Reopening %s after writing it failed", file_name_.c_str());
	}
}
