#pragma once

#include <cstdint>

#include "components/9918/Implementation/YamahaStorage.hpp"
#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"

namespace TI::TMS {

// The TMS9918A video display processor and the Sega chips built on it, one class over the personality.
//
// Port contract. The machine owns the chip by value and calls it only from its own thread:
//  - run_for moves time forward, in half cycles of the host processor; time never goes back.
//  - write and read are the CPU's ports; only address bit 0 counts (0 data, 1 control), and on the V9938
//    bits 1..0 (2 palette, 3 indirect register; reads of 2 and 3 give 0xFF). Every port access must come
//    after run_for has brought the chip up to the moment of the access.
//  - A data-port write may instead be handed over ahead of time with write_data_later: the chip takes it as
//    it is run past its moment. Any other access still needs the chip run up to it first, which takes
//    every such write that comes before it.
//  - get_interrupt_line is the chip's /INT output; get_next_sequence_point says how long the machine may
//    leave the chip unrun before that output could change.
//  - The chip draws into the CRT it owns; set_scan_target connects that CRT to the host's display.
//
// The chip reads its video memory in a fixed schedule of two-cycle slots per line; CPU reads and writes
// are queued by the ports and served in the free slots of that schedule (see Implementation/Fetch.hpp).
// Lines are fetched 11 cycles ahead of being drawn, into a ring of line buffers.
//
// The Yamaha V9938 shares this core: its storage, ports, registers, fetch, drawing and command engine are
// in files of their own (Implementation/Yamaha*.hpp, Command.hpp), selected by is_yamaha_vdp(personality)
// where this core branches by personality. Its memory schedule is a list of timed events per kind of
// line; CPU accesses and command steps share the schedule's external slots, the CPU's first.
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
	// The V9938 may leave part of a line's output owed after a run; complete_output sends it to the CRT.
	// Every port access that could change what is drawn, or read what drawing sets, completes it first.
	void run_for(HalfCycles cycles);
	void complete_output();
	HalfCycles get_next_sequence_point() const;
	bool get_interrupt_line() const;

	// MARK: CPU ports.
	void write(int address, uint8_t value);
	uint8_t read(int address);

	// A data-port write `delay` after the chip's present, for a machine that would rather not run the chip up
	// to every one: it is taken as the chip is run past that moment, exactly as a write made there would be.
	// Such a write only queues a memory access, which touches neither the interrupt line nor the sequence
	// point. False, with nothing done, while the chip holds as many as it can keep; the machine then runs the
	// chip up to the write and makes it. Writes handed over come in the order of their moments.
	bool write_data_later(HalfCycles delay, uint8_t value);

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
	// A member template, so that instantiating a chip without expansion memory never instantiates it.
	template <Personality chip = personality>
	requires(is_yamaha_vdp(chip)) uint8_t &expansion_memory(uint32_t address) {
		return this->expansion_ram[address & 0xFFFF];
	}
	int peek_pixel_lines() const { return this->mode_timing.pixel_lines; }

	// The TMS9918A's fixed palette, as red, green, blue and a zero byte packed low byte first.
	static constexpr uint32_t palette_entry(int colour);

private:
	using Base = VDPBase<personality>;
	using Traits = PersonalityTraits<personality>;
	using AddressT = typename Traits::AddressT;
	static constexpr int32_t CyclesPerLine = Traits::cycles_per_line;

	// MARK: Registers and the run loop (Implementation/Registers.hpp, Implementation/RunLoop.hpp).
	VYBRM_HOT_INLINE void run_span(int64_t half_cycles);
	void run_through_deferred_writes(int64_t end);
	void commit_register(int reg, uint8_t value);
	void commit_register1(uint8_t value); // Display, interrupt, mode and sprite bits: the same on every chip.
	ScreenMode tms_screen_mode() const;
	void decode_screen_mode();
	void fetch_step(int32_t from, int32_t to);
	LineBuffer &begin_fetch_line();                  // Moves the fetch side to the next line; returns its buffer.
	VerticalState vertical_state(int32_t row) const; // Of a new line, from the mode just decoded.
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

	// MARK: Line drawing (Implementation/Draw.hpp). Colours come from a 16-entry table of pixels.
	void draw_tms_text(int start, int end, uint32_t background, uint32_t text);
	void draw_character_background(int start, int end, const uint32_t *palette, uint32_t backdrop);
	void draw_tms_character(int start, int end, const uint32_t *palette, uint32_t backdrop);
	void draw_tms_sprites(int start, int end, const uint32_t *palette);
	void draw_sms(int start, int end, uint32_t cram_dot);
	void draw_sms_sprites(int start, int end, uint8_t *pixel_indices);

	// MARK: - The Yamaha V9938.

	// Ports and registers (Implementation/YamahaRegisters.hpp).
	void yamaha_write(int port, uint8_t value);
	uint8_t yamaha_read(int port);
	void commit_yamaha_register(int reg, uint8_t value);
	void write_palette(uint8_t value);
	uint8_t read_status_register();
	ScreenMode yamaha_screen_mode() const;

	// Run loop and memory schedule (Implementation/YamahaFetch.hpp).
	void yamaha_fetch_step(int32_t from, int32_t to);
	void yamaha_line_end();
	int32_t line_interrupt_column(ScreenMode mode) const;
	int64_t cycles_until_yamaha_line_interrupt() const;
	template <ScreenMode mode> void fetch_yamaha(uint8_t row, int32_t end);
	const ScheduleEvent *first_event_from(const ScheduleEvent *cursor, int32_t end) const;
	void serve_external_slot(int32_t cycle);
	int64_t external_work_from() const;
	void find_deferred_column();
	void take_deferred_writes(int32_t column);
	void test_yamaha_sprite(int n, uint8_t row);
	void load_yamaha_sprite_locations(int first);
	void load_yamaha_sprite_patterns(int first);

	// The command engine (Implementation/YamahaCommands.hpp).
	void write_command_register(int reg, uint8_t value);
	void start_command(uint8_t value);
	void update_command_step(int32_t cycle);
	void perform_command_step(int32_t cycle);
	void end_command_access(int32_t cycle);
	struct PixelLocation {
		uint8_t *byte;
		uint8_t mask; // The pixel's bits within the byte.
		int shift;    // Down to bit 0.
	};
	PixelLocation pixel_location(int32_t x, int32_t y, bool expansion);
	uint8_t &byte_at(int32_t x, int32_t y, bool expansion);
	uint8_t read_pixel(int32_t x, int32_t y, bool expansion);

	// Line drawing (Implementation/YamahaDraw.hpp); start and end in master cycles from the first pixel.
	void draw_yamaha(int start, int end);
	void draw_yamaha_text80(int start, int end, const uint32_t *palette);
	template <bool wide> void draw_yamaha_sprites(int row, int start, int end, const uint32_t *palette);
	const uint32_t *yamaha_palette() const;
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
