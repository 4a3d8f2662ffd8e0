/*
 * Indexes the track records of an IMD file once, when it is opened, and builds each track from its
 * record only when asked for it. The constructor steps over the text comment, then walks the
 * records, storing where each whole one starts; a truncated record ends the walk with the earlier
 * tracks kept, while an undefined value throws. get_track_at_position seeks back to a stored
 * offset and parses the header again with the same Record::read, so both passes must consume a
 * record's bytes identically.
 */
#include "storage/disk/formats/IMD.hpp"

#include "storage/disk/encodings/MFM/Encoder.hpp"

#include <filesystem>

using namespace Storage::Disk;
using Storage::Encodings::MFM::Density;

namespace {

constexpr uint8_t HasCylinderMap = 0x80;
constexpr uint8_t HasHeadMap = 0x40;
constexpr uint8_t MaximumMode = 5;     // 0-2 FM, 3-5 MFM, at three data rates.
constexpr uint8_t MaximumSizeCode = 6; // 8,192-byte sectors.
constexpr uint8_t MaximumDataType = 8;
constexpr size_t IMDMaximumTrackData = 32768;

// One track record's header and maps.
struct Record {
	uint8_t mode = 0, cylinder = 0, head = 0, count = 0, size = 0;
	std::vector<uint8_t> numbers, cylinders, heads;

	// Size code 2 gives 128 << 2 = 512 bytes.
	size_t sector_bytes() const { return size_t(128) << size; }

	// Reads the header and maps; false at the end of the file or for what the format doesn't define.
	bool read(Storage::FileHolder &file) {
		uint8_t header[5];
		if(file.read(header, 5) != 5) return false;
		mode = header[0];
		cylinder = header[1];
		head = header[2];
		count = header[3];
		size = header[4];
		// Only bits 7, 6 and 0 may be set: 0x81 is head 1 with a cylinder map, 0x02 is refused.
		if(mode > MaximumMode || size > MaximumSizeCode || (head & ~(HasCylinderMap | HasHeadMap | 1))) {
			throw Error::InvalidFormat;
		}
		if(count * sector_bytes() > IMDMaximumTrackData) throw Error::InvalidFormat;

		// The maps follow the header in this order, one byte a sector, and the optional ones take
		// no space when their flag is clear.
		numbers = file.read(count);
		cylinders = (head & HasCylinderMap) ? file.read(count) : std::vector<uint8_t>{};
		heads = (head & HasHeadMap) ? file.read(count) : std::vector<uint8_t>{};
		return !file.eof();
	}
};

} // namespace

IMD::IMD(const std::string &file_name) : file_(file_name) {
	if(!file_.check_signature("IMD")) throw Error::InvalidFormat;

	// The comment runs to the first 0x1A; a file without one holds no tracks.
	while(true) {
		const uint8_t byte = file_.get8();
		if(file_.eof()) return;
		if(byte == 0x1a) break;
	}

	int highest_cylinder = -1;
	while(true) {
		// Taken before the header is read, as a later read of the track starts there.
		const long offset = file_.tell();
		Record record;
		if(!record.read(file_)) break;

		// Skip the sector data records, checking that each is whole.
		bool whole = true;
		for(int sector = 0; sector < record.count && whole; sector++) {
			const uint8_t type = file_.get8();
			if(file_.eof()) {
				whole = false;
				break;
			}
			if(type > MaximumDataType) throw Error::InvalidFormat;
			if(!type) continue;
			// Odd types store the whole sector, even ones a single fill byte, and type 0 nothing.
			const long skip = (type & 1) ? long(record.sector_bytes()) : 1;
			// A seek may succeed beyond the end of the file, so the position is compared with the
			// size too.
			whole = file_.seek(skip, SEEK_CUR) && file_.tell() <= long(file_.stats().st_size);
		}
		if(!whole) break;

		track_offsets_.emplace(Track::Address(record.head & 1, HeadPosition(record.cylinder)), offset);
		highest_cylinder = std::max(highest_cylinder, int(record.cylinder));
		highest_head_ = std::max(highest_head_, record.head & 1);
	}
	cylinders_ = highest_cylinder + 1;
}

bool IMD::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> IMD::get_track_at_position(Track::Address address) {
	const auto found = track_offsets_.find(address);
	if(found == track_offsets_.end()) return nullptr;

	std::vector<Storage::Encodings::MFM::Sector> sectors;
	Record record;
	{
		// Held until the last sector is read, since every read here depends on the shared file
		// position.
		std::lock_guard lock(file_.get_file_access_mutex());
		file_.seek(found->second, SEEK_SET);
		try {
			if(!record.read(file_)) return nullptr;
		} catch(...) {
			return nullptr;
		}

		sectors.resize(record.count);
		for(size_t index = 0; index < sectors.size(); index++) {
			auto &sector = sectors[index];
			sector.address.track = record.cylinders.empty() ? record.cylinder : record.cylinders[index];
			sector.address.side = record.heads.empty() ? uint8_t(record.head & 1) : record.heads[index];
			sector.address.sector = record.numbers[index];
			sector.size = record.size;

			const uint8_t type = file_.get8();
			// A sector without data keeps its address and size but gets no samples.
			if(!type || type > MaximumDataType) continue;
			if(type & 1) {
				auto data = file_.read(record.sector_bytes());
				data.resize(record.sector_bytes(), 0);
				sector.samples.push_back(std::move(data));
			} else {
				sector.samples.emplace_back(record.sector_bytes(), file_.get8());
			}
			// Less one, the type is a set of flags: 3 becomes 2, deleted; 6 becomes 5, a CRC error
			// with a fill byte; 8 becomes 7, both.
			sector.is_deleted = (type - 1) & 2;
			sector.has_data_crc_error = (type - 1) & 4;
		}
	}

	Density density = Density::Single;
	// The data volume picks the MFM density, not the mode: nine 512-byte sectors make 4,608 bytes,
	// Double; eighteen make 9,216, High.
	if(record.mode >= 3) density = record.count * record.sector_bytes() < 6912 ? Density::Double : Density::High;
	return Storage::Encodings::MFM::TrackWithSectors(density, sectors);
}
