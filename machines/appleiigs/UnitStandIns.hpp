/*
 * Three classes mirror the register interface of the IIgs's video, ADB and sound units with almost
 * no behaviour behind it. Only the video depends on time: run_for moves a raster position, and its
 * const getters add the caller's not yet run offset to that position without storing it. The ADB
 * and sound units ignore elapsed time, so their state changes only through direct calls. All three
 * report a low interrupt line, whatever has been enabled.
 */
#pragma once

// Stand-ins for the IIgs's video, ADB and sound GLUs, to be replaced by the real units: each offers
// the operations the machine calls, keeps what a program writes to its registers and reads back, and
// nothing more. The video counts its raster position (so the counters and the vertical-blank bit are
// right) and holds the IIe video switches, but draws nothing and raises no interrupt; the ADB GLU
// holds the keyboard and mouse on their bus but has no microcontroller to poll them; the sound GLU is
// silent.

#include "components/ADB/Bus.hpp"
#include "components/ADB/Keyboard.hpp"
#include "components/ADB/Mouse.hpp"
#include "machines/appleii/VideoSwitches.hpp"
#include "outputs/display/ScanTarget.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace Apple::IIgs::StandIn {

class Video : public Apple::II::VideoSwitches<Cycles> {
public:
	static constexpr int CyclesPerLine = 456;
	static constexpr int CyclesPerFrame = 456 * 262;

	// The callback is empty because there is no raster to draw up to a switch change; only run_for
	// moves the position.
	Video() : Apple::II::VideoSwitches<Cycles>(true, Cycles(0), [](Cycles) {}) {}

	// The remainder keeps the position within 0..119471 however long the run: 1000 cycles from
	// 119000 end at 528 of the next frame.
	void run_for(Cycles cycles) {
		cycles_into_frame_ = int((cycles_into_frame_ + cycles.as_integral()) % CyclesPerFrame);
	}

	void set_internal_ram(const uint8_t *ram) { ram_ = ram; }
	void set_scan_target(Outputs::Display::ScanTarget *) {}
	Outputs::Display::ScanStatus get_scan_status() const { return {}; }
	void set_display_type(Outputs::Display::DisplayType type) { display_type_ = type; }
	Outputs::Display::DisplayType get_display_type() const { return display_type_; }

	bool get_is_vertical_blank(Cycles offset) const {
		return (cycles_into_frame_ + offset.as_integral()) % CyclesPerFrame >= 192 * CyclesPerLine;
	}
	// The nine-bit count loses its lowest bit here; get_horizontal_counter returns that bit as its
	// bit 7, so a program needs both reads for the exact line.
	uint8_t get_vertical_counter(Cycles offset) const { return uint8_t(vertical_count(offset) >> 1); }
	// Column 0 reads as 0 and column 1 as 0x41, so 0x40 is skipped. At position 0 with no offset,
	// the lead makes x 12, hence column 1 and a result of 0x41.
	uint8_t get_horizontal_counter(Cycles offset) const {
		const int t = int((cycles_into_frame_ + offset.as_integral() + 12) % CyclesPerFrame);
		const int x = t % CyclesPerLine;
		return uint8_t(((vertical_count(offset) & 1) << 7) | (x < 7 ? 0 : 0x40 + x / 7));
	}

	void set_new_video(uint8_t value) { new_video_ = value; }
	uint8_t get_new_video() const { return new_video_; }
	// Only the two enable bits are kept, so writing 0xff reads back as 0x06 and no status bit ever
	// appears.
	void set_interrupt_register(uint8_t value) { interrupt_register_ = value & 0x06; }
	uint8_t get_interrupt_register() const { return interrupt_register_; }
	void clear_interrupts(uint8_t) {}
	void set_megaii_interrupt_mask(uint8_t value) { megaii_interrupt_mask_ = value; }
	uint8_t get_megaii_interrupt_status() const { return uint8_t(external().annunciator_3 ? 0x20 : 0x00); }
	void clear_megaii_interrupts() {}
	void notify_clock_tick() {}
	bool get_interrupt_line() const { return false; }
	void set_border_colour(uint8_t value) { border_colour_ = value & 0x0f; }
	uint8_t get_border_colour() const { return border_colour_; }
	void set_text_colour(uint8_t value) { text_colour_ = value; }
	uint8_t get_text_colour() const { return text_colour_; }
	void set_composite_is_colour(bool) {}
	bool get_composite_is_colour() const { return true; }

private:
	int vertical_count(Cycles offset) const {
		const int t = int((cycles_into_frame_ + offset.as_integral() + 12) % CyclesPerFrame);
		const int row = t / CyclesPerLine;
		return row < 256 ? 0x100 + row : 0xfa + (row - 256);
	}

	int cycles_into_frame_ = 0;
	const uint8_t *ram_ = nullptr;
	uint8_t new_video_ = 0x01;
	uint8_t interrupt_register_ = 0;
	uint8_t megaii_interrupt_mask_ = 0;
	uint8_t border_colour_ = 0;
	uint8_t text_colour_ = 0xf0;
	Outputs::Display::DisplayType display_type_ = Outputs::Display::DisplayType::RGB;
};

class ADBGLU {
public:
	ADBGLU() : bus_(HalfCycles(1'789'772)), keyboard_(bus_), mouse_(bus_) {}

	void set_microcontroller_rom(const std::vector<uint8_t> &) {}
	void run_for(Cycles) {}
	void set_vertical_blank(bool) {}
	bool get_interrupt_line() const { return false; }

	uint8_t get_keyboard_data() const { return 0x00; }
	bool get_any_key_down() const { return false; }
	void clear_key_strobe() {}
	uint8_t get_mouse_data() const { return 0x00; }
	uint8_t get_modifier_status() const { return 0x00; }
	uint8_t get_data() const { return 0x00; }
	void set_command(uint8_t) {}
	uint8_t get_status() const { return 0x00; }
	void set_status(uint8_t) {}
	bool get_command_button() const { return false; }
	bool get_option_button() const { return false; }

	Apple::ADB::Keyboard &get_keyboard() { return keyboard_; }
	Apple::ADB::Mouse &get_mouse() { return mouse_; }

private:
	// The bus must stay declared before the devices: members are constructed in declaration order,
	// and both devices take the bus in their constructors.
	Apple::ADB::Bus bus_;
	Apple::ADB::Keyboard keyboard_;
	Apple::ADB::Mouse mouse_;
};

class SoundGLU {
public:
	void run_for(Cycles) {}
	void flush() {}
	bool get_interrupt_line() const { return false; }
	void toggle_speaker() { ++speaker_toggles_; }
	int speaker_toggles() const { return speaker_toggles_; }

	uint8_t get_control() const { return control_; }
	void set_control(uint8_t value) { control_ = value; }
	// Returns the last byte written at once, whatever the address or control; no access moves the
	// address.
	uint8_t get_data() const { return data_; }
	void set_data(uint8_t value) { data_ = value; }
	uint8_t get_address_low() const { return uint8_t(address_); }
	// Each setter replaces one half and keeps the other: 0x1234 with low byte 0xff becomes 0x12ff.
	void set_address_low(uint8_t value) { address_ = uint16_t((address_ & 0xff00) | value); }
	uint8_t get_address_high() const { return uint8_t(address_ >> 8); }
	void set_address_high(uint8_t value) { address_ = uint16_t((address_ & 0x00ff) | (value << 8)); }

private:
	int speaker_toggles_ = 0;
	uint8_t control_ = 0, data_ = 0;
	uint16_t address_ = 0;
};

} // namespace Apple::IIgs::StandIn
