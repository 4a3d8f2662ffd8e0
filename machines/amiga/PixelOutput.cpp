// The pixel output: what the bitplane and sprite shifters hold at each colour clock, turned into the four
// samples of that clock, and the runs of border and picture handed to the CRT.
//
// A sample is a colour register value in the CRT's RED4_GREEN4_BLUE4 form, two bytes, the register's high
// byte (red) first. High-resolution pixels are one sample, low-resolution pixels two.
//
// Playfields: normally the pixel code of planes 1 to 5 picks one of 32 colours, and plane 6 halves it
// (extra half-brite). In hold-and-modify, planes 5 and 6 choose between taking a colour register (planes
// 1..4 its number) and replacing the blue, red or green of the colour held from the pixel before with
// planes 1..4; each line starts from the border colour. In dual playfield the odd planes (1, 3, 5) pick
// from COLOR00..07 and the even planes from COLOR08..15, either playfield in front (BPLCON2 PF2PRI) and
// COLOR00 where both are clear.
//
// Sprites: pair p shows in COLOR16 + 4p + its 2-bit value, the even sprite of a pair in front of the odd;
// an attached pair shows its combined 4-bit value in COLOR16..31. Pair 0 is in front of pair 1 and so on.
// BPLCON2 places each playfield among the pairs: a priority code of k puts the playfield in front of pairs
// k to 3, so 0 puts it in front of all of them.

#include "machines/amiga/Chipset.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

using namespace Amiga;

static_assert(std::endian::native == std::endian::little,
              "samples are written as 16-bit words whose first byte in memory is the colour register's high byte");

namespace {

// A colour register value as the sample the CRT reads: high byte first in memory.
constexpr uint16_t to_sample(uint16_t colour) { return uint16_t((colour >> 8) | (colour << 8)); }

// Where red, green and blue lie within a sample as a 16-bit word.
constexpr uint16_t SampleRed = 0x000f, SampleGreen = 0xf000, SampleBlue = 0x0f00;

// The plane of each pixel-code bit: bit 0 plane 1, bit 1 plane 3, bit 2 plane 5, bit 3 plane 2, bit 4
// plane 4, bit 5 plane 6. These give, for each pixel code, the number formed by planes 1 to 4 in order,
// which hold-and-modify uses.
constexpr std::array<uint8_t, 64> ham_values = [] {
	std::array<uint8_t, 64> values{};
	for(int code = 0; code < 64; code++) {
		values[size_t(code)] =
		    uint8_t((code & 1) | (((code >> 3) & 1) << 1) | (((code >> 1) & 1) << 2) | (((code >> 4) & 1) << 3));
	}
	return values;
}();

// The CLXDAT bits of each pair of sprite pairs present in the same pixel, by the set of pairs present.
constexpr std::array<uint16_t, 16> pair_collisions = [] {
	std::array<uint16_t, 16> bits{};
	constexpr int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
	for(int present = 0; present < 16; present++) {
		for(int index = 0; index < 6; index++) {
			if((present >> pairs[index][0]) & (present >> pairs[index][1]) & 1) {
				bits[size_t(present)] |= uint16_t(1 << (9 + index));
			}
		}
	}
	return bits;
}();

// The colour register of a sprite pixel, by whether its pair is attached, the pair and the pixel's nibble:
// the even sprite in front of the odd one, or, attached, the four bits together in COLOR16..31.
constexpr std::array<std::array<std::array<uint8_t, 16>, 4>, 2> sprite_registers = [] {
	std::array<std::array<std::array<uint8_t, 16>, 4>, 2> registers{};
	for(int pair = 0; pair < 4; pair++) {
		for(int nibble = 0; nibble < 16; nibble++) {
			const int even = nibble & 3, odd = nibble >> 2;
			registers[0][size_t(pair)][size_t(nibble)] = uint8_t(16 + 4 * pair + (even ? even : odd));
			registers[1][size_t(pair)][size_t(nibble)] = uint8_t(16 + nibble);
		}
	}
	return registers;
}();

} // namespace

// MARK: - Registers.

void Chipset::set_colour(int index, uint16_t value) {
	colours_[index] = to_sample(value);

	// The pixel code of colour `index`, whose bits are planes 1 to 5 in order; and its half-brite form, each
	// component halved.
	const int code = (index & 1) | (((index >> 2) & 1) << 1) | (((index >> 4) & 1) << 2) | (((index >> 1) & 1) << 3) |
	                 (((index >> 3) & 1) << 4);
	palette_[code] = to_sample(value);
	palette_[32 + code] = to_sample(uint16_t((((value >> 9) & 0x77) << 8) | ((value >> 1) & 0x77)));
	wide_palette_[code] = uint32_t(palette_[code]) * 0x1'0001;
	wide_palette_[32 + code] = uint32_t(palette_[32 + code]) * 0x1'0001;
	if(index >= 16) {
		for(int pair = 0; pair < 4; pair++)
			update_sprite_samples(pair);
	}
}

void Chipset::update_sprite_samples(int pair) {
	const bool attached = attached_pairs_ & (1 << pair);
	for(int nibble = 0; nibble < 16; nibble++) {
		sprite_samples_[size_t(16 * pair + nibble)] =
		    colours_[sprite_registers[attached][size_t(pair)][size_t(nibble)]];
		wide_sprite_samples_[16 * pair + nibble] = uint32_t(sprite_samples_[size_t(16 * pair + nibble)]) * 0x1'0001;
	}
}

void Chipset::update_sprite_fronts() {
	// Where the playfield is in front of each pair: in dual playfield each playfield by its own priority,
	// otherwise wherever any plane is set, by PF2P.
	for(int pair = 0; pair < 4; pair++) {
		const uint8_t odd_front = pair + 1 > (dual_playfield_ ? pf1_sprite_priority_ : pf2_sprite_priority_) ? 0x07 : 0;
		const uint8_t even_front = pair + 1 > pf2_sprite_priority_ ? 0x38 : 0;
		sprite_fronts_[size_t(pair)] = odd_front | even_front;
	}
}

void Chipset::set_collision_control(uint16_t value) {
	collision_control_ = value;

	// ENBP1..6 (bits 6..11) and MVBP1..6 (bits 0..5), each moved to its plane's pixel-code bit.
	constexpr int code_bit[6] = {0, 3, 1, 4, 2, 5};
	collision_enables_ = collision_matches_ = 0;
	for(int plane = 0; plane < 6; plane++) {
		if(value & (0x40 << plane)) collision_enables_ |= uint8_t(1 << code_bit[plane]);
		if(value & (0x01 << plane)) collision_matches_ |= uint8_t(1 << code_bit[plane]);
	}
	for(int code = 0; code < 64; code++) {
		const int differences = (code ^ collision_matches_) & collision_enables_;
		collision_groups_[size_t(code)] = uint8_t((!(differences & 0x07) ? 1 : 0) | (!(differences & 0x38) ? 2 : 0));
		collision_both_[size_t(code)] = collision_groups_[size_t(code)] == 3;
	}

	// A pair is present in a sprite pixel when its even sprite is, or its odd sprite is and CLXCON's ENSP
	// bit for the pair (bits 12..15) lets the odd sprite count.
	// Indexed by a pair shifter's top byte, two pixels: the first pixel's bit in the low nibble.
	for(int pair = 0; pair < 4; pair++) {
		const auto present = [&](int nibble) { return (nibble & 3) || ((nibble & 0xc) && (value & (0x1000 << pair))); };
		for(int byte = 0; byte < 256; byte++) {
			sprite_presence_[size_t(pair)][size_t(byte)] =
			    uint8_t((present(byte >> 4) ? 1 << pair : 0) | (present(byte & 0xf) ? 0x10 << pair : 0));
		}
	}
	// The CLXDAT bits of a sprite pixel, by the playfield groups (bits 5..4) and the pairs (3..0) in it.
	for(int index = 0; index < 64; index++) {
		const int pairs = index & 0xf, playfields = index >> 4;
		uint16_t bits = pair_collisions[size_t(pairs)];
		if(playfields & 1) bits |= uint16_t(pairs << 1);
		if(playfields & 2) bits |= uint16_t(pairs << 5);
		sprite_collisions_[size_t(index)] = bits;
	}
}

// MARK: - Bitplane load.

void Chipset::rebase_bitplane_shifter() {
	// The sixteen bytes from the position hold every pixel still to come from the last load, then zeros.
	std::memmove(bitplane_pixels_, bitplane_pixels_ + bitplane_position_, 16);
	if(bitplane_end_ > 16) std::memset(bitplane_pixels_ + 16, 0, size_t(bitplane_end_ - 16));
	bitplane_position_ = 0;
	bitplane_end_ = 16;
}

void Chipset::rebase_sprite_shifters() {
	// Every load has landed at or before the position, so the shifters' pixels are the nine bytes from
	// there; the bytes after them are cleared as far as anything was written.
	const int kept = std::clamp(sprite_end_ - sprite_position_, 0, 9);
	if(sprite_end_) {
		for(int pair = 0; pair < 4; pair++) {
			uint8_t *const lane = sprite_lane(pair);
			if(kept) std::memmove(lane, lane + sprite_position_, size_t(kept));
			if(sprite_end_ > kept) std::memset(lane + kept, 0, size_t(sprite_end_ - kept));
		}
	}
	sprite_position_ = 0;
	sprite_end_ = kept;
}

void Chipset::post_bitplanes(const std::array<uint16_t, 6> &fetched) {
	// The load lands where the shifter will be after the colour clocks still owed; the bytes of earlier
	// loads before that are theirs to show.
	int position = bitplane_position_ + bitplane_step_ * (owed_moves_ + owed_pixels_);
	if(position + 16 > int(sizeof(bitplane_pixels_))) {
		settle_pixels();
		rebase_bitplane_shifter();
		position = 0;
	}

	// Each playfield's sixteen pixels, as bytes in display order holding its own planes' bits, follow the
	// previous unit's in its row of `playfield_pixels_`. The words' bytes are read where they lie, the
	// high byte (the left eight pixels) second.
	const uint8_t *const bytes = reinterpret_cast<const uint8_t *>(fetched.data());
	const auto spread = [&](int playfield, size_t first_plane) {
		const int bit = 3 * playfield;
		const uint8_t *const plane = bytes + 2 * first_plane;
		const uint64_t left = (spread_bytes[plane[1]] | spread_bytes[plane[5]] << 1 | spread_bytes[plane[9]] << 2)
		                      << bit;
		const uint64_t right = (spread_bytes[plane[0]] | spread_bytes[plane[4]] << 1 | spread_bytes[plane[8]] << 2)
		                       << bit;
		std::memcpy(playfield_pixels_[playfield] + 16, &left, sizeof(left));
		std::memcpy(playfield_pixels_[playfield] + 24, &right, sizeof(right));
	};
	spread(0, 0);
	spread(1, 1);

	// A playfield's scroll delay shifts its planes right by that many pixels, the end of the previous unit
	// coming in at the left.
	const uint8_t *const odd = playfield_pixels_[0] + 16 - playfield_delays_[0];
	const uint8_t *const even = playfield_pixels_[1] + 16 - playfield_delays_[1];
	uint64_t odd_left, odd_right, even_left, even_right;
	std::memcpy(&odd_left, odd, sizeof(odd_left));
	std::memcpy(&odd_right, odd + 8, sizeof(odd_right));
	std::memcpy(&even_left, even, sizeof(even_left));
	std::memcpy(&even_right, even + 8, sizeof(even_right));
	const uint64_t left = odd_left | even_left, right = odd_right | even_right;
	std::memcpy(bitplane_pixels_ + position, &left, sizeof(left));
	std::memcpy(bitplane_pixels_ + position + 8, &right, sizeof(right));
	bitplane_end_ = position + 16;

	// This unit is the previous one of the next.
	std::memcpy(playfield_pixels_[0], playfield_pixels_[0] + 16, 16);
	std::memcpy(playfield_pixels_[1], playfield_pixels_[1] + 16, 16);
}

// MARK: - Samples.

void Chipset::begin_pixels(int count) {
	// A picture run whose buffer request failed is handed over first, with its timing alone: committing
	// it after asking for a new buffer would hand the new buffer's room to the old run.
	if(pixels_pending_) flush_pixels();
	pixel_buffer_ = crt_.begin_data(size_t(count) * 4, 1);
}

void Chipset::compose_pixels(const uint8_t *top, uint32_t tops) {
	uint8_t codes[4];
	if(hires_) {
		codes[0] = top[0];
		codes[1] = top[1];
		codes[2] = top[2];
		codes[3] = top[3];
	} else {
		codes[0] = codes[1] = top[0];
		codes[2] = codes[3] = top[1];
	}

	if(pixel_buffer_) {
		uint16_t samples[4];
		if(hold_and_modify_) {
			// Only the second pixel of each pair of samples modifies: in high resolution samples 0 and 2 are
			// not seen.
			samples[0] = samples[1] = apply_ham(codes[1]);
			samples[2] = samples[3] = apply_ham(codes[3]);
		} else if(dual_playfield_) {
			for(int index = 0; index < 4; index++) {
				const int odd = codes[index] & 7, even = codes[index] >> 3;
				const int front = pf2_in_front_ ? (even ? 8 + even : odd) : (odd ? odd : (even ? 8 + even : 0));
				samples[index] = colours_[front];
			}
		} else {
			for(int index = 0; index < 4; index++)
				samples[index] = palette_[codes[index]];
		}
		if(tops) compose_sprites(samples, codes, tops);
		std::memcpy(pixel_buffer_, samples, sizeof(samples));
		pixel_buffer_ += sizeof(samples);
	}

	// Collisions are seen whether or not there was room for the samples.
	detect_collisions(codes, tops);
}

void Chipset::output_low_resolution_sprite_pixels(int count) {
	// The playfields first, as if no sprite were there, which gives every collision they can make alone;
	// then each pair's pixels over them, from the rearmost pair to the frontmost, so that where pixels of
	// several pairs meet the frontmost shows. A playfield in front of a pair is in front of every pair
	// behind it too, so where it hides the frontmost pair no pair behind was drawn either.
	uint8_t *const buffer = pixel_buffer_;
	const uint8_t *const codes = bitplane_pixels_ + bitplane_position_;
	const int first = sprite_position_;
	sprite_position_ += count;
	output_plain_pixels(count);

	uint16_t collisions = collisions_;
	const auto draw_pair = [&]<int pair>() {
		// The colour clock's bytes of all four pairs, from the first of the run.
		const uint8_t *const lanes = sprite_lanes_ + first;
		const uint8_t *const lane = lanes + pair * SpriteLaneLength;
		const uint8_t front = sprite_fronts_[pair];
		const uint32_t *const samples = wide_sprite_samples_ + 16 * pair;
		constexpr uint16_t reachable = uint16_t(0x0001 | (0x0022 << pair));
		// Eight colour clocks at a time, the bytes read past the run being the shifter's next ones, there in
		// the line; within them, only those where the pair's shifter holds pixels.
		for(int eighth = 0; eighth < count; eighth += 8) {
			uint64_t eight;
			std::memcpy(&eight, lane + eighth, sizeof(eight));
			// Bit 7 of each byte that is not 0.
			uint64_t set = (((eight & 0x7f7f'7f7f'7f7f'7f7f) + 0x7f7f'7f7f'7f7f'7f7f) | eight) & 0x8080'8080'8080'8080;
			if(count - eighth < 8) set &= (uint64_t(1) << (8 * (count - eighth))) - 1;
			for(; set; set &= set - 1) {
				const int clock = eighth + (std::countr_zero(set) >> 3);
				const uint8_t pixels = lane[clock];

				// Each pixel is two equal samples.
				const uint8_t code0 = codes[2 * clock], code1 = codes[2 * clock + 1];
				if(buffer) {
					if((pixels & 0xf0) && !(code0 & front)) std::memcpy(buffer + 8 * clock, &samples[pixels >> 4], 4);
					if((pixels & 0x0f) && !(code1 & front)) {
						std::memcpy(buffer + 8 * clock + 4, &samples[pixels & 0xf], 4);
					}
				}

				// With this pair's shifter alone holding pixels here, the clock can set only bit 0 and the
				// pair's two playfield bits; once those are set it adds nothing.
				constexpr size_t stride = SpriteLaneLength;
				if((collisions & reachable) == reachable && !(lanes[((pair + 1) & 3) * stride + size_t(clock)] |
				                                              lanes[((pair + 2) & 3) * stride + size_t(clock)] |
				                                              lanes[((pair + 3) & 3) * stride + size_t(clock)])) {
					continue;
				}
				const uint8_t group0 = collision_groups_[code0], group1 = collision_groups_[code1];
				const uint8_t pairs = sprite_pairs_present(sprite_tops(first + clock));
				collisions |= uint16_t(sprite_collisions_[size_t((group0 << 4) | (pairs & 0xf))] |
				                       sprite_collisions_[size_t((group1 << 4) | (pairs >> 4))]);
			}
		}
	};
	draw_pair.template operator()<3>();
	draw_pair.template operator()<2>();
	draw_pair.template operator()<1>();
	draw_pair.template operator()<0>();
	collisions_ = collisions;
}

bool Chipset::front_sprite(uint32_t tops, int pixel, uint16_t &colour, uint8_t &front) const {
	// The nibbles of this sprite pixel, pair 0's topmost; the frontmost pair with a nibble set is the one
	// that can show. A playfield in front of one pair is in front of every pair behind it too, so if it
	// hides the frontmost pair nothing else shows there either.
	const uint32_t nibbles = (pixel ? tops : tops >> 4) & 0x0f0f'0f0fu;
	if(!nibbles) return false;
	const int pair = std::countl_zero(nibbles) >> 3;
	const int nibble = int(nibbles >> (24 - 8 * pair)) & 0xf;
	colour = sprite_samples_[size_t(16 * pair + nibble)];
	front = sprite_fronts_[size_t(pair)];
	return true;
}

uint16_t Chipset::apply_ham(uint8_t code) {
	const uint16_t value = ham_values[code];
	switch(((code >> 2) & 1) | ((code >> 4) & 2)) { // plane 5, plane 6
	case 0:
		ham_colour_ = colours_[value];
		break;
	case 1:
		ham_colour_ = uint16_t((ham_colour_ & ~SampleBlue) | (value << 8));
		break;
	case 2:
		ham_colour_ = uint16_t((ham_colour_ & ~SampleRed) | value);
		break;
	default:
		ham_colour_ = uint16_t((ham_colour_ & ~SampleGreen) | (value << 12));
		break;
	}
	return ham_colour_;
}

void Chipset::compose_sprites(uint16_t (&samples)[4], const uint8_t (&codes)[4], uint32_t tops) {
	for(int pixel = 0; pixel < 2; pixel++) {
		uint16_t colour;
		uint8_t front;
		if(!front_sprite(tops, pixel, colour, front)) continue;
		if(!(codes[2 * pixel] & front)) samples[2 * pixel] = colour;
		if(!(codes[2 * pixel + 1] & front)) samples[2 * pixel + 1] = colour;
	}
}

uint8_t Chipset::sprite_pairs_present(uint32_t tops) const {
	return uint8_t(sprite_presence_[0][tops >> 24] | sprite_presence_[1][(tops >> 16) & 0xff] |
	               sprite_presence_[2][(tops >> 8) & 0xff] | sprite_presence_[3][tops & 0xff]);
}

void Chipset::detect_collisions(const uint8_t (&codes)[4], uint32_t tops) {
	const uint8_t groups[4] = {collision_groups_[codes[0]], collision_groups_[codes[1]], collision_groups_[codes[2]],
	                           collision_groups_[codes[3]]};
	// Bit 0: both groups match in one sample.
	collisions_ |= uint16_t(((groups[0] & (groups[0] >> 1)) | (groups[1] & (groups[1] >> 1)) |
	                         (groups[2] & (groups[2] >> 1)) | (groups[3] & (groups[3] >> 1))) &
	                        1);
	if(!tops) return;

	// Each sprite pixel covers two samples; a playfield group is there if it matches in either.
	const uint8_t pairs = sprite_pairs_present(tops);
	collisions_ |= sprite_collisions_[size_t(((groups[0] | groups[1]) << 4) | (pairs & 0xf))];
	collisions_ |= sprite_collisions_[size_t(((groups[2] | groups[3]) << 4) | (pairs >> 4))];
}

// MARK: - Runs.

void Chipset::compose_owed() {
	bitplane_position_ += bitplane_step_ * owed_moves_;
	sprite_position_ += owed_moves_;
	owed_moves_ = 0;

	// The colour clocks in which a sprite shifter may hold pixels, or all of them while the playfields are
	// not plain, are composed a colour clock at a time; the rest at once.
	int count = std::exchange(owed_pixels_, 0);
	const int sprite_clocks = std::clamp(sprite_end_ - sprite_position_, 0, count);
	if(plain_playfield_ && !hires_) {
		if(sprite_clocks) {
			output_low_resolution_sprite_pixels(sprite_clocks);
			count -= sprite_clocks;
		}
	} else {
		for(int clocks = plain_playfield_ ? sprite_clocks : count; clocks; --clocks, --count) {
			output_pixels();
			move_shifters();
		}
	}
	if(count) output_plain_pixels(count);
}

void Chipset::output_plain_pixels(int count) {
	// Locals throughout: the samples are stored through a byte pointer, which could otherwise be any member.
	const uint8_t *const first = bitplane_pixels_ + bitplane_position_;
	const int bytes = bitplane_step_ * count;
	bitplane_position_ += bytes;

	// Bit 0 of CLXDAT is all that plain playfields can add, and once it is set they add nothing: the pixel
	// codes are looked at only until one matches.
	if(!(collisions_ & 1)) {
		const uint8_t *const both = collision_both_.data();
		for(int index = 0; index < bytes; index++) {
			if(both[first[index]]) {
				collisions_ |= 1;
				break;
			}
		}
	}

	uint8_t *buffer = pixel_buffer_;
	if(!buffer) return;
	const uint8_t *top = first;
	if(hires_) {
		const uint16_t *const palette = palette_;
		for(; count; --count, top += 4, buffer += 8) {
			const uint64_t samples = uint64_t(palette[top[0]]) | (uint64_t(palette[top[1]]) << 16) |
			                         (uint64_t(palette[top[2]]) << 32) | (uint64_t(palette[top[3]]) << 48);
			std::memcpy(buffer, &samples, sizeof(samples));
		}
	} else {
		const uint32_t *const palette = wide_palette_;
		for(; count >= 2; count -= 2, top += 4, buffer += 16) {
			const uint64_t left = palette[top[0]] | (uint64_t(palette[top[1]]) << 32);
			const uint64_t right = palette[top[2]] | (uint64_t(palette[top[3]]) << 32);
			std::memcpy(buffer, &left, sizeof(left));
			std::memcpy(buffer + 8, &right, sizeof(right));
		}
		if(count) {
			const uint64_t samples = palette[top[0]] | (uint64_t(palette[top[1]]) << 32);
			std::memcpy(buffer, &samples, sizeof(samples));
			buffer += 8;
		}
	}
	pixel_buffer_ = buffer;
}

void Chipset::flush_pixels() {
	settle_pixels();
	if(!pixels_pending_) return;
	if(is_border_) {
		// A border run is one colour stretched over its length.
		if(uint8_t *const target = crt_.begin_data(1, 1)) std::memcpy(target, &border_colour_, sizeof(border_colour_));
		crt_.output_data(pixels_pending_ * 4, 1);
		ham_colour_ = border_colour_;
	} else {
		crt_.output_data(pixels_pending_ * 4, size_t(pixels_pending_) * 4);
	}
	pixels_pending_ = 0;
	pixel_buffer_ = nullptr;
}
