#pragma once

// A scan target that hands everything a machine draws to two scan targets alike, so that two renderers can
// be shown the same output and their pictures compared. Each target takes what it has room for: a scan or
// a run of samples that one of them refuses still reaches the other.

#include "outputs/display/ScanTarget.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

class TwoScanTargets final : public Outputs::Display::ScanTarget {
public:
	TwoScanTargets(ScanTarget &first, ScanTarget &second) : targets_{&first, &second} {}

	void set_modals(Modals modals) override {
		sample_size_ = std::max<size_t>(Outputs::Display::size_for_data_type(modals.input_data_type), 1);
		for(auto *target : targets_)
			target->set_modals(modals);
	}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {
		for(auto *target : targets_) {
			if(Scan *const scan = target->begin_scan()) {
				*scan = scan_;
				target->end_scan();
			}
		}
	}
	uint8_t *begin_data(size_t length, size_t alignment) override {
		for(size_t c = 0; c < 2; c++)
			data_[c] = targets_[c]->begin_data(length, alignment);
		return data_[0] ? data_[0] : data_[1];
	}
	void end_data(size_t length) override {
		if(data_[0] && data_[1]) memcpy(data_[1], data_[0], length * sample_size_);
		for(auto *target : targets_)
			target->end_data(length);
	}
	void abandon_output() override {
		for(auto *target : targets_)
			target->abandon_output();
	}
	void submit() override {
		for(auto *target : targets_)
			target->submit();
	}
	void announce(Event event, bool visible, const Scan::EndPoint &location, uint8_t amplitude) override {
		for(auto *target : targets_)
			target->announce(event, visible, location, amplitude);
	}
	void report_preferences(Delegate &delegate) override { targets_[0]->report_preferences(delegate); }

private:
	std::array<ScanTarget *, 2> targets_;
	std::array<uint8_t *, 2> data_{};
	Scan scan_{};
	size_t sample_size_ = 1;
};
