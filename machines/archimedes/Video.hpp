#pragma once

// The Archimedes' video controller: palette, border and cursor colours, the horizontal and vertical
// timing registers, the control register (pixel rate, colour depth, interlace) and the sound
// registers it passes on; the raster that turns those into sync, blank, border and picture; the
// picture and cursor DMA from RAM; and all of it sent to a CRT as runs.
//
// Each `tick` is two pixels. The timing registers count ticks (horizontal) and lines (vertical) and
// are used as written: a line lasts HCR + 1 ticks, a frame VCR + 1 lines. The picture DMA fills an
// eight-byte FIFO while both the horizontal and the vertical display windows are open; the pixels
// leave it a few ticks later (the delay by colour depth below), so the first ticks of a display line
// show the border colour.
//
// The machine hands its ticks over with `owe_tick`: they are run in batches, at the latest on the tick
// that ends a line (only there can the vertical phase, the flyback interrupt or the start-address
// count change) and before anything that could see or change what the batch draws: a register write,
// a DMA address, or a write to the RAM the DMA reads (`catch_up`). A batch is drawn in runs: border,
// blank and sync in one step a span between the horizontal compares, the picture in a loop for its
// colour depth that moves a run of pixels from the FIFO with nothing else to test. `tick` runs one
// tick at once, tick by tick as the batches would; the counters, addresses and CRT reflect only the
// ticks run, so a caller that owes ticks catches up before looking at them.
//
// The owner's side (OwnerT, the I/O controller):
//
//	void video_did_end_display()                       the start of vertical flyback
//	void video_did_set_tick_rate(int cycles_per_tick)  a new pixel rate: 6, 4, 3 or 2 machine cycles
//	void video_did_set_stereo_image(int channel, int left, int right)   weights in sixths
//	void video_did_set_sound_frequency(uint8_t period)

#include "outputs/CRT/CRT.hpp"
#include "utility/HotInline.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace Archimedes {

template <typename OwnerT> class Video {
public:
	Video(OwnerT &owner, const uint8_t *ram)
	    : owner_(owner), ram_(ram), crt_(Outputs::Display::InputDataType::RED4_GREEN4_BLUE4) {
		crt_.set_timing(1538, 312, Outputs::Display::ColourSpace::YUV, 709'379, 2'500, 5, true);
		crt_.set_fixed_framing({0.041f, 0.04f, 0.95f, 0.95f});
		crt_.set_display_type(Outputs::Display::DisplayType::RGB);
	}

	Outputs::CRT::CRT &crt() { return crt_; }

	// A register write: the register in bits 31..26, its value below.
	void write(uint32_t value) {
		catch_up();
		if(value > 0xe3ff'ffff) return;
		const uint32_t reg = value >> 26;
		const int timing = int((value >> 14) & 0x3ff);
		if(reg < 16) {
			palette_[reg] = colour(value);
			pairs_stale_ = true;
			return;
		}
		if(reg >= 0x18 && reg < 0x20) {
			// The stereo image of sound channel (register - 25) mod 8: position 1 is hard left, 7 hard
			// right, 0 mutes; the weights are in sixths.
			const int position = int(value & 7);
			owner_.video_did_set_stereo_image(int((reg - 0x19) & 7), position ? 7 - position : 0,
			                                  position ? position - 1 : 0);
			return;
		}
		switch(reg) {
		case 0x10:
			border_colour_ = colour(value);
			break;
		case 0x11:
		case 0x12:
		case 0x13:
			palette_[16 + reg - 0x10] = colour(value);
			break;
		case 0x20:
			horizontal_.cycle = timing;
			break;
		case 0x21:
			horizontal_.sync_width = timing;
			break;
		case 0x22:
			horizontal_.border_start = timing;
			break;
		case 0x23:
			horizontal_.display_start = timing;
			break;
		case 0x24:
			horizontal_.display_end = timing;
			break;
		case 0x25:
			horizontal_.border_end = timing;
			break;
		case 0x26:
			horizontal_cursor_start_ = int((value >> 13) & 0x7ff);
			break;
		case 0x27:
			horizontal_interlace_ = timing;
			break;
		case 0x28:
			vertical_.cycle = timing;
			break;
		case 0x29:
			vertical_.sync_width = timing;
			break;
		case 0x2a:
			vertical_.border_start = timing;
			break;
		case 0x2b:
			vertical_.display_start = timing;
			break;
		case 0x2c:
			vertical_.display_end = timing;
			break;
		case 0x2d:
			vertical_.border_end = timing;
			break;
		case 0x2e:
			vertical_cursor_start_ = timing;
			break;
		case 0x2f:
			vertical_cursor_end_ = timing;
			break;
		case 0x30:
			owner_.video_did_set_sound_frequency(uint8_t(value));
			break;
		case 0x38: {
			static constexpr int cycles_for_rate[] = {6, 4, 3, 2};
			const int cycles = cycles_for_rate[value & 3];
			if(cycles != cycles_per_tick_) {
				cycles_per_tick_ = cycles;
				owner_.video_did_set_tick_rate(cycles);
			}
			colour_depth_ = int((value >> 2) & 3);
			interlace_ = value & 0x40;
		} break;
		default:
			break;
		}
		if(reg >= 0x20 && reg <= 0x25) find_next_horizontal_match();
		if(reg == 0x20) due_ = until_due_ = ticks_to_line_end();
	}

	// The DMA addresses, physical byte offsets in the first 512 KB of RAM.
	void set_vinit(uint32_t address) {
		catch_up();
		vinit_ = address;
		++vinit_writes_;
	}
	void set_vstart(uint32_t address) {
		catch_up();
		vstart_ = address;
	}
	void set_vend(uint32_t address) {
		catch_up();
		vend_ = address;
	}
	void set_cinit(uint32_t address) {
		catch_up();
		cinit_ = address;
	}
	void set_dma_enabled(bool enabled) {
		catch_up();
		dma_enabled_ = enabled;
	}

	// Two pixels, owed: run with the rest of the batch by the line's end or the next `catch_up`.
	VYBRM_HOT_INLINE void owe_tick() {
		if(!--until_due_) run_owed();
	}
	// Runs the ticks owed.
	VYBRM_HOT_INLINE void catch_up() {
		if(until_due_ != due_) run_owed();
	}
	int owed_ticks() const { return due_ - until_due_; }
	// Whether the next `owe_tick` runs the batch: it ends a line, where the flyback interrupt may start.
	bool next_owed_tick_runs() const { return until_due_ == 1; }
	// How many `owe_tick`s in a row leave the batch owed; `owe_ticks` gives that many or fewer at once.
	int ticks_before_batch() const { return until_due_ - 1; }
	void owe_ticks(int ticks) { until_due_ -= ticks; }

	// Two pixels, now.
	void tick() {
		catch_up();
		step();
		due_ = until_due_ = ticks_to_line_end();
	}

	// The vertical phase as of the last tick run, which is the phase of every tick owed since: the
	// phase changes only on the tick that ends a line, and a batch never runs past one.
	// 0 sync, 1 blank, 2 border, 3 display, or the interlace override of a sync line.
	int vertical_phase() const {
		if(phase_override_) return phase_override_;
		if(!(vertical_flags_ & SyncEnded)) return 0;
		if((vertical_flags_ & (BorderStarted | BorderEnded)) != BorderStarted) return 1;
		return (vertical_flags_ & (DisplayStarted | DisplayEnded)) == DisplayStarted ? 3 : 2;
	}
	bool in_display() const { return vertical_phase() == 3; }

	int cycles_per_tick() const { return cycles_per_tick_; }
	int colour_depth() const { return colour_depth_; }
	int vinit_surplus_count() const { return vinit_surplus_count_; }
	uint16_t palette(size_t index) const { return palette_[index]; }
	uint16_t border_colour() const { return border_colour_; }
	int horizontal_counter() const { return horizontal_counter_; }
	int vertical_counter() const { return vertical_counter_; }
	uint32_t video_address() const { return video_address_; }

	// What the pointer automation needs to know of the display and the hardware cursor, in the units
	// the registers were written in: ticks for HCR and HDSR, half-ticks for HCSR, lines for the rest.
	struct CursorPlace {
		bool dma_enabled;
		int horizontal_cycle, horizontal_display_start, horizontal_cursor_start;
		int vertical_display_start, vertical_cursor_start, vertical_cursor_end;
		int colour_depth;
	};
	CursorPlace cursor_place() const {
		return {dma_enabled_,
		        horizontal_.cycle,
		        horizontal_.display_start,
		        horizontal_cursor_start_,
		        vertical_.display_start,
		        vertical_cursor_start_,
		        vertical_cursor_end_,
		        colour_depth_};
	}

	// A colour register's 12 bits (red 3..0, green 7..4, blue 11..8) as a RED4_GREEN4_BLUE4 sample.
	static constexpr uint16_t colour(uint32_t value) { return uint16_t(((value >> 4) << 12) | (value & 0xf0f)); }

private:
	enum Flags : uint8_t {
		SyncEnded = 0x01,
		BorderStarted = 0x02,
		BorderEnded = 0x04,
		DisplayStarted = 0x08,
		DisplayEnded = 0x10,
		FrameStarted = 0x20,
	};
	enum class OutputType { Sync, Blank, Level, Data };

	struct Timing {
		int cycle = 0, sync_width = 0, border_start = 0, border_end = 0, display_start = 0, display_end = 0;
	};

	OwnerT &owner_;
	const uint8_t *ram_;
	Outputs::CRT::CRT crt_;
	bool dma_enabled_ = false;

	Timing horizontal_, vertical_;
	int horizontal_cursor_start_ = 0, horizontal_interlace_ = 0;
	int vertical_cursor_start_ = 0, vertical_cursor_end_ = 0;
	bool interlace_ = false;

	int horizontal_counter_ = 0;
	int next_horizontal_match_ = 0; // the first count from horizontal_counter_ on that a register names
	int display_start_ = INT_MAX, display_end_ = INT_MAX;
	uint8_t horizontal_flags_ = 0;
	int vertical_counter_ = 0;
	bool odd_field_ = false;
	uint8_t vertical_flags_ = 0;
	int phase_override_ = 0;
	bool cursor_active_ = false;

	int run_length_ = 0;
	OutputType output_type_ = OutputType::Sync;
	uint16_t level_colour_ = 0;
	int sample_count_ = 0;
	uint16_t *data_ = nullptr;

	uint32_t vstart_ = 0, vend_ = 0, vinit_ = 0, cinit_ = 0;
	int vinit_writes_ = 0, frame_count_ = 0, vinit_surplus_count_ = 0;
	uint32_t video_address_ = 0, cursor_address_ = 0;
	int cursor_position_ = 32;
	std::array<uint8_t, 32> cursor_pixels_{};

	uint16_t border_colour_ = 0;
	std::array<uint16_t, 20> palette_{};

	// The two pixels of each byte at sixteen colours, from the palette as it stands when not stale.
	std::array<std::array<uint16_t, 2>, 256> pairs_{};
	bool pairs_stale_ = true;
	void refresh_pairs() {
		for(size_t byte = 0; byte < 256; ++byte)
			pairs_[byte] = {palette_[byte & 15], palette_[byte >> 4]};
		pairs_stale_ = false;
	}

	int cycles_per_tick_ = 3;
	int colour_depth_ = 0;
	std::array<uint8_t, 8> fifo_{};
	int fifo_writes_ = 0;

	static constexpr uint32_t DMAMask = 0x7'ffff; // the DMA reaches the first 512 KB of RAM
	static constexpr int delays[] = {9, 5, 3, 2}; // ticks from the FIFO's first byte to its first pixels
	static constexpr int MaxRun = 128;            // the most ticks a data buffer of 256 samples takes

	// The ticks owed are due_ - until_due_: due_ is the count at which a batch must run (the tick that
	// ends the line), until_due_ what is left of it, so that owing a tick is one decrement and test.
	int due_ = 1;
	int until_due_ = 1;

	// The ticks to the one that ends the line, inclusive.
	int ticks_to_line_end() const { return ((horizontal_.cycle - horizontal_counter_) & 1023) + 1; }

	// One tick by itself; the batches take this for the ticks at the edges of their runs.
	[[gnu::noinline]] void step() {
		// Horizontal compares, made only at the counts where one of them can match.
		const int h = horizontal_counter_;
		if(h != next_horizontal_match_) {
			horizontal_counter_ = (h + 1) & 1023;
			fetch_picture();
		} else {
			if(h == horizontal_.sync_width) horizontal_flags_ |= SyncEnded;
			if(h == horizontal_.display_start) horizontal_flags_ |= DisplayStarted, display_start_ = h;
			if(h == horizontal_.display_end) horizontal_flags_ |= DisplayEnded, display_end_ = h;
			if(h == horizontal_.border_start) horizontal_flags_ |= BorderStarted;
			if(h == horizontal_.border_end) horizontal_flags_ |= BorderEnded;

			if(h == horizontal_.cycle) {
				display_start_ = display_end_ = INT_MAX;
				horizontal_counter_ = 0;
				horizontal_flags_ = 0;
				start_line();
			} else {
				horizontal_counter_ = (h + 1) & 1023;
				fetch_picture();
			}
			find_next_horizontal_match();
		}

		output(h);
		run_length_ += cycles_per_tick_;
	}

	[[gnu::noinline]] void run_owed() {
		int n = due_ - until_due_;
		until_due_ = due_;
		while(n) {
			const int h = horizontal_counter_;
			const int to_match = (next_horizontal_match_ - h) & 1023;
			if(!to_match || phase_override_) {
				step();
				--n;
				continue;
			}
			const int span = n < to_match ? n : to_match;
			run_span(span);
			n -= span;
		}
		due_ = until_due_ = ticks_to_line_end();
	}

	// `ticks` ticks, none at a horizontal compare: the flags stay as they are throughout.
	void run_span(int ticks) {
		const bool fetching = window_open(vertical_flags_) && window_open(horizontal_flags_);
		if(!(vertical_flags_ & SyncEnded) || (vertical_flags_ & (BorderStarted | BorderEnded)) != BorderStarted ||
		   !window_open(vertical_flags_)) {
			// Sync, blank or border lines: after the first tick the output stays as that tick left it.
			if(fetching) return run_steps(ticks);
			step();
			pass(ticks - 1, false);
			return;
		}
		const bool data = (horizontal_flags_ & SyncEnded) && in_horizontal_border();
		if(!data) {
			if(fetching) return run_steps(ticks);
			step();
			--ticks;
			while(ticks) {
				const int m = ticks_before_cursor_start(ticks);
				pass(m, true);
				ticks -= m;
				if(ticks) step(), --ticks;
			}
			return;
		}
		switch(colour_depth_) {
		case 0:
			return fetching ? run_data<0, true>(ticks) : run_data<0, false>(ticks);
		case 1:
			return fetching ? run_data<1, true>(ticks) : run_data<1, false>(ticks);
		case 2:
			return fetching ? run_data<2, true>(ticks) : run_data<2, false>(ticks);
		default:
			return fetching ? run_data<3, true>(ticks) : run_data<3, false>(ticks);
		}
	}

	void run_steps(int ticks) {
		while(ticks--)
			step();
	}

	// Ticks that change nothing but the counter, the run's length and the cursor's place.
	void pass(int ticks, bool cursor) {
		horizontal_counter_ = (horizontal_counter_ + ticks) & 1023;
		run_length_ += ticks * cycles_per_tick_;
		if(cursor) cursor_position_ += 2 * ticks;
	}

	// Of `ticks` ticks from now, how many come before the one at which the cursor's pixels start.
	int ticks_before_cursor_start(int ticks) const {
		if(!cursor_active_) return ticks;
		const int distance = ((horizontal_cursor_start_ >> 1) - horizontal_counter_) & 1023;
		return distance < ticks ? distance : ticks;
	}

	// Ticks of a data run in a display line with the flags fixed; stretches with no cursor pixels, no
	// buffer boundary and no start or end of the picture go through `pixel_run`, the rest tick by tick.
	template <int depth, bool fetching> void run_data(int ticks) {
		while(ticks) {
			if(output_type_ != OutputType::Data || !data_ || !sample_count_ || sample_count_ >= 256 ||
			   cursor_position_ < 30) {
				step();
				--ticks;
				continue;
			}
			int m = ticks_before_cursor_start(ticks);
			const int room = (256 - sample_count_) >> 1;
			if(room < m) m = room;
			const int64_t first = int64_t(horizontal_counter_) - delays[depth];
			const bool picture = first >= display_start_ && first < display_end_;
			const int64_t edge = picture ? display_end_ : first < display_start_ ? display_start_ : INT_MAX;
			if(edge != INT_MAX && edge - first < m) m = int(edge - first);
			if(m <= 0) {
				step();
				--ticks;
				continue;
			}
			if(picture) {
				pixel_run<depth, fetching, true>(m);
			} else {
				pixel_run<depth, fetching, false>(m);
			}
			ticks -= m;
		}
	}

	// `ticks` ticks into a data buffer with room for them, no cursor pixels among them and the picture
	// either shown throughout or not at all.
	template <int depth, bool fetching, bool picture> VYBRM_HOT_INLINE void pixel_run(int ticks) {
		// Everything the loop reads or changes is held locally, so that the stores of samples need not
		// be taken to alias it.
		uint16_t *data = data_;
		int samples = sample_count_;
		int d = horizontal_counter_ - delays[depth] - display_start_;
		std::array<uint8_t, 8> fifo = fifo_;
		int writes = fifo_writes_;
		uint32_t address = video_address_;
		const uint32_t wrap = (vend_ + 15) & DMAMask, restart = vstart_;
		const uint8_t *const ram = ram_;
		const auto fetch = [&] {
			const uint32_t at = address & DMAMask;
			fifo[size_t(writes & 7)] = ram[at];
			++writes;
			address = at == wrap ? restart : (at + 1) & DMAMask;
		};
		const std::array<uint16_t, 20> palette = palette_;
		const uint16_t border = border_colour_;
		int drawn = 0;
		if constexpr(depth == 2 && fetching && picture) {
			// Sixteen colours: a byte into the FIFO and one out of it each tick, the one out fetched `lag`
			// ticks earlier (or already in the FIFO, for the first ticks). So the run's bytes are lined up
			// behind the FIFO's (read straight from RAM where the DMA doesn't wrap among them) and drawn
			// from that line-up a pair of pixels at a time; the FIFO ends holding the last eight.
			if(ticks <= MaxRun) {
				if(pairs_stale_) refresh_pairs();
				std::array<uint8_t, 8 + MaxRun> line_up;
				for(int m = 0; m < 8; ++m)
					line_up[size_t(m)] = fifo[size_t((writes + m) & 7)];
				const uint32_t first = address & DMAMask, last = first + uint32_t(ticks) - 1;
				const uint8_t *run_bytes = &line_up[8];
				if(last <= DMAMask && (wrap < first || wrap >= last)) {
					run_bytes = ram + first;
					address = last == wrap ? restart : (last + 1) & DMAMask;
				} else {
					for(int tick = 0; tick < ticks; ++tick) {
						const uint32_t at = address & DMAMask;
						line_up[size_t(8 + tick)] = ram[at];
						address = at == wrap ? restart : (at + 1) & DMAMask;
					}
				}
				const int lag = (writes - d) & 7, early = lag < ticks ? lag : ticks;
				const auto draw = [&](uint8_t byte) {
					std::memcpy(data, pairs_[byte].data(), sizeof(pairs_[byte]));
					data += 2;
				};
				for(int tick = 0; tick < early; ++tick)
					draw(line_up[size_t(8 - lag + tick)]);
				for(int tick = early; tick < ticks; ++tick)
					draw(run_bytes[tick - lag]);
				for(int m = 0; m < 8; ++m) {
					const int k = ticks + m;
					fifo[size_t((writes + k) & 7)] = k < 8 ? line_up[size_t(k)] : run_bytes[k - 8];
				}
				writes += ticks;
				samples += 2 * ticks;
				drawn = ticks;
			}
		}
		for(int tick = drawn; tick < ticks; ++tick) {
			if constexpr(fetching) {
				if constexpr(depth == 0) {
					if(!(samples & 7)) fetch();
				} else if constexpr(depth == 1) {
					if(!(samples & 3)) fetch();
				} else if constexpr(depth == 2) {
					fetch();
				} else {
					fetch();
					fetch();
				}
			}
			if constexpr(!picture) {
				data[0] = data[1] = border;
			} else if constexpr(depth == 0) {
				uint8_t &byte = fifo[size_t((d >> 2) & 7)];
				data[0] = palette[byte & 1];
				data[1] = palette[(byte >> 1) & 1];
				byte >>= 2;
			} else if constexpr(depth == 1) {
				uint8_t &byte = fifo[size_t((d >> 1) & 7)];
				data[0] = palette[byte & 3];
				data[1] = palette[(byte >> 2) & 3];
				byte >>= 4;
			} else if constexpr(depth == 2) {
				const uint8_t byte = fifo[size_t(d & 7)];
				data[0] = palette[byte & 15];
				data[1] = palette[byte >> 4];
			} else {
				const size_t index = size_t(2 * (d & 3));
				data[0] = direct_colour(palette, fifo[index]);
				data[1] = direct_colour(palette, fifo[index + 1]);
			}
			data += 2;
			samples += 2;
			++d;
		}
		data_ = data;
		sample_count_ = samples;
		fifo_ = fifo;
		fifo_writes_ = writes;
		video_address_ = address;
		pass(ticks, true);
	}

	// The counter steps by one through 0..1023 between matches (a line ends only at a match), so the
	// next count to test is the register value the counter reaches first.
	void find_next_horizontal_match() {
		const int c = horizontal_counter_;
		int nearest = 1024;
		for(const int value : {horizontal_.cycle, horizontal_.sync_width, horizontal_.border_start,
		                       horizontal_.border_end, horizontal_.display_start, horizontal_.display_end}) {
			const int distance = (value - c) & 1023;
			if(distance < nearest) nearest = distance;
		}
		next_horizontal_match_ = (c + nearest) & 1023;
	}

	static bool window_open(uint8_t flags) { return (flags & (DisplayStarted | DisplayEnded)) == DisplayStarted; }

	void start_line() {
		set_output_type(OutputType::Sync);
		fifo_writes_ = 0;

		const int phase = vertical_phase();
		advance_vertical();
		const int new_phase = vertical_phase();
		if(new_phase != phase) {
			if(new_phase == 3) {
				video_address_ = vinit_;
				cursor_address_ = cinit_;
				++frame_count_;
				if(vinit_writes_ >= 11) {
					if(vinit_writes_ > frame_count_) ++vinit_surplus_count_;
					vinit_writes_ = frame_count_ = 0;
				}
			} else if(phase == 3) {
				owner_.video_did_end_display();
			}
		}

		if(cursor_active_) {
			for(size_t byte = 0; byte < 8; ++byte) {
				const uint8_t value = ram_[(cursor_address_ + byte) & DMAMask];
				for(size_t pixel = 0; pixel < 4; ++pixel)
					cursor_pixels_[byte * 4 + pixel] = (value >> (pixel * 2)) & 3;
			}
			cursor_address_ = (cursor_address_ + 8) & DMAMask;
		}
		cursor_position_ = 32;
	}

	void advance_vertical() {
		const int override_on_entry = phase_override_;
		phase_override_ = 0;
		int v = vertical_counter_;
		if(v == vertical_.sync_width) {
			vertical_flags_ |= SyncEnded;
			if(interlace_ && odd_field_ && !override_on_entry) {
				--v;
				phase_override_ = 5;
			}
		}
		if(v == vertical_.display_start) vertical_flags_ |= DisplayStarted;
		if(v == vertical_.display_end) vertical_flags_ |= DisplayEnded;
		if(v == vertical_.border_start) vertical_flags_ |= BorderStarted;
		if(v == vertical_.border_end) vertical_flags_ |= BorderEnded;
		cursor_active_ = v != vertical_cursor_end_ && (v == vertical_cursor_start_ || cursor_active_);

		if(v == vertical_.cycle) {
			vertical_flags_ = FrameStarted;
			v = 0;
			const bool ended_even = !odd_field_;
			odd_field_ = !odd_field_;
			if(ended_even && interlace_) phase_override_ = 4;
		} else {
			v = (v + 1) & 1023;
		}
		vertical_counter_ = v;
	}

	VYBRM_HOT_INLINE void fetch_picture() {
		if(!window_open(vertical_flags_) || !window_open(horizontal_flags_)) return;
		switch(colour_depth_) {
		case 0:
			if(!(sample_count_ & 7)) fetch_byte();
			break;
		case 1:
			if(!(sample_count_ & 3)) fetch_byte();
			break;
		case 2:
			fetch_byte();
			break;
		case 3:
			fetch_byte();
			fetch_byte();
			break;
		}
	}

	VYBRM_HOT_INLINE void fetch_byte() {
		const uint32_t address = video_address_ & DMAMask;
		fifo_[size_t(fifo_writes_ & 7)] = ram_[address];
		++fifo_writes_;
		video_address_ = address == ((vend_ + 15) & DMAMask) ? vstart_ : (address + 1) & DMAMask;
	}

	VYBRM_HOT_INLINE void output(int h) {
		switch(phase_override_) {
		case 0:
			if(!(vertical_flags_ & SyncEnded)) return;
			if((vertical_flags_ & (BorderStarted | BorderEnded)) != BorderStarted) {
				if(output_type_ == OutputType::Sync && (horizontal_flags_ & SyncEnded))
					set_output_type(OutputType::Blank);
				return;
			}
			if(window_open(vertical_flags_)) {
				output_pixels(h);
				return;
			}
			{
				const OutputType wanted = !(horizontal_flags_ & SyncEnded) ? OutputType::Sync
				                          : in_horizontal_border()         ? OutputType::Level
				                                                           : OutputType::Blank;
				if(wanted != output_type_ || ((horizontal_flags_ & 7) == 3 && border_colour_ != level_colour_))
					set_output_type(wanted);
			}
			return;
		case 4:
			if(output_type_ == OutputType::Sync && (horizontal_flags_ & SyncEnded)) set_output_type(OutputType::Blank);
			if(output_type_ == OutputType::Blank && h == horizontal_interlace_) set_output_type(OutputType::Sync);
			return;
		case 5:
			if(output_type_ == OutputType::Sync && h == horizontal_interlace_) set_output_type(OutputType::Blank);
			return;
		default:
			return;
		}
	}

	bool in_horizontal_border() const { return (horizontal_flags_ & (BorderStarted | BorderEnded)) == BorderStarted; }

	VYBRM_HOT_INLINE void output_pixels(int h) {
		const OutputType wanted = !(horizontal_flags_ & SyncEnded) ? OutputType::Sync
		                          : in_horizontal_border()         ? OutputType::Data
		                                                           : OutputType::Blank;
		if(wanted != output_type_) set_output_type(wanted);

		cursor_position_ += 2;
		if(cursor_active_) {
			const int offset = horizontal_cursor_start_ - 2 * h;
			if(offset == 0 || offset == 1) cursor_position_ = offset - 5;
		}

		if(output_type_ != OutputType::Data) return;
		if(sample_count_ == 256) {
			crt_.output_data(run_length_, 256);
			run_length_ = sample_count_ = 0;
			data_ = nullptr;
		}
		if(!sample_count_) data_ = reinterpret_cast<uint16_t *>(crt_.begin_data(256, 1));

		if(data_) {
			uint16_t pixels[2]{border_colour_, border_colour_};
			const int delay = delays[colour_depth_];
			// Until HDER matches, display end is INT_MAX: the delay is taken from h, never added to it.
			if(h - delay >= display_start_ && h - delay < display_end_) {
				const int d = h - delay - display_start_;
				switch(colour_depth_) {
				case 0: {
					uint8_t &byte = fifo_[size_t((d >> 2) & 7)];
					pixels[0] = palette_[byte & 1];
					pixels[1] = palette_[(byte >> 1) & 1];
					byte >>= 2;
				} break;
				case 1: {
					uint8_t &byte = fifo_[size_t((d >> 1) & 7)];
					pixels[0] = palette_[byte & 3];
					pixels[1] = palette_[(byte >> 2) & 3];
					byte >>= 4;
				} break;
				case 2: {
					const uint8_t byte = fifo_[size_t(d & 7)];
					pixels[0] = palette_[byte & 15];
					pixels[1] = palette_[byte >> 4];
				} break;
				case 3: {
					const size_t index = size_t(2 * (d & 3));
					pixels[0] = direct_colour(fifo_[index]);
					pixels[1] = direct_colour(fifo_[index + 1]);
				} break;
				}
			}

			const int p = cursor_position_;
			if(p <= 31) {
				if(p >= 0 && cursor_pixels_[size_t(p)]) pixels[0] = palette_[16u + cursor_pixels_[size_t(p)]];
				if(p >= -1 && p != 31 && cursor_pixels_[size_t(p + 1)])
					pixels[1] = palette_[16u + cursor_pixels_[size_t(p + 1)]];
			}
			data_[0] = pixels[0];
			data_[1] = pixels[1];
			data_ += 2;
		}
		sample_count_ += 2;
	}

	// Eight bits per pixel: the low nibble through the palette supplies red 2..0, green 1..0 and blue
	// 2..0 (and what the palette holds of the tint); the high nibble gives the top bits directly.
	uint16_t direct_colour(uint8_t byte) const { return direct_colour(palette_, byte); }
	static uint16_t direct_colour(const std::array<uint16_t, 20> &palette, uint8_t byte) {
		static constexpr std::array<uint16_t, 16> mix = [] {
			std::array<uint16_t, 16> table{};
			for(size_t index = 0; index < 16; ++index)
				table[index] = uint16_t((index & 1 ? 0x0008 : 0) | (index & 2 ? 0x4000 : 0) | (index & 4 ? 0x8000 : 0) |
				                        (index & 8 ? 0x0800 : 0));
			return table;
		}();
		return uint16_t((palette[byte & 15] & 0x3707) | mix[byte >> 4]);
	}

	void set_output_type(OutputType type) {
		if(run_length_) {
			switch(output_type_) {
			case OutputType::Blank:
				crt_.output_blank(run_length_);
				break;
			case OutputType::Level:
				crt_.output_level(run_length_, level_colour_);
				break;
			case OutputType::Data:
				crt_.output_data(run_length_, size_t(sample_count_));
				data_ = nullptr;
				break;
			case OutputType::Sync:
				crt_.output_sync(run_length_);
				break;
			}
		}
		output_type_ = type;
		run_length_ = 0;
		level_colour_ = border_colour_;
		sample_count_ = 0;
	}
};

} // namespace Archimedes
