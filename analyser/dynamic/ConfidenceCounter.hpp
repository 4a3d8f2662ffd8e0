#pragma once

#include "analyser/dynamic/ConfidenceSource.hpp"

#include <cstdint>

namespace Analyser::Dynamic {

// Keeps score of the events that fit a guess (say, a cartridge's paging scheme) and those that
// contradict it. Both counts start at one, so a new counter answers 0.5.
class ConfidenceCounter : public ConfidenceSource {
public:
	// hits / (hits + misses).
	float get_confidence() final { return float(hits_) / float(hits_ + misses_); }

	void add_hit() { ++hits_; }
	void add_miss() { ++misses_; }

	// Evidence that fits any guess: pulls a confidence above 0.5 back toward 0.5 and leaves a lower
	// one alone.
	void add_equivocal() {
		if(hits_ > misses_) {
			++hits_;
			++misses_;
		}
	}

private:
	int32_t hits_ = 1;
	int32_t misses_ = 1;
};

} // namespace Analyser::Dynamic
