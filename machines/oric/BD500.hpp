#pragma once

#include "machines/oric/DiskController.hpp"

#include "activity/Observer.hpp"

#include <cstdint>

namespace Oric {

// The Byte Drive 500: a WD1793 at 0x0320..0x0323 and paging switches worked by merely touching an
// address, read or write alike:
//	0x0311  select the BD-500 ROM (over BASIC)     0x0317  select BASIC
//	0x0314  overlay RAM on                          0x0313  overlay RAM off
// 0x0312 reads DRQ in bit 7 and INTRQ in bit 6; a write to 0x031A selects a drive by bits 7-5. Neither of
// the chip's outputs reaches the processor. The head is reported loaded once a load was asked for and the
// selected drive is ready; the LED shows the head-loaded input. There is no side or density select.
class BD500 : public DiskController {
public:
	// Nine controller cycles to each of the processor's: the chip's step rates run an eighth fast, as
	// its delays count its own clock; its data separator times cells in real time.
	static constexpr int CyclesPerProcessorCycle = 9;
	static constexpr int ClockRate = CyclesPerProcessorCycle * 1'000'000;
	BD500() : DiskController(P1793, ClockRate, Storage::Disk::Drive::ReadyType::LatchedUntilDiskChange) {
		select_top_memory(TopMemory::InterfaceROM);
		set_is_double_density(true);
		set_drive(1);
	}

	void write(int address, uint8_t value) {
		access(address);
		if(address >= 0x0320 && address <= 0x0323) {
			WD::WD1770::write(address, value);
		} else if(address == 0x031a) {
			switch(value & 0xe0) {
			case 0x20:
				set_drive(1);
				break;
			case 0x40:
				set_drive(2);
				break;
			case 0x80:
				set_drive(4);
				break;
			case 0xc0:
				set_drive(8);
				break;
			default:
				set_drive(0);
				break;
			}
		}
	}

	uint8_t read(int address) {
		access(address);
		if(address >= 0x0320 && address <= 0x0323) return WD::WD1770::read(address);
		if(address == 0x0312) {
			return uint8_t((get_data_request_line() ? 0x80 : 0x00) | (get_interrupt_request_line() ? 0x40 : 0x00));
		}
		return 0xff;
	}

	void run_for(Cycles cycles) {
		if(head_load_pending_ && get_drive().get_is_ready()) {
			head_load_pending_ = false;
			set_head_loaded(true);
			if(observer_) observer_->set_led_status(LEDName, true);
		}
		WD::WD1770::run_for(cycles);
	}

	void set_activity_observer(Activity::Observer *observer) {
		observer_ = observer;
		if(observer_) {
			observer_->register_led(LEDName);
			observer_->set_led_status(LEDName, get_head_loaded());
		}
	}

	// The interface has one activity light, for whichever of its drives is in use.
	static constexpr const char *LEDName = "BD-500";

private:
	void access(int address) {
		switch(address) {
		case 0x0311:
			disk_rom_selected_ = true;
			break;
		case 0x0317:
			disk_rom_selected_ = false;
			break;
		case 0x0313:
			ram_overlay_on_ = false;
			break;
		case 0x0314:
			ram_overlay_on_ = true;
			break;
		default:
			return;
		}
		select_top_memory(ram_overlay_on_      ? TopMemory::OverlayRAM
		                  : disk_rom_selected_ ? TopMemory::InterfaceROM
		                                       : TopMemory::BasicROM);
	}

	// An unload never cancels a load still waiting for its drive.
	void set_head_load_request(bool request) override {
		head_load_pending_ |= request;
		set_motor_on_all_drives(request);
		if(!request) {
			set_head_loaded(false);
			if(observer_) observer_->set_led_status(LEDName, false);
		}
	}

	bool head_load_pending_ = false;
	Activity::Observer *observer_ = nullptr;
	bool ram_overlay_on_ = false;
	bool disk_rom_selected_ = true;
};

} // namespace Oric
