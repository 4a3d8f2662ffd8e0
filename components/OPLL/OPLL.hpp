#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/HeldLevelSource.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The Yamaha YM2413 (OPLL): nine two-operator FM channels playing fifteen built-in instruments or one
// user-defined instrument, or six channels plus five rhythm voices (bass drum, snare drum, tom-tom, top
// cymbal and hi-hat).
//
// Operators are numbered 0 to 17: operator n (0 to 8) is the carrier of channel n and operator n + 9
// its modulator. Every operator has a phase generator, an envelope generator and a key-scale level;
// six more envelope generators serve the rhythm voices.
//
// The chip computes one update per 72 cycles of its clock and presents it as 18 time-multiplexed
// slots of four cycles each; machines run the speaker at the clock divided by the audio divider, so
// a slot is 4 / divider input samples. Synthesis is in Synthesis.cpp.
//
// Port contract: `write_register` (and the address latch that machines use for it) is the only
// bus-side operation; it runs on the emulation thread and only queues the write on the machine's
// audio queue, where it reaches the synthesiser in order with the speaker's requests. No register
// reads back. Everything else runs on the queue's worker; `set_sample_volume_range` may be called from
// any thread.
namespace Yamaha::OPL {

class OPLL : public Outputs::Speaker::HeldLevelSource<OPLL> {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	static constexpr bool is_stereo = false;
	// One channel sounds in one slot of eighteen, so a mix gives this chip a double share of its range.
	static constexpr double volume_weight = 2.0;

	// `audio_divider` is 1, 2 or 4 (any other value acts as 1); `alternative_patch_set` selects the
	// second built-in instrument set. The rhythm noise is seeded from Storage::RandomSource.
	OPLL(Queue &task_queue, int audio_divider = 1, bool alternative_patch_set = false);

	// MARK: - Bus, on the emulation thread.

	// The register address that a machine's address port latches for the next data write.
	void set_address_latch(uint8_t address) { address_latch_ = address; }
	uint8_t get_address_latch() const { return address_latch_; }

	// Queues a register write. Addresses outside the register map are ignored.
	void write_register(uint8_t address, uint8_t value);

	// MARK: - Sample source, on the audio worker.

	void set_sample_volume_range(int16_t range) { total_volume_.store(range, std::memory_order_relaxed); }

	// With a null target the samples are skipped. mix_samples and skip_samples come from the base.
	void get_samples(size_t count, int16_t *target) {
		if(target) {
			HeldLevelSource::get_samples(count, target);
		} else {
			skip_samples(count);
		}
	}

private:
	friend Outputs::Speaker::HeldLevelSource<OPLL>;

	// MARK: - Records.

	struct PhaseGenerator {
		uint32_t phase = 0; // the 10-bit wave index is taken from bit 10 up; wraps
		int multiple = 0;   // twice the frequency multiplier
		int period = 0;     // the channel's F-number, 9 bits
		int octave = 0;     // the channel's block, 3 bits
		int enable_vibrato = 0;

		void update(int vibrato_position);
	};

	struct EnvelopeGenerator {
		enum class Phase { Attack, Decay, Sustain, Release, Damp };
		// What the end of a key-on damp restarts.
		enum class Restart {
			None,
			Channel,  // keys on the channel's modulator; both operators' phases to 0
			BassDrum, // keys on the bass-drum modulator; operators 6 and 15 to phase 0
			TomTom,   // operator 17 to phase 0
		};

		Phase phase = Phase::Release;
		int attenuation = 511;  // 0 loudest to 511 silent, 32 a halving
		int am_attenuation = 0; // tremolo attenuation of this update
		bool key_on = false;
		Restart restart = Restart::None;
		int restart_channel = 0;
		int key_scale_rate = 0; // block × 2 + F-number bit 8
		int key_scale_rate_shift = 0;
		int enable_am = 0;
		int attack_rate = 0, decay_rate = 0, release_rate = 0; // each the 4-bit rate × 4
		int sustain_level = 0;                                 // the 4-bit level × 16
		bool sustain = false;                                  // hold at the sustain level rather than release

		// One update; true when a damp has reached silence and the restart is due.
		bool update(uint32_t lfo_counter, int lfo_am);
	};

	struct KeyLevelScaling {
		int base = 0;
		int shift = 7;
		int level() const { return base >> shift; }
	};

	struct Channel {
		int octave = 0;
		int period = 0;     // F-number, 9 bits
		int instrument = 0; // in rhythm mode, channels 7 and 8: the hi-hat and tom-tom volumes
		int volume = 0;     // 3 dB a step; in rhythm mode, channels 6–8: bass drum, snare, cymbal
		int modulator_total_level = 0;
		int carrier_waveform = 0, modulator_waveform = 0; // 0 full sine, 1 half sine
		int carrier_key_rate_scaling = 0, modulator_key_rate_scaling = 0;
		int modulator_history_attenuation = 0; // the previous modulator output, as an attenuation …
		int modulator_history_sign = 0;        // … and a sign
		int feedback = 0;
		bool sustain_on = false;
	};

	enum RhythmGenerator { HiHat, TopCymbal, TomTom, SnareDrum, BassDrumCarrier, BassDrumModulator };

	// MARK: - Registers and instruments (OPLL.cpp).

	void apply_register(uint8_t address, uint8_t value);
	void set_rhythm_control(uint8_t value);
	const uint8_t *patch_for(int channel) const;
	void update_channel(int channel);
	void update_frequency(int channel);
	void update_sustain(int channel);
	void key_on(EnvelopeGenerator &generator);
	static void key_off(EnvelopeGenerator &generator);
	void restart(const EnvelopeGenerator &generator);

	// MARK: - Synthesis (Synthesis.cpp).

	void update();
	void update_envelope(EnvelopeGenerator &generator);
	int channel_output(int channel);
	void update_rhythm(int total_volume);
	void step_noise();

	template <typename Emit> void run(size_t count, Emit emit) {
		while(count) {
			if(!slot_ && !slot_phase_) update();
			const size_t length = std::min(size_t(slot_length_ - slot_phase_), count);
			emit(output_levels_[size_t(slot_)], length);
			count -= length;
			slot_phase_ += int(length);
			if(slot_phase_ == slot_length_) {
				slot_phase_ = 0;
				slot_ = slot_ == 17 ? 0 : slot_ + 1;
			}
		}
	}

	// MARK: - State.

	Queue &task_queue_;
	uint8_t address_latch_ = 0; // bus side

	int slot_length_ = 4; // input samples per slot: 4 / the audio divider
	int slot_ = 0;        // the slot of the next sample, 0 to 17, …
	int slot_phase_ = 0;  // … and its position within that slot
	std::atomic<int> total_volume_ = 0;
	std::array<int16_t, 18> output_levels_{};

	std::array<PhaseGenerator, 18> phase_generators_{};
	std::array<EnvelopeGenerator, 18> envelope_generators_{};
	std::array<KeyLevelScaling, 18> key_level_scaling_{};
	std::array<EnvelopeGenerator, 6> rhythm_envelope_generators_{};
	std::array<Channel, 9> channels_{};

	int lfo_am_ = 0;               // tremolo depth, 0 to 26
	int lfo_vibrato_position_ = 0; // 0 to 7
	uint32_t lfo_counter_ = 0;     // updates since construction

	int noise_bit_ = 0;
	uint32_t noise_register_ = 0;

	bool rhythm_mode_ = false;
	bool alternative_patch_set_ = false;
	std::array<uint8_t, 8> custom_instrument_{};
};

} // namespace Yamaha::OPL
