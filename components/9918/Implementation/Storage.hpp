#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "outputs/CRT/CRT.hpp"

namespace TI::TMS {

// MARK: - Personalities.

// The family's members. Value 2 is unused: it keeps the numbering that saved settings and machine tables use.
enum class Personality : int32_t {
	TMS9918A = 0, // ColecoVision, SG-1000, MSX 1.
	V9938 = 1,    // MSX 2.
	SMSVDP = 3,   // Master System.
	SMS2VDP = 4,  // Master System II.
};

enum class TVStandard : int32_t { PAL = 0, NTSC = 1 };

constexpr bool is_sega_vdp(Personality p) { return p == Personality::SMSVDP || p == Personality::SMS2VDP; }
constexpr bool is_yamaha_vdp(Personality p) { return p == Personality::V9938; }

// Everything that differs by personality in the shared core, in one place.
template <Personality personality> struct PersonalityTraits {
	static constexpr bool is_yamaha = is_yamaha_vdp(personality);
	static constexpr bool is_sega = is_sega_vdp(personality);

	// Video memory and the CPU's address register.
	static constexpr size_t memory_size = is_yamaha ? 128 * 1024 : 16 * 1024;
	static constexpr uint32_t memory_mask = uint32_t(memory_size - 1);
	using AddressT = std::conditional_t<is_yamaha, uint32_t, uint16_t>;

	// The time base of run_for: the TMS9918A and the Sega chips count 342 of their own cycles a line, three
	// for every four host half cycles; the Yamaha counts 1368 master cycles a line, three per half cycle.
	static constexpr int32_t cycles_per_line = is_yamaha ? 1368 : 342;
	static constexpr int32_t half_cycle_multiplier = 3;
	static constexpr int32_t half_cycle_divider_shift = is_yamaha ? 0 : 2;

	// Where the fetch side is ahead of the output side, in the units above.
	static constexpr int32_t fetch_lead = 11;

	// The line's signal. The CRT counts 1368 cycles a line: four per TMS9918A cycle, one per master cycle.
	static constexpr int32_t crt_cycles_per_cycle = is_yamaha ? 1 : 4;
	static constexpr int32_t left_blank_end = is_yamaha ? 202 : 50;      // Sync, blank, burst and blank end here.
	static constexpr int32_t right_blank_start = is_yamaha ? 1341 : 334; // The border ends here.
	static constexpr int32_t left_sync = is_yamaha ? 100 : 104, left_blank = is_yamaha ? 13 : 12;
	static constexpr int32_t colour_burst = is_yamaha ? 54 : 56, burst_blank = is_yamaha ? 35 : 28;
	static constexpr int32_t right_blank = is_yamaha ? 27 : 32;
	static constexpr int32_t vertical_sync_lines = is_yamaha ? 4 : 3;
	static_assert(left_sync + left_blank + colour_burst + burst_blank == left_blank_end * crt_cycles_per_cycle,
	              "the left blanking fills the line up to its border");
	static_assert(right_blank == (cycles_per_line - right_blank_start) * crt_cycles_per_cycle,
	              "the right blanking fills the line after its border");
};

// MARK: - Per-line records.

enum class ScreenMode : int32_t {
	Blank = 0,
	Text = 1,
	MultiColour = 2,
	Graphics1 = 3,
	Graphics2 = 4,
	SegaMode4 = 5,
	YamahaText80 = 6,
	YamahaGraphics3 = 7,
	YamahaGraphics4 = 8,
	YamahaGraphics5 = 9,
	YamahaGraphics6 = 10,
	YamahaGraphics7 = 11,
};

// Which memory schedule a line follows, and so how it is drawn.
enum class LineMode : int32_t { Text = 0, Character = 1, Refresh = 2, SMS = 3, Yamaha = 4 };

enum class VerticalState : int32_t {
	Blank = 0,    // Border only.
	Prefetch = 1, // The frame's last line: selects the sprites of line 0 and draws nothing.
	Active = 2,   // A pixel line.
};

enum class MemoryAccess : int32_t { Read = 0, Write = 1, None = 2 };

struct ActiveSprite {
	int32_t index = 0; // Entry of the attribute table.
	int32_t row = 0;   // Image row shown on the line, magnification removed.
	int32_t x = 0;     // Early clock already applied.
	// TMS modes: left pattern byte, right pattern byte, attribute colour byte. Sega mode 4: four bit planes.
	std::array<uint8_t, 4> image{};
	int32_t progress = 0; // Half pixels drawn so far on the output line.
};

struct SpriteBuffer {
	std::array<ActiveSprite, 8> active_sprites{};
	int32_t active_sprite_count = 0;
	bool selection_ended = false; // The terminator Y has been met on the selecting line.
	uint8_t terminator_y = 208;
};

struct LineBuffer {
	LineMode line_mode = LineMode::Text;
	ScreenMode screen_mode = ScreenMode::Text;
	VerticalState vertical_state = VerticalState::Blank;
	SpriteBuffer *sprites = nullptr;
	uint8_t latched_horizontal_scroll = 0;

	// What the fetch side read for the line. TMS character modes: tile_patterns[c][0] is column c's pattern
	// byte and [c][1] its colour byte. Sega mode 4: tile_flags[c] the attribute byte and tile_patterns[c] the
	// four bit planes.
	std::array<uint8_t, 32> tile_flags{};
	std::array<std::array<uint8_t, 4>, 32> tile_patterns{};
	std::array<uint8_t, 80> text_shapes{};
	std::array<uint8_t, 10> text_blink{}; // Yamaha 80-column text: column c blinks if bit 7 - (c & 7) of byte c / 8.
	std::array<uint8_t, 256> bitmap{};    // The Yamaha bitmap modes.

	int32_t first_pixel_output_column = 94;
	int32_t next_border_column = 334;
	int32_t pixel_count = 256;
};

struct LineBufferPointer {
	int32_t row = 0, column = 0;
};

struct ModeTiming {
	int32_t total_lines = 262;
	int32_t pixel_lines = 192;
	int32_t first_vsync_line = 227;
	int32_t maximum_visible_sprites = 4;
	LineBufferPointer end_of_frame_interrupt_position{192, 313};
	int32_t line_interrupt_position = -1;
	bool allow_sprite_terminator = true;
};

// Moves a pointer to the next element of a ring kept in a std::array; after the last comes the first.
template <typename T, size_t N> void advance_in_ring(T *&pointer, std::array<T, N> &ring) {
	++pointer;
	if(pointer == ring.data() + N) pointer = ring.data();
}

// Sprites that begin left of the screen start part-way through their pattern: `step` half pixels a pixel.
inline void skip_offscreen_sprite_pixels(SpriteBuffer &sprites, int step) {
	for(int c = 0; c < sprites.active_sprite_count; c++) {
		auto &sprite = sprites.active_sprites[size_t(c)];
		if(sprite.x < 0) sprite.progress -= sprite.x * step;
	}
}

// MARK: - State.

// What a personality adds to the shared state; the Yamaha's is in YamahaStorage.hpp.
template <Personality personality> struct PersonalityStorage {};

// The Master System chips' additions: mode 4, scrolling, the line counter and the colour memory.
template <Personality personality>
requires(is_sega_vdp(personality)) struct PersonalityStorage<personality> {
	// A colour-memory write that the output side has not yet reached: there it shows as a one-cycle dot and
	// changes colour_ram[entry], which only the output side reads.
	struct CRAMDot {
		int32_t row, column;
		uint32_t colour;
		uint8_t entry;
	};
	std::vector<CRAMDot> pending_cram_writes;
	size_t cram_write_cursor = 0; // First record not yet shown; the list is compacted when emptied.

	std::array<uint32_t, 32> colour_ram{};
	bool cram_is_selected = false;

	// Register 0.
	bool vertical_scroll_lock = false;
	bool horizontal_scroll_lock = false;
	bool hide_left_column = false;
	bool shift_sprites = false;
	bool mode4_enable = false;

	uint8_t horizontal_scroll = 0;
	uint8_t vertical_scroll = 0;
	uint8_t latched_vertical_scroll = 0;

	uint16_t mode4_name_table_base = 0;
	uint16_t mode4_sprite_attribute_base = 0;
	uint16_t mode4_sprite_pattern_base = 0;
};

// The state every personality shares.
template <Personality personality> struct VDPBase : public PersonalityStorage<personality> {
	using Traits = PersonalityTraits<personality>;
	using AddressT = typename Traits::AddressT;
	static constexpr AddressT all_table_bits = AddressT(Traits::memory_mask);

	VDPBase()
	    : crt(1365, 4, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::RED8_GREEN8_BLUE8) {}

	Outputs::CRT::CRT crt;
	TVStandard tv_standard = TVStandard::NTSC;
	int32_t cycles_error = 0;
	int32_t output_owed = 0; // The V9938's: time the output side is yet to be run for, less than a line.

	// MARK: CPU interface.
	std::array<uint8_t, Traits::memory_size> ram{};
	AddressT ram_pointer = 0;
	uint8_t read_ahead_buffer = 0;
	MemoryAccess queued_access = MemoryAccess::None;
	int32_t cycles_until_access = 0; // Fetch column from which the queued access may be served.
	uint8_t status = 0;
	bool write_phase = false;
	uint8_t low_write = 0;

	// Data-port writes handed over ahead of the chip's present, at their times on `elapsed`, the half cycles
	// run so far; entries first_deferred_write .. deferred_write_count - 1 are yet to be taken.
	struct DeferredWrite {
		int64_t time;
		uint8_t value;
	};
	static constexpr size_t MaxDeferredWrites = 32;
	std::array<DeferredWrite, MaxDeferredWrites> deferred_writes{};
	size_t first_deferred_write = 0, deferred_write_count = 0;
	int64_t elapsed = 0;

	// MARK: Registers.
	bool mode_m1 = false, mode_m2 = false, mode_m3 = false;
	bool blank_display = false;
	bool large_sprites = false, magnified_sprites = false;
	bool generate_interrupts = false;
	int32_t sprite_height = 8;

	// Table addresses, each with the bits below its granularity set, so that a fetch forms an address by
	// ANDing the base with an offset whose bits above the offset are all set.
	AddressT name_table_base = all_table_bits;
	AddressT colour_table_base = all_table_bits;
	AddressT pattern_table_base = all_table_bits;
	AddressT sprite_attribute_base = all_table_bits;
	AddressT sprite_pattern_base = all_table_bits;

	uint8_t text_colour = 0, background_colour = 0;

	int32_t latched_column = 0;
	ModeTiming mode_timing;

	// MARK: Line interrupt (Sega).
	uint8_t line_interrupt_target = 255;
	uint8_t line_interrupt_counter = 0;
	bool enable_line_interrupts = false;
	bool line_interrupt_pending = false;

	// MARK: Frame walk.
	bool in_pixel_lines = false;
	ScreenMode screen_mode = ScreenMode::Blank, underlying_mode = ScreenMode::Blank;

	std::array<LineBuffer, 313> line_buffers{};
	LineBuffer *fetch_line_buffer = line_buffers.data();
	LineBuffer *draw_line_buffer = line_buffers.data();

	std::array<SpriteBuffer, 313> sprite_buffers{};
	SpriteBuffer *fetch_sprite_buffer = sprite_buffers.data();
	SpriteBuffer *pending_sprite_buffer = nullptr;

	uint16_t tile_name_latch = 0; // Mode 4 keeps its next pattern address here.
	uint8_t text_name_latch = 0;

	LineBufferPointer output_pointer{0, 0};
	LineBufferPointer fetch_pointer{0, Traits::fetch_lead};

	// The CRT write area of the line being drawn.
	uint8_t *pixel_origin = nullptr;
	bool asked_for_write_area = false;
};

} // namespace TI::TMS
