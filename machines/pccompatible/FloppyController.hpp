#pragma once

#include "activity/Observer.hpp"
#include "components/8259/i8259.hpp"
#include "machines/pccompatible/DMA.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace PCCompatible {

// The PC's floppy disk controller at ports 0x3F0-0x3F7, at sector level: it speaks the uPD765's command
// and result protocol, but rather than spin a disk past a head it takes each sector ready-decoded from
// the drive's sector parser, moves read data into memory through DMA channel 2 and signals completion on
// IRQ 6, all within the OUT that delivers a command's last byte. It never writes to a disk: Write Data
// is refused as write-protected.
//
//	main status (0x3F4): 0x80 idle, 0xD0 while results wait to be read
//	0x3F2 digital output: bits 7-4 motors D-A, bit 3 DMA and interrupts, bit 2 clear holds reset
//	0x3F5 data: command bytes in, result bytes out; 0x80 when nothing waits
//
// Commands by their low five bits: Specify 0x03, Sense Drive Status 0x04, Write Data 0x05 and 0x09,
// Read Data 0x06 and 0x0C, Recalibrate 0x07, Sense Interrupt Status 0x08, Read ID 0x0A, Seek 0x0F; Read
// Track, Format Track and the scans collect their bytes and do nothing; anything else answers 0x80.
//
// Limits: no timing of any kind (motor spin-up, stepping, rotation); EOT, GPL, DTL, CRC errors and
// deleted-data marks are not looked at, so a read runs through consecutive sector numbers until the DMA
// count runs out or a sector is missing. Four drives, each holding a disk and nothing else: there is no
// disk-change line.
class FloppyController {
public:
	FloppyController(Intel::i8259::i8259 &pic, DMA &dma) : pic_(pic), dma_(dma) { drives_[0].shows_activity = true; }

	void set_digital_output(uint8_t value);
	void write(uint8_t value);
	uint8_t read();
	uint8_t main_status() const { return main_status_; }

	void set_disk(size_t drive, std::shared_ptr<Storage::Disk::Disk> disk);
	void set_activity_observer(Activity::Observer *observer);

private:
	void execute();
	void read_data();
	void read_id();
	void sense_interrupt_status();
	void seek(int drive, uint8_t track);

	void begin_data_command();
	void end_data_command(uint8_t c, uint8_t h, uint8_t r, uint8_t n);
	void set_results(std::initializer_list<uint8_t> results);
	void raise_interrupt() { pic_.set_line(6, true); }

	Intel::i8259::i8259 &pic_;
	DMA &dma_;

	bool in_reset_ = false;
	bool dma_and_interrupts_enabled_ = false;

	// The command being assembled; no command is longer than nine bytes.
	std::array<uint8_t, 9> command_{};
	size_t command_length_ = 0;

	uint8_t main_status_ = 0x80;
	uint8_t status_[3]{};

	// One command's results: the chip holds no more, and a new command or a reset discards any that
	// were not read.
	std::array<uint8_t, 7> results_{};
	size_t result_count_ = 0;
	size_t result_next_ = 0;

	std::array<uint8_t, 4> specify_parameters_{};

	struct DriveState {
		bool interrupt_pending = false;
		uint8_t interrupt_status = 0;
		uint8_t track = 0;
		bool motor_on = false;
		bool shows_activity = false;
		bool ready = false;
		std::shared_ptr<Storage::Disk::Disk> disk;
		std::unique_ptr<Storage::Encodings::MFM::Parser> parser;
	};
	std::array<DriveState, 4> drives_;
	size_t last_reported_drive_ = 0;

	Activity::Observer *observer_ = nullptr;
};

} // namespace PCCompatible
