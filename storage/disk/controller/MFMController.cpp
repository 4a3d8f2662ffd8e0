/*
 * Turns cells from the drive into token events for the subclass, and bytes from the subclass into
 * clocked cells for the drive. Both directions share one CRC generator, which the shifter reaches
 * by pointer. To write a field, a joiner presets the CRC, the subclass writes the bytes and
 * write_crc closes it.
 */
#include "storage/disk/controller/MFMController.hpp"

#include "storage/disk/encodings/MFM/Constants.hpp"

using namespace Storage::Disk;
using namespace Storage::Encodings::MFM;

MFMController::MFMController(Cycles clock_rate) : Controller(clock_rate), shifter_(&crc_generator_) {}

void MFMController::process_index_hole() { process_event(int(Event::IndexHole)); }

void MFMController::process_write_completed() { process_event(int(Event::DataWritten)); }

void MFMController::set_is_double_density(bool is_double_density) {
	is_double_density_ = is_double_density;
	set_expected_bit_length(Storage::Time(1, is_double_density ? 500000 : 250000));
	shifter_.set_is_mfm(is_double_density);
}

void MFMController::set_data_mode(DataMode mode) {
	data_mode_ = mode;
	// Writing turns syncs off just as Reading does, so they are obeyed again only after a return
	// to Scanning.
	shifter_.set_should_obey_syncs(mode == DataMode::Scanning);
}

void MFMController::process_input_bit(int value) {
	if(data_mode_ == DataMode::Writing) return;

	shifter_.add_input_bit(value);
	if(shifter_.get_token() != Shifter::Token::None) {
		latest_token_.type = shifter_.get_token();
		latest_token_.byte_value = shifter_.get_byte();
		process_event(int(Event::Token));
	}
}

void MFMController::write_bit(int bit) {
	const int data = bit ? 1 : 0;
	if(is_double_density_) {
		// The clock cell is 1 only between two 0 bits: after a 0, the bits 1, 0, 0 go out as 01 00
		// 10. last_bit_ carries this across bytes.
		get_drive().write_bit(!last_bit_ && !data);
		get_drive().write_bit(data);
		last_bit_ = data;
	} else {
		get_drive().write_bit(true);
		get_drive().write_bit(data);
	}
}

void MFMController::write_byte(uint8_t byte) {
	for(int bit = 7; bit >= 0; bit--)
		write_bit((byte >> bit) & 1);
	crc_generator_.add(byte);
}

// Cells go out as given, without added clocks; neither the CRC nor last_bit_ changes.
void MFMController::write_raw_short(uint16_t value) {
	for(int bit = 15; bit >= 0; bit--)
		get_drive().write_bit((value >> bit) & 1);
}

void MFMController::write_crc() {
	// Taken once up front, because write_byte feeds the generator and would change the low byte
	// before it was sent.
	const uint16_t crc = crc_generator_.get_value();
	write_byte(uint8_t(crc >> 8));
	write_byte(uint8_t(crc & 0xff));
}

void MFMController::write_n_bytes(int quantity, uint8_t value) {
	while(quantity-- > 0)
		write_byte(value);
}

void MFMController::write_id_joiner() {
	if(is_double_density_) {
		write_n_bytes(12, 0x00);
		for(int c = 0; c < 3; c++)
			write_raw_short(MFMSync);
		crc_generator_.set_value(MFMPostSyncCRCValue);
		write_byte(IDAddressByte);
	} else {
		write_n_bytes(6, 0x00);
		// The FM mark goes out raw and bypasses the CRC, so the preset has to account for it.
		crc_generator_.set_value(FMIDCRCValue);
		write_raw_short(FMIDAddressMark);
	}
}

void MFMController::write_id_data_joiner(bool is_deleted, bool skip_first_gap) {
	if(is_double_density_) {
		if(!skip_first_gap) write_n_bytes(22, 0x4e);
		write_n_bytes(12, 0x00);
		for(int c = 0; c < 3; c++)
			write_raw_short(MFMSync);
		crc_generator_.set_value(MFMPostSyncCRCValue);
		write_byte(is_deleted ? DeletedDataAddressByte : DataAddressByte);
	} else {
		if(!skip_first_gap) write_n_bytes(11, 0xff);
		write_n_bytes(6, 0x00);
		crc_generator_.set_value(is_deleted ? FMDeletedDataCRCValue : FMDataCRCValue);
		write_raw_short(is_deleted ? FMDeletedDataAddressMark : FMDataAddressMark);
	}
}

void MFMController::write_start_of_track() {
	if(is_double_density_) {
		write_n_bytes(80, 0x4e);
		write_n_bytes(12, 0x00);
		for(int c = 0; c < 3; c++)
			write_raw_short(MFMIndexSync);
		// This changes the CRC, but the next joiner presets it again.
		write_byte(IndexAddressByte);
		write_n_bytes(50, 0x4e);
	} else {
		write_n_bytes(40, 0xff);
		write_n_bytes(6, 0x00);
		write_raw_short(FMIndexAddressMark);
		write_n_bytes(26, 0xff);
	}
}
