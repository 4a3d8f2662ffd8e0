#include "machines/pccompatible/FloppyController.hpp"

#include <algorithm>

namespace PCCompatible {

namespace {

// Bytes of each command by its low five bits; 1 for the invalid codes, which execute at once.
constexpr std::array<uint8_t, 32> CommandLengths = [] {
	std::array<uint8_t, 32> lengths{};
	lengths.fill(1);
	lengths[0x02] = 9; // Read Track
	lengths[0x03] = 3; // Specify
	lengths[0x04] = 2; // Sense Drive Status
	lengths[0x05] = 9; // Write Data
	lengths[0x06] = 9; // Read Data
	lengths[0x07] = 2; // Recalibrate
	lengths[0x08] = 1; // Sense Interrupt Status
	lengths[0x09] = 9; // Write Deleted Data
	lengths[0x0a] = 2; // Read ID
	lengths[0x0c] = 9; // Read Deleted Data
	lengths[0x0d] = 6; // Format Track
	lengths[0x0f] = 3; // Seek
	lengths[0x11] = 9; // Scan Equal
	lengths[0x19] = 9; // Scan Low or Equal
	lengths[0x1d] = 9; // Scan High or Equal
	return lengths;
}();

constexpr const char *LightNames[4] = {"Drive A", "Drive B", "Drive C", "Drive D"};

} // namespace

void FloppyController::set_digital_output(uint8_t value) {
	for(size_t drive = 0; drive < 4; ++drive) {
		drives_[drive].motor_on = value & (0x10 << drive);
	}
	if(observer_) {
		for(size_t drive = 0; drive < 4; ++drive) {
			if(drives_[drive].shows_activity) observer_->set_led_status(LightNames[drive], drives_[drive].motor_on);
		}
	}
	dma_and_interrupts_enabled_ = value & 0x08;

	if((value & 0x04) && in_reset_) {
		// Leaving reset: the chip reports a change of ready state on every drive.
		command_length_ = 0;
		result_count_ = result_next_ = 0;
		main_status_ = 0x80;
		status_[0] = status_[1] = status_[2] = 0;
		for(size_t drive = 0; drive < 4; ++drive) {
			drives_[drive].interrupt_pending = true;
			drives_[drive].interrupt_status = uint8_t(0xc0 | drive);
		}
		in_reset_ = false;
		raise_interrupt();
		return;
	}

	in_reset_ = !(value & 0x04);
	if(in_reset_) pic_.set_line(6, false);
}

void FloppyController::write(uint8_t value) {
	if(!command_length_) {
		// A new command: results nobody read are gone.
		result_count_ = result_next_ = 0;
		main_status_ &= 0xaf;
	}
	command_[command_length_++] = value;
	if(command_length_ < CommandLengths[command_[0] & 0x1f]) return;

	execute();
	command_length_ = 0;
	if(result_count_) main_status_ |= 0xd0;
}

uint8_t FloppyController::read() {
	if(!(main_status_ & 0x40)) return 0x80;
	const uint8_t result = results_[result_next_++];
	if(result_next_ >= result_count_) {
		result_count_ = result_next_ = 0;
		main_status_ &= 0xaf;
	}
	return result;
}

void FloppyController::set_results(std::initializer_list<uint8_t> results) {
	result_count_ = std::min(results.size(), results_.size());
	result_next_ = 0;
	std::copy_n(results.begin(), result_count_, results_.begin());
}

void FloppyController::execute() {
	switch(command_[0] & 0x1f) {
	case 0x03:
		// Step rate, head unload and head load times, and whether DMA is used: recorded for nobody, as
		// nothing here is timed and data always goes by DMA.
		specify_parameters_ = {uint8_t(16 - (command_[1] >> 4)), uint8_t((command_[1] & 0x0f) * 16),
		                       uint8_t((command_[2] >> 1) * 2), uint8_t(!(command_[2] & 1))};
		break;
	case 0x04: {
		const DriveState &drive = drives_[command_[1] & 3];
		set_results({uint8_t((command_[1] & 7) | (drive.track ? 0 : 0x10) | (drive.ready ? 0x20 : 0))});
	} break;
	case 0x05:
	case 0x09:
		begin_data_command();
		status_[0] = uint8_t((command_[1] & 7) | 0xc0);
		status_[1] |= 0x02;
		end_data_command(command_[2], command_[3], command_[4], command_[5]);
		break;
	case 0x06:
	case 0x0c:
		read_data();
		break;
	case 0x07:
		seek(command_[1] & 3, 0);
		break;
	case 0x08:
		sense_interrupt_status();
		break;
	case 0x0a:
		read_id();
		break;
	case 0x0f:
		seek(command_[1] & 3, command_[2]);
		break;
	case 0x02:
	case 0x0d:
	case 0x11:
	case 0x19:
	case 0x1d:
		break;
	default:
		set_results({0x80});
		break;
	}
}

void FloppyController::begin_data_command() {
	main_status_ = uint8_t((main_status_ & 0x6f) | 0x10);
	status_[0] = command_[1] & 7;
}

void FloppyController::end_data_command(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
	set_results({status_[0], status_[1], status_[2], c, h, r, n});
	DriveState &drive = drives_[command_[1] & 3];
	drive.interrupt_pending = true;
	drive.interrupt_status = command_[1] & 7;
	raise_interrupt();
}

void FloppyController::read_data() {
	begin_data_command();
	DriveState &drive = drives_[command_[1] & 3];
	const int head = command_[3];
	uint8_t sector_id = command_[4];

	// A size code above 7 is taken as 7: the sector length stays a sane number of bytes.
	const size_t length = size_t(128) << std::min<uint8_t>(command_[5], 7);

	// Each sector read gives at least one byte to a DMA channel whose count runs out within 65,536, so a
	// read ends; the bound on sectors is there for a track whose every ID leads to an empty one.
	bool finished = false;
	for(int sectors = 0; sectors < 256 && !finished; ++sectors, ++sector_id) {
		const Storage::Encodings::MFM::Sector *const sector =
		    drive.parser ? drive.parser->sector(head, drive.track, sector_id) : nullptr;
		if(!sector) {
			status_[0] |= 0x80;
			status_[1] |= 0x80;
			break;
		}
		if(sector->samples.empty() || sector->samples[0].empty()) {
			// An ID without a data field: missing address mark.
			status_[0] |= 0x80;
			status_[1] |= 0x01;
			break;
		}

		// No more than the sector holds, whatever size code the command gave.
		const auto &data = sector->samples[0];
		const size_t count = std::min(length, data.size());
		for(size_t index = 0; index < count; ++index) {
			const auto result = dma_.write_to_memory(2, data[index]);
			if(result == DMA::TransferResult::NotWriting) {
				status_[0] |= 0x80;
				status_[1] |= 0x10;
				finished = true;
				break;
			}
			if(result == DMA::TransferResult::End) {
				finished = true;
				break;
			}
		}
	}

	end_data_command(command_[2], command_[3], command_[4], command_[5]);
}

void FloppyController::read_id() {
	begin_data_command();
	DriveState &drive = drives_[command_[1] & 3];
	const int head = (command_[1] >> 2) & 1;
	const Storage::Encodings::MFM::Sector *const sector =
	    drive.parser ? drive.parser->sectors_on_track(head, drive.track) : nullptr;
	if(!sector) {
		status_[0] |= 0x80;
		status_[1] |= 0x80;
		end_data_command(0, 0, 0, 0);
		return;
	}
	end_data_command(sector->address.track, sector->address.side, sector->address.sector, sector->size);
}

void FloppyController::seek(int index, uint8_t track) {
	DriveState &drive = drives_[size_t(index)];
	drive.track = track;
	drive.interrupt_pending = true;
	drive.interrupt_status = uint8_t(0x20 | index);
	drive.ready = bool(drive.parser);
	raise_interrupt();
}

void FloppyController::sense_interrupt_status() {
	size_t reported = last_reported_drive_;
	for(size_t drive = 0; drive < 4; ++drive) {
		if(drives_[drive].interrupt_pending) {
			reported = drive;
			break;
		}
	}
	last_reported_drive_ = reported;

	DriveState &drive = drives_[reported];
	status_[0] = drive.interrupt_status;
	set_results({status_[0], drive.track});
	drive.interrupt_pending = false;
	drive.interrupt_status &= 0x3f;

	if(std::none_of(drives_.begin(), drives_.end(), [](const DriveState &state) { return state.interrupt_pending; })) {
		pic_.set_line(6, false);
	}
}

void FloppyController::set_disk(size_t index, std::shared_ptr<Storage::Disk::Disk> disk) {
	if(index >= drives_.size()) return;
	DriveState &drive = drives_[index];
	// The old cache goes before its disk: a parser must not outlive the disk it reads.
	drive.parser.reset();
	drive.disk = std::move(disk);
	if(drive.disk) drive.parser = std::make_unique<Storage::Encodings::MFM::Parser>(drive.disk.get());
	drive.ready = false;
}

void FloppyController::set_activity_observer(Activity::Observer *observer) {
	observer_ = observer;
	if(!observer_) return;
	for(size_t drive = 0; drive < 4; ++drive) {
		if(drives_[drive].shows_activity) observer_->register_led(LightNames[drive], 0);
	}
}

} // namespace PCCompatible
