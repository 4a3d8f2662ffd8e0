#pragma once

#include "components/SID/BiquadFilter.hpp"
#include "components/SID/Voice.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

// The MOS SID sound chip: three voices (Voice.hpp), one multimode resonant filter through which any voice
// may be routed, and a 4-bit master volume with the chip's DC bias. It makes one sample per chip cycle and
// is a mono sample source for a pull speaker.
//
// Threads. `write` runs on the emulation thread: it records the byte (write-only registers read back the
// last byte written to any register) and queues the register change on the machine's audio queue, where it
// takes effect in order with sample production. Samples are made on the queue's worker.
//
// Registers 27 and 28 read back voice 2's oscillator and envelope. Rather than wait for the worker to catch
// up, the chip keeps a bus-side copy of the three voices' oscillators and voice 2's envelope, which it
// brings up to the access's own time when read. For that it needs the time: the machine calls `run_for`
// on the emulation thread with every count of samples it asks the speaker for, before the access that
// follows. The copy is cheap to advance: without hard sync the oscillators move in closed form and the
// envelope a prescaler period at a time.
namespace MOS::SID {

class SID {
public:
	static constexpr bool is_stereo = false;
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;

	// The chip comes out of power-up resting on its mixer's DC level, silent at volume 0, rather than rising
	// to it through the output filter; the machine's output capacitor, charged to that level, then starts
	// at zero with no thump.
	explicit SID(Queue &audio_queue) : audio_queue_(audio_queue) { output_filter_.settle(float(mix(0, 0))); }

	// MARK: - Emulation thread.

	// Five address bits select the register.
	void write(int address, uint8_t value);
	// Registers 25 and 26 are the paddle inputs (not connected: 0), 27 and 28 voice 2's oscillator and
	// envelope at the current time; any other reads the last byte written to any register.
	uint8_t read(int address);
	// Samples handed to the speaker since the last call.
	void run_for(Cycles samples);

	// MARK: - Sample source, on the audio worker.

	void set_sample_volume_range(int16_t range) { volume_range_ = range; }
	bool is_zero_level() const { return false; }
	void get_samples(size_t count, int16_t *target) { run<Mode::Store>(count, target); }
	void mix_samples(size_t count, int16_t *target) { run<Mode::Mix>(count, target); }
	void skip_samples(size_t count) { run<Mode::Skip>(count, nullptr); }

	// For tests and diagnostics: the audio side's voices. Look only once the queue has been flushed.
	const std::array<Voice, 3> &audio_voices() const { return voices_; }

private:
	enum class Mode { Store, Mix, Skip };
	template <Mode mode> void run(size_t count, int16_t *target);
	void apply_write(int reg, uint8_t value);
	// The mixer: the voices' sum and the 4-bit volume, with constant terms that give a DC level which moves
	// with the volume.
	static constexpr int16_t mix(int voices, int volume) { return int16_t(((voices - 227) * volume - 88732) / 3); }
	void update_filter();

	// Brings the bus-side voices up to the time of the latest `run_for`.
	void catch_up();

	Queue &audio_queue_;

	// MARK: - Audio side.
	std::array<Voice, 3> voices_{};
	int16_t volume_range_ = 0;
	uint8_t volume_ = 0;
	DSP::BiquadFilter filter_;
	uint16_t filter_cutoff_ = 0;   // 11 bits
	uint8_t filter_resonance_ = 0; // 4 bits
	uint8_t filter_channels_ = 0;  // bit v routes voice v; bit 3, the external input, is not connected
	uint8_t filter_mode_ = 0;      // bit 0 low-pass, 1 band-pass, 2 high-pass
	bool voice3_off_ = false;      // leaves voice 2 out of the unfiltered mix
	// A fixed 15 kHz low-pass (Q 0.707) on the output, as the cookbook gives it at 1 MHz.
	DSP::BiquadFilter output_filter_{0.0020805509f, 0.0041611018f, 0.0020805509f, -1.8668747f, 0.87519687f};

	// MARK: - Bus side.
	uint8_t last_write_ = 0;
	std::array<uint8_t, 2> potentiometers_{};
	std::array<Voice, 3> bus_voices_{};
	uint64_t bus_time_ = 0;    // samples handed to the speaker
	uint64_t voices_time_ = 0; // the time bus_voices_ stand at
};

} // namespace MOS::SID
