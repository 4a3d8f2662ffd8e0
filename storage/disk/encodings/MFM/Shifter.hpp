#pragma once

#include "storage/disk/encodings/MFM/Constants.hpp"
#include "utility/CRC.hpp"

#include <cstdint>
#include <memory>

namespace Storage::Encodings::MFM {

// The deserialiser of an FM/MFM floppy controller: raw cells shift in one at a time; marks and syncs
// are recognised as they complete, and every sixteen cells after the last of them make a byte. The
// CRC register is preset on each mark and takes every byte, so after a field and its two CRC bytes
// it reads 0 when the field is intact.
class Shifter {
public:
	enum Token {
		Index = 0,
		ID = 1,
		Data = 2,
		DeletedData = 3,
		Sync = 4,
		Byte = 5,
		None = 6,
	};

	// With a CRC register of its own, or updating one that the caller owns.
	Shifter();
	explicit Shifter(CRC::CCITT *crc_generator);

	void set_is_mfm(bool is_mfm) {
		is_mfm_ = is_mfm;
		if(!is_mfm) is_awaiting_marker_value_ = false;
	}

	// While syncs are not obeyed nothing but bytes is reported: a controller reading a field's data
	// must not be thrown by data that happens to look like a mark.
	void set_should_obey_syncs(bool should_obey_syncs) { should_obey_syncs_ = should_obey_syncs; }

	void add_input_bit(int bit) {
		const int previous_bits_since_token = bits_since_token_;
		shift_register_ = (shift_register_ << 1) | unsigned(bit);
		++bits_since_token_;
		token_ = Token::None;

		if(should_obey_syncs_) {
			const uint16_t cells = uint16_t(shift_register_);
			if(is_mfm_) {
				switch(cells) {
				case MFMSync:
					bits_since_token_ = 0;
					is_awaiting_marker_value_ = true;
					crc_generator_->set_value(MFMPostSyncCRCValue);
					token_ = Token::Sync;
					return;
				case MFMIndexSync:
					// Keeps byte framing on the even cell: an index sync met one cell late is
					// taken as ending at the cell before.
					if(!(previous_bits_since_token & 1)) shift_register_ >>= 1;
					bits_since_token_ = 0;
					is_awaiting_marker_value_ = true;
					token_ = Token::Sync;
					return;
				default:
					break;
				}
			} else {
				switch(cells) {
				case FMIndexAddressMark:
					found_fm_mark(Token::Index, FMIndexCRCValue);
					return;
				case FMIDAddressMark:
					found_fm_mark(Token::ID, FMIDCRCValue);
					return;
				case FMDataAddressMark:
					found_fm_mark(Token::Data, FMDataCRCValue);
					return;
				case FMDeletedDataAddressMark:
					found_fm_mark(Token::DeletedData, FMDeletedDataCRCValue);
					return;
				default:
					break;
				}
			}
		}

		if(bits_since_token_ == 16) {
			token_ = Token::Byte;
			bits_since_token_ = 0;

			const uint8_t byte = get_byte();
			if(is_awaiting_marker_value_ && is_mfm_) {
				is_awaiting_marker_value_ = false;
				switch(byte) {
				case IndexAddressByte:
					token_ = Token::Index;
					break;
				case IDAddressByte:
					token_ = Token::ID;
					break;
				case DataAddressByte:
					token_ = Token::Data;
					break;
				case DeletedDataAddressByte:
					token_ = Token::DeletedData;
					break;
				default:
					break;
				}
			}
			crc_generator_->add(byte);
		}
	}

	Token get_token() const { return token_; }

	// Cells taken in bulk by a caller that has checked that they hold nothing it needs to see: no mark
	// (or syncs are not being obeyed), and no byte it wants. `count` cells have passed, the most recent
	// of them at the bottom of `last_cells`; the shifter stands as add_input_bit would have left it, save
	// that the bytes completed on the way are neither reported nor added to the CRC. Not for use while a
	// mark's value byte is awaited.
	void skip_cells(uint32_t last_cells, size_t count) {
		shift_register_ = last_cells;
		bits_since_token_ = int((size_t(bits_since_token_) + count) % 16);
		token_ = Token::None;
	}

	// Cells since the last mark or byte; the next byte completes with the sixteenth.
	int bits_since_token() const { return bits_since_token_; }

	// No cell set among the last sixteen and no mark's value awaited: empty cells from here on make
	// nothing but zero bytes.
	bool is_clear() const { return !uint16_t(shift_register_) && !is_awaiting_marker_value_; }
	// A sync has been met and the byte that says which mark it begins is still to come.
	bool is_awaiting_marker_value() const { return is_awaiting_marker_value_; }

	// The data bits of the last sixteen cells.
	uint8_t get_byte() const { return gather_bits(uint16_t(shift_register_)); }

private:
	void found_fm_mark(Token token, uint16_t crc) {
		bits_since_token_ = 0;
		crc_generator_->set_value(crc);
		token_ = token;
	}

	int bits_since_token_ = 0;
	uint32_t shift_register_ = 0;
	bool is_awaiting_marker_value_ = false;
	bool should_obey_syncs_ = true;
	Token token_ = Token::None;
	bool is_mfm_ = false;

	std::unique_ptr<CRC::CCITT> owned_crc_generator_;
	CRC::CCITT *crc_generator_;
};

} // namespace Storage::Encodings::MFM
