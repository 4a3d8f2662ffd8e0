#pragma once

// The Amiga's floppy side: four drives that only step, select and spin, and the part of Paula that reads
// their raw bit stream. Bits from the selected drive's data separator shift through a 16-bit register
// that is compared with DSKSYNC at every bit (a match raises DSKSYN); every sixteenth bit, counted from
// the last index hole, or with ADKCON's WORDSYNC from the last match, ends a word, which goes to the disk
// DMA channel's queue. The software decodes the MFM itself.
//
// The drives hang off CIA-B's port B (step, direction, side, four selects, motor) and answer on CIA-A's
// port A (ready, track 0, write protect, disk change); each index pulse reaches CIA-B's FLAG input. A drive
// latches the motor line as it is selected. Disks are read-only here: every drive reports write protection.
//
// External drives identify themselves by a serial code on /RDY while their motors are off, one bit per
// select pulse: each drive here answers as a 3.5" double-density drive (all ones) once its motor has been
// switched off through a select pulse.

#include "machines/amiga/Chipset.hpp"

#include "activity/Observer.hpp"
#include "analyser/static/Media.hpp"
#include "storage/disk/Controller.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace Amiga {

class DiskController final : public Storage::Disk::Controller {
public:
	static constexpr int ClockRate = 7'093'790;
	static constexpr int DriveCount = 4;

	// `index_pulse` is called at every index hole of the selected drive: CIA-B's FLAG input.
	DiskController(Chipset &chipset, std::function<void()> index_pulse);

	void set_sync_word(uint16_t value) { sync_word_ = value; }
	void set_adkcon(uint16_t adkcon);

	// CIA-B port B.
	void set_control(uint8_t value);
	// CIA-A port A's disk lines, bits 2 to 5, active low; every other bit 1.
	uint8_t get_status();

	// Puts each disk into the drive the media names for it; drives beyond the fourth take nothing.
	bool insert(const Analyser::Static::Media &media);
	void eject(size_t drive);
	void set_activity_observer(Activity::Observer *observer);

	// True when the data separator's empty windows can change nothing that anyone sees: the shift
	// register holds nothing that could become a sync match on zeros, and the DMA is not taking words.
	bool ignores_empty_windows() const {
		return !shift_register_ && sync_word_ && chipset_.disk_dma().state() != Chipset::DiskDMA::State::Reading;
	}

private:
	void process_input_bit(int value) override;
	void process_index_hole() override;

	Chipset &chipset_;
	std::function<void()> index_pulse_;
	uint16_t shift_register_ = 0;
	int bit_count_ = 0;
	uint16_t sync_word_ = 0x4489;
	bool word_sync_ = false;
	int previous_control_ = 0;
	std::array<uint32_t, DriveCount> drive_ids_{};
};

} // namespace Amiga
