#include "storage/disk/formats/CPCDSK.hpp"

#include "storage/FileHolder.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/FileReplacement.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Storage::Disk;

namespace {

// The writer's limits: the size table ends where the disk information block does, and a track's
// sector list where its block header does; the reader expects sector data at block + 256.
constexpr size_t MaximumTrackEntries = 256 - 52;
constexpr size_t CPCMaximumSectorsPerTrack = (256 - 24) / 8;

// The disk information block has room for the sizes of 204 tracks; with each block as long as a standard
// image's 16-bit track size can make it, no image is longer than this.
constexpr long LargestDSKImage = 256 + long(MaximumTrackEntries) * 0xffff;

// Size codes from here on can't be held as a byte count.
constexpr uint8_t FirstInvalidSizeCode = 25;

} // namespace

CPCDSK::CPCDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : file_name_(file_name), claim_(std::move(claim)) {
	FileHolder file(file_name, FileHolder::FileMode::ReadWrite);
	const long file_size = long(file.stats().st_size);

	if(file.check_signature("MV - CPC")) {
		is_extended_ = false;
	} else {
		file.seek(0, SEEK_SET);
		if(!file.check_signature("EXTENDED")) throw Error::InvalidFormat;
		is_extended_ = true;
	}
	refuse_larger_than(uintmax_t(LargestDSKImage), uintmax_t(file_size), "CPC DSK image", true);

	is_read_only_ = !may_write_back(file_name_, file.get_is_known_read_only());

	file.seek(48, SEEK_SET);
	track_count_ = file.get8();
	head_count_ = file.get8();
	const size_t entries = size_t(track_count_) * size_t(head_count_);

	std::vector<long> block_sizes(entries);
	if(is_extended_) {
		file.seek(2, SEEK_CUR);
		for(auto &size : block_sizes)
			size = long(file.get8()) * 256;
	} else {
		// Each block carries a 256-byte header before its sectors; a smaller size can't be a track.
		const long common_size = file.get_le<uint16_t>();
		if(common_size < 256) throw Error::InvalidFormat;
		std::fill(block_sizes.begin(), block_sizes.end(), common_size);
	}

	long offset = 256;
	tracks_.reserve(entries);
	for(size_t index = 0; index < entries; index++) {
		const long block_size = block_sizes[index];
		// An unformatted track in the extended form, or a block the file doesn't reach.
		if(!block_size || offset >= file_size) {
			tracks_.emplace_back();
			offset += block_size;
			continue;
		}

		file.seek(offset + 16, SEEK_SET);
		auto track = std::make_unique<TrackRecord>();
		track->track = file.get8();
		track->side = file.get8();
		if(is_extended_) {
			const uint8_t data_rate = file.get8();
			track->data_rate = (data_rate >= 1 && data_rate <= 3) ? data_rate : 0;
			const uint8_t recording_mode = file.get8();
			track->recording_mode = (recording_mode == 1 || recording_mode == 2) ? recording_mode : 0;
		} else {
			file.seek(2, SEEK_CUR);
		}
		track->sector_size_code = file.get8();
		// The sector list lives in the block's 256-byte header, which has room for 29 entries; a count
		// past that would take sector IDs from the data.
		const size_t sector_count = std::min<size_t>(file.get8(), CPCMaximumSectorsPerTrack);
		track->gap3_length = file.get8();
		track->filler_byte = file.get8();

		// Sector data is read only from this track's own block and from bytes the file holds; what
		// lies beyond either stays zero (the encoder pads a short reading with zeros anyway).
		const long data_start = offset + 256;
		const long data_end = std::min(offset + block_size, file_size);
		long data_position = data_start;
		const auto copy_length = [&](long wanted) -> size_t {
			const long available = std::max(0l, data_end - data_position);
			const long length = std::min(wanted, available);
			data_position += wanted;
			return size_t(length);
		};

		track->sectors.resize(sector_count);
		std::vector<std::pair<long, size_t>> reads; // Where each copy's bytes lie, and how many exist.
		for(auto &sector : track->sectors) {
			sector.address.track = file.get8();
			sector.address.side = file.get8();
			sector.address.sector = file.get8();
			sector.size = file.get8();
			sector.fdc_status1 = file.get8();
			sector.fdc_status2 = file.get8();
			const uint16_t stored_length = file.get_le<uint16_t>();

			if(sector.size >= FirstInvalidSizeCode) throw Error::InvalidFormat;
			// The controller reports a CRC error in the ID field through ST1 bit 5, in the data field
			// through ST2 bit 5 (with ST1 bit 5 also set); ST2 bit 6 is a deleted data mark.
			sector.has_data_crc_error = sector.fdc_status2 & 0x20;
			sector.has_header_crc_error = !sector.has_data_crc_error && (sector.fdc_status1 & 0x20);
			sector.is_deleted = sector.fdc_status2 & 0x40;

			const long size = long(128) << sector.size;
			long copies = 1;
			long length = size;
			if(is_extended_) {
				if(stored_length > size) {
					if(stored_length % size) throw Error::InvalidFormat;
					copies = stored_length / size;
				} else {
					length = stored_length;
				}
			} else if(sector.size == 6) {
				// Standard images store only the 6144 bytes of an 8K sector that a track can hold.
				length = 6144;
			}

			// Each copy holds bytes of the file: copies claimed past the end of the block or file are
			// no readings at all, so are not kept (a sector keeps at least its first, perhaps empty).
			for(long copy = 0; copy < copies; copy++) {
				const long position = data_position;
				const size_t present = copy_length(length);
				if(copy && !present) break;
				sector.samples.emplace_back(present);
				reads.emplace_back(position, present);
			}
		}

		size_t read_index = 0;
		for(auto &sector : track->sectors) {
			for(auto &sample : sector.samples) {
				const auto &[position, present] = reads[read_index++];
				if(!present) continue;
				file.seek(position, SEEK_SET);
				const size_t read = file.read(sample.data(), present);
				std::fill(sample.begin() + std::ptrdiff_t(read), sample.end(), 0);
			}
		}

		tracks_.push_back(std::move(track));
		offset += block_size;
	}

	// Some images carry bytes past their last track (a tool's padding, or anything appended); no drive
	// sees them, but a save writes the file anew from the tracks, so they are kept to go after the tracks
	// again. The file is already bounded by the largest image a DSK header can describe.
	if(file_size > offset) {
		file.seek(offset, SEEK_SET);
		trailing_bytes_ = file.read(size_t(file_size - offset));
	}
}

HeadPosition CPCDSK::get_maximum_head_position() {
	std::lock_guard lock(table_mutex_);
	return HeadPosition(track_count_);
}

int CPCDSK::get_head_count() { return head_count_; }

bool CPCDSK::get_is_read_only() { return is_read_only_; }

bool CPCDSK::represents(const std::string &file_name) {
	return std::filesystem::path(file_name) == std::filesystem::path(file_name_);
}

std::unique_ptr<Track> CPCDSK::get_track_at_position(Track::Address address) {
	std::lock_guard lock(table_mutex_);
	if(address.head < 0 || address.head >= head_count_ || address.position < HeadPosition()) return nullptr;
	const size_t index = size_t(address.position.as_int()) * size_t(head_count_) + size_t(address.head);
	if(index >= tracks_.size() || !tracks_[index]) return nullptr;

	const TrackRecord &record = *tracks_[index];
	std::vector<const Storage::Encodings::MFM::Sector *> sectors;
	sectors.reserve(record.sectors.size());
	for(const auto &sector : record.sectors)
		sectors.push_back(&sector);

	// Every track is built as double-density MFM, as the CPC and +3 controllers read them.
	return Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors,
	                                                 record.gap3_length, record.filler_byte);
}

void CPCDSK::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	// Decode first: whether every written track holds sectors decides whether this reading of the file
	// may claim it, when other formats opened it too.
	std::map<Track::Address, std::map<size_t, Storage::Encodings::MFM::Sector>> decoded;
	bool fits = true;
	for(const auto &[address, track] : tracks) {
		// A head the image doesn't have would land on another track's entry.
		if(address.head < 0 || address.head >= head_count_ || address.position < HeadPosition()) continue;
		const auto segment = serialise_track(*track, Time(1, 100'000));
		auto &found = decoded[address] = Storage::Encodings::MFM::sectors_from_segment(segment, true);
		fits &= !found.empty();
	}
	if(claim_ && !claim_->allow(this, fits)) {
		throw std::runtime_error("another reading of this file writes it");
	}

	std::vector<uint8_t> contents;
	std::string refused;
	{
		std::lock_guard lock(table_mutex_);
		for(const auto &[address, found] : decoded) {
			const int track_number = address.position.as_int();
			// The image's track table has room for so many tracks; one beyond that can't be stored, and
			// taking it into the model would make every later save of the image impossible too.
			if((size_t(track_number) + 1) * size_t(head_count_) > MaximumTrackEntries) {
				refused += (refused.empty() ? "" : ", ") + std::to_string(track_number);
				continue;
			}
			const size_t index = size_t(track_number) * size_t(head_count_) + size_t(address.head);
			if(index >= tracks_.size()) {
				tracks_.resize(index + 1);
				track_count_ = track_number + 1;
			}

			auto &record = tracks_[index];
			if(!record) {
				record = std::make_unique<TrackRecord>();
				record->track = uint8_t(track_number);
				record->side = uint8_t(address.head);
				record->data_rate = 1;
				record->recording_mode = 2;
				record->sector_size_code = 2;
				record->gap3_length = 0x4e;
				record->filler_byte = 0xe5;
			}

			record->sectors.clear();
			for(const auto &[position, sector] : found) {
				SectorRecord stored;
				static_cast<Storage::Encodings::MFM::Sector &>(stored) = sector;
				stored.fdc_status1 = sector.has_header_crc_error ? 0x20 : 0x00;
				stored.fdc_status2 =
				    uint8_t((sector.has_data_crc_error ? 0x20 : 0x00) | (sector.is_deleted ? 0x40 : 0x00));
				record->sectors.push_back(std::move(stored));
			}
		}
		contents = serialise();
	}
	write_file(contents);
	if(!refused.empty()) {
		throw WriteBackIncomplete("a DSK image holds no track " + refused + "; the other tracks were saved");
	}
}

std::vector<uint8_t> CPCDSK::serialise() const {
	const size_t entries = size_t(track_count_) * size_t(head_count_);
	if(entries > MaximumTrackEntries) {
		throw std::runtime_error("a DSK image holds at most 204 tracks in all");
	}

	const auto copies_size = [](const SectorRecord &sector) {
		size_t total = 0;
		for(const auto &sample : sector.samples)
			total += sample.size();
		return total;
	};
	const auto record_at = [&](size_t index) -> const TrackRecord * {
		return index < tracks_.size() ? tracks_[index].get() : nullptr;
	};

	std::vector<uint8_t> file(256, 0);
	const char signature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
	std::memcpy(file.data(), signature, 34);
	std::memcpy(file.data() + 34, "Brambleworth  ", 14);
	file[48] = uint8_t(track_count_);
	file[49] = uint8_t(head_count_);

	for(size_t index = 0; index < entries; index++) {
		const TrackRecord *const record = record_at(index);
		if(!record) continue;
		if(record->sectors.size() > CPCMaximumSectorsPerTrack) {
			throw std::runtime_error("a DSK track block lists at most 29 sectors");
		}
		size_t size = 256;
		for(const auto &sector : record->sectors)
			size += copies_size(sector);
		const size_t blocks = (size + 255) / 256;
		if(blocks > 255) throw std::runtime_error("a DSK track block is at most 65280 bytes");
		file[52 + index] = uint8_t(blocks);
	}

	const auto pad = [&file] { file.resize((file.size() + 255) & ~size_t(255), 0); };
	for(size_t index = 0; index < entries; index++) {
		const TrackRecord *const record = record_at(index);
		if(!record) continue;

		const size_t start = file.size();
		file.resize(start + 24, 0);
		std::memcpy(file.data() + start, "Track-Info\r\n", 12);
		file[start + 16] = record->track;
		file[start + 17] = record->side;
		file[start + 18] = uint8_t(record->data_rate < 4 ? record->data_rate : 0);
		file[start + 19] =
		    uint8_t((record->recording_mode == 1 || record->recording_mode == 2) ? record->recording_mode : 0);
		file[start + 20] = record->sector_size_code;
		file[start + 21] = uint8_t(record->sectors.size());
		file[start + 22] = record->gap3_length;
		file[start + 23] = record->filler_byte;
		for(const auto &sector : record->sectors) {
			const size_t length = copies_size(sector);
			file.insert(file.end(), {sector.address.track, sector.address.side, sector.address.sector, sector.size,
			                         sector.fdc_status1, sector.fdc_status2, uint8_t(length), uint8_t(length >> 8)});
		}
		pad();
		for(const auto &sector : record->sectors) {
			for(const auto &sample : sector.samples)
				file.insert(file.end(), sample.begin(), sample.end());
		}
		pad();
	}
	file.insert(file.end(), trailing_bytes_.begin(), trailing_bytes_.end());
	return file;
}

void CPCDSK::write_file(const std::vector<uint8_t> &contents) const { replace_file(file_name_, contents); }
