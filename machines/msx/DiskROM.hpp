#pragma once

// The MSX floppy interface: a 16 KB disk ROM and a WD1793-style controller with two double-sided
// drives, in one primary slot. The controller's registers sit at 0x7FF8–0x7FFB, side select at 0x7FFC,
// drive select and motor at 0x7FFD and the DRQ and INTRQ lines, inverted, at 0x7FFF; software polls
// them, nothing interrupts. The controller and drives are run lazily, at each access that reaches the
// handler, for all the time since the last.

#include "activity/Observer.hpp"
#include "components/1770/WD1770.hpp"
#include "machines/msx/MemorySlots.hpp"

#include <memory>
#include <string>
#include <vector>

namespace MSX {

class DiskROM final : public MemorySlotHandler, public WD::WD1770 {
public:
	// `rom` is the slot's source: it is read at each access, so it may be filled after construction.
	explicit DiskROM(const std::vector<uint8_t> &rom) : WD::WD1770(P1793), rom_(rom) {
		emplace_drive(8000000, 300, 2);
		emplace_drive(8000000, 300, 2);
		set_is_double_density(true);
	}

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk, size_t drive) {
		if(drive < 2) get_drive(drive).set_disk(disk);
	}

	// The name under which each drive reports its activity: "Drive " and its number, counted from 0.
	static std::string drive_name(size_t drive) { return "Drive " + std::to_string(drive); }
	static constexpr size_t DriveCount = 2;

	void set_activity_observer(Activity::Observer *observer) {
		for(size_t drive = 0; drive < DriveCount; ++drive) {
			get_drive(drive).set_activity_observer(observer, drive_name(drive), true);
		}
	}

	// The controller runs at 8 MHz; the processor's half-cycles come at 7159090 a second, and the
	// remainder is carried so that nothing drifts.
	void run_for(HalfCycles half_cycles) override {
		clock_remainder_ += half_cycles.as_integral() * 800000;
		const auto cycles = clock_remainder_ / 715909;
		clock_remainder_ %= 715909;
		if(cycles > 0) WD::WD1770::run_for(Cycles(cycles));
	}

	void write(uint16_t address, uint8_t value, bool) override {
		switch(address) {
		case 0x7ff8:
		case 0x7ff9:
		case 0x7ffa:
		case 0x7ffb:
			WD::WD1770::write(address, value);
			break;
		case 0x7ffc:
			for(size_t drive = 0; drive < 2; ++drive)
				get_drive(drive).set_head(value & 1);
			break;
		case 0x7ffd:
			set_drive(1 << (value & 1));
			for(size_t drive = 0; drive < 2; ++drive)
				get_drive(drive).set_motor_on(value & 0x80);
			break;
		default:
			break;
		}
	}

	uint8_t read(uint16_t address) override {
		switch(address) {
		case 0x7ff8:
		case 0x7ff9:
		case 0x7ffa:
		case 0x7ffb:
			return WD::WD1770::read(address);
		case 0x7fff:
			return uint8_t((get_data_request_line() ? 0x00 : 0x80) | (get_interrupt_request_line() ? 0x00 : 0x40));
		default: {
			const size_t offset = address & 0x3fff;
			return offset < rom_.size() ? rom_[offset] : 0xff;
		}
		}
	}

private:
	// The interface loads the head the moment the controller asks.
	void set_head_load_request(bool head_load) override { set_head_loaded(head_load); }

	const std::vector<uint8_t> &rom_;
	int64_t clock_remainder_ = 0;
};

} // namespace MSX
