#pragma once

#include "outputs/display/ScanTarget.hpp"

#include <cstdint>
#include <vector>

// Hands out room for samples and forgets every scan: what a bench attaches to measure a video chip and the
// CRT without a renderer.
class SinkScanTarget : public Outputs::Display::ScanTarget {
public:
	void set_modals(Modals) override {}
	Scan *begin_scan() override { return &scan_; }
	void end_scan() override {}
	uint8_t *begin_data(size_t, size_t) override { return buffer_.data(); }
	void end_data(size_t) override {}
	void abandon_output() override {}
	void submit() override {}
	void announce(Event, bool, const Scan::EndPoint &, uint8_t) override {}
	void report_preferences(Delegate &) override {}

private:
	Scan scan_{};
	std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4096 * 4);
};
