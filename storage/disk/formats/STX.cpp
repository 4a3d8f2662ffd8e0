#include "storage/disk/formats/STX.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/SegmentParser.hpp"
#include "storage/disk/encodings/MFM/Shifter.hpp"
#include "storage/disk/formats/BudgetedSearch.hpp"
#include "storage/disk/formats/FileRange.hpp"
#include "storage/disk/formats/MFMSectorDump.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

using namespace Storage::Disk;

namespace {

constexpr size_t FileHeaderSize = 16;
constexpr size_t STXRecordHeaderSize = 16;
constexpr size_t DescriptorSize = 16;

// What one double-density track can hold, generously: no real image comes near these.
constexpr size_t STXMaximumRecords = 1024;
constexpr int STXMaximumSectors = 128;
constexpr int MaximumPlainSectors = 32;
constexpr size_t MaximumTrackImage = 16384;

// Bytes compared while finding one track's fields; a real track needs a small fraction of this.
constexpr uint64_t SearchBudget = uint64_t(1) << 24;

// Bit cell widths: 128 units is the nominal 2µs; a sector's timing word v gives v + 1.
constexpr uint32_t NormalWidth = 128;

// A double-density revolution is 100,000 cells; tracks shorter than 92,000 are padded to it.
constexpr size_t MinimumTrackCells = 92000;

namespace SectorFlag {
constexpr uint8_t Timed = 0x01;
constexpr uint8_t CRCError = 0x08;
constexpr uint8_t RecordNotFound = 0x10;
constexpr uint8_t Deleted = 0x20;
constexpr uint8_t Fuzzy = 0x80;
} // namespace SectorFlag

namespace TrackFlag {
constexpr uint16_t Descriptors = 0x01;
constexpr uint16_t TrackImage = 0x40;
constexpr uint16_t SyncOffset = 0x80;
} // namespace TrackFlag

struct SectorRecord {
	uint32_t data_offset = 0;
	uint16_t bit_position = 0;
	uint8_t id[6]{}; // Track, side, sector, size code, CRC high, CRC low: as read.
	uint8_t flags = 0;

	std::vector<uint8_t> data;
	std::vector<uint8_t> fuzzy_mask; // Empty, or one byte per data byte.
	std::vector<uint16_t> timing;    // Empty, or one word per 16 data bytes.

	size_t size() const { return size_t(128) << (id[3] & 3); }
};

// MARK: - Finding fields in a track image.

// A byte pattern as a controller would find it: runs of bytes, each preceded by `count` marks.
struct Run {
	size_t count = 1;
	std::vector<uint8_t> bytes;
};

// The bytes MFM-encoded as ordinary data and read back through a controller's shifter, which finds syncs
// wherever the cells happen to look like one (0x5224 does occur inside ordinary MFM data); a sync and the
// token after it split the pattern.
std::vector<Run> pattern_of(const std::vector<uint8_t> &bytes) {
	BitString cells;
	Storage::Encodings::MFM::GetMFMEncoder(cells)->add_bytes(bytes.data(), bytes.size());

	// Most often the bytes hold nothing that reads as a sync, and come back as they went in.
	std::vector<Run> runs(1);
	if(!Storage::Encodings::MFM::has_marks(cells, true)) {
		runs[0].bytes = bytes;
		return runs;
	}

	using Shifter = Storage::Encodings::MFM::Shifter;
	bool skip_next = false;
	for(const auto &[token, byte] : Storage::Encodings::MFM::tokens_from_bits(cells, true)) {
		if(skip_next) {
			skip_next = false;
			continue;
		}
		if(token != Shifter::Byte) {
			if(runs.back().bytes.empty()) {
				++runs.back().count;
			} else {
				runs.emplace_back();
			}
			skip_next = true;
			continue;
		}
		runs.back().bytes.push_back(byte);
	}
	return runs;
}

class FieldFinder {
public:
	explicit FieldFinder(const std::vector<uint8_t> &image) : image_(image) {}

	// Where the pattern first occurs at or after `start`, each run at most five bytes per mark after
	// the one before; the image's end when it doesn't, or once the search budget is spent.
	size_t find(size_t start, const std::vector<Run> &runs) {
		const size_t end = image_.size();
		size_t from = start;
		while(true) {
			const auto first = occurrence(from, runs[0].bytes);
			if(!first) return end;

			size_t previous_end = *first + runs[0].bytes.size();
			bool too_far = false;
			for(size_t index = 1; index < runs.size(); index++) {
				const auto next = occurrence(previous_end, runs[index].bytes);
				if(!next) return end;
				if(*next - previous_end > 5 * runs[index].count) {
					too_far = true;
					break;
				}
				previous_end = *next + runs[index].bytes.size();
			}
			if(!too_far) return *first;

			// Starting again one byte on finds the same first run until past it.
			from = *first + 1;
		}
	}

	// The first A1 A1 at or after `start`, or the image's end.
	size_t find_sync_pair(size_t start) { return occurrence(start, {0xa1, 0xa1}).value_or(image_.size()); }

private:
	std::optional<size_t> occurrence(size_t from, const std::vector<uint8_t> &bytes) {
		return search_.occurrence(from, bytes);
	}

	const std::vector<uint8_t> &image_;
	BudgetedSearch search_{image_, SearchBudget};
};

struct Field {
	enum class Type { ID, Data } type;
	size_t position; // In the track image.
	const SectorRecord *sector;
};

// Each sector's ID and data fields located in the track image, in the order found.
std::vector<Field> locate_fields(const std::vector<uint8_t> &image, const std::vector<SectorRecord> &sectors) {
	FieldFinder finder(image);
	std::vector<Field> fields;
	const size_t end = image.size();
	size_t search = 0;
	for(const auto &sector : sectors) {
		size_t id =
		    finder.find(search, pattern_of({0xa1, 0xa1, 0xfe, sector.id[0], sector.id[1], sector.id[2], sector.id[3]}));
		if(id == end && search + 2 <= end) id = finder.find_sync_pair(search);
		if(id < end) {
			fields.push_back({Field::Type::ID, id, &sector});
			search = id + 6;
		}
		if(sector.flags & SectorFlag::RecordNotFound) continue;

		std::vector<uint8_t> mark = {0xa1, 0xa1, 0xfb};
		mark.insert(mark.end(), sector.data.begin(), sector.data.end());
		size_t data = finder.find(search, pattern_of(mark));
		if(data == end) data = finder.find_sync_pair(search);
		if(data == end) data = std::min(end, size_t(sector.bit_position / 16));
		fields.push_back({Field::Type::Data, data, &sector});
		search = data + sector.size();
	}
	return fields;
}

// For a track of sector headers with no track image: a plain one made up around them, each sector's ID
// field where its recorded position puts it over a background of 0x4E, with the usual gaps and syncs.
std::vector<uint8_t> image_around(const std::vector<SectorRecord> &sectors, std::vector<Field> &fields) {
	std::vector<uint8_t> image;
	const auto add_mark = [&](Field::Type type, const SectorRecord &sector, uint8_t mark, size_t field_length) {
		image.resize(image.size() + 12, 0x00);
		fields.push_back({type, image.size(), &sector});
		image.insert(image.end(), {0xa1, 0xa1, mark});
		image.resize(image.size() + field_length, 0x4e);
	};
	for(const auto &sector : sectors) {
		image.resize(std::max(image.size() + 16, size_t(sector.bit_position / 16)) - 12, 0x4e);
		add_mark(Field::Type::ID, sector, 0xfe, 6);
		if(sector.flags & SectorFlag::RecordNotFound) continue;
		image.resize(image.size() + 22, 0x4e);
		add_mark(Field::Type::Data, sector, 0xfb, sector.size() + 2);
	}
	return image;
}

// MARK: - Recording.

// MFM cells in segments of one bit width each; a change of width starts a new segment.
class SegmentWriter {
public:
	SegmentWriter() : encoder_(Storage::Encodings::MFM::GetMFMEncoder(segments_.emplace_back().data)) {
		segments_.back().length_of_a_bit = Storage::Time(NormalWidth, 1);
		encoder_->set_target(&segments_.back().data, &segments_.back().fuzzy_mask);
	}

	void set_width(uint32_t width) {
		auto &current = segments_.back();
		if(current.length_of_a_bit.length == width) return;
		if(!current.data.empty()) {
			segments_.emplace_back();
			encoder_->set_target(&segments_.back().data, &segments_.back().fuzzy_mask);
		}
		segments_.back().length_of_a_bit = Storage::Time(width, 1);
	}

	Storage::Encodings::MFM::Encoder &encoder() { return *encoder_; }

	void add_bytes(const std::vector<uint8_t> &bytes, size_t begin, size_t end) {
		end = std::min(end, bytes.size());
		if(begin < end) encoder_->add_bytes(bytes.data() + begin, end - begin);
	}

	size_t cells() const {
		size_t total = 0;
		for(const auto &segment : segments_)
			total += segment.data.size();
		return total;
	}

	std::unique_ptr<Track> track() {
		for(auto &segment : segments_) {
			if(!segment.fuzzy_mask.empty()) segment.fuzzy_mask.resize(segment.data.size(), false);
		}
		return std::make_unique<PCMTrack>(segments_);
	}

private:
	std::vector<PCMSegment> segments_;
	std::unique_ptr<Storage::Encodings::MFM::Encoder> encoder_;
};

std::unique_ptr<Track> record(const std::vector<uint8_t> &image, const std::vector<Field> &fields,
                              size_t track_length) {
	SegmentWriter writer;
	auto &encoder = writer.encoder();
	size_t copy = 0;
	for(size_t index = 0; index < fields.size(); index++) {
		const auto &field = fields[index];
		const auto &sector = *field.sector;

		writer.set_width(NormalWidth);
		writer.add_bytes(image, copy, field.position);
		copy = std::max(copy, field.position);

		// The image's own A1 A1 and mark byte give way to a real mark.
		if(field.type == Field::Type::ID) {
			encoder.add_ID_address_mark();
		} else if(sector.flags & SectorFlag::Deleted) {
			encoder.add_deleted_data_address_mark();
		} else {
			encoder.add_data_address_mark();
		}
		copy += 3;

		// A field never runs into the next one found.
		size_t length = field.type == Field::Type::ID ? 6 : sector.size() + 2;
		if(index + 1 < fields.size()) {
			const size_t next = fields[index + 1].position;
			length = std::min(length, next > copy ? next - copy : 0);
		}

		if(field.type == Field::Type::ID) {
			encoder.add_bytes(sector.id, length);
		} else {
			const size_t bytes = std::min(length, sector.size());
			if(sector.timing.empty() && sector.fuzzy_mask.empty()) {
				encoder.add_bytes(sector.data.data(), bytes);
			} else {
				for(size_t byte = 0; byte < bytes; byte++) {
					if(!sector.timing.empty()) writer.set_width(uint32_t(sector.timing[byte / 16]) + 1);
					encoder.add_byte(sector.data[byte], sector.fuzzy_mask.empty() ? 0 : sector.fuzzy_mask[byte]);
				}
			}
			if(length % 128) {
				writer.set_width(NormalWidth);
				encoder.add_crc(sector.flags & SectorFlag::CRCError);
			}
		}
		copy += length;
	}

	writer.set_width(NormalWidth);
	writer.add_bytes(image, copy, image.size());

	// Each gap byte is sixteen cells.
	const size_t wanted = std::max(track_length * 16, MinimumTrackCells);
	const size_t cells = writer.cells();
	if(cells < wanted) encoder.add_bytes((wanted - cells + 15) / 16, 0x4e);
	return writer.track();
}

} // namespace

STX::STX(const std::string &file_name) : file_(file_name) {
	const auto header = bytes_at(file_, 0, FileHeaderSize);
	if(header[0] != 'R' || header[1] != 'S' || header[2] != 'Y' || header[3] != 0 ||
	   little_endian(&header[4], 2) != 3) {
		throw Error::InvalidFormat;
	}
	has_timing_words_ = header[11] == 2;

	const uint64_t file_size = uint64_t(file_.stats().st_size);
	uint64_t offset = FileHeaderSize;
	size_t records = 0;
	while(records < STXMaximumRecords && offset + STXRecordHeaderSize <= file_size) {
		const auto record = bytes_at(file_, offset, STXRecordHeaderSize);
		const uint32_t size = little_endian(&record[0], 4);
		if(size < STXRecordHeaderSize) break;

		const uint8_t track_byte = record[14];
		track_offsets_[track_byte] = offset;
		highest_track_ = std::max(highest_track_, track_byte & 0x7f);
		if(track_byte & 0x80) head_count_ = 2;

		offset += size;
		++records;
	}
	if(!records) throw Error::InvalidFormat;
}

bool STX::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> STX::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head < 0 || address.head > 1 || track < 0 || track > 127) return nullptr;
	const uint64_t offset = track_offsets_[size_t(address.head * 128 + track)];
	if(!offset) return nullptr;

	static Log::Limiter oversized;
	std::lock_guard lock(file_.get_file_access_mutex());
	const auto header = bytes_at(file_, offset, STXRecordHeaderSize);
	const uint32_t fuzzy_bytes = little_endian(&header[4], 4);
	const int sector_count = int(little_endian(&header[8], 2));
	const uint16_t track_flags = uint16_t(little_endian(&header[10], 2));
	const size_t track_length = little_endian(&header[12], 2);
	uint64_t position = offset + STXRecordHeaderSize;

	// Plain sectors only: a standard track of 512-byte sectors numbered from 1.
	if(!(track_flags & TrackFlag::Descriptors)) {
		if(sector_count > MaximumPlainSectors) {
			if(oversized.allow()) Log::warning("STX track of %d sectors ignored", sector_count);
			return nullptr;
		}
		const auto sectors = bytes_at(file_, position, size_t(sector_count) * 512);
		return track_from_sectors(sectors.data(), sector_count, uint8_t(track), uint8_t(address.head), 1, 2,
		                          Storage::Encodings::MFM::Density::Double, 1);
	}

	if(sector_count > STXMaximumSectors) {
		if(oversized.allow()) Log::warning("STX track of %d sector headers ignored", sector_count);
		return nullptr;
	}
	std::vector<SectorRecord> sectors(static_cast<size_t>(sector_count));
	const auto descriptors = bytes_at(file_, position, sectors.size() * DescriptorSize);
	for(size_t index = 0; index < sectors.size(); index++) {
		const uint8_t *const descriptor = &descriptors[index * DescriptorSize];
		auto &sector = sectors[index];
		sector.data_offset = little_endian(descriptor, 4);
		sector.bit_position = uint16_t(little_endian(descriptor + 4, 2));
		std::copy_n(descriptor + 8, 6, sector.id);
		sector.flags = descriptor[14];
	}
	position += sectors.size() * DescriptorSize;

	// Fuzzy masks, for as many sectors as the fuzzy bytes cover.
	uint64_t fuzzy_taken = 0;
	for(auto &sector : sectors) {
		if(!(sector.flags & SectorFlag::Fuzzy)) continue;
		if(fuzzy_taken + sector.size() > fuzzy_bytes) break;
		sector.fuzzy_mask = bytes_at(file_, position + fuzzy_taken, sector.size());
		fuzzy_taken += sector.size();
	}
	position += fuzzy_bytes;

	// The track data area: the track image, if any, and every sector's data.
	const uint64_t data_area = position;
	std::vector<uint8_t> image;
	bool has_image = false;
	uint64_t furthest = data_area;
	if(track_flags & TrackFlag::TrackImage) {
		if(track_flags & TrackFlag::SyncOffset) position += 2;
		const size_t image_size = little_endian(bytes_at(file_, position, 2).data(), 2);
		if(image_size > MaximumTrackImage) {
			if(oversized.allow()) Log::warning("STX track image of %zu bytes ignored", image_size);
			return nullptr;
		}
		image = bytes_at(file_, position + 2, image_size);
		has_image = true;
		furthest = position + 2 + image_size;
	}
	for(auto &sector : sectors) {
		if(sector.flags & SectorFlag::RecordNotFound) continue;
		sector.data = bytes_at(file_, data_area + sector.data_offset, sector.size());
		furthest = std::max(furthest, data_area + sector.data_offset + sector.size());
	}

	// Timing, stored after four bytes past the furthest data, or the usual variation made up.
	position = furthest + 4;
	for(auto &sector : sectors) {
		if(!(sector.flags & SectorFlag::Timed)) continue;
		const size_t entries = sector.size() / 16;
		if(has_timing_words_) {
			const auto words = bytes_at(file_, position, entries * 2);
			for(size_t entry = 0; entry < entries; entry++) {
				sector.timing.push_back(uint16_t(big_endian(&words[entry * 2], 2)));
			}
			position += entries * 2;
		} else {
			constexpr uint16_t quarters[] = {127, 133, 121, 127};
			for(size_t entry = 0; entry < entries; entry++)
				sector.timing.push_back(quarters[entry * 4 / entries]);
		}
	}

	std::stable_sort(sectors.begin(), sectors.end(), [](const SectorRecord &lhs, const SectorRecord &rhs) {
		return lhs.bit_position < rhs.bit_position;
	});

	if(sectors.empty()) {
		if(!has_image) return nullptr;
		PCMSegment segment;
		Storage::Encodings::MFM::GetMFMEncoder(segment.data)->add_bytes(image.data(), image.size());
		return std::make_unique<PCMTrack>(segment);
	}

	std::vector<Field> fields;
	if(has_image) {
		fields = locate_fields(image, sectors);
	} else {
		image = image_around(sectors, fields);
	}
	return record(image, fields, track_length);
}
