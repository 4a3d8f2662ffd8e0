#include "storage/disk/formats/DMK.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/FileRange.hpp"

#include <filesystem>
#include <limits>

using namespace Storage::Disk;

namespace {

constexpr size_t DMKHeaderSize = 16;
constexpr size_t PointerTableSize = 128;

// Re-records a track's bytes, FM or MFM as each part of it was, in segments of one encoding each.
class Recorder {
public:
	Recorder(const std::vector<uint8_t> &data, bool is_single_density)
	    : data_(data), is_single_density_(is_single_density) {
		start_segment(!is_single_density);
	}

	// A double-density track returns to MFM between FM fields.
	void restore_density() {
		if(!is_mfm_ && !is_single_density_) start_segment(true);
	}

	void copy_to(size_t position) {
		const size_t end = std::min(position, data_.size());
		if(copy_ < end) encoder_->add_bytes(data_.data() + copy_, end - copy_);
		copy_ = std::max(copy_, end);
	}
	void copy_rest() { copy_to(data_.size()); }
	bool is_complete() const { return copy_ >= data_.size(); }

	// The field whose ID mark lies at `position`, and its data field if one follows.
	void record_field(size_t position, bool is_mfm) {
		position = std::max(position, copy_);
		if(is_mfm != is_mfm_) start_segment(is_mfm);

		// In a double-density image an FM field stores each byte twice.
		const size_t step = (is_mfm_ || is_single_density_) ? 1 : 2;
		const size_t end = data_.size();

		encoder_->add_ID_address_mark();
		for(size_t byte = 1; byte <= 6 && position + byte * step < end; byte++) {
			encoder_->add_byte(data_[position + byte * step]);
		}
		const size_t size_code_position = position + 4 * step;
		const uint8_t size_code = size_code_position < end ? data_[size_code_position] : 0;

		// Gap bytes up to the data mark; without one before the end there is no data field.
		size_t cursor = position + 7 * step;
		while(cursor < end && data_[cursor] != 0xfb && data_[cursor] != 0xf8) {
			encoder_->add_byte(data_[cursor]);
			cursor += step;
		}
		if(cursor >= end) {
			copy_ = end;
			return;
		}
		data_[cursor] == 0xfb ? encoder_->add_data_address_mark() : encoder_->add_deleted_data_address_mark();

		// The data and its CRC, as they stand.
		const size_t length = size_code < 16 ? (size_t(128) << size_code) + 2 : std::numeric_limits<size_t>::max();
		cursor += step;
		if(step == 1) {
			const size_t count = std::min(length, end > cursor ? end - cursor : 0);
			encoder_->add_bytes(data_.data() + std::min(cursor, end), count);
			cursor += count;
		} else {
			for(size_t byte = 0; byte < length && cursor < end; byte++, cursor += step)
				encoder_->add_byte(data_[cursor]);
		}
		copy_ = std::min(cursor, end);
	}

	std::unique_ptr<Track> track() { return std::make_unique<PCMTrack>(segments_); }

private:
	void start_segment(bool is_mfm) {
		auto &segment = segments_.emplace_back();
		segment.length_of_a_bit = is_mfm ? Storage::Time(1, 100000) : Storage::Time(1, 50000);
		encoder_ = is_mfm ? Storage::Encodings::MFM::GetMFMEncoder(segment.data)
		                  : Storage::Encodings::MFM::GetFMEncoder(segment.data);
		is_mfm_ = is_mfm;
	}

	const std::vector<uint8_t> &data_;
	const bool is_single_density_;
	std::vector<PCMSegment> segments_;
	std::unique_ptr<Storage::Encodings::MFM::Encoder> encoder_;
	bool is_mfm_ = false;
	size_t copy_ = 0;
};

} // namespace

DMK::DMK(const std::string &file_name) : file_(file_name) {
	const auto header = bytes_at(file_, 0, DMKHeaderSize);
	track_length_ = little_endian(&header[2], 2);
	if(header[0] != 0x00 && header[0] != 0xff) throw Error::InvalidFormat;
	if(track_length_ < PointerTableSize || little_endian(&header[12], 4)) throw Error::InvalidFormat;

	// Garbage otherwise: a file must hold at least its first track.
	track_count_ = header[1];
	if(!track_count_ || uint64_t(file_.stats().st_size) < DMKHeaderSize + track_length_) throw Error::InvalidFormat;

	is_write_protected_ = header[0] == 0xff;
	head_count_ = (header[4] & 0x10) ? 1 : 2;
	is_single_density_ = header[4] & 0x40;
}

bool DMK::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> DMK::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head < 0 || address.head >= head_count_ || track < 0 || track >= track_count_) return nullptr;

	std::vector<uint8_t> record;
	{
		std::lock_guard lock(file_.get_file_access_mutex());
		record = bytes_at(file_, DMKHeaderSize + uint64_t(track * head_count_ + address.head) * track_length_,
		                  track_length_);
	}
	const std::vector<uint8_t> data(record.begin() + PointerTableSize, record.end());

	Recorder recorder(data, is_single_density_);
	for(size_t index = 0; index < PointerTableSize / 2 && !recorder.is_complete(); index++) {
		const uint16_t pointer = uint16_t(little_endian(&record[index * 2], 2));

		// Empty pointers, and any into the table itself, point at no field.
		if(!(pointer & 0x7f80)) continue;
		recorder.restore_density();
		const size_t position = (pointer & 0x7fff) - PointerTableSize;
		recorder.copy_to(position);
		if(recorder.is_complete()) break;
		recorder.record_field(position, pointer & 0x8000);
	}
	recorder.restore_density();
	recorder.copy_rest();
	return recorder.track();
}
