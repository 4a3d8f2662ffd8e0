#pragma once

#include "machines/oric/DiskController.hpp"

#include "activity/Observer.hpp"

#include <cstdint>

namespace Oric {

// The Jasmin: a WD1770 at 0x03F4..0x03F7, mirrored for reads at 0x03F8..0x03FF, where writes instead set
// one-bit latches (bit 0 of the value):
//	0x03F8  side
//	0x03FA  overlay RAM: RAM throughout the top 16 KB
//	0x03FB  ROM disable: with the overlay off, the Jasmin ROM in place of BASIC
//	0x03FC..0x03FF  drive select latches 0..3; the lowest set one is the drive worked with
// It is double density only. Its DRQ, not INTRQ, is wired to the processor's IRQ. The 1770's motor
// output runs the motor of the drive whose latch was written last; the LED follows that output.
class Jasmin : public DiskController {
public:
	Jasmin() : DiskController(P1770, 8'000'000, Storage::Disk::Drive::ReadyType::WhileSpinning) {
		set_is_double_density(true);
		update_top_memory();
	}

	void write(int address, uint8_t value) {
		const bool bit = value & 1;
		switch(address) {
		case 0x03f8:
			set_head_on_all_drives(bit);
			break;
		case 0x03f9:
			break;
		case 0x03fa:
			overlay_ram_enabled_ = bit;
			update_top_memory();
			break;
		case 0x03fb:
			rom_disabled_ = bit;
			update_top_memory();
			break;
		case 0x03fc:
		case 0x03fd:
		case 0x03fe:
		case 0x03ff: {
			const int latch = address - 0x03fc;
			drive_latches_ = uint8_t((drive_latches_ & ~(1 << latch)) | (bit << latch));
			set_drive(drive_latches_);
			// The drive whose latch was just written gets the motor line; every other one is switched off.
			for(int drive = 0; drive < 4; ++drive)
				get_drive(size_t(drive)).set_motor_on(motor_on_ && drive == latch);
		} break;
		default:
			WD::WD1770::write(address, value);
			break;
		}
	}

	void set_activity_observer(Activity::Observer *observer) {
		observer_ = observer;
		if(observer_) {
			observer_->register_led(LEDName);
			observer_->set_led_status(LEDName, motor_on_);
		}
	}

	// The interface has one activity light, for whichever of its drives is in use.
	static constexpr const char *LEDName = "Jasmin";

private:
	void update_top_memory() {
		select_top_memory(overlay_ram_enabled_ ? TopMemory::OverlayRAM
		                  : rom_disabled_      ? TopMemory::InterfaceROM
		                                       : TopMemory::BasicROM);
	}

	void set_motor_on(bool on) override {
		motor_on_ = on;
		get_drive().set_motor_on(on);
		if(observer_) observer_->set_led_status(LEDName, on);
	}

	bool motor_on_ = false;
	uint8_t drive_latches_ = 0;
	Activity::Observer *observer_ = nullptr;
	bool overlay_ram_enabled_ = false;
	bool rom_disabled_ = false;
};

} // namespace Oric
