#pragma once

// Dave, the Enterprise's sound and interrupt chip: three tone channels and a noise channel mixed into
// 6-bit stereo amplitudes, and the timers (one hertz, and 1 kHz, 50 Hz or a tone channel's square
// wave) that, with Nick's video interrupt, make up the machine's interrupt sources.

#include "concurrency/AsyncTaskQueue.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstddef>
#include <cstdint>

namespace Enterprise::Dave {

enum Interrupt : uint8_t {
	VariableFrequency = 0x02,
	OneHz = 0x08,
	Nick = 0x20,
};

// The sound half. Every change of state happens on the machine's audio queue: `write` only posts the
// register change there, in order with the speaker's requests for samples.
class Audio {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	explicit Audio(Queue &queue);

	// Registers 0-15 and 31 (the low five address bits); posted to the audio queue.
	void write(uint16_t address, uint8_t value);

	// Sample source for a stereo pull speaker; these run on the audio queue's worker.
	static constexpr bool is_stereo = true;
	void set_sample_volume_range(int16_t range) { volume_ = int16_t(range / 252); }
	void get_samples(size_t count, int16_t *target);
	void skip_samples(size_t count) { generate(count, nullptr); }

	// Applies a register write at once; for the worker (and tests that own the source outright).
	void apply(uint8_t reg, uint8_t value);

private:
	Queue &queue_;
	uint8_t hold_ = 0;
	uint8_t divider_ = 2;

	struct Channel {
		uint16_t reload = 0;
		bool high_pass = false, ring_modulate = false;
		int distortion = 0;
		uint8_t amplitude[2]{};
		bool sync = false;
		uint16_t count = 0;
		int output = 0; // Newest bit in bit 0, older ones above.
	} channels_[3];

	struct Noise {
		uint8_t amplitude[2]{};
		int clock_source = 0;
		int polynomial = 0;
		bool swap_7bit = false, low_pass = false, high_pass = false, ring_modulate = false;
		int quarter = 0;
		int output = 0;
		uint8_t final = 0;
	} noise_;

	bool direct_[2]{};
	int16_t volume_ = 0;

	uint8_t poly4_ = 0, poly5_ = 0, poly7_ = 0;
	uint16_t poly9_ = 0, poly11_ = 0, poly15_ = 0;
	uint32_t poly17_ = 0;
	// The noise polynomial's bit, then those of the 4-, 5- and 7-bit counters: indexed by distortion.
	uint8_t poly_bits_[4]{};

	void step();
	uint8_t step_long_counter();
	void generate(size_t count, int16_t *target);
	int level(int side) const;
};

// The timers. Counts in input ticks of 8 machine cycles; the register at 0xbf divides them by 2 or 3.
class TimedInterruptSource {
public:
	void write(uint16_t address, uint8_t value);
	void run_for(Cycles input_ticks);

	// The interrupts raised since the last call, then forgotten.
	uint8_t get_new_interrupts() {
		const uint8_t result = new_interrupts_;
		new_interrupts_ = 0;
		return result;
	}

	// Input ticks until an interrupt can next be raised.
	Cycles get_next_sequence_point() const;

	// Bit 2: the one-hertz square wave; bit 0: the variable-frequency one.
	uint8_t get_divider_state() const { return uint8_t(((one_second_ / 250'000) << 2) | wave_); }

private:
	int64_t divider_ = 2;
	int64_t carried_ = 0;
	uint8_t new_interrupts_ = 0;
	int32_t one_second_ = 0;
	int32_t rate_ = 0;
	uint8_t wave_ = 0;

	struct Channel {
		int32_t value = 0;
		int32_t reload = 0;
		bool sync = false;
		uint8_t level = 0;
	} channels_[2];

	void raise_variable();
};

} // namespace Enterprise::Dave
