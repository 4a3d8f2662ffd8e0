#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/HeldLevelSource.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The Texas Instruments SN76489 family of programmable sound generators: three square-wave tone
// channels and one noise channel, each behind a 4-bit attenuator, programmed by single-byte writes.
//
// The chip divides its input clock by 16 before its counters, so a tone of period N sounds at
// clock / (32 × N) and the noise shift register moves at clock / 512, / 1024 or / 2048, or at tone 2's
// rate. Machines run the speaker at the chip clock divided by an additional divider of their own (the
// ColecoVision 2, the BBC Micro 4), so one generator step is 16 / that many input samples.
//
// Port contract: `write` is the only bus-side operation; it runs on the emulation thread and only
// queues the byte on the machine's audio queue, where it reaches the generators in order with the
// speaker's requests for samples. Everything else runs on the queue's worker.
namespace TI {

class SN76489 : public Outputs::Speaker::HeldLevelSource<SN76489> {
public:
	enum class Personality {
		// 15-bit noise register, white noise tapped at bits 0 and 1.
		SN76489 = 0,
		// As the SN76489, with no prescaler but a divide-by-two.
		SN76494 = 1,
		// The Sega Master System's integrated copy: 16-bit noise register tapped at bits 0 and 3.
		SMS = 2,
	};
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	static constexpr bool is_stereo = false;

	// Any personality value but those above acts as the SN76489. A divider that would leave fewer than
	// one input sample per generator step is taken as leaving one.
	SN76489(Personality personality, Queue &task_queue, int additional_divider = 1);

	// MARK: - Bus, on the emulation thread.

	// A latch byte (bit 7 set) or a data byte for the register named by the last latch.
	void write(uint8_t value);

	// MARK: - Sample source, on the audio worker.

	// Rebuilds the attenuation table, 2 dB a step with one channel at full volume reaching range / 4.
	void set_sample_volume_range(int16_t range);

	// get_samples, mix_samples and skip_samples come from the base.

	// True when every channel is fully attenuated, whatever the generators are doing.
	bool is_zero_level() const {
		return channels_[0].volume == 15 && channels_[1].volume == 15 && channels_[2].volume == 15 &&
		       channels_[3].volume == 15;
	}

private:
	friend Outputs::Speaker::HeldLevelSource<SN76489>;

	void apply(uint8_t value);
	void evaluate_output();

	// Emits the current level for whatever remains of a step begun in an earlier call, then one step
	// per `master_divider_` samples; `emit` receives runs of a single level.
	template <typename Emit> void run(size_t count, Emit emit) {
		const size_t divider = size_t(master_divider_);
		size_t phase = size_t(master_divider_phase_);
		if(phase && count) {
			const size_t length = std::min(divider - phase, count);
			emit(output_volume_, length);
			count -= length;
			phase = (phase + length) % divider;
		}
		while(count) {
			step();
			const size_t length = std::min(divider, count);
			emit(output_volume_, length);
			count -= length;
			phase = length % divider;
		}
		master_divider_phase_ = int(phase);
	}

	// One generator step: the three tone counters, the noise counter and shift register, the output.
	void step() {
		bool channel2_rose = false;
		for(size_t c = 0; c < 3; c++) {
			auto &channel = channels_[c];
			if(channel.counter) {
				--channel.counter;
			} else {
				channel.level ^= 1;
				channel.counter = reload(channel.divider);
				if(c == 2) channel2_rose = channel.level;
			}
		}

		// The noise counter drives a flip-flop, and the shift register moves on that flip-flop's rising
		// edge: one shift per two counter periods, or per cycle of tone 2.
		auto &noise = channels_[3];
		bool shift = false;
		if(noise.divider == tone2_noise_divider) {
			shift = channel2_rose;
		} else if(noise.counter) {
			--noise.counter;
		} else {
			noise.counter = reload(noise.divider);
			noise_flip_flop_ ^= 1;
			shift = noise_flip_flop_;
		}
		if(shift) {
			const int bit0 = noise_shift_register_ & 1;
			int feedback = bit0;
			if(noise_mode_ == 2) feedback ^= (noise_shift_register_ >> 1) & 1;
			if(noise_mode_ == 3) feedback ^= (noise_shift_register_ >> 3) & 1;
			noise.level = bit0;
			noise_shift_register_ =
			    uint16_t((noise_shift_register_ >> 1) | (feedback << (sixteen_bit_noise_ ? 15 : 14)));
		}

		evaluate_output();
	}

	// A counter reloaded with this fires every `period` steps; the datasheet's clock / (32 × N) is a
	// flip every N steps of 16 clock cycles. A period of 0 behaves as 1.
	static uint16_t reload(uint16_t period) { return uint16_t(period ? period - 1 : 0); }

	// The noise channel's divider when the noise follows tone 2.
	static constexpr uint16_t tone2_noise_divider = 0xffff;

	struct Channel {
		uint16_t divider = 0; // tone period, 10 bits; for noise 16, 32, 64 or `tone2_noise_divider`
		uint8_t volume = 15;  // attenuation, 2 dB a step; 15 is off
		uint16_t counter = 0;
		int level = 0; // 0 or 1; for noise, the last bit shifted out
	};

	// MARK: - Output.
	int master_divider_phase_ = 0; // samples of the current step already produced
	int master_divider_ = 16;      // input samples per generator step
	int16_t output_volume_ = 0;
	std::array<int, 16> volumes_{}; // amplitude of each attenuation; entry 15 is 0

	Queue &task_queue_;

	// MARK: - Generators.
	std::array<Channel, 4> channels_{}; // tone 0, 1, 2, then noise
	int noise_mode_ = 0;                // 0, 1 periodic; 2 white tapped at bit 1; 3 white tapped at bit 3
	uint16_t noise_shift_register_ = 0;
	int noise_flip_flop_ = 0;
	int latch_ = 0; // the last byte written with bit 7 set
	bool sixteen_bit_noise_ = false;
};

} // namespace TI
