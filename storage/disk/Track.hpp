#pragma once

#include "storage/Time.hpp"

#include <compare>
#include <cstdint>

namespace Storage::Disk {

// A head position in quarter tracks: track n of an ordinary disk is at 4n; drives that step by half or
// quarter tracks move by 2 or 1.
//
// There is deliberately no implicit conversion from an integer: formats think in whole tracks and
// stepper motors in quarter tracks, so each construction states its unit.
class HeadPosition {
public:
	constexpr HeadPosition() noexcept = default;

	// `value` in units of 1/`scale` of a track: HeadPosition(80) is track 80, HeadPosition(3, 4) is
	// three quarter tracks.
	// Positions are worked out in 64 bits and held to the 32-bit range: an image whose size implies more
	// tracks than that (a sparse file of terabytes, say) gets the furthest position there is rather than
	// one that wrapped round to a small or negative track.
	constexpr explicit HeadPosition(int value, int scale = 1) noexcept
	    : quarters_(saturate(int64_t(value) * (4 / scale))) {}

	static constexpr HeadPosition quarter_tracks(int quarters) noexcept { return HeadPosition(quarters, 4); }

	constexpr int as_quarter() const noexcept { return quarters_; }
	constexpr int as_half() const noexcept { return quarters_ >> 1; }
	constexpr int as_int() const noexcept { return quarters_ >> 2; }

	constexpr HeadPosition operator+(HeadPosition rhs) const noexcept {
		return from_quarters(int64_t(quarters_) + rhs.quarters_);
	}
	constexpr HeadPosition operator-(HeadPosition rhs) const noexcept {
		return from_quarters(int64_t(quarters_) - rhs.quarters_);
	}
	constexpr HeadPosition &operator+=(HeadPosition rhs) noexcept { return *this = *this + rhs; }
	constexpr auto operator<=>(const HeadPosition &) const noexcept = default;

private:
	static constexpr int32_t saturate(int64_t quarters) noexcept {
		return quarters > INT32_MAX ? INT32_MAX : quarters < INT32_MIN ? INT32_MIN : int32_t(quarters);
	}
	static constexpr HeadPosition from_quarters(int64_t quarters) noexcept {
		return HeadPosition(saturate(quarters), 4);
	}

	int32_t quarters_ = 0;
};

// What a read head sees over one revolution: flux transitions, each with its time since the previous
// event, ended by the index hole.
class Track {
public:
	struct Address {
		int32_t head = 0;
		HeadPosition position;

		constexpr Address() noexcept = default;
		constexpr Address(int32_t head_, HeadPosition position_) noexcept : head(head_), position(position_) {}

		// Ordered by head, then position.
		constexpr auto operator<=>(const Address &) const noexcept = default;
	};

	struct Event {
		enum class Type : int32_t {
			IndexHole = 0,
			FluxTransition = 1,
		} type = Type::IndexHole;

		// Since the previous event, as a fraction of one revolution.
		Time length;
	};

	virtual ~Track() = default;

	// The next event; after the index hole, the following revolution begins.
	virtual Event get_next_event() = 0;

	// Positions the track so that the next event is the first after `time_since_index_hole`
	// (revolutions); returns the position settled at, at or before that time.
	virtual float seek_to(float time_since_index_hole) = 0;

	// A new copy, owned by the caller, reading from the start of the revolution.
	virtual Track *clone() const = 0;
};

// A track with nothing on it: one index hole per revolution and no flux.
class UnformattedTrack final : public Track {
public:
	Event get_next_event() override { return Event{Event::Type::IndexHole, Time(1, 1)}; }
	float seek_to(float) override { return 0.0f; }
	Track *clone() const override { return new UnformattedTrack; }
};

} // namespace Storage::Disk
