#pragma once

#include <cstdint>
#include <vector>

namespace Storage::Encodings::MFM {

enum class Density {
	Single = 0, // FM.
	Double = 1, // MFM.
	High = 2,   // MFM at twice the bit rate.
};

// One sector of an FM or MFM track, as found on the disk or as an image format supplies it.
struct Sector {
	// The values of the ID field, not the physical position.
	struct Address {
		uint8_t track = 0, side = 0, sector = 0;
	} address;

	// The size code of the ID field; the data field holds 128 << size bytes.
	uint8_t size = 0;

	// One or more readings of the data field; several for a sector that reads differently on each pass,
	// all the length of the first. Empty for a sector with an ID field but no data.
	std::vector<std::vector<uint8_t>> samples;

	bool has_data_crc_error = false;
	bool has_header_crc_error = false;
	bool is_deleted = false;
};

} // namespace Storage::Encodings::MFM
