#include "storage/disk/formats/IPF.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/FileRange.hpp"
#include "utility/Log.hpp"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

using namespace Storage::Disk;

namespace {

constexpr size_t IPFRecordHeaderSize = 12;
constexpr size_t BlockDescriptorSize = 32;

// Bounds on what one file or track may ask for, well beyond any real disk: a disk of 84 tracks on two
// sides has fewer than 400 records, a track's data area is tens of kilobytes and a revolution at the
// finest cell length below is about 106,000 cells.
constexpr size_t IPFMaximumRecords = 8192;
constexpr uint64_t MaximumDataArea = 1 << 20;
constexpr uint64_t MaximumTrackCells = 1 << 19;
constexpr uint32_t IPFMaximumTrack = 255;

// The smallest records that hold the fields read from them.
constexpr uint32_t MinimumInfoLength = 76;
constexpr uint32_t MinimumImageLength = 68;
constexpr uint32_t MinimumDataLength = 28;

bool is_type(const uint8_t *header, const char *type) { return !std::memcmp(header, type, 4); }

// Some blocks of some track layouts are written with faster or slower cells than the nominal 2µs.
Storage::Time cell_length(int density, size_t block) {
	using Storage::Time;
	static const Time speedlock[] = {{189, 100000000}, {199, 100000000}, {209, 100000000}};
	static const Time varied[] = {{11, 5000000},  {21, 10000000}, {1, 500000},
	                              {19, 10000000}, {9, 5000000},   {17, 10000000}};
	switch(density) {
	case 3:
		if(block >= 4 && block <= 6) return speedlock[block - 4];
		break;
	case 4:
		if(block <= 2) return speedlock[block];
		break;
	case 5:
		if(block == 5) return {21, 10000000};
		break;
	case 6:
		if(block == 1) return {11, 5000000};
		if(block == 2) return {9, 5000000};
		break;
	case 7:
		if(block == 1) return {21, 10000000};
		break;
	case 8:
		if(block >= 1 && block <= 6) return varied[block - 1];
		break;
	default:
		break;
	}
	return {1, 500000};
}

// One element of a gap or data stream: a type, and a length of up to seven bytes.
struct Element {
	int type = 0;
	uint64_t length = 0;
};

// Builds one track's segments from its data area. Every read is checked against the area and every
// segment against the track's cell budget; `failed` is set, and building should stop, at the first breach.
class TrackBuilder {
public:
	explicit TrackBuilder(const std::vector<uint8_t> &area) : area_(area) {}

	std::vector<Storage::Disk::PCMSegment> segments;
	bool failed = false;

	void add_gap_stream(uint64_t offset, Storage::Time cell, uint32_t gap_value) {
		position_ = offset;
		while(const auto element = next_element()) {
			if(element->type == 1) {
				static Log::Limiter limiter(4);
				if(limiter.allow()) Log::debug("Adding gap length %llu bits", (unsigned long long)element->length);
				add_generated_gap(element->length, cell, gap_value);
			} else {
				static Log::Limiter limiter(4);
				if(limiter.allow())
					Log::debug("Adding sampled gap length %llu bits", (unsigned long long)element->length);
				add_cells(element->length, cell, false);
			}
		}
	}

	void add_data_stream(uint64_t offset, Storage::Time cell, bool lengths_count_bits) {
		position_ = offset;
		while(const auto element = next_element()) {
			// At most seven length bytes: eight times the largest still fits.
			const uint64_t bits = lengths_count_bits ? element->length : element->length * 8;
			switch(element->type) {
			case 2:
			case 3:
				add_cells(bits, cell, true);
				break;
			case 1:
			case 4:
				add_cells(bits, cell, false);
				break;
			default: {
				static Log::Limiter limiter;
				if(limiter.allow()) {
					Log::warning("Unhandled data type %d, length %llu bits", element->type, (unsigned long long)bits);
				}
			} break;
			}
		}
	}

	// A gap of `count` cells repeating the MFM encoding of the gap value's four bytes, top byte first.
	void add_generated_gap(uint64_t count, Storage::Time cell, uint32_t gap_value) {
		if(!reserve(count)) return;
		auto &segment = new_segment(cell);
		// Sixteen cells a byte, the last perhaps cut short.
		std::vector<uint8_t> bytes(size_t((count + 15) / 16));
		for(size_t index = 0; index < bytes.size(); index++)
			bytes[index] = uint8_t(gap_value >> (24 - 8 * (index & 3)));
		Storage::Encodings::MFM::GetMFMEncoder(segment.data)->add_bytes(bytes.data(), bytes.size());
		segment.data.resize(size_t(count));
	}

private:
	// The next element of the current stream, or none at its closing zero byte or on a breach.
	std::optional<Element> next_element() {
		if(failed) return std::nullopt;
		if(position_ >= area_.size()) {
			failed = true; // No closing zero byte within the area.
			return std::nullopt;
		}
		const uint8_t header = area_[position_++];
		if(!header) return std::nullopt;

		Element element{header & 0x1f, 0};
		const int length_bytes = header >> 5;
		if(area_.size() - position_ < uint64_t(length_bytes)) {
			failed = true;
			return std::nullopt;
		}
		for(int byte = 0; byte < length_bytes; byte++)
			element.length = (element.length << 8) | area_[position_++];
		return element;
	}

	bool reserve(uint64_t cells) {
		if(cells > MaximumTrackCells - cells_) {
			failed = true;
			return false;
		}
		cells_ += cells;
		return true;
	}

	Storage::Disk::PCMSegment &new_segment(Storage::Time cell) {
		auto &segment = segments.emplace_back();
		segment.length_of_a_bit = cell;
		return segment;
	}

	// `bits` cells from the stream's payload: as they stand, or each payload bit MFM-encoded as two.
	void add_cells(uint64_t bits, Storage::Time cell, bool mfm_encode) {
		const uint64_t bytes = (bits + 7) / 8;
		if(area_.size() - position_ < bytes || !reserve(mfm_encode ? 2 * bits : bits)) {
			failed = true;
			return;
		}
		const uint8_t *const payload = &area_[position_];
		position_ += bytes;

		auto &segment = new_segment(cell);
		if(mfm_encode) {
			Storage::Encodings::MFM::GetMFMEncoder(segment.data)->add_bytes(payload, size_t(bytes));
			segment.data.resize(size_t(2 * bits));
		} else {
			segment.data.reserve(size_t(bits));
			for(uint64_t byte = 0; byte < bits / 8; byte++)
				segment.data.append_bits(payload[byte], 8);
			if(const int rest = int(bits & 7)) segment.data.append_bits(payload[bits / 8] >> (8 - rest), rest);
		}
	}

	const std::vector<uint8_t> &area_;
	uint64_t position_ = 0;
	uint64_t cells_ = 0;
};

} // namespace

IPF::IPF(const std::string &file_name) : file_(file_name) {
	const uint64_t file_size = uint64_t(file_.stats().st_size);
	std::map<uint32_t, Track::Address> keys; // From data key to the track it holds; the first naming wins.

	uint64_t position = 0;
	size_t records = 0;
	bool has_info = false;
	while(position + IPFRecordHeaderSize <= file_size) {
		const auto header = bytes_at(file_, position, IPFRecordHeaderSize);
		const uint32_t length = big_endian(&header[4], 4);
		if(is_type(header.data(), "CAPS") != (position == 0)) throw Error::InvalidFormat;
		if(length < IPFRecordHeaderSize || ++records > IPFMaximumRecords) throw Error::InvalidFormat;
		uint64_t next = position + length;

		if(is_type(header.data(), "INFO")) {
			if(length < MinimumInfoLength) throw Error::InvalidFormat;
			const auto info = bytes_at(file_, position, MinimumInfoLength);
			const uint32_t highest_track = big_endian(&info[40], 4), highest_side = big_endian(&info[48], 4);
			if(big_endian(&info[12], 4) != 1 || highest_track > IPFMaximumTrack || highest_side > 1) {
				throw Error::InvalidFormat;
			}
			has_info = true;
			has_gap_streams_ = big_endian(&info[16], 4) >= 2;
			track_count_ = int(highest_track) + 1;
			head_count_ = int(highest_side) + 1;

			platforms_ = 0;
			for(int index = 0; index < 4; index++) {
				switch(big_endian(&info[60 + index * 4], 4)) {
				case 1:
					platforms_ |= TargetPlatform::Amiga;
					break;
				case 2:
					platforms_ |= TargetPlatform::AtariST;
					break;
				case 4:
					platforms_ |= TargetPlatform::AmstradCPC;
					break;
				case 5:
					platforms_ |= TargetPlatform::ZXSpectrum;
					break;
				default:
					break;
				}
			}
			if(!platforms_) platforms_ = ~TargetPlatform::IntType(0);
		} else if(is_type(header.data(), "IMGE")) {
			if(length < MinimumImageLength) throw Error::InvalidFormat;
			const auto image = bytes_at(file_, position, MinimumImageLength);
			const uint32_t track = big_endian(&image[12], 4), side = big_endian(&image[16], 4);
			if(track > IPFMaximumTrack || side > 1) throw Error::InvalidFormat;

			const Track::Address address{int(side), HeadPosition(int(track))};
			auto &description = tracks_[address];
			const uint32_t density = big_endian(&image[20], 4);
			description.density = density <= 9 ? int(density) : 0;
			description.block_count = big_endian(&image[52], 4);
			keys.emplace(big_endian(&image[64], 4), address);
		} else if(is_type(header.data(), "DATA")) {
			if(length < MinimumDataLength) throw Error::InvalidFormat;
			const auto data = bytes_at(file_, position, MinimumDataLength);
			const uint32_t data_length = big_endian(&data[12], 4);
			next += data_length;

			const auto key = keys.find(big_endian(&data[24], 4));
			if(key != keys.end()) {
				const auto track = tracks_.find(key->second);
				if(track != tracks_.end()) {
					track->second.data_position = position + MinimumDataLength;
					track->second.data_length = data_length;
				}
			}
		} else if(!is_type(header.data(), "CAPS")) {
			static Log::Limiter limiter;
			if(limiter.allow()) {
				char type[5]{};
				for(int c = 0; c < 4; c++)
					type[c] = std::isprint(header[size_t(c)]) ? char(header[size_t(c)]) : '?';
				Log::info("Ignoring %s, starting at %llu of length %u", type, (unsigned long long)position, length);
			}
		}
		position = next;
	}

	// Neither a file too short to open with a "CAPS" record nor one that never describes its disk can be an image.
	if(!records || !has_info) throw Error::InvalidFormat;
}

bool IPF::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> IPF::get_track_at_position(Track::Address address) {
	const auto found = tracks_.find(address);
	if(found == tracks_.end() || !found->second.data_position || !found->second.block_count) return nullptr;
	const auto &description = found->second;

	static Log::Limiter damaged;
	const auto refuse = [&](const char *reason) -> std::unique_ptr<Track> {
		if(damaged.allow()) {
			Log::warning("IPF track %d side %d not read: %s", address.position.as_int(), address.head, reason);
		}
		return nullptr;
	};

	// Only the bytes the file holds; streams must lie wholly within them.
	const uint64_t file_size = uint64_t(file_.stats().st_size);
	if(description.data_length > MaximumDataArea) return refuse("its data area is too large");
	const uint64_t present = description.data_position < file_size
	                             ? std::min(description.data_length, file_size - description.data_position)
	                             : 0;
	std::vector<uint8_t> area;
	{
		std::lock_guard lock(file_.get_file_access_mutex());
		area = bytes_at(file_, description.data_position, size_t(present));
	}
	if(uint64_t(description.block_count) * BlockDescriptorSize > area.size())
		return refuse("its blocks run past its data");

	TrackBuilder builder(area);
	for(size_t block = 0; block < description.block_count && !builder.failed; block++) {
		const uint8_t *const descriptor = &area[block * BlockDescriptorSize];
		const auto cell = cell_length(description.density, block);
		const uint32_t gap_length = big_endian(descriptor + 4, 4);
		const uint32_t gap_stream = has_gap_streams_ ? big_endian(descriptor + 8, 4) : 0;
		const uint32_t flags = big_endian(descriptor + 20, 4);
		const uint32_t gap_value = big_endian(descriptor + 24, 4);
		const uint32_t data_stream = big_endian(descriptor + 28, 4);

		if(gap_stream) {
			builder.add_gap_stream(gap_stream, cell, gap_value);
		} else if(gap_length) {
			builder.add_generated_gap(gap_length, cell, gap_value);
		}
		if(data_stream && !builder.failed) builder.add_data_stream(data_stream, cell, flags & 4);
	}
	if(builder.failed) return refuse("its streams run past its data or hold more than a track");
	if(builder.segments.empty()) return nullptr;
	return std::make_unique<PCMTrack>(builder.segments);
}
