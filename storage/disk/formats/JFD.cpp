/*
 * Serves tracks from an inflated copy of the image held in memory, without returning to the file.
 * The constructor checks the header and the order of the three areas, and track lookups rely on
 * those bounds when indexing. A lookup goes from the track table to a sector list, then to the
 * data area, and the gathered sectors are encoded as one track.
 */
#include "storage/disk/formats/JFD.hpp"

#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/FileRange.hpp"
#include "utility/Log.hpp"

#include <cstring>
#include <filesystem>
#include <zlib.h>

using namespace Storage::Disk;

namespace {

constexpr size_t MaximumInflatedSize = 8 << 20;
constexpr size_t JFDHeaderSize = 36;
constexpr size_t EntrySize = 8;
constexpr uint32_t Absent = 0xffffffff;

// No track carries more than 256 sectors or, at high density, more than 32 KB of data.
constexpr size_t JFDMaximumSectors = 256;
constexpr size_t JFDMaximumTrackData = 32768;
constexpr int JFDMaximumTracks = 256;

// The whole file through zlib's gzip reader, which passes an uncompressed file through unchanged.
std::vector<uint8_t> inflate_file(const std::string &file_name) {
	const gzFile file = gzopen(file_name.c_str(), "rb");
	if(!file) throw 1;
	std::vector<uint8_t> contents;
	uint8_t chunk[65536];
	while(true) {
		const int count = gzread(file, chunk, sizeof(chunk));
		// The limit is tested before the chunk is appended, so the contents never grow past it. A
		// negative count is caught first and never reaches the cast.
		if(count < 0 || contents.size() + size_t(count) > MaximumInflatedSize) {
			gzclose(file);
			throw 1;
		}
		if(!count) break;
		contents.insert(contents.end(), chunk, chunk + count);
	}
	gzclose(file);
	return contents;
}

} // namespace

JFD::JFD(const std::string &file_name) : file_name_(file_name), contents_(inflate_file(file_name)) {
	if(contents_.size() < JFDHeaderSize || std::memcmp(contents_.data(), "JFDI", 4)) throw 1;
	track_table_ = little_endian(&contents_[24], 4);
	sector_table_ = little_endian(&contents_[28], 4);
	data_area_ = little_endian(&contents_[32], 4);

	// The tables lie in order within the file.
	if(track_table_ > sector_table_ || sector_table_ > data_area_ || data_area_ > contents_.size()) throw 1;
	// A track takes 8 bytes, 4 for each head, and spans four quarter tracks, hence the halving;
	// the mask drops a partial entry. A table of 644 bytes gives 322, cut to 320, or 80 tracks.
	quarter_tracks_ = int((sector_table_ - track_table_) / 2) & ~3;
	if(quarter_tracks_ > JFDMaximumTracks * 4) throw 1;
}

bool JFD::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_name_);
}

std::unique_ptr<Track> JFD::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head < 0 || address.head > 1 || track < 0) return nullptr;
	// Summed in 64 bits so that large values can't wrap past the check below. Track 3, head 1 lies
	// 28 bytes into the table.
	const uint64_t entry = uint64_t(track_table_) + uint64_t(track) * 8 + uint64_t(address.head) * 4;
	if(entry + 4 > sector_table_) return nullptr;
	const uint32_t list = little_endian(&contents_[entry], 4);
	if(list == Absent) return nullptr;

	std::vector<Storage::Encodings::MFM::Sector> sectors;
	size_t data_bytes = 0;
	// The list offset counts from the start of the sector table. An absent marker ends the list,
	// and so does the data area when no marker is found.
	for(uint64_t position = uint64_t(sector_table_) + list; position + EntrySize <= data_area_; position += EntrySize) {
		const uint8_t *const record = &contents_[position];
		if(little_endian(record, 4) == Absent) break;
		if(record[3] != 0xff) {
			static Log::Limiter limiter(1);
			if(limiter.allow()) Log::warning("JFD unimplemented: sector time offsets");
		}

		const uint8_t size = record[0] & 0x0f;
		// A size code of 2 gives 512 bytes; the highest, 15, gives 4 MB, which the track limit
		// below turns away.
		const size_t length = size_t(128) << size;
		// Tested before the sector is added, so a total of exactly 32,768 bytes still fits.
		if(sectors.size() == JFDMaximumSectors || data_bytes + length > JFDMaximumTrackData) {
			static Log::Limiter limiter;
			if(limiter.allow())
				Log::warning("JFD track %d side %d holds more than a track can; the rest is left out", track,
				             address.head);
			break;
		}
		data_bytes += length;

		auto &sector = sectors.emplace_back();
		sector.address = {uint8_t(track), uint8_t(address.head), record[1]};
		sector.size = size;
		sector.has_data_crc_error = record[0] & 0x10;
		sector.has_header_crc_error = record[0] & 0x20;

		// Data past the end of the file reads as zero.
		const uint32_t offset = little_endian(record + 4, 4);
		// A sector without data keeps its address and flags but gets no samples.
		if(offset != Absent) {
			auto &data = sector.samples.emplace_back(length, 0);
			const uint64_t start = uint64_t(data_area_) + offset;
			if(start < contents_.size()) {
				// Clipped to what the file still holds: a 512-byte sector starting 200 bytes
				// before the end gets 200 bytes and 312 zeroes.
				std::memcpy(data.data(), &contents_[start], std::min<uint64_t>(length, contents_.size() - start));
			}
		}
	}
	return Storage::Encodings::MFM::TrackWithSectors(Storage::Encodings::MFM::Density::Double, sectors);
}
