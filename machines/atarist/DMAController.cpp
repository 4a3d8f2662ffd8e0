/*
 * Carries bytes between a floppy controller and RAM through two 16-byte buffers, and answers the
 * register accesses that set this up. A data request reaches wd1770_did_change_output, which moves
 * one byte between the controller and the active buffer. When a whole buffer can move, the bus
 * request rises and the delegate is told, and transfer then copies between FIFO and RAM. The
 * direction bit in mode_, the remaining count and the two full flags are shared by these steps and
 * decide which path runs.
 */
#include "machines/atarist/DMAController.hpp"

#include <algorithm>

using namespace Atari::ST;

namespace {

constexpr int DriveClockRate = 8'000'000;

} // namespace

// Both drives are created here, which lets set_activity_observer index drives 0 and 1 without a
// check.
DMAController::DMAController() {
	fdc_.emplace_drive(DriveClockRate, 300, 2);
	fdc_.emplace_drive(DriveClockRate, 300, 2);
	fdc_.set_delegate(this);
	fdc_.set_clocking_hint_observer(this);
}

void DMAController::WD1772::set_motor_on(bool motor_on) {
	for(size_t drive = 0; drive < drive_count(); drive++)
		get_drive(drive).set_motor_on(motor_on);
}

// MARK: - Registers.

uint16_t DMAController::read(int word_address) {
	switch(word_address & 7) {
	case 2:
		// Rounds up, so a partly moved sector still counts: 513 bytes left reads as 2, and 512 as
		// 1.
		if(mode_ & 0x10) return uint16_t((byte_count_ + 511) >> 9);
		if(mode_ & 0x08) return 0xffff;
		return uint16_t(0xff00 | fdc_.read((mode_ >> 1) & 3));
	case 3:
		return uint16_t(0xfff8 | (fdc_.get_data_request_line() ? 4 : 0) | (byte_count_ ? 2 : 0) | (error_ ? 0 : 1));
	case 4:
		return uint16_t(0xff00 | (address_ >> 16));
	case 5:
		return uint16_t(0xff00 | ((address_ >> 8) & 0xff));
	case 6:
		return uint16_t(0xff00 | (address_ & 0xff));
	default:
		return 0xffff;
	}
}

void DMAController::write(int word_address, uint16_t value) {
	switch(word_address & 7) {
	case 2:
		if(mode_ & 0x10) {
			// A count of 3 allows 1536 bytes; 0 stops data requests from being serviced.
			byte_count_ = (value & 0xff) * 512;
			update_write_request();
		} else if(!(mode_ & 0x08)) {
			fdc_.write((mode_ >> 1) & 3, uint8_t(value));
		}
		break;
	case 3:
		if((value ^ mode_) & 0x100) {
			// A change of direction resets the count and the FIFO.
			byte_count_ = 0;
			active_buffer_ = 0;
			buffer_position_ = 0;
			error_ = false;
			fifo_[0].full = fifo_[1].full = false;
		}
		mode_ = value;
		break;
	case 4:
		address_ = (address_ & 0x00ffff) | uint32_t((value & 0xff) << 16);
		break;
	case 5:
		// The old top bit must be tested before the byte is replaced. With the address at
		// 0x008000, writing 0x12 carries to 0x018000 and then gives 0x011200.
		if((address_ & 0x8000) && !(value & 0x80)) address_ = (address_ + 0x10000) & 0xffffff;
		address_ = (address_ & 0xff00ff) | uint32_t((value & 0xff) << 8);
		break;
	case 6:
		if((address_ & 0x80) && !(value & 0x80)) address_ = (address_ + 0x100) & 0xffffff;
		address_ = (address_ & 0xffff00) | uint32_t(value & 0xfe);
		break;
	default:
		break;
	}
}

// MARK: - Time and drives.

void DMAController::run_for(HalfCycles duration) {
	// Five half-cycles with no carry run 2 cycles and keep 1; three more then make 4 and run 2.
	const int64_t total = duration.as_integral() + half_cycle_carry_;
	half_cycle_carry_ = total & 1;
	if(total >= 2) fdc_.run_for(Cycles(total >> 1));
}

int64_t DMAController::get_quiet_half_cycles() const {
	// Half-cycles h give the WD1772 (h + carry) >> 1 cycles; anything beyond some hours of them is as good
	// as for ever.
	const int64_t cycles = std::min<int64_t>(fdc_.get_quiet_cycles(), int64_t(1) << 40);
	// This is the largest h for which (h + carry) >> 1 stays within the quiet cycles: with 10
	// cycles and a carry of 1 it is 20, since 21 >> 1 is 10. The cap above also keeps the doubling
	// from overflowing.
	return 2 * cycles + 1 - half_cycle_carry_;
}

ClockingHint::Preference DMAController::get_clocking_preference() const {
	return fdc_.get_clocking_preference() == ClockingHint::Preference::None ? ClockingHint::Preference::JustInTime
	                                                                        : ClockingHint::Preference::RealTime;
}

void DMAController::set_floppy_drive_selection(bool drive_a, bool drive_b, bool side) {
	fdc_.set_drive((drive_a ? 1 : 0) | (drive_b ? 2 : 0));
	for(size_t drive = 0; drive < fdc_.drive_count(); drive++)
		fdc_.get_drive(drive).set_head(side ? 1 : 0);
}

void DMAController::set_floppy_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
	if(drive < fdc_.drive_count()) fdc_.get_drive(drive).set_disk(disk);
}

void DMAController::set_activity_observer(Activity::Observer *observer) {
	fdc_.get_drive(0).set_activity_observer(observer, DriveNames[0], true);
	fdc_.get_drive(1).set_activity_observer(observer, DriveNames[1], true);
}

// MARK: - Data requests and the FIFO.

void DMAController::wd1770_did_change_output(WD::WD1770 *) {
	// The interrupt is handled before the early return below, so it reaches the delegate even when
	// no data is being serviced.
	const bool interrupt = fdc_.get_interrupt_request_line();
	if(interrupt != interrupt_line_) {
		interrupt_line_ = interrupt;
		if(delegate_) delegate_->dma_controller_did_change_output(this);
	}

	if(!byte_count_ || !fdc_.get_data_request_line() || !(mode_ & 0x80)) return;

	if(writes_to_disk()) {
		// The next byte of the FIFO goes to the data register; with none there yet the request waits,
		// and the WD1772 reports lost data if it waits too long.
		Buffer &buffer = fifo_[size_t(active_buffer_)];
		if(!buffer.full) return;
		--byte_count_;
		const uint8_t byte = buffer.bytes[size_t(buffer_position_++)];
		if(buffer_position_ == 16) {
			buffer.full = false;
			buffer_position_ = 0;
			active_buffer_ ^= 1;
		}
		fdc_.write(3, byte);
		update_write_request();
		return;
	}

	--byte_count_;
	Buffer &buffer = fifo_[size_t(active_buffer_)];
	if(buffer_position_ < 16) buffer.bytes[size_t(buffer_position_++)] = fdc_.read(3);
	// After the sixteenth byte the buffers swap, so the full one becomes the inactive one that
	// transfer looks at first. On an overrun there is no swap and the position stays at 16, which
	// blocks further stores until transfer resets it.
	if(buffer_position_ == 16 && !buffer.full) {
		buffer.full = true;
		if(fifo_[size_t(active_buffer_ ^ 1)].full) {
			// Both buffers full: this byte and those after it have nowhere to go.
			error_ = true;
		} else {
			active_buffer_ ^= 1;
			buffer_position_ = 0;
		}
	}
	if(buffer.full || fifo_[size_t(active_buffer_ ^ 1)].full) set_bus_request(true);
}

void DMAController::set_bus_request(bool request) {
	if(bus_request_line_ == request) return;
	bus_request_line_ = request;
	if(delegate_) delegate_->dma_controller_did_change_output(this);
}

int DMAController::bytes_held() const {
	const Buffer &active = fifo_[size_t(active_buffer_)];
	const Buffer &other = fifo_[size_t(active_buffer_ ^ 1)];
	// The active buffer's position counts bytes already taken, so this sum suits the RAM-to-disk
	// direction: position 5 with both buffers full gives 11 + 16 = 27.
	return (active.full ? 16 - buffer_position_ : 0) + (other.full ? 16 : 0);
}

void DMAController::update_write_request() {
	if(!writes_to_disk()) return;
	const bool has_room = !fifo_[0].full || !fifo_[1].full;
	// Comparing with the count avoids reading RAM past what the disk will take: with 16 bytes left
	// and 16 held, no request is made.
	set_bus_request(has_room && bytes_held() < byte_count_);
}

void DMAController::transfer(uint16_t *ram, size_t word_count) {
	// Lowered first, because set_bus_request ignores an unchanged level and a later request would
	// otherwise not reach the delegate.
	set_bus_request(false);

	if(writes_to_disk()) {
		// Fill the buffer being emptied first, then the one after it, while the count wants more.
		int held = bytes_held();
		// The active buffer drains first, so it must receive the lower addresses. Afterwards
		// either both buffers are full or enough is held for the count, so update_write_request
		// leaves the request low.
		for(const int index : {active_buffer_, active_buffer_ ^ 1}) {
			Buffer &buffer = fifo_[size_t(index)];
			if(buffer.full || held >= byte_count_) continue;
			for(size_t word = 0; word < 8; word++) {
				const size_t location = (address_ >> 1) + word;
				const uint16_t value = location < word_count ? ram[location] : 0xffff;
				buffer.bytes[word * 2] = uint8_t(value >> 8);
				buffer.bytes[word * 2 + 1] = uint8_t(value);
			}
			address_ = (address_ + 16) & 0xffffff;
			buffer.full = true;
			held += 16;
		}
		update_write_request();
		return;
	}

	const auto store = [&](Buffer &buffer) {
		for(size_t word = 0; word < 8; word++) {
			const size_t location = (address_ >> 1) + word;
			if(location < word_count) {
				ram[location] = uint16_t((buffer.bytes[word * 2] << 8) | buffer.bytes[word * 2 + 1]);
			}
		}
		address_ = (address_ + 16) & 0xffffff;
		buffer.full = false;
	};

	// The inactive buffer was filled earlier, so it is stored first to keep the disk's byte order
	// in RAM. A partly filled active buffer is left alone.
	Buffer &ready = fifo_[size_t(active_buffer_ ^ 1)];
	if(!ready.full) return;
	store(ready);

	Buffer &active = fifo_[size_t(active_buffer_)];
	if(active.full) {
		// The overrun case: the buffer being filled had filled too.
		store(active);
		buffer_position_ = 0;
	}
}
