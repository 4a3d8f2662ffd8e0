#pragma once

#include "utility/ClockReceiver.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

// The Motorola 6845 CRT controller, one character clock at a time.
//
// The chip owns the timing registers and counters of a character-based display. Every character clock it
// works out the signals of the moment (display enable, horizontal and vertical sync, cursor, the memory
// refresh address and the scan line within the row), hands them to its bus handler and then advances its
// counters. It reads no memory and produces no pixels: the machine's video does that from what it is handed.
//
// Bus handler contract:
//	void perform_bus_cycle(const Motorola::CRTC::BusState &);  called exactly once per character clock,
//	                                                            from within `run_for` only; it must not
//	                                                            call back into the CRTC.
//
// Every signal reaches the bus handler one clock after the counter value that caused it, as on the real
// part, whose outputs are registered. Register writes take effect on the next character clock.
//
// `has_cursor` false leaves out the cursor logic altogether (the cursor output stays false), for machines
// that leave the pin unconnected.
//
// The clocks of a line on which only the refresh address moves are run by a short path of their own; the
// outputs are the same as from the full one, which `runs_quietly` false keeps for every clock. A bus
// handler may also take such a stretch in one call:
//	void perform_bus_cycles(const Motorola::CRTC::BusState &, int count);
//	                        as `count` calls of perform_bus_cycle with the state given, but for the
//	                        refresh address, which steps by one each clock from the one given (and wraps
//	                        at 14 bits); the cursor is off throughout. The chip hands the cursor's own
//	                        clock to perform_bus_cycle.
namespace Motorola::CRTC {

struct BusState {
	bool display_enable = false;
	bool hsync = false;
	bool vsync = false;
	bool cursor = false;
	uint16_t refresh_address = 0; // 14 bits
	uint8_t row_address = 0;      // 5 bits
	uint8_t field_count = 0;      // 5 bits; bit 0 tells odd fields from even
};

template <typename BusHandler, bool has_cursor, bool runs_quietly = true> class CRTC6845 {
public:
	explicit CRTC6845(BusHandler &bus_handler) : bus_handler_(bus_handler) {}

	// MARK: - The processor's side.

	void select_register(uint8_t value) { selected_register_ = value & 0x1f; }

	void set_register(uint8_t value) {
		if(selected_register_ > 15) return;
		unsettled_clocks_ = 2;
		quiet_clocks_left_ = 0;
		static constexpr uint8_t masks[16] = {0xff, 0xff, 0xff, 0xff, 0x7f, 0x1f, 0x7f, 0x7f,
		                                      0xff, 0x1f, 0x7f, 0x1f, 0x3f, 0xff, 0x3f, 0xff};
		read_back_[selected_register_] = value & masks[selected_register_];

		switch(selected_register_) {
		case 0:
			horizontal_total_ = value;
			break;
		case 1:
			horizontal_displayed_ = value;
			break;
		case 2:
			horizontal_sync_position_ = value;
			break;
		case 3:
			horizontal_sync_width_ = value & 0x0f;
			vertical_sync_width_ = value >> 4;
			break;
		case 4:
			vertical_total_ = value & 0x7f;
			break;
		case 5:
			vertical_total_adjust_ = value & 0x1f;
			break;
		case 6:
			vertical_displayed_ = value & 0x7f;
			break;
		case 7:
			vertical_sync_position_ = value & 0x7f;
			break;
		case 8:
			// 01 and 11 interlace; 00 and 10 are both non-interlaced.
			interlaced_ = value & 1;
			sync_and_video_ = (value & 3) == 3;
			break;
		case 9:
			maximum_scan_line_ = value & 0x1f;
			break;
		case 10:
			cursor_start_ = value & 0x1f;
			cursor_blink_mode_ = (value >> 5) & 3;
			if constexpr(has_cursor) update_cursor_blink();
			break;
		case 11:
			cursor_end_ = value & 0x1f;
			break;
		case 12:
			start_address_ = uint16_t((start_address_ & 0x00ff) | ((value & 0x3f) << 8));
			break;
		case 13:
			start_address_ = uint16_t((start_address_ & 0x3f00) | value);
			break;
		case 14:
			cursor_address_ = uint16_t((cursor_address_ & 0x00ff) | ((value & 0x3f) << 8));
			break;
		case 15:
			cursor_address_ = uint16_t((cursor_address_ & 0x3f00) | value);
			break;
		default:
			break;
		}
	}

	// Only the address registers can be read back; the timing registers are write-only and read as 0.
	uint8_t get_register() const {
		if(selected_register_ >= 12 && selected_register_ <= 17) return read_back_[selected_register_];
		return 0;
	}

	uint8_t selected_register() const { return selected_register_; }

	// Latches the refresh address of the latest clock into R16/R17, as a light pen strobe does.
	void trigger_light_pen() {
		read_back_[16] = uint8_t(bus_state_.refresh_address >> 8);
		read_back_[17] = uint8_t(bus_state_.refresh_address);
	}

	const BusState &bus_state() const { return bus_state_; }

	// MARK: - Time.

	void run_for(Cycles cycles) {
		auto count = cycles.as_integral();
		while(count > 0) {
			if(quiet_clocks_left_) {
				const int run = int(std::min<decltype(count)>(count, quiet_clocks_left_));
				run_quietly(run);
				quiet_clocks_left_ -= run;
				count -= run;
			} else {
				clock();
				--count;
				if constexpr(runs_quietly) quiet_clocks_left_ = quiet_clocks();
			}
		}
	}

	// The number of character clocks from now up to and including the first that may hand the bus handler a
	// vertical sync level other than the one it was last handed; the clocks before it surely do not. Vertical
	// sync moves inside the chip only on the first two clocks of a line (the sync counter and the row counter
	// step at the line end, and the field's parity at a new frame) and, interlaced, in the middle of a line;
	// the output follows a clock later and the bus handler sees it a clock after that. A machine that must see
	// every change of vertical sync as it happens can run the chip lazily up to that clock. A register write
	// may move sync at once: the answer is 1 until two clocks have passed since the last, and the machine asks
	// again after each write.
	//
	// Away from the frame's end, sync can start only on the line after the row counter steps, and end only on
	// the line after its counter reaches the width; in between every line start is quiet, so the answer may
	// reach several lines on.
	int clocks_before_vsync_can_change() const {
		if(unsettled_clocks_ || bus_state_.vsync != handed_vsync_) return 1;
		if(vsync_output() != bus_state_.vsync) return 2;
		if(const int lines = lines_before_vsync_can_change(); lines > 1) {
			return 3 + clocks_until_count(0) + (lines - 1) * (horizontal_total_ + 1);
		}
		return 3 + std::min({clocks_until_count(0), clocks_until_count(1), clocks_until_count(horizontal_total_ >> 1)});
	}

	// The number of character clocks from now up to and including the first that may hand the bus handler a
	// horizontal sync level other than the one the chip holds now; the clocks before it surely do not. Sync
	// starts on the clock that begins at R2 and ends when its counter reaches the width, and the bus handler
	// sees either a clock later. The machine checks that the level held now is the one it was last handed.
	// After a register write the answer is 1 until two clocks have passed.
	int clocks_before_hsync_can_change() const {
		if(unsettled_clocks_) return 1;
		int clocks = clocks_until_count(horizontal_sync_position_);
		if(bus_state_.hsync) clocks = std::min(clocks, (horizontal_sync_width_ - horizontal_sync_counter_ - 1) & 15);
		return 2 + clocks;
	}

	// Which values the top two bits of the refresh address (MA13 and MA12) may take in the addresses handed to the
	// bus handler over the next `clocks` clocks, as bits 0 to 3 of a mask; the rest surely are not handed over. A
	// machine whose screen memory is split by those bits can so tell whether a write may reach the picture before
	// it next runs the chip. Until a register is written, every address handed over runs on, a clock at a time,
	// from the next one, from the start of the current line or row, or from the start address at a new frame.
	uint8_t refresh_tops_within(int clocks) const {
		// Fewer than 4,096 steps from an address pass at most one change of its top bits, to the next value.
		const auto tops = [clocks](int from) {
			if(clocks >= 0x1000) return 0xf;
			return (1 << ((from >> 12) & 3)) | (1 << (((from + clocks) >> 12) & 3));
		};
		return uint8_t(tops(bus_state_.refresh_address) | tops(refresh_address_) | tops(line_start_address_) |
		               tops(start_address_));
	}

private:
	// One character clock, see the design note above the class.
	inline void clock() {
		// 1. The outputs of this clock, worked out from the state the previous clock left.
		bus_state_.row_address =
		    interlace_video_latched_ ? uint8_t((scan_line_ & 0x1e) | (odd_field_ ? 1 : 0)) : scan_line_;
		bus_state_.display_enable = horizontal_display_enable_ && vertical_display_enable_;
		if constexpr(has_cursor) {
			bus_state_.cursor = cursor_blink_ && cursor_line_ && bus_state_.refresh_address == cursor_address_ &&
			                    bus_state_.display_enable;
		}
		handed_vsync_ = bus_state_.vsync;
		bus_handler_.perform_bus_cycle(bus_state_);
		bus_state_.refresh_address = refresh_address_;

		const bool line_end = character_counter_ == horizontal_total_;
		const uint8_t row_on_entry = row_counter_;

		// 2. Row end. Sync-and-video counts scan lines in twos, so its last line is R9 with bit 0 clear.
		const uint8_t maximum_scan_line = sync_and_video_ ? (maximum_scan_line_ & 0x1e) : maximum_scan_line_;
		const bool row_end = scan_line_ == maximum_scan_line && !in_adjust_;

		// 3. Refresh address. An interlaced frame that ends on an odd field waits for one extra line.
		const bool new_frame =
		    line_end && end_of_frame_pending_ && !(interlaced_ && (field_counter_ & 1) && !interlace_extra_line_done_);
		if(new_frame) {
			line_start_address_ = refresh_address_ = start_address_;
			interlace_video_latched_ = sync_and_video_;
		} else {
			const uint16_t previous_line_start = line_start_address_;
			if(row_end && character_counter_ == horizontal_displayed_) line_start_address_ = refresh_address_;
			if(line_end) {
				refresh_address_ = previous_line_start;
				interlace_video_latched_ = sync_and_video_;
			} else {
				refresh_address_ = (refresh_address_ + 1) & 0x3fff;
			}
		}

		// 4. Vertical sync: starts when the row counter reaches R7, then counts lines up to its width (0
		// meaning 16, as the 4-bit counter wraps). On even interlaced fields the output is taken from a copy
		// latched mid-line, moving the sync by half a line.
		{
			const bool hit = previous_row_counter_ == vertical_sync_position_;
			const bool rising = hit && !row_was_sync_position_;
			row_was_sync_position_ = hit;
			bus_state_.vsync = vsync_output();
			if(character_counter_ == (horizontal_total_ >> 1)) mid_line_vsync_ = vertical_sync_;
			if(rising) {
				vertical_sync_ = true;
				vertical_sync_counter_ = 0;
			} else {
				if(vertical_sync_counter_ == vertical_sync_width_ && (line_end_history_ & 1)) vertical_sync_ = false;
				if(line_end) vertical_sync_counter_ = (vertical_sync_counter_ + 1) & 15;
			}
		}

		// 5. Horizontal sync: a width of 0 never produces one.
		horizontal_sync_counter_ = bus_state_.hsync ? (horizontal_sync_counter_ + 1) & 15 : 0;
		if(horizontal_sync_counter_ == horizontal_sync_width_) {
			bus_state_.hsync = false;
		} else if(character_counter_ == horizontal_sync_position_) {
			bus_state_.hsync = true;
		}

		// 6. Horizontal display enable.
		if(!character_counter_) horizontal_display_enable_ = true;
		if(character_counter_ == horizontal_total_ || character_counter_ == horizontal_displayed_) {
			horizontal_display_enable_ = false;
		}

		// 7. Character and scan line counters.
		if(line_end) {
			character_counter_ = 0;
			scan_line_ = new_frame ? 0 : next_scan_line_;
		} else {
			character_counter_ = uint8_t(character_counter_ + 1);
		}
		next_scan_line_ = row_end                            ? 0
		                  : (!in_adjust_ && sync_and_video_) ? uint8_t((scan_line_ + 2) & 0x1e)
		                                                     : uint8_t((scan_line_ + 1) & 0x1f);

		// 8. Row counter.
		previous_row_counter_ = row_counter_;
		if(new_frame) {
			row_counter_ = 0;
		} else if(line_end && row_end) {
			row_counter_ = (row_counter_ + 1) & 0x7f;
		}

		// 9. Vertical display: the field count advances where the display area ends, not at vertical sync.
		if(new_frame_started_) {
			vertical_display_enable_ = true;
			odd_field_ = field_counter_ & 1;
		} else if(vertical_display_enable_ && row_on_entry == vertical_displayed_) {
			vertical_display_enable_ = false;
			field_counter_ = (field_counter_ + 1) & 0x1f;
			if constexpr(has_cursor) update_cursor_blink();
		}

		// 10. Frame end: the vertical total row, then any adjust lines, then the new frame on a line end.
		if(new_frame) {
			in_adjust_ = false;
			new_frame_started_ = true;
			interlace_extra_line_done_ = false;
			at_vertical_total_ = end_of_frame_pending_ = adjust_needed_ = false;
		} else {
			const bool at_vertical_total = at_vertical_total_;
			const bool adjust_needed = adjust_needed_;
			if(at_vertical_total && adjust_needed && line_end) in_adjust_ = true;
			if(line_end) {
				new_frame_started_ = false;
				interlace_extra_line_done_ =
				    interlaced_ && end_of_frame_pending_ && (field_counter_ & 1) && !interlace_extra_line_done_;
			}
			if((line_end_history_ & 4) && at_vertical_total && !adjust_needed) end_of_frame_pending_ = true;
			if((line_end_history_ & 2) && at_vertical_total) adjust_needed_ = next_scan_line_ != vertical_total_adjust_;
			if(row_end && (line_end_history_ & 1) && row_on_entry == vertical_total_) at_vertical_total_ = true;
		}

		// 11. The cursor's scan lines.
		if constexpr(has_cursor) {
			if(line_end) cursor_line_ = cursor_start_ <= scan_line_ && scan_line_ <= cursor_end_;
		}

		// 12.
		line_end_history_ = uint8_t(((line_end_history_ << 1) & 6) | (line_end ? 1 : 0));
		bus_state_.field_count = field_counter_;
		if(unsettled_clocks_) --unsettled_clocks_;
	}

	// Most clocks of a line change nothing but the refresh address and the character counter: those away from
	// the line's start, the end of its display, the start of horizontal sync, its middle (and the clock after,
	// which passes the mid-line copy of vertical sync on) and its end, outside horizontal sync and, but for
	// the frame's end and the start of vertical sync, one clock or more after a line end. Two full clocks
	// since the last register write have left every other step of `clock` settled, so that it would write
	// back what is already there (vertical sync reaches the outputs a clock after it moves). Returns how many
	// such clocks follow now, or 0.
	//
	// Clocks inside horizontal sync are quiet too, up to the one at which its counter reaches the width: until
	// then the counter only counts. And the middle of the line is no event while the copy of vertical sync
	// taken there already holds what it would take.
	int quiet_clocks() const {
		if(unsettled_clocks_ || (line_end_history_ & 1) || vsync_output() != bus_state_.vsync) return 0;
		// The two clocks after the line's first look for the frame's end, and the first of them starts vertical
		// sync if the row counter's step has just reached R7: they are quiet only away from the vertical total
		// row and where the row counter holds what it held, with no sync to start.
		if(line_end_history_ && (at_vertical_total_ || previous_row_counter_ != row_counter_ ||
		                         row_was_sync_position_ != (row_counter_ == vertical_sync_position_))) {
			return 0;
		}
		int quiet =
		    std::min({clocks_until_count(0), clocks_until_count(horizontal_total_),
		              clocks_until_count(horizontal_displayed_), clocks_until_count(horizontal_sync_position_)});
		if(mid_line_vsync_ != vertical_sync_) {
			const int middle = horizontal_total_ >> 1;
			quiet = std::min({quiet, clocks_until_count(middle), clocks_until_count(middle + 1)});
		}
		if(!bus_state_.hsync) return quiet;
		return std::min(quiet, (horizontal_sync_width_ - horizontal_sync_counter_ - 1) & 15);
	}

	// Runs `count` quiet clocks (see above): the outputs of each are those of the clock before but for the
	// refresh address and the cursor, which compares it.
	//
	// From the clock after a line end's on, the refresh address handed over is always one behind the counter,
	// so the addresses of a quiet stretch run on from the last one handed over.
	void run_quietly(int count) {
		bus_state_.row_address =
		    interlace_video_latched_ ? uint8_t((scan_line_ & 0x1e) | (odd_field_ ? 1 : 0)) : scan_line_;
		bus_state_.display_enable = horizontal_display_enable_ && vertical_display_enable_;
		handed_vsync_ = bus_state_.vsync;
		horizontal_sync_counter_ = bus_state_.hsync ? uint8_t((horizontal_sync_counter_ + count) & 15) : 0;
		character_counter_ = uint8_t(character_counter_ + count);
		line_end_history_ = count >= 2 ? 0 : uint8_t((line_end_history_ << 1) & 6);
		[[maybe_unused]] const bool cursor_possible = cursor_blink_ && cursor_line_ && bus_state_.display_enable;

		if constexpr(requires { bus_handler_.perform_bus_cycles(bus_state_, count); }) {
			// The stretch in one call, or in two around the cursor's clock.
			const uint16_t first = bus_state_.refresh_address;
			int before = count;
			if constexpr(has_cursor) {
				if(cursor_possible) before = std::min(count, (cursor_address_ - first) & 0x3fff);
			}
			bus_state_.cursor = false;
			if(before) bus_handler_.perform_bus_cycles(bus_state_, before);
			if(before < count) {
				bus_state_.refresh_address = uint16_t((first + before) & 0x3fff);
				bus_state_.cursor = true;
				bus_handler_.perform_bus_cycle(bus_state_);
				bus_state_.refresh_address = uint16_t((first + before + 1) & 0x3fff);
				if(before + 1 < count) {
					bus_state_.cursor = false;
					bus_handler_.perform_bus_cycles(bus_state_, count - before - 1);
				}
			}
			bus_state_.refresh_address = uint16_t((first + count) & 0x3fff);
			refresh_address_ = uint16_t((first + count + 1) & 0x3fff);
		} else {
			uint16_t refresh_address = refresh_address_;
			for(int clock = 0; clock < count; ++clock) {
				if constexpr(has_cursor) {
					bus_state_.cursor = cursor_possible && bus_state_.refresh_address == cursor_address_;
				}
				bus_handler_.perform_bus_cycle(bus_state_);
				bus_state_.refresh_address = refresh_address;
				refresh_address = (refresh_address + 1) & 0x3fff;
			}
			refresh_address_ = refresh_address;
		}
	}

	// The number of line ends from now, counting the current line's, after which vertical sync may first move
	// inside the chip, on the first two clocks of the line that follows; 1 when the state is not one this
	// can be told from cheaply. It is told only mid-line, two clocks or more after a line end, with the row
	// counter settled, no frame end begun (its vertical total row, adjust lines or new frame pending) and,
	// interlaced, the mid-line copy of sync already what it would take: then the rows step only where the
	// scan line reaches R9, the frame (and with it the field's parity) can end no sooner, a sync underway
	// ends after a whole number of lines and one can start only with a row step.
	int lines_before_vsync_can_change() const {
		const int total = horizontal_total_, now = character_counter_;
		if(total < 4 || now < 2 || now > total || line_end_history_) return 1;
		if(in_adjust_ || at_vertical_total_ || adjust_needed_ || end_of_frame_pending_) return 1;
		if(interlaced_ && mid_line_vsync_ != vertical_sync_) return 1;
		if(previous_row_counter_ != row_counter_ ||
		   row_was_sync_position_ != (row_counter_ == vertical_sync_position_)) {
			return 1;
		}

		// Lines to run, after the current one, before the last line of the row.
		int lines;
		if(sync_and_video_) {
			const int last = maximum_scan_line_ & 0x1e;
			lines = (scan_line_ & 1) ? 1 + (((last - ((scan_line_ + 2) & 0x1e)) & 0x1f) >> 1)
			                         : ((last - scan_line_) & 0x1f) >> 1;
		} else {
			lines = (maximum_scan_line_ - scan_line_) & 0x1f;
		}
		lines += 1;

		if(vertical_sync_) lines = std::min(lines, ((vertical_sync_width_ - vertical_sync_counter_ - 1) & 15) + 1);
		return lines;
	}

	// Vertical sync as the outputs take it: on even interlaced fields from the copy latched mid-line.
	bool vsync_output() const { return (!interlaced_ || odd_field_) ? vertical_sync_ : mid_line_vsync_; }

	// The number of clocks before one that begins with the character counter at `count`, or more than a line if
	// it never does: the counter runs up to R0 and back to 0, or, if it is already past R0, on round through 255.
	int clocks_until_count(int count) const {
		constexpr int never = 512;
		const int now = character_counter_, total = horizontal_total_;
		if(now > total) {
			if(count >= now) return count - now;
			return count <= total ? 256 - now + count : never;
		}
		if(count > total) return never;
		return count >= now ? count - now : total + 1 - now + count;
	}

	void update_cursor_blink() {
		switch(cursor_blink_mode_) {
		case 0:
			cursor_blink_ = true;
			break;
		case 1:
			cursor_blink_ = false;
			break;
		case 2:
			cursor_blink_ = field_counter_ & 8;
			break;
		default:
			cursor_blink_ = field_counter_ & 16;
			break;
		}
	}

	BusHandler &bus_handler_;
	BusState bus_state_;
	bool handed_vsync_ = false;
	int unsettled_clocks_ = 2;
	int quiet_clocks_left_ = 0;

	// Registers, as the counters use them.
	uint8_t selected_register_ = 0;
	uint8_t horizontal_total_ = 0, horizontal_displayed_ = 0, horizontal_sync_position_ = 0;
	uint8_t horizontal_sync_width_ = 0, vertical_sync_width_ = 0;
	uint8_t vertical_total_ = 0, vertical_total_adjust_ = 0, vertical_displayed_ = 0, vertical_sync_position_ = 0;
	bool interlaced_ = false, sync_and_video_ = false;
	uint8_t maximum_scan_line_ = 0;
	uint8_t cursor_start_ = 0, cursor_end_ = 0, cursor_blink_mode_ = 0;
	uint16_t start_address_ = 0, cursor_address_ = 0;
	std::array<uint8_t, 18> read_back_{};

	// Counters.
	uint8_t character_counter_ = 0;
	uint8_t scan_line_ = 0, next_scan_line_ = 0;
	uint8_t row_counter_ = 0, previous_row_counter_ = 0;
	uint16_t refresh_address_ = 0, line_start_address_ = 0;
	uint8_t horizontal_sync_counter_ = 0, vertical_sync_counter_ = 0;
	uint8_t field_counter_ = 0;
	uint8_t line_end_history_ = 0;

	// Frame and sync state.
	bool horizontal_display_enable_ = false, vertical_display_enable_ = false;
	bool new_frame_started_ = false;
	bool vertical_sync_ = false, mid_line_vsync_ = false, row_was_sync_position_ = false;
	bool at_vertical_total_ = false, adjust_needed_ = false, in_adjust_ = false, end_of_frame_pending_ = false;
	bool interlace_extra_line_done_ = false, interlace_video_latched_ = false, odd_field_ = false;

	// Cursor; never changes without `has_cursor`.
	bool cursor_blink_ = false, cursor_line_ = false;
};

} // namespace Motorola::CRTC
