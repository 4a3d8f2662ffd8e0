#pragma once

#include <cstdint>

#include "components/9918/Implementation/Storage.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

namespace TI::TMS {

// The TMS9918A video display processor and the Sega chips built on it, one class over the personality.
//
// Port contract. The machine owns the chip by value and calls it only from its own thread:
//  - run_for moves time forward, in half cycles of the host processor; time never goes back.
//  - write and read are the CPU's two ports; only address bit 0 counts (0 data, 1 control). Every port
//    access must come after run_for has brought the chip up to the moment of the access.
//  - get_interrupt_line is the chip's /INT output; get_next_sequence_point says how long the machine may
//    leave the chip unrun before that output could change.
//  - The chip draws into the CRT it owns; set_scan_target connects that CRT to the host's display.
//
// The chip reads its video memory in a fixed schedule of two-cycle slots per line; CPU reads and writes
// are queued by the ports and served in the free slots of that schedule (see Implementation/Fetch.hpp).
// Lines are fetched 11 cycles ahead of being drawn, into a ring of line buffers.
//
// The Yamaha V9938 shares this core: its storage, fetch and drawing are added in files of its own,
// selected by is_yamaha_vdp(personality) where this core branches by personality.
template <Personality personality> class TMS9918 : private VDPBase<personality> {
public:
	TMS9918();

	// MARK: Display.
	void set_tv_standard(TVStandard standard);
	void set_scan_target(Outputs::Display::ScanTarget *target);
	// Durations in host processor cycles.
	Outputs::Display::ScanStatus get_scan_status() const;
	void set_display_type(Outputs::Display::DisplayType type);
	Outputs::Display::DisplayType get_display_type() const;

	// MARK: Time and interrupts.
	void run_for(HalfCycles cycles);
	HalfCycles get_next_sequence_point() const;
	bool get_interrupt_line() const;

	// MARK: CPU ports.
	void write(int address, uint8_t value);
	uint8_t read(int address);

	// MARK: Sega counters; present on every personality, since the SG-1000 reads them from its TMS9918A.
	int get_current_line() const;
	void latch_horizontal_counter();
	int get_latched_horizontal_counter() const;
	// Until the fetch side next reaches the line-interrupt column of `line`; a negative line counts back
	// from the end of the frame.
	HalfCycles get_time_until_line(int line) const;

	// MARK: Inspection, for tests and diagnostics; none of these disturb the chip.
	uint8_t &memory(uint32_t address) { return this->ram[address & Traits::memory_mask]; }
	uint8_t peek_status() const { return this->status; }
	LineBufferPointer peek_fetch_position() const { return this->fetch_pointer; }
	LineBufferPointer peek_output_position() const { return this->output_pointer; }
	bool peek_access_pending() const { return this->queued_access != MemoryAccess::None; }
	int peek_pixel_lines() const { return this->mode_timing.pixel_lines; }

	// The TMS9918A's fixed palette, as red, green, blue and a zero byte packed low byte first.
	static constexpr uint32_t palette_entry(int colour);

private:
	using Base = VDPBase<personality>;
	using Traits = PersonalityTraits<personality>;
	using AddressT = typename Traits::AddressT;
	static constexpr int32_t CyclesPerLine = Traits::cycles_per_line;

	// MARK: Registers and the run loop (Implementation/Registers.hpp, Implementation/RunLoop.hpp).
	void commit_register(int reg, uint8_t value);
	void decode_screen_mode();
	void fetch_step(int32_t from, int32_t to);
	void fetch_line_end();
	void output_step(int32_t from, int32_t to);
	void output_stretch(int32_t from, int32_t to, uint32_t cram_dot);
	void output_border(int32_t from, int32_t to, uint32_t cram_dot);
	void output_pixels(int32_t from, int32_t to, uint32_t cram_dot);
	uint32_t border_colour() const;
	HalfCycles half_cycles_for(int64_t vdp_cycles) const;
	int64_t cycles_until_frame_interrupt() const;

	// MARK: Memory schedule (Implementation/Fetch.hpp).
	struct TextRowAddresses {
		AddressT name_row_address, pattern_row_address;
	};
	struct SpriteScan {
		uint8_t line;
	};
	struct CharacterRowAddresses {
		uint8_t line;
		AddressT name_row_address, pattern_row_address, colour_row_address;
		int colour_shift;
		SpriteScan sprite_scan;
	};
	struct Mode4RowAddresses {
		uint8_t line;
		int coarse_scroll;
		// Set 0 serves the scrolled columns, set 1 those that the vertical scroll lock holds still.
		uint16_t row_address[2], row_offset[2], flipped_row_offset[2];
	};
	TextRowAddresses text_row_addresses(uint8_t line) const;
	CharacterRowAddresses character_row_addresses(uint8_t line) const;
	Mode4RowAddresses mode4_row_addresses(uint8_t line) const;

	// Each performs the slots start_slot .. end_slot - 1 of its schedule; 171 ends the line.
	void sequence_text_line(const TextRowAddresses &, int start_slot, int end_slot);
	void sequence_character_line(const CharacterRowAddresses &, int start_slot, int end_slot);
	void sequence_refresh_line(int start_slot, int end_slot);
	void sequence_mode4_line(const Mode4RowAddresses &, int start_slot, int end_slot);

	void serve_cpu_slot(int slot);
	void select_sprite(int n, uint8_t line, uint8_t y);
	void test_sprite(int n, uint8_t line);
	void load_sprite_image(ActiveSprite &sprite, bool load_x, bool load_rest);
	void load_tile_bytes(const CharacterRowAddresses &, int column);

	void test_mode4_sprite(int n, uint8_t line);
	void fetch_mode4_name(const Mode4RowAddresses &, int column);
	void fetch_mode4_pattern(int column);
	void fetch_mode4_sprite_images(int first);

	uint8_t vram(uint32_t address) const { return this->ram[address & Traits::memory_mask]; }

	// MARK: Line drawing (Implementation/Draw.hpp).
	void draw_tms_text(int start, int end);
	void draw_tms_character(int start, int end);
	void draw_tms_sprites(int start, int end);
	void draw_sms(int start, int end, uint32_t cram_dot);
	void draw_sms_sprites(int start, int end, uint8_t *pixel_indices);
};

// MARK: - The fixed palette.

namespace Detail {
constexpr uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) { return red | (green << 8) | (blue << 16); }
constexpr uint32_t tms_palette[16] = {
    rgb(0, 0, 0),     rgb(0, 0, 0),      rgb(33, 200, 66),   rgb(94, 220, 120),  rgb(84, 85, 237),  rgb(125, 118, 252),
    rgb(212, 82, 77), rgb(66, 235, 245), rgb(252, 85, 84),   rgb(255, 121, 120), rgb(212, 193, 84), rgb(230, 206, 128),
    rgb(33, 176, 59), rgb(201, 91, 186), rgb(204, 204, 204), rgb(255, 255, 255),
};
} // namespace Detail

template <Personality personality> constexpr uint32_t TMS9918<personality>::palette_entry(int colour) {
	return Detail::tms_palette[colour & 15];
}

} // namespace TI::TMS
