#pragma once

// A scan target that keeps a video chip's pixel runs (data spans longer than one sample) as vectors of its
// samples: every run since it was made, and the runs of the last frame completed.

#include "outputs/display/ScanTarget.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace PixelRuns {

template <typename SampleT> class Capture : public Outputs::Display::ScanTarget {
public:
	using Run = std::vector<SampleT>;
	std::vector<Run> runs;  // every run, in order
	std::vector<Run> frame; // the runs of the last frame completed

	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t required, size_t) override {
		if(area_.size() < required * sizeof(SampleT)) area_.resize(required * sizeof(SampleT));
		return area_.data();
	}
	void end_data(size_t length) override {
		if(length <= 1) return;
		Run samples(length);
		std::memcpy(samples.data(), area_.data(), length * sizeof(SampleT));
		runs.push_back(samples);
		building_.push_back(std::move(samples));
	}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event event, bool, const Scan::EndPoint &, uint8_t) override {
		if(event != Event::BeginVerticalRetrace) return;
		if(!building_.empty()) frame = std::move(building_);
		building_.clear();
	}
	void report_preferences(Delegate &) override {}

private:
	std::vector<uint8_t> area_ = std::vector<uint8_t>(4096 * sizeof(SampleT));
	std::vector<Run> building_;
	Scan scan_{};
};

} // namespace PixelRuns
