#include "components/8272/i8272.hpp"

#include "utility/Log.hpp"

#include <algorithm>
#include <iterator>

// How the controller runs.
//
// The chip is a state machine driven by events: a command byte arriving, the host taking a result
// byte, a timer running out, and, from the data separator below, each token read off the disk (a mark,
// a sync or a byte), each index hole and the end of each run of written bits. Every step of a command
// handles the events it was woken by, then names the events it waits for next and the step that will
// take them, and returns. Nothing blocks, so a command can span any number of `run_for` calls and the
// host's register accesses fall between its steps exactly as they would on the chip.
//
// Seeks run beside that machine: each drive has its own seek state, stepped by `run_for` at the
// specified step rate, and reported through sense interrupt status. Head load and unload delays are
// counted the same way. When none of these is pending and no command uses the disk, the controller
// sleeps and tells its owner that it needs no clocking of its own.

using namespace Intel::i8272;
using Mark = Storage::Encodings::MFM::Shifter::Token;

namespace {

// Timings are given in milliseconds at the nominal 8 MHz clock.
constexpr int64_t CyclesPerMillisecond = 8000;

// MFM controller events, as bits.
constexpr int TokenEvent = 1;
constexpr int IndexHoleEvent = 2;
constexpr int DataWrittenEvent = 4;

// ST0 bits.
constexpr uint8_t AbnormalTermination = 0x40;
constexpr uint8_t InvalidCommand = 0x80;
constexpr uint8_t SeekEnd = 0x20;
constexpr uint8_t NotReady = 0x08;

// ST1 bits.
constexpr uint8_t EndOfCylinder = 0x80;
constexpr uint8_t DataError = 0x20;
constexpr uint8_t Overrun = 0x10;
constexpr uint8_t NoData = 0x04;
constexpr uint8_t NotWriteable = 0x02;
constexpr uint8_t MissingAddressMark = 0x01;

// ST2 bits.
constexpr uint8_t ControlMark = 0x40;
constexpr uint8_t DataErrorInDataField = 0x20;
constexpr uint8_t MissingDataAddressMark = 0x01;

namespace Command {
constexpr int ReadTrack = 0x02;
constexpr int Specify = 0x03;
constexpr int SenseDriveStatus = 0x04;
constexpr int WriteData = 0x05;
constexpr int ReadData = 0x06;
constexpr int Recalibrate = 0x07;
constexpr int SenseInterruptStatus = 0x08;
constexpr int WriteDeletedData = 0x09;
constexpr int ReadID = 0x0a;
constexpr int ReadDeletedData = 0x0c;
constexpr int FormatTrack = 0x0d;
constexpr int Seek = 0x0f;
constexpr int ScanEqual = 0x11;
constexpr int ScanLowOrEqual = 0x19;
constexpr int ScanHighOrEqual = 0x1d;
} // namespace Command

// Bytes in each command, the first included; an unrecognised code is one byte long.
size_t command_length(int code) {
	switch(code) {
	case Command::ReadTrack:
	case Command::WriteData:
	case Command::ReadData:
	case Command::WriteDeletedData:
	case Command::ReadDeletedData:
	case Command::ScanEqual:
	case Command::ScanLowOrEqual:
	case Command::ScanHighOrEqual:
		return 9;
	case Command::FormatTrack:
		return 6;
	case Command::Specify:
	case Command::Seek:
		return 3;
	case Command::SenseDriveStatus:
	case Command::Recalibrate:
	case Command::ReadID:
		return 2;
	default:
		return 1;
	}
}

bool is_access_command(int code) {
	switch(code) {
	case Command::ReadTrack:
	case Command::WriteData:
	case Command::ReadData:
	case Command::WriteDeletedData:
	case Command::ReadID:
	case Command::ReadDeletedData:
	case Command::FormatTrack:
		return true;
	default:
		return false;
	}
}

} // namespace

i8272::i8272(BusHandler &bus_handler, Cycles clock_rate)
    : Storage::Disk::MFMController(clock_rate), bus_handler_(bus_handler) {
	(void)bus_handler_; // kept for the interrupt and DMA lines, which no machine here connects
	wait_for_command();
}

// MARK: - Host interface.

uint8_t i8272::read(int address) {
	if(!address) return main_status_;
	if(result_stack_.empty()) return 0xff;

	const uint8_t result = result_stack_.back();
	result_stack_.pop_back();
	if(result_stack_.empty()) process_event(ResultEmpty);
	return result;
}

void i8272::write(int address, uint8_t value) {
	if(!address) return;
	if((main_status_ & (RQM | DIO)) != RQM) return;

	if(expects_input_) {
		input_ = value;
		has_input_ = true;
		main_status_ &= ~(RQM | DIO);
	} else {
		command_.push_back(value);
		process_event(CommandByte);
	}
}

ClockingHint::Preference i8272::get_clocking_preference() const {
	const auto drives = Storage::Disk::MFMController::get_clocking_preference();
	if(drives != ClockingHint::Preference::None) return drives;
	return is_sleeping_ ? ClockingHint::Preference::None : ClockingHint::Preference::JustInTime;
}

void i8272::run_for(Cycles cycles) {
	Storage::Disk::MFMController::run_for(cycles);
	if(is_sleeping_) return;
	const int64_t elapsed = cycles.as_integral();

	if(delay_time_ > 0) {
		delay_time_ -= elapsed;
		if(delay_time_ <= 0) {
			delay_time_ = 0;
			process_event(Timer);
		}
	}

	if(drives_seeking_) {
		const int64_t step_time = int64_t(step_rate_time_) * CyclesPerMillisecond;
		for(int number = 0; number < 4; number++) {
			auto &drive = drives_[size_t(number)];
			if(drive.phase != DriveState::Phase::Seeking) continue;

			drive.step_rate_counter += elapsed;
			int64_t steps = drive.step_rate_counter / step_time;
			drive.step_rate_counter %= step_time;
			while(steps-- && drive.phase == DriveState::Phase::Seeking) {
				const int direction = drive.target_head_position >= drive.head_position ? 1 : -1;
				select_drive(number);
				get_drive().step(Storage::Disk::HeadPosition(direction));
				if(drive.target_head_position >= 0) drive.head_position = uint8_t(drive.head_position + direction);

				const bool complete = drive.target_head_position < 0
				                          ? get_drive().get_is_track_zero()
				                          : drive.head_position == drive.target_head_position;
				if(complete) {
					drive.phase = DriveState::Phase::CompletedSeeking;
					--drives_seeking_;
				}
			}
		}
	}

	if(head_timers_running_) {
		for(auto &drive : drives_) {
			for(size_t head = 0; head < 2; head++) {
				if(drive.head_unload_delay[head] <= 0) continue;
				drive.head_unload_delay[head] -= elapsed;
				if(drive.head_unload_delay[head] <= 0) {
					drive.head_unload_delay[head] = 0;
					drive.head_is_loaded[head] = false;
					--head_timers_running_;
				}
			}
		}
	}

	if(is_access_command_ && !get_drive().get_is_ready()) process_event(NoLongerReady);
	update_sleep();
}

// A command that uses the disk keeps the controller awake even without timers, so that a drive that
// stops mid-command is noticed rather than waited on for ever.
void i8272::update_sleep() {
	const bool should_sleep = !delay_time_ && !drives_seeking_ && !head_timers_running_ && !is_access_command_;
	if(should_sleep == is_sleeping_) return;
	is_sleeping_ = should_sleep;
	notify_clocking_observer();
}

void i8272::wake() {
	if(!is_sleeping_) return;
	is_sleeping_ = false;
	notify_clocking_observer();
}

// MARK: - Event intake.

void i8272::process_event(int events) {
	if(events & IndexHoleEvent) ++index_hole_count_;

	if(events & NoLongerReady) {
		status_[0] |= NotReady;
		end_with_error();
		return;
	}

	if(!(events & interesting_event_mask_)) return;
	interesting_event_mask_ = 0;
	(this->*resume_point_)(events);
}

// MARK: - Command phase.

void i8272::wait_for_command() {
	expects_input_ = false;
	has_input_ = false;
	set_data_mode(Scanning);
	main_status_ &= ~(EXM | CB | DIO);
	main_status_ |= RQM;
	command_.clear();
	wait(CommandByte, &i8272::command_byte);
}

void i8272::command_byte(int) {
	if(command_.size() < command_length(code())) {
		main_status_ |= RQM;
		wait(CommandByte, &i8272::command_byte);
		return;
	}

	main_status_ &= ~RQM;
	main_status_ |= CB;
	if(command_.size() == 9) {
		cylinder_ = command_[2];
		head_ = command_[3];
		sector_ = command_[4];
		size_ = command_[5];
	}

	if(!is_access_command(code())) {
		dispatch();
		return;
	}

	status_ = {uint8_t(command_[1] & 7), 0, 0};

	// The chip abandons seeks under way when a command needs the disk; nothing will report them now.
	for(int number = 0; number < 4; number++) {
		auto &drive = drives_[size_t(number)];
		if(drive.phase == DriveState::Phase::Seeking) {
			drive.phase = DriveState::Phase::NotSeeking;
			--drives_seeking_;
			main_status_ &= uint8_t(~(1 << number));
		}
	}

	is_access_command_ = true;
	wake();
	if(!dma_mode_) main_status_ |= EXM;
	active_drive_ = command_[1] & 3;
	active_head_ = (command_[1] >> 2) & 1;
	select_drive(active_drive_);
	get_drive().set_head(active_head_);
	set_is_double_density(command_[0] & 0x40);

	auto &drive = drives_[size_t(active_drive_)];
	if(drive.head_is_loaded[size_t(active_head_)]) {
		if(drive.head_unload_delay[size_t(active_head_)] > 0) {
			drive.head_unload_delay[size_t(active_head_)] = 0;
			--head_timers_running_;
		}
		access_head_loaded(0);
		return;
	}

	drive.head_is_loaded[size_t(active_head_)] = true;
	delay_time_ = int64_t(head_load_time_) * CyclesPerMillisecond;
	wait(Timer, &i8272::access_head_loaded);
}

void i8272::access_head_loaded(int) {
	if(!get_drive().get_is_ready()) {
		status_[0] |= NotReady;
		end_with_error();
		return;
	}
	dispatch();
}

void i8272::dispatch() {
	switch(code()) {
	case Command::Specify:
		specify();
		break;
	case Command::SenseDriveStatus:
		sense_drive_status();
		break;
	case Command::Seek:
		seek(false);
		break;
	case Command::Recalibrate:
		seek(true);
		break;
	case Command::SenseInterruptStatus:
		sense_interrupt_status();
		break;

	case Command::WriteData:
	case Command::WriteDeletedData:
		if(drive_is_read_only()) return;
		[[fallthrough]];
	case Command::ReadData:
	case Command::ReadDeletedData:
		index_hole_limit_ = 2;
		find_id(&i8272::search_header_read, &i8272::search_exhausted);
		break;

	case Command::ReadID:
		index_hole_limit_ = 2;
		find_id(&i8272::read_id_found, &i8272::read_id_exhausted);
		break;

	case Command::ReadTrack:
		wait(IndexHoleEvent, &i8272::read_track_start);
		break;

	case Command::FormatTrack:
		if(drive_is_read_only()) return;
		wait(IndexHoleEvent, &i8272::format_start);
		break;

	// The scans compare host data with the disk's; they are not modelled, and are answered as an
	// unrecognised command once all of their bytes are in, so that a program issuing one sees a
	// result phase rather than a controller that never finishes.
	case Command::ScanEqual:
	case Command::ScanLowOrEqual:
	case Command::ScanHighOrEqual: {
		static Log::HardwareNote refused_scan(Log::Hardware::Unimplemented, "i8272");
		refused_scan("scan command %02x answered as invalid", command_[0]);
		post_result({InvalidCommand});
	} break;

	default: {
		static Log::HardwareNote unknown_command(Log::Hardware::Unusual, "i8272");
		unknown_command("command %02x is none the controller knows; answered as invalid", command_[0]);
		post_result({InvalidCommand});
	} break;
	}
}

bool i8272::drive_is_read_only() {
	if(!get_drive().get_is_read_only()) return false;
	status_[1] |= NotWriteable;
	end_with_error();
	return true;
}

// MARK: - Result phase and endings.

void i8272::post_result(std::initializer_list<uint8_t> bytes) {
	result_stack_.assign(std::rbegin(bytes), std::rend(bytes));
	is_access_command_ = false;
	expects_input_ = false;
	main_status_ = uint8_t((main_status_ & 0x1f) | RQM | DIO);
	wait(ResultEmpty, &i8272::result_taken);
}

void i8272::result_taken(int) { wait_for_command(); }

void i8272::end_command() {
	delay_time_ = 0;
	auto &drive = drives_[size_t(active_drive_)];
	const auto head = size_t(active_head_);
	if(drive.head_is_loaded[head]) {
		if(drive.head_unload_delay[head] <= 0) {
			++head_timers_running_;
			wake();
		}
		drive.head_unload_delay[head] = int64_t(head_unload_time_) * CyclesPerMillisecond;
	}
	post_result({status_[0], status_[1], status_[2], cylinder_, head_, sector_, size_});
}

void i8272::end_with_error() {
	end_writing();
	status_[0] |= AbnormalTermination;
	end_command();
}

// MARK: - Commands without disk access.

void i8272::specify() {
	step_rate_time_ = 16 - (command_[1] >> 4);
	head_unload_time_ = (command_[1] & 0x0f) ? (command_[1] & 0x0f) * 16 : 16;
	head_load_time_ = (command_[2] & 0xfe) ? (command_[2] & 0xfe) : 2;
	dma_mode_ = !(command_[2] & 1);
	wait_for_command();
}

void i8272::sense_drive_status() {
	select_drive(command_[1] & 3);
	auto &drive = get_drive();
	post_result({uint8_t((command_[1] & 7) | 0x08 | (drive.get_is_track_zero() ? 0x10 : 0) |
	                     (drive.get_is_ready() ? 0x20 : 0) | (drive.get_is_read_only() ? 0x40 : 0))});
}

void i8272::seek(bool is_recalibrate) {
	const int number = command_[1] & 3;
	select_drive(number);
	auto &drive = drives_[size_t(number)];

	if(drive.phase != DriveState::Phase::Seeking) ++drives_seeking_;
	drive.phase = DriveState::Phase::Seeking;
	drive.step_rate_counter = int64_t(step_rate_time_) * CyclesPerMillisecond;
	main_status_ |= uint8_t(1 << number);

	if(is_recalibrate) {
		drive.head_position = 0;
		drive.target_head_position = -1;
	} else {
		drive.target_head_position = command_[2];
	}

	if(drive.target_head_position == drive.head_position ||
	   (drive.target_head_position < 0 && get_drive().get_is_track_zero())) {
		drive.phase = DriveState::Phase::CompletedSeeking;
		--drives_seeking_;
	} else {
		wake();
	}
	wait_for_command();
}

void i8272::sense_interrupt_status() {
	for(int number = 0; number < 4; number++) {
		auto &drive = drives_[size_t(number)];
		if(drive.phase != DriveState::Phase::CompletedSeeking) continue;

		// Sensing the seek's interrupt is what ends it, and with it the drive's busy bit.
		drive.phase = DriveState::Phase::NotSeeking;
		main_status_ &= uint8_t(~(1 << number));
		status_[0] = uint8_t(number | SeekEnd);
		post_result({status_[0], drive.head_position});
		return;
	}
	post_result({InvalidCommand});
}

// MARK: - Finding an ID field.

void i8272::find_id(Step found, Step exhausted) {
	id_found_ = found;
	id_search_exhausted_ = exhausted;
	set_data_mode(Scanning);
	wait(TokenEvent | IndexHoleEvent, &i8272::find_id_event);
}

void i8272::find_id_event(int events) {
	if(events & IndexHoleEvent) {
		if(!--index_hole_limit_) {
			(this->*id_search_exhausted_)(events);
			return;
		}
		wait(TokenEvent | IndexHoleEvent, &i8272::find_id_event);
		return;
	}

	if(get_latest_token().type != Mark::ID) {
		wait(TokenEvent | IndexHoleEvent, &i8272::find_id_event);
		return;
	}
	distance_into_section_ = 0;
	index_hole_count_ = 0;
	set_data_mode(Reading);
	wait(TokenEvent, &i8272::find_id_byte);
}

void i8272::find_id_byte(int events) {
	header_[size_t(distance_into_section_++)] = get_latest_token().byte_value;
	if(distance_into_section_ < 6) {
		wait(TokenEvent, &i8272::find_id_byte);
		return;
	}
	(this->*id_found_)(events);
}

// MARK: - Finding a sector.

void i8272::search_exhausted(int) {
	status_[1] |= NoData;
	end_with_error();
}

void i8272::search_header_read(int) {
	if(index_hole_count_) {
		status_[1] |= EndOfCylinder;
		end_with_error();
		return;
	}

	if(header_[0] != cylinder_ || header_[1] != head_ || header_[2] != sector_ || header_[3] != size_) {
		find_id(&i8272::search_header_read, &i8272::search_exhausted);
		return;
	}

	// The sought ID with a bad CRC: the chip reports a data error and stops.
	if(get_crc_generator().get_value()) {
		status_[1] |= DataError;
		end_with_error();
		return;
	}

	if(code() == Command::WriteData || code() == Command::WriteDeletedData) {
		distance_into_section_ = 0;
		wait(TokenEvent, &i8272::write_gap_byte);
		return;
	}
	set_data_mode(Scanning);
	wait(TokenEvent | IndexHoleEvent, &i8272::read_await_mark);
}

void i8272::next_sector() {
	++sector_;
	index_hole_limit_ = 2;
	find_id(&i8272::search_header_read, &i8272::search_exhausted);
}

// MARK: - Read data, read deleted data.

void i8272::read_await_mark(int events) {
	if(events & IndexHoleEvent) {
		status_[1] |= EndOfCylinder;
		end_with_error();
		return;
	}

	const auto type = get_latest_token().type;
	if(type == Mark::Byte || type == Mark::Sync) {
		wait(TokenEvent | IndexHoleEvent, &i8272::read_await_mark);
		return;
	}
	if(type != Mark::Data && type != Mark::DeletedData) {
		status_[1] |= MissingAddressMark;
		status_[2] |= MissingDataAddressMark;
		end_with_error();
		return;
	}

	const bool wants_deleted = code() == Command::ReadDeletedData;
	if((type == Mark::DeletedData) != wants_deleted) {
		if(skip_bit()) {
			// Skip: the sector is passed over and the command carries on with the next.
			if(sector_ == end_of_track()) {
				end_command();
			} else {
				next_sector();
			}
			return;
		}
		status_[2] |= ControlMark;
	}

	set_data_mode(Reading);
	distance_into_section_ = 0;
	wait(TokenEvent, &i8272::read_data_byte);
}

void i8272::read_data_byte(int) {
	result_stack_.push_back(get_latest_token().byte_value);
	++distance_into_section_;
	main_status_ |= RQM | DIO;
	wait(TokenEvent | IndexHoleEvent | ResultEmpty, &i8272::read_data_wait);
}

void i8272::read_data_wait(int events) {
	if(events & ResultEmpty) {
		main_status_ &= ~RQM;
		if(distance_into_section_ < sector_length()) {
			wait(TokenEvent, &i8272::read_data_byte);
		} else {
			distance_into_section_ = 0;
			wait(TokenEvent, &i8272::read_data_crc);
		}
		return;
	}

	// The host was too slow: the next byte arrived before it took the last, or the track ended.
	result_stack_.clear();
	main_status_ &= ~DIO;
	status_[1] |= (events & TokenEvent) ? Overrun : EndOfCylinder;
	end_with_error();
}

void i8272::read_data_crc(int) {
	if(++distance_into_section_ < 2) {
		wait(TokenEvent, &i8272::read_data_crc);
		return;
	}

	if(get_crc_generator().get_value()) {
		status_[1] |= DataError;
		status_[2] |= DataErrorInDataField;
		end_with_error();
		return;
	}

	if(sector_ == end_of_track() || (status_[2] & ControlMark)) {
		end_command();
	} else {
		next_sector();
	}
}

// MARK: - Write data, write deleted data.

void i8272::write_gap_byte(int) {
	if(get_latest_token().type == Mark::Byte) ++distance_into_section_;
	if(distance_into_section_ < (get_is_double_density() ? 22 : 11)) {
		wait(TokenEvent, &i8272::write_gap_byte);
		return;
	}

	begin_writing(true, false);
	set_data_mode(Writing);
	write_id_data_joiner(code() == Command::WriteDeletedData, true);

	main_status_ = uint8_t((main_status_ | RQM) & ~DIO);
	expects_input_ = true;
	has_input_ = false;
	distance_into_section_ = 0;
	wait(DataWrittenEvent, &i8272::write_data_byte);
}

void i8272::write_data_byte(int) {
	if(!has_input_) {
		status_[1] |= Overrun;
		end_with_error();
		return;
	}

	write_byte(input_);
	has_input_ = false;
	if(++distance_into_section_ == sector_length()) {
		write_crc();
		expects_input_ = false;
		wait(DataWrittenEvent, &i8272::write_data_end);
		return;
	}
	main_status_ |= RQM;
	wait(DataWrittenEvent, &i8272::write_data_byte);
}

void i8272::write_data_end(int) {
	end_writing();
	if(sector_ == end_of_track()) {
		end_command();
	} else {
		next_sector();
	}
}

// MARK: - Read ID.

void i8272::read_id_exhausted(int) {
	status_[1] |= MissingAddressMark;
	end_with_error();
}

void i8272::read_id_found(int) {
	cylinder_ = header_[0];
	head_ = header_[1];
	sector_ = header_[2];
	size_ = header_[3];
	end_command();
}

// MARK: - Read track.

void i8272::read_track_start(int) {
	sector_ = 0; // counts the sectors read
	index_hole_limit_ = 2;
	find_id(&i8272::read_track_header_read, &i8272::read_track_exhausted);
}

void i8272::read_track_exhausted(int) {
	if(sector_) {
		end_command();
		return;
	}
	status_[1] |= MissingAddressMark;
	end_with_error();
}

void i8272::read_track_header_read(int) {
	set_data_mode(Scanning);
	wait(TokenEvent | IndexHoleEvent, &i8272::read_track_find_data);
}

void i8272::read_track_find_data(int events) {
	if(events & TokenEvent) {
		const auto type = get_latest_token().type;
		if(type == Mark::Byte || type == Mark::Sync) {
			wait(TokenEvent | IndexHoleEvent, &i8272::read_track_find_data);
			return;
		}
	}

	// Whatever follows is taken as the data, mark or not.
	set_data_mode(Reading);
	main_status_ |= DIO;
	distance_into_section_ = 0;
	wait(TokenEvent, &i8272::read_track_byte);
}

void i8272::read_track_byte(int) {
	result_stack_.push_back(get_latest_token().byte_value);
	main_status_ |= RQM;
	wait(ResultEmpty, &i8272::read_track_taken);
}

void i8272::read_track_taken(int) {
	main_status_ &= ~RQM;
	if(++distance_into_section_ < (128 << std::min<int>(header_[3], 8))) {
		wait(TokenEvent, &i8272::read_track_byte);
		return;
	}

	++sector_;
	if(sector_ == end_of_track()) {
		end_command();
		return;
	}
	find_id(&i8272::read_track_header_read, &i8272::read_track_exhausted);
}

// MARK: - Format track.

void i8272::format_start(int) {
	index_hole_count_ = 0;
	sector_ = 0; // counts the sectors written
	begin_writing(true, false);
	set_data_mode(Writing);
	write_start_of_track();
	wait(DataWrittenEvent | IndexHoleEvent, &i8272::format_next_sector);
}

void i8272::format_next_sector(int events) {
	const int sector_count = command_[3];
	if((events & IndexHoleEvent) || index_hole_count_ || sector_ >= sector_count) {
		format_fill(events);
		return;
	}

	write_id_joiner();
	main_status_ = uint8_t((main_status_ | RQM) & ~DIO);
	expects_input_ = true;
	distance_into_section_ = 0;
	wait(DataWrittenEvent | IndexHoleEvent, &i8272::format_id_byte);
}

void i8272::format_id_byte(int events) {
	if(events & IndexHoleEvent) {
		status_[1] |= Overrun;
		end_with_error();
		return;
	}

	// The chip writes whatever is in its latch, whether or not the host has refreshed it.
	header_[size_t(distance_into_section_++)] = input_;
	write_byte(input_);
	has_input_ = false;
	if(distance_into_section_ < 4) {
		main_status_ |= RQM;
		wait(DataWrittenEvent | IndexHoleEvent, &i8272::format_id_byte);
		return;
	}

	expects_input_ = false;
	const int size_code = std::min<int>(command_[2], 8);
	write_crc();
	write_id_data_joiner(false, false);
	write_n_bytes(128 << size_code, command_[5]);
	write_crc();
	write_n_bytes(command_[4], get_is_double_density() ? 0x4e : 0xff);
	++sector_;
	wait(DataWrittenEvent | IndexHoleEvent, &i8272::format_next_sector);
}

void i8272::format_fill(int events) {
	if((events & IndexHoleEvent) || index_hole_count_) {
		format_finish();
		return;
	}
	write_byte(get_is_double_density() ? 0x4e : 0xff);
	wait(DataWrittenEvent | IndexHoleEvent, &i8272::format_fill);
}

void i8272::format_finish() {
	end_writing();
	cylinder_ = header_[0];
	head_ = header_[1];
	sector_ = uint8_t(header_[2] + 1);
	size_ = header_[3];
	end_command();
}
