// How the TIA's video is built.
//
// The chip is run from where it stands to where the processor is, in pieces that never cross a line end.
// Each piece, over line clocks [start, end), does four things in order:
//
//	1. the playfield: every four-pixel group whose bit is decided in the piece (four clocks before the group
//	   is shown) is ORed into `line_objects`;
//	2. the moving objects are counted over the piece and OR their masks into `line_objects` (TIAObjects.cpp);
//	   missiles and the ball draw when counted, four clocks ahead of the beam, players when their pixels are
//	   shown, so that a graphics write changes them from the very pixel at which it lands;
//	3. the horizontal-blank spans (blank, sync, colour burst, blank) that fall in the piece go to the CRT;
//	4. the pixels of the piece are written straight into the scan target's buffer from `line_objects`,
//	   through the priority table of the current mode, and their collisions are ORed into the latch.
//
// Run before a write of the playfield, graphics, enables or reflections, a piece inside the line's pixels
// only moves the chip on and leaves steps 1, 2 and 4 owed to the next full piece or whatever needs them
// first (see `settle`): a kernel's run of such writes across the picture costs little more than one piece.
//
// A line's pixels are one run: the buffer is taken at the first pixel clock and handed back at the line end,
// or where VBLANK or VSYNC cuts the line short, so however finely a line is divided the CRT sees one data
// span. A line run whole from its start in VSYNC or VBLANK is emitted as its few spans, with the objects
// counted over it and nothing drawn; once a line leaves them exactly as it found them, so does every further
// one until a register changes how they count, and those lines, most of a frame's blank ones once a game
// has placed its objects, cost three or four calls.

#include "machines/atari2600/TIA.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

using namespace Atari2600;

namespace {

// Each byte with its bits in the opposite order; the playfield registers hold their bits both ways round.
constexpr std::array<uint8_t, 256> bit_reverse = [] {
	std::array<uint8_t, 256> table{};
	for(int value = 0; value < 256; ++value) {
		int reversed = 0;
		for(int bit = 0; bit < 8; ++bit) {
			if(value & (1 << bit)) reversed |= 0x80 >> bit;
		}
		table[size_t(value)] = uint8_t(reversed);
	}
	return table;
}();

// The amplitude of the colour burst the chip puts into horizontal blank.
constexpr uint8_t BurstAmplitude = 41;

// The sample of a pixel that HMOVE blanks: black, no colour.
constexpr uint16_t BlackSample = 0xff00;

} // namespace

TIA::TIA() : crt_(455, 1, Outputs::Display::VideoStandard::NTSC60, Outputs::Display::InputDataType::LUMINANCE8_PHASE8) {
	// The collisions each set of objects makes: bit n of the latch for each pair, as the registers read them.
	struct Pair {
		uint8_t first, second;
	};
	static constexpr Pair pairs[16] = {
	    {Missile0Mask, Player0Mask},
	    {Missile0Mask, Player1Mask},
	    {Missile1Mask, Player1Mask},
	    {Missile1Mask, Player0Mask},
	    {Player0Mask, BallMask},
	    {Player0Mask, PlayfieldMask},
	    {Player1Mask, BallMask},
	    {Player1Mask, PlayfieldMask},
	    {Missile0Mask, BallMask},
	    {Missile0Mask, PlayfieldMask},
	    {Missile1Mask, BallMask},
	    {Missile1Mask, PlayfieldMask},
	    {0, 0}, // CXBLPF bit 6 is never set
	    {BallMask, PlayfieldMask},
	    {Missile0Mask, Missile1Mask},
	    {Player0Mask, Player1Mask},
	};

	for(uint8_t objects = 0; objects < 64; ++objects) {
		uint32_t bits = 0;
		for(uint32_t bit = 0; bit < 16; ++bit) {
			const Pair &pair = pairs[bit];
			if(pair.first && (objects & pair.first) && (objects & pair.second)) bits |= 1u << bit;
		}
		collision_bits_for_[objects] = bits;

		const bool playfield = objects & PlayfieldMask, ball = objects & BallMask;
		const bool zero = objects & (Player0Mask | Missile0Mask), one = objects & (Player1Mask | Missile1Mask);
		const auto first = [](std::initializer_list<std::pair<bool, uint8_t>> rules) {
			for(const auto &[applies, entry] : rules) {
				if(applies) return entry;
			}
			return uint8_t(0);
		};
		colour_index_for_[0][objects] = first({{zero, 2}, {one, 3}, {playfield || ball, 1}});
		colour_index_for_[1][objects] = first({{playfield || zero, 2}, {one, 3}, {ball, 1}});
		colour_index_for_[2][objects] = first({{zero, 2}, {playfield || one, 3}, {ball, 1}});
		colour_index_for_[3][objects] = first({{playfield || ball, 1}, {zero, 2}, {one, 3}});
	}

	// The television frames whatever picture the program draws, and a program picks its own: between its
	// vertical syncs a kernel may light nearly every line a set shows, so the margin around the picture
	// stays even then, and its last line is shown whole.
	crt_.set_framing_keeps_margin(true);
	set_tv_standard(TVStandard::NTSC);
}

// MARK: - Set-up.

void TIA::set_tv_standard(TVStandard standard) {
	settle();
	flush_span();
	tv_standard_ = standard;
	crt_.set_display_type(Outputs::Display::DisplayType::CompositeColour);
	crt_.set_video_standard(455, standard == TVStandard::NTSC ? Outputs::Display::VideoStandard::NTSC60
	                                                          : Outputs::Display::VideoStandard::PAL50);
	for(int entry = 0; entry < 4; ++entry)
		encode_colour(entry);
}

Outputs::Display::ScanStatus TIA::get_scan_status() {
	settle();
	flush_span();
	// The CRT counts two cycles per colour clock.
	Outputs::Display::ScanStatus status = crt_.get_scan_status();
	status.field_duration *= 0.5;
	status.field_duration_gradient *= 0.5;
	status.retrace_duration *= 0.5;
	return status;
}

// MARK: - Colour.

void TIA::set_colour(int entry, uint8_t value) {
	settle();
	colours_[size_t(entry)].raw = value;
	encode_colour(entry);
}

// Eight luminance levels from bits 1..3; the hue in bits 4..7 becomes a phase of the colour subcarrier,
// hue 0 (and on PAL hues 1, 14 and 15) being grey. NTSC's hues step round the circle from the burst; PAL's
// alternate either side of its middle, twelve of them in half a circle.
void TIA::encode_colour(int entry) {
	Colour &colour = colours_[size_t(entry)];
	const int value = colour.raw;
	colour.luminance = uint8_t(((value & 0x0e) * 255) / 14);

	const int hue = value >> 4;
	if(tv_standard_ == TVStandard::NTSC) {
		colour.phase = hue ? uint8_t((26 - (hue * 127) / 13) & 127) : 255;
	} else if(hue < 2 || hue > 13) {
		colour.phase = 255;
	} else {
		const int k = hue >> 1;
		const int index = (hue & 1) ? 6 - k : 6 + k;
		colour.phase = uint8_t((index * 127) / 12);
	}
}

// MARK: - Playfield and control.

void TIA::set_pf(int index, uint8_t value) {
	// Only the playfield reads the pattern; while the rest is owed, it alone is drawn up to the write.
	if(owing_) {
		draw_playfield(playfield_to_, line_clock_);
		playfield_to_ = line_clock_;
	}
	auto &forward = playfield_pattern_[0];
	auto &mirrored = playfield_pattern_[1];
	switch(index) {
	case 0: // PF0 bits 4..7, shown first to last
		forward = (forward & ~0x0000fu) | uint32_t(value >> 4);
		mirrored = (mirrored & ~0xf0000u) | (uint32_t(bit_reverse[value & 0xf0]) << 16);
		break;
	case 1: // PF1 bits 7..0
		forward = (forward & ~0x00ff0u) | (uint32_t(bit_reverse[value]) << 4);
		mirrored = (mirrored & ~0x0ff00u) | (uint32_t(value) << 8);
		break;
	default: // PF2 bits 0..7
		forward = (forward & ~0xff000u) | (uint32_t(value) << 12);
		mirrored = (mirrored & ~0x000ffu) | uint32_t(bit_reverse[value]);
		break;
	}
}

void TIA::set_ctrlpf(uint8_t value) {
	sync_objects();
	playfield_reflect_ = value & 1;
	switch((value >> 1) & 3) {
	case 0:
		priority_mode_ = PriorityMode::Normal;
		break;
	case 1:
		priority_mode_ = PriorityMode::Score;
		break;
	default:
		priority_mode_ = PriorityMode::PlayfieldPriority;
		break;
	}
	ball_.size = 1 << ((value >> 4) & 3);
}

void TIA::draw_playfield(int start, int end) {
	// Groups shown from line clock g (a multiple of four from 68) are decided at g - 4.
	const int first = std::max(FirstPixelClock, (start + 7) & ~3);
	const int last = std::min(224, end + 3);
	if(first > last) return;

	// The groups of each half are bits of one pattern; only the lit ones are visited.
	int group = (first - FirstPixelClock) >> 2;
	const int final_group = (last - FirstPixelClock) >> 2;
	while(group <= final_group) {
		const bool right = group >= 20;
		const int half_end = right ? final_group : std::min(final_group, 19);
		const uint32_t pattern = playfield_pattern_[size_t(right && playfield_reflect_)];
		uint32_t lit = (pattern >> (right ? group - 20 : group)) & ((2u << (half_end - group)) - 1);
		while(lit) {
			uint8_t *const pixels = &line_objects_[size_t((group + std::countr_zero(lit)) << 2)];
			lit &= lit - 1;
			uint32_t four;
			memcpy(&four, pixels, 4);
			four |= 0x01010101u * PlayfieldMask;
			memcpy(pixels, &four, 4);
		}
		group = half_end + 1;
	}
}

// MARK: - Running.

void TIA::run(int64_t clocks, bool drawing_write) {
	int32_t count = int32_t(std::clamp<int64_t>(clocks, 0, std::numeric_limits<int32_t>::max()));
	if(!count) {
		if(!drawing_write) settle();
		return;
	}

	if(line_clock_) {
		const int rest = std::min(ClocksPerLine - line_clock_, count);
		output_within_line(rest, drawing_write && rest == count);
		count -= rest;
	}
	while(count >= ClocksPerLine) {
		output_whole_line();
		count -= ClocksPerLine;
	}
	if(count) output_within_line(count);

	// Spans are held back only while a catch-up stops within horizontal blank, where the next one continues
	// them; the CRT is never further behind than that.
	if(!line_clock_ || line_clock_ >= FirstPixelClock) flush_span();
}

void TIA::hand_over_span() {
	// Cleared first: a CRT delegate told of a frame from within the span may call back in.
	const SpanKind kind = held_span_;
	const int cycles = held_cycles_;
	held_span_ = SpanKind::None;
	held_cycles_ = 0;
	switch(kind) {
	default:
	case SpanKind::Blank:
		crt_.output_blank(cycles);
		break;
	case SpanKind::Sync:
		crt_.output_sync(cycles);
		break;
	case SpanKind::Burst:
		crt_.output_default_colour_burst(cycles, BurstAmplitude);
		break;
	}
}

void TIA::output_whole_line() {
	if(!sync_blank_bits_) {
		output_within_line(ClocksPerLine);
		return;
	}

	// VSYNC and VBLANK only change what reaches the television: the objects' counters run on through those
	// lines, which is where programs reset and move them before the picture. Nothing is shown and no
	// collision latched, so the line's object bits are never read.
	count_blank_line();

	// CRT cycles: two per colour clock.
	if(sync_blank_bits_ & VSync) {
		emit_span(SpanKind::Sync, 32);
		emit_span(SpanKind::Blank, 32);
		emit_span(SpanKind::Sync, 392);
	} else {
		emit_span(SpanKind::Blank, 32);
		emit_span(SpanKind::Sync, 32);
		emit_span(SpanKind::Burst, 32);
		emit_span(SpanKind::Blank, 360);
	}
}

void TIA::begin_line() {
	line_objects_.fill(0);
	for(auto &player : players_)
		player.next_motion_clock %= ClocksPerLine;
	for(auto &missile : missiles_)
		missile.next_motion_clock %= ClocksPerLine;
	ball_.next_motion_clock %= ClocksPerLine;
}

void TIA::count_blank_line() {
	// Objects standing still repeat one pattern each line: a line that left every one of them exactly as it
	// found them will leave them so again, until a write changes how they count (see `sync_objects`).
	if(objects_at_rest_) return;

	const bool was_blanking = hmove_blank_;
	const auto players = players_;
	const auto missiles = missiles_;
	const Ball ball = ball_;

	begin_line();
	clock_objects(ClocksPerLine, true);
	end_hmove_blank();

	objects_at_rest_ = !was_blanking && players == players_ && missiles == missiles_ && ball == ball_;
}

template <typename Emit> void TIA::emit_spans(int start, int end, int stop, Emit &&emit) {
	static constexpr int bounds[] = {0, 16, 32, 48};
	for(int span = 0; span < 4; ++span) {
		const int span_end = span < 3 ? bounds[span + 1] : stop;
		const int from = std::max(start, bounds[span]), to = std::min(end, span_end);
		if(from < to) emit(span, 2 * (to - from));
	}
}

void TIA::close_run(int clock) {
	flush_span();
	const int length = clock - run_start_;
	crt_.output_data(2 * length, size_t(length));
	run_samples_ = nullptr;
	run_start_ = 0;
}

void TIA::settle_owed() {
	owing_ = false;
	draw_playfield(playfield_to_, line_clock_);
	clock_objects(line_clock_, false);
	paint(painted_to_, line_clock_);
}

void TIA::output_within_line(int clocks, bool drawing_write) {
	const int start = line_clock_, end = start + clocks;
	if(drawing_write && start >= FirstPixelClock && end < 224 && !sync_blank_bits_ && run_start_) {
		if(!owing_) {
			owing_ = true;
			playfield_to_ = painted_to_ = start;
		}
		line_clock_ = end;
		return;
	}
	// Owed drawing is done with the piece's own, each part from where it was left; owing happens only within
	// a normal line's pixels with its run open, so the piece ends in the same branch below.
	int playfield_from = start, paint_from = start;
	if(owing_) {
		owing_ = false;
		playfield_from = playfield_to_;
		paint_from = painted_to_;
	}
	line_clock_ = end;

	if(!start) begin_line();

	if(end >= 64) draw_playfield(playfield_from, end);
	// Short of the first object clock every object may be left behind (see `can_defer`), unless a locked
	// missile makes it count with its player.
	if(end > FirstObjectClock || missiles_[0].locked_to_player || missiles_[1].locked_to_player)
		clock_objects(end, end >= 224);

	if(sync_blank_bits_ & VSync) {
		// A run that VSYNC cuts short is handed over where the sync begins, as VBLANK's is: left open it would
		// be written, on a later line, at positions before its own start.
		if(run_start_) close_run(start);
		emit_spans(start, end, ClocksPerLine, [this](int span, int cycles) {
			static constexpr SpanKind kinds[] = {SpanKind::Sync, SpanKind::Blank, SpanKind::Burst, SpanKind::Sync};
			emit_span(kinds[span], cycles);
		});
		// VSYNC changes only what the television is sent: the HMOVE blank ends as in any other line.
		if(start < 224 && end >= 224) end_hmove_blank();
		line_clock_ = end % ClocksPerLine;
		return;
	}

	if(start < FirstPixelClock) {
		emit_spans(start, end, FirstPixelClock, [this](int span, int cycles) {
			static constexpr SpanKind kinds[] = {SpanKind::Blank, SpanKind::Sync, SpanKind::Burst, SpanKind::Blank};
			emit_span(kinds[span], cycles);
		});
	}
	if(end <= FirstPixelClock) {
		line_clock_ = end % ClocksPerLine;
		return;
	}

	const int first = std::max(start, FirstPixelClock);
	if(sync_blank_bits_ & VBlank) {
		if(run_start_) close_run(first);
		emit_span(SpanKind::Blank, 2 * (end - first));
	} else {
		if(!run_start_) {
			flush_span();
			run_start_ = first;
			run_samples_ = crt_.begin_data(160, 1);
		}

		paint(std::max(paint_from, FirstPixelClock), end);

		if(end == ClocksPerLine) close_run(ClocksPerLine);
	}

	if(start < 224 && end >= 224) end_hmove_blank();
	line_clock_ = end % ClocksPerLine;
}

// The pixels of line clocks [first, end), all past the first pixel clock, from their objects: into the open
// run through the current mode's priorities, and their collisions into the latch.
void TIA::paint(int first, int end) {
	// Each pixel's objects give both its colour and its collisions, in one pass.
	uint32_t collisions = 0;
	const uint8_t *const objects = line_objects_.data();
	if(run_samples_) {
		uint8_t *target = run_samples_ + 2 * (first - run_start_);
		int clock = first;

		// HMOVE's blank: the first eight pixels are black, though their objects still collide.
		if(hmove_blank_) {
			for(; clock < end && clock < FirstPixelClock + 8; ++clock, target += 2) {
				collisions |= collision_bits_for_[objects[clock - FirstPixelClock]];
				memcpy(target, &BlackSample, 2);
			}
		}

		const uint16_t samples[4] = {colours_[0].sample(), colours_[1].sample(), colours_[2].sample(),
		                             colours_[3].sample()};
		const auto fill = [&](const std::array<uint8_t, 64> &priority, int until) {
			for(; clock < until; ++clock, target += 2) {
				const uint8_t present = objects[clock - FirstPixelClock];
				collisions |= collision_bits_for_[present];
				memcpy(target, &samples[priority[present]], 2);
			}
		};
		switch(priority_mode_) {
		case PriorityMode::Normal:
			fill(colour_index_for_[0], end);
			break;
		case PriorityMode::PlayfieldPriority:
			fill(colour_index_for_[3], end);
			break;
		case PriorityMode::Score:
			// The playfield takes player 0's colour on the left half, player 1's on the right.
			fill(colour_index_for_[1], std::min(end, FirstPixelClock + 80));
			fill(colour_index_for_[2], end);
			break;
		}
	} else {
		for(int clock = first; clock < end; ++clock)
			collisions |= collision_bits_for_[objects[clock - FirstPixelClock]];
	}
	collision_latch_ |= collisions;
}
