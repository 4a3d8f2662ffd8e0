/*
 * Stands in for a display while a test drives a producer through the scan target interface. Calls
 * append to public containers or overwrite public fields, which the test reads afterwards. The
 * test moves the clock by assigning it, and announcements copy its value as they arrive.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "outputs/display/ScanTarget.hpp"

// A scan target that keeps everything it is told, stamped with the producer's clock as the test last set it.
class RecordingScanTarget : public Outputs::Display::ScanTarget {
public:
	struct Announcement {
		Event event;
		bool is_visible;
		Scan::EndPoint location;
		uint8_t amplitude;
		int64_t time;
	};

	int64_t now = 0;
	bool grant_data = true;
	std::vector<Modals> modals;
	// A deque keeps its elements in place as more are appended, so pointers handed out by
	// begin_scan survive later scans.
	std::deque<Scan> scans;
	std::vector<Announcement> announcements;
	// Grants all return the start of this buffer, so a later one overwrites earlier samples.
	std::vector<uint8_t> data = std::vector<uint8_t>(4096 * 4);
	int submits = 0;
	size_t last_end_data = 0;

	void set_modals(Modals m) override { modals.push_back(m); }
	Scan *begin_scan() override {
		scans.emplace_back();
		return &scans.back();
	}
	void end_scan() override {}
	uint8_t *begin_data(size_t, size_t) override { return grant_data ? data.data() : nullptr; }
	void end_data(size_t length) override { last_end_data = length; }
	void abandon_output() override {}
	void submit() override { ++submits; }
	void announce(Event event, bool is_visible, const Scan::EndPoint &location, uint8_t amplitude) override {
		announcements.push_back({event, is_visible, location, amplitude, now});
	}
	void report_preferences(Delegate &) override {}

	std::vector<int64_t> times_of(Event event) const {
		std::vector<int64_t> times;
		for(const auto &a : announcements)
			if(a.event == event) times.push_back(a.time);
		return times;
	}
	// Announcements of one kind between consecutive announcements of another.
	std::vector<int> counts_between(Event counted, Event delimiter) const {
		std::vector<int> counts;
		// Minus one means no delimiter seen yet. Counting C against D in C D C C D D C gives 2, 0:
		// the open stretches at both ends are left out.
		int count = -1;
		for(const auto &a : announcements) {
			if(a.event == delimiter) {
				if(count >= 0) counts.push_back(count);
				count = 0;
			} else if(a.event == counted && count >= 0) {
				++count;
			}
		}
		return counts;
	}
};
