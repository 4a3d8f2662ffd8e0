#pragma once

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// The ST's video: the GLUE's raster timing and the MMU's address counter, which fetch bitplane words
// from RAM into the shifter's FIFO, and the shifter, which turns them into pixels through its palette.
//
// Time is counted in half-cycles of the 8 MHz machine clock. A line is 1024 of them at 50 Hz, 1016 at
// 60 Hz and 448 at 72 Hz (monochrome); a frame is 313, 263 or 500 lines. Registers, by word address
// (bus address >> 1) & 0x3f:
//
//	 0 0xFF8201  base address bits 23..16 (read: 0xff00 | value)
//	 1 0xFF8203  base address bits 15..8
//	 2 0xFF8205  ┐
//	 3 0xFF8207  │ the address counter, bytes 23..16, 15..8, 7..0 (read only)
//	 4 0xFF8209  ┘
//	 5 0xFF820A  sync mode: bit 9 (bit 1 of the byte) set for 50 Hz, clear for 60 Hz; takes effect two
//	             half-cycles after the write
//	32..47 0xFF8240..5F  palette: 0x0RGB, three bits each
//	48 0xFF8260  shift mode: bits 9..8 0 four planes (320 × 200), 1 two planes (640 × 200), 2 or 3 one
//	             plane (640 × 400, and 72 Hz whatever the sync mode)
//
// Three outputs reach the rest of the machine: horizontal sync, vertical sync and display enable, each
// as the chip pins show it, some half-cycles after the raster's own signal changes (display enable 56,
// the syncs 16). `next_sequence_point` says when any of them can next change, so that the machine runs
// the video lazily and looks at them only then.
namespace Atari::ST {

class Video {
public:
	Video();

	// The machine's RAM as 16-bit words in bus order (bit 15 the leftmost pixel); `words` is a power of two.
	void set_ram(const uint16_t *ram, size_t words);

	void run_for(HalfCycles duration);
	HalfCycles next_sequence_point() const;

	uint16_t read(int word_address);
	void write(int word_address, uint16_t value);

	bool hsync() const { return public_.hsync; }
	bool vsync() const { return public_.vsync; }
	bool display_enabled() const { return public_.display_enable; }

	// The bytes the video may fetch this frame: from the base latched at the last vertical sync, one full
	// screen (0xdea2 bytes) beyond it.
	std::pair<uint32_t, uint32_t> get_memory_access_range() const { return {latched_base_, latched_base_ + 0xdea2}; }

	class RangeObserver {
	public:
		virtual void video_did_change_access_range(Video *video) = 0;

	protected:
		~RangeObserver() = default;
	};
	// Tells the observer at once, then whenever vertical sync latches a different base.
	void set_range_observer(RangeObserver *observer);

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const;
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }

	// Inspection, for tests.
	int line() const { return y_; }
	int position() const { return x_; }
	uint32_t address_counter() const { return address_counter_ << 1; }

	enum class FieldFrequency : int { Fifty = 0, Sixty = 1, SeventyTwo = 2 };
	FieldFrequency field_frequency() const { return frequency_; }

private:
	enum class OutputBpp : int { One = 0, Two = 1, Four = 2 };
	enum class OutputMode : int { Sync = 0, Blank = 1, ColourBurst = 2, Pixels = 3 };
	enum class SyncSchedule : int { None = 0, BeginSync = 1, EndSync = 2 };

	// MARK: - Timing tables.
	struct HorizontalTiming {
		int display_enable_on, display_enable_off;
		int blank_on, blank_off;
		int line_end_check; // where the line's vertical events are decided
		int line_length, sync_on, sync_off;
	};
	static constexpr HorizontalTiming horizontal_timings[3] = {
	    /* Fifty */ {112, 752, 900, 56, 1004, 1024, 928, 1008},
	    /* Sixty */ {104, 744, 900, 48, 1004, 1016, 920, 1000},
	    // The blank positions lie beyond the line: monochrome lines have no horizontal blank.
	    /* SeventyTwo */ {8, 328, 1998, 1998, 428, 448, 388, 424},
	};
	struct VerticalTiming {
		int enable_line, disable_line, frame_length;
	};
	static constexpr VerticalTiming vertical_timings[3] = {
	    {63, 263, 313},
	    {34, 234, 263},
	    {34, 434, 500},
	};
	// Everything the raster schedules happens relative to this position in its line.
	static constexpr int SyncChangePosition = 112;
	static constexpr int LatchPosition = 108;
	static constexpr int LoadDelay = 8;
	static constexpr int DisplayEnableDelay = 56;
	static constexpr int SyncDelay = 16;

	// MARK: - Registers.
	uint32_t base_address_ = 0;
	uint32_t latched_base_ = 0;
	uint32_t address_counter_ = 0; // a word address
	uint16_t sync_mode_ = 0;
	uint16_t shift_mode_ = 0;
	std::array<uint16_t, 16> palette_{};
	std::array<uint16_t, 16> output_palette_{};
	// The output samples of two pixels of four planes, by their two colour indices (the first pixel's in
	// the high nibble), kept in step with the palette; and of four pixels of two planes, by their four
	// indices, made again from the palette before they are next drawn after a change of colours 0 to 3.
	std::array<std::array<uint16_t, 2>, 256> pixel_pairs_{};
	std::array<std::array<uint16_t, 4>, 256> pixel_quads_{};
	bool pixel_quads_stale_ = true;
	// The last whole group drawn: its four words as the shifter held them and its samples, for the next
	// group of the same words (a desktop's pattern, a run of one colour) to copy; good only while the
	// palette and depth stay as they were.
	uint64_t last_group_ = 0;
	bool last_group_valid_ = false;
	std::array<uint16_t, 64> last_group_samples_{};
	FieldFrequency frequency_ = FieldFrequency::Fifty;
	OutputBpp depth_ = OutputBpp::Four;
	void update_mode();
	void set_crt_timing();

	// MARK: - Raster.
	int x_ = 0, y_ = 0, next_y_ = 0;
	struct HorizontalState {
		bool display_enable = false, blank = false, sync = false;
	} horizontal_;
	struct VerticalState {
		bool display_enable = false;
		SyncSchedule sync_schedule = SyncSchedule::None;
		bool sync = false;
	} vertical_, next_vertical_;
	int line_length_ = 1024, sync_on_ = 1024, sync_off_ = 1024;
	bool loading_ = false;
	int load_start_ = 0;
	struct {
		bool display_enable = false, hsync = false, vsync = false;
	} public_;
	bool display_enable() const { return horizontal_.display_enable && vertical_.display_enable; }
	void line_end_check();
	void horizontal_edges();

	// MARK: - Memory and the FIFO.
	const uint16_t *ram_ = nullptr;
	uint32_t ram_mask_ = 0;
	std::array<uint16_t, 128> fifo_{};
	int fifo_write_ = 0, fifo_read_ = 0;
	void fetch(int from, int length);
	void advance_fifo();

	// MARK: - Deferred actions: each delay counts half-cycles from the entry before it.
	enum class Action : int { Load, DisplayEnable, HSync, VSync, SyncMode };
	struct Deferred {
		int delay;
		Action action;
		uint16_t value;
	};
	std::array<Deferred, 32> deferred_{};
	int deferred_count_ = 0;
	void defer(int delay, Action action, uint16_t value);
	void run_deferred(int length);
	void perform(const Deferred &entry);

	// MARK: - Output stage.
	Outputs::CRT::CRT crt_;
	OutputMode output_mode_ = OutputMode::Sync;
	int gathered_ = 0;
	uint64_t shifter_ = 0;
	uint16_t *pixels_ = nullptr;
	int pixel_count_ = 0;
	static constexpr int PixelBufferSize = 352;
	static constexpr int PixelBufferFlush = 320;
	void output(int length, OutputMode mode);
	void generate(int length, OutputMode mode, bool is_terminal);
	void output_pixels(int length);
	void output_pixel_blocks(int blocks);
	bool output_group();
	template <int group_pixels> bool output_group(uint64_t last_block);
	void draw_pixels(uint16_t *target, int count);
	static uint64_t join_planes(uint64_t first, uint64_t second) {
		return ((first & 0xffff'0000) << 32) | ((second & 0xffff'0000) << 16) | ((first & 0xffff) << 16) |
		       (second & 0xffff);
	}
	void shift_pixels(int count);
	void flush_pixels();
	void output_border(int length);
	uint16_t border_colour() const { return depth_ == OutputBpp::One ? 0 : output_palette_[0]; }
	int crt_cycles_per_pixel() const { return 1 << int(depth_); }
	void output_step(int length, int start);

	RangeObserver *range_observer_ = nullptr;
};

} // namespace Atari::ST
