#pragma once

// Turning a fetched line into pixels. Each routine draws pixels start .. end - 1 of the line straight into
// the CRT's write area, and can be called for any sub-span: a line drawn in several spans comes out the
// same as one drawn at once, sprites included, because each sprite keeps how far it has been drawn.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "components/9918/TMS9918.hpp"

namespace TI::TMS {

namespace Detail {
// Bit 7 - k of a byte (or bit k, flipped) as bit 0 of byte k: eight pixels of one plane, leftmost first.
constexpr std::array<uint64_t, 256> make_spread(bool flipped) {
	std::array<uint64_t, 256> table{};
	for(int value = 0; value < 256; value++) {
		for(int pixel = 0; pixel < 8; pixel++) {
			const int bit = flipped ? pixel : 7 - pixel;
			table[size_t(value)] |= uint64_t((value >> bit) & 1) << (pixel * 8);
		}
	}
	return table;
}
// A byte's bits in the reverse order, and each doubled: the pixels of a row of a sprite's pattern, the first
// at bit 0, unmagnified and magnified.
constexpr std::array<uint16_t, 256> make_sprite_pixels(bool magnified) {
	std::array<uint16_t, 256> table{};
	for(int value = 0; value < 256; value++) {
		for(int bit = 0; bit < 8; bit++) {
			if(!((value >> (7 - bit)) & 1)) continue;
			table[size_t(value)] |= uint16_t(magnified ? 3 << (2 * bit) : 1 << bit);
		}
	}
	return table;
}
inline constexpr auto reversed = make_sprite_pixels(false);
inline constexpr auto doubled = make_sprite_pixels(true);

inline constexpr auto spread = make_spread(false);
inline constexpr auto spread_flipped = make_spread(true);
static_assert(std::endian::native == std::endian::little, "spread pixels are stored leftmost byte first");

inline void store_pixel(uint8_t *origin, int pixel, uint32_t colour) {
	std::memcpy(origin + size_t(pixel) * 4, &colour, sizeof(colour));
}

// Four pixels at a time, which GCC and Clang turn into vector operations wherever the host has them and into
// plain ones wherever it does not.
using FourPixels = uint32_t __attribute__((vector_size(16)));
inline FourPixels four_of(uint32_t colour) { return FourPixels{} + colour; }

// Each byte's bits as eight lane masks, bit 7 first: all ones where the bit is set.
constexpr std::array<std::array<uint32_t, 8>, 256> make_pattern_masks() {
	std::array<std::array<uint32_t, 8>, 256> masks{};
	for(size_t value = 0; value < 256; value++) {
		for(size_t pixel = 0; pixel < 8; pixel++)
			masks[value][pixel] = ((value >> (7 - pixel)) & 1) ? 0xffff'ffff : 0;
	}
	return masks;
}
alignas(16) inline constexpr auto pattern_masks = make_pattern_masks();

// Eight pixels, leftmost first, of `zero` where the pattern's bit 7 - k is clear and of `zero ^ difference`
// where it is set, the colours given in all four lanes: the whole of a column of a character mode.
inline void store_eight_pixels(uint8_t *target, uint8_t pattern, FourPixels zero, FourPixels difference) {
	FourPixels left, right;
	std::memcpy(&left, &pattern_masks[pattern][0], sizeof(left));
	std::memcpy(&right, &pattern_masks[pattern][4], sizeof(right));
	left = zero ^ (difference & left);
	right = zero ^ (difference & right);
	std::memcpy(target, &left, sizeof(left));
	std::memcpy(target + sizeof(left), &right, sizeof(right));
}
} // namespace Detail

// MARK: - TMS modes.

template <Personality personality>
void TMS9918<personality>::draw_tms_text(int start, int end, uint32_t background, uint32_t text) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	const uint32_t colours[2] = {background, text};

	for(int pixel = start; pixel < end; pixel++) {
		const int column = pixel / 6;
		const int bit = (buffer.text_shapes[size_t(column)] >> (7 - (pixel - column * 6))) & 1;
		Detail::store_pixel(this->pixel_origin, pixel, colours[bit]);
	}
}

template <Personality personality>
void TMS9918<personality>::draw_character_background(int start, int end, const uint32_t *palette, uint32_t backdrop) {
	const LineBuffer &buffer = *this->draw_line_buffer;
	uint8_t *const origin = this->pixel_origin;

	// Colour 0 shows the backdrop. Whole columns take their colours four at a time.
	std::array<uint32_t, 16> colours;
	std::copy(palette, palette + 16, colours.begin());
	colours[0] = backdrop;
	std::array<Detail::FourPixels, 16> fours;
	for(size_t colour = 0; colour < 16; colour++)
		fours[colour] = Detail::four_of(colours[colour]);

	// Each column is a pattern byte in two colours. A multicolour column is four pixels of the colour of
	// its pattern byte's high nibble, then four of its low nibble's.
	const bool multicolour = buffer.screen_mode == ScreenMode::MultiColour;
	const auto column_colours = [&](int column) {
		const auto &bytes = buffer.tile_patterns[size_t(column)];
		struct {
			uint8_t pattern, zero, one;
		} result;
		if(multicolour) {
			result = {0x0f, uint8_t(bytes[0] >> 4), uint8_t(bytes[0] & 15)};
		} else {
			result = {bytes[0], uint8_t(bytes[1] & 15), uint8_t(bytes[1] >> 4)};
		}
		return result;
	};
	const auto draw_part = [&](int column, int first, int last) {
		const auto [pattern, zero, one] = column_colours(column);
		const uint32_t pair[2] = {colours[zero], colours[one]};
		for(int pixel = first; pixel < last; pixel++) {
			Detail::store_pixel(origin, pixel, pair[(pattern >> (7 - (pixel & 7))) & 1]);
		}
	};
	const auto draw_whole = [&](int first, int last, auto is_multicolour) {
		for(int column = first; column < last; column++) {
			const auto &bytes = buffer.tile_patterns[size_t(column)];
			if constexpr(decltype(is_multicolour)::value) {
				const Detail::FourPixels zero = fours[bytes[0] >> 4];
				Detail::store_eight_pixels(origin + size_t(column) * 32, 0x0f, zero, zero ^ fours[bytes[0] & 15]);
			} else {
				const Detail::FourPixels zero = fours[bytes[1] & 15];
				Detail::store_eight_pixels(origin + size_t(column) * 32, bytes[0], zero, zero ^ fours[bytes[1] >> 4]);
			}
		}
	};

	// Whole columns eight pixels at a time, and the ends of any columns the span starts or stops within.
	const int first_whole = (start + 7) >> 3, end_whole = end >> 3;
	if(first_whole > end_whole) {
		draw_part(start >> 3, start, end);
		return;
	}
	if(start & 7) draw_part(start >> 3, start, first_whole * 8);
	if(multicolour) {
		draw_whole(first_whole, end_whole, std::true_type());
	} else {
		draw_whole(first_whole, end_whole, std::false_type());
	}
	if(end & 7) draw_part(end_whole, end_whole * 8, end);
}

template <Personality personality>
void TMS9918<personality>::draw_tms_character(int start, int end, const uint32_t *palette, uint32_t backdrop) {
	draw_character_background(start, end, palette, backdrop);
	draw_tms_sprites(start, end, palette);
}

template <Personality personality>
void TMS9918<personality>::draw_tms_sprites(int start, int end, const uint32_t *palette) {
	SpriteBuffer *const sprites = this->draw_line_buffer->sprites;
	if(!sprites || !sprites->active_sprite_count) return;

	const int step = this->magnified_sprites ? 1 : 2;
	const int limit = this->large_sprites ? 32 : 16;
	const int count = sprites->active_sprite_count;

	if(!start) skip_offscreen_sprite_pixels(*sprites, step);

	// The span's pixels that sprites have set, pixel p at bit p & 63 of word p >> 6; the spare last word takes
	// what a sprite sets past the end of the line.
	std::array<uint64_t, 5> occupied{};
	uint64_t collisions = 0;

	// From the last to the first, so that lower-numbered sprites end up in front.
	for(int c = count - 1; c >= 0; c--) {
		auto &sprite = sprites->active_sprites[size_t(c)];
		if(sprite.progress >= limit) continue;
		const int first = std::max(start, sprite.x);
		const int pixels = std::min(end - first, (limit - sprite.progress) / step);
		if(pixels <= 0) continue;

		// The sprite's next pixels, pixel k of them at bit k: a bit of the pattern each, or two when magnified.
		const uint64_t pattern =
		    step == 2
		        ? uint64_t(Detail::reversed[sprite.image[0]] | (Detail::reversed[sprite.image[1]] << 8)) >>
		              (sprite.progress >> 1)
		        : (uint64_t(Detail::doubled[sprite.image[0]]) | (uint64_t(Detail::doubled[sprite.image[1]]) << 16)) >>
		              sprite.progress;
		const uint64_t row = pattern & ((uint64_t(1) << pixels) - 1);
		sprite.progress += pixels * step;

		// Any two set bits meet for the collision flag, whatever their colours.
		const int word = first >> 6, shift = first & 63;
		const uint64_t low = row << shift, high = shift ? row >> (64 - shift) : 0;
		collisions |= (occupied[size_t(word)] & low) | (occupied[size_t(word) + 1] & high);
		occupied[size_t(word)] |= low;
		occupied[size_t(word) + 1] |= high;

		const int colour = sprite.image[2] & 15;
		if(!colour) continue;
		const uint32_t value = palette[colour];
		for(uint64_t set = row; set; set &= set - 1) {
			Detail::store_pixel(this->pixel_origin, first + std::countr_zero(set), value);
		}
	}

	if(collisions) this->status |= 0x20;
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

		// Eight pixels of a tile at once: each plane byte spreads to one bit of eight index bytes.
		std::array<uint8_t, 264> tile_pixels;
		if(end > fine_scroll) {
			const int first_column = std::max(0, start - fine_scroll) >> 3;
			const int last_column = (end - fine_scroll - 1) >> 3;
			for(int column = first_column; column <= last_column; column++) {
				const uint8_t flags = buffer.tile_flags[size_t(column)];
				const auto &planes = buffer.tile_patterns[size_t(column)];
				const auto &spread = (flags & 2) ? Detail::spread_flipped : Detail::spread;
				uint64_t pixels =
				    spread[planes[0]] | (spread[planes[1]] << 1) | (spread[planes[2]] << 2) | (spread[planes[3]] << 3);
				pixels |= uint64_t((flags & 0x18) << 1) * 0x0101'0101'0101'0101;
				std::memcpy(&tile_pixels[size_t(column) * 8], &pixels, sizeof(pixels));
			}
		}
		for(int pixel = start; pixel < end; pixel++) {
			indices[size_t(pixel)] = pixel < fine_scroll ? backdrop_index : tile_pixels[size_t(pixel - fine_scroll)];
		}

		draw_sms_sprites(start, end, indices.data());

		// The hidden left column shows the backdrop, in its colour as each pixel is drawn.
		if(this->hide_left_column) {
			for(int pixel = start; pixel < std::min(end, 8); pixel++)
				indices[size_t(pixel)] = backdrop_index;
		}

		for(int pixel = start; pixel < end; pixel++) {
			Detail::store_pixel(this->pixel_origin, pixel, this->colour_ram[indices[size_t(pixel)] & 31]);
		}
		if(cram_dot && start < end) {
			Detail::store_pixel(this->pixel_origin, start, this->colour_ram[indices[size_t(start)] & 31] | cram_dot);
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
