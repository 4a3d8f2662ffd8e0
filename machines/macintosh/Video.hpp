#pragma once

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>
#include <utility>

namespace Apple::Macintosh {

// The compact Macintosh's display: a 512 x 342 one-bit bitmap fetched from near the top of RAM, one
// pixel per half-cycle of the 7.8336 MHz clock, in a frame of 370 lines of 704 half-cycles (60.15 Hz).
// A line shows 512 pixels, then 64 half-cycles of blank, 32 of horizontal sync and 96 of blank; lines
// 342 to 369 are blank, with vertical sync on 353 to 355 (where the horizontal pulse is inverted).
//
// Each 16-pixel word is fetched as the raster passes the end of its 16-half-cycle window, so a run of
// any length gives the same picture as the same time in other pieces. Two screen buffers, 0x5900 and
// 0xD900 bytes below the top of RAM, are chosen by the VIA; a RAM bit of 1 is black.
//
// The machine runs the video lazily and asks it pure questions about where the raster is in between.
class Video {
public:
	static constexpr int LineLength = 704;
	static constexpr int FrameLines = 370;
	static constexpr int FrameLength = LineLength * FrameLines; // 260,480
	static constexpr int PixelsPerLine = 512;
	static constexpr int VisibleLines = 342;

	Video();

	// RAM as host-order 16-bit words, each the 68000's big-endian word; `word_mask` is its size in
	// words less one. Settles the CRT's framing by running a few frames.
	void set_ram(const uint16_t *ram, uint32_t word_mask);

	void run_for(HalfCycles duration);
	void set_use_alternate_screen_buffer(bool alternate) { use_alternate_screen_buffer_ = alternate; }

	void set_scan_target(Outputs::Display::ScanTarget *target) { crt_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() const;

	// MARK: - Where the raster is.

	bool vsync() const {
		const auto line = frame_position_ / LineLength;
		return line >= 353 && line < 356;
	}
	// Time to the next start or end of vertical sync.
	HalfCycles time_until_vsync_change() const;
	// Whether pixels are being fetched `offset` half-cycles after the video last ran; the position
	// wraps into the following frame.
	bool is_outputting(HalfCycles offset = HalfCycles(0)) const {
		const auto q = (frame_position_ + offset.as_integral()) % FrameLength;
		return (q % LineLength) < PixelsPerLine && (q / LineLength) < VisibleLines;
	}
	// The raster position 44 half-cycles ago, {column, line}: where the sound's line counter starts.
	std::pair<int, int> get_audio_position() const {
		const auto q = (frame_position_ + FrameLength - 44) % FrameLength;
		return {int(q % LineLength), int(q / LineLength)};
	}
	int64_t frame_position() const { return frame_position_; }

private:
	Outputs::CRT::CRT crt_;
	const uint16_t *ram_ = nullptr;
	uint32_t ram_mask_ = 0;
	int64_t frame_position_ = 0;
	int64_t pixel_address_ = 0;
	uint8_t *pixel_buffer_ = nullptr;
	bool use_alternate_screen_buffer_ = false;
};

} // namespace Apple::Macintosh
