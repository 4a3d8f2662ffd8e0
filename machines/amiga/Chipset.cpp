#include "machines/amiga/Chipset.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

using namespace Amiga;

namespace {

constexpr int LineCycles = Chipset::LineLength * 4;

// The mask that wraps a word address into chip RAM: sizes are powers of two, and anything else is cut
// down to one.
uint32_t mask_for(size_t words) {
	if(!words) throw std::invalid_argument("the Amiga chipset needs chip RAM");
	return uint32_t(std::bit_floor(std::min<size_t>(words, size_t(1) << 31)) - 1);
}

// Builds eight sprites, each a DMA unit of this chipset.
template <size_t... index>
std::array<Sprites, 8> make_sprites(Chipset &chipset, uint16_t *ram, uint32_t mask, std::index_sequence<index...>) {
	return {((void)index, Sprites(chipset, ram, mask))...};
}

} // namespace

void DMADeviceBase::post_interrupt(InterruptFlag flag) { chipset_.post_interrupt(flag); }

void Chipset::DiskDMA::set_length(uint16_t value) {
	// Only the second of two equal writes acts, and each further equal write restarts with an empty queue.
	if(value == last_dsklen_) {
		dma_enabled_ = value & 0x8000;
		write_mode_ = value & 0x4000;
		length_ = value & 0x3fff;
		fifo_read_ = fifo_write_ = 0;
		state_ = word_sync_ ? State::WaitingForSync : State::Reading;
	}
	last_dsklen_ = value;
}

Chipset::Chipset(uint16_t *chip_ram, size_t chip_ram_words)
    : chip_ram_(chip_ram), ram_mask_(mask_for(chip_ram_words)), blitter_(*this, chip_ram_, ram_mask_),
      sprites_(make_sprites(*this, chip_ram_, ram_mask_, std::make_index_sequence<8>{})),
      bitplanes_(*this, chip_ram_, ram_mask_), copper_(*this, chip_ram_, ram_mask_),
      audio_(*this, chip_ram_, ram_mask_), disk_dma_(*this, chip_ram_, ram_mask_),
      crt_(LineCycles, 4, Outputs::Display::VideoStandard::PAL50, Outputs::Display::InputDataType::RED4_GREEN4_BLUE4) {
	crt_.set_fixed_framing(Outputs::Display::Rect(0.05f, 0.055f, 0.88f, 0.88f));
	set_collision_control(0);
	update_sprite_fronts();
	plan_fetch(0);
}

Chipset::~Chipset() { crt_.set_scan_target(nullptr); }

// MARK: - Running.

Chipset::Changes Chipset::run_across_lines(HalfCycles count) {
	int64_t remaining = std::min(count.as_integral(), LongestRun);
	int64_t elapsed = 0;
	int lines_ended = 0, frames_ended = 0;

	// One slot-engine call per line touched; a partly run colour clock is finished by a later run.
	while(remaining > 0) {
		const int length = int(std::min<int64_t>(remaining, LineCycles - line_cycle_));
		advance_slots<false>(line_cycle_ >> 2, (line_cycle_ + length) >> 2);
		line_cycle_ += length;
		elapsed += length;
		remaining -= length;
		if(line_cycle_ == LineCycles) end_line(lines_ended, frames_ended);
	}
	return finish_run(HalfCycles(elapsed), lines_ended, frames_ended);
}

Chipset::Changes Chipset::wait_across_lines(int64_t elapsed, int64_t remaining) {
	int lines_ended = 0, frames_ended = 0;
	if(line_cycle_ == LineCycles) end_line(lines_ended, frames_ended);

	while(remaining > 0) {
		const int length = int(std::min<int64_t>(remaining, LineCycles - line_cycle_));
		const int slots = advance_slots<true>(line_cycle_ >> 2, (line_cycle_ + length) >> 2);
		if(slots < 0) {
			line_cycle_ += length;
			elapsed += length;
			remaining -= length;
		} else {
			// The processor's access ends with the free slot's colour clock.
			const int advance = 4 * slots - (line_cycle_ & 3);
			line_cycle_ += advance;
			elapsed += advance;
			remaining = 0;
		}
		if(line_cycle_ == LineCycles) end_line(lines_ended, frames_ended);
	}
	return finish_run(HalfCycles(elapsed), lines_ended, frames_ended);
}

void Chipset::end_line(int &lines_ended, int &frames_ended) {
	line_cycle_ = 0;
	++line_;

	if(did_fetch_) {
		bitplanes_.do_end_of_line();
		std::memset(playfield_pixels_, 0, sizeof(playfield_pixels_));
	}
	did_fetch_ = false;

	// The frame ends after its last line. LOF can be cleared by VPOSW during the extra line of a long
	// frame; the frame then ends at once rather than running on past the line count.
	if(line_ >= ShortFrameHeight + is_long_frame_) {
		post_interrupt(InterruptFlag::VerticalBlank);
		line_ = 0;
		++frames_ended;
		copper_.jump(0);
		// With LACE set, long and short frames alternate; without it each frame is of the last one's kind.
		is_long_frame_ = is_long_frame_ != interlace_;
	}
	copper_.begin_line(line_);

	// The stop line wins when both match.
	vertical_window_open_ = line_ != diw_v_stop_ && (line_ == diw_v_start_ || vertical_window_open_);
	window_open_ = vertical_window_open_ && horizontal_window_open_;
	update_bitplane_dma();

	// Each line starts with the fetch window closed, its last opening slot carried over.
	const FetchWindow entering{FetchState::Finished, fetch_window_[LineLength].start};
	if(!fetch_plan_whole_ || fetch_plan_dma_ != bitplane_dma_ || fetch_window_[0].start != entering.start) {
		fetch_window_[0] = entering;
		plan_fetch(0);
	}
	++lines_ended;
}

Chipset::Changes Chipset::clock_peripherals(HalfCycles elapsed, int lines_ended, int frames_ended) {
	const int64_t time = elapsed.as_integral();

	// The runs since the last one to get here clocked nothing beyond the chip bus: their time is counted
	// first, as each of them would have counted it.
	absorb(pending_ - time);
	pending_ = 0;

	// The audio unit catches up once anything beyond counting has come due: an interrupt, a new byte,
	// a gate that moves, a full block for the speaker.
	if(audio_owed_ > audio_.quiet()) catch_up_audio();

	// Everything beyond the chip bus is run at the end of a run: none of it depends on the exact slot. The
	// keyboard line counts units of 7 processor cycles, the CIAs their E clock of 10.
	keyboard_divider_ += time;
	int64_t keyboard_units = 0;
	if(keyboard_divider_ >= 14) {
		keyboard_units = keyboard_divider_ / 14;
		keyboard_divider_ -= keyboard_units * 14;
	}
	cia_divider_ += time;
	int64_t cia_cycles = 0;
	if(cia_divider_ >= 20) {
		cia_cycles = cia_divider_ / 20;
		cia_divider_ -= cia_cycles * 20;
	}

	if(peripherals_) {
		if(keyboard_units && keyboard_line_busy_) peripherals_->advance_keyboard_line(keyboard_units);
		// The CIAs run once their interrupt outputs could have changed; until then they are owed the time.
		cia_owed_ += cia_cycles;
		if(cia_owed_ && cia_owed_ >= cia_due_) peripherals_->run_cias(take_cia_cycles());
		if(frames_ended || lines_ended) peripherals_->advance_time_of_day(frames_ended, lines_ended);
		// The CIAs' outputs hold their INTREQ bits up: clearing one while its CIA still interrupts is undone
		// here. The level follows every other change of INTREQ and INTENA as it happens, so only a bit set
		// here needs it worked out again.
		if(cia_requests_ & ~interrupt_requests_) {
			interrupt_requests_ |= cia_requests_;
			update_interrupts();
		}
	}

	// The disk controller counts whole processor cycles; an odd half-cycle waits for the next run, so
	// that the drive turns at its proper speed however the 68000's accesses cut time up.
	if(!disk_controller_is_sleeping_) {
		disk_divider_ += time;
		const int64_t cycles = disk_divider_ >> 1;
		disk_divider_ &= 1;
		if(peripherals_ && cycles) {
			disk_owed_ += cycles;
			if(disk_owed_ > disk_quiet_) peripherals_->run_disk_controller(Cycles(take_disk_cycles()));
		}
	}

	update_pending_limit();
	return {interrupt_level_, elapsed};
}

void Chipset::absorb(int64_t time) {
	// Only whole units of an idle keyboard line can be in it, and those are dropped as a run drops them.
	keyboard_divider_ = (keyboard_divider_ + time) % 14;
	cia_divider_ += time;
	if(cia_divider_ >= 20) {
		if(peripherals_) cia_owed_ += cia_divider_ / 20;
		cia_divider_ %= 20;
	}
	if(!disk_controller_is_sleeping_) {
		disk_divider_ += time;
		if(peripherals_) disk_owed_ += disk_divider_ >> 1;
		disk_divider_ &= 1;
	}
}

void Chipset::update_pending_limit() {
	// From no time pending, the least that makes any one of them due.
	int64_t limit = LongestRun;
	if(keyboard_line_busy_) limit = 14 - keyboard_divider_;
	if(peripherals_) {
		// A CIA run needs at least one cycle owed, and as many as its forecast allows.
		const int64_t cycles = std::clamp<int64_t>(cia_due_ - cia_owed_, 1, LongestRun / 20);
		limit = std::min(limit, 20 * cycles - cia_divider_);
		if(!disk_controller_is_sleeping_) {
			const int64_t disk_cycles = std::clamp<int64_t>(disk_quiet_ - disk_owed_ + 1, 1, LongestRun / 2);
			limit = std::min(limit, 2 * disk_cycles - disk_divider_);
		}
	}
	pending_limit_ = limit;
}

// MARK: - Interrupts.

void Chipset::post_interrupt(InterruptFlag flag) {
	interrupt_requests_ |= uint16_t(flag);
	update_interrupts();
}

void Chipset::update_interrupts() {
	audio_.set_interrupt_requests(interrupt_requests_);

	// The level is that of the highest pending source; INTEN gates them all.
	const uint16_t pending = interrupt_enable_ & interrupt_requests_ & 0x3fff;
	if(!(interrupt_enable_ & 0x4000) || !pending) {
		interrupt_level_ = 0;
	} else if(pending > 0x1fff) {
		interrupt_level_ = 6;
	} else if(pending > 0x07ff) {
		interrupt_level_ = 5;
	} else if(pending > 0x007f) {
		interrupt_level_ = 4;
	} else if(pending > 0x000f) {
		interrupt_level_ = 3;
	} else if(pending > 0x0007) {
		interrupt_level_ = 2;
	} else {
		interrupt_level_ = 1;
	}
}

// MARK: - Sprite loads.

void Chipset::move_sprite_load(int index) {
	const Sprites &sprite = sprites_[size_t(index)];
	// The odd sprite of a pair holds its attach bit.
	if(index & 1) {
		const uint8_t bit = uint8_t(1 << (index >> 1));
		if(sprite.attached() != bool(attached_pairs_ & bit)) {
			// Whatever is owed is shown as it was before the pair was attached or detached.
			settle_pixels();
			attached_pairs_ ^= bit;
			update_sprite_samples(index >> 1);
		}
	}
	const int slot = sprite.visible() ? sprite.h_start() >> 1 : -1;
	int &current = sprite_load_slot_[size_t(index)];
	if(slot == current) return;
	if(current >= 0 && !(sprite_loads_[size_t(current)] &= uint8_t(~(1 << index)))) {
		slot_events_[size_t(current)] &= uint8_t(~SpriteLoadEvent);
	}
	if(slot >= 0) {
		sprite_loads_[size_t(slot)] |= uint8_t(1 << index);
		slot_events_[size_t(slot)] |= SpriteLoadEvent;
	}
	current = slot;
}
