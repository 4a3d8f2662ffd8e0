/*
 * Frames the drives' raw bit stream into 16-bit words for the disk DMA queue, and translates
 * between the CIA port lines and the four drives. Bits enter through process_input_bit, where a
 * running count decides which bit ends a word; a sync match or an index hole can restart that
 * count. set_control remembers the last byte written because motor latching and stepping depend on
 * line changes, and get_status consults the same byte to find the selected drives.
 */
#include "machines/amiga/DiskController.hpp"

#include <bit>
#include <string>
#include <utility>

using namespace Amiga;

DiskController::DiskController(Chipset &chipset, std::function<void()> index_pulse)
    : Storage::Disk::Controller(Cycles(ClockRate)), chipset_(chipset), index_pulse_(std::move(index_pulse)) {
	for(int drive = 0; drive < DriveCount; ++drive) {
		emplace_drive(ClockRate, 300, 2, Storage::Disk::Drive::ReadyType::AfterStep);
	}
}

void DiskController::set_adkcon(uint16_t adkcon) {
	word_sync_ = adkcon & 0x0400;
	// FAST: 2 µs cells, as for MFM; otherwise 4 µs.
	set_expected_bit_length(Storage::Time(1, (adkcon & 0x0100) ? 500'000 : 250'000));
}

void DiskController::process_input_bit(int value) {
	shift_register_ = uint16_t((shift_register_ << 1) | (value & 1));
	++bit_count_;

	const bool is_sync = shift_register_ == sync_word_;
	if(is_sync) {
		chipset_.post_interrupt(InterruptFlag::DiskSyncMatch);
		// Zeroing the count also passes the test below, so the sync word itself is queued at once
		// and the next word ends 16 bits later.
		if(word_sync_) bit_count_ = 0;
	}
	if(bit_count_ & 15) return;
	chipset_.disk_dma().enqueue(shift_register_, is_sync);
}

void DiskController::process_index_hole() {
	if(index_pulse_) index_pulse_();
	bit_count_ = 0;
}

void DiskController::set_control(uint8_t value) {
	const int previous = previous_control_;
	// Select lines are active low: 0x77 has only bit 3 low, giving mask 1, the first drive.
	set_drive((~value >> 3) & 0xf);
	previous_control_ = value;

	const int head = (value & 0x04) ? 0 : 1;
	// DIR high steps outwards, towards track 0.
	const auto offset = Storage::Disk::HeadPosition((value & 0x02) ? -4 : 4, 4);
	const bool step = !(previous & 0x01) && (value & 0x01);

	for(int index = 0; index < DriveCount; ++index) {
		Storage::Disk::Drive &drive = get_drive(size_t(index));
		const int select = 0x08 << index;

		// A drive latches the motor line as it is selected.
		if((previous & select) && !(value & select)) {
			const bool motor_on = !(value & 0x80);
			// Both tests need the motor state from before set_motor_on. Switching a running motor
			// off reloads the code without rotating it; only later pulses rotate.
			if(!motor_on && drive.get_motor_on()) drive_ids_[size_t(index)] = 0xffff'ffff;
			// While the motor is off each select pulse moves the identification code on by a bit.
			if(!motor_on && !drive.get_motor_on()) drive_ids_[size_t(index)] = std::rotl(drive_ids_[size_t(index)], 1);
			drive.set_motor_on(motor_on);
		}
		drive.set_head(head);
		// The new select lines decide who steps, so a drive selected by this same write moves too.
		if(step && !(value & select)) drive.step(offset);
	}
}

uint8_t DiskController::get_status() {
	Storage::Disk::Drive &drive = get_drive();
	uint8_t status = 0xff;

	bool ready = drive.get_motor_on();
	if(!ready) {
		uint32_t ids = 0;
		for(int index = 0; index < DriveCount; ++index) {
			if(!(previous_control_ & (0x08 << index))) ids |= drive_ids_[size_t(index)];
		}
		ready = ids & 0x8000;
	}
	if(ready) status &= ~0x20;
	if(drive.get_is_track_zero()) status &= ~0x10;
	if(!drive.has_disk() || drive.get_is_read_only()) status &= ~0x08;
	if(!drive.get_is_ready()) status &= ~0x04;
	return status;
}

bool DiskController::insert(const Analyser::Static::Media &media) {
	bool inserted = false;
	for(size_t index = 0; index < media.disks.size(); ++index) {
		const size_t drive = media.drive_of(index);
		if(drive >= DriveCount) continue;
		get_drive(drive).set_disk(media.disks[index]);
		inserted = true;
	}
	return inserted;
}

void DiskController::eject(size_t drive) {
	if(drive < DriveCount) get_drive(drive).set_disk(nullptr);
}

void DiskController::set_activity_observer(Activity::Observer *observer) {
	for(int index = 0; index < DriveCount; ++index) {
		get_drive(size_t(index)).set_activity_observer(observer, "Drive " + std::to_string(index + 1), true);
	}
}
