#pragma once

#include "components/IWM/DoubleDensityDrive.hpp"
#include "components/IWM/IWM.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A disk driver of no machine in particular: it works an IWM and a 3.5-inch drive through the IWM's
// sixteen addresses and SEL, as the Macintosh's and the IIgs's ROMs do, shifting disk bytes in by
// polling the data register and handing the bytes of a revolution to the GCR decoder. The drive's
// register lines are CA0, CA1, CA2 and SEL; a strobe is LSTRB raised and lowered.
class IWMDiskReader {
public:
	IWMDiskReader(int clock_rate, bool is_800k) : clock_rate_(clock_rate), iwm(clock_rate), drive(clock_rate, is_800k) {
		iwm.set_drive(0, &drive);
	}
	~IWMDiskReader() { iwm.set_drive(0, nullptr); }

	IWMDiskReader(const IWMDiskReader &) = delete;
	IWMDiskReader &operator=(const IWMDiskReader &) = delete;

	// Fast cells (16 clocks at 7.8336 MHz, 2 µs), the motor off at once; ENABLE on; the drive's motor on.
	void start(const std::shared_ptr<Storage::Disk::Disk> &disk, uint8_t mode = 0x1f) {
		drive.set_disk(disk);
		iwm.read(0xd);
		iwm.write(0xf, mode);
		iwm.read(0xe);
		iwm.read(0xc);
		iwm.read(0x9);
		strobe(0b0010);
		track_ = 0;
		set_speed();
	}

	// MARK: - The drive's registers, SEL CA2 CA1 CA0.

	void set_register(int address) {
		iwm.set_select(address & 8);
		iwm.read(0x0 | (address & 1));
		iwm.read(0x2 | ((address >> 1) & 1));
		iwm.read(0x4 | ((address >> 2) & 1));
	}
	void strobe(int address) {
		set_register(address);
		iwm.read(0x7);
		iwm.read(0x6);
	}
	// The status register's bit 7, read with Q6 on and Q7 off, then back to reading.
	bool sense(int address) {
		set_register(address);
		iwm.read(0xd);
		const bool value = iwm.read(0xe) & 0x80;
		iwm.read(0xc);
		return value;
	}

	// Steps to `track` a track at a time.
	void seek(int track) {
		if(track == track_) return;
		strobe(track > track_ ? 0b0000 : 0b0100);
		while(track_ != track) {
			strobe(0b0001);
			track_ += track > track_ ? 1 : -1;
		}
		set_speed();
	}
	void select_head(int head) { sense(head ? 0b1100 : 0b0100); }

	// MARK: - Bytes.

	// Disk bytes as a polling loop sees them over `cycles`, looking every `poll` clocks: well under a
	// byte's eight cells, so that none is missed.
	std::vector<uint8_t> read_bytes(int64_t cycles, int64_t poll = 48) {
		std::vector<uint8_t> bytes;
		for(int64_t cycle = 0; cycle < cycles; cycle += poll) {
			iwm.run_for(Cycles(poll));
			const uint8_t value = iwm.read(0xc);
			if(value & 0x80) bytes.push_back(value);
		}
		return bytes;
	}

	// Clocks in one revolution of the track under the head.
	int64_t revolution() const { return int64_t(double(clock_rate_) * 60.0 / rpm_); }

	// The sectors found in a revolution and a quarter of bytes, by sector number.
	std::map<int, Storage::Encodings::AppleGCR::Sector> read_sectors() {
		const auto bytes = read_bytes(revolution() * 5 / 4);
		std::vector<bool> bits;
		for(const auto byte : bytes) {
			for(int bit = 7; bit >= 0; --bit)
				bits.push_back((byte >> bit) & 1);
		}
		std::map<int, Storage::Encodings::AppleGCR::Sector> sectors;
		for(auto &[position, sector] : Storage::Encodings::AppleGCR::sectors_from_bits(bits))
			sectors.emplace(sector.address.sector, sector);
		return sectors;
	}

	// Reads on until the header of `sector` has passed, up to its closing bytes, within two revolutions.
	bool find_header(int sector) {
		std::vector<uint8_t> recent;
		for(int64_t cycle = 0; cycle < 2 * revolution(); cycle += 16) {
			iwm.run_for(Cycles(16));
			const uint8_t value = iwm.read(0xc);
			if(!(value & 0x80)) continue;
			recent.push_back(value);
			if(recent.size() > 10) recent.erase(recent.begin());
			if(recent.size() == 10 && recent[0] == 0xd5 && recent[1] == 0xaa && recent[2] == 0x96 &&
			   recent[8] == 0xde && recent[9] == 0xaa &&
			   Storage::Encodings::AppleGCR::six_and_two_value(recent[4]) == sector) {
				return true;
			}
		}
		return false;
	}

	// Writes `bytes` from here on, each given as soon as the handshake asks, and lets the write end by
	// underrunning; then back to reading.
	void write(const std::vector<uint8_t> &bytes) {
		iwm.read(0xd);
		iwm.write(0xf, bytes[0]);
		iwm.read(0xc);
		for(size_t index = 1; index < bytes.size();) {
			iwm.run_for(Cycles(8));
			if(iwm.read(0xc) & 0x80) iwm.write(0xd, bytes[index++]);
		}
		while(drive.is_writing())
			iwm.run_for(Cycles(8));
		iwm.read(0xc);
		iwm.read(0xe);
	}

	int track() const { return track_; }

private:
	// A 400K drive turns at the speed its machine sets for the zone, as the Macintosh does by PWM.
	void set_speed() {
		const float speed = Apple::Macintosh::DoubleDensityDrive::ZoneSpeeds[std::min(track_ / 16, 4)];
		drive.set_pwm_rotation_speed(speed);
		rpm_ = speed;
	}

	const int clock_rate_;
	int track_ = 0;
	float rpm_ = 393.3807f;

public:
	Apple::IWM iwm;
	Apple::Macintosh::DoubleDensityDrive drive;
};
