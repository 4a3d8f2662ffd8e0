#include "machines/amstradcpc/GateArray.hpp"

namespace AmstradCPC {

namespace {

// The 32 hardware colours as red, green and blue levels of two bits each (0 off, 1 half, 2 full); the
// gate array has three levels per gun and several indices that duplicate others.
constexpr uint8_t hardware_colours[32] = {
    0x15, 0x15, 0x09, 0x29, 0x01, 0x21, 0x05, 0x25, 0x21, 0x29, 0x28, 0x2a, 0x20, 0x22, 0x24, 0x26,
    0x01, 0x09, 0x08, 0x0a, 0x00, 0x02, 0x04, 0x06, 0x11, 0x19, 0x18, 0x1a, 0x10, 0x12, 0x14, 0x16,
};

constexpr int bit(uint8_t value, int b) { return (value >> b) & 1; }

// Pens of each pixel of a screen byte, left to right, per mode. The bits of a pixel are interleaved
// across the byte rather than grouped, as the gate array's shift registers take them.
constexpr int mode0_pen(uint8_t v, int pixel) {
	return pixel ? (bit(v, 0) << 3) | (bit(v, 4) << 2) | (bit(v, 2) << 1) | bit(v, 6)
	             : (bit(v, 1) << 3) | (bit(v, 5) << 2) | (bit(v, 3) << 1) | bit(v, 7);
}
constexpr int mode1_pen(uint8_t v, int pixel) { return (bit(v, 3 - pixel) << 1) | bit(v, 7 - pixel); }
constexpr int mode2_pen(uint8_t v, int pixel) { return bit(v, 7 - pixel); }
constexpr int mode3_pen(uint8_t v, int pixel) { return mode1_pen(v, pixel); }

constexpr int pixels_per_byte(int mode) {
	constexpr int pixels[4] = {2, 4, 8, 2};
	return pixels[mode];
}

int pen_of(int mode, uint8_t value, int pixel) {
	switch(mode) {
	case 0:
		return mode0_pen(value, pixel);
	case 1:
		return mode1_pen(value, pixel);
	case 2:
		return mode2_pen(value, pixel);
	default:
		return mode3_pen(value, pixel);
	}
}

} // namespace

GateArrayVideo::GateArrayVideo(const uint8_t *ram, InterruptCounter &interrupt_counter)
    : crt_(1024, 1, Outputs::Display::VideoStandard::PAL50, Outputs::Display::InputDataType::RED2_GREEN2_BLUE2),
      ram_(ram), interrupt_counter_(interrupt_counter) {
	crt_.set_brightness(1.5f);
	for(int value = 0; value < 256; ++value) {
		const auto v = uint8_t(value);
		for(int pixel = 0; pixel < 2; ++pixel) {
			mode0_pens_[size_t(mode0_pen(v, pixel))].push_back(v);
			mode3_pens_[size_t(mode3_pen(v, pixel))].push_back(v);
		}
		for(int pixel = 0; pixel < 4; ++pixel)
			mode1_pens_[size_t(mode1_pen(v, pixel))].push_back(v);
	}
	build_mode_table();
}

void GateArrayVideo::set_colour(uint8_t hardware_colour) {
	const uint8_t colour = hardware_colours[hardware_colour & 0x1f];
	if(pen_ & 0x10) {
		// The border changes on this very character: what has been shown so far keeps the old colour.
		if(output_kind_ == OutputKind::Border) {
			flush_output();
			output_count_ = 0;
		}
		border_ = colour;
		return;
	}
	palette_[pen_] = colour;
	update_pen(pen_);
}

void GateArrayVideo::update_pen(int pen) {
	const std::vector<uint8_t> *values = nullptr;
	switch(mode_) {
	case 0:
		values = &mode0_pens_[size_t(pen)];
		break;
	case 1:
		if(pen < 4) values = &mode1_pens_[size_t(pen)];
		break;
	case 3:
		if(pen < 4) values = &mode3_pens_[size_t(pen)];
		break;
	default:
		// Mode 2 uses pens 0 and 1 only, each in most entries: rebuild the table.
		if(pen < 2) build_mode_table();
		return;
	}
	if(!values) return;
	const int width = pixels_per_byte(mode_);
	for(const uint8_t value : *values) {
		for(int pixel = 0; pixel < width; ++pixel) {
			pixel_table_[size_t(value * width + pixel)] = palette_[size_t(pen_of(mode_, value, pixel))];
		}
	}
}

void GateArrayVideo::build_mode_table() {
	constexpr int dividers[4] = {4, 2, 1, 4};
	divider_ = dividers[mode_];
	const int width = pixels_per_byte(mode_);
	bytes_per_fetch_ = size_t(width * 2);
	for(int value = 0; value < 256; ++value) {
		for(int pixel = 0; pixel < width; ++pixel) {
			pixel_table_[size_t(value * width + pixel)] = palette_[size_t(pen_of(mode_, uint8_t(value), pixel))];
		}
	}
}

void GateArrayVideo::flush_output() {
	if(!output_count_) return;
	const int cycles = output_count_ * CyclesPerCharacter;
	switch(output_kind_) {
	case OutputKind::Sync:
		crt_.output_sync(cycles);
		break;
	case OutputKind::Blank:
		crt_.output_blank(cycles);
		break;
	case OutputKind::ColourBurst:
		crt_.output_default_colour_burst(cycles, 41);
		break;
	case OutputKind::Border:
		crt_.output_level<uint8_t>(cycles, border_);
		break;
	case OutputKind::Pixels:
		if(pixel_buffer_) {
			crt_.output_data(cycles, size_t(cycles / divider_));
		} else {
			// No buffer was to be had: the pixels were dropped, but time must still pass.
			crt_.output_blank(cycles);
		}
		pixel_buffer_ = pixel_pointer_ = nullptr;
		pixels_refused_ = false;
		break;
	}
	output_count_ = 0;
}

} // namespace AmstradCPC
