// The slot engine: everything the chipset does in one colour clock, for each of the 227 slots of a line.
//
// A slot has two steps. The output step (`output<N>`) is what is seen and heard in that colour clock: one
// clock of the audio unit, the loading of sprites whose position falls in it, the video of the slot
// (blank, sync and colour-burst spans at fixed places, and border or picture colour clocks gathered into
// runs for the CRT), and the move of the bitplane and sprite shifters by one colour clock; a picture colour
// clock's pixels and the shifters' moves are counted here and made a span at a time (`settle_pixels`,
// PixelOutput.cpp) before anything they depend on changes or anything shows them. The DMA step
// (`perform_cycle<N>`) then gives the slot's chip-RAM cycle to at most one unit, in a fixed order:
//
//	1. the bitplanes, in any slot inside the data-fetch window (DDFSTRT to the end of the first fetch
//	   unit that begins at or after DDFSTOP), on lines inside the vertical display window;
//	2. the slot's own unit: in even slots the Copper; in slots 9, 11 and 13 the disk; in 15, 17, 19 and
//	   21 audio channels 0 to 3; in 23 to 53 the sprites, two slots each (23 + 4x and 25 + 4x);
//	3. the Blitter: in odd slots from 9 on while DMAEN and BLTEN are set, and in even slots too with BLTPRI;
//	4. the 68000, which gets whatever is left, except slots 1, 3, 5 and 7, which are refresh cycles.
//
// What the DMA step of slot N changes (a colour the Copper wrote, a sprite word, a new shifter load) is
// seen from the output step of slot N + 1.
//
// Why templates. The engine runs 3.5 million slots a second and almost everything about a slot depends on
// its number: which unit owns it, which positions it compares against, which spans it emits, how much
// buffer a picture run asks for. Each step is a template over N, and over whether the line is a blank one,
// so those are constants and most branches vanish; `advance_line_slots` is one switch on the first slot
// whose cases fall through from slot to slot, so a run of a whole line is straight-line code with one test
// per slot for the end of the run and, in the form used while the 68000 waits for the bus, one for a free
// slot.
//
// Video spans. A picture line emits blank 12 (slot 18), sync 68 (35), blank 12 (38), colour burst 36 (47)
// and blank 24 (53); every other slot from 54 to the end of the line and 0 to 14 of the next is a border or
// picture colour clock, and slot 15 hands the run gathered since to the CRT. A vertical-blank line emits,
// at slots 18 and 35 and at its last slot, spans that make it a blank line or a sync line, or, in a long
// frame, a line that turns from blank to sync or from sync to blank in its middle (slot 113). Either kind
// of line hands the CRT 904 of its 908 half-cycles: the colour clock of slot 15 (on a picture line) or of
// the last slot (on a blank line) is covered by no span, as the chipset has always had it.

#include "machines/amiga/Chipset.hpp"

#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

using namespace Amiga;

namespace {

// Each byte's eight bits spread over eight nibbles, bit i to bit 0 of nibble i: a sprite word's spread a
// byte at a time.
constexpr std::array<uint32_t, 256> nibble_spread = [] {
	std::array<uint32_t, 256> spread{};
	for(int byte = 0; byte < 256; byte++)
		spread[size_t(byte)] = uint32_t(SpritePairShifter::spread_nibbles(uint16_t(byte)));
	return spread;
}();

uint64_t spread_sprite_word(uint16_t word) {
	return (uint64_t(nibble_spread[word >> 8]) << 32) | nibble_spread[word & 0xff];
}

} // namespace

// Each slot's output and DMA steps are forced inline into the slot switch below, which makes one very
// large function. Builds that instrument every branch (AddressSanitizer, and the fuzzer's coverage on top
// of it) keep them as ordinary calls: inlined there, that one function takes the compiler many minutes.
#ifdef VYBRM_INSTRUMENTED_BUILD
#define VYBRM_AMIGA_SLOT_STEP
#else
#define VYBRM_AMIGA_SLOT_STEP [[gnu::always_inline]] inline
#endif

// MARK: - Output step.

template <int N, bool blank> VYBRM_AMIGA_SLOT_STEP void Chipset::output(uint8_t events) {
	// The audio unit's clock of this slot, run when something could see it (catch_up_audio).
	++audio_owed_;

	if(events & (SpriteLoadEvent | WindowEdgeEvent)) {
		// Sprites are loaded on every line, blank lines included, before the slot's video: a sprite loaded
		// without delay shows its first two pixels in this very slot.
		if(events & SpriteLoadEvent) load_sprites(N, sprite_loads_[N]);

		// The horizontal window opens where DIWSTRT's position falls and closes where DIWSTOP's does; only
		// a matching stop closes it, so one that is never met leaves it open into the lines that follow.
		// The start is below 256 and the stop at least 256, so each slot can meet only one of them. Blank
		// lines leave the window as it is.
		if constexpr(!blank) {
			if(events & WindowEdgeEvent) {
				if constexpr(2 * N < 256) {
					if(window_start_slot_ == N) {
						horizontal_window_open_ = true;
						window_open_ = vertical_window_open_;
					}
				} else {
					if(window_stop_slot_ == N) {
						horizontal_window_open_ = false;
						window_open_ = false;
					}
				}
			}
		}
	}

	if constexpr(blank) {
		blank_line_output<N>();
	} else {
		picture_line_output<N>();
	}

	// Two low-resolution or four high-resolution pixels a slot; two low-resolution sprite pixels. Past
	// the last load's sixteen pixels the shifter is empty and every position reads 0; what is left of the
	// shifter is brought back to the start of its buffer once a line, so that a line's moves never reach
	// past its end. The moves are made when the pixels are composed; a slot that shows no picture comes
	// after every picture colour clock owed.
	if constexpr(N == 0) {
		settle_pixels();
		rebase_bitplane_shifter();
		rebase_sprite_shifters();
	}
}

SpritePairShifter Chipset::sprite_shifter(int pair) {
	settle_pixels();
	uint64_t pixels = 0;
	for(int byte = 0; byte < 8; byte++)
		pixels = (pixels << 8) | sprite_lane(pair)[sprite_position_ + byte];
	return SpritePairShifter(pixels, sprite_lane(pair)[sprite_position_ + 8]);
}

void Chipset::load_sprites(int slot, uint8_t loads) {
	// The loads land where the shifters will be after the colour clocks still owed, which are shown from
	// the entries before that as they stand: the pixels need not be composed first.
	int position = sprite_position_ + owed_moves_ + owed_pixels_;
	if(position + 9 > int(SpriteLaneLength)) {
		settle_pixels();
		rebase_sprite_shifters();
		position = 0;
	}
	sprite_end_ = std::max(sprite_end_, position + 9);
	for(; loads; loads &= uint8_t(loads - 1)) {
		const int index = std::countr_zero(loads);
		const Sprites &sprite = sprites_[size_t(index)];
		// The sprite's two bits of each nibble, `delay` (0 or 1) pixels late; a late load leaves the sprite
		// nothing in its first pixel and its sixteenth pixel waits in the overflow. The two sprites of a pair
		// have shift registers of their own, so the other sprite's bits stay in every pixel.
		const int shift = 4 * (sprite.h_start() - 2 * slot);
		const uint64_t spread = (spread_sprite_word(sprite.data(0)) | (spread_sprite_word(sprite.data(1)) << 1))
		                        << (2 * (index & 1));
		// The first colour clock is the top byte of the spread, and the first byte of the pair's line.
		const uint64_t loaded = __builtin_bswap64(spread >> shift);
		constexpr uint64_t other_sprite[2] = {0xcccc'cccc'cccc'cccc, 0x3333'3333'3333'3333};
		uint8_t *const lane = sprite_lane(index >> 1) + position;
		uint64_t bytes;
		std::memcpy(&bytes, lane, sizeof(bytes));
		bytes = (bytes & other_sprite[index & 1]) | loaded;
		std::memcpy(lane, &bytes, sizeof(bytes));
		lane[8] |= uint8_t((spread << 8) >> shift);
	}
}

template <int N> VYBRM_AMIGA_SLOT_STEP void Chipset::blank_line_output() {
	if constexpr(N == 0) flush_pixels();
	++owed_moves_;

	if constexpr(N == 18 || N == 35 || N == 113 || N + 1 == LineLength) {
		// Sync lines are centred on line 12: lines 11 to 13 in a short frame; in a long frame lines 12 and
		// 13, with line 11 turning to sync and line 14 back to blank half-way through, so that the
		// vertical sync begins and ends half a line later.
		enum class Kind { Blank, Sync, SyncFromMiddle, SyncToMiddle };
		constexpr int centre = VerticalBlankLines >> 1;
		Kind kind = Kind::Blank;
		if(is_long_frame_) {
			if(line_ == centre - 1) kind = Kind::SyncFromMiddle;
			if(line_ == centre || line_ == centre + 1) kind = Kind::Sync;
			if(line_ == centre + 2) kind = Kind::SyncToMiddle;
		} else if(line_ >= centre - 1 && line_ <= centre + 1) {
			kind = Kind::Sync;
		}

		if constexpr(N == 18) {
			// A sync line inverts the horizontal sync: a short blank gap inside long sync.
			if(kind == Kind::Blank) crt_.output_blank(72);
			if(kind == Kind::Sync) crt_.output_sync(72);
		}
		if constexpr(N == 35) {
			if(kind == Kind::Blank) crt_.output_sync(68);
			if(kind == Kind::Sync) crt_.output_blank(68);
		}
		if constexpr(N == 113) {
			if(kind == Kind::SyncFromMiddle) crt_.output_blank(452);
			if(kind == Kind::SyncToMiddle) crt_.output_sync(452);
		}
		if constexpr(N + 1 == LineLength) {
			// The rest of the line, to the start of this slot: from slot 35, or from slot 113.
			switch(kind) {
			case Kind::Blank:
				crt_.output_blank(4 * N - 140);
				break;
			case Kind::Sync:
				crt_.output_sync(4 * N - 140);
				break;
			case Kind::SyncFromMiddle:
				crt_.output_sync(4 * N - 452);
				break;
			case Kind::SyncToMiddle:
				crt_.output_blank(4 * N - 452);
				break;
			}
		}
	}
}

template <int N> VYBRM_AMIGA_SLOT_STEP void Chipset::picture_line_output() {
	if constexpr(N == 15) {
		flush_pixels();
		++owed_moves_;
	} else if constexpr(N >= 16 && N <= 53) {
		// Slot 15 has handed over every picture colour clock before these: only moves are owed.
		++owed_moves_;
		if constexpr(N == 18) crt_.output_blank(12);
		if constexpr(N == 35) crt_.output_sync(68);
		if constexpr(N == 38) crt_.output_blank(12);
		if constexpr(N == 47) crt_.output_default_colour_burst(36, 41);
		if constexpr(N == 53) crt_.output_blank(24);
	} else {
		// A border or picture colour clock. A run ends where its kind changes, or where the background
		// changes under border.
		if(window_open_) {
			// A buffer is asked for only once a picture run has begun, and handing a run over lets it go:
			// while there is one, this slot continues a picture run.
			if(!pixel_buffer_) {
				if(is_border_) {
					flush_pixels();
					is_border_ = false;
					border_colour_ = colours_[0];
					border_run_colour_ = NoBorderRun;
				}
				// A picture run can last to slot 14 of the next line: its buffer is asked for that long.
				begin_pixels(LineLength + 15 - N);
			}
			++owed_pixels_;
		} else {
			// No picture colour clock is owed in a border run: the first border slot after a picture one
			// hands the picture run over, settling it.
			if(border_run_colour_ != colours_[0]) {
				flush_pixels();
				is_border_ = true;
				border_colour_ = border_run_colour_ = colours_[0];
			}
			++owed_moves_;
		}
		++pixels_pending_;
	}
}

// MARK: - DMA step.

template <int N, bool blank> VYBRM_AMIGA_SLOT_STEP bool Chipset::perform_cycle(uint8_t events) {
	// 1. The bitplanes, as this line's plan has them (plan_fetch).
	if(events & FetchEvent) {
		bitplanes_.fetch(fetch_plan_[N], [this](const auto &words) { post_bitplanes(words); });
		did_fetch_ = true;
		return false;
	}

	// 2 and 3. The slot's own unit, then the Blitter.
	if constexpr(!(N & 1)) {
		// A Copper that waits for a later slot, or is stopped, has nothing to do here.
		if(N >= copper_.attention_slot()) {
			if(copper_.dma_enabled()) {
				if(copper_.advance_dma([this] { return uint16_t((line_ << 8) | N); },
				                       [this] { return blitter_.get_status(); })) {
					return false;
				}
			} else {
				copper_.stop();
			}
		}
		if(blitter_priority_dma_) return !blitter_.advance_dma();
		return true;
	} else if constexpr(N <= 7) {
		// Memory refresh: never the 68000's, never the Blitter's.
		return false;
	} else {
		if constexpr(N <= 13) {
			if((dma_control_ & 0x210) == 0x210 && disk_dma_.advance()) return false;
		} else if constexpr(N <= 21) {
			constexpr int channel = (N - 15) >> 1;
			constexpr uint16_t mask = uint16_t(0x200 | (1 << channel));
			if((dma_control_ & mask) == mask) {
				catch_up_audio();
				if(audio_.advance_dma(channel)) return false;
			}
		} else if constexpr(N <= 53) {
			constexpr int index = (N - 23) >> 2;
			constexpr int word = ((N - 23) >> 1) & 1;
			if(!blank && (dma_control_ & 0x220) == 0x220) {
				Sprites &sprite = sprites_[index];
				const bool first_line = line_ == VerticalBlankLines;
				if(sprite.fetches_control_words(line_, first_line)) {
					// A control word fetched here may attach the pair: whatever is owed is shown as it was.
					settle_pixels();
					sprite.advance_control_dma(word);
					update_sprite_load(index);
					return false;
				}
				// An image word changes nothing the owed colour clocks show, and nothing of where the sprite
				// is loaded unless it is the first of the sprite's lines, which arms it.
				const bool visible = sprite.visible();
				if(sprite.advance_image_dma(word, line_)) {
					if(!visible) update_sprite_load(index);
					return false;
				}
			}
		}
		if(blitter_dma_) return !blitter_.advance_dma();
		return true;
	}
}

// MARK: - Bitplane fetch plan.

// The data-fetch window, slot by slot from `from` to the end of the line. DDFSTRT and DDFSTOP are even,
// so only even slots can meet them. Fetch units are eight slots counted from the slot at which the window
// last opened; the unit that begins at or after the stop slot is the last. The window moves whether or
// not bitplane DMA is on; it fetches only while it is.
void Chipset::plan_fetch(int from) {
	FetchState state = fetch_window_[size_t(from)].state;
	int start = fetch_window_[size_t(from)].start;
	for(int slot = from; slot < int(fetch_plan_.size()); slot++) {
		fetch_window_[size_t(slot)] = {state, uint8_t(start)};
		bool open = true;
		if(!(slot & 1)) {
			if(fetch_start_slot_ == slot) {
				start = slot;
				state = FetchState::Fetching;
			}
			if(fetch_stop_slot_ == slot) {
				state = FetchState::StopSeen;
			} else if(state == FetchState::Finished) {
				open = false;
			}
		} else if(state == FetchState::Finished) {
			open = false;
		}
		if(open && !((slot - start) & 7)) {
			if(state == FetchState::StopSeen) {
				state = FetchState::LastUnit;
			} else if(state == FetchState::LastUnit) {
				state = FetchState::Finished;
				open = false;
			}
		}
		const int8_t plane = int8_t(open && bitplane_dma_ ? bitplanes_.plane_at(slot - start) : -1);
		fetch_plan_[size_t(slot)] = plane;
		slot_events_[size_t(slot)] =
		    uint8_t((slot_events_[size_t(slot)] & ~FetchEvent) | (plane >= 0 ? FetchEvent : 0));
	}
	fetch_window_[fetch_plan_.size()] = {state, uint8_t(start)};
	fetch_plan_whole_ = !from;
	fetch_plan_dma_ = bitplane_dma_;
}

// MARK: - Drivers.

// Runs slots first to last - 1 of the current line (or to slot 228), each output step before its DMA
// step. With `stop_on_cpu` it stops after the first slot left free for the processor and returns the
// number of slots run; otherwise, and when no slot was free, it returns -1.
template <bool stop_on_cpu> int Chipset::advance_slots(int first, int last) {
	// A run stays within one line: whether it is a blank line is settled once for all its slots.
	if(line_ < VerticalBlankLines) return advance_line_slots<stop_on_cpu, true>(first, last);
	return advance_line_slots<stop_on_cpu, false>(first, last);
}

template <bool stop_on_cpu, bool blank> int Chipset::advance_line_slots(int first, int last) {
	if(first == last || unsigned(first) > 228) return -1;

#define VYBRM_AMIGA_SLOT_BODY(n)                                                                                       \
	{                                                                                                                  \
		const uint8_t events = slot_events_[(n)];                                                                      \
		output<(n), blank>(events);                                                                                    \
		if constexpr(stop_on_cpu) {                                                                                    \
			if(perform_cycle<(n), blank>(events)) return (n) + 1 - first;                                              \
		} else {                                                                                                       \
			perform_cycle<(n), blank>(events);                                                                         \
		}                                                                                                              \
	}
#define VYBRM_AMIGA_SLOT(n)                                                                                            \
	case(n):                                                                                                           \
		VYBRM_AMIGA_SLOT_BODY(n)                                                                                       \
		if((n) + 1 == last) return -1;                                                                                 \
		[[fallthrough]];
#define VYBRM_AMIGA_SLOTS_4(n)                                                                                         \
	VYBRM_AMIGA_SLOT(n) VYBRM_AMIGA_SLOT(n + 1) VYBRM_AMIGA_SLOT(n + 2) VYBRM_AMIGA_SLOT(n + 3)
#define VYBRM_AMIGA_SLOTS_16(n)                                                                                        \
	VYBRM_AMIGA_SLOTS_4(n) VYBRM_AMIGA_SLOTS_4(n + 4) VYBRM_AMIGA_SLOTS_4(n + 8) VYBRM_AMIGA_SLOTS_4(n + 12)

	switch(first) {
		VYBRM_AMIGA_SLOTS_16(0)
		VYBRM_AMIGA_SLOTS_16(16)
		VYBRM_AMIGA_SLOTS_16(32)
		VYBRM_AMIGA_SLOTS_16(48)
		VYBRM_AMIGA_SLOTS_16(64)
		VYBRM_AMIGA_SLOTS_16(80)
		VYBRM_AMIGA_SLOTS_16(96)
		VYBRM_AMIGA_SLOTS_16(112)
		VYBRM_AMIGA_SLOTS_16(128)
		VYBRM_AMIGA_SLOTS_16(144)
		VYBRM_AMIGA_SLOTS_16(160)
		VYBRM_AMIGA_SLOTS_16(176)
		VYBRM_AMIGA_SLOTS_16(192)
		VYBRM_AMIGA_SLOTS_16(208)
		VYBRM_AMIGA_SLOTS_4(224)
	case 228:
		VYBRM_AMIGA_SLOT_BODY(228)
		break;
	default:
		break;
	}

#undef VYBRM_AMIGA_SLOTS_16
#undef VYBRM_AMIGA_SLOTS_4
#undef VYBRM_AMIGA_SLOT
#undef VYBRM_AMIGA_SLOT_BODY
	return -1;
}

template int Chipset::advance_slots<false>(int, int);
template int Chipset::advance_slots<true>(int, int);
