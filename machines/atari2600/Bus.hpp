#pragma once

#include "analyser/dynamic/ConfidenceCounter.hpp"
#include "components/6532/6532.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "machines/atari2600/TIA.hpp"
#include "machines/atari2600/TIASound.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "utility/ClockReceiver.hpp"

#include <array>
#include <cstdint>

namespace Atari2600 {

// The console's board, less the processor and the cartridge: the RIOT, the TIA's video and sound, and the
// two fire buttons, which the TIA reads. Cartridge<T> adds the processor and the cartridge's paging logic,
// and is the processor's bus handler; the machine holds it through this class.
//
// Time: one processor cycle is three colour clocks. The bus counts what it owes the TIA's video, its sound
// and the RIOT's timer, and hands each its time only when it must: the video before a register write or a
// collision read, the sound before an audio register write, the timer before a RIOT register access, and all
// of them when the machine flushes its output.
class Bus {
public:
	Bus() : speaker(tia_sound) {
		// The TIA's channels pull the output one way, by their volume while their waveform is high: silence is
		// zero and every tone sits above it. The sound leaves through a capacitor that takes that offset
		// away, its corner below anything heard as a tone.
		speaker.set_output_coupling(10.0f);
	}

	// Every sound job queued has run before the speaker and its queue go.
	virtual ~Bus() { audio_queue.lock_flush(); }

	Bus(const Bus &) = delete;
	Bus &operator=(const Bus &) = delete;

	virtual void run_for(Cycles cycles) = 0;
	// Adds what the last run says about the cartridge's paging scheme having been chosen well.
	virtual void report_confidence(Analyser::Dynamic::ConfidenceCounter &counter) = 0;
	virtual void set_reset_input(bool active) = 0;
	// Brings the video and sound up to date and wakes the sound's worker.
	virtual void flush() = 0;

	MOS::MOS6532 riot;
	TIA tia;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue;
	TIASound tia_sound{audio_queue};
	Outputs::Speaker::PullLowpass<TIASound> speaker;

	// What the TIA reads at INPT4 and INPT5: bit 7 clear while that joystick's fire button is down.
	std::array<uint8_t, 2> fire_inputs{0xff, 0xff};

protected:
	// Six colour clocks, two processor cycles, to a sample.
	void update_audio() {
		const int64_t samples = pending_audio_clocks_ / 6;
		pending_audio_clocks_ %= 6;
		if(samples) speaker.run_for(audio_queue, Cycles(samples));
	}

	// Before a write of the playfield, graphics, enables, reflections or delays the TIA may leave its drawing
	// owed.
	void update_video(bool drawing_write = false) {
		if(drawing_write) {
			tia.run_for_drawing_write(pending_video_clocks_);
		} else {
			tia.run_for(pending_video_clocks_);
		}
		pending_video_clocks_ = 0;
	}

	int64_t pending_audio_clocks_ = 0; // colour clocks
	int64_t pending_video_clocks_ = 0; // colour clocks
	int64_t pending_riot_cycles_ = 0;  // processor cycles
};

} // namespace Atari2600
