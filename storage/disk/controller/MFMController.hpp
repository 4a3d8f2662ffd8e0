#pragma once

#include "storage/disk/Controller.hpp"
#include "storage/disk/encodings/MFM/Shifter.hpp"
#include "utility/CRC.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace Storage::Disk {

// The data separator and mark detector shared by IBM-style FM/MFM controllers (the WD177x/179x and
// 8272 families): bits from the phase-locked loop go through a shifter that reports marks, syncs
// and bytes as token events; the CRC of whatever is read or written is kept; and writers record
// clocked bytes, raw mark patterns and the standard gap-and-mark runs. The command logic lives in
// the subclass's process_event.
class MFMController : public Controller {
public:
	explicit MFMController(Cycles clock_rate);

protected:
	void set_is_double_density(bool is_double_density);
	bool get_is_double_density() const { return is_double_density_; }

	enum DataMode {
		Scanning = 0, // Marks are recognised.
		Reading = 1,  // Inside a field: bytes that look like marks are data.
		Writing = 2,  // Input is ignored.
	};
	void set_data_mode(DataMode mode);

	struct Token {
		Encodings::MFM::Shifter::Token type = Encodings::MFM::Shifter::Token::None;
		uint8_t byte_value = 0;
	};
	Token get_latest_token() const { return latest_token_; }

	// Whether the shifter holds no set cell and awaits no mark's value (see Shifter::is_clear).
	bool is_shifter_clear() const { return shifter_.is_clear(); }

	// Read after a field's CRC bytes: 0 when the field is intact. Preset before writing a field.
	CRC::CCITT &get_crc_generator() { return crc_generator_; }

	// Writers; the subclass brackets them with begin_writing and end_writing, in data mode Writing.
	void write_bit(int bit);
	void write_byte(uint8_t byte);
	void write_raw_short(uint16_t value);
	void write_crc();
	void write_n_bytes(int quantity, uint8_t value);
	void write_id_joiner();
	void write_id_data_joiner(bool is_deleted, bool skip_first_gap);
	void write_start_of_track();

	// Event bits for process_event; subclasses use bits from 8 upwards for their own.
	enum class Event : int {
		Token = 1 << 0,       // A new latest token.
		IndexHole = 1 << 1,   // The selected drive passed its index hole.
		DataWritten = 1 << 2, // Everything queued for writing has reached the disk.
	};
	using Controller::process_event;
	virtual void process_event(int event_type) = 0;

	void process_input_bit(int value) override;
	void process_index_hole() override;
	void process_write_completed() override;

private:
	Token latest_token_;
	Encodings::MFM::Shifter shifter_;
	bool is_double_density_ = false;
	DataMode data_mode_ = DataMode::Scanning;
	int last_bit_ = 0;
	CRC::CCITT crc_generator_;
};

} // namespace Storage::Disk
