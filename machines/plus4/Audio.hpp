#pragma once

// The sound half of the TED: two tone voices, the second of which can play noise instead, a common volume
// and a direct-level (D/A) mode.
//
// Each voice is a 10-bit counter that the TED steps once per 32 master ticks (voice 1 in the slot at phase
// 0, voice 2 at phase 16): it counts up from its reload value (frequency + 1) to 1023, toggles the voice's
// output flip-flop there and reloads at its next slot. The volume acts as a pulse width: a high voice gives
// full-amplitude samples only for the first volume - 1 ticks after its slot, so the speaker's low-pass filter
// turns the pulses into levels. D/A mode reloads both counters at every slot and holds the flip-flops and
// the noise register at 0, leaving an enabled voice high for its volume window: a direct level.
//
// One sample per master tick. Register writes are tasks on the audio queue, queued after the samples due
// before them, so each takes effect at the tick it was made.

#include "concurrency/AsyncTaskQueue.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Commodore::Plus4 {

constexpr uint8_t noise_step(uint8_t value) {
	if(value == 0xff) return 0;
	const int feedback = ~((value >> 7) ^ (value >> 5) ^ (value >> 4) ^ (value >> 3)) & 1;
	return uint8_t((value << 1) | feedback);
}

class Audio {
public:
	static constexpr bool is_stereo = false;
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

	explicit Audio(Queue &queue) : queue_(queue) {}

	// MARK: - Register writes, from the emulation thread.

	// 0xFF0E and 0xFF12 (voice 1), 0xFF0F and 0xFF10 (voice 2).
	template <int voice> void set_frequency_low(uint8_t value) {
		queue_.enqueue([this, value] { frequency_[voice] = (frequency_[voice] & 0x300) | value; });
	}
	template <int voice> void set_frequency_high(uint8_t value) {
		queue_.enqueue([this, value] { frequency_[voice] = (frequency_[voice] & 0xff) | ((value & 3) << 8); });
	}
	// 0xFF11.
	void set_control(uint8_t value) {
		queue_.enqueue([this, value] {
			volume_ = (value & 0x08) ? 8 : (value & 7);
			voice1_enable_ = value & 0x10;
			square2_enable_ = value & 0x20;
			noise_enable_ = (value & 0x40) && !(value & 0x20);
			digital_ = value & 0x80;
		});
	}

	// MARK: - The sample source, on the audio thread.

	void set_sample_volume_range(int16_t range) { amplitude_ = range; }

	void get_samples(size_t count, int16_t *target) {
		for(size_t index = 0; index < count; index++)
			target[index] = step() ? amplitude_ : 0;
	}
	void skip_samples(size_t count) {
		for(size_t index = 0; index < count; index++)
			step();
	}

	// Runs `ticks` master ticks and says in how many of them the output was high.
	int high_ticks(int ticks) {
		int high = 0;
		for(int tick = 0; tick < ticks; tick++)
			high += step();
		return high;
	}

	// As high_ticks(32) from the start of a slot (voice 1's at phase 0), worked out a half-slot at a time:
	// between the two voices' slots nothing changes but the ticks since each, and a voice is high for
	// the ticks of a run that are still within its volume window, so the high ticks of a run are the
	// longer of the two voices' windows within it.
	int high_ticks_in_slot() {
		if(phase_) return high_ticks(32);
		if(digital_) {
			flip_flop_[0] = flip_flop_[1] = 0;
			noise_ = 0;
		}
		// Ticks p in [first, last] at which `since + p` is still under the volume.
		const auto window = [this](int since, int first, int last) {
			return std::clamp(volume_ - since - first, 0, last - first + 1);
		};
		const auto voice2 = [this] { return (noise_enable_ && (noise_ & 1)) || (square2_enable_ && !flip_flop_[1]); };
		const bool voice1 = voice1_enable_ && !flip_flop_[0];

		// Phases 1 to 15.
		int high = std::max(voice1 ? window(since_slot_[0], 1, 15) : 0, voice2() ? window(since_slot_[1], 1, 15) : 0);

		// Voice 2's slot, then phases 16 to 31.
		if(!digital_ && counter_[1] != 1023) {
			counter_[1] = (counter_[1] + 1) & 0x3ff;
			if(counter_[1] == 1023) flip_flop_[1] ^= 1;
		} else {
			counter_[1] = (frequency_[1] + 1) & 0x3ff;
		}
		noise_ = digital_ ? 0 : next_noise(noise_);
		high += std::max(voice1 ? window(since_slot_[0], 16, 31) : 0, voice2() ? window(-15, 16, 31) : 0);

		// Voice 1's slot, at phase 0: voice 2 is 17 ticks past its own, beyond any volume.
		phase_ = 0;
		if(!digital_ && counter_[0] != 1023) {
			counter_[0] = (counter_[0] + 1) & 0x3ff;
			if(counter_[0] == 1023) flip_flop_[0] ^= 1;
		} else {
			counter_[0] = (frequency_[0] + 1) & 0x3ff;
		}
		since_slot_[0] = 1;
		since_slot_[1] = 17;
		return high + (voice1_enable_ && 1 < volume_ && !flip_flop_[0]);
	}

	// How many slots from now, this one included, are sure to come out as the one before did: none unless voice
	// 1's slot has just passed with neither D/A mode nor noise on, and then as many as pass before either
	// counter reaches 1023 (where it toggles, then reloads). Between those, nothing but the counters moves.
	int repeating_slots() const {
		if(phase_ || since_slot_[0] != 1 || since_slot_[1] != 17 || digital_ || noise_enable_) return 0;
		return std::max(0, 1022 - std::max(counter_[0], counter_[1]));
	}
	// Passes over `slots` of those, at most one fewer than repeating_slots() said.
	void skip_repeating_slots(int slots) {
		counter_[0] += slots;
		counter_[1] += slots;
		static constexpr auto next = [] {
			std::array<uint8_t, 256> table{};
			for(size_t value = 0; value < 256; value++)
				table[value] = noise_step(uint8_t(value));
			return table;
		}();
		for(int slot = 0; slot < slots; slot++)
			noise_ = next[noise_];
	}

	// One step of the noise register: an 8-bit shift register with XNOR feedback from bits 7, 5, 4 and 3,
	// which runs through 255 states from any start but 0xFF. All-ones is its only lock-up state and it is
	// never reached from the others; should a register somehow hold it, the step leaves it.
	static constexpr uint8_t next_noise(uint8_t value) { return noise_step(value); }

private:
	bool step() {
		phase_ = (phase_ + 1) & 31;
		if(phase_ == 16) {
			if(!digital_ && counter_[1] != 1023) {
				counter_[1] = (counter_[1] + 1) & 0x3ff;
				if(counter_[1] == 1023) flip_flop_[1] ^= 1;
			} else {
				counter_[1] = (frequency_[1] + 1) & 0x3ff;
			}
			noise_ = next_noise(noise_);
			since_slot_[1] = 0;
		}
		bool counted = false;
		if(phase_ == 0) {
			if(!digital_ && counter_[0] != 1023) {
				counter_[0] = (counter_[0] + 1) & 0x3ff;
				if(counter_[0] == 1023) flip_flop_[0] ^= 1;
				since_slot_[0] = 1;
				counted = true;
			} else {
				counter_[0] = (frequency_[0] + 1) & 0x3ff;
				since_slot_[0] = 0;
			}
		}
		if(!counted) {
			++since_slot_[0];
			if(digital_) {
				flip_flop_[0] = flip_flop_[1] = 0;
				noise_ = 0;
			}
		}
		++since_slot_[1];

		const bool voice1 = voice1_enable_ && since_slot_[0] < volume_ && !flip_flop_[0];
		const bool voice2 =
		    since_slot_[1] < volume_ && ((noise_enable_ && (noise_ & 1)) || (square2_enable_ && !flip_flop_[1]));
		return voice1 || voice2;
	}

	Queue &queue_;
	int16_t amplitude_ = 32767;
	int phase_ = 0;
	int frequency_[2]{}, counter_[2]{}, since_slot_[2]{}, flip_flop_[2]{};
	bool voice1_enable_ = false, square2_enable_ = false, noise_enable_ = false, digital_ = false;
	uint8_t noise_ = 0;
	int volume_ = 0;
};

// The TED's sound as the speaker takes it: one sample per slot of 32 master ticks, the mean level of
// the ticks in it. Both voices repeat their pulse pattern every slot, so the slot's mean is all the
// low-pass filter would have kept of them, and the filter then works at 1/32 of the master rate with a
// filter 1/32 as long. What is lost is when, within its slot, a register write takes effect: the machine
// hands over whole slots, so a write lands at the start of the slot it was made in.
class SlotAudio {
public:
	static constexpr bool is_stereo = false;
	static constexpr int TicksPerSample = 32;

	explicit SlotAudio(Audio &audio) : audio_(audio) {}

	void set_sample_volume_range(int16_t range) { amplitude_ = range; }
	void get_samples(size_t count, int16_t *target) {
		for(size_t index = 0; index < count;) {
			const int repeats = audio_.repeating_slots();
			const auto sample = int16_t(amplitude_ * audio_.high_ticks_in_slot() / TicksPerSample);
			target[index++] = sample;
			if(repeats > 1) {
				const size_t more = std::min(size_t(repeats - 1), count - index);
				std::fill_n(target + index, more, sample);
				audio_.skip_repeating_slots(int(more));
				index += more;
			}
		}
	}
	void skip_samples(size_t count) { audio_.skip_samples(count * TicksPerSample); }

private:
	Audio &audio_;
	int amplitude_ = 32767;
};

} // namespace Commodore::Plus4
