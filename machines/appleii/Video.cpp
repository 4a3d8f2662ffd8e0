#include "machines/appleii/Video.hpp"

#include <cstring>

namespace Apple::II::Video {

namespace {

// Rows 220..222 carry vertical sync.
constexpr bool is_sync_row(int row) { return row >= 220 && row <= 222; }

// The colour burst: phase 224 in 256ths of a colour cycle, amplitude 41.
constexpr uint8_t BurstPhase = 224;
constexpr uint8_t BurstAmplitude = 41;

} // namespace

VideoBase::VideoBase(bool is_iie, Queue::Target target)
    : VideoSwitches<Cycles>(is_iie, Cycles(2), std::move(target)),
      // 910 CRT cycles a line give NTSC's 227.5 colour cycles; the Apple II's rows are 912 long, two
      // cycles more, which keeps the colour phase the same at each column of every row.
      crt_(910, 1, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::LUMINANCE1),
      is_iie_(is_iie) {
	crt_.set_display_type(Outputs::Display::DisplayType::CompositeColour);
	set_use_square_pixels(false);
}

void VideoBase::establish_framing() {
	crt_.settle_framing([this] { queue_.run_for(Cycles(10'000)); });
}

void VideoBase::set_scan_target(Outputs::Display::ScanTarget *target) {
	crt_.set_scan_target(target);
	// Samples already asked for belong to the old target; the rest of the row goes to the new one.
	if(pixel_pointer_) {
		pixel_pointer_ = crt_.begin_data(SamplesPerRow, 1);
		if(pixel_pointer_) std::memset(pixel_pointer_, 0, SamplesPerRow);
	}
}

Outputs::Display::ScanStatus VideoBase::get_scan_status() const {
	Outputs::Display::ScanStatus status = crt_.get_scan_status();
	status.field_duration /= CRTCyclesPerCycle;
	status.field_duration_gradient /= CRTCyclesPerCycle;
	status.retrace_duration /= CRTCyclesPerCycle;
	return status;
}

void VideoBase::set_use_square_pixels(bool use_square_pixels) {
	use_square_pixels_ = use_square_pixels;
	// Square pixels: 560 samples a row across 384 lines' worth of height, 343/243 of the height.
	crt_.set_aspect_ratio(use_square_pixels ? 343.0f / 243.0f : 4.0f / 3.0f);
}

VideoBase::GraphicsMode VideoBase::graphics_mode(int row) const {
	if(internal_.text || (internal_.mixed && row >= 160 && row < 192)) {
		return internal_.columns_80 ? GraphicsMode::DoubleText : GraphicsMode::Text;
	}
	if(internal_.high_resolution) {
		return (internal_.annunciator_3 && internal_.columns_80) ? GraphicsMode::DoubleHighRes : GraphicsMode::HighRes;
	}
	if(internal_.columns_80) return GraphicsMode::DoubleLowRes;
	return internal_.annunciator_3 ? GraphicsMode::FatLowRes : GraphicsMode::LowRes;
}

// MARK: - The raster.

void VideoBase::advance_raster(Cycles cycles, const uint8_t *ram, const uint8_t *aux_ram) {
	int remaining = int(std::clamp<int64_t>(cycles.as_integral(), 0, std::numeric_limits<int32_t>::max()));

	while(remaining) {
		const int n = std::min(remaining, CyclesPerRow - column_);
		const int end = column_ + n;

		if(is_sync_row(row_)) {
			// Sync throughout but for a blank gap over columns 45..48: serrations that keep the
			// horizontal flywheel locked through vertical sync.
			const int gap_start = std::max(column_, 45), gap_end = std::min(end, 49);
			if(gap_end <= gap_start) {
				crt_.output_sync(CRTCyclesPerCycle * n);
			} else {
				if(column_ < 45) crt_.output_sync(CRTCyclesPerCycle * (45 - column_));
				crt_.output_blank(CRTCyclesPerCycle * (gap_end - gap_start));
				if(end > 49) crt_.output_sync(CRTCyclesPerCycle * (end - 49));
			}
		} else {
			const GraphicsMode mode = graphics_mode(row_);
			if(row_ < DisplayedRows) {
				if(column_ < FetchedColumns) {
					fetch(column_, std::min(end, FetchedColumns), mode, ram, aux_ram);
					output_pixels(end, mode);
				}
			} else if(column_ < FetchedColumns && end >= FetchedColumns) {
				crt_.output_blank(SamplesPerRow);
			}

			// The right border, horizontal sync, then the colour burst on graphics rows only.
			if(column_ <= 48 && end >= 49) crt_.output_blank(118);
			if(column_ <= 52 && end >= 53) crt_.output_sync(56);
			if(internal_.text) {
				const int blank = end - std::max(column_, 53);
				if(blank > 0) crt_.output_blank(CRTCyclesPerCycle * blank);
			} else {
				const int burst = std::min(end, 57) - std::max(column_, 54);
				if(burst > 0) crt_.output_colour_burst(CRTCyclesPerCycle * burst, BurstPhase, false, BurstAmplitude);
				const int blank = end - std::max(column_, 56);
				if(blank > 0) crt_.output_blank(CRTCyclesPerCycle * blank);
			}
		}

		column_ = end;
		if(column_ == CyclesPerRow) {
			column_ = 0;
			const bool ended_sync_row = is_sync_row(row_);
			row_ = (row_ + 1) % RowsPerFrame;
			advance_flash();
			// Each row is two CRT cycles longer than its 65 columns: 912, a whole number of colour cycles.
			if(ended_sync_row) {
				crt_.output_sync(2);
			} else {
				crt_.output_blank(2);
			}
		}
		remaining -= n;
	}
}

void VideoBase::fetch(int first, int end, GraphicsMode mode, const uint8_t *ram, const uint8_t *aux_ram) {
	// With 80STORE on, PAGE2 picks the memory bank the processor sees, so the video stays on page 1.
	const int page = (internal_.page_2 && !internal_.store_80) ? 1 : 0;
	const int row_in_block = ((row_ >> 3) & 7) * 0x80 + (row_ >> 6) * 0x28;
	const int address = (mode == GraphicsMode::HighRes || mode == GraphicsMode::DoubleHighRes)
	                        ? 0x2000 + 0x2000 * page + 0x400 * (row_ & 7) + row_in_block
	                        : 0x400 + 0x400 * page + row_in_block;
	const size_t length = size_t(end - first);
	std::memcpy(&base_stream_[size_t(first)], &ram[address + first], length);
	std::memcpy(&auxiliary_stream_[size_t(first)], &aux_ram[address + first], length);
}

void VideoBase::output_pixels(int end, GraphicsMode mode) {
	if(!column_) {
		pixel_pointer_ = crt_.begin_data(SamplesPerRow, 1);
		graphics_carry_ = 0;
		was_double_mode_ = true;
	}

	const bool double_mode = is_double(mode);
	if(!double_mode && was_double_mode_ && pixel_pointer_) {
		// A single-stream column after a two-stream one: the gap between their placements is dark.
		std::memset(&pixel_pointer_[CRTCyclesPerCycle * column_], 0, 7);
	}
	was_double_mode_ = double_mode;

	const int last = std::min(end, FetchedColumns);
	if(pixel_pointer_) {
		uint8_t *const target = &pixel_pointer_[CRTCyclesPerCycle * column_ + (double_mode ? 0 : 7)];
		const uint8_t *const base = &base_stream_[size_t(column_)];
		const uint8_t *const auxiliary = &auxiliary_stream_[size_t(column_)];
		const size_t count = size_t(last - column_);
		const int pixel_row = row_ & 7;
		switch(mode) {
		case GraphicsMode::Text:
			output_text(target, base, count, size_t(pixel_row));
			break;
		case GraphicsMode::DoubleText:
			output_double_text(target, base, auxiliary, count, size_t(pixel_row));
			break;
		case GraphicsMode::HighRes:
			output_high_resolution(target, base, count);
			break;
		case GraphicsMode::DoubleHighRes:
			output_double_high_resolution(target, base, auxiliary, count);
			break;
		case GraphicsMode::LowRes:
			output_low_resolution(target, base, count, column_, pixel_row);
			break;
		case GraphicsMode::DoubleLowRes:
			output_double_low_resolution(target, base, auxiliary, count, column_, pixel_row);
			break;
		case GraphicsMode::FatLowRes:
			output_fat_low_resolution(target, base, count, column_, pixel_row);
			break;
		}
	}

	if(end >= FetchedColumns) {
		if(pixel_pointer_) {
			if(was_double_mode_) {
				std::memset(&pixel_pointer_[560], 0, 8);
			} else {
				// A delayed last byte of high resolution pushes its final dot into the row's last sample.
				pixel_pointer_[567] =
				    (mode == GraphicsMode::HighRes && (base_stream_[39] & 0x80)) ? graphics_carry_ : 0;
			}
		}
		crt_.output_data(SamplesPerRow, SamplesPerRow);
		pixel_pointer_ = nullptr;
	}
}

// MARK: - The floating bus.

uint16_t VideoBase::floating_address(int64_t cycles_ahead) const {
	const int64_t ahead = std::clamp<int64_t>(cycles_ahead, 0, std::numeric_limits<int32_t>::max());
	// The video's address counter runs 25 cycles ahead of the column it shows: horizontal blanking
	// comes first in the counter's own line.
	const int64_t position = column_ + ahead + 25;
	const int row = int((row_ + position / CyclesPerRow) % RowsPerFrame);
	const int column = int(position % CyclesPerRow);

	int x = column ? column : 1;
	if(row >= DisplayedRows) x -= 8;
	const int y = row < 256 ? row % DisplayedRows : (row - 256) + 58;
	const int base = (y / 64) * 40 + (y & 0x38) * 16;

	const bool text_row = internal_.text || (internal_.mixed && y >= 160 && y <= 191);
	const bool text_fetch = text_row || !internal_.high_resolution;
	const bool second_page = internal_.page_2 && !internal_.store_80;
	int address = text_fetch ? base + 0x400 + (second_page ? 0x400 : 0)
	                         : base + 0x2000 + (y & 7) * 0x400 + (second_page ? 0x2000 : 0);
	address += x - 25;
	if(y < 64 && x < 25) address += 128;

	// During horizontal blanking the II's counter has also carried into the next 4 KB for text and
	// low resolution.
	if(column <= 24 && !is_iie_ && text_fetch) {
		const bool text_mode = text_row && !internal_.columns_80;
		const bool low_resolution = !text_row && !internal_.columns_80 && !internal_.annunciator_3;
		if(text_mode || low_resolution) address += 0x1000;
	}
	return uint16_t(address);
}

// MARK: - Renderers. Each sample holds the bit it shows, masked in place: 0 for dark.

void VideoBase::output_text(uint8_t *target, const uint8_t *source, size_t count, size_t pixel_row) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t g = glyph_row(source[c], pixel_row);
		target[0] = target[1] = g & 0x40;
		target[2] = target[3] = g & 0x20;
		target[4] = target[5] = g & 0x10;
		target[6] = target[7] = g & 0x08;
		target[8] = target[9] = g & 0x04;
		target[10] = target[11] = g & 0x02;
		target[12] = target[13] = g & 0x01;
		target += 14;
	}
	if(count) graphics_carry_ = glyph_row(source[count - 1], pixel_row) & 0x01;
}

void VideoBase::output_double_text(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source,
                                   size_t count, size_t pixel_row) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t a = glyph_row(auxiliary_source[c], pixel_row);
		const uint8_t m = glyph_row(source[c], pixel_row);
		target[0] = a & 0x40;
		target[1] = a & 0x20;
		target[2] = a & 0x10;
		target[3] = a & 0x08;
		target[4] = a & 0x04;
		target[5] = a & 0x02;
		target[6] = a & 0x01;
		target[7] = m & 0x40;
		target[8] = m & 0x20;
		target[9] = m & 0x10;
		target[10] = m & 0x08;
		target[11] = m & 0x04;
		target[12] = m & 0x02;
		target[13] = m & 0x01;
		target += 14;
	}
	if(count) graphics_carry_ = glyph_row(source[count - 1], pixel_row) & 0x01;
}

void VideoBase::output_high_resolution(uint8_t *target, const uint8_t *source, size_t count) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t b = source[c];
		if((b & high_resolution_mask_) & 0x80) {
			// Bit 7 delays the byte's dots by one sample; the first repeats the previous byte's last.
			target[0] = graphics_carry_;
			target[1] = target[2] = b & 0x01;
			target[3] = target[4] = b & 0x02;
			target[5] = target[6] = b & 0x04;
			target[7] = target[8] = b & 0x08;
			target[9] = target[10] = b & 0x10;
			target[11] = target[12] = b & 0x20;
			target[13] = b & 0x40;
		} else {
			target[0] = target[1] = b & 0x01;
			target[2] = target[3] = b & 0x02;
			target[4] = target[5] = b & 0x04;
			target[6] = target[7] = b & 0x08;
			target[8] = target[9] = b & 0x10;
			target[10] = target[11] = b & 0x20;
			target[12] = target[13] = b & 0x40;
		}
		graphics_carry_ = b & 0x40;
		target += 14;
	}
}

void VideoBase::output_double_high_resolution(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source,
                                              size_t count) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t a = auxiliary_source[c], m = source[c];
		target[0] = a & 0x01;
		target[1] = a & 0x02;
		target[2] = a & 0x04;
		target[3] = a & 0x08;
		target[4] = a & 0x10;
		target[5] = a & 0x20;
		target[6] = a & 0x40;
		target[7] = m & 0x01;
		target[8] = m & 0x02;
		target[9] = m & 0x04;
		target[10] = m & 0x08;
		target[11] = m & 0x10;
		target[12] = m & 0x20;
		target[13] = m & 0x40;
		graphics_carry_ = a & 0x40;
		target += 14;
	}
}

namespace {

// The nibble a low-resolution byte shows on a pixel row: the low one above, the high one below.
constexpr uint8_t nibble(uint8_t byte, int pixel_row) {
	return (pixel_row & 4) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0f);
}

// Seven samples of a nibble's bits in turn from bit `first`: low resolution's four-sample pattern,
// kept in phase with the colour subcarrier from column to column.
inline void nibble_run(uint8_t *target, uint8_t n, int first, int length) {
	for(int c = 0; c < length; c++)
		target[c] = n & (1 << ((first + c) & 3));
}

} // namespace

void VideoBase::output_low_resolution(uint8_t *target, const uint8_t *source, size_t count, int column, int pixel_row) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t n = nibble(source[c], pixel_row);
		const int first = ((column + int(c)) & 1) ? 2 : 0;
		nibble_run(target, n, first, 14);
		graphics_carry_ = n & (1 << ((first + 13) & 3));
		target += 14;
	}
}

void VideoBase::output_double_low_resolution(uint8_t *target, const uint8_t *source, const uint8_t *auxiliary_source,
                                             size_t count, int column, int pixel_row) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t p = nibble(auxiliary_source[c], pixel_row), q = nibble(source[c], pixel_row);
		const int first = ((column + int(c)) & 1) ? 2 : 0;
		nibble_run(target, p, first, 7);
		nibble_run(target + 7, q, first, 7);
		graphics_carry_ = q & (1 << ((first + 1) & 3));
		target += 14;
	}
}

void VideoBase::output_fat_low_resolution(uint8_t *target, const uint8_t *source, size_t count, int, int pixel_row) {
	for(size_t c = 0; c < count; c++) {
		const uint8_t n = nibble(source[c], pixel_row);
		target[0] = target[1] = target[8] = target[9] = n & 0x01;
		target[2] = target[3] = target[10] = target[11] = n & 0x02;
		target[4] = target[5] = target[12] = target[13] = n & 0x04;
		target[6] = target[7] = n & 0x08;
		graphics_carry_ = n & 0x04;
		target += 14;
	}
}

} // namespace Apple::II::Video
