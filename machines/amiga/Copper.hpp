#pragma once

// The Copper: the display coprocessor. It runs a list of two-word instructions from chip RAM, one word per
// even DMA slot that the slot schedule offers it, and writes custom registers at chosen beam positions.
//
//	MOVE  first word bit 0 = 0: register = first & 0x1FE; second word: the value written
//	WAIT  first word: vertical position (15..8), horizontal position (7..1), bit 0 = 1
//	      second word: BFD (15), vertical enables (14..8), horizontal enables (7..1), bit 0 = 0
//	SKIP  as WAIT with second word bit 0 = 1: the next MOVE is dropped if the beam has reached the position
//
// A beam position is (line << 8) | slot, cut to 16 bits; a comparison masks both sides with the enables,
// always including bit 15. Until BFD is set, a WAIT also holds while the Blitter is busy and a SKIP never
// skips then.
//
// MOVEs to 0x000..0x00E stop the Copper, and so do MOVEs to 0x010..0x01E unless COPCON bit 0 (the danger
// bit) is set. Everything from 0x020 up, the Blitter's registers included, is always writable.
//
// It stops for good (until COPJMP1 or COPJMP2, or the start of the next frame, restarts it) when a slot
// finds Copper DMA off.

#include "machines/amiga/DMADevice.hpp"

#include <cstdint>
#include <limits>

namespace Amiga {

class Copper : public DMADevice<2, 0> {
public:
	enum class State : uint8_t { FetchFirstWord = 0, FetchSecondWord = 1, Waiting = 2, Stopped = 3 };

	using DMADevice::DMADevice;

	// The first even slot of this line in which the Copper has anything to do: the slots before it need
	// neither `advance_dma` nor `stop`. It is past the end of the line while the Copper is stopped or waits
	// for a later line, and at most the next slot while Copper DMA is off and the Copper not yet stopped.
	int attention_slot() const { return idle_until_; }

	// One even slot with Copper DMA on, from `attention_slot` on. True when the Copper took the slot for a
	// fetch; false when it left the bus alone (stopped, waiting, or in the slot in which its wait ends).
	// `position` and `blitter_status` are asked only when needed: the beam position (line << 8 | slot) and
	// the Blitter's DMACON bits.
	template <typename Position, typename BlitterStatus>
	bool advance_dma(Position &&position, BlitterStatus &&blitter_status) {
		switch(state_) {
		case State::FetchFirstWord:
			instruction_[0] = read_ram(address_++);
			state_ = State::FetchSecondWord;
			return true;
		case State::FetchSecondWord:
			perform_second_word(position(), blitter_status());
			return true;
		case State::Waiting:
			if(blitter_holds(blitter_status())) return false;
			if((position() & wait_mask_) >= wait_position_) {
				state_ = State::FetchFirstWord;
				idle_until_ = 0;
			}
			return false;
		default:
			return false;
		}
	}

	// COPCON.
	void set_control(uint16_t value) { control_ = value; }
	// COPJMP1 (list 0) and COPJMP2 (list 1); also the restart at every frame start, with list 0.
	void jump(int list) {
		address_ = pointers_[size_t(list)];
		state_ = State::FetchFirstWord;
		idle_until_ = 0;
	}
	// What a slot does to the Copper when it finds Copper DMA off.
	void stop() {
		state_ = State::Stopped;
		idle_until_ = Never;
	}
	// DMAEN and COPEN both set. While they are not, the next even slot stops a Copper that is not stopped
	// already, whatever it was waiting for.
	void set_dma_enabled(bool enabled) {
		dma_enabled_ = enabled;
		if(!enabled && state_ != State::Stopped) idle_until_ = 0;
	}
	bool dma_enabled() const { return dma_enabled_; }
	// The start of line `line`: a wait's first possible end in it is worked out again.
	void begin_line(int line) {
		if(state_ == State::Waiting && dma_enabled_) forecast_wait(line);
	}

	// MARK: - Inspection.
	State state() const { return state_; }
	uint32_t address() const { return address_; }
	uint16_t control() const { return control_; }

private:
	static constexpr int Never = std::numeric_limits<int>::max();
	static constexpr uint16_t BlitterBusy = 0x4000;
	static constexpr uint16_t BlitterFinishedDisable = 0x8000;

	bool blitter_holds(uint16_t blitter_status) const {
		return (blitter_status & BlitterBusy) && !(instruction_[1] & BlitterFinishedDisable);
	}
	void perform_second_word(uint16_t position, uint16_t blitter_status);
	// Sets `idle_until_` for the current wait on line `line`: the first slot in which the comparison could
	// hold, past the line's end if none can; 0 when that cannot be told cheaply. Whether the Blitter holds
	// the wait does not matter: before that slot the wait goes on either way.
	void forecast_wait(int line);

	uint32_t address_ = 0;
	uint16_t control_ = 0;
	State state_ = State::Stopped;
	bool dma_enabled_ = false;
	uint16_t instruction_[2]{};
	bool skip_next_ = false;

	// The current WAIT's comparison: the position masked with its enables, and the mask.
	uint16_t wait_mask_ = 0, wait_position_ = 0;
	int idle_until_ = Never; // the first slot that needs the Copper: attention_slot
};

} // namespace Amiga
