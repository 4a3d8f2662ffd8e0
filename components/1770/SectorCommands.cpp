#include "components/1770/WD1770.hpp"

#include "storage/disk/encodings/MFM/Constants.hpp"

// The type II commands (read and write sector) and type III commands (read address, read track,
// write track), continuing the state machine of WD1770.cpp.

using namespace WD;
using namespace Storage::Encodings::MFM;
using Mark = Shifter::Token;

namespace {

// The 30 ms head-settle delay of bit 2, in cycles of the chip's nominal 8 MHz clock.
constexpr int64_t SettleDelay = 240'000;

// Type II flags.
constexpr uint8_t DeletedMark = 0x01;
constexpr uint8_t SideCompare = 0x02;
constexpr uint8_t SettleFlag = 0x04;
constexpr uint8_t MultipleSectors = 0x10;
constexpr uint8_t WriteFlag = 0x20;

// The datasheet: a data mark must follow its ID field's CRC within 30 bytes in FM, 43 in MFM; past
// that the ID belongs to a sector without data, and the search for the ID starts again.
constexpr int FMDataMarkWindow = 30;
constexpr int MFMDataMarkWindow = 43;

// An FM mark: a byte's eight data cells, each after a cell of the missing-clock pattern.
constexpr uint16_t fm_mark(uint8_t value, uint8_t clock) {
	return uint16_t((spread_bits(clock) << 1) | spread_bits(value));
}
static_assert(fm_mark(DataAddressByte, 0xc7) == FMDataAddressMark, "0xFB with clock 0xC7 is the data mark");
static_assert(fm_mark(DeletedDataAddressByte, 0xc7) == FMDeletedDataAddressMark, "0xF8 is the deleted-data mark");
static_assert(fm_mark(IDAddressByte, 0xc7) == FMIDAddressMark, "0xFE is the ID mark");
static_assert(fm_mark(IndexAddressByte, 0xd7) == FMIndexAddressMark, "0xFC with clock 0xD7 is the index mark");

} // namespace

// MARK: - Type II: read and write sector.

void WD1770::type_two(int) {
	// crc_error stays as it was until an ID field is matched.
	update_status([](Status &status) {
		status.type = Status::Type::Two;
		status.lost_data = false;
		status.data_request = false;
		status.record_not_found = false;
		status.write_protect = false;
		status.record_type = false;
	});
	distance_into_section_ = 0;
	if(ends_as_not_ready()) return;
	type_two_three_motor_and_head(&WD1770::type_two_settle);
}

void WD1770::type_two_settle(int) {
	index_hole_count_ = 0;
	if(command_ & SettleFlag) {
		delay_time_ = SettleDelay;
		wait(Timer, &WD1770::type_two_protect_test);
		return;
	}
	type_two_protect_test(0);
}

void WD1770::type_two_protect_test(int) {
	if((command_ & WriteFlag) && get_drive().get_is_read_only()) {
		end_with(&Status::write_protect);
		return;
	}
	id_search();
}

void WD1770::id_search() {
	distance_into_section_ = 0;
	set_data_mode(Scanning);
	wait(TokenEvent | IndexHoleEvent, &WD1770::id_search_event);
}

void WD1770::id_search_event(int events) {
	const bool has_header = accumulate_header(events);
	if(index_hole_count_ >= 5) {
		end_with(&Status::record_not_found);
		return;
	}

	if(has_header && header_[0] == track_ && header_[2] == sector_ &&
	   (!traits().compares_side || !(command_ & SideCompare) || header_[1] == ((command_ >> 3) & 1))) {
		if(!get_crc_generator().get_value()) {
			update_status([](Status &status) { status.crc_error = false; });
			distance_into_section_ = 0;
			if(command_ & WriteFlag) {
				wait(TokenEvent, &WD1770::write_gap_byte);
			} else {
				wait(TokenEvent, &WD1770::read_await_mark);
			}
			return;
		}
		update_status([](Status &status) { status.crc_error = true; });
	}
	wait(TokenEvent | IndexHoleEvent, &WD1770::id_search_event);
}

void WD1770::read_await_mark(int) {
	const auto token = get_latest_token();
	switch(token.type) {
	case Mark::Data:
	case Mark::DeletedData:
		update_status([&token](Status &status) { status.record_type = token.type == Mark::DeletedData; });
		distance_into_section_ = 0;
		set_data_mode(Reading);
		wait(TokenEvent, &WD1770::read_data_byte);
		return;

	case Mark::ID:
		// The next ID field came first: that one is the candidate now.
		set_data_mode(Reading);
		distance_into_section_ = 1;
		wait(TokenEvent | IndexHoleEvent, &WD1770::id_search_event);
		return;

	case Mark::Byte:
		if(++distance_into_section_ > (get_is_double_density() ? MFMDataMarkWindow : FMDataMarkWindow)) {
			id_search();
			return;
		}
		break;

	default:
		break;
	}
	wait(TokenEvent, &WD1770::read_await_mark);
}

void WD1770::read_data_byte(int) {
	const auto token = get_latest_token();
	if(token.type == Mark::Byte) {
		// A byte the host has not taken is overwritten by the next, and the loss is reported.
		data_ = token.byte_value;
		update_status([](Status &status) {
			if(status.data_request) status.lost_data = true;
			status.data_request = true;
		});
		if(++distance_into_section_ == sector_length()) {
			distance_into_section_ = 0;
			wait(TokenEvent, &WD1770::read_data_crc);
			return;
		}
	}
	wait(TokenEvent, &WD1770::read_data_byte);
}

void WD1770::read_data_crc(int) {
	if(get_latest_token().type != Mark::Byte || ++distance_into_section_ < 2) {
		wait(TokenEvent, &WD1770::read_data_crc);
		return;
	}

	distance_into_section_ = 0;
	set_data_mode(Scanning);
	if(get_crc_generator().get_value()) {
		end_with(&Status::crc_error);
		return;
	}
	next_sector();
}

// After the ID field: DRQ two bytes on, lost data if the host has not answered nine bytes later, then
// the write starts 12 bytes (FM) or 23 bytes (MFM) after the ID's CRC.
void WD1770::write_gap_byte(int) {
	if(get_latest_token().type != Mark::Byte) {
		wait(TokenEvent, &WD1770::write_gap_byte);
		return;
	}

	++distance_into_section_;
	if(distance_into_section_ == 2) {
		update_status([](Status &status) { status.data_request = true; });
	} else if(distance_into_section_ == 11 && status_.data_request) {
		end_with(&Status::lost_data);
		return;
	} else if(distance_into_section_ == (get_is_double_density() ? 23 : 12)) {
		write_leader();
		return;
	}
	wait(TokenEvent, &WD1770::write_gap_byte);
}

void WD1770::write_leader() {
	set_data_mode(Writing);
	begin_writing(false, false);
	write_n_bytes(get_is_double_density() ? 12 : 6, 0x00);
	wait(DataWrittenEvent, &WD1770::write_mark);
}

void WD1770::write_mark(int) {
	const bool is_deleted = command_ & DeletedMark;
	if(get_is_double_density()) {
		get_crc_generator().set_value(MFMPostSyncCRCValue);
		for(int c = 0; c < 3; c++)
			write_raw_short(MFMSync);
		write_byte(is_deleted ? DeletedDataAddressByte : DataAddressByte);
	} else {
		const uint8_t mark = is_deleted ? DeletedDataAddressByte : DataAddressByte;
		get_crc_generator().reset();
		get_crc_generator().add(mark);
		write_raw_short(fm_mark(mark, 0xc7));
	}
	distance_into_section_ = 0;
	wait(DataWrittenEvent, &WD1770::write_data_byte);
}

void WD1770::write_data_byte(int) {
	write_byte(data_);
	if(++distance_into_section_ == sector_length()) {
		write_crc();
		write_byte(0xff);
		wait(DataWrittenEvent, &WD1770::write_sector_end);
		return;
	}
	update_status([](Status &status) { status.data_request = true; });
	wait(DataWrittenEvent, &WD1770::write_data_taken);
}

void WD1770::write_data_taken(int) {
	if(status_.data_request) {
		end_with(&Status::lost_data);
		return;
	}
	write_data_byte(0);
}

void WD1770::write_sector_end(int) {
	end_writing();
	next_sector();
}

// The five-hole limit keeps counting from the start of the command.
void WD1770::next_sector() {
	if(!(command_ & MultipleSectors)) {
		end_command();
		return;
	}
	++sector_;
	if(command_ & WriteFlag)
		type_two_protect_test(0);
	else
		id_search();
}

// MARK: - Type III: read address, read track, write track.

void WD1770::type_three(int) {
	// DRQ is left as it was: a byte the host never took from the last command is lost data here.
	update_status([](Status &status) {
		status.type = Status::Type::Three;
		status.lost_data = false;
		status.record_not_found = false;
		status.crc_error = false;
	});
	if(ends_as_not_ready()) return;
	type_two_three_motor_and_head(&WD1770::type_three_settle);
}

void WD1770::type_three_settle(int) {
	if(command_ & SettleFlag) {
		delay_time_ = SettleDelay;
		wait(Timer, &WD1770::type_three_dispatch);
		return;
	}
	type_three_dispatch(0);
}

void WD1770::type_three_dispatch(int) {
	set_data_mode(Scanning);
	distance_into_section_ = 0;

	if(!(command_ & 0x20)) { // read address
		index_hole_count_ = 0;
		wait(TokenEvent | IndexHoleEvent, &WD1770::read_address_event);
		return;
	}
	if(!(command_ & 0x10)) { // read track
		wait(IndexHoleEvent, &WD1770::read_track_start);
		return;
	}

	// Write track.
	update_status([](Status &status) {
		status.lost_data = false;
		status.data_request = false;
	});
	if(get_drive().get_is_read_only()) {
		end_with(&Status::write_protect);
		return;
	}
	update_status([](Status &status) { status.data_request = true; });
	wait(TokenEvent, &WD1770::write_track_lead_in);
}

// The six bytes of the next ID field go to the host; the datasheet has the track number read also
// copied into the sector register, for comparison with the track register.
void WD1770::read_address_event(int events) {
	if(events & TokenEvent) {
		const auto token = get_latest_token();
		if(!distance_into_section_) {
			if(token.type == Mark::ID) {
				set_data_mode(Reading);
				distance_into_section_ = 1;
			}
		} else if(token.type == Mark::Byte) {
			if(status_.data_request) {
				end_with(&Status::lost_data);
				return;
			}

			data_ = token.byte_value;
			header_[size_t(distance_into_section_ - 1)] = data_;
			update_status([](Status &status) { status.data_request = true; });
			if(++distance_into_section_ == 7) {
				distance_into_section_ = 0;
				sector_ = header_[0];
				const bool is_bad = get_crc_generator().get_value();
				update_status([is_bad](Status &status) { status.crc_error = is_bad; });
				end_command();
				return;
			}
		}
	}

	if(index_hole_count_ >= 6) {
		end_with(&Status::record_not_found);
		return;
	}
	wait(TokenEvent | IndexHoleEvent, &WD1770::read_address_event);
}

// Everything the data separator makes of one revolution, marks included, from index hole to index hole.
void WD1770::read_track_start(int) {
	index_hole_count_ = 0;
	wait(TokenEvent | IndexHoleEvent, &WD1770::read_track_event);
}

void WD1770::read_track_event(int) {
	if(index_hole_count_) {
		end_command();
		return;
	}
	if(status_.data_request) {
		end_with(&Status::lost_data);
		return;
	}
	data_ = get_latest_token().byte_value;
	update_status([](Status &status) { status.data_request = true; });
	wait(TokenEvent | IndexHoleEvent, &WD1770::read_track_event);
}

// The first byte must arrive within three byte times; writing then starts at the next index hole.
void WD1770::write_track_lead_in(int) {
	if(get_latest_token().type != Mark::Byte || ++distance_into_section_ < 3) {
		wait(TokenEvent, &WD1770::write_track_lead_in);
		return;
	}
	if(status_.data_request) {
		end_with(&Status::lost_data);
		return;
	}
	wait(IndexHoleEvent, &WD1770::write_track_start);
}

void WD1770::write_track_start(int) {
	set_data_mode(Writing);
	begin_writing(true, false);
	index_hole_count_ = 0;
	write_track_byte();
}

// Bytes 0xF5 to 0xFE stand for marks and CRCs, as the datasheet tabulates.
void WD1770::write_track_byte() {
	const uint8_t value = data_;
	auto &crc = get_crc_generator();

	if(value == 0xf7) {
		write_crc();
	} else if(get_is_double_density()) {
		switch(value) {
		case 0xf5:
			write_raw_short(MFMSync);
			crc.set_value(MFMPostSyncCRCValue);
			break;
		case 0xf6:
			write_raw_short(MFMIndexSync);
			break;
		default:
			write_byte(value);
			break;
		}
	} else {
		switch(value) {
		case 0xf8:
		case 0xf9:
		case 0xfa:
		case 0xfb:
		case 0xfd:
		case 0xfe:
			crc.reset();
			crc.add(value);
			write_raw_short(fm_mark(value, 0xc7));
			break;
		case 0xfc:
			write_raw_short(fm_mark(value, 0xd7));
			break;
		default:
			write_byte(value);
			break;
		}
	}

	update_status([](Status &status) { status.data_request = true; });
	wait(DataWrittenEvent, &WD1770::write_track_written);
}

void WD1770::write_track_written(int) {
	if(status_.data_request) {
		end_with(&Status::lost_data);
		return;
	}
	if(!index_hole_count_) {
		write_track_byte();
		return;
	}
	end_command();
}
