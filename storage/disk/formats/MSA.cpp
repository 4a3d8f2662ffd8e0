#include "storage/disk/formats/MSA.hpp"

#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "storage/disk/formats/MFMSectorDump.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <filesystem>

using namespace Storage::Disk;
using Storage::Encodings::MFM::Density;

namespace {

constexpr uint8_t RunMarker = 0xe5;
constexpr size_t MSAHeaderSize = 10;

// No MFM track carries more than 36 sectors of 512 bytes (an extra-density disk); track numbers are the
// eight bits of an ID field.
constexpr int MSAMaximumSectorsPerTrack = 36;
constexpr int MSAMaximumTrack = 255;
// So no image is longer than its header and a record of every track of both sides, each as long as its
// 16-bit length can say.
constexpr uintmax_t LargestMSAImage = MSAHeaderSize + uintmax_t(MSAMaximumTrack + 1) * 2 * (2 + 0xffff);

// Recorded at double density unless the sectors can't fit there: a high-density ST disk's 18 sectors
// would otherwise be cut off.
Density density_for(int sectors_per_track) { return sectors_per_track * 512 < 6912 ? Density::Double : Density::High; }

} // namespace

bool MSA::expand(const uint8_t *input, size_t length, size_t size, uint8_t *output) {
	size_t consumed = 0, produced = 0;
	while(consumed < length) {
		if(input[consumed] != RunMarker) {
			if(produced == size) return false;
			if(output) output[produced] = input[consumed];
			++produced;
			++consumed;
			continue;
		}

		if(length - consumed < 4) return false;
		const uint8_t value = input[consumed + 1];
		const size_t count = size_t(input[consumed + 2] << 8) | input[consumed + 3];
		if(count > size - produced) return false;
		if(output) std::fill_n(output + produced, count, value);
		produced += count;
		consumed += 4;
	}
	return produced == size;
}

std::vector<uint8_t> MSA::compress(const std::vector<uint8_t> &track) {
	std::vector<uint8_t> packed;
	for(size_t index = 0; index < track.size() && packed.size() < track.size();) {
		const uint8_t value = track[index];
		size_t run = 1;
		while(index + run < track.size() && track[index + run] == value && run < 0xffff)
			++run;

		// A literal 0xE5 can only be stored as a run; other runs pay once longer than their four bytes.
		if(run >= 4 || value == RunMarker) {
			packed.insert(packed.end(), {RunMarker, value, uint8_t(run >> 8), uint8_t(run)});
			index += run;
		} else {
			packed.push_back(value);
			++index;
		}
	}

	// A record exactly the plain length is taken as plain, so packing must save at least a byte.
	return packed.size() < track.size() ? packed : track;
}

MSA::MSA(const std::string &file_name) : file_name_(file_name), file_(std::make_unique<FileHolder>(file_name)) {
	if(!file_->check_signature("\x0e\x0f")) throw Error::InvalidFormat;
	refuse_larger_than(LargestMSAImage, uintmax_t(file_->stats().st_size), "MSA image", true);
	sectors_per_track_ = file_->get_be<uint16_t>();
	const int sides = file_->get_be<uint16_t>();
	first_track_ = file_->get_be<uint16_t>();
	last_track_ = file_->get_be<uint16_t>();
	if(file_->eof()) throw Error::InvalidFormat;

	if(sectors_per_track_ < 1 || sectors_per_track_ > MSAMaximumSectorsPerTrack) throw Error::InvalidFormat;
	if(sides > 1 || first_track_ > last_track_ || last_track_ > MSAMaximumTrack) throw Error::InvalidFormat;
	head_count_ = sides + 1;

	index_records();
	is_read_only_ = !may_write_back(file_name_, file_->get_is_known_read_only());
}

void MSA::index_records() {
	const size_t expected = size_t(last_track_ - first_track_ + 1) * size_t(head_count_);
	std::vector<Record> records;
	records.reserve(expected);

	file_->seek(long(MSAHeaderSize), SEEK_SET);
	std::vector<uint8_t> bytes;
	while(true) {
		const long start = file_->tell();
		const uint16_t length = file_->get_be<uint16_t>();
		if(file_->eof()) break;
		if(records.size() == expected) throw Error::InvalidFormat;

		// A plain track may be cut short by the end of the file (the rest reads as zero); a compressed
		// one must be whole.
		bytes.resize(length);
		const size_t read = file_->read(bytes.data(), length);
		if(length != track_size() && (read != length || !expand(bytes.data(), length, track_size(), nullptr))) {
			throw Error::InvalidFormat;
		}
		records.push_back({start + 2, length});
	}
	if(records.size() != expected) throw Error::InvalidFormat;
	records_ = std::move(records);
}

bool MSA::get_is_read_only() {
	std::lock_guard lock(file_mutex_);
	return first_track_ != 0 || is_read_only_;
}

bool MSA::represents(const std::string &file_name) const {
	return std::filesystem::path(file_name) == std::filesystem::path(file_name_);
}

std::optional<std::vector<uint8_t>> MSA::read_track(size_t index) {
	std::lock_guard lock(file_mutex_);
	if(index >= records_.size()) return std::nullopt;
	const auto &record = records_[index];
	if(!file_->seek(record.offset, SEEK_SET)) return std::nullopt;
	std::vector<uint8_t> stored = file_->read(record.length);

	if(record.length == track_size()) {
		stored.resize(track_size(), 0);
		return stored;
	}
	std::vector<uint8_t> track(track_size());
	if(!expand(stored.data(), stored.size(), track.size(), track.data())) return std::nullopt;
	return track;
}

std::unique_ptr<Track> MSA::get_track_at_position(Track::Address address) {
	const int track = address.position.as_int();
	if(address.head < 0 || address.head >= head_count_ || track < first_track_ || track > last_track_) return nullptr;

	const auto contents = read_track(size_t(track - first_track_) * size_t(head_count_) + size_t(address.head));
	if(!contents) return nullptr;
	return track_from_sectors(contents->data(), sectors_per_track_, uint8_t(track), uint8_t(address.head), 1, 2,
	                          density_for(sectors_per_track_), 1);
}

void MSA::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	if(tracks.empty() || first_track_ != 0) return;

	// Decode the written tracks first: sectors 1 to n of 512 bytes each, as a controller reads them back.
	// Sectors the machine didn't write, or wrote in another size, come back erased.
	const Density density = density_for(sectors_per_track_);
	std::map<size_t, std::vector<uint8_t>> written;
	for(const auto &[address, track] : tracks) {
		const int position = address.position.as_int();
		if(!track || address.head < 0 || address.head >= head_count_ || position > last_track_) continue;

		std::vector<uint8_t> contents(track_size(), 0xff);
		const auto cells = serialise_track(*track, Storage::Time(1, density == Density::Double ? 100000 : 200000));
		for(const auto &[offset, sector] : Storage::Encodings::MFM::sectors_from_segment(cells, true)) {
			const int index = sector.address.sector - 1;
			if(index < 0 || index >= sectors_per_track_ || sector.size != 2 || sector.samples.empty()) continue;
			const auto &data = sector.samples[0];
			std::copy_n(data.begin(), std::min<size_t>(data.size(), 512), contents.begin() + index * 512);
		}
		written[size_t(position) * size_t(head_count_) + size_t(address.head)] = std::move(contents);
	}
	if(written.empty()) return;

	// Then the new file: the header as it was, each written track packed anew and every other record
	// copied as it stands. Reads go on from the old file until the new one is in place.
	std::vector<uint8_t> image(MSAHeaderSize);
	std::vector<Record> records;
	{
		std::lock_guard lock(file_mutex_);
		file_->seek(0, SEEK_SET);
		file_->read(image.data(), MSAHeaderSize);
		records.reserve(records_.size());
		for(size_t index = 0; index < records_.size(); index++) {
			std::vector<uint8_t> record;
			const auto change = written.find(index);
			if(change != written.end()) {
				record = compress(change->second);
			} else {
				file_->seek(records_[index].offset, SEEK_SET);
				record = file_->read(records_[index].length);
				if(records_[index].length == track_size()) record.resize(track_size(), 0);
			}
			image.push_back(uint8_t(record.size() >> 8));
			image.push_back(uint8_t(record.size()));
			records.push_back({long(image.size()), uint16_t(record.size())});
			image.insert(image.end(), record.begin(), record.end());
		}
	}

	replace_file(file_name_, image);

	try {
		auto reopened = std::make_unique<FileHolder>(file_name_);
		std::lock_guard lock(file_mutex_);
		file_ = std::move(reopened);
		records_ = std::move(records);
	} catch(...) {
		// The old handle still reads the file as it was; the disk's own cache holds what was written.
		static Log::Limiter limiter;
		if(limiter.allow()) Log::error("Reopening %s after writing it failed", file_name_.c_str());
	}
}
