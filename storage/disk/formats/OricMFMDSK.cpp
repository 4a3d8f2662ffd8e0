#include "storage/disk/formats/OricMFMDSK.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Constants.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/formats/FileReplacement.hpp"
#include "utility/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

using namespace Storage::Disk;

namespace {

constexpr long OricHeaderLength = 256;
constexpr size_t RecordLength = 6400;
// One revolution of a 250 kbps MFM track at 300 rpm.
constexpr size_t RevolutionBytes = 6250;
constexpr int OricMaximumTracks = 255;
// The header and a record of every track the header can list, on both sides.
constexpr uintmax_t LargestOricImage = OricHeaderLength + uintmax_t(2 * OricMaximumTracks) * RecordLength;

// The bytes a controller reads as sync marks, each missing one clock bit.
constexpr uint8_t A1Sync = 0xa1;
constexpr uint8_t C2Sync = 0xc2;
constexpr uint8_t IDMark = 0xfe;
constexpr uint8_t DataMark = 0xfb;
constexpr uint8_t DeletedDataMark = 0xf8;
// Track, side, sector, size code, and two CRC bytes.
constexpr size_t IDFieldBytes = 6;

} // namespace

OricMFMDSK::OricMFMDSK(const std::string &file_name, std::shared_ptr<WriteClaim> claim)
    : file_(std::make_unique<FileHolder>(file_name)), file_name_(file_name), claim_(std::move(claim)) {
	if(!S_ISREG(file_->stats().st_mode) || file_->stats().st_size < OricHeaderLength) throw Error::InvalidFormat;
	if(!file_->check_signature("MFM_DISK")) throw Error::InvalidFormat;
	refuse_larger_than(LargestOricImage, uintmax_t(file_->stats().st_size), "Oric MFM disk image", true);

	const uint32_t heads = file_->get_le<uint32_t>();
	const uint32_t tracks = file_->get_le<uint32_t>();
	const uint32_t geometry = file_->get_le<uint32_t>();
	if(heads < 1 || heads > 2 || tracks < 1 || tracks > OricMaximumTracks) throw Error::InvalidFormat;
	if(geometry != 1 && geometry != 2) throw Error::InvalidFormat;

	head_count_ = int(heads);
	track_count_ = int(tracks);
	sides_interleaved_ = geometry == 2;
	is_read_only_ = !may_write_back(file_name_, file_->get_is_known_read_only());
}

bool OricMFMDSK::get_is_read_only() { return is_read_only_; }

bool OricMFMDSK::represents(const std::string &name) const {
	return std::filesystem::path(name) == std::filesystem::path(file_name_);
}

long OricMFMDSK::record_offset(Track::Address address) const {
	const int track = address.position.as_int();
	const int record = sides_interleaved_ ? track * head_count_ + address.head : address.head * track_count_ + track;
	return OricHeaderLength + long(record) * long(RecordLength);
}

std::unique_ptr<Track> OricMFMDSK::get_track_at_position(Track::Address address) {
	// Past the last track, or on a side the disk doesn't have, another track's record would be read.
	if(address.head >= head_count_ || address.position.as_int() >= track_count_) return nullptr;

	std::vector<uint8_t> record;
	{
		std::lock_guard lock(file_mutex_);
		if(file_->seek(record_offset(address), SEEK_SET)) record = file_->read(RecordLength);
	}
	// A record the file doesn't reach holds no track; one it cuts short is completed with gap bytes.
	if(record.empty()) return nullptr;
	if(record.size() < RevolutionBytes) record.resize(RevolutionBytes, 0x4e);

	BitString bits;
	bits.reserve(RecordLength * 16);
	const auto encoder = Storage::Encodings::MFM::GetMFMEncoder(bits);

	size_t end = RevolutionBytes;
	uint8_t size_code = 0;
	bool after_sync = false;
	for(size_t index = 0; index < end; index++) {
		const uint8_t byte = record[index];
		if(byte == A1Sync) {
			encoder->output_short(Storage::Encodings::MFM::MFMSync);
			after_sync = true;
			continue;
		}
		if(byte == C2Sync) {
			encoder->output_short(Storage::Encodings::MFM::MFMIndexSync);
			continue;
		}

		encoder->add_byte(byte);
		if(after_sync && byte == IDMark) {
			// An ID's bytes are never marks, even those that read as one.
			const size_t last = std::min(index + IDFieldBytes, end - 1);
			if(index + 4 <= last) size_code = record[index + 4];
			if(index < last) encoder->add_bytes(&record[index + 1], last - index);
			index = std::max(index, last);
		} else if(after_sync && (byte == DataMark || byte == DeletedDataMark)) {
			// 128 << size, plus the CRC, reckoned in 32 bits as a controller's counter would be; a
			// size that makes that negative isn't a data field.
			const int32_t length = int32_t(uint32_t(128) << (size_code & 31)) + 2;
			if(length > 0) {
				// A data field that runs past the revolution is completed from the rest of the record.
				const size_t last = std::min(index + size_t(length), record.size() - 1);
				end = std::max(end, last + 1);
				if(index < last) encoder->add_bytes(&record[index + 1], last - index);
				index = std::max(index, last);
			}
		}
		after_sync = false;
	}

	return std::make_unique<PCMTrack>(PCMSegment(Time(1, 1), std::move(bits)));
}

namespace {

// The bytes a controller reads from one revolution of cells, framed from the index hole and reframed
// by every 0xA1 sync outside a field. A 0xC2 index sync is read only where the framing already puts a
// byte: its pattern also turns up, one byte too early, where a run of zero bytes meets an 0xA1 sync, and
// reframing there would lose the sync and, over a few write-backs of the same track, the marks after it.
std::vector<uint8_t> record_bytes(const BitString &cells) {
	std::vector<uint8_t> bytes;
	uint16_t shift_register = 0;
	int cells_in_byte = 0;
	bool after_sync = false;
	uint8_t size_code = 0;
	// Bytes of an ID or data field still to come, during which no sync is looked for.
	size_t field_bytes = 0;
	bool in_id = false;

	for(size_t cell = 0; cell < cells.size();) {
		if(field_bytes && !cells_in_byte && cells.size() - cell >= 16) {
			// Inside a field, with a byte about to begin: no sync is looked for until the byte is done, so
			// its sixteen cells are taken at once.
			shift_register = uint16_t(cells.bits_at(cell, 16));
			cell += 16;
			cells_in_byte = 16;
		} else {
			shift_register = uint16_t((shift_register << 1) | (cells.test(cell) ? 1 : 0));
			++cell;
			++cells_in_byte;
			if(!field_bytes && shift_register == Storage::Encodings::MFM::MFMSync) {
				bytes.push_back(A1Sync);
				cells_in_byte = 0;
				after_sync = true;
			}
			if(cells_in_byte < 16) {
				if(bytes.size() == RecordLength) break;
				continue;
			}
		}
		cells_in_byte = 0;

		const uint8_t byte = Storage::Encodings::MFM::gather_bits(shift_register);
		bytes.push_back(byte);
		if(bytes.size() == RecordLength) break;

		if(field_bytes) {
			--field_bytes;
			if(in_id && field_bytes == IDFieldBytes - 4) size_code = byte;
			continue;
		}
		if(after_sync && byte == IDMark) {
			in_id = true;
			field_bytes = IDFieldBytes;
		} else if(after_sync && (byte == DataMark || byte == DeletedDataMark)) {
			// The data only; its CRC is read with syncs looked for again, as the ID's is not.
			in_id = false;
			field_bytes = size_t(128) << std::min(size_code, Storage::Encodings::MFM::MaximumRecordedSizeCode);
		}
		if(byte != C2Sync) after_sync = false;
	}
	return bytes;
}

} // namespace

void OricMFMDSK::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	// Decode everything before touching the file system.
	std::vector<FilePatch> patches;
	bool fits = false;
	for(const auto &[address, track] : tracks) {
		// The head can step past the last track; the file has no record for what is written there.
		if(!track || address.head >= head_count_ || address.position.as_int() >= track_count_) continue;

		auto bytes = record_bytes(serialise_track(*track, Time(1, 100000)).data);
		for(size_t index = 1; index < bytes.size() && !fits; index++) {
			fits = bytes[index - 1] == A1Sync && bytes[index] == IDMark;
		}
		patches.push_back({uint64_t(record_offset(address)), std::move(bytes)});
	}
	if(patches.empty()) return;
	if(claim_ && !claim_->allow(this, fits)) {
		throw std::runtime_error(file_name_ + " is held by another reading of it; tracks not written");
	}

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
