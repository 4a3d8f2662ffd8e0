/*
 * Stands in for the storage a drive uses and for the listener it reports to, so that tests can
 * inspect both afterwards. A drive fetches and stores tracks through the in-memory disk, while its
 * events and elapsed cycles go to the log, which stamps each event with the cycles counted so far.
 * The fixture pins the random source's clock around each test.
 */
#pragma once

#include "storage/RandomSource.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/Drive.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace DiskFixtures {

using namespace Storage::Disk;

// An in-memory disk that records what drives do to it.
class MemoryDisk : public Disk {
public:
	std::map<Track::Address, std::shared_ptr<Track>> tracks;
	std::vector<Track::Address> stored_addresses;
	int flush_count = 0;
	bool read_only = false;

	HeadPosition get_maximum_head_position() override { return HeadPosition(80); }
	int get_head_count() override { return 2; }
	// An address with no entry gives null, and nothing here checks it against the head count or
	// maximum position.
	std::shared_ptr<Track> get_track_at_position(Track::Address address) override {
		const auto track = tracks.find(address);
		return track == tracks.end() ? nullptr : track->second;
	}
	void set_track_at_position(Track::Address address, const std::shared_ptr<Track> &track) override {
		// A refused store leaves no trace in the address list either, so has_written() stays
		// false.
		if(read_only) return;
		// Repeated stores to one address are each listed, in order, though the map keeps just the
		// last track.
		stored_addresses.push_back(address);
		tracks[address] = track;
	}
	void flush_tracks() override { ++flush_count; }
	bool get_is_read_only() override { return read_only; }
	bool tracks_differ(Track::Address lhs, Track::Address rhs) override { return lhs != rhs; }
	bool represents(const std::string &) override { return false; }
	// Tracks placed directly in the map don't count as written, and a flush doesn't reset this.
	bool has_written() override { return !stored_addresses.empty(); }
};

// Records every event a drive delivers, with the drive time at which it arrived.
struct EventLog : public Drive::EventDelegate {
	struct Entry {
		Track::Event::Type type;
		int64_t time;
	};
	std::vector<Entry> events;
	int64_t now = 0;
	int write_nearly_completed = 0;
	int write_completed = 0;

	virtual ~EventLog() = default;

	void process_event(const Drive::Event &event) override { events.push_back({event.type, now}); }
	void process_write_completed() override { ++write_completed; }
	void process_write_nearly_completed() override { ++write_nearly_completed; }
	// Time moves on here alone, so events delivered between two calls share a timestamp.
	void advance(Cycles cycles) override { now += cycles.as_integral(); }

	std::vector<int64_t> times_of(Track::Event::Type type) const {
		std::vector<int64_t> result;
		for(const auto &event : events) {
			if(event.type == type) result.push_back(event.time);
		}
		return result;
	}
};

// Seeds every drive's noise pattern from a fixed clock, so that runs repeat exactly.
class FixedClockTest : public ::testing::Test {
protected:
	// A derived fixture that overrides this must call it too, or its drives lose the fixed clock.
	void SetUp() override {
		Storage::RandomSource::set_clock([]() -> uint64_t { return 123'456'789; });
	}
	void TearDown() override { Storage::RandomSource::set_clock(nullptr); }
};

} // namespace DiskFixtures
