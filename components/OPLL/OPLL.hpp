#pragma once

#include "concurrency/AsyncTaskQueue.hpp"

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

class OPLL {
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

	// Stores `count` samples; with a null target the samples are skipped.
	void get_samples(size_t count, int16_t *target);
	// Adds `count` samples into the target.
	void mix_samples(size_t count, int16_t *target);
	void skip_samples(size_t count);

	// True, with a level of 0, while every voice that can be heard has been released or has decayed too
	// far to be heard, and the update in progress made only silence: nothing but a register write, which
	// arrives on the queue between two runs of the speaker, can make the chip heard again. The generators
	// go on running meanwhile (phases, feedback, the noise and the low-frequency oscillators), as the
	// chip's do.
	bool constant_level(int16_t &level) {
		level = 0;
		return is_silent();
	}

private:
	// MARK: - Records.

	// A phase generator's accumulator and increment are kept in `phases_` and `increments_`.
	struct PhaseGenerator {
		int multiple = 0; // twice the frequency multiplier
		int period = 0;   // the channel's F-number, 9 bits
		int octave = 0;   // the channel's block, 3 bits
		int enable_vibrato = 0;

		// What the accumulator adds in an update at `vibrato_position`, 0 to 7.
		uint32_t increment(int vibrato_position) const;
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
		int attenuation = 511; // 0 loudest to 511 silent, 32 a halving
		bool key_on = false;
		Restart restart = Restart::None;
		int restart_channel = 0;
		int key_scale_rate = 0; // block × 2 + F-number bit 8
		int key_scale_rate_shift = 0;
		int enable_am = 0;
		int attack_rate = 0, decay_rate = 0, release_rate = 0; // each the 4-bit rate × 4
		int sustain_level = 0;                                 // the 4-bit level × 16
		bool sustain = false;                                  // hold at the sustain level rather than release

		// The rate of the current phase with key scaling added, and when its steps fall: every
		// 2^step_shift updates, at counts where (count & step_mask) is 0. Kept by `refresh` rather than
		// worked out every update, as the phase and rates change only on a key, a register write or a
		// phase's end.
		int rate = 0;
		int step_shift = 13;
		uint32_t step_mask = 0x1fff;
		// An update can change the generator only at counts where (count & wake_mask) is 0: every update
		// in damp, an attack's, decay's or release's steps, and otherwise (sustaining, released to silence,
		// too slow a rate) only at the count's wrap to 0, where an update finds nothing to do.
		uint32_t wake_mask = 0xffff'ffff;

		void set_phase(Phase next) {
			phase = next;
			refresh();
		}
		// After any change of phase, rate, key scaling or sustain level, and a release's end.
		void refresh();

		// Too quiet to give anything, at `silent_attenuation` or more, and not to grow louder before a key
		// or a register write.
		bool is_inaudible(int silent_attenuation) const {
			return attenuation >= silent_attenuation && (phase == Phase::Release || phase == Phase::Sustain);
		}
		// Unchanging until a key or a register write: at rest, sustaining, or releasing at a rate that never
		// steps.
		bool is_frozen() const {
			return phase == Phase::Sustain || (phase == Phase::Release && (attenuation == 511 || rate < 4));
		}

		// One update; true when a damp has reached silence and the restart is due.
		bool update(uint32_t lfo_counter);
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
		int modulator_history = 0; // the previous modulator output, signed, as it is added to a phase
		// While the carrier is inaudible and there is no feedback, nothing reads the modulator's output, so
		// it is not made: modulator_history is then stale, and `settle_histories` makes it, from the state
		// the last update left, before any register write can change that state or wake the carrier.
		bool history_pending = false;
		int feedback = 0;
		bool sustain_on = false;
		// What the carrier and modulator add to their attenuations whatever the envelope and tremolo:
		// key-scale level plus 128 × volume, and key-scale level plus 32 × total level; and the carrier's
		// envelope attenuation from which, with its level added, it gives nothing.
		int carrier_level = 0, modulator_level = 0;
		int silent_attenuation = 384;
	};

	enum RhythmGenerator { HiHat, TopCymbal, TomTom, SnareDrum, BassDrumCarrier, BassDrumModulator };

	// MARK: - Registers and instruments (OPLL.cpp).

	void apply_register(uint8_t address, uint8_t value);
	void set_rhythm_control(uint8_t value);
	const uint8_t *patch_for(int channel) const;
	void update_channel(int channel);
	void update_frequency(int channel);
	void update_sustain(int channel);
	void update_levels(int channel);
	void key_on(EnvelopeGenerator &generator);
	static void key_off(EnvelopeGenerator &generator);
	void restart(const EnvelopeGenerator &generator);

	// MARK: - Synthesis (Synthesis.cpp).

	void update();
	void update_tremolo();
	void update_increments();
	void update_increment(size_t op) { increments_[op] = phase_generators_[op].increment(next_vibrato_position()); }
	void update_envelope(EnvelopeGenerator &generator);
	void step_envelopes();
	void settle_histories();
	// The rhythm voices' slots; answers their levels ORed together.
	int16_t update_rhythm(int total_volume);
	// The attenuation a rhythm voice's 4-bit volume adds: the bass drum's is channel 6's volume, the snare
	// drum's channel 7's and the top cymbal's channel 8's; the hi-hat's and tom-tom's are the instrument
	// nibbles of channels 7 and 8.
	int rhythm_volume(RhythmGenerator voice) const;
	void step_noise();
	bool is_silent() const;
	bool is_frozen() const;
	void skip_silent(size_t count);
	void run_silent_updates(size_t count);

	// The envelope attenuation from which a voice with `level` more attenuation gives nothing: 12 halvings
	// (3072 units) leave nothing of even the loudest wave.
	static int silent_attenuation(int level) { return (3072 - level + 7) >> 3; }

	// The vibrato position of the next update, for increments set between updates.
	int next_vibrato_position() const { return int(((lfo_counter_ + 1) >> 10) & 7); }

	// Runs `count` samples into `target`: stores them, adds them, or (with no target) only moves on.
	enum class Delivery { Store, Mix, Skip };
	template <Delivery delivery> void run(size_t count, int16_t *target);
	// Writes the update's slot values, each as many times over as the speaker's rate holds it: one
	// update's worth of samples.
	void expand(int16_t *target) const;

	// MARK: - State.

	Queue &task_queue_;
	uint8_t address_latch_ = 0; // bus side

	int slot_length_ = 4;    // input samples per slot: 4 / the audio divider
	int update_length_ = 72; // input samples per update
	int audio_offset_ = 0;   // the position of the next sample within its update; an update is due at 0
	std::atomic<int> total_volume_ = 0;
	// The update's eighteen slot values, then six that are always 0, so that they can be read eight at a
	// time.
	std::array<int16_t, 24> output_levels_{};
	// The update's samples, expanded from the slot values, while an update is being read in parts; an
	// update read whole is expanded straight into its target.
	std::array<int16_t, 72> samples_{};
	bool output_silent_ = true; // every one of them is 0

	std::array<PhaseGenerator, 18> phase_generators_{};
	// The phase generators' accumulators (the 10-bit wave index is taken from bit 10 up; they wrap) and
	// what each adds every update, set when the frequency, multiplier or vibrato position moves. Kept
	// apart from the rest, and two longer, adding nothing, so that all eighteen move on in five vector
	// additions of four.
	static constexpr size_t phase_lanes = 20;
	std::array<uint32_t, phase_lanes> phases_{};
	std::array<uint32_t, phase_lanes> increments_{};
	std::array<EnvelopeGenerator, 18> envelope_generators_{};
	std::array<KeyLevelScaling, 18> key_level_scaling_{};
	std::array<EnvelopeGenerator, 6> rhythm_envelope_generators_{};
	std::array<Channel, 9> channels_{};

	int lfo_am_ = 0;               // tremolo depth, 0 to 26
	int lfo_vibrato_position_ = 0; // 0 to 7
	uint32_t lfo_counter_ = 0;     // updates since construction
	// Updates until the next at which an envelope generator can change: 1 after a register write, which
	// may have changed any of them.
	uint64_t envelope_wait_ = 1;

	int noise_bit_ = 0;
	uint32_t noise_register_ = 0;

	bool rhythm_mode_ = false;
	bool alternative_patch_set_ = false;
	std::array<uint8_t, 8> custom_instrument_{};
};

} // namespace Yamaha::OPL
