/*
 * Turns elapsed half-cycles into CRT output. Each pass of the loop covers at most the rest of one
 * line, fetching a word for each 16-half-cycle window completed and emitting blank and sync once
 * their last window is passed. Frame position, fetch address and the partly filled pixel buffer
 * persist between calls, so a line may be built over several.
 */
#include "machines/macintosh/Video.hpp"

#include <algorithm>
#include <cstring>

using namespace Apple::Macintosh;

namespace {

constexpr int WindowLength = 16;
constexpr int LastPixelWindow = Video::PixelsPerLine / WindowLength; // 32
constexpr int WindowsPerLine = Video::LineLength / WindowLength;     // 44
constexpr int VsyncStart = 353 * Video::LineLength;
constexpr int VsyncEnd = 356 * Video::LineLength;

// The eight sample bytes of one byte of pixels, leftmost first: zero for black (a set bit), the bit's
// own value for white.
inline void expand(uint8_t byte, uint8_t *target) {
	// For 0x80 the inverted byte is 0x7f, so the samples are 0x00 (black), then 0x40, 0x20 and so
	// on down to 0x01.
	const uint64_t spread = uint64_t(uint8_t(~byte)) * 0x0101010101010101ull;
	// Byte k of a little-endian store holds the mask 0x80 >> k.
	const uint64_t samples = spread & 0x0102040810204080ull;
	std::memcpy(target, &samples, 8);
}

} // namespace

Video::Video() : crt_(LineLength, 1, FrameLines, 6, Outputs::Display::InputDataType::LUMINANCE1) {
	crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	crt_.set_aspect_ratio(1.73f);
}

void Video::set_ram(const uint16_t *ram, uint32_t word_mask) {
	ram_ = ram;
	ram_mask_ = word_mask;
	crt_.settle_framing([this] { run_for(HalfCycles(20'000)); });
}

Outputs::Display::ScanStatus Video::get_scan_status() const {
	auto status = crt_.get_scan_status();
	// The CRT is fed in half-cycles; halving gives durations in whole clock cycles.
	status.field_duration *= 0.5;
	status.field_duration_gradient *= 0.5;
	status.retrace_duration *= 0.5;
	return status;
}

HalfCycles Video::time_until_vsync_change() const {
	const auto p = frame_position_;
	if(vsync()) return HalfCycles(VsyncEnd - p);
	if(p < VsyncStart) return HalfCycles(VsyncStart - p);
	return HalfCycles(FrameLength + VsyncStart - p);
}

void Video::run_for(HalfCycles duration) {
	auto remaining = duration.as_integral();
	if(remaining <= 0) return;
	// With 512 KB the mask is 0x3ffff, giving word 0x3d380, byte 0x7a700. The choice holds for the
	// whole call, so run the video up to date before switching buffers.
	const uint32_t base = ram_mask_ & (use_alternate_screen_buffer_ ? 0x7fff'9380u : 0x7fff'd380u);

	while(remaining > 0) {
		const int column = int(frame_position_ % LineLength);
		const int line = int(frame_position_ / LineLength);
		const int step = int(std::min<int64_t>(remaining, LineLength - column));
		const int first = column / WindowLength;
		const int last = (column + step) / WindowLength;

		if(first != last) {
			if(line >= VisibleLines) {
				if(last == WindowsPerLine) {
					if(line >= 353 && line < 356) {
						crt_.output_sync(576);
						crt_.output_blank(32);
						crt_.output_sync(96);
					} else {
						crt_.output_blank(576);
						crt_.output_sync(32);
						crt_.output_blank(96);
					}
				}
			} else {
				if(first <= LastPixelWindow - 1) {
					if(column < WindowLength) pixel_buffer_ = crt_.begin_data(PixelsPerLine, 8);
					const int words = std::min(last, LastPixelWindow) - first;
					if(!pixel_buffer_ || !ram_) {
						// The address advances even with nowhere to draw, keeping later lines
						// aligned.
						pixel_address_ += words;
					} else {
						for(int c = 0; c < words; c++) {
							const uint16_t word = ram_[(base + uint32_t(pixel_address_)) & ram_mask_];
							++pixel_address_;
							expand(uint8_t(word >> 8), pixel_buffer_);
							expand(uint8_t(word), pixel_buffer_ + 8);
							pixel_buffer_ += 16;
						}
					}
					if(last >= LastPixelWindow) {
						crt_.output_data(PixelsPerLine, PixelsPerLine);
						pixel_buffer_ = nullptr;
					}
				}
				// Windows 36 and 38 end the blank at 576 and the sync at 608; testing both ends
				// emits each run once, however time is divided.
				if(first <= 35 && last >= 36) crt_.output_blank(64);
				if(first <= 37 && last >= 38) crt_.output_sync(32);
				if(last == WindowsPerLine) crt_.output_blank(96);
			}
		}

		frame_position_ += step;
		if(frame_position_ == FrameLength) {
			frame_position_ = 0;
			pixel_address_ = 0;
		}
		remaining -= step;
	}
}
