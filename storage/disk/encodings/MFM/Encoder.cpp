#include "storage/disk/encodings/MFM/Encoder.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Constants.hpp"

#include <algorithm>

using namespace Storage::Encodings::MFM;

namespace {

// Appends the sixteen cells `cells_of(index)` gives for each index from 0 to count - 1, four to a word.
// A track is mostly runs of bytes (gaps, fill and sector contents), so recording a run a word at a time
// rather than a call and an append per byte is most of what building one costs.
template <typename CellsOf> void append_run(Storage::Disk::BitString &target, size_t count, CellsOf cells_of) {
	size_t index = 0;
	for(; index + 4 <= count; index += 4) {
		target.append_bits((uint64_t(cells_of(index)) << 48) | (uint64_t(cells_of(index + 1)) << 32) |
		                       (uint64_t(cells_of(index + 2)) << 16) | uint64_t(cells_of(index + 3)),
		                   64);
	}
	for(; index < count; ++index)
		target.append_bits(cells_of(index), 16);
}

class MFMEncoder final : public Encoder {
public:
	using Encoder::Encoder;

	void add_byte(uint8_t input, uint8_t fuzzy_mask) override {
		crc_generator_.add(input);
		output_short(mfm_cells(input, last_output_), spread_bits(fuzzy_mask));
	}

	// A byte's last cell is its data bit 0, so within a run each byte's first clock depends only on the
	// byte before it; only the run's first byte follows whatever was recorded last.
	void add_bytes(size_t count, uint8_t value) override {
		if(!count) return;
		for(size_t c = 0; c < count; c++)
			crc_generator_.add(value);
		const uint16_t first = mfm_cells(value, last_output_);
		const uint16_t repeat = mfm_cells(value, value);
		target().append_bits(first, 16);
		append_run(target(), count - 1, [repeat](size_t) { return repeat; });
		last_output_ = count > 1 ? repeat : first;
	}

	void add_bytes(const uint8_t *bytes, size_t count) override {
		if(!count) return;
		crc_generator_.add(bytes, count);
		const uint16_t first = mfm_cells(bytes[0], last_output_);
		target().append_bits(first, 16);
		append_run(target(), count - 1, [bytes](size_t index) { return mfm_cells(bytes[index + 1], bytes[index]); });
		last_output_ = count > 1 ? mfm_cells(bytes[count - 1], bytes[count - 2]) : first;
	}

	void add_index_address_mark() override {
		for(int c = 0; c < 3; c++)
			output_short(MFMIndexSync, 0);
		add_byte(IndexAddressByte, 0);
	}
	void add_ID_address_mark() override { add_mark(IDAddressByte); }
	void add_data_address_mark() override { add_mark(DataAddressByte); }
	void add_deleted_data_address_mark() override { add_mark(DeletedDataAddressByte); }

	void output_short(uint16_t value, uint16_t fuzzy_mask) override {
		last_output_ = value;
		Encoder::output_short(value, fuzzy_mask);
	}

private:
	void add_mark(uint8_t mark) {
		for(int c = 0; c < 3; c++)
			output_short(MFMSync, 0);
		crc_generator_.set_value(MFMPostSyncCRCValue);
		add_byte(mark, 0);
	}

	// The cells most recently recorded; the last decides the first clock of the next byte.
	uint16_t last_output_ = 0;
};

class FMEncoder final : public Encoder {
public:
	using Encoder::Encoder;

	void add_byte(uint8_t input, uint8_t fuzzy_mask) override {
		crc_generator_.add(input);
		output_short(fm_cells(input), spread_bits(fuzzy_mask));
	}

	void add_bytes(size_t count, uint8_t value) override {
		for(size_t c = 0; c < count; c++)
			crc_generator_.add(value);
		const uint16_t cells = fm_cells(value);
		append_run(target(), count, [cells](size_t) { return cells; });
	}

	void add_bytes(const uint8_t *bytes, size_t count) override {
		crc_generator_.add(bytes, count);
		append_run(target(), count, [bytes](size_t index) { return fm_cells(bytes[index]); });
	}

	void add_index_address_mark() override { add_mark(FMIndexAddressMark, FMIndexCRCValue); }
	void add_ID_address_mark() override { add_mark(FMIDAddressMark, FMIDCRCValue); }
	void add_data_address_mark() override { add_mark(FMDataAddressMark, FMDataCRCValue); }
	void add_deleted_data_address_mark() override { add_mark(FMDeletedDataAddressMark, FMDeletedDataCRCValue); }

private:
	void add_mark(uint16_t cells, uint16_t crc) {
		crc_generator_.set_value(crc);
		output_short(cells, 0);
	}
};

} // namespace

Encoder::Encoder(Storage::Disk::BitString &target, Storage::Disk::BitString *fuzzy_target)
    : target_(&target), fuzzy_target_(fuzzy_target) {}

void Encoder::set_target(Storage::Disk::BitString *target, Storage::Disk::BitString *fuzzy_target) {
	target_ = target;
	fuzzy_target_ = fuzzy_target;
}

void Encoder::output_short(uint16_t value, uint16_t fuzzy_mask) {
	if(!fuzzy_mask) {
		target_->append_bits(value, 16);
		return;
	}

	// The fuzzy string only grows once there is something fuzzy to record; bring it level first.
	// A fuzzy cell records no transition of its own.
	if(fuzzy_target_) {
		if(fuzzy_target_->size() < target_->size()) fuzzy_target_->resize(target_->size(), false);
		fuzzy_target_->append_bits(fuzzy_mask, 16);
	}
	target_->append_bits(value & ~fuzzy_mask, 16);
}

void Encoder::add_crc(bool incorrectly) {
	const uint16_t crc = crc_generator_.get_value();
	add_byte(uint8_t(crc >> 8), 0);
	add_byte(uint8_t((crc & 0xff) ^ (incorrectly ? 1 : 0)), 0);
}

std::unique_ptr<Encoder> Storage::Encodings::MFM::GetMFMEncoder(Storage::Disk::BitString &target,
                                                                Storage::Disk::BitString *fuzzy_target) {
	return std::make_unique<MFMEncoder>(target, fuzzy_target);
}

std::unique_ptr<Encoder> Storage::Encodings::MFM::GetFMEncoder(Storage::Disk::BitString &target,
                                                               Storage::Disk::BitString *fuzzy_target) {
	return std::make_unique<FMEncoder>(target, fuzzy_target);
}

namespace {

template <typename EncoderType>
std::unique_ptr<Storage::Disk::Track>
track_with_sectors(bool is_mfm, const std::vector<const Sector *> &sectors, size_t post_index_address_mark_bytes,
                   uint8_t post_index_address_mark_value, size_t pre_address_mark_bytes, size_t post_address_mark_bytes,
                   uint8_t post_address_mark_value, size_t pre_data_mark_bytes, size_t post_data_bytes,
                   uint8_t post_data_value, size_t expected_track_bytes) {
	Storage::Disk::PCMSegment segment;
	segment.length_of_a_bit = Storage::Time(1, 1);
	const size_t limit_bits = (expected_track_bytes + expected_track_bytes / 10) * 8;
	segment.data.reserve(expected_track_bytes * 8);
	EncoderType concrete_encoder(segment.data, &segment.fuzzy_mask);
	Encoder &encoder = concrete_encoder;

	// Size codes come from image files: sums are kept in 64 bits, and an absurd size records no data.
	const auto data_length = [](const Sector &sector) -> uint64_t {
		if(sector.size > MaximumRecordedSizeCode) return 0;
		return uint64_t(128) << sector.size;
	};

	// Halve the gaps until the estimated length fits within a tenth over the track, or there are no gaps left.
	uint64_t data_bytes = 0;
	for(const auto *sector : sectors)
		data_bytes += data_length(*sector) + 2;
	const uint64_t per_sector_overhead = is_mfm ? 28 : 16;
	const uint64_t final_overhead = is_mfm ? 64 : 16;
	while(true) {
		const uint64_t gaps = pre_address_mark_bytes + post_address_mark_bytes + pre_data_mark_bytes + post_data_bytes;
		const uint64_t estimate = 16 * (post_index_address_mark_bytes + data_bytes) +
		                          8 * sectors.size() * (2 * gaps + per_sector_overhead) + final_overhead;
		if(estimate < limit_bits) break;
		if(!post_index_address_mark_bytes && !gaps) break;
		post_index_address_mark_bytes >>= 1;
		pre_address_mark_bytes >>= 1;
		post_address_mark_bytes >>= 1;
		pre_data_mark_bytes >>= 1;
		post_data_bytes >>= 1;
	}

	// The track is cut at limit_bits below, so data fields are recorded only as far as that: an image may
	// declare sectors of many kilobytes, which would otherwise be recorded whole and then thrown away.
	// Every byte is sixteen cells.
	const auto bytes_of_room = [&]() -> uint64_t {
		return segment.data.size() < limit_bits ? (limit_bits - segment.data.size() + 15) / 16 : 0;
	};

	encoder.add_index_address_mark();
	encoder.add_bytes(post_index_address_mark_bytes, post_index_address_mark_value);

	for(const auto *sector : sectors) {
		if(segment.data.size() >= limit_bits) break;
		encoder.add_bytes(pre_address_mark_bytes, 0x00);
		encoder.add_ID_address_mark();
		encoder.add_byte(sector->address.track);
		encoder.add_byte(sector->address.side);
		encoder.add_byte(sector->address.sector);
		encoder.add_byte(sector->size);
		encoder.add_crc(sector->has_header_crc_error);

		encoder.add_bytes(post_address_mark_bytes, post_address_mark_value);
		encoder.add_bytes(pre_data_mark_bytes, 0x00);

		const uint64_t length = data_length(*sector);
		if(!sector->samples.empty() && length) {
			sector->is_deleted ? encoder.add_deleted_data_address_mark() : encoder.add_data_address_mark();

			// Where several readings differ, the differing bits are recorded as fuzzy.
			const auto &first = sector->samples[0];
			const size_t recorded = size_t(std::min<uint64_t>(length, first.size()));
			const size_t kept = size_t(std::min<uint64_t>(recorded, bytes_of_room()));
			if(sector->samples.size() == 1) {
				encoder.add_bytes(first.data(), kept);
			} else {
				for(size_t c = 0; c < kept; c++) {
					uint8_t fuzzy_mask = 0;
					for(size_t sample = 1; sample < sector->samples.size(); sample++) {
						const auto &other = sector->samples[sample];
						if(c < other.size()) fuzzy_mask |= first[c] ^ other[c];
					}
					encoder.add_byte(first[c], fuzzy_mask);
				}
			}
			// Where the data was cut short there is no room left, and nothing is added.
			encoder.add_bytes(size_t(std::min<uint64_t>(length - recorded, bytes_of_room())), 0x00);
			encoder.add_crc(sector->has_data_crc_error);
		}

		encoder.add_bytes(post_data_bytes, post_data_value);
	}

	// Zeros to the end of the revolution, the last of them perhaps overhanging it.
	const size_t expected_bits = expected_track_bytes * 8;
	if(segment.data.size() < expected_bits) encoder.add_bytes((expected_bits - segment.data.size() + 15) / 16, 0x00);
	if(segment.data.size() > limit_bits) segment.data.resize(limit_bits);
	if(!segment.fuzzy_mask.empty()) segment.fuzzy_mask.resize(segment.data.size(), false);

	return std::make_unique<Storage::Disk::PCMTrack>(segment);
}

} // namespace

std::unique_ptr<Storage::Disk::Track> Storage::Encodings::MFM::GetFMTrackWithSectors(
    const std::vector<const Sector *> &sectors, size_t post_index_address_mark_bytes,
    uint8_t post_index_address_mark_value, size_t pre_address_mark_bytes, size_t post_address_mark_bytes,
    uint8_t post_address_mark_value, size_t pre_data_mark_bytes, size_t post_data_bytes, uint8_t post_data_value,
    size_t expected_track_bytes) {
	return track_with_sectors<FMEncoder>(false, sectors, post_index_address_mark_bytes, post_index_address_mark_value,
	                                     pre_address_mark_bytes, post_address_mark_bytes, post_address_mark_value,
	                                     pre_data_mark_bytes, post_data_bytes, post_data_value, expected_track_bytes);
}

std::unique_ptr<Storage::Disk::Track> Storage::Encodings::MFM::GetMFMTrackWithSectors(
    const std::vector<const Sector *> &sectors, size_t post_index_address_mark_bytes,
    uint8_t post_index_address_mark_value, size_t pre_address_mark_bytes, size_t post_address_mark_bytes,
    uint8_t post_address_mark_value, size_t pre_data_mark_bytes, size_t post_data_bytes, uint8_t post_data_value,
    size_t expected_track_bytes) {
	return track_with_sectors<MFMEncoder>(true, sectors, post_index_address_mark_bytes, post_index_address_mark_value,
	                                      pre_address_mark_bytes, post_address_mark_bytes, post_address_mark_value,
	                                      pre_data_mark_bytes, post_data_bytes, post_data_value, expected_track_bytes);
}

std::unique_ptr<Storage::Disk::Track>
Storage::Encodings::MFM::TrackWithSectors(Density density, const std::vector<const Sector *> &sectors,
                                          std::optional<size_t> sector_gap_length,
                                          std::optional<uint8_t> sector_gap_filler_byte) {
	switch(density) {
	case Density::Single:
		return GetFMTrackWithSectors(sectors, 26, 0xff, 6, 11, sector_gap_filler_byte.value_or(0xff), 6,
		                             sector_gap_length.value_or(27), 0xff, 6250);
	case Density::Double:
	case Density::High:
	default:
		return GetMFMTrackWithSectors(sectors, 50, 0x4e, 12, 22, sector_gap_filler_byte.value_or(0x4e), 12,
		                              sector_gap_length.value_or(54), 0xff, density == Density::High ? 25000 : 12500);
	}
}

std::unique_ptr<Storage::Disk::Track>
Storage::Encodings::MFM::TrackWithSectors(Density density, const std::vector<Sector> &sectors,
                                          std::optional<size_t> sector_gap_length,
                                          std::optional<uint8_t> sector_gap_filler_byte) {
	std::vector<const Sector *> pointers;
	pointers.reserve(sectors.size());
	for(const auto &sector : sectors)
		pointers.push_back(&sector);
	return TrackWithSectors(density, pointers, sector_gap_length, sector_gap_filler_byte);
}
