#pragma once

#include "storage/disk/Track.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/MFM/Shifter.hpp"
#include "utility/CRC.hpp"

#include <cstdint>
#include <optional>
#include <vector>

// The ID and data fields of one revolution of an MFM track, with whether each field's CRC holds: what
// a controller reading the whole track would see.
namespace TrackFields {

struct Field {
	uint8_t track = 0, side = 0, sector = 0, size = 0;
	bool id_crc_ok = false;
	std::optional<std::vector<uint8_t>> data; // When a data field follows the ID.
	bool data_crc_ok = false;
};

inline std::vector<Field> mfm_fields(const Storage::Disk::Track &track) {
	const auto segment = Storage::Disk::serialise_track(track, Storage::Time(1, 100000));
	CRC::CCITT crc;
	Storage::Encodings::MFM::Shifter shifter(&crc);
	shifter.set_is_mfm(true);

	std::vector<Field> fields;
	enum class Reading { Nothing, ID, Data } reading = Reading::Nothing;
	std::vector<uint8_t> bytes;
	size_t wanted = 0;
	for(const bool bit : segment.data) {
		shifter.add_input_bit(bit);
		const auto token = shifter.get_token();
		if(reading == Reading::Nothing) {
			if(token == shifter.ID) {
				reading = Reading::ID;
				wanted = 6;
			} else if(token == shifter.Data && !fields.empty() && !fields.back().data) {
				reading = Reading::Data;
				wanted = (size_t(128) << (fields.back().size & 7)) + 2;
			} else {
				continue;
			}
			bytes.clear();
			shifter.set_should_obey_syncs(false);
			continue;
		}
		if(token != shifter.Byte) continue;
		bytes.push_back(shifter.get_byte());
		if(bytes.size() < wanted) continue;

		if(reading == Reading::ID) {
			fields.push_back({bytes[0], bytes[1], bytes[2], bytes[3], crc.get_value() == 0, std::nullopt, false});
		} else {
			fields.back().data = std::vector<uint8_t>(bytes.begin(), bytes.end() - 2);
			fields.back().data_crc_ok = crc.get_value() == 0;
		}
		reading = Reading::Nothing;
		shifter.set_should_obey_syncs(true);
	}
	return fields;
}

} // namespace TrackFields
