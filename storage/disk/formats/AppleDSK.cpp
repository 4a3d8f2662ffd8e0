#include "storage/disk/formats/AppleDSK.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <tuple>

using namespace Storage::Disk;
namespace AppleGCR = Storage::Encodings::AppleGCR;

namespace {

constexpr size_t AppleSectorSize = 256;

// DOS 3.2's 5-and-3 data field: prologue, 410 five-bit values XOR-chained with a closing checksum,
// epilogue. The first 255 bytes go in groups of five: their top five bits as five values each, and
// their low three bits, with bit 2 and bits 1-0 of the fourth and fifth bytes, packed three to a group
// into the second block; the last byte comes on its own.
std::array<uint8_t, 417> five_and_three_data_bytes(const uint8_t *data) {
	uint8_t values[410]{};
	for(int n = 0; n <= 50; n++) {
		const uint8_t *const group = &data[n * 5];
		const auto bit = [](uint8_t value, int index, int shift) { return uint8_t(((value >> index) & 1) << shift); };
		values[50 - n] = group[0] >> 3;
		values[101 - n] = group[1] >> 3;
		values[152 - n] = group[2] >> 3;
		values[203 - n] = group[3] >> 3;
		values[254 - n] = group[4] >> 3;
		values[306 - n] = uint8_t(((group[0] & 7) << 2) | bit(group[3], 2, 1) | bit(group[4], 2, 0));
		values[357 - n] = uint8_t(((group[1] & 7) << 2) | bit(group[3], 1, 1) | bit(group[4], 1, 0));
		values[408 - n] = uint8_t(((group[2] & 7) << 2) | bit(group[3], 0, 1) | bit(group[4], 0, 0));
	}
	values[255] = data[255] >> 3;
	values[409] = uint8_t((data[255] & 7) << 2);

	std::array<uint8_t, 417> bytes{0xd5, 0xaa, 0xad};
	const uint8_t *const mapping = AppleGCR::five_and_three_mapping.data();
	uint8_t *const coded = &bytes[3];
	uint8_t previous = 0;
	for(size_t index = 0; index < 410; index++) {
		coded[index] = mapping[values[index] ^ previous];
		previous = values[index];
	}
	bytes[413] = mapping[previous];
	bytes[414] = 0xde;
	bytes[415] = 0xaa;
	bytes[416] = 0xeb;
	return bytes;
}

// Lays a track's fields out a byte or a sync at a time, and then turns it so that the last `rotation`
// cells come first: the track is recorded as if its first field began that far on.
class TrackWriter {
public:
	TrackWriter(PCMSegment &segment, size_t length, size_t rotation) : cells_(segment.data), rotation_(rotation) {
		cells_.clear();
		cells_.reserve(length);
	}

	// Eight cells a byte, most significant bit first; eight bytes go in as one word.
	template <size_t size> void bytes(const std::array<uint8_t, size> &bytes) {
		size_t index = 0;
		for(; index + 8 <= size; index += 8) {
			uint64_t word;
			std::memcpy(&word, &bytes[index], sizeof(word));
			if constexpr(std::endian::native == std::endian::little) word = __builtin_bswap64(word);
			cells_.append_bits(word, 64);
		}
		for(; index < size; ++index)
			cells_.append_bits(bytes[index], 8);
	}

	// Ten-cell syncs: a 0xFF and the two zeros a reader's shift register drops; six go in as one word.
	void syncs(int count) {
		constexpr uint64_t Sync = 0b11111111'00;
		constexpr uint64_t SixSyncs = (Sync << 50) | (Sync << 40) | (Sync << 30) | (Sync << 20) | (Sync << 10) | Sync;
		for(; count >= 6; count -= 6)
			cells_.append_bits(SixSyncs, 60);
		for(; count > 0; --count)
			cells_.append_bits(Sync, 10);
	}

	void finish() { cells_.rotate_right(rotation_); }

private:
	BitString &cells_;
	const size_t rotation_;
};

// The layout of a track, as a Disk II formatter leaves it: a leading run of syncs, then for each sector
// its address field, a short gap of syncs, its data field and a longer gap. Thirteen-sector tracks have
// longer data fields; the gaps that follow them are widened so that the track takes as long to pass as
// a 16-sector one, as the drive writes at one speed whatever the format.
struct Layout {
	int sectors;
	size_t data_bytes;
	int gap_after_data;

	static constexpr int LeadingSyncs = 24;
	static constexpr int GapAfterHeader = 7;
	static constexpr size_t HeaderBytes = 14;

	constexpr size_t cells() const {
		return size_t(LeadingSyncs) * 10 +
		       size_t(sectors) * ((HeaderBytes + data_bytes) * 8 + size_t(GapAfterHeader + gap_after_data) * 10);
	}
};
constexpr Layout SixteenSectors{16, 349, 20};
constexpr Layout ThirteenSectors{13, 417, 39};
static_assert(std::tuple_size_v<decltype(AppleGCR::six_and_two_data_bytes(nullptr))> == SixteenSectors.data_bytes &&
                  std::tuple_size_v<decltype(five_and_three_data_bytes(nullptr))> == ThirteenSectors.data_bytes &&
                  std::tuple_size_v<decltype(AppleGCR::header_bytes(0, 0, 0))> == Layout::HeaderBytes,
              "a track's length is worked out from the sizes of its fields");

} // namespace

AppleDSK::AppleDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : file_(file_name), claim_(std::move(claim)) {
	constexpr size_t SectorsAcrossDisk = AppleSectorSize * TrackCount;
	refuse_larger_than(SectorsAcrossDisk * 16, file_.size(), "Apple II disk", false);
	if(!file_.size() || file_.size() % SectorsAcrossDisk) throw Error::InvalidFormat;
	sectors_per_track_ = int(file_.size() / SectorsAcrossDisk);
	if(sectors_per_track_ != 13 && sectors_per_track_ != 16) throw Error::InvalidFormat;

	// ".po" images are in ProDOS order, ".do" and ".dsk" ones in DOS 3.3 order.
	const std::string extension = std::filesystem::path(file_name).extension().string();
	is_prodos_ = sectors_per_track_ == 16 && extension.find_first_of("pP") != std::string::npos;
}

AppleDSK::AppleDSK(const std::string &file_name, size_t offset, size_t length) : file_(file_name), offset_(offset) {
	if(length != AppleSectorSize * TrackCount * 16 || offset > file_.size() || file_.size() - offset < length) {
		throw Error::InvalidFormat;
	}
	is_prodos_ = true;
}

std::array<int, 16> AppleDSK::logical_sectors(bool is_prodos) {
	// DOS 3.3 places consecutive logical sectors seven physical sectors apart, less one; ProDOS eight.
	std::array<int, 16> result{};
	const int skip = is_prodos ? 8 : 7;
	for(int physical = 0; physical < 15; physical++)
		result[size_t(physical)] = (physical * skip) % 15;
	result[15] = 15;
	return result;
}

Track::Address AppleDSK::whole_track_address(Track::Address address) const {
	return Track::Address(address.head, HeadPosition(address.position.as_int()));
}

std::unique_ptr<Track> AppleDSK::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head != 0 || address.position < HeadPosition() || track >= TrackCount) return nullptr;
	const auto contents = file_.read(offset_ + size_t(track) * track_bytes(), track_bytes());

	// Sector 0 of each track starts a fifth of a revolution after the previous track's.
	const Layout &layout = sectors_per_track_ == 16 ? SixteenSectors : ThirteenSectors;
	PCMSegment segment;
	TrackWriter writer(segment, layout.cells(), layout.cells() * size_t(track % 5) / 5);

	writer.syncs(Layout::LeadingSyncs);
	if(sectors_per_track_ == 16) {
		const uint8_t volume = is_prodos_ ? 1 : 254;
		const auto logical = logical_sectors(is_prodos_);
		for(int physical = 0; physical < 16; physical++) {
			writer.bytes(AppleGCR::header_bytes(volume, uint8_t(track), uint8_t(physical)));
			writer.syncs(Layout::GapAfterHeader);
			writer.bytes(
			    AppleGCR::six_and_two_data_bytes(&contents[size_t(logical[size_t(physical)]) * AppleSectorSize]));
			writer.syncs(layout.gap_after_data);
		}
	} else {
		for(int sector = 0; sector < 13; sector++) {
			// A 13-sector address field differs from a 16-sector one only in its prologue's last byte.
			auto header = AppleGCR::header_bytes(254, uint8_t(track), uint8_t(sector));
			header[2] = 0xb5;
			writer.bytes(header);
			writer.syncs(Layout::GapAfterHeader);
			writer.bytes(five_and_three_data_bytes(&contents[size_t(sector) * AppleSectorSize]));
			writer.syncs(layout.gap_after_data);
		}
	}
	writer.finish();

	return std::make_unique<PCMTrack>(segment);
}

void AppleDSK::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	const auto logical = logical_sectors(is_prodos_);

	// Decode everything before touching the file; a later track for the same place replaces an earlier.
	std::map<size_t, std::vector<uint8_t>> patches;
	bool fits = false;
	for(const auto &[address, track] : tracks) {
		const int number = address.position.as_int();
		if(!track || address.head != 0 || address.position < HeadPosition() || number >= TrackCount) continue;

		std::vector<uint8_t> buffer(track_bytes(), 0);
		for(const auto &[position, sector] :
		    AppleGCR::sectors_from_segment(serialise_track(*track, Storage::Time(1, 50000)))) {
			const int index = sector.address.sector;
			if(index >= sectors_per_track_) continue;
			const int slot = sectors_per_track_ == 16 ? logical[size_t(index)] : index;
			std::copy_n(sector.data.begin(), std::min(sector.data.size(), AppleSectorSize),
			            buffer.begin() + ptrdiff_t(size_t(slot) * AppleSectorSize));
			fits = true;
		}
		patches[offset_ + size_t(number) * track_bytes()] = std::move(buffer);
	}
	if(patches.empty()) return;

	if(claim_ && !claim_->allow(this, fits)) {
		throw std::runtime_error(file_.name() + " is held by another reading of it; tracks not written");
	}
	file_.write(patches);
}
