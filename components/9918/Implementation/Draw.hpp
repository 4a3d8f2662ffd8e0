#pragma once

// Turning a fetched line into pixels. Each routine draws pixels start .. end - 1 of the line straight into
// the CRT's write area, and can be called for any sub-span: a line drawn in several spans comes out the
// same as one drawn at once, sprites included, because each sprite keeps how far it has been drawn.

#include <array>
#include <cstdint>
#include <cstring>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

namespace Detail {
inline void store_pixel(uint8_t *origin, int pixel, uint32_t colour) {
	std::memcpy(origin + size_t(pixel) * 4, &colour, sizeof(colour));
}
} // namespace Detail

// MARK: - TMS modes.

template <Personality personality> void TMS9918<personality>::draw_tms_text(int start, int end) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	// Colour 0 is transparent on the chip: it shows the backdrop, which is the background colour here.
	const uint32_t background = palette_entry(this->background_colour);
	const uint32_t colours[2] = {background, this->text_colour ? palette_entry(this->text_colour) : background};

	for(int pixel = start; pixel < end; pixel++) {
		const int column = pixel / 6;
		const int bit = (buffer.text_shapes[size_t(column)] >> (7 - (pixel - column * 6))) & 1;
		Detail::store_pixel(this->pixel_origin, pixel, colours[bit]);
	}
}

template <Personality personality> void TMS9918<personality>::draw_tms_character(int start, int end) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	const uint32_t backdrop = palette_entry(this->background_colour);

	if(buffer.screen_mode == ScreenMode::MultiColour) {
		// Each column shows two blocks, left and right, in the colours of the pattern byte's two nibbles.
		for(int pixel = start; pixel < end; pixel++) {
			const uint8_t byte = buffer.tile_patterns[size_t(pixel >> 3)][0];
			const int colour = (pixel & 4) ? (byte & 15) : (byte >> 4);
			Detail::store_pixel(this->pixel_origin, pixel, colour ? palette_entry(colour) : backdrop);
		}
	} else {
		for(int pixel = start; pixel < end; pixel++) {
			const auto &column = buffer.tile_patterns[size_t(pixel >> 3)];
			const int foreground = column[1] >> 4, background = column[1] & 15;
			const int colour = ((column[0] >> (7 - (pixel & 7))) & 1) ? foreground : background;
			Detail::store_pixel(this->pixel_origin, pixel, colour ? palette_entry(colour) : backdrop);
		}
	}

	draw_tms_sprites(start, end);
}

template <Personality personality> void TMS9918<personality>::draw_tms_sprites(int start, int end) {
	SpriteBuffer *const sprites = this->draw_line_buffer->sprites;
	if(!sprites || !sprites->active_sprite_count) return;

	const int step = this->magnified_sprites ? 1 : 2;
	const int limit = this->large_sprites ? 32 : 16;
	const int count = sprites->active_sprite_count;

	if(!start) skip_offscreen_sprite_pixels(*sprites, step);

	std::array<uint8_t, 256> occupied;
	std::fill(occupied.begin() + start, occupied.begin() + end, uint8_t(0));
	int collision = 0;

	// From the last to the first, so that lower-numbered sprites end up in front.
	for(int c = count - 1; c >= 0; c--) {
		auto &sprite = sprites->active_sprites[size_t(c)];
		if(sprite.progress >= limit) continue;

		const int colour = sprite.image[2] & 15;
		const uint32_t value = palette_entry(colour);
		for(int pixel = std::max(start, sprite.x); pixel < end && sprite.progress < limit; pixel++) {
			const int bit = (sprite.image[size_t(sprite.progress >> 4)] >> (7 - ((sprite.progress >> 1) & 7))) & 1;
			// Any two set bits meet for the collision flag, whatever their colours.
			collision |= bit & occupied[size_t(pixel)];
			occupied[size_t(pixel)] |= uint8_t(bit);
			if(bit && colour) Detail::store_pixel(this->pixel_origin, pixel, value);
			sprite.progress += step;
		}
	}

	if(collision) this->status |= 0x20;
}

// MARK: - Sega mode 4.

template <Personality personality> void TMS9918<personality>::draw_sms(int start, int end, uint32_t cram_dot) {
	if constexpr(Traits::is_sega) {
		const LineBuffer &buffer = *this->draw_line_buffer;

		// Indices: bits 3..0 colour, bit 4 the sprite half of the colour memory, bit 5 priority over sprites.
		std::array<uint8_t, 256> indices;
		const bool locked = this->output_pointer.row < 16 && this->horizontal_scroll_lock;
		const int fine_scroll = locked ? 0 : (buffer.latched_horizontal_scroll & 7);
		const auto backdrop_index = uint8_t(16 + this->background_colour);

		for(int pixel = start; pixel < end; pixel++) {
			if(pixel < fine_scroll) {
				indices[size_t(pixel)] = backdrop_index;
				continue;
			}
			const int position = pixel - fine_scroll;
			const int column = position >> 3;
			const uint8_t flags = buffer.tile_flags[size_t(column)];
			const auto &planes = buffer.tile_patterns[size_t(column)];
			const int shift = (flags & 2) ? (position & 7) : 7 - (position & 7);
			const int colour = ((planes[0] >> shift) & 1) | (((planes[1] >> shift) & 1) << 1) |
			                   (((planes[2] >> shift) & 1) << 2) | (((planes[3] >> shift) & 1) << 3);
			indices[size_t(pixel)] = uint8_t(colour | ((flags & 0x18) << 1));
		}

		draw_sms_sprites(start, end, indices.data());

		for(int pixel = start; pixel < end; pixel++) {
			Detail::store_pixel(this->pixel_origin, pixel, this->colour_ram[indices[size_t(pixel)] & 31]);
		}
		if(cram_dot && start < end) {
			Detail::store_pixel(this->pixel_origin, start, this->colour_ram[indices[size_t(start)] & 31] | cram_dot);
		}

		if(end == 256 && this->hide_left_column) {
			const uint32_t border = this->colour_ram[backdrop_index];
			for(int pixel = 0; pixel < 8; pixel++)
				Detail::store_pixel(this->pixel_origin, pixel, border);
		}
	}
}

template <Personality personality>
void TMS9918<personality>::draw_sms_sprites(int start, int end, uint8_t *pixel_indices) {
	SpriteBuffer *const sprites = this->draw_line_buffer->sprites;
	if(!sprites || !sprites->active_sprite_count) return;

	const int step = this->magnified_sprites ? 1 : 2;
	const int count = sprites->active_sprite_count;
	if(!start) skip_offscreen_sprite_pixels(*sprites, step);

	std::array<uint8_t, 256> layer;
	std::fill(layer.begin() + start, layer.begin() + end, uint8_t(0));
	bool collision = false;

	for(int c = count - 1; c >= 0; c--) {
		auto &sprite = sprites->active_sprites[size_t(c)];
		for(int pixel = std::max(start, sprite.x); pixel < end && sprite.progress < 16; pixel++) {
			const int shift = 7 - (sprite.progress >> 1);
			const int colour = ((sprite.image[0] >> shift) & 1) | (((sprite.image[1] >> shift) & 1) << 1) |
			                   (((sprite.image[2] >> shift) & 1) << 2) | (((sprite.image[3] >> shift) & 1) << 3);
			if(colour) {
				if(layer[size_t(pixel)]) collision = true;
				layer[size_t(pixel)] = uint8_t(16 + colour);
			}
			sprite.progress += step;
		}
	}

	for(int pixel = start; pixel < end; pixel++) {
		const uint8_t sprite = layer[size_t(pixel)];
		if(!sprite) continue;
		// A tile pixel with its priority bit set stays in front, unless its colour is 0.
		const uint8_t tile = pixel_indices[pixel];
		if((tile & 0x20) && (tile & 0x0F)) continue;
		pixel_indices[pixel] = sprite;
	}

	if(collision) this->status |= 0x20;
}

} // namespace TI::TMS
