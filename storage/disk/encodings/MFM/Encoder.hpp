#pragma once

#include "utility/CRC.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace Storage::Encodings::MFM {

// Appends the raw cells of FM or MFM bytes, marks and CRCs to a bit vector, clock cell first and
// most significant bit first, with an optional parallel vector that marks cells that read randomly.
// The encoder owns neither vector.
class Encoder {
public:
	Encoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target);
	virtual ~Encoder() = default;

	virtual void set_target(std::vector<bool> *target, std::vector<bool> *fuzzy_target);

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

	// Several copies of one byte.
	void add_bytes(size_t count, uint8_t value) {
		while(count--) add_byte(value);
	}

protected:
	CRC::CCITT crc_generator_;

private:
	std::vector<bool> *target_;
	std::vector<bool> *fuzzy_target_;
};

std::unique_ptr<Encoder> GetMFMEncoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target = nullptr);
std::unique_ptr<Encoder> GetFMEncoder(std::vector<bool> &target, std::vector<bool> *fuzzy_target = nullptr);

}  // namespace Storage::Encodings::MFM
