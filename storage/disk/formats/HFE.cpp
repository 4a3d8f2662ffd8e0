#include "storage/disk/formats/HFE.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/formats/FileRange.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "utility/Log.hpp"

#include <filesystem>

using namespace Storage::Disk;

namespace {

uint8_t reversed_bits(uint8_t byte) {
	byte = uint8_t((byte >> 4) | (byte << 4));
	byte = uint8_t(((byte & 0xcc) >> 2) | ((byte & 0x33) << 2));
	return uint8_t(((byte & 0xaa) >> 1) | ((byte & 0x55) << 1));
}

constexpr size_t HFEHeaderSize = 20;
constexpr size_t HFEBlockSize = 512;
constexpr size_t HalfBlock = 256;

// Track data is placed by 16-bit block numbers and measured by 16-bit lengths, each side of a track taking
// half of every block it spans: no HFE reaches past the last block a track can start at and the 128 blocks
// of the longest track.
constexpr uint64_t LargestHFEImage = (uint64_t(0xffff) + 128) * HFEBlockSize;

} // namespace

HFE::HFE(const std::string &file_name) : file_name_(file_name), file_(std::make_unique<FileHolder>(file_name)) {
	const auto header = bytes_at(*file_, 0, HFEHeaderSize);
	if(std::string(header.begin(), header.begin() + 8) != "HXCPICFE") throw Error::InvalidFormat;
	if(header[8] != 0) throw Error::UnknownVersion;

	const int track_count = header[9];
	side_count_ = header[10];
	if(!track_count || side_count_ < 1 || side_count_ > 2) throw Error::InvalidFormat;

	// Every track's data must lie within the file.
	const uint64_t file_size = uint64_t(file_->stats().st_size);
	refuse_larger_than(LargestHFEImage, file_size, "HFE image", true);
	const uint64_t list = uint64_t(little_endian(&header[18], 2)) * HFEBlockSize;
	if(list + uint64_t(track_count) * 4 > file_size) throw Error::InvalidFormat;
	const auto entries = bytes_at(*file_, list, size_t(track_count) * 4);
	for(int track = 0; track < track_count; track++) {
		TrackEntry &entry = tracks_.emplace_back();
		entry.offset = uint64_t(little_endian(&entries[size_t(track) * 4], 2)) * HFEBlockSize;
		entry.side_bytes = little_endian(&entries[size_t(track) * 4 + 2], 2) / 2;
		for(int head = 0; head < side_count_; head++) {
			const auto pieces = chunks(entry, head);
			if(!pieces.empty() && pieces.back().first + pieces.back().second > file_size) throw Error::InvalidFormat;
		}
	}
	is_read_only_ = !may_write_back(file_name_, file_->get_is_known_read_only());
}

std::vector<std::pair<uint64_t, size_t>> HFE::chunks(const TrackEntry &entry, int head) const {
	std::vector<std::pair<uint64_t, size_t>> pieces;
	uint64_t offset = entry.offset + (head ? HalfBlock : 0);
	for(size_t remaining = entry.side_bytes; remaining;) {
		const size_t count = std::min(remaining, HalfBlock);
		pieces.emplace_back(offset, count);
		remaining -= count;
		offset += HFEBlockSize;
	}
	return pieces;
}

bool HFE::get_is_read_only() { return is_read_only_; }

bool HFE::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_name_);
}

std::unique_ptr<Track> HFE::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head < 0 || address.head >= side_count_ || track < 0 || size_t(track) >= tracks_.size()) return nullptr;

	PCMSegment segment;
	{
		std::lock_guard lock(file_mutex_);
		for(const auto &[offset, count] : chunks(tracks_[size_t(track)], address.head)) {
			// The file stores the earliest cell in each byte's least significant bit.
			for(const auto byte : bytes_at(*file_, offset, count))
				segment.data.append_bits(reversed_bits(byte), 8);
		}
	}
	return std::make_unique<PCMTrack>(segment);
}

void HFE::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	std::vector<FilePatch> patches;
	for(const auto &[address, track] : tracks) {
		const int position = address.position.as_int();
		if(!track || address.head < 0 || address.head >= side_count_ || position < 0 ||
		   size_t(position) >= tracks_.size()) {
			continue;
		}
		const auto &entry = tracks_[size_t(position)];
		if(!entry.side_bytes) continue;

		// Resampled to exactly the cells the file holds for it, packed earliest cell first.
		const auto cells = serialise_track(*track, Storage::Time(1, uint32_t(entry.side_bytes * 8)));
		std::vector<uint8_t> packed((cells.data.size() + 7) / 8, 0);
		for(size_t byte = 0; byte < packed.size(); byte++)
			packed[byte] = reversed_bits(uint8_t(cells.data.bits_at(byte * 8, 8)));
		packed.resize(std::min(packed.size(), entry.side_bytes));

		size_t taken = 0;
		for(const auto &[offset, count] : chunks(entry, address.head)) {
			if(taken >= packed.size()) break;
			const size_t length = std::min(count, packed.size() - taken);
			patches.push_back({offset, std::vector<uint8_t>(packed.begin() + ptrdiff_t(taken),
			                                                packed.begin() + ptrdiff_t(taken + length))});
			taken += length;
		}
	}
	if(patches.empty()) return;

	patch_file(file_name_, patches);

	// Later reads come from the new file; until it can be opened, from the old one.
	try {
		auto reopened = std::make_unique<FileHolder>(file_name_);
		std::lock_guard lock(file_mutex_);
		file_ = std::move(reopened);
	} catch(...) {
		static Log::Limiter limiter;
		if(limiter.allow()) Log::error("Reopening %s after writing it failed", file_name_.c_str());
	}
}
