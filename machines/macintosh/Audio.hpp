#pragma once

#include "machines/macintosh/Video.hpp"
#include "outputs/speaker/PushLowpass.hpp"
#include "utility/ClockReceiver.hpp"

#include <cstdint>

namespace Apple::Macintosh {

// The 400K drive's spindle speed comes from the low six bits of each sound-buffer word, a pulse width
// that the ROM computes per track. Twenty words are averaged into one speed.
class DriveSpeedAccumulator {
public:
	struct Delegate {
		virtual void set_drive_speed(DriveSpeedAccumulator *, float revolutions_per_minute) = 0;

	protected:
		~Delegate() = default;
	};

	void add_sample(uint8_t value);
	void set_delegate(Delegate *delegate) { delegate_ = delegate; }

private:
	int sample_count_ = 0;
	int sample_total_ = 0;
	Delegate *delegate_ = nullptr;
};

// The Macintosh has no sound chip: at the end of every video line one word of a sound buffer near the
// top of RAM is read, its high byte the level of an eight-bit output (scaled by a 3-bit volume and an
// enable from the VIA) and its low byte the drive-speed pulse width. Samples go out at one per eight
// half-cycles, in bulk whenever the level, volume or enable changes or a millisecond has gathered.
class Audio {
public:
	Audio(int clock_rate, const Video &video, DriveSpeedAccumulator &accumulator);

	void set_ram(const uint16_t *ram, uint32_t word_mask) {
		ram_ = ram;
		ram_word_mask_ = word_mask;
	}

	void run_for(HalfCycles duration) {
		auto remaining = duration.as_integral();
		while(remaining > 0) {
			const auto step = std::min<int64_t>(Video::LineLength - column_, remaining);
			subcycles_since_emit_ += step;
			column_ += uint32_t(step);
			if(column_ == Video::LineLength) end_line();
			if(subcycles_since_emit_ >= 16384) emit_pending_samples();
			remaining -= step;
		}
	}

	void set_use_alternate_buffer(bool alternate) { use_alternate_buffer_ = alternate; }
	void set_volume(int volume);
	void set_enabled(bool enabled);
	void flush() { speaker_.push_swap(speaker_.fill_buffer()); }

	Outputs::Speaker::Speaker *get_speaker() { return &speaker_.speaker(); }

	// For tests: the level of the word fetched last, and the multiplier applied to it.
	uint8_t sample_level() const { return sample_level_; }
	int volume_multiplier() const { return volume_multiplier_; }

private:
	void end_line();
	void emit_pending_samples();

	Outputs::Speaker::AsyncPushLowpass<false> speaker_;
	int64_t subcycles_since_emit_ = 0;
	int64_t sample_index_ = 0;
	bool use_alternate_buffer_ = false;
	uint32_t column_ = 0;
	uint32_t line_ = 0;
	const uint16_t *ram_ = nullptr;
	uint32_t ram_word_mask_ = 0;
	DriveSpeedAccumulator &drive_speed_accumulator_;
	int volume_ = 0;
	bool enabled_ = false;
	int volume_multiplier_ = 0;
	uint8_t sample_level_ = 0;
};

} // namespace Apple::Macintosh
