#pragma once

// The Apple II's video: a raster of 262 rows of 65 processor cycles, of which the first 40 cycles of
// rows 0..191 each fetch a byte of main and a byte of auxiliary memory and turn the column into 14
// one-bit samples. Colour is not made here: NTSC composite decoding in the scan target finds it in
// the patterns of lit samples, as a television did, against the colour burst each graphics row gets.
//
// The video is never run per cycle. The machine owes it cycles and runs its switches' queue when it
// must (a video switch, a write to the displayed memory, an output flush); the queue runs `advance`
// up to each pending switch change, applies it and runs on. So a run may start and end anywhere in a
// row, and each segment of the row's signal is handed to the CRT as the run passes through it.
//
// Seven modes, chosen per row from the switches as they reach the video (graphics_mode): 40-column
// text, low and high resolution from main memory alone, and the 80-column text, double low and double
// high resolution that interleave auxiliary and main bytes; and the "fat" low resolution that
// annunciator 3 gives without 80 columns. The two-stream modes are placed seven samples to the left
// of the single-stream ones, as the hardware's shift registers place them.

#include "machines/appleii/VideoSwitches.hpp"

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace Apple::II::Video {

class VideoBase : public VideoSwitches<Cycles> {
public:
	enum class GraphicsMode : uint8_t {
		Text = 0,
		DoubleText = 1,
		HighRes = 2,
		DoubleHighRes = 3,
		LowRes = 4,
		DoubleLowRes = 5,
		FatLowRes = 6,
	};
	static constexpr bool is_double(GraphicsMode mode) { return uint8_t(mode) & 1; }

	// Raster geometry, in processor cycles and rows.
	static constexpr int CyclesPerRow = 65;
	static constexpr int RowsPerFrame = 262;
	static constexpr int DisplayedRows = 192;
	static constexpr int FetchedColumns = 40;
	// CRT cycles: 14 per processor cycle, and the row's data span of 568 samples.
	static constexpr int CRTCyclesPerCycle = 14;
	static constexpr int SamplesPerRow = 568;

	VideoBase(bool is_iie, Queue::Target target);

	// Lets the CRT find the picture before any scan target is attached.
	void establish_framing();

	void set_scan_target(Outputs::Display::ScanTarget *target);
	Outputs::Display::ScanStatus get_scan_status() const;
	void set_display_type(Outputs::Display::DisplayType type) { crt_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const { return crt_.get_display_type(); }
	void set_use_square_pixels(bool use_square_pixels);
	bool get_use_square_pixels() const { return use_square_pixels_; }

	// The mode of a displayed row, by the switches as the video now has them.
	GraphicsMode graphics_mode(int row) const;

	int row() const { return row_; }
	int column() const { return column_; }
	bool is_iie() const { return is_iie_; }
	const Outputs::CRT::CRT &crt() const { return crt_; }

	// MARK: - The renderers: each writes 14 samples a column from `target` on.

	void output_text(uint8_t *target, const uint8_t *source, size_t count, size_t pixel_row);
	void output_double_text(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source, size_t count,
	                        size_t pixel_row);
	void output_high_resolution(uint8_t *target, const uint8_t *source, size_t count);
	void output_double_high_resolution(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source,
	                                   size_t count);
	void output_low_resolution(uint8_t *target, const uint8_t *source, size_t count, int column, int pixel_row);
	void output_double_low_resolution(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source,
	                                  size_t count, int column, int pixel_row);
	void output_fat_low_resolution(uint8_t *target, const uint8_t *source, size_t count, int column, int pixel_row);

	uint8_t graphics_carry() const { return graphics_carry_; }
	void set_graphics_carry(uint8_t carry) { graphics_carry_ = carry; }

protected:
	// Runs the raster on by `cycles`, fetching from the two memories given.
	void advance_raster(Cycles cycles, const uint8_t *ram, const uint8_t *aux_ram);

	// The address the video fetches from main memory `cycles_ahead` cycles after the position it has
	// reached: what an unanswered read finds on the data bus.
	uint16_t floating_address(int64_t cycles_ahead) const;
	// Whether the raster is on a displayed row `cycles_ahead` cycles after its position.
	bool is_displaying(int64_t cycles_ahead) const {
		const int64_t ahead = std::clamp<int64_t>(cycles_ahead, 0, std::numeric_limits<int32_t>::max());
		return (row_ + (ahead + column_ + 25) / CyclesPerRow) % RowsPerFrame < DisplayedRows;
	}

private:
	void fetch(int first, int end, GraphicsMode mode, const uint8_t *ram, const uint8_t *aux_ram);
	void output_pixels(int end, GraphicsMode mode);
	uint8_t glyph_row(uint8_t code, size_t pixel_row) const {
		const CharacterZone zone = character_zones_[code >> 6];
		return uint8_t(character_rom_[size_t(code & zone.address_mask) * 8 + pixel_row] ^ zone.xor_mask);
	}

	Outputs::CRT::CRT crt_;
	bool use_square_pixels_ = false;
	uint8_t *pixel_pointer_ = nullptr;
	int row_ = 0;
	int column_ = 0;
	uint8_t graphics_carry_ = 0;
	bool was_double_mode_ = false;
	std::array<uint8_t, FetchedColumns> base_stream_{};
	std::array<uint8_t, FetchedColumns> auxiliary_stream_{};
	const bool is_iie_;
};

// The video of one model form, reading memory through the machine's record of where it lies:
// `BusHandler` offers `ram` and `aux_ram`, two pointers to 64 KB each.
template <typename BusHandler, bool has_iie_video> class Video : public VideoBase {
public:
	explicit Video(BusHandler &bus_handler)
	    : VideoBase(has_iie_video, [this](Cycles cycles) { advance(cycles); }), bus_handler_(bus_handler) {}

	void advance(Cycles cycles) { advance_raster(cycles, bus_handler_.ram, bus_handler_.aux_ram); }

	// The byte on the data bus `cycles_ahead` cycles after the video's position: what it fetches
	// from main memory then. Changes nothing.
	uint8_t get_floating_value(int64_t cycles_ahead) const { return bus_handler_.ram[floating_address(cycles_ahead)]; }

	// The IIe's vertical-blank status: true while the raster is on rows 0..191.
	bool get_is_outside_vertical_blank(int64_t cycles_ahead) const { return is_displaying(cycles_ahead); }

private:
	BusHandler &bus_handler_;
};

} // namespace Apple::II::Video
