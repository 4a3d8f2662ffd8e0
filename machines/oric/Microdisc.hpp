#pragma once

#include "machines/oric/DiskController.hpp"

#include "activity/Observer.hpp"

#include <cstdint>

namespace Oric {

// The Microdisc: a WD1793 at 0x0310..0x0313, a write-only control register at 0x0314 and two status bytes
// whose bit 7 is the inverse of INTRQ (0x0314) and DRQ (0x0318), the other bits reading as 1.
//
// Control register:
//	bit 0     INTRQ reaches the processor's IRQ
//	bit 1     the BASIC ROM is paged in, whatever bit 7 says
//	bit 3     single density
//	bit 4     side
//	bits 5-6  drive
//	bit 7     with bit 1 clear: RAM instead of the Microdisc ROM at the top of memory
//
// The board answers the 1793's head-load request by running every drive's motor and, after a delay of
// just under a second, by reporting the head loaded. The activity LED shows the request.
class Microdisc : public DiskController {
public:
	// Controller cycles (8 MHz) between a head-load request and the head being reported loaded.
	static constexpr int64_t HeadLoadDelay = 7'653'333;

	Microdisc() : DiskController(P1793, 8'000'000, Storage::Disk::Drive::ReadyType::WhileSpinning) {
		set_control_register(0, 0xff);
	}

	void set_control_register(uint8_t value) {
		const uint8_t changes = last_control_ ^ value;
		last_control_ = value;
		set_control_register(value, changes);
	}

	uint8_t get_interrupt_request_register() const { return intrq() ? 0x7f : 0xff; }
	uint8_t get_data_request_register() const { return get_data_request_line() ? 0x7f : 0xff; }

	// The Microdisc's share of the processor's IRQ.
	bool get_interrupt_request_line() const { return irq_enable_ && intrq(); }

	void run_for(Cycles cycles) {
		if(head_load_request_counter_ < HeadLoadDelay) {
			head_load_request_counter_ += cycles.as_integral();
			if(head_load_request_counter_ >= HeadLoadDelay) set_head_loaded(true);
		}
		WD::WD1770::run_for(cycles);
	}

	void set_activity_observer(Activity::Observer *observer) {
		observer_ = observer;
		if(observer_) {
			observer_->register_led(LEDName);
			observer_->set_led_status(LEDName, head_load_request_);
		}
	}

	// The interface has one activity light, for whichever of its drives is in use.
	static constexpr const char *LEDName = "Microdisc";

private:
	bool intrq() const { return WD::WD1770::get_interrupt_request_line(); }

	// Applies only the fields whose bits changed.
	void set_control_register(uint8_t value, uint8_t changes) {
		if(changes & 0x60) set_drive(1 << ((value >> 5) & 3));
		if(changes & 0x10) set_head_on_all_drives((value >> 4) & 1);
		if(changes & 0x08) set_is_double_density(!(value & 0x08));
		if(changes & 0x01) {
			const bool before = get_interrupt_request_line();
			irq_enable_ = value & 0x01;
			if(before != get_interrupt_request_line() && delegate()) delegate()->wd1770_did_change_output(this);
		}
		if(changes & 0x82) {
			select_top_memory((value & 0x02)   ? TopMemory::BasicROM
			                  : (value & 0x80) ? TopMemory::OverlayRAM
			                                   : TopMemory::InterfaceROM);
		}
	}

	void set_head_load_request(bool on) override {
		head_load_request_ = on;
		set_motor_on_all_drives(on);
		if(on) {
			head_load_request_counter_ = 0;
		} else {
			head_load_request_counter_ = HeadLoadDelay;
			set_head_loaded(false);
		}
		if(observer_) observer_->set_led_status(LEDName, on);
	}

	uint8_t last_control_ = 0;
	bool irq_enable_ = false;
	// Starts below the delay, so the head is reported loaded once shortly after power-on.
	int64_t head_load_request_counter_ = -1;
	bool head_load_request_ = false;
	Activity::Observer *observer_ = nullptr;
};

} // namespace Oric
