#pragma once

// A component run lazily: its owner adds time as it passes, and the component catches up only when it is
// looked at (get), when its owner flushes it, or when the time reaches the component's next sequence
// point (the next moment its outputs may change, which the component predicts). A video chip touched a
// few times a line then costs a few calls a line, not one per cycle.
//
// Time is kept in units of the owner's local time scale (whole or half cycles) times `multiplier`;
// `divider` units are one count of that scale as the component sees it. So a component clocked at
// 13478201/5680000 of its owner's rate is JustInTimeActor<C, HalfCycles, 13478201, 5680000>. When the
// component runs in whole cycles and the owner counts half cycles, the odd half cycle is carried.
//
// The component's contract:
//	void run_for(Cycles or HalfCycles);             runs it; which of the two it takes is deduced
//	Cycles or HalfCycles get_next_sequence_point(); optional: the time to its next output change, in
//	                                                the scale run_for takes; max() for none
// and, optionally, being a ClockingHint::Source: the actor makes itself the observer and keeps the last
// preference the component reported, for its owner to read; it does not act on it.

#include "utility/ClockReceiver.hpp"
#include "utility/ClockingHint.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

template <class T, class LocalTimeScale = HalfCycles, int64_t multiplier = 1, int64_t divider = 1>
class JustInTimeActor final : public ClockingHint::Observer {
	static_assert(std::is_same_v<LocalTimeScale, Cycles> || std::is_same_v<LocalTimeScale, HalfCycles>,
	              "time is counted in whole or half cycles");
	static_assert(multiplier > 0 && divider > 0, "the ratio of component time to owner time is positive");

	// HalfCycles takes whole cycles implicitly but not the other way round, so a component that accepts
	// half cycles runs in them.
	static constexpr bool runs_in_half_cycles = requires(T & component) { component.run_for(HalfCycles()); };
	using TargetTimeScale = std::conditional_t<runs_in_half_cycles, HalfCycles, Cycles>;
	static constexpr bool has_sequence_points = requires(T & component) { component.get_next_sequence_point(); };
	static constexpr int64_t None = std::numeric_limits<int64_t>::max();

public:
	// Builds the component in place with the given arguments; nothing is owed and it is flushed.
	template <typename... Args> explicit JustInTimeActor(Args &&...args) : object_(std::forward<Args>(args)...) {
		if constexpr(std::is_base_of_v<ClockingHint::Source, T>) object_.set_clocking_hint_observer(this);
	}

	// The component keeps a pointer to its observer: the actor stays where it was built.
	JustInTimeActor(const JustInTimeActor &) = delete;
	JustInTimeActor &operator=(const JustInTimeActor &) = delete;

	// Adds `time` of the owner's; true when that reached the component's sequence point, at which the
	// component has been run up to now and its next point read, so the owner should look at its outputs.
	bool advance(LocalTimeScale time) {
		const int64_t units = time.as_integral() * multiplier;
		time_since_update_ += units;
		is_flushed_ = false;
		if constexpr(has_sequence_points) {
			time_until_event_ -= units;
			if(time_until_event_ <= 0) {
				time_overrun_ = time_until_event_ / divider;
				flush();
				refresh_sequence_point();
				return true;
			}
		}
		return false;
	}
	JustInTimeActor &operator+=(LocalTimeScale time) {
		advance(time);
		return *this;
	}

	// Runs the component for all the time owed, keeping what is too short for one of its counts.
	void flush() {
		if(is_flushed_) return;
		is_flushed_ = did_flush_ = true;

		const int64_t local = time_since_update_ / divider;
		int64_t remainder = time_since_update_ % divider;
		if constexpr(std::is_same_v<LocalTimeScale, HalfCycles> && std::is_same_v<TargetTimeScale, Cycles>) {
			remainder += (local & 1) * divider;
			if(local >= 2) object_.run_for(Cycles(local >> 1));
		} else if constexpr(std::is_same_v<LocalTimeScale, Cycles> && std::is_same_v<TargetTimeScale, HalfCycles>) {
			if(local) object_.run_for(HalfCycles(local * 2));
		} else {
			if(local) object_.run_for(TargetTimeScale(local));
		}
		time_since_update_ = remainder;
	}

	// Reads the time to the component's next sequence point afresh.
	void refresh_sequence_point() {
		if constexpr(has_sequence_points) {
			const int64_t next = object_.get_next_sequence_point().as_integral();
			if(next == None) {
				time_until_event_ = None;
				return;
			}
			int64_t local = next;
			if constexpr(std::is_same_v<LocalTimeScale, HalfCycles> && std::is_same_v<TargetTimeScale, Cycles>) {
				local *= 2;
			} else if constexpr(std::is_same_v<LocalTimeScale, Cycles> && std::is_same_v<TargetTimeScale, HalfCycles>) {
				local = (local + 1) / 2;
			}
			// The point is counted from the component's own present, which the time still owed (what
			// was too short for one of its counts, or everything when it was not flushed) has passed.
			time_until_event_ = local * divider - time_since_update_;
		}
	}

	// Access for as long as the returned handle lives: the component is brought up to date first, and
	// its sequence point is read again when the handle goes, since the access may have moved it.
	class Access {
	public:
		explicit Access(JustInTimeActor &actor) : actor_(actor) { actor_.flush(); }
		~Access() { actor_.refresh_sequence_point(); }
		Access(const Access &) = delete;
		Access &operator=(const Access &) = delete;

		T *operator->() { return &actor_.object_; }
		T &operator*() { return actor_.object_; }

	private:
		JustInTimeActor &actor_;
	};
	Access get() { return Access(*this); }
	Access operator->() { return Access(*this); }

	// The component as it stands, without running it: for state that the time owed cannot change.
	T &peek() { return object_; }
	const T &peek() const { return object_; }

	// Whether the component has run since this was last asked.
	bool did_flush() { return std::exchange(did_flush_, false); }
	bool is_flushed() const { return is_flushed_; }

	// How far past its sequence point the component was run when the last one was reached, in the
	// owner's counts; zero or negative.
	int64_t last_sequence_point_overrun() const { return time_overrun_; }

	// Time still to add before the component's next sequence point is reached, in units; max() for none.
	int64_t time_until_sequence_point() const { return time_until_event_; }

	// Time owed and not yet run, in units (the owner's counts times the multiplier).
	int64_t time_since_update() const { return time_since_update_; }

	ClockingHint::Preference clocking_preference() const { return clocking_preference_; }
	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference preference) override {
		clocking_preference_ = preference;
	}

private:
	T object_;
	int64_t time_since_update_ = 0;
	// A component without sequence points is never run but on demand; one with them is run at the first
	// advance, which also reads its first point.
	int64_t time_until_event_ = has_sequence_points ? 0 : None;
	int64_t time_overrun_ = 0;
	bool is_flushed_ = true;
	bool did_flush_ = false;
	ClockingHint::Preference clocking_preference_ = ClockingHint::Preference::JustInTime;
};
