#include "machines/amiga/Bitplanes.hpp"

using namespace Amiga;

// MARK: - Bitplanes.

void Bitplanes::set_control(uint16_t value) {
	is_high_resolution_ = value & 0x8000;
	plane_count_ = (value >> 12) & 7;

	// Planes no longer fetched keep no word, so from the next unit on they add only what the scroll delay
	// carries over. A count of 7 fetches four planes and clears nothing.
	if(plane_count_ == 7) {
		plane_count_ = 4;
	} else {
		for(int plane = plane_count_; plane < 6; plane++)
			fetched_[size_t(plane)] = 0;
	}

	// The order within a unit: low resolution takes eight slots, planes 4 6 2 - 3 5 1 after a free
	// slot; high resolution four, planes 4 2 3 1, twice. Plane 1 always comes last.
	constexpr int8_t low_resolution[8] = {-1, 3, 5, 1, -1, 2, 4, 0};
	constexpr int8_t high_resolution[8] = {3, 1, 2, 0, 3, 1, 2, 0};
	const int8_t *const order = is_high_resolution_ ? high_resolution : low_resolution;
	for(size_t position = 0; position < 8; position++) {
		fetch_plane_[position] = order[position] < plane_count_ ? order[position] : int8_t(-1);
	}
}

// MARK: - Sprites.

void Sprites::set_start_position(uint16_t value) {
	h_start_ = uint16_t((h_start_ & 0x001) | ((value & 0xff) << 1));
	v_start_ = uint16_t((v_start_ & 0x100) | (value >> 8));
}

void Sprites::set_stop_and_control(uint16_t value) {
	v_stop_ = uint16_t((value >> 8) | ((value & 0x02) << 7));
	h_start_ = uint16_t((h_start_ & 0x1fe) | (value & 0x01));
	v_start_ = uint16_t((v_start_ & 0x0ff) | ((value & 0x04) << 6));
	attached_ = value & 0x80;
	visible_ = false;
}
