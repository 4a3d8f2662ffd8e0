#pragma once

// The 128K's sound-chip ports, as seen from the processor: a register select and a data port. Until the
// AY-3-8910 itself is wired in, the registers are held here, read back at their real widths, and the
// chip contributes silence to the mix.

#include "concurrency/AsyncTaskQueue.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Sinclair::ZXSpectrum {

class SoundChip {
public:
	static constexpr bool is_stereo = false;

	explicit SoundChip(Concurrency::AsyncTaskQueue<false, true, void> &) {}

	void select(uint8_t reg) { selected_ = reg; }
	void write(uint8_t value) {
		if(selected_ < 16) registers_[selected_] = value & masks[selected_];
	}
	uint8_t read() const { return selected_ < 16 ? registers_[selected_] : 0xff; }
	uint8_t selected() const { return selected_; }

	// Audio side.
	void set_sample_volume_range(int16_t) {}
	void get_samples(size_t count, int16_t *target) const { std::fill_n(target, count, int16_t(0)); }
	void mix_samples(size_t, int16_t *) const {}
	void skip_samples(size_t) const {}
	bool is_zero_level() const { return true; }

private:
	// The datasheet's register widths: fine tone periods are 8 bits, coarse ones 4, noise and volumes 5.
	static constexpr std::array<uint8_t, 16> masks = {0xff, 0x0f, 0xff, 0x0f, 0xff, 0x0f, 0x1f, 0xff,
	                                                  0x1f, 0x1f, 0x1f, 0xff, 0xff, 0x0f, 0xff, 0xff};
	std::array<uint8_t, 16> registers_{};
	uint8_t selected_ = 0;
};

} // namespace Sinclair::ZXSpectrum
