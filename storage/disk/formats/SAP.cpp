/*
 * Builds MFM tracks on request from the fixed-length sector records of an archive file. The
 * constructor checks the format byte and signature and settles the format, from which the sector
 * size, and so each record's offset, follows. A track request reads up to sixteen records under
 * the mutex, since seek and read share one file position, then unmasks, checks and encodes them
 * with the lock released.
 */
#include "storage/disk/formats/SAP.hpp"

#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "utility/CRC.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <vector>

using namespace Storage::Disk;

namespace {

constexpr std::string_view Signature = "SYSTEME D'ARCHIVAGE PUKALL S.A.P.";
constexpr long SAPHeaderLength = 66;
constexpr int SAPSectorsPerTrack = 16;
// Format byte, protection, track, sector; then the data; then the CRC.
constexpr size_t RecordHeader = 4;
constexpr size_t RecordTrailer = 2;
constexpr uint8_t DataMask = 0xb3;

// CRC-16/MCRF4XX: the CCITT polynomial taken least significant bit first, preset to 0xFFFF.
using SAPCRC = CRC::Generator<uint16_t, 0x8408, 0xffff, 0x0000, true>;

} // namespace

SAP::SAP(const std::string &file_name) : file_(file_name, FileHolder::FileMode::Read) {
	if(!S_ISREG(file_.stats().st_mode)) throw Error::InvalidFormat;
	const uint8_t format = file_.get8();
	if(file_.eof() || (format != 1 && format != 2)) throw Error::InvalidFormat;
	if(!file_.check_signature(Signature) || file_.eof()) throw Error::InvalidFormat;
	is_format_1_ = format == 1;
}

bool SAP::represents(const std::string &name) const {
	return std::filesystem::path(name) == std::filesystem::path(file_.name());
}

std::unique_ptr<Track> SAP::get_track_at_position(Track::Address address) {
	const size_t size = sector_size();
	const size_t record_length = RecordHeader + size + RecordTrailer;
	// Records are all one length within a format, so no index is needed: in format 1 a record is 4
	// + 256 + 2 = 262 bytes, and track 1 starts at 66 + 16 * 262 = 4258.
	const long track_offset =
	    SAPHeaderLength + long(address.position.as_int()) * SAPSectorsPerTrack * long(record_length);

	std::vector<std::vector<uint8_t>> records;
	{
		std::lock_guard lock(file_mutex_);
		if(file_.seek(track_offset, SEEK_SET)) {
			for(int sector = 0; sector < SAPSectorsPerTrack; sector++) {
				records.push_back(file_.read(record_length));
				if(records.back().size() < RecordHeader + size) break;
			}
		}
	}
	// With nothing read, one empty record still passes through the loop below, giving a lone
	// sector with track and sector numbers of 0xFF and no data.
	if(records.empty()) records.emplace_back();

	std::vector<Encodings::MFM::Sector> sectors;
	for(auto &record : records) {
		// Whatever the file lacks reads as 0xFF, as from an erased disk.
		const size_t present = record.size();
		record.resize(record_length, 0xff);

		auto &sector = sectors.emplace_back();
		sector.address = {record[2], 0, record[3]};
		sector.size = is_format_1_ ? 1 : 0;

		// A record cut short inside its data leaves the sector without a data field.
		if(present < RecordHeader + size) break;

		std::vector<uint8_t> data(record.begin() + RecordHeader, record.begin() + std::ptrdiff_t(RecordHeader + size));
		for(auto &byte : data)
			byte ^= DataMask;

		// The CRC covers the header bytes as stored but the data unmasked, so the XOR above must
		// come first.
		SAPCRC crc;
		crc.add(record.data(), RecordHeader);
		crc.add(data);
		const uint16_t stored = uint16_t((record[RecordHeader + size] << 8) | record[RecordHeader + size + 1]);

		sector.has_header_crc_error = crc.get_value() != stored;
		sector.has_data_crc_error = record[1] != 0;
		sector.samples.push_back(std::move(data));
	}

	return Encodings::MFM::TrackWithSectors(Encodings::MFM::Density::Double, sectors);
}
