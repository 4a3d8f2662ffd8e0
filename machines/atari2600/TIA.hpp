#pragma once

#include "outputs/CRT/CRT.hpp"

#include <array>
#include <cstdint>

namespace Atari2600 {

// The TIA's video: lines of 228 colour clocks (68 of horizontal blank with sync and colour burst, then 160
// pixels), a 40-bit playfield shown at half resolution and repeated or reflected on the right half, two
// players, two missiles and a ball, each with a horizontal counter that HMOVE nudges, and a latch of the
// fifteen collisions between them. Everything the program writes takes effect at the colour clock the chip
// has reached, so a kernel that rewrites registers mid-line gets its picture.
//
// Time. The chip is run lazily: the console counts the colour clocks it owes and calls `run_for` before a
// register write or a collision read; `clocks_until_next_line` answers the length of a WSYNC stall. A line is
// built in place in the scan target's buffer as it goes, so a line run in many pieces gives the CRT the same
// data as one run whole; lines wholly in vertical sync or blank are a handful of spans. TIA.cpp holds the
// line structure, playfield, colour and collisions; TIAObjects.cpp the moving objects.
//
// Register writes are named as the console's register map names them (the bus decodes addresses); the sound
// registers belong to TIASound. What is not modelled: the paddle inputs, which the console answers itself,
// and the real chip's unstable behaviour when objects are reset or moved during HMOVE's own clocks, beyond
// what the counters below give.
class TIA {
public:
	enum class TVStandard : int32_t { NTSC = 0, PAL = 1 };
	enum class PriorityMode : int32_t { Normal = 0, Score = 1, PlayfieldPriority = 2 };

	static constexpr int ClocksPerLine = 228;
	static constexpr int FirstPixelClock = 68;
	static constexpr int FirstObjectClock = 64; // also the first clock at which a playfield group is decided

	TIA();

	// MARK: - Set-up and queries, from the machine.

	void set_tv_standard(TVStandard standard);
	void set_crt_delegate(Outputs::CRT::Delegate *delegate) { crt_.set_delegate(delegate); }
	void set_scan_target(Outputs::Display::ScanTarget *target) {
		settle();
		flush_span();
		crt_.set_scan_target(target);
	}
	// In colour clocks.
	Outputs::Display::ScanStatus get_scan_status();

	// MARK: - Time, from the bus.

	void run_for(int64_t clocks) { run(clocks, false); }
	// As `run_for`, before a write of the playfield, a graphic, an enable, a reflection or a vertical delay: a
	// piece within the line's pixels leaves its drawing owed (see `settle`), since such a write needs only the
	// playfield or the objects it names caught up, which it does itself.
	void run_for_drawing_write(int64_t clocks) { run(clocks, true); }
	// Hands the CRT the horizontal-blank spans still held back (see `emit_span`).
	void flush_output() {
		settle();
		flush_span();
	}
	// Whether the chip, run on by `pending` colour clocks, would still stand in the same line's horizontal blank
	// before its first playfield or object clock, and would run there as it runs in any other piece. Until
	// then nothing it does reads the graphics, colours, playfield, enables, reflections or delays, nor gathers
	// a collision, so writes to those may land, and collisions be read, before it is caught up. Excluded:
	// VSYNC, whose sync spans cover most of the line, and whose line run whole reaches the CRT without the
	// burst its pieces carry; and a point within sync or colour burst, where a catch-up cuts the span in two,
	// which a CRT not yet locked to the line can tell from one span.
	bool stands_before_picture(int64_t pending) const {
		const int64_t clock = line_clock_ + pending;
		return clock < FirstObjectClock && (clock <= 16 || clock >= 48) && !(sync_blank_bits_ & VSync);
	}
	// Colour clocks from the chip's position plus `pending` to the next line start; 0 at a line start.
	int clocks_until_next_line(int64_t pending) const {
		const auto position = int((line_clock_ + pending) % ClocksPerLine);
		return position ? ClocksPerLine - position : 0;
	}

	// MARK: - Registers.

	void set_vsync(bool sync) {
		settle();
		sync_blank_bits_ = (sync_blank_bits_ & ~VSync) | (sync ? VSync : 0);
	}
	void set_vblank(bool blank) {
		settle();
		sync_blank_bits_ = (sync_blank_bits_ & ~VBlank) | (blank ? VBlank : 0);
	}
	void rsync() {}
	void set_nusiz(int player, uint8_t value);
	void set_colup(int player, uint8_t value) { set_colour(2 + (player & 1), value); }
	void set_colupf(uint8_t value) { set_colour(1, value); }
	void set_colubk(uint8_t value) { set_colour(0, value); }
	void set_ctrlpf(uint8_t value);
	void set_refp(int player, bool msb_first) {
		if(owing_) bring_up_player(size_t(player & 1));
		players_[player & 1].bit_order_mask = msb_first ? 7 : 0;
	}
	void set_pf(int index, uint8_t value);
	void reset_player(int player) {
		sync_objects();
		players_[player & 1].position = -1;
	}
	void reset_missile(int missile) {
		sync_objects();
		missiles_[missile & 1].position = 0;
	}
	void reset_ball() {
		sync_objects();
		ball_.position = 0;
		ball_.pixels_left = ball_.size;
	}
	void set_grp(int player, uint8_t value);
	void set_enam(int missile, bool enabled) {
		if(owing_) {
			const auto index = size_t(missile & 1);
			if(missiles_[index].locked_to_player) clock_player(index, line_clock_, false);
			clock_missile(index, line_clock_, false);
		}
		missiles_[missile & 1].enabled = enabled;
	}
	void set_enabl(bool enabled) {
		if(owing_) clock_ball(line_clock_, false);
		ball_.enabled[1] = enabled;
	}
	void set_hmp(int player, uint8_t value) {
		sync_objects();
		players_[player & 1].motion = value >> 4;
	}
	void set_hmm(int missile, uint8_t value) {
		sync_objects();
		missiles_[missile & 1].motion = value >> 4;
	}
	void set_hmbl(uint8_t value) {
		sync_objects();
		ball_.motion = value >> 4;
	}
	// The delays choose which graphic or enable draws: as for a write of the graphic or enable itself, only
	// the objects that read it need be brought up while the drawing is owed.
	void set_vdelp(int player, bool delayed) {
		if(owing_) bring_up_player(size_t(player & 1));
		players_[player & 1].graphic_index = delayed ? 0 : 1;
	}
	void set_vdelbl(bool delayed) {
		if(owing_) clock_ball(line_clock_, false);
		ball_.enabled_index = delayed ? 0 : 1;
	}
	void set_resmp(int missile, bool locked) {
		sync_objects();
		missiles_[missile & 1].locked_to_player = locked;
		players_[missile & 1].missile_reset_clock = -1;
	}
	void hmove();
	void hmclr();
	void cxclr() {
		settle();
		collision_latch_ = 0;
	}

	// CXM0P .. CXPPMM (0..7): the register's two collision bits in bits 7 and 6, as the chip stands.
	uint8_t get_collision_register(int index) {
		settle();
		return uint8_t(((collision_latch_ >> (2 * (index & 7))) & 3) << 6);
	}

	// MARK: - Inspection, for tests and the machine; nothing here disturbs the chip.

	int line_clock() const { return line_clock_; }
	TVStandard tv_standard() const { return tv_standard_; }
	uint8_t colour_register(int entry) const { return colours_[size_t(entry & 3)].raw; }
	// The sample a colour entry gives now: luminance in the low byte, phase in the high.
	uint16_t colour_sample(int entry) const { return colours_[size_t(entry & 3)].sample(); }
	const Outputs::CRT::CRT &crt() const { return crt_; }

private:
	static constexpr int VSync = 1, VBlank = 2;

	// MARK: - Line structure, playfield and colour.

	void run(int64_t clocks, bool drawing_write);
	void output_whole_line();
	// Clears the line's object bits and brings each object's next HMOVE step into the new line's clocks.
	void begin_line();
	// Counts the objects over a whole line of VSYNC or VBLANK, unless they are known to stand at rest.
	void count_blank_line();
	void output_within_line(int clocks, bool drawing_write = false);
	// As the line passes clock 224: the HMOVE blank, and with it the counting window, ends.
	void end_hmove_blank() {
		hmove_blank_ = false;
		forget_defer_bounds();
	}
	void draw_playfield(int start, int end);
	void paint(int first, int end);

	// Owed drawing. A piece run before a drawing write (see `run_for_drawing_write`) that lies wholly within
	// a normal line's pixels, short of clock 224, and follows the line's run being opened, only moves the
	// chip's position: the playfield, the objects and the pixels with their collisions are left where they
	// stood, from `playfield_to_`, each object's `counted_to` and `painted_to_`. A playfield write draws the
	// playfield up to its clock; a graphic, enable, reflection or delay write counts the objects that read
	// it; everything else that reads or changes what they depend on settles first, doing all the owed work
	// up to the chip's position. Each part is worked a stretch at a time whatever the stretches, and the
	// objects meet only through a locked missile, counted with its player, so owing and settling gives what
	// running every piece in full does.
	void settle() {
		if(owing_) settle_owed();
	}
	void settle_owed();
	bool owing_ = false;
	int32_t playfield_to_ = 0, painted_to_ = 0;
	void close_run(int clock);
	void set_colour(int entry, uint8_t value);
	void encode_colour(int entry);
	// The parts of [start, end) that fall in each span of a line's first 68 clocks.
	template <typename Emit> void emit_spans(int start, int end, int stop, Emit &&emit);

	// Blank goes to the CRT joined: a blank span that follows one held back lengthens it, so a horizontal
	// blank that register writes cut into many pieces reaches the CRT in fewer calls. The CRT only counts a
	// blank's time, so two abutting blank spans are one to it. Sync and the colour burst go over as they
	// come: the CRT reads its own state where each of their spans begins (a burst is sampled if none was yet
	// taken on the CRT's line; a vertical sync whose charge fills exactly at a span's end is timed from that
	// span's start), so joining them could move what it shows. What is held back is handed over before
	// anything else reaches the CRT, at the end of every catch-up that stops outside horizontal blank, and
	// when the machine flushes.
	enum class SpanKind : uint8_t { None, Blank, Sync, Burst };
	void emit_span(SpanKind kind, int cycles) {
		if(kind != held_span_ || kind != SpanKind::Blank) {
			flush_span();
			held_span_ = kind;
		}
		held_cycles_ += cycles;
	}
	void flush_span() {
		if(held_span_ != SpanKind::None) hand_over_span();
	}
	void hand_over_span();
	SpanKind held_span_ = SpanKind::None;
	int held_cycles_ = 0;

	Outputs::CRT::CRT crt_;
	int32_t line_clock_ = 0;
	int32_t sync_blank_bits_ = 0;

	// For each pixel of the line, the objects that cover it: these masks.
	static constexpr uint8_t PlayfieldMask = 1, BallMask = 2, Player0Mask = 4, Player1Mask = 8, Missile0Mask = 16,
	                         Missile1Mask = 32;
	std::array<uint8_t, 160> line_objects_{};

	// Bit n set when the two objects of collision n have met; CXM0P holds bits 0 and 1, and so on.
	uint32_t collision_latch_ = 0;
	std::array<uint32_t, 64> collision_bits_for_{};
	// The colour entry that shows for each set of objects: normal, score left half, score right half,
	// playfield priority.
	std::array<std::array<uint8_t, 64>, 4> colour_index_for_{};

	struct Colour {
		uint8_t luminance = 0;
		uint8_t phase = 255;
		uint8_t raw = 0;
		uint8_t spare = 0;
		uint16_t sample() const { return uint16_t(luminance | (phase << 8)); }
	};
	// Background, playfield and ball, player and missile 0, player and missile 1.
	std::array<Colour, 4> colours_{};

	TVStandard tv_standard_ = TVStandard::NTSC;
	int32_t playfield_reflect_ = 0;
	PriorityMode priority_mode_ = PriorityMode::Normal;
	// The twenty playfield bits in display order, then mirrored.
	std::array<uint32_t, 2> playfield_pattern_{};

	bool hmove_blank_ = false;
	int32_t run_start_ = 0; // the line clock at which the open pixel run began; 0: none
	uint8_t *run_samples_ = nullptr;

	// MARK: - Moving objects (TIAObjects.cpp).

	struct MovingObject {
		int32_t position = 0; // 0..159; -1 just after a player reset
		int32_t motion = 0;   // HMxx >> 4
		int32_t motion_steps_left = 0;
		int32_t next_motion_clock = 0; // the line clock of the next HMOVE step
		int32_t counted_to = 0;        // the line clock up to which the object has been counted
		int32_t defer_bound = -1;      // the last line clock it may be left behind to; -1: not yet worked out
		bool is_moving = false;
		bool operator==(const MovingObject &) const = default;
	};

	// Player pixels counted but not yet shown, which take their graphic when shown.
	struct PendingRun {
		int32_t start = 0, end = 0; // object times
		int32_t pixel_counter = 0, width_step = 0, bit_order_mask = 0;
		bool operator==(const PendingRun &) const = default;
	};

	struct Player : MovingObject {
		int32_t width_step = 4;           // added to pixel_counter per clock: 4 normal, 2 double, 1 quad width
		int32_t copy_flags = 0;           // copies 16, 32 and 64 clocks after the main one
		std::array<uint8_t, 2> graphic{}; // delayed, current
		int32_t bit_order_mask = 0;       // 7: bit 7 first
		int32_t graphic_index = 0;        // 1: the current graphic, 0: the delayed one
		int32_t pixel_counter = 32;       // 32: not drawing
		int32_t clocks_since_copy_start = 0;
		int32_t missile_reset_clock = -1; // where a locked missile is placed; -1: not yet known
		int32_t copy_index = 0;           // 0 the main copy, 1..3 the copies at 16, 32, 64

		// Never more than four runs are waiting, one per clock still to be shown; the ring has room for twice
		// that, so it can never fill and be taken for empty.
		std::array<PendingRun, 8> pending{};
		uint32_t pending_read = 0, pending_write = 0;
		bool operator==(const Player &) const = default;
	};

	struct Missile : MovingObject {
		int32_t pixels_left = 0;
		int32_t size = 1;
		bool enabled = false;
		bool locked_to_player = false;
		int32_t copy_flags = 0;
		bool operator==(const Missile &) const = default;
	};

	struct Ball : MovingObject {
		int32_t pixels_left = 0;
		int32_t size = 1;
		std::array<bool, 2> enabled{}; // delayed, current
		int32_t enabled_index = 0;
		int32_t copy_flags = 0;
		bool operator==(const Ball &) const = default;
	};

	std::array<Player, 2> players_{};
	std::array<Missile, 2> missiles_{};
	Ball ball_{};

	// Set by a whole line of VSYNC or VBLANK that counted the objects, outside an HMOVE blank, and left every
	// record as it was: the objects stand still and each line repeats the last, so further such lines need
	// no count. What a line's count leaves depends only on the objects' counters, motions, copies, sizes and
	// locks and on the HMOVE blank, which change only by writes that go through `sync_objects`; graphics,
	// enables, reflections and delays change what is drawn, never what is counted, and a line run in pieces
	// counts as one run whole. So it holds until such a write.
	bool objects_at_rest_ = false;

	// Counts the objects up to line clock `end`, each from where it was last counted. An object that can
	// neither draw nor change anything that shows before `end` is left where it stands, unless `sync`; it is
	// counted over the whole stretch later, which gives the same result, since counting is done a segment at
	// a time whatever the pieces. Every register write that changes how an object counts (its position,
	// motion, copies or size) counts them all up first; what only changes how an object draws (graphics,
	// enables, reflection, delays) needs no count, since an object left behind has nothing to draw.
	void clock_objects(int end, bool sync);
	void clock_player(size_t index, int end, bool sync);
	void clock_missile(size_t index, int end, bool sync);
	void clock_ball(int end, bool sync);
	void bring_up_player(size_t index);
	// Counts every object up to the present, before a register write changes how they count.
	void sync_objects() {
		settle();
		objects_at_rest_ = false;
		if(line_clock_) clock_objects(line_clock_, true);
		forget_defer_bounds();
	}
	// How far each object may be left behind holds until it is counted, a register changes how it counts,
	// or the HMOVE blank, which moves the counting window, ends.
	void forget_defer_bounds() {
		for(auto &player : players_)
			player.defer_bound = -1;
		for(auto &missile : missiles_)
			missile.defer_bound = -1;
		ball_.defer_bound = -1;
	}
	template <typename Object> bool can_defer(Object &object, int end) const;
	template <typename Object> void clock_object(Object &object, uint8_t mask, int start, int end);
	template <typename Object> void clock_span(Object &object, uint8_t mask, int from, int to, int display);
	template <typename Object> void motion_step(Object &object);
	template <typename Object> void motion_steps_before(Object &object, int limit);

	void draw_segment(Player &player, uint8_t mask, int from, int to, int display);
	void draw_segment(Missile &missile, uint8_t mask, int from, int to, int display);
	void draw_segment(Ball &ball, uint8_t mask, int from, int to, int display);
	void draw_player(const Player &player, uint8_t mask, int from, int count, int counter, int width_step,
	                 int bit_order_mask);
	void output_pending(Player &player, uint8_t mask, int display);
};

} // namespace Atari2600
