#pragma once

// Paula's four audio channels. Each plays signed 8-bit samples, two to a word, one byte per period of
// colour clocks, from chip RAM by DMA (slot 15 + 2c for channel c) or from words the processor writes to
// AUDxDAT. Volume is pulse-width modulation: within each 64-clock cycle a channel sounds for as many
// clocks as its volume. A channel may instead modulate the next one's period or volume with its words,
// and is then silent itself.
//
// The unit steps all four channels every colour clock and pushes one stereo pair per clock into its
// speaker: channels 0 and 3 on the left, 1 and 2 on the right, as Paula's two outputs are wired. Filtering and
// resampling happen on the speaker's own worker thread.
//
// Interrupts: a channel asks for its interrupt when it takes a word it can be given the next one for: at
// the first word of a DMA start, at the word start after a block's length has run out, and at every word
// start of direct playback. A word start plays the buffer's high byte from before the reload, so a word's
// low byte sounds before its high byte, one word behind.

#include "machines/amiga/DMADevice.hpp"
#include "outputs/speaker/PushLowpass.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Amiga {

class Audio : public DMADevice<4, 0> {
public:
	static constexpr float InputRate = 7'093'790.0f * 0.5f; // one stereo pair per colour clock
	static constexpr float CutOff = 7000.0f;

	Audio(Chipset &chipset, uint16_t *ram, uint32_t ram_mask)
	    : DMADevice(chipset, ram, ram_mask), speaker_(InputRate, CutOff), samples_(speaker_.buffer_size()) {
		handed_over_.reserve(samples_.size());
		// Paula's samples are signed, but a channel holds its last byte when it stops and a sample may sit
		// to one side of zero. Each output leaves through a capacitor that takes any such offset away, its
		// corner below anything heard as a tone.
		speaker_.speaker().set_output_coupling(10.0f);
	}

	enum class State : uint8_t { Idle = 0, DMAStart = 1, DMASecond = 2, HighByte = 3, LowByte = 4 };

	struct Channel {
		uint16_t data = 0;
		bool wants_data = false;
		uint16_t buffer = 0;
		bool restart_pointer = false;
		uint32_t pointer = 0;
		uint16_t length = 0, length_counter = 0;
		uint16_t period = 0, period_counter = 0;
		bool attach_period = false, attach_volume = false;
		uint8_t volume = 0, latched_volume = 0;
		bool dma_enabled = false;
		bool interrupt_requested = false;
		bool block_finished = false;
		State state = State::Idle;
		int8_t sample = 0;
		uint8_t pwm_counter = 0;
		bool gate = false;

		void recompute_gate() { gate = latched_volume && !attach_period && !attach_volume; }
		// One colour clock; true when the channel's interrupt is due.
		VYBRM_HOT_INLINE bool step(Channel *next);

		// How many coming clocks `step` would spend only counting: no change of state, byte, gate or
		// interrupt. Large when nothing is due at all.
		int64_t quiet_clocks() const {
			constexpr int64_t Always = int64_t(1) << 40;
			int64_t quiet;
			switch(state) {
			case State::Idle:
				quiet = !dma_enabled && (wants_data || interrupt_requested) ? Always : 0;
				break;
			case State::DMAStart:
			case State::DMASecond:
				quiet = dma_enabled && wants_data ? Always : 0;
				break;
			default:
				quiet = uint16_t(period_counter - 1);
				break;
			}

			// The gate: it drops when the counter meets a volume below 64, and takes its value anew as the
			// counter wraps; a gate already at that value, off or with nothing to drop at, never moves.
			const bool wrap_gate = latched_volume && !attach_period && !attach_volume;
			if(gate && latched_volume > pwm_counter && latched_volume < 64) {
				quiet = std::min<int64_t>(quiet, latched_volume - pwm_counter - 1);
			} else if(gate != wrap_gate || (wrap_gate && latched_volume < 64)) {
				quiet = std::min<int64_t>(quiet, 63 - pwm_counter);
			}
			return quiet;
		}

		// `clocks` clocks that `quiet_clocks` has found to be only counting.
		void skip(uint32_t clocks) {
			pwm_counter = uint8_t((pwm_counter + clocks) & 63);
			if(state == State::HighByte || state == State::LowByte) period_counter = uint16_t(period_counter - clocks);
		}

	private:
		void word_start();
		void modulate_volume(Channel *next) {
			if(attach_volume && next) next->volume = uint8_t(data);
		}
		void count_length();
		bool request();
	};

	// `clocks` colour clocks of all four channels and the mix, as many calls of the per-clock step would
	// run them. The chipset owes the unit one clock per slot and pays them whenever something could see or
	// change the channels (see `quiet`).
	//
	// Most clocks change nothing but counters: a byte plays for a whole period and the volume gate moves
	// at most twice in 64 clocks. Such a stretch is run at once, its constant output written as a block
	// and its counters moved on by its length; only the clocks on which something happens take the step.
	void run(int64_t clocks) {
		while(clocks) {
			if(quiet_) {
				const int64_t span = std::min(clocks, quiet_);
				emit(span);
				for(auto &channel : channels_)
					channel.skip(uint32_t(span));
				quiet_ -= span;
				clocks -= span;
				continue;
			}
			output();
			--clocks;
			quiet_ = quiet_clocks();
		}
	}

	// How many of the coming clocks are known to pass with no change of state beyond counters, no
	// interrupt and no change of output, and without filling the block for the speaker: so long as the
	// chipset owes no more than this, it need not pay its debt.
	int64_t quiet() const { return quiet_; }

	// One colour clock of all four channels and the mix.
	void output() {
		for(int c = 0; c < 4; ++c) {
			if(channels_[size_t(c)].step(c < 3 ? &channels_[size_t(c + 1)] : nullptr)) {
				post_interrupt(InterruptFlag(uint16_t(InterruptFlag::AudioChannel0) << c));
			}
		}
		samples_[sample_count_] = left();
		samples_[sample_count_ + 1] = right();
		sample_count_ += 2;
		if(sample_count_ == samples_.size()) hand_over();
	}

	// Channel `channel`'s DMA slot, offered while DMAEN and its AUDxEN are set; true when it took a word.
	bool advance_dma(int channel) {
		Channel &target = channels_[size_t(channel)];
		if(!target.wants_data) return false;
		if(target.restart_pointer) {
			target.pointer = pointers_[size_t(channel)];
			target.restart_pointer = false;
		}
		target.data = read_ram(target.pointer);
		target.wants_data = false;
		quiet_ = 0;
		// The word of a DMA start is fetched again for the second.
		if(target.state != State::DMAStart) ++target.pointer;
		return true;
	}

	void set_interrupt_requests(uint16_t requests) {
		// Called at every change of INTREQ, most of which leave the audio bits alone.
		const uint16_t audio_requests = requests & 0x0780;
		if(audio_requests == interrupt_requests_) return;
		interrupt_requests_ = audio_requests;
		for(int c = 0; c < 4; ++c)
			channels_[size_t(c)].interrupt_requested = requests & (0x80 << c);
		quiet_ = 0;
	}
	void set_channels_enabled(uint16_t dma_control) {
		for(int c = 0; c < 4; ++c)
			channels_[size_t(c)].dma_enabled = dma_control & (1 << c);
		quiet_ = 0;
	}
	void set_modulation(uint16_t adkcon) {
		for(int c = 0; c < 4; ++c) {
			channels_[size_t(c)].attach_volume = adkcon & (1 << c);
			channels_[size_t(c)].attach_period = adkcon & (0x10 << c);
		}
		quiet_ = 0;
	}

	void set_length(int channel, uint16_t value) {
		channels_[size_t(channel)].length = value;
		quiet_ = 0;
	}
	void set_period(int channel, uint16_t value) {
		channels_[size_t(channel)].period = value;
		quiet_ = 0;
	}
	void set_volume(int channel, uint16_t value) {
		channels_[size_t(channel)].volume = (value & 0x40) ? 64 : uint8_t(value & 0x3f);
		quiet_ = 0;
	}
	void set_data(int channel, uint16_t value) {
		Channel &target = channels_[size_t(channel)];
		target.data = value;
		target.wants_data = false;
		target.pwm_counter = 0;
		target.recompute_gate();
		quiet_ = 0;
	}

	Outputs::Speaker::PushLowpass<true> &speaker() { return speaker_.speaker(); }
	const Channel &channel(int index) const { return channels_[size_t(index)]; }

private:
	// The mix: channels 0 and 3 on the left, 1 and 2 on the right.
	int level(int c) const { return channels_[size_t(c)].gate ? int(channels_[size_t(c)].sample) : 0; }
	int16_t left() const { return int16_t((level(0) + level(3)) * 128); }
	int16_t right() const { return int16_t((level(1) + level(2)) * 128); }

	// `clocks` clocks of the present output, which stays as it is for all of them.
	void emit(int64_t clocks) {
		const int16_t l = left(), r = right();
		while(clocks) {
			const size_t room = (samples_.size() - sample_count_) >> 1;
			const size_t count = size_t(std::min<int64_t>(clocks, int64_t(room)));
			int16_t *const target = samples_.data() + sample_count_;
			// One pair written, then the written part copied onto what follows it, doubling each time.
			if(count) {
				target[0] = l;
				target[1] = r;
				size_t done = 1;
				while(done < count) {
					const size_t step = std::min(done, count - done);
					std::memcpy(target + 2 * done, target, step * 2 * sizeof(int16_t));
					done += step;
				}
			}
			sample_count_ += 2 * count;
			clocks -= int64_t(count);
			if(sample_count_ == samples_.size()) hand_over();
		}
	}

	// A whole block goes to the speaker's worker at once; the buffer's size is even.
	void hand_over() {
		handed_over_.assign(samples_.begin(), samples_.end());
		speaker_.push_swap(handed_over_);
		sample_count_ = 0;
	}

	int64_t quiet_clocks() const {
		int64_t quiet = int64_t((samples_.size() - sample_count_) >> 1) - 1;
		for(const auto &channel : channels_)
			quiet = std::min(quiet, channel.quiet_clocks());
		return std::max<int64_t>(quiet, 0);
	}

	std::array<Channel, 4> channels_{};
	Outputs::Speaker::AsyncPushLowpass<true> speaker_;
	std::vector<int16_t> samples_;     // the block being filled: left, right, left, ...
	std::vector<int16_t> handed_over_; // a full block on its way to the speaker
	size_t sample_count_ = 0;
	int64_t quiet_ = 0;
	uint16_t interrupt_requests_ = 0; // the audio bits of INTREQ last given
};

// MARK: - The channel's step.

inline void Audio::Channel::word_start() {
	state = State::HighByte;
	sample = int8_t(buffer >> 8);
	latched_volume = volume;
	pwm_counter = 0;
	recompute_gate();
	period_counter = period;
	buffer = data;
}

inline void Audio::Channel::count_length() {
	if(!dma_enabled || wants_data) return;
	if(!--length_counter) {
		length_counter = length;
		block_finished = true;
		restart_pointer = true;
	}
}

inline bool Audio::Channel::request() {
	if(!dma_enabled) return true;
	wants_data = true;
	const bool due = block_finished;
	block_finished = false;
	return due;
}

bool Audio::Channel::step(Channel *next) {
	if(++pwm_counter == 64) {
		pwm_counter = 0;
		recompute_gate();
	} else {
		gate = gate && pwm_counter != latched_volume;
	}

	switch(state) {
	case State::Idle:
		if(!wants_data && !dma_enabled && !interrupt_requested) {
			word_start();
			wants_data = true;
			modulate_volume(next);
			return true;
		}
		if(dma_enabled) {
			state = State::DMAStart;
			period_counter = period;
			wants_data = true;
			length_counter = length;
			restart_pointer = true;
		}
		return false;

	case State::DMAStart:
	case State::DMASecond:
		if(!dma_enabled) {
			state = State::Idle;
			return false;
		}
		if(wants_data) return false;
		if(state == State::DMAStart) {
			state = State::DMASecond;
			wants_data = true;
			if(length != 1) --length_counter;
			return true;
		}
		state = State::HighByte;
		sample = int8_t(buffer >> 8);
		return false;

	case State::HighByte:
		if(period_counter != 1) {
			--period_counter;
			return false;
		}
		state = State::LowByte;
		sample = int8_t(buffer);
		if(attach_period) {
			buffer = data;
			if(next) next->period = data;
			period_counter = period;
			return request();
		}
		period_counter = period;
		count_length();
		return false;

	case State::LowByte:
		if(--period_counter) return false;
		if(!dma_enabled && interrupt_requested) {
			state = State::Idle;
			block_finished = false;
			return false;
		}
		word_start();
		if(attach_volume) {
			modulate_volume(next);
			return request();
		}
		if(!attach_period) return request();
		count_length();
		return false;
	}
	return false;
}

} // namespace Amiga
