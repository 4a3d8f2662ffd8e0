#pragma once

// The V9938's line drawing. The output side hands over spans in master cycles from the line's first pixel;
// four make a pixel of a 256-wide line and two of a 512-wide one. Spans are first cut to whole 256-wide
// positions, so that the background and the sprites of a span always cover the same pixels and a line
// drawn in many spans comes out as one drawn at once. Included by V9938.cpp only.
//
// Colours come from the palette, or from the table in which colour 0 shows the backdrop unless TP
// (register 8 bit 5) is set; Graphics 7 shows its bytes as direct colour and its sprites in a fixed table.

#include <algorithm>
#include <array>
#include <cstdint>

#include "components/9918/Implementation/Draw.hpp"
#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

namespace Detail {

// Graphics 7 bytes: green in bits 7..5, red in 4..2, blue in 1..0.
constexpr std::array<uint32_t, 256> make_graphics7_colours() {
	std::array<uint32_t, 256> colours{};
	for(uint32_t value = 0; value < 256; value++) {
		const uint32_t green = value >> 5, red = (value >> 2) & 7, blue = value & 3;
		colours[value] = rgb(red * 36 + (red >> 1), green * 36 + (green >> 1), blue * 85);
	}
	return colours;
}
inline constexpr auto graphics7_colours = make_graphics7_colours();

// The sprites of Graphics 7 don't use the palette but this fixed table.
inline constexpr uint32_t graphics7_sprite_colours[16] = {
    rgb(0, 0, 0),     rgb(0, 0, 73),     rgb(0, 109, 0),    rgb(0, 109, 73),    rgb(109, 0, 0), rgb(109, 0, 73),
    rgb(109, 109, 0), rgb(109, 109, 73), rgb(146, 255, 73), rgb(0, 0, 255),     rgb(0, 255, 0), rgb(0, 255, 255),
    rgb(255, 0, 0),   rgb(255, 0, 255),  rgb(255, 255, 0),  rgb(255, 255, 255),
};

} // namespace Detail

template <Personality personality> const uint32_t *TMS9918<personality>::yamaha_palette() const {
	return this->solid_background ? this->palette.data() : this->background_palette.data();
}

template <Personality personality> void TMS9918<personality>::draw_yamaha(int start, int end) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	const uint32_t *const palette = yamaha_palette();
	uint8_t *const pixels = this->pixel_origin;
	const int row = this->output_pointer.row;

	if(buffer.screen_mode == ScreenMode::YamahaText80) {
		draw_yamaha_text80(start >> 1, end >> 1, palette);
		return;
	}

	// In 256-wide positions; a 512-wide line has two pixels at each.
	const int first = start >> 2, last = end >> 2;
	if(first >= last) return;

	switch(buffer.screen_mode) {
	case ScreenMode::Text:
		draw_tms_text(first, last, palette[this->background_colour], palette[this->text_colour]);
		break;

	case ScreenMode::MultiColour:
	case ScreenMode::Graphics1:
	case ScreenMode::Graphics2:
		draw_tms_character(first, last, palette, palette[0]);
		break;

	case ScreenMode::YamahaGraphics3:
		draw_character_background(first, last, palette, palette[0]);
		draw_yamaha_sprites<false>(row, first, last, palette);
		break;

	case ScreenMode::YamahaGraphics4:
		for(int pixel = first; pixel < last; pixel++) {
			const int shift = (pixel & 1) ? 0 : 4;
			Detail::store_pixel(pixels, pixel, palette[(buffer.bitmap[size_t(pixel >> 1)] >> shift) & 15]);
		}
		draw_yamaha_sprites<false>(row, first, last, palette);
		break;

	case ScreenMode::YamahaGraphics5:
		// Four pixels a byte, the leftmost in bits 7-6, in the first four colours.
		for(int pixel = first * 2; pixel < last * 2; pixel++) {
			const int shift = 6 - 2 * (pixel & 3);
			Detail::store_pixel(pixels, pixel, palette[(buffer.bitmap[size_t(pixel >> 2)] >> shift) & 3]);
		}
		draw_yamaha_sprites<true>(row, first, last, palette);
		break;

	case ScreenMode::YamahaGraphics6:
		for(int pixel = first * 2; pixel < last * 2; pixel++) {
			const int shift = (pixel & 1) ? 0 : 4;
			Detail::store_pixel(pixels, pixel, palette[(buffer.bitmap[size_t(pixel >> 1)] >> shift) & 15]);
		}
		draw_yamaha_sprites<true>(row, first, last, palette);
		break;

	case ScreenMode::YamahaGraphics7:
		for(int pixel = first; pixel < last; pixel++) {
			Detail::store_pixel(pixels, pixel, Detail::graphics7_colours[buffer.bitmap[size_t(pixel)]]);
		}
		draw_yamaha_sprites<false>(row, first, last, Detail::graphics7_sprite_colours);
		break;

	default:
		break;
	}
}

template <Personality personality>
void TMS9918<personality>::draw_yamaha_text80(int start, int end, const uint32_t *palette) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	// A character whose blink flag is set takes register 12's colours while the blink phase is on.
	const uint32_t colours[2][2] = {
	    {palette[this->background_colour], palette[this->text_colour]},
	    {palette[this->blink_background_colour], palette[this->blink_text_colour]},
	};

	for(int pixel = start; pixel < end; pixel++) {
		const int column = pixel / 6;
		const int blinks = this->blink_phase & (buffer.text_blink[size_t(column >> 3)] >> (7 - (column & 7)));
		const int bit = (buffer.text_shapes[size_t(column)] >> (7 - (pixel - column * 6))) & 1;
		Detail::store_pixel(this->pixel_origin, pixel, colours[blinks & 1][bit]);
	}
}

// Sprite mode 2: sixteen colours a row per sprite, taken from the colour table (CC combines a sprite with
// the one before it by ORing their colours; IC keeps it out of collisions); eight sprites a line.
template <Personality personality>
template <bool wide>
void TMS9918<personality>::draw_yamaha_sprites(int row, int start, int end, const uint32_t *palette) {
	SpriteBuffer *const sprites = this->draw_line_buffer->sprites;
	if(!sprites || !sprites->active_sprite_count) return;

	constexpr uint8_t Combine = 0x40, IgnoreCollisions = 0x20, Collides = 0x20;
	const int width = (this->large_sprites ? 16 : 8) << (this->magnified_sprites ? 1 : 0);
	const int count = sprites->active_sprite_count;
	auto &entries = sprites->active_sprites;
	auto &images = this->sprite_images;

	// A sprite that combines with its predecessor needs one to combine with: skip any leading such.
	int base = 0;
	while(base < count && (entries[size_t(base)].image[2] & Combine))
		++base;
	if(base == count) return;

	if(!start) {
		// Each sprite's row as a colour per pixel, with Collides set where the sprite can collide.
		for(int c = base; c < count; c++) {
			const auto &sprite = entries[size_t(c)];
			const auto colour = uint8_t(sprite.image[2] & 15);
			const uint8_t collides = (sprite.image[2] & (Combine | IgnoreCollisions)) ? 0 : Collides;
			auto &image = images[size_t(c)];
			for(int k = 0; k < 16; k++) {
				const int bit = (sprite.image[size_t(k >> 3)] >> (7 - (k & 7))) & 1;
				const auto value = uint8_t(bit ? colour | collides : 0);
				if(this->magnified_sprites) {
					image[size_t(2 * k)] = image[size_t(2 * k + 1)] = value;
				} else {
					image[size_t(k)] = value;
				}
			}
		}

		// Each combining sprite ORs its colours into those of the sprites before it, down to and including
		// the first that doesn't combine.
		for(int s = count - 1; s > base; s--) {
			if(!(entries[size_t(s)].image[2] & Combine)) continue;
			for(int t = s - 1; t >= base; t--) {
				const int offset = entries[size_t(s)].x - entries[size_t(t)].x;
				for(int p = std::max(0, -offset); p < std::min(width, width - offset); p++) {
					images[size_t(t)][size_t(p + offset)] |= images[size_t(s)][size_t(p)];
				}
				if(!(entries[size_t(t)].image[2] & Combine)) break;
			}
		}
	}

	std::array<uint8_t, 256> collisions;
	std::fill(collisions.begin() + start, collisions.begin() + end, uint8_t(0));

	// From the last to the first, so that lower-numbered sprites end up in front.
	for(int c = count - 1; c >= base; c--) {
		const auto &sprite = entries[size_t(c)];
		const auto &image = images[size_t(c)];
		const int last = std::min(width, end - sprite.x);
		for(int p = std::max(0, start - sprite.x); p < last; p++) {
			const uint8_t value = image[size_t(p)];
			if(!value) continue;
			const int column = sprite.x + p;

			// Colour 0 is transparent unless TP is set, as in the background.
			if((value & 15) || this->solid_background) {
				const uint32_t colour = palette[value & 15];
				if constexpr(wide) {
					Detail::store_pixel(this->pixel_origin, 2 * column, colour);
					Detail::store_pixel(this->pixel_origin, 2 * column + 1, colour);
				} else {
					Detail::store_pixel(this->pixel_origin, column, colour);
				}
			}

			// The first collision of a frame is reported with its position, until status 0 is read.
			if(!(this->status & 0x20)) {
				if(value & collisions[size_t(column)] & Collides) {
					this->status |= 0x20;
					this->collision_x = uint16_t(column);
					this->collision_y = uint16_t(row);
				}
				collisions[size_t(column)] |= value;
			}
		}
	}
}

} // namespace TI::TMS
