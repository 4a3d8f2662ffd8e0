#include "storage/disk/formats/D64.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/CommodoreGCR.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "utility/Log.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace Storage::Disk;
namespace GCR = Storage::Encodings::CommodoreGCR;

namespace {

constexpr long ThirtyFiveTrackSize = 174'848;
constexpr long FortyTrackSize = 196'608;
constexpr size_t D64SectorSize = 256;

// Each sector as recorded: header sync, header block, gap, data sync, data block.
constexpr size_t RecordedBytesPerSector = 349;
constexpr size_t RecordedBitsPerSector = RecordedBytesPerSector * 8;

// The drive's speed zones: the outer tracks are longer and hold more sectors.
struct Zone {
	int sectors;
	long file_offset; // Of the track's first sector.
};
constexpr Zone zone_of(int track_index) {
	if(track_index < 17) return {21, long(D64SectorSize) * 21 * track_index};
	if(track_index < 24) return {19, long(D64SectorSize) * (357 + 19 * (track_index - 17))};
	if(track_index < 30) return {18, long(D64SectorSize) * (490 + 18 * (track_index - 24))};
	return {17, long(D64SectorSize) * (598 + 17 * (track_index - 30))};
}
static_assert(zone_of(17).file_offset == 91392 && zone_of(30).file_offset == 153088);
static_assert(zone_of(39).file_offset + 17 * long(D64SectorSize) == FortyTrackSize);

constexpr int Sync = 0x3ff;
constexpr int HeaderBlockID = 0x08;
constexpr int DataBlockID = 0x07;

// Ten-bit groups read from a track's bits, from its start round to its start again, and once more
// if a block is still being read: a sector that spans the end of the recording is read whole.
class GroupReader {
public:
	explicit GroupReader(const std::vector<bool> &bits) : bits_(bits) {}

	bool has_ended() const { return position_ >= 2 * bits_.size(); }

	// Moves past the next sync; false if the scan ends before one does.
	bool find_sync() {
		while(!has_ended()) {
			shift();
			if(register_ == Sync) break;
		}
		if(has_ended()) return false;

		// The block starts at the first 0 after the run of ones.
		while(register_ == Sync) {
			if(has_ended()) return false;
			shift();
		}
		shift(9);
		return true;
	}

	// The block's first byte once find_sync has succeeded; each next byte thereafter.
	int first_byte() const { return GCR::decode_ten_bits(register_); }
	int next_byte() {
		shift(10);
		return GCR::decode_ten_bits(register_);
	}

private:
	void shift(int count = 1) {
		while(count--) {
			register_ = ((register_ << 1) | (bits_[position_ % bits_.size()] ? 1 : 0)) & 0x3ff;
			++position_;
		}
	}

	const std::vector<bool> &bits_;
	size_t position_ = 0;
	int register_ = 0;
};

// The good sectors recorded on a track, by sector number; of two good copies the first found wins.
std::map<int, std::array<uint8_t, D64SectorSize>> sectors_on(const std::vector<bool> &bits, int sectors_per_track) {
	std::map<int, std::array<uint8_t, D64SectorSize>> sectors;
	if(bits.empty()) return sectors;

	GroupReader reader(bits);
	while(int(sectors.size()) < sectors_per_track) {
		if(!reader.find_sync()) break;
		if(reader.first_byte() != HeaderBlockID) continue;

		uint8_t header[5];
		for(auto &byte : header)
			byte = uint8_t(reader.next_byte());
		const uint8_t checksum = header[0], sector = header[1];
		if(checksum != (sector ^ header[2] ^ header[3] ^ header[4]) || sector >= sectors_per_track) continue;

		int data_id;
		if(reader.has_ended()) {
			data_id = reader.next_byte();
		} else {
			if(!reader.find_sync()) break;
			data_id = reader.first_byte();
		}
		if(data_id != DataBlockID) continue;

		std::array<uint8_t, D64SectorSize> data;
		uint8_t parity = 0;
		for(auto &byte : data) {
			byte = uint8_t(reader.next_byte());
			parity ^= byte;
		}
		if(uint8_t(reader.next_byte()) != parity) continue;
		sectors.emplace(sector, data);
	}
	return sectors;
}

} // namespace

D64::D64(const std::string &file_name) : file_(std::make_unique<FileHolder>(file_name)), file_name_(file_name) {
	const long size = long(file_->stats().st_size);
	// Images with each sector's error byte appended (197,376 bytes at most, for 40 tracks) are declined as
	// not of this kind; anything larger is no 1541 disk at all.
	refuse_larger_than(FortyTrackSize + FortyTrackSize / D64SectorSize, uintmax_t(size), "1541 disk", false);
	if(size != ThirtyFiveTrackSize && size != FortyTrackSize) throw InvalidFormat;
	number_of_tracks_ = size == ThirtyFiveTrackSize ? 35 : 40;
	is_read_only_ = !may_write_back(file_name_, file_->get_is_known_read_only());

	// Formatting a disk gives it an ID of the user's choosing; an image has none of its own, so one
	// is made from its file name, folding in each byte (sign-extended) and rotating.
	const std::string name = std::filesystem::path(file_name).filename().string();
	for(const char c : name) {
		const uint16_t x = uint16_t(disk_id_ ^ uint16_t(int16_t(int8_t(c))));
		disk_id_ = uint16_t((x << 2) ^ (x >> 13));
	}
}

bool D64::get_is_read_only() { return is_read_only_; }

bool D64::represents(const std::string &name) const {
	return std::filesystem::path(name) == std::filesystem::path(file_name_);
}

std::unique_ptr<Track> D64::get_track_at_position(Track::Address address) {
	const int track_index = address.position.as_int();
	if(track_index < 0 || track_index >= number_of_tracks_) return nullptr;
	const Zone zone = zone_of(track_index);

	std::vector<uint8_t> sectors;
	{
		std::lock_guard lock(file_mutex_);
		file_->seek(zone.file_offset, SEEK_SET);
		sectors = file_->read(size_t(zone.sectors) * D64SectorSize);
	}
	sectors.resize(size_t(zone.sectors) * D64SectorSize, 0);

	const uint8_t track_number = uint8_t(track_index + 1);
	const uint8_t id_low = uint8_t(disk_id_), id_high = uint8_t(disk_id_ >> 8);
	std::vector<uint8_t> recording(size_t(zone.sectors) * RecordedBytesPerSector, 0);
	for(int sector = 0; sector < zone.sectors; sector++) {
		uint8_t *const out = &recording[size_t(sector) * RecordedBytesPerSector];
		const uint8_t *const data = &sectors[size_t(sector) * D64SectorSize];

		out[0] = out[1] = out[2] = 0xff;
		const uint8_t header_checksum = uint8_t(sector ^ track_number ^ id_low ^ id_high);
		const uint8_t header[] = {HeaderBlockID, header_checksum, uint8_t(sector), track_number};
		GCR::encode_block(&out[3], header);
		const uint8_t id[] = {id_low, id_high, 0x00, 0x00};
		GCR::encode_block(&out[8], id);
		const uint8_t gap[] = {0x00, 0x00, 0x00, 0x00};
		GCR::encode_block(&out[13], gap);
		out[18] = 0x52;
		out[19] = 0x94;
		out[20] = 0xaf;

		out[21] = out[22] = out[23] = 0xff;
		uint8_t checksum = 0;
		for(size_t c = 0; c < D64SectorSize; c++)
			checksum ^= data[c];
		const uint8_t first[] = {DataBlockID, data[0], data[1], data[2]};
		GCR::encode_block(&out[24], first);
		for(size_t block = 0; block < 63; block++) {
			GCR::encode_block(&out[29 + block * 5], &data[3 + block * 4]);
		}
		const uint8_t last[] = {data[255], checksum, 0x00, 0x00};
		GCR::encode_block(&out[344], last);
	}

	// The cells go in a word at a time, eight recorded bytes to a word, the first byte's first bit first.
	BitString cells;
	cells.reserve(recording.size() * 8);
	size_t byte = 0;
	for(; byte + 8 <= recording.size(); byte += 8) {
		uint64_t word;
		std::memcpy(&word, &recording[byte], sizeof(word));
		if constexpr(std::endian::native == std::endian::little) word = __builtin_bswap64(word);
		cells.append_bits(word, 64);
	}
	for(; byte < recording.size(); ++byte)
		cells.append_bits(recording[byte], 8);
	return std::make_unique<PCMTrack>(PCMSegment(Time(1, 1), std::move(cells)));
}

void D64::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	// Decode everything before touching the file system.
	std::vector<FilePatch> patches;
	for(const auto &[address, track] : tracks) {
		const int track_index = address.position.as_int();
		// The head can step beyond the last track the image holds; the file has no room for what is
		// written there.
		if(!track || track_index < 0 || track_index >= number_of_tracks_) continue;

		const Zone zone = zone_of(track_index);
		const auto bits = serialise_track(*track, Time(1, uint32_t(size_t(zone.sectors) * RecordedBitsPerSector)));
		for(const auto &[sector, data] : sectors_on(bits.data, zone.sectors)) {
			patches.push_back({uint64_t(zone.file_offset + long(sector) * long(D64SectorSize)),
			                   std::vector<uint8_t>(data.begin(), data.end())});
		}
	}
	if(patches.empty()) return;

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
