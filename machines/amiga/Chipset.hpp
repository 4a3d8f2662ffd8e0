#pragma once

// The Amiga's custom chipset as one object: the beam counters and frame structure, the interrupt
// controller (INTENA, INTREQ and the 68000 level derived from them), DMACON and ADKCON, and the units that
// share the chip bus: Blitter, eight sprites with their four pair shifters, bitplanes, Copper, audio and
// disk DMA, with the pixel output into a CRT.
//
// Time. The chipset counts 68000 half-cycles (7,093,790 cycles a second). A colour clock, two processor
// cycles or four half-cycles, is one DMA slot; a line is 227 slots (908 half-cycles), a frame 312 lines, or
// 313 in a long frame. The vertical-blank interrupt is raised as the last line of a frame ends.
//
// The 68000 drives it: before each bus access the machine runs the chipset for the access's length
// (`run_for`), or, for an access to chip RAM, until the end of the first slot the DMA schedule leaves free
// for the processor (`run_until_cpu_slot`), and then presents the interrupt level the chipset reports.
// Within a run the slot engine (SlotEngine.cpp) performs each slot's output and DMA work; line and frame
// ends happen here; and at the end of a run the chipset clocks what lies beyond the chip bus (the keyboard
// line, the disk controller, and the CIAs) through its `Peripherals`, once any of them is due: runs that
// leave all of them short of their next unit or forecast only add up their time.
//
// The disk controller itself, which turns the drive's bits into words for `DiskDMA`, is the machine's,
// reached through `Peripherals`.

#include "machines/amiga/Audio.hpp"
#include "machines/amiga/Bitplanes.hpp"
#include "machines/amiga/Blitter.hpp"
#include "machines/amiga/Copper.hpp"
#include "machines/amiga/DMADevice.hpp"

#include "outputs/CRT/CRT.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace Amiga {

class Chipset final : public ClockingHint::Observer {
public:
	// What the chipset clocks and asks beyond its own units: the two CIAs, the keyboard's serial line into
	// CIA-A, the disk controller, the mouse and the joystick. The machine attaches one; a chipset without
	// runs alone, its joystick registers reading 0.
	//
	// The chipset calls these only from inside its run operations and register accesses, on the thread that
	// runs it; the clocking calls come at the end of a run, in the order listed, after that run's slots,
	// in the runs in which they are due.
	class Peripherals {
	public:
		// Plays the keyboard line on by `units`, each 7 processor cycles (1,013,398 a second); not called
		// while `set_keyboard_line_busy` has said that the line carries nothing.
		virtual void advance_keyboard_line(int64_t units) = 0;
		// Runs CIA-A and then CIA-B for `cycles` of their E clock (a tenth of the processor clock). The
		// chipset owes the CIAs their cycles until `set_cia_state`'s forecast says their interrupt outputs
		// could change; whatever looks at them first takes what is owed (`take_cia_cycles`).
		virtual void run_cias(int64_t cycles) = 0;
		// Advances CIA-A's time of day by `frames` ticks and CIA-B's by `lines`: the run's vertical and
		// horizontal syncs, applied at once after the CIAs' cycles of the run.
		virtual void advance_time_of_day(int frames, int lines) = 0;
		// Runs the disk controller for whole processor cycles; the chipset carries any odd half-cycle, and
		// owes the controller its cycles for as long as `set_disk_quiet` allows. Not called while the
		// controller reports that it needs no clocking (the chipset is the clocking observer of whatever
		// the machine makes it observe).
		virtual void run_disk_controller(Cycles cycles) = 0;
		// Called before a DSKLEN write: a disk controller that is run behind time must catch up before the
		// transfer it feeds starts or stops.
		virtual void will_write_disk_length() {}
		// DSKSYNC, and ADKCON after every write (the disk controller's precompensation and sync bits).
		virtual void set_disk_sync_word(uint16_t value) = 0;
		virtual void set_disk_adkcon(uint16_t adkcon) = 0;
		// JOY0DAT, the mouse's counters, which a read may move on; JOY1DAT, the joystick's directions.
		virtual uint16_t read_joy0dat() = 0;
		virtual uint16_t read_joy1dat() = 0;

	protected:
		~Peripherals() = default;
	};

	// The disk DMA channel: DSKPT, DSKLEN, a four-word queue that the disk controller fills, and slots 9,
	// 11 and 13, in each of which one queued word goes to chip RAM. Reading only: a transfer with DSKLEN's
	// write bit set moves nothing.
	//
	// A transfer starts on a DSKLEN write equal to the one before it (the hardware's guard against a stray
	// write), waiting for a DSKSYNC match first when ADKCON's WORDSYNC is set; DSKBLK follows the last word.
	class DiskDMA : public DMADevice<1, 0> {
	public:
		using DMADevice::DMADevice;
		enum class State : uint8_t { Inactive = 0, WaitingForSync = 1, Reading = 2 };

		// One of the channel's slots, offered while DMAEN and DSKEN are set; true when a word went to chip RAM.
		bool advance() {
			if(!dma_enabled_ || write_mode_ || !length_ || fifo_read_ == fifo_write_) return false;
			write_ram(pointers_[0]++, fifo_[fifo_read_ & 3]);
			++fifo_read_;
			if(!--length_) {
				post_interrupt(InterruptFlag::DiskBlock);
				state_ = State::Inactive;
			}
			return true;
		}
		void set_length(uint16_t value);
		void set_adkcon(uint16_t adkcon) { word_sync_ = adkcon & 0x0400; }

		// From the disk controller: a word has been assembled; `is_sync` when it matches DSKSYNC.
		void enqueue(uint16_t word, bool is_sync) {
			if(is_sync && state_ == State::WaitingForSync) {
				state_ = State::Reading;
				return;
			}
			if(state_ != State::Reading) return;
			fifo_[fifo_write_ & 3] = word;
			if(fifo_write_ == fifo_read_ + 4) ++fifo_read_; // full: the oldest word is lost
			++fifo_write_;
		}
		State state() const { return state_; }
		uint16_t length() const { return length_; }

	private:
		uint16_t length_ = 0;
		bool dma_enabled_ = false, write_mode_ = false, word_sync_ = false;
		uint16_t last_dsklen_ = 0;
		std::array<uint16_t, 4> fifo_{};
		uint64_t fifo_read_ = 0, fifo_write_ = 0;
		State state_ = State::Inactive;
	};

	// The result of a run: the interrupt level after it and the time it took.
	struct Changes {
		int interrupt_level = 0;
		HalfCycles duration;
	};

	static constexpr int LineLength = 227;             // slots per line
	static constexpr int ShortFrameHeight = 312;       // lines; a long frame has one more
	static constexpr int VerticalBlankLines = 25;      // lines 0 to 24 have no picture and no sprite DMA
	static constexpr int64_t LongestRun = 0x7fff'ffff; // half-cycles

	// `chip_ram` is chip RAM as big-endian words, shared with the 68000's memory map; `chip_ram_words` a
	// power of two. The chipset keeps the pointer; the array must outlive it.
	Chipset(uint16_t *chip_ram, size_t chip_ram_words);
	Chipset(const Chipset &) = delete;
	Chipset &operator=(const Chipset &) = delete;
	~Chipset();

	// MARK: - Running.

	// Runs exactly `count` half-cycles (not negative; cut to LongestRun).
	VYBRM_HOT_INLINE Changes run_for(HalfCycles count) {
		// Most runs are one bus cycle, well inside a line.
		const int64_t length = count.as_integral();
		if(length > 0 && length < LineLength * 4 - line_cycle_) {
			advance_slots<false>(line_cycle_ >> 2, (line_cycle_ + int(length)) >> 2);
			line_cycle_ += int(length);
			return finish_run(count, 0, 0);
		}
		return run_across_lines(count);
	}
	// Runs to the end of the first slot left free for the processor, or for `limit` half-cycles if none
	// comes sooner. A run that found a free slot ends on a colour-clock boundary.
	VYBRM_HOT_INLINE Changes run_until_cpu_slot(HalfCycles limit = HalfCycles(LongestRun)) {
		// Most waits end in a free slot of the line they begin in.
		int64_t remaining = std::min(limit.as_integral(), LongestRun);
		if(remaining <= 0) return finish_run(HalfCycles(0), 0, 0);
		const int length = int(std::min<int64_t>(remaining, LineLength * 4 - line_cycle_));
		const int slots = advance_slots<true>(line_cycle_ >> 2, (line_cycle_ + length) >> 2);
		int advance = length;
		if(slots < 0) {
			remaining -= length;
		} else {
			// The processor's access ends with the free slot's colour clock.
			advance = 4 * slots - (line_cycle_ & 3);
			remaining = 0;
		}
		line_cycle_ += advance;
		if(remaining || line_cycle_ == LineLength * 4) return wait_across_lines(advance, remaining);
		return finish_run(HalfCycles(advance), 0, 0);
	}

	// MARK: - Interrupts.
	int get_interrupt_level() const { return interrupt_level_; }
	void post_interrupt(InterruptFlag flag);

	// MARK: - Custom registers: `address` & 0x1FE selects the register.
	void write(uint32_t address, uint16_t value, bool allow_conversion = true);
	// A write made by the DMA step of `slot` (the Copper's MOVE): it takes effect from the slot after.
	void write_in_slot(uint32_t address, uint16_t value, int slot) {
		write_slot_ = slot + 1;
		write(address, value, true);
		write_slot_ = -1;
	}
	uint16_t read(uint32_t address, bool allow_conversion = true);

	// MARK: - Video.
	void set_scan_target(Outputs::Display::ScanTarget *target) {
		settle_pixels();
		crt_.set_scan_target(target);
	}
	Outputs::Display::ScanStatus get_scan_status() const { return crt_.get_scan_status(); }
	// Nothing to do: video reaches the CRT only through the output steps' own flushes.
	void flush() {}

	// MARK: - The CIAs' clock.
	// The E-clock cycles owed to the CIAs, which are then no longer owed.
	int64_t take_cia_cycles() {
		absorb_pending();
		const int64_t cycles = cia_owed_;
		cia_owed_ = 0;
		return cycles;
	}
	// What the CIAs' interrupt outputs hold up in INTREQ (PORTS for CIA-A, EXTER for CIA-B), and how many
	// E-clock cycles may be owed to them before that could change.
	void set_cia_state(uint16_t requests, int64_t quiet_cycles) {
		cia_requests_ = requests & (uint16_t(InterruptFlag::IOPortsAndTimers) | uint16_t(InterruptFlag::External));
		absorb_pending();
		cia_due_ = quiet_cycles;
		update_pending_limit();
	}

	// Whether the keyboard line has bits on their way: time passing on an idle line changes nothing that
	// can be seen, so the line is not played on then.
	void set_keyboard_line_busy(bool busy) {
		absorb_pending();
		keyboard_line_busy_ = busy;
		update_pending_limit();
	}

	// MARK: - The disk controller's clock.
	// The processor cycles owed to the disk controller, which are then no longer owed.
	int64_t take_disk_cycles() {
		absorb_pending();
		const int64_t cycles = disk_owed_;
		disk_owed_ = 0;
		return cycles;
	}
	// How many processor cycles the disk controller may be owed before it must run: while it sees only
	// windows that change nothing, it can fall behind; 0 runs it on every run that completes a cycle.
	void set_disk_quiet(int64_t cycles) {
		absorb_pending();
		disk_quiet_ = std::max<int64_t>(cycles, 0);
		update_pending_limit();
	}

	// MARK: - What the machine attaches.
	void set_peripherals(Peripherals *peripherals) {
		absorb_pending();
		peripherals_ = peripherals;
		update_pending_limit();
	}
	Audio &audio() {
		catch_up_audio();
		return audio_;
	}
	DiskDMA &disk_dma() { return disk_dma_; }
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		absorb_pending();
		disk_controller_is_sleeping_ = preference == ClockingHint::Preference::None;
		update_pending_limit();
	}

	// MARK: - Inspection, for tests and debugging; none of it has side effects that can be seen.
	int line() const { return line_; }
	int line_cycle() const { return line_cycle_; }
	bool is_long_frame() const { return is_long_frame_; }
	bool vertical_window_open() const { return vertical_window_open_; }
	uint16_t dma_control() const { return dma_control_; }
	uint16_t interrupt_enable() const { return interrupt_enable_; }
	uint16_t interrupt_requests() const { return interrupt_requests_; }
	uint16_t collisions() {
		settle_pixels();
		return collisions_;
	}
	const Copper &copper() const { return copper_; }
	const Blitter &blitter() const { return blitter_; }
	const Bitplanes &bitplanes() const { return bitplanes_; }
	const Sprites &sprite(int index) const { return sprites_[size_t(index)]; }
	SpritePairShifter sprite_shifter(int pair);

private:
	// MARK: - Slot engine (SlotEngine.cpp).
	template <bool stop_on_cpu> int advance_slots(int first, int last);
	template <bool stop_on_cpu, bool blank> int advance_line_slots(int first, int last);
	template <int N, bool blank> void output(uint8_t events);
	template <int N, bool blank> bool perform_cycle(uint8_t events);
	template <int N> void blank_line_output();
	template <int N> void picture_line_output();
	void load_sprites(int slot, uint8_t sprites);

	// MARK: - Core (Chipset.cpp).
	Changes run_across_lines(HalfCycles count);
	// Goes on with a wait for a free slot that has run for `elapsed` and may reach the end of the line
	// (the wait is over once `remaining` is 0).
	Changes wait_across_lines(int64_t elapsed, int64_t remaining);
	void end_line(int &lines_ended, int &frames_ended);
	// Ends a run: the cheap part inline, the clocking of what lies beyond the chip bus only once it is due.
	VYBRM_HOT_INLINE Changes finish_run(HalfCycles elapsed, int lines_ended, int frames_ended) {
		pending_ += elapsed.as_integral();
		if(pending_ < pending_limit_ && !lines_ended && !(cia_requests_ & ~interrupt_requests_) &&
		   audio_owed_ <= audio_.quiet()) {
			return {interrupt_level_, elapsed};
		}
		return clock_peripherals(elapsed, lines_ended, frames_ended);
	}
	Changes clock_peripherals(HalfCycles elapsed, int lines_ended, int frames_ended);
	// Hands the time of runs that ended without clocking anything beyond the chip bus to the dividers and
	// the counts of what is owed, exactly as each of those runs would have; nothing is clocked.
	void absorb_pending() {
		if(pending_) absorb(std::exchange(pending_, 0));
	}
	void absorb(int64_t time);
	// Works out how much time may gather in `pending_` before something beyond the chip bus is due.
	void update_pending_limit();
	void update_interrupts();
	// Runs the audio unit through the slots whose output steps have passed it by.
	void catch_up_audio() {
		if(audio_owed_) {
			audio_.run(audio_owed_);
			audio_owed_ = 0;
		}
	}
	// Keeps the table of sprite loads per slot in step with sprite `index`'s position and arming, and the
	// pair's samples with its attachment. Nothing to do in almost every sprite DMA slot: the sprite's slot and
	// attachment are as they were.
	VYBRM_HOT_INLINE void update_sprite_load(int index) {
		const Sprites &sprite = sprites_[size_t(index)];
		const int slot = sprite.visible() ? sprite.h_start() >> 1 : -1;
		if(slot != sprite_load_slot_[size_t(index)] ||
		   ((index & 1) && sprite.attached() != bool(attached_pairs_ & (1 << (index >> 1))))) {
			move_sprite_load(index);
		}
	}
	void move_sprite_load(int index);

	// MARK: - Custom registers (Registers.cpp).
	void write_set_clear(uint16_t &target, uint16_t value, uint16_t mask) {
		if(value & 0x8000) {
			target |= value & mask;
		} else {
			target &= ~(value & mask);
		}
	}

	// MARK: - Pixel output (PixelOutput.cpp).
	// The slot engine does not compose pixels as it runs: it counts the colour clocks whose shifter moves
	// and pictures are owed, and they are made in one go (`settle_pixels`) before anything they depend on
	// changes or anything that shows them is looked at: a register write, a shifter load, the hand-over of
	// a run to the CRT, a read of CLXDAT. The owed colour clocks are `owed_moves_` moves of the shifters
	// that show nothing, followed by `owed_pixels_` picture colour clocks, each shown and then moved.
	VYBRM_HOT_INLINE void settle_pixels() {
		if(owed_moves_ | owed_pixels_) compose_owed();
	}
	void compose_owed();
	// The four samples of the picture colour clock the shifters are at. The common case, plain playfields
	// with no sprite in this colour clock, is a table read per pixel here; everything else is composed in
	// compose_pixels.
	VYBRM_HOT_INLINE void output_pixels() {
		const uint8_t *const top = bitplane_pixels_ + bitplane_position_;
		const uint32_t tops = sprite_position_ < sprite_end_ ? sprite_tops(sprite_position_) : 0;
		if(tops || !plain_playfield_) {
			compose_pixels(top, tops);
			return;
		}
		if(hires_) {
			if(pixel_buffer_) {
				const uint16_t samples[4] = {palette_[top[0]], palette_[top[1]], palette_[top[2]], palette_[top[3]]};
				std::memcpy(pixel_buffer_, samples, sizeof(samples));
				pixel_buffer_ += sizeof(samples);
			}
			if(!(collisions_ & 1)) {
				collisions_ |= uint16_t(collision_both_[top[0]] | collision_both_[top[1]] | collision_both_[top[2]] |
				                        collision_both_[top[3]]);
			}
		} else {
			if(pixel_buffer_) {
				const uint64_t samples = wide_palette_[top[0]] | (uint64_t(wide_palette_[top[1]]) << 32);
				std::memcpy(pixel_buffer_, &samples, sizeof(samples));
				pixel_buffer_ += sizeof(samples);
			}
			// Bit 0 is all that plain playfields can add.
			if(!(collisions_ & 1)) collisions_ |= uint16_t(collision_both_[top[0]] | collision_both_[top[1]]);
		}
	}
	// `count` picture colour clocks of plain playfields with every sprite shifter empty, and their moves.
	void output_plain_pixels(int count);
	// `count` low-resolution picture colour clocks of plain playfields, sprites and all, and their moves.
	void output_low_resolution_sprite_pixels(int count);
	// Keeps `sprite_samples_` in step with the colours and attachment of pair `pair`.
	void update_sprite_samples(int pair);
	// One colour clock's move of the bitplane and sprite shifters.
	VYBRM_HOT_INLINE void move_shifters() {
		bitplane_position_ += bitplane_step_;
		++sprite_position_;
	}
	void begin_pixels(int count);
	void compose_pixels(const uint8_t *top, uint32_t tops);
	void flush_pixels();
	void post_bitplanes(const std::array<uint16_t, 6> &fetched);
	void set_colour(int index, uint16_t value);
	void set_collision_control(uint16_t value);
	uint16_t apply_ham(uint8_t code);
	void compose_sprites(uint16_t (&samples)[4], const uint8_t (&codes)[4], uint32_t tops);
	// The colour of the frontmost sprite in sprite pixel `pixel` (0 or 1) of this colour clock and the
	// pixel-code bits of the playfield that hide it; false when no sprite shows there.
	VYBRM_HOT_INLINE bool front_sprite(uint32_t tops, int pixel, uint16_t &colour, uint8_t &front) const;
	void update_sprite_fronts();
	// The pairs present in this colour clock's two sprite pixels: bits 3..0 the first, 7..4 the second.
	VYBRM_HOT_INLINE uint8_t sprite_pairs_present(uint32_t tops) const;
	void detect_collisions(const uint8_t (&codes)[4], uint32_t tops);

	// MARK: - Units.
	uint16_t *const chip_ram_;
	const uint32_t ram_mask_;
	Blitter blitter_;
	std::array<Sprites, 8> sprites_;
	// The four sprite pair shifters, kept as lines of colour clocks in display order, one for each pair:
	// byte i from `sprite_position_` of a pair's line is byte i of its shifter (the overflow being byte 8),
	// the colour clock's two pixels, the first in the high nibble. Every byte from `sprite_end_` on is 0.
	// As with the bitplane shifter, a load writes where the shifters will be once the colour clocks still
	// owed are composed, a move is one addition, and what is left is brought back to the start once a
	// line, at slot 0.
	static constexpr size_t SpriteLaneLength = 272;
	// One array for all four, pair p's line from p * SpriteLaneLength.
	alignas(8) uint8_t sprite_lanes_[4 * SpriteLaneLength]{};
	uint8_t *sprite_lane(int pair) { return sprite_lanes_ + size_t(pair) * SpriteLaneLength; }
	int sprite_position_ = 0, sprite_end_ = 0;
	// The pixels of all four pairs in the colour clock at `position`: pair 0 in bits 31..24 down to pair 3
	// in 7..0.
	uint32_t sprite_tops(int position) const {
		const size_t at = size_t(position);
		return (uint32_t(sprite_lanes_[at]) << 24) | (uint32_t(sprite_lanes_[SpriteLaneLength + at]) << 16) |
		       (uint32_t(sprite_lanes_[2 * SpriteLaneLength + at]) << 8) | sprite_lanes_[3 * SpriteLaneLength + at];
	}
	void rebase_sprite_shifters();
	Bitplanes bitplanes_;
	Copper copper_;
	Audio audio_;
	int64_t audio_owed_ = 0; // slots run whose audio clock is still to come
	DiskDMA disk_dma_;
	Outputs::CRT::CRT crt_;
	Peripherals *peripherals_ = nullptr;

	// MARK: - Interrupts and DMA control.
	uint16_t interrupt_enable_ = 0, interrupt_requests_ = 0; // INTENA, INTREQ; bit 15 never stored
	int interrupt_level_ = 0;
	uint16_t dma_control_ = 0; // DMACON bits 0..12
	// DMAEN and BLTEN set: the Blitter may take the free odd slots; with BLTPRI too, the free even ones.
	bool blitter_dma_ = false, blitter_priority_dma_ = false;
	uint16_t adkcon_ = 0;

	// MARK: - Time beyond the chip bus.
	int64_t cia_divider_ = 0;      // half-cycles not yet given to the CIAs, 0..19
	int64_t cia_owed_ = 0;         // E-clock cycles not yet run by the CIAs
	int64_t cia_due_ = 0;          // how many may be owed before they must run
	uint16_t cia_requests_ = 0;    // the INTREQ bits their outputs hold up
	int64_t keyboard_divider_ = 0; // half-cycles not yet given to the keyboard line, 0..13
	bool keyboard_line_busy_ = true;
	int64_t disk_divider_ = 0; // an odd half-cycle not yet given to the disk controller
	int64_t disk_owed_ = 0;    // processor cycles not yet run by the disk controller
	int64_t disk_quiet_ = 0;   // how many may be owed before it must run
	bool disk_controller_is_sleeping_ = true;
	// Most runs are a bus cycle long and clock nothing beyond the chip bus: their time gathers here
	// until the keyboard line, the CIAs or the disk controller could be due, `pending_limit_` away.
	int64_t pending_ = 0;
	int64_t pending_limit_ = 0;

	// MARK: - Beam.
	int line_cycle_ = 0; // half-cycles into the line, 0..907
	int line_ = 0;       // from 0 at the frame's first line
	bool is_long_frame_ = false;
	bool interlace_ = false;

	// MARK: - Display window and data fetch.
	uint16_t diw_v_start_ = 0, diw_v_stop_ = 0;      // lines; the stop has nine bits
	uint16_t diw_h_start_ = 0, diw_h_stop_ = 0;      // low-resolution pixels; the stop is 256..511
	int fetch_start_slot_ = 0, fetch_stop_slot_ = 0; // DDFSTRT, DDFSTOP, even
	bool vertical_window_open_ = false;
	bool horizontal_window_open_ = false;
	bool window_open_ = false; // both of them
	// The slots whose positions DIWSTRT and DIWSTOP name: 0..127, and 128..255 once DIWSTOP is written.
	int window_start_slot_ = 0, window_stop_slot_ = 0;
	bool did_fetch_ = false;
	enum class FetchState : uint8_t { Fetching = 0, StopSeen = 1, LastUnit = 2, Finished = 3 };
	// The data-fetch window entering a slot: its state and the slot at which it last opened.
	struct FetchWindow {
		FetchState state = FetchState::Finished;
		uint8_t start = 0;
	};
	// The bitplane fetches of the current line, worked out ahead from the window's state entering a slot
	// to the end of the line: at each line start, and again from the next slot to be run whenever DDFSTRT,
	// DDFSTOP, BPLCON0 or the bitplane DMA enable changes. A line whose start is planned like the last
	// one's reuses its plan.
	std::array<int8_t, LineLength + 2> fetch_plan_{}; // the plane fetched in each slot (0 = plane 1), -1 for none
	std::array<FetchWindow, LineLength + 3> fetch_window_{}; // entering each slot
	bool fetch_plan_whole_ = false;                          // planned from slot 0 with the inputs in force
	bool fetch_plan_dma_ = false;                            // bitplane_dma_ when it was
	int write_slot_ = -1; // the slot from which a write made inside the slot engine takes effect
	void plan_fetch(int from);
	void replan_fetch() { plan_fetch(write_slot_ >= 0 ? write_slot_ : line_cycle_ >> 2); }

	// MARK: - Bitplane and sprite shifters.
	int playfield_delays_[2]{}; // BPLCON1: odd planes, even planes
	// For each playfield (odd planes, even planes), the last unit's sixteen pixels and then the current
	// one's, as pixel bytes holding that playfield's bits: a scroll delay takes its pixels from both.
	alignas(8) uint8_t playfield_pixels_[2][32]{};
	// The bitplane shifter, as a line of pixel bytes in display order: the shifter's pixels are those from
	// `bitplane_position_` on, and everything from `bitplane_end_` on is 0 (what shifts in behind). A load
	// writes its sixteen bytes where the shifter will be when it happens, after the colour clocks still
	// owed, so loads need not wait for those to be composed. Moving a position on instead of the bytes
	// themselves keeps the per-slot move to one addition; once a line, at slot 0, what is left is brought
	// back to the start.
	alignas(8) uint8_t bitplane_pixels_[16 + 4 * (LineLength + 2) + 4]{};
	int bitplane_position_ = 16;
	int bitplane_end_ = 16;
	void rebase_bitplane_shifter();
	int bitplane_step_ = 2; // pixels a slot: 2 in low resolution, 4 in high
	// BPLEN and DMAEN set on a line inside the vertical window: the bitplanes may fetch.
	bool bitplane_dma_ = false;
	void update_bitplane_dma() { bitplane_dma_ = (dma_control_ & 0x300) == 0x300 && vertical_window_open_; }
	// For each slot, the sprites loaded in it (bit x for sprite x); for each sprite, its slot or -1.
	std::array<uint8_t, 256> sprite_loads_{};
	std::array<int, 8> sprite_load_slot_{-1, -1, -1, -1, -1, -1, -1, -1};
	// For each slot, what it does besides its regular work: loads sprites, meets the display window's
	// horizontal start or stop, fetches a bitplane word. The slots that do none of these are found with
	// one test.
	enum SlotEvent : uint8_t { SpriteLoadEvent = 1, WindowEdgeEvent = 2, FetchEvent = 4 };
	std::array<uint8_t, 256> slot_events_{WindowEdgeEvent}; // the start's slot, 0, to begin with
	// Only slots below 128 compare against the start, and only those from 128 on against the stop.
	void set_window_slots(int start, int stop) {
		slot_events_[size_t(window_start_slot_)] &= uint8_t(~WindowEdgeEvent);
		slot_events_[size_t(window_stop_slot_)] &= uint8_t(~WindowEdgeEvent);
		window_start_slot_ = start;
		window_stop_slot_ = stop;
		slot_events_[size_t(start)] |= WindowEdgeEvent;
		if(stop >= 128) slot_events_[size_t(stop)] |= WindowEdgeEvent;
	}

	// MARK: - Pixel output.
	uint16_t colours_[32]{};      // COLOR00..31, as samples (high byte first)
	uint16_t palette_[64]{};      // by pixel code: the colour of planes 1..5, then its half-brite form
	uint32_t wide_palette_[64]{}; // the same, each as the two samples of a low-resolution pixel
	bool hires_ = false;
	bool hold_and_modify_ = false;
	bool dual_playfield_ = false;
	bool plain_playfield_ = true; // neither hold-and-modify nor dual playfield
	int pf1_sprite_priority_ = 0, pf2_sprite_priority_ = 0;
	std::array<uint8_t, 4> sprite_fronts_{}; // for each pair, the pixel-code bits of the playfield hiding it
	// For each pair (times 16) and nibble of its shifter, the sample it shows: the even sprite in front of
	// the odd one, or, attached, the four bits together in COLOR16..31. Bit `pair` of `attached_pairs_` is
	// the attachment these were made for.
	std::array<uint16_t, 64> sprite_samples_{};
	uint32_t wide_sprite_samples_[64]{}; // the same, each as the two samples of a low-resolution pixel
	uint8_t attached_pairs_ = 0;
	bool pf2_in_front_ = false;
	uint16_t collision_control_ = 0;
	uint8_t collision_enables_ = 0, collision_matches_ = 0; // by pixel-code bit
	// For each pixel code: bit 0 when the odd planes match CLXCON, bit 1 when the even planes do.
	std::array<uint8_t, 64> collision_groups_{};
	// For each pixel code, 1 when both groups match: CLXDAT bit 0.
	std::array<uint8_t, 64> collision_both_{};
	// For each pair and shifter byte (two pixels), bit `pair` where the pair counts as present in the first
	// pixel and bit 4 + `pair` where it does in the second; for each set of playfield groups and pairs in
	// one sprite pixel, the CLXDAT bits it sets. Both follow CLXCON.
	std::array<std::array<uint8_t, 256>, 4> sprite_presence_{};
	std::array<uint16_t, 64> sprite_collisions_{};
	uint16_t collisions_ = 0; // CLXDAT
	uint16_t border_colour_ = 0;
	bool is_border_ = true;
	// The border colour while a border run is being gathered, otherwise a value no colour has: a border
	// colour clock that matches it continues the run.
	uint32_t border_run_colour_ = 0;
	static constexpr uint32_t NoBorderRun = 0x1'0000;
	int pixels_pending_ = 0;
	uint8_t *pixel_buffer_ = nullptr;
	int owed_moves_ = 0, owed_pixels_ = 0; // colour clocks still to be composed (settle_pixels)
	uint16_t ham_colour_ = 0;
};

} // namespace Amiga
