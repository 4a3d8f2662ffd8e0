// The TIA's moving objects: two players, two missiles and the ball.
//
// Each object has a horizontal counter, `position`, that advances once per colour clock of the visible part
// of the line (line clocks 64..223, or 72..223 after an HMOVE, whose blank withholds eight clocks) and starts
// a copy of the object when it passes certain values: 160 (wrapping to 0) for the main copy, and 16, 32 or 64
// for the further copies that NUSIZ asks for. A player's copy then draws eight graphic bits, each one, two or
// four clocks wide; a missile's or the ball's draws `size` pixels. HMOVE adds up to fifteen extra counter
// clocks, one every four colour clocks, which is how objects move.
//
// An object counted at object time t (line clock t + 64) is shown at pixel t, four clocks later. Counting is
// done a segment at a time, a segment ending at the next copy start or HMOVE step, never clock by clock.
// Missiles and the ball decide their pixels when counted. A player's pixels take their graphic bits as they
// are shown, since programs rewrite GRP mid-line and expect the change at the very pixel the write reaches:
// runs counted ahead of the beam wait in a small ring until the chip has run far enough to show them.

#include "machines/atari2600/TIA.hpp"

#include <algorithm>

using namespace Atari2600;

namespace {

constexpr int LastObjectClock = 224; // exclusive

// The next copy start from a counter at `position`: the counter value at which it begins and which copy.
struct CopyStart {
	int32_t position;
	int32_t index; // 0 the main copy, 1..3 the copies at 16, 32, 64
};

constexpr CopyStart next_copy(int32_t position, int32_t copy_flags) {
	if(!copy_flags) return {160, 0};
	if((copy_flags & 1) && position < 16) return {16, 1};
	if(position <= 31) {
		if(copy_flags & 2) return {32, 2};
		if(copy_flags & 4) return {64, 3};
		return {160, 0};
	}
	if(position <= 63 && (copy_flags & 4)) return {64, 3};
	return {160, 0};
}

// Where an HMOVE step starts a copy: the counter value one below each copy start.
constexpr int copy_at_step(int32_t position, int32_t copy_flags) {
	if(position == 159) return 0;
	if(position == 15 && (copy_flags & 1)) return 1;
	if(position == 31 && (copy_flags & 2)) return 2;
	if(position == 63 && (copy_flags & 4)) return 3;
	return -1;
}

// How many steps from `position` until one that starts a copy (see `copy_at_step`); 0 when this one does.
constexpr int copy_step_distance(int32_t position, int32_t copy_flags) {
	if(position <= 15 && (copy_flags & 1)) return 15 - position;
	if(position <= 31 && (copy_flags & 2)) return 31 - position;
	if(position <= 63 && (copy_flags & 4)) return 63 - position;
	return 159 - position;
}

} // namespace

// MARK: - Registers.

void TIA::set_nusiz(int player, uint8_t value) {
	sync_objects();
	// Bits 0..2: copies and player width; bits 4..5: missile size.
	static constexpr int32_t copies[8] = {0, 1, 2, 3, 4, 0, 6, 0};
	static constexpr int32_t widths[8] = {4, 4, 4, 4, 4, 2, 4, 1};
	Player &target = players_[player & 1];
	Missile &missile = missiles_[player & 1];
	target.copy_flags = missile.copy_flags = copies[value & 7];
	target.width_step = widths[value & 7];
	missile.size = 1 << ((value >> 4) & 3);
}

void TIA::set_grp(int player, uint8_t value) {
	// Writing one player's graphic latches the other's into its delayed copy; GRP1 also latches the ball's
	// enable, so vertically delayed objects all change on the same write. While the drawing is owed, only
	// the players, and for GRP1 the ball, need be brought up to the write.
	if(owing_) {
		bring_up_player(0);
		bring_up_player(1);
		if(player & 1) clock_ball(line_clock_, false);
	}
	players_[player & 1].graphic[1] = value;
	Player &other = players_[(player & 1) ^ 1];
	other.graphic[0] = other.graphic[1];
	if(player & 1) ball_.enabled[0] = ball_.enabled[1];
}

void TIA::hmove() {
	sync_objects();
	hmove_blank_ = true;
	const int32_t step_clock = (line_clock_ + 3) & ~3;
	const auto start = [step_clock](MovingObject &object) {
		object.is_moving = true;
		object.motion_steps_left = 15;
		object.next_motion_clock = step_clock;
	};
	for(auto &player : players_)
		start(player);
	for(auto &missile : missiles_)
		start(missile);
	start(ball_);
}

void TIA::hmclr() {
	sync_objects();
	for(auto &player : players_)
		player.motion = 0;
	for(auto &missile : missiles_)
		missile.motion = 0;
	ball_.motion = 0;
}

// MARK: - Counting.

void TIA::clock_objects(int end, bool sync) {
	for(size_t index = 0; index < 2; ++index)
		clock_player(index, end, sync);
	for(size_t index = 0; index < 2; ++index)
		clock_missile(index, end, sync);
	clock_ball(end, sync);

	// Every object is counted to the line's end (`sync` is set from clock 224); the next line starts at 0.
	if(end == ClocksPerLine) {
		for(auto &player : players_)
			player.counted_to = 0;
		for(auto &missile : missiles_)
			missile.counted_to = 0;
		ball_.counted_to = 0;
		forget_defer_bounds();
	}
}

// A player whose missile is locked to it is always counted with the missile, which takes its position from
// the player's count.
void TIA::clock_player(size_t index, int end, bool sync) {
	static constexpr uint8_t player_masks[2] = {Player0Mask, Player1Mask};
	Player &player = players_[index];
	if(player.counted_to >= end) return;
	if(!sync && !missiles_[index].locked_to_player && can_defer(player, end)) return;
	clock_object(player, player_masks[index], player.counted_to, end);
	player.counted_to = end;
	player.defer_bound = -1;
}

// A missile locked to its player is moved to the clock at which the player's main copy has run four clocks,
// wherever that falls; it is not drawn while locked.
void TIA::clock_missile(size_t index, int end, bool sync) {
	static constexpr uint8_t missile_masks[2] = {Missile0Mask, Missile1Mask};
	Missile &missile = missiles_[index];
	if(missile.counted_to >= end) return;
	if(!sync && !missile.locked_to_player && can_defer(missile, end)) return;
	Player &player = players_[index];
	const int start = missile.counted_to;
	const int reset = player.missile_reset_clock;
	if(missile.locked_to_player && reset >= 0 && reset <= end) {
		const int split = std::max(reset, start);
		clock_object(missile, missile_masks[index], start, split);
		missile.position = 0;
		clock_object(missile, missile_masks[index], split, end);
		player.missile_reset_clock = -1;
	} else {
		clock_object(missile, missile_masks[index], start, end);
	}
	missile.counted_to = end;
	missile.defer_bound = -1;
}

void TIA::clock_ball(int end, bool sync) {
	if(ball_.counted_to < end && (sync || !can_defer(ball_, end))) {
		clock_object(ball_, BallMask, ball_.counted_to, end);
		ball_.counted_to = end;
		ball_.defer_bound = -1;
	}
}

// While the drawing is owed (see `settle`), brings one player up to the chip's position, before a write
// that changes how it draws; a missile locked to it comes with it, as it would be counted with it.
void TIA::bring_up_player(size_t index) {
	clock_player(index, line_clock_, false);
	if(missiles_[index].locked_to_player) clock_missile(index, line_clock_, false);
}

// Whether counting `object` on to `end` can wait: before the counting window only HMOVE's steps happen, which
// show nothing; within it, an object standing still, showing nothing and reaching no copy start before `end`
// changes nothing but its counter, which the later count brings to the same value. That holds for every `end`
// up to a bound, which is kept until the object's state changes: most catch-ups then cost a compare.
template <typename Object> bool TIA::can_defer(Object &object, int end) const {
	if(object.defer_bound < 0) {
		const int window = hmove_blank_ ? FirstObjectClock + 8 : FirstObjectClock;
		int bound = window;
		bool idle = !object.is_moving;
		if constexpr(std::is_same_v<Object, Player>) {
			// Pixels counted before an HMOVE whose blank moves the window on to clock 72 are still shown from
			// clock 68, black but colliding: a player holding them may wait only that long.
			if(object.pending_read != object.pending_write) bound = std::min(bound, FirstPixelClock);
			if(object.pixel_counter < 32 || object.pending_read != object.pending_write) idle = false;
			// The main copy's fourth clock places a locked missile.
			if(!object.copy_index && object.clocks_since_copy_start <= 3) idle = false;
		} else {
			if(object.pixels_left > 0) idle = false;
		}
		if(idle) {
			const int from = std::max(object.counted_to, window) - FirstObjectClock;
			const CopyStart copy = next_copy(object.position, object.copy_flags);
			bound = std::max(window,
			                 std::min(LastObjectClock - 1, FirstObjectClock + from + copy.position - object.position));
		}
		object.defer_bound = bound;
	}
	return end <= object.defer_bound;
}

template <typename Object> void TIA::clock_object(Object &object, uint8_t mask, int start, int end) {
	if constexpr(std::is_same_v<Object, Player>) output_pending(object, mask, end - 68);

	// Before the counting window only HMOVE steps happen.
	const int window = hmove_blank_ ? FirstObjectClock + 8 : FirstObjectClock;
	if(start < window) motion_steps_before(object, std::min(end, window));
	if(end <= window) return;

	if(start < LastObjectClock) {
		clock_span(object, mask, std::max(start, window) - FirstObjectClock,
		           std::min(end, LastObjectClock) - FirstObjectClock, end - 68);
	}

	// At most one step falls in clocks 224..227.
	if(end >= LastObjectClock && object.is_moving && object.next_motion_clock < end) motion_step(object);
}

template <typename Object> void TIA::clock_span(Object &object, uint8_t mask, int from, int to, int display) {
	int tick = object.next_motion_clock - FirstObjectClock;
	while(from < to) {
		const int limit = object.is_moving ? std::min(to, std::max(tick, from)) : to;
		const CopyStart copy = next_copy(object.position, object.copy_flags);
		const int trigger = from + copy.position - object.position;
		const int segment_end = std::min(trigger, limit);
		const int length = segment_end - from;

		draw_segment(object, mask, from, segment_end, display);
		// A segment never passes the counter's wrap (a copy start), so the position stays within -1..160.
		object.position += length;
		if(object.position >= 160) object.position -= 160;

		// A step due on the clock at which a copy would start takes its place.
		if(object.is_moving && tick <= segment_end) {
			motion_step(object);
			tick += 4;
		} else if(trigger <= limit) {
			if constexpr(std::is_same_v<Object, Player>) {
				object.pixel_counter = 0;
				object.clocks_since_copy_start = 0;
				object.copy_index = copy.index;
			} else {
				object.pixels_left = object.size;
			}
		}
		from = segment_end;
	}
}

// One extra counter clock of HMOVE. Steps continue until the count of steps left, XORed with the motion,
// reaches 7: 15 - (motion XOR 7) extra clocks in all.
template <typename Object> void TIA::motion_step(Object &object) {
	if((object.motion_steps_left ^ object.motion) == 7) {
		object.is_moving = false;
		return;
	}

	const int copy = copy_at_step(object.position, object.copy_flags);
	if constexpr(std::is_same_v<Object, Player>) {
		if(copy >= 0) {
			object.pixel_counter = 0;
			object.clocks_since_copy_start = 0;
			object.copy_index = copy;
		} else {
			// The extra clock passes pixels without showing them.
			object.pixel_counter = std::min(object.pixel_counter + object.width_step, 32);
			const int32_t old_count = object.clocks_since_copy_start++;
			if(!object.copy_index && old_count == 3) object.missile_reset_clock = object.next_motion_clock + 1;
		}
	} else {
		object.pixels_left = copy >= 0 ? object.size : std::max(object.pixels_left, 1) - 1;
	}

	if(++object.position == 160) object.position = 0;
	--object.motion_steps_left;
	object.next_motion_clock += 4;
}

// The HMOVE steps due before line clock `limit`, outside the counting window: the same as taking them one by
// one with `motion_step`, but a run of steps that starts no copy and meets no stop test is taken at once. An
// HMOVE early in horizontal blank gives each object up to fifteen of them on every line that uses it.
template <typename Object> void TIA::motion_steps_before(Object &object, int limit) {
	while(object.is_moving && object.next_motion_clock < limit) {
		// The stop test passes when the steps left reach `motion` XOR 7; a motion rewritten below the count
		// already passed never stops, as step by step.
		const int32_t stop_at = object.motion ^ 7;
		const int distance = copy_step_distance(object.position, object.copy_flags);
		if(object.motion_steps_left == stop_at || !distance) {
			motion_step(object);
			continue;
		}

		int steps = std::min((limit - object.next_motion_clock + 3) >> 2, distance);
		if(object.motion_steps_left > stop_at) steps = std::min(steps, object.motion_steps_left - stop_at);

		if constexpr(std::is_same_v<Object, Player>) {
			// The step whose count of clocks since the copy began is 3 places a locked missile.
			const int32_t count = object.clocks_since_copy_start;
			if(!object.copy_index && count <= 3 && count + steps > 3)
				object.missile_reset_clock = object.next_motion_clock + 4 * (3 - count) + 1;
			object.pixel_counter = std::min(object.pixel_counter + object.width_step * steps, 32);
			object.clocks_since_copy_start = count + steps;
		} else {
			object.pixels_left = std::max(object.pixels_left - steps, 0);
		}
		object.position += steps; // short of the step at 159, so no wrap
		object.motion_steps_left -= steps;
		object.next_motion_clock += 4 * steps;
	}
}

// MARK: - Drawing.

void TIA::draw_player(const Player &player, uint8_t mask, int from, int count, int counter, int width_step,
                      int bit_order_mask) {
	const uint8_t graphic = player.graphic[size_t(player.graphic_index)];
	if(counter >= 32 || !graphic) return;
	for(int clock = 0; clock < count && counter <= 31; ++clock, counter += width_step) {
		if(graphic & (1 << ((counter >> 2) ^ bit_order_mask))) line_objects_[size_t(from + clock)] |= mask;
	}
}

void TIA::draw_segment(Player &player, uint8_t mask, int from, int to, int display) {
	const int length = to - from;
	const int counter = player.pixel_counter;

	// Pixels not yet shown wait for the beam; a run that draws nothing need not.
	const auto defer = [&](int start, int pixel_counter) {
		if(pixel_counter >= 32 || start >= to) return;
		player.pending[player.pending_write & 7] = {start, to, pixel_counter, player.width_step, player.bit_order_mask};
		++player.pending_write;
	};
	if(to > display) {
		if(from >= display) {
			defer(from, counter);
		} else {
			draw_player(player, mask, from, display - from, counter, player.width_step, player.bit_order_mask);
			defer(display, std::min(counter + player.width_step * (display - from), 32));
		}
	} else {
		draw_player(player, mask, from, length, counter, player.width_step, player.bit_order_mask);
	}

	player.pixel_counter = std::min(counter + player.width_step * length, 32);
	const int32_t count = player.clocks_since_copy_start;
	player.clocks_since_copy_start = count + length;
	if(!player.copy_index && count <= 3 && count + length >= 4) player.missile_reset_clock = from + 68 - count;
}

void TIA::output_pending(Player &player, uint8_t mask, int display) {
	while(player.pending_read != player.pending_write) {
		PendingRun &run = player.pending[player.pending_read & 7];
		if(run.end > display) {
			// Only what the beam has reached is shown; a run still wholly ahead of it is left as it is.
			if(run.start < display) {
				draw_player(player, mask, run.start, display - run.start, run.pixel_counter, run.width_step,
				            run.bit_order_mask);
				run.pixel_counter = std::min(run.pixel_counter + run.width_step * (display - run.start), 32);
				run.start = display;
			}
			return;
		}
		draw_player(player, mask, run.start, run.end - run.start, run.pixel_counter, run.width_step,
		            run.bit_order_mask);
		++player.pending_read;
	}
}

void TIA::draw_segment(Missile &missile, uint8_t mask, int from, int to, int) {
	if(missile.pixels_left <= 0) return;
	if(missile.enabled && !missile.locked_to_player) {
		for(int clock = from; clock < to && missile.pixels_left > 0; ++clock, --missile.pixels_left)
			line_objects_[size_t(clock)] |= mask;
	} else {
		missile.pixels_left = std::max(missile.pixels_left - (to - from), 0);
	}
}

void TIA::draw_segment(Ball &ball, uint8_t mask, int from, int to, int) {
	if(ball.pixels_left <= 0) return;
	if(ball.enabled[size_t(ball.enabled_index)]) {
		for(int clock = from; clock < to && ball.pixels_left > 0; ++clock, --ball.pixels_left)
			line_objects_[size_t(clock)] |= mask;
	} else {
		ball.pixels_left = std::max(ball.pixels_left - (to - from), 0);
	}
}
