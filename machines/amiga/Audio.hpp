#pragma once

// Paula's four audio channels. Each plays signed 8-bit samples, two to a word, one byte per period of
// colour clocks, from chip RAM by DMA (slot 15 + 2c for channel c) or from words the processor writes to
// AUDxDAT. Volume is pulse-width modulation: within each 64-clock cycle a channel sounds for as many
// clocks as its volume. A channel may instead modulate the next one's period or volume with its words,
// and is then silent itself.
//
// The unit steps all four channels every colour clock and pushes one stereo pair per clock into its
// speaker: channels 1 and 2 on the left, 0 and 3 on the right. Filtering and resampling happen on the
// speaker's own worker thread.
//
// Interrupts: a channel asks for its interrupt when it takes a word it can be given the next one for: at
// the first word of a DMA start, at the word start after a block's length has run out, and at every word
// start of direct playback. A word start plays the buffer's high byte from before the reload, so a word's
// low byte sounds before its high byte, one word behind.

#include "machines/amiga/DMADevice.hpp"
#include "outputs/speaker/PushLowpass.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Amiga {

class Audio : public DMADevice<4, 0> {
public:
	static constexpr float InputRate = 7'093'790.0f * 0.5f; // one stereo pair per colour clock
	static constexpr float CutOff = 7000.0f;

	Audio(Chipset &chipset, uint16_t *ram, uint32_t ram_mask)
	    : DMADevice(chipset, ram, ram_mask), speaker_(InputRate, CutOff), samples_(speaker_.buffer_size()) {}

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
		[[gnu::always_inline]] inline bool step(Channel *next);

	private:
		void word_start();
		void modulate_volume(Channel *next) {
			if(attach_volume && next) next->volume = uint8_t(data);
		}
		void count_length();
		bool request();
	};

	// One colour clock of all four channels and the mix, first thing in every slot.
	void output() {
		for(int c = 0; c < 4; ++c) {
			if(channels_[size_t(c)].step(c < 3 ? &channels_[size_t(c + 1)] : nullptr)) {
				post_interrupt(InterruptFlag(uint16_t(InterruptFlag::AudioChannel0) << c));
			}
		}
		const auto level = [&](int c) { return channels_[size_t(c)].gate ? int(channels_[size_t(c)].sample) : 0; };
		samples_[sample_count_] = int16_t((level(1) + level(2)) * 128);
		samples_[sample_count_ + 1] = int16_t((level(0) + level(3)) * 128);
		sample_count_ += 2;
		// A whole block goes to the speaker's worker at once; the buffer's size is even.
		if(sample_count_ == samples_.size()) {
			speaker_.push_swap(samples_);
			samples_.resize(speaker_.buffer_size());
			sample_count_ = 0;
		}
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
		// The word of a DMA start is fetched again for the second.
		if(target.state != State::DMAStart) ++target.pointer;
		return true;
	}

	void set_interrupt_requests(uint16_t requests) {
		for(int c = 0; c < 4; ++c)
			channels_[size_t(c)].interrupt_requested = requests & (0x80 << c);
	}
	void set_channels_enabled(uint16_t dma_control) {
		for(int c = 0; c < 4; ++c)
			channels_[size_t(c)].dma_enabled = dma_control & (1 << c);
	}
	void set_modulation(uint16_t adkcon) {
		for(int c = 0; c < 4; ++c) {
			channels_[size_t(c)].attach_volume = adkcon & (1 << c);
			channels_[size_t(c)].attach_period = adkcon & (0x10 << c);
		}
	}

	void set_length(int channel, uint16_t value) { channels_[size_t(channel)].length = value; }
	void set_period(int channel, uint16_t value) { channels_[size_t(channel)].period = value; }
	void set_volume(int channel, uint16_t value) {
		channels_[size_t(channel)].volume = (value & 0x40) ? 64 : uint8_t(value & 0x3f);
	}
	void set_data(int channel, uint16_t value) {
		Channel &target = channels_[size_t(channel)];
		target.data = value;
		target.wants_data = false;
		target.pwm_counter = 0;
		target.recompute_gate();
	}

	Outputs::Speaker::PushLowpass<true> &speaker() { return speaker_.speaker(); }
	const Channel &channel(int index) const { return channels_[size_t(index)]; }

private:
	std::array<Channel, 4> channels_{};
	Outputs::Speaker::AsyncPushLowpass<true> speaker_;
	std::vector<int16_t> samples_; // the block being filled: left, right, left, ...
	size_t sample_count_ = 0;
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
