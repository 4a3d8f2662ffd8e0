#pragma once

#include "storage/disk/BitString.hpp"
#include "storage/disk/Track.hpp"
#include "storage/disk/encodings/MFM/Sector.hpp"
#include "utility/CRC.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Storage::Encodings::MFM {

// Appends the raw cells of FM or MFM bytes, marks and CRCs to a bit string, clock cell first and
// most significant bit first, with an optional parallel string that marks cells that read randomly.
// The encoder owns neither string.
class Encoder {
public:
	Encoder(Storage::Disk::BitString &target, Storage::Disk::BitString *fuzzy_target);
	virtual ~Encoder() = default;

	virtual void set_target(Storage::Disk::BitString *target, Storage::Disk::BitString *fuzzy_target);

	// Adds the byte to the CRC and records it; set bits of fuzzy_mask mark data bits that read randomly.
	virtual void add_byte(uint8_t input, uint8_t fuzzy_mask = 0) = 0;

	// Each mark leaves the CRC as a reading controller would have it after the mark.
	virtual void add_index_address_mark() = 0;
	virtual void add_ID_address_mark() = 0;
	virtual void add_data_address_mark() = 0;
	virtual void add_deleted_data_address_mark() = 0;

	// Sixteen cells exactly as given.
	virtual void output_short(uint16_t value, uint16_t fuzzy_mask = 0);

	// The CRC, high byte first; when incorrectly is set, with the lowest bit flipped.
	void add_crc(bool incorrectly);

	// Several copies of one byte, as that many calls to add_byte would record them.
	virtual void add_bytes(size_t count, uint8_t value) = 0;

	// A run of bytes none of whose bits read randomly, as add_byte for each in turn would record them.
	virtual void add_bytes(const uint8_t *bytes, size_t count) = 0;

protected:
	Storage::Disk::BitString &target() { return *target_; }

	CRC::CCITT crc_generator_;

private:
	Storage::Disk::BitString *target_;
	Storage::Disk::BitString *fuzzy_target_;
};

std::unique_ptr<Encoder> GetMFMEncoder(Storage::Disk::BitString &target,
                                       Storage::Disk::BitString *fuzzy_target = nullptr);
std::unique_ptr<Encoder> GetFMEncoder(Storage::Disk::BitString &target,
                                      Storage::Disk::BitString *fuzzy_target = nullptr);

// Lays out a whole track of sectors, in the order given, within one revolution of expected_track_bytes
// bytes: an index mark and its gap, then each sector's ID field, gap, data field and gap. Gaps are
// halved while the sectors would overrun the track by more than a tenth; what still doesn't fit is cut off.
std::unique_ptr<Storage::Disk::Track>
GetFMTrackWithSectors(const std::vector<const Sector *> &sectors, size_t post_index_address_mark_bytes,
                      uint8_t post_index_address_mark_value, size_t pre_address_mark_bytes,
                      size_t post_address_mark_bytes, uint8_t post_address_mark_value, size_t pre_data_mark_bytes,
                      size_t post_data_bytes, uint8_t post_data_value, size_t expected_track_bytes);
std::unique_ptr<Storage::Disk::Track>
GetMFMTrackWithSectors(const std::vector<const Sector *> &sectors, size_t post_index_address_mark_bytes,
                       uint8_t post_index_address_mark_value, size_t pre_address_mark_bytes,
                       size_t post_address_mark_bytes, uint8_t post_address_mark_value, size_t pre_data_mark_bytes,
                       size_t post_data_bytes, uint8_t post_data_value, size_t expected_track_bytes);

// The standard layout at each density; sector_gap_length replaces the gap after each data field and
// sector_gap_filler_byte the value of the gap between each ID field and its data.
std::unique_ptr<Storage::Disk::Track> TrackWithSectors(Density density, const std::vector<const Sector *> &sectors,
                                                       std::optional<size_t> sector_gap_length = std::nullopt,
                                                       std::optional<uint8_t> sector_gap_filler_byte = std::nullopt);
std::unique_ptr<Storage::Disk::Track> TrackWithSectors(Density density, const std::vector<Sector> &sectors,
                                                       std::optional<size_t> sector_gap_length = std::nullopt,
                                                       std::optional<uint8_t> sector_gap_filler_byte = std::nullopt);

// The largest size code whose data field is recorded: 32 KB, already longer than a high-density track.
// Image files can claim any size code; larger ones get an ID field but no data.
constexpr uint8_t MaximumRecordedSizeCode = 8;

} // namespace Storage::Encodings::MFM
