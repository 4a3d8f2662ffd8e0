#pragma once

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/HeldLevelSource.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// Konami's SCC, the wave-table sound chip of its MSX cartridges: five channels that each step through
// a 32-byte signed waveform at their own rate, with a 4-bit amplitude and an enable bit per channel.
// Channels 3 and 4 share one waveform.
//
// Konami documents a channel's pitch as clock / (32 × (P + 1)) for a 12-bit period P: the waveform
// moves on by one byte every P + 1 cycles of the 3.58 MHz clock. The MSX runs its speaker at half that
// clock, so one input sample here is two chip cycles.
//
// Port contract: `write` and `read` take the address as the cartridge decodes it and look only at its
// low byte; they run on the emulation thread. Reads see the bus-side copy of the waveform memory;
// every write is also queued on the machine's audio queue, where it reaches the generators in order
// with the speaker's requests. Registers read back nothing.
namespace Konami {

class SCC : public Outputs::Speaker::HeldLevelSource<SCC> {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	static constexpr bool is_stereo = false;
	// Chip cycles per input sample: the MSX feeds its speaker at 1789772.5 Hz.
	static constexpr int cycles_per_sample = 2;

	explicit SCC(Queue &task_queue) : task_queue_(task_queue) {}

	// MARK: - Bus, on the emulation thread.

	// Low byte 0x00–0x7f: waveform memory, wave (address / 32), signed; 0x80–0x89: channel periods, low
	// byte then high nibble; 0x8a–0x8e: amplitudes; 0x8f: channel enables; 0x90–0xff: nothing.
	void write(uint16_t address, uint8_t value);
	// The waveform memory, or 0xff for the register half.
	uint8_t read(uint16_t address) const { return (address & 0x80) ? 0xff : ram_[address & 0x7f]; }

	// MARK: - Sample source, on the audio worker.

	void set_sample_volume_range(int16_t range) {
		master_volume_ = range;
		evaluate_output();
	}

	// A silent chip stores zeros and, like mix_samples and skip_samples from the base, leaves its
	// generators where they stand.
	void get_samples(size_t count, int16_t *target) {
		if(is_zero_level()) {
			std::fill_n(target, count, int16_t(0));
			return;
		}
		HeldLevelSource::get_samples(count, target);
	}

	// True while every channel is disabled. The generators then stand still.
	bool is_zero_level() const { return !(channel_enable_ & 0x1f); }

private:
	friend Outputs::Speaker::HeldLevelSource<SCC>;

	void apply(int address, uint8_t value);
	void evaluate_output();

	// Emits runs of one level: as many whole samples as pass before any channel's next waveform byte,
	// then a sample in which one or more move on.
	template <typename Emit> void run(size_t count, Emit emit) {
		if(is_zero_level()) return;
		while(count) {
			int quiet = channels_[0].counter;
			for(const auto &channel : channels_)
				quiet = std::min(quiet, channel.counter);
			const size_t unchanged = std::min(size_t(quiet / cycles_per_sample), count);
			if(unchanged) {
				for(auto &channel : channels_)
					channel.counter -= int(unchanged) * cycles_per_sample;
				emit(output_level_, unchanged);
				count -= unchanged;
				continue;
			}

			for(auto &channel : channels_) {
				for(int cycle = 0; cycle < cycles_per_sample; cycle++) {
					if(channel.counter) {
						--channel.counter;
					} else {
						channel.offset = (channel.offset + 1) & 31;
						channel.counter = channel.period;
					}
				}
			}
			evaluate_output();
			emit(output_level_, 1);
			--count;
		}
	}

	Queue &task_queue_;

	// MARK: - Audio side.
	int master_volume_ = 0;
	int16_t output_level_ = 0;

	struct Channel {
		int period = 0;    // 12 bits
		int amplitude = 0; // 4 bits
		int counter = 0;   // chip cycles until the next waveform byte, less one
		int offset = 0;    // 0 to 31: the current waveform byte
	};
	std::array<Channel, 5> channels_{};
	std::array<std::array<int8_t, 32>, 4> waves_{}; // channel n plays wave n; channel 4 plays wave 3
	uint8_t channel_enable_ = 0;

	// MARK: - Bus side.
	std::array<uint8_t, 128> ram_{};
};

} // namespace Konami
