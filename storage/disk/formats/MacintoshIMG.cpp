#include "storage/disk/formats/MacintoshIMG.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "storage/disk/formats/FileRange.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

using namespace Storage::Disk;
namespace AppleGCR = Storage::Encodings::AppleGCR;

namespace {

constexpr size_t SingleSidedSize = 409'600;
constexpr size_t DoubleSidedSize = 819'200;
constexpr int Tracks = 80;
// DiskCopy 4.2 holds 400K, 800K, 720K and 1440K disks: after its header no image holds more than the
// 1440K of data and twelve tag bytes for each of those sectors.
constexpr size_t LargestDiskCopyContents = 1'474'560 + 1'474'560 / 512 * 12;

// A track as the Macintosh formats it: a run of syncs, then for each sector a gap of syncs, its
// address field, a short gap and its data field, in ten-cell syncs, and bytes of eight cells.
constexpr int LeadingSyncs = 24;
constexpr int SyncsBeforeHeader = 28;
constexpr int SyncsBeforeData = 4;
constexpr size_t HeaderBytes = std::tuple_size_v<decltype(AppleGCR::Macintosh::header_bytes(0, 0, 0, false))>;
constexpr size_t DataFieldBytes = std::tuple_size_v<decltype(AppleGCR::Macintosh::data_bytes(0, nullptr))>;
constexpr size_t SectorCells = size_t(SyncsBeforeHeader + SyncsBeforeData) * 10 + (HeaderBytes + DataFieldBytes) * 8;
static_assert(SectorCells == 6072, "a sector's place on the track is a whole number of syncs and two cells");

// The cells of one revolution of a track of `sectors` sectors.
constexpr size_t track_cells(int sectors) { return size_t(LeadingSyncs) * 10 + size_t(sectors) * SectorCells; }

// The physical order of a track's logical sectors: each next sector `interleave` places on from the
// last, or at the next free place after that.
std::vector<int> physical_order(int sectors, int interleave) {
	std::vector<int> slots(size_t(sectors), -1);
	int position = 0;
	for(int logical = 0; logical < sectors; ++logical) {
		while(slots[size_t(position)] >= 0)
			position = (position + 1) % sectors;
		slots[size_t(position)] = logical;
		position = (position + interleave) % sectors;
	}
	return slots;
}

} // namespace

// MARK: - Opening.

MacintoshIMG::MacintoshIMG(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : file_(file_name), claim_(std::move(claim)) {
	const auto head = file_.read(0, 2);
	if(head[0] != 0x00 && head[0] != 'L') {
		read_diskcopy();
		return;
	}

	// A raw dump: its boot blocks start "LK", or are blank on a disk that doesn't boot.
	const bool boots = head[0] == 'L' && head[1] == 'K';
	if(!(head[0] == 0x00 && head[1] == 0x00) && !boots) throw Error::InvalidFormat;
	refuse_larger_than(DoubleSidedSize, file_.size(), "3.5-inch Apple disk", boots);
	set_raw_geometry(file_.size());
	data_ = file_.read(0, file_.size());
}

MacintoshIMG::MacintoshIMG(const std::string &file_name, FixedType type, size_t offset, size_t length,
                           std::shared_ptr<WriteClaim> claim)
    : file_(file_name), claim_(std::move(claim)), raw_offset_(offset) {
	if(type != FixedType::GCR) throw Error::InvalidFormat;
	const size_t size = file_.size();
	if(!length) {
		refuse_larger_than(offset + DoubleSidedSize, size, "3.5-inch Apple disk", false);
		length = size > offset ? size - offset : 0;
	}
	set_raw_geometry(length);

	// A container that promises more than follows its header gives only the sectors that are there.
	const size_t present = offset < size ? std::min(length, size - offset) : 0;
	data_ = file_.read(offset, present);
}

void MacintoshIMG::set_raw_geometry(size_t length) {
	if(length == SingleSidedSize) {
		encoding_ = Encoding::GCR400;
		format_ = 0x02;
	} else if(length == DoubleSidedSize) {
		encoding_ = Encoding::GCR800;
		format_ = 0x22;
	} else {
		throw Error::InvalidFormat;
	}
}

void MacintoshIMG::read_diskcopy() {
	// The first byte is the length of the disk's name, which fills the rest of 64 bytes.
	const auto header = file_.read(0, DiskCopyHeaderSize);
	if(file_.size() < DiskCopyHeaderSize || header[0] > 64) throw Error::InvalidFormat;

	const size_t data_size = big_endian(&header[64], 4);
	const size_t tag_size = big_endian(&header[68], 4);
	if(!data_size || header[80] > 3 || header[82] != 0x01 || header[83] != 0x00) throw Error::InvalidFormat;
	refuse_larger_than(DiskCopyHeaderSize + LargestDiskCopyContents, file_.size(), "DiskCopy image", true);

	// The sizes come from the header and no further: a file too short for them is not a DiskCopy image,
	// however many gigabytes its header asks for.
	const size_t available = file_.size() - DiskCopyHeaderSize;
	if(data_size > available || tag_size > available - data_size) throw Error::InvalidFormat;

	is_diskcopy_file_ = true;
	encoding_ = Encoding(header[80]);
	format_ = header[81];
	data_size_ = data_size;
	data_ = file_.read(DiskCopyHeaderSize, data_size);
	tags_ = file_.read(DiskCopyHeaderSize + data_size, tag_size);
}

uint32_t MacintoshIMG::checksum(const uint8_t *bytes, size_t size) {
	uint32_t sum = 0;
	for(size_t index = 0; index + 1 < size; index += 2) {
		sum += (uint32_t(bytes[index]) << 8) | bytes[index + 1];
		sum = (sum >> 1) | (sum << 31);
	}
	return sum;
}

// MARK: - Tracks.

Track::Address MacintoshIMG::whole_track_address(Track::Address address) const {
	return Track::Address(address.head, HeadPosition(address.position.as_int()));
}

std::unique_ptr<Track> MacintoshIMG::get_track_at_position(Track::Address address) {
	if(encoding_ == Encoding::MFM720 || encoding_ == Encoding::MFM1440) return nullptr;
	const int track = address.position.as_int();
	if(track < 0 || track >= Tracks || address.head < 0 || address.head >= get_head_count()) return nullptr;

	const auto [before, sectors] = AppleGCR::Macintosh::sectors_in_track(track);
	const size_t first = size_t(get_head_count() * before + sectors * address.head);

	std::lock_guard lock(data_mutex_);
	if((first + 1) * SectorSize > data_.size()) return nullptr;

	PCMSegment segment = AppleGCR::six_and_two_sync(LeadingSyncs);
	std::array<uint8_t, TagSize + SectorSize> contents;
	for(const int logical : physical_order(sectors, format_ & 0x1f)) {
		const size_t sector = first + size_t(logical);
		if((sector + 1) * SectorSize > data_.size()) {
			// A sector the image doesn't hold: its place on the track passes under the head as sync.
			segment += AppleGCR::six_and_two_sync(int(SectorCells / 10));
			segment.data.append_bits(0, int(SectorCells % 10));
			continue;
		}

		contents.fill(0);
		if((sector + 1) * TagSize <= tags_.size()) {
			std::copy_n(tags_.begin() + ptrdiff_t(sector * TagSize), TagSize, contents.begin());
		}
		std::copy_n(data_.begin() + ptrdiff_t(sector * SectorSize), SectorSize, contents.begin() + TagSize);

		segment += AppleGCR::six_and_two_sync(SyncsBeforeHeader);
		segment += AppleGCR::Macintosh::header(format_, uint8_t(track), uint8_t(logical), address.head > 0);
		segment += AppleGCR::six_and_two_sync(SyncsBeforeData);
		segment += AppleGCR::Macintosh::data(uint8_t(logical), contents.data());
	}
	return std::make_unique<PCMTrack>(segment);
}

void MacintoshIMG::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	if(encoding_ == Encoding::MFM720 || encoding_ == Encoding::MFM1440) return;

	// Decode everything before touching the image: for each logical sector, the 524 bytes a track
	// written back gives it. A later track for the same place replaces an earlier.
	std::map<size_t, std::vector<uint8_t>> sectors;
	for(const auto &[address, track] : tracks) {
		const int number = address.position.as_int();
		if(!track || number < 0 || number >= Tracks || address.head < 0 || address.head >= get_head_count()) {
			continue;
		}
		const auto [before, count] = AppleGCR::Macintosh::sectors_in_track(number);
		const size_t first = size_t(get_head_count() * before + count * address.head);

		const auto cells = serialise_track(*track, Storage::Time(1, uint32_t(track_cells(count))));
		for(const auto &[position, sector] : AppleGCR::sectors_from_segment(cells)) {
			// Only a clean decode of one of this track's own sectors replaces what the image holds.
			if(sector.encoding != AppleGCR::Sector::Encoding::Macintosh || sector.has_data_checksum_error ||
			   sector.has_header_checksum_error || sector.data.size() != TagSize + SectorSize ||
			   sector.address.track != number || sector.address.is_side_two != (address.head > 0) ||
			   sector.address.sector >= count) {
				continue;
			}
			sectors[first + sector.address.sector] = sector.data;
		}
	}
	// Nothing that decodes as this disk's leaves the image untouched; anything that does claims the file.
	if(sectors.empty()) return;
	if(claim_ && !claim_->allow(this, true)) {
		throw std::runtime_error(file_.name() + " is held by another reading of it; tracks not written");
	}

	std::map<size_t, std::vector<uint8_t>> patches;
	{
		std::lock_guard lock(data_mutex_);
		for(const auto &[sector, bytes] : sectors) {
			// A sector beyond what the image holds has nowhere to go.
			if((sector + 1) * SectorSize > data_.size()) continue;
			std::copy_n(bytes.begin() + TagSize, SectorSize, data_.begin() + ptrdiff_t(sector * SectorSize));
			patches[data_offset() + sector * SectorSize].assign(bytes.begin() + TagSize, bytes.end());
			if((sector + 1) * TagSize <= tags_.size()) {
				std::copy_n(bytes.begin(), TagSize, tags_.begin() + ptrdiff_t(sector * TagSize));
				patches[tags_offset() + sector * TagSize].assign(bytes.begin(), bytes.begin() + TagSize);
			}
		}
		if(patches.empty()) return;

		if(is_diskcopy_file_) {
			// The tag checksum leaves out the first sector's tags.
			const uint32_t data_sum = checksum(data_.data(), data_.size());
			const uint32_t tag_sum =
			    tags_.size() > TagSize ? checksum(tags_.data() + TagSize, tags_.size() - TagSize) : 0;
			auto &sums = patches[72];
			for(const uint32_t sum : {data_sum, tag_sum}) {
				for(int shift = 24; shift >= 0; shift -= 8)
					sums.push_back(uint8_t(sum >> shift));
			}
		}
	}

	file_.write(patches);
}
