#pragma once

// The 6-bit sound DAC as the speaker hears it. The level can change every few cycles (a program writing
// samples through the second PIA), so the emulation thread keeps each level with the number of cycles it
// was held, and hands those runs to the audio queue in batches (at a flush, or once many have gathered)
// rather than one closure per change. Played out on the audio side as held levels.

#include "concurrency/AsyncTaskQueue.hpp"
#include "outputs/speaker/HeldLevelSource.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace Thomson {

class SoundLevel : public Outputs::Speaker::HeldLevelSource<SoundLevel> {
public:
	using Queue = Concurrency::AsyncTaskQueue<false, true, void>;
	static constexpr bool is_stereo = false;
	static constexpr int16_t Maximum = 63;
	// Runs gathered before they are handed over without waiting for a flush.
	static constexpr size_t BatchLength = 4096;

	// Emulation thread: the level changes `at` cycles after the last hand-over. Returns true once enough
	// runs have gathered to be handed over.
	bool set_level(int16_t level, int64_t at) {
		if(level == level_) return false;
		if(at > recorded_) {
			pending_.push_back(Run{at - recorded_, level_});
			recorded_ = at;
		}
		level_ = level;
		return pending_.size() >= BatchLength;
	}

	// Emulation thread: gives the audio side the levels of the `cycles` cycles since the last hand-over,
	// to be followed by the speaker's request for those cycles.
	void hand_over(Queue &queue, int64_t cycles) {
		if(cycles > recorded_) pending_.push_back(Run{cycles - recorded_, level_});
		recorded_ = 0;
		if(pending_.empty()) return;
		queue.enqueue([this, runs = std::move(pending_)]() mutable { playing_.push_back(std::move(runs)); });
		pending_ = {};
		pending_.reserve(BatchLength + 1);
	}

	// Emulation thread: cycles since the last hand-over up to the latest change of level.
	int64_t recorded() const { return recorded_; }

	// Audio side.
	void set_sample_volume_range(int16_t range) { volume_range_ = range; }

private:
	friend Outputs::Speaker::HeldLevelSource<SoundLevel>;

	struct Run {
		int64_t length;
		int16_t level;
	};

	// Audio side: emits `count` samples from the runs handed over; past their end, the last level.
	template <typename Emit> void run(size_t count, Emit emit) {
		while(count) {
			if(playing_.empty()) {
				emit(scaled(last_level_), count);
				return;
			}
			auto &batch = playing_.front();
			Run &front = batch[position_];
			last_level_ = front.level;
			const size_t length = size_t(std::min<int64_t>(front.length, int64_t(count)));
			emit(scaled(front.level), length);
			count -= length;
			front.length -= int64_t(length);
			if(!front.length && ++position_ == batch.size()) {
				playing_.pop_front();
				position_ = 0;
			}
		}
	}
	int16_t scaled(int16_t level) const { return int16_t(int32_t(level) * int32_t(volume_range_) / Maximum); }

	// Emulation side.
	std::vector<Run> pending_;
	int64_t recorded_ = 0;
	int16_t level_ = 0;

	// Audio side.
	std::deque<std::vector<Run>> playing_;
	size_t position_ = 0;
	int16_t last_level_ = 0;
	int16_t volume_range_ = 0;
};

} // namespace Thomson
