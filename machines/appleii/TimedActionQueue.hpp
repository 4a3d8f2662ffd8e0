#pragma once

// A short list of things to do at set times in the future, and the one thing that time itself drives.
//
// The Apple II's video follows its soft switches a couple of cycles after the processor has thrown
// them. The machine runs its video lazily, in runs of however many cycles it owes; this queue cuts
// such a run at each pending change, so the video draws every cycle before a change with the old
// switches and every cycle from it with the new, wherever the run happens to start and end.
//
// Pending actions form a delta list: each entry's delay counts from the entry before it (the first
// from now), so running time only ever looks at the front. The list keeps its capacity; an `Action`
// type that is a plain record (the video switches use one) makes queueing allocate nothing at all.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace Apple::II {

template <typename TimeUnit, typename ActionT = std::function<void()>> class TimedActionQueue {
public:
	using Target = std::function<void(TimeUnit)>;
	using Action = ActionT;

	TimedActionQueue() = default;
	explicit TimedActionQueue(Target target) : target_(std::move(target)) {}

	void set_target(Target target) { target_ = std::move(target); }

	// Runs the target for `length`, performing each action at the moment it falls due, after the
	// target has been run up to that moment. A length of 0 or less does nothing.
	void run_for(TimeUnit length) {
		if(length <= TimeUnit(0)) return;
		while(!pending_actions_.empty() && pending_actions_.front().delay <= length) {
			const TimeUnit step = pending_actions_.front().delay;
			target_(step);
			length -= step;
			advance(step);
		}
		if(length > TimeUnit(0)) {
			target_(length);
			advance(length);
		}
	}

	// Queues `action` to happen `delay` after now, where now is as far as run_for has run. An action
	// due at the same moment as ones already queued goes ahead of them.
	void defer(TimeUnit delay, Action action) {
		TimeUnit remaining = delay;
		for(auto entry = pending_actions_.begin(); entry != pending_actions_.end(); ++entry) {
			if(entry->delay >= remaining) {
				entry->delay -= remaining;
				pending_actions_.insert(entry, Entry{remaining, std::move(action)});
				return;
			}
			remaining -= entry->delay;
		}
		pending_actions_.push_back(Entry{remaining, std::move(action)});
	}

	// The time until the next action, or -1 when nothing is pending.
	TimeUnit time_until_next_action() const {
		return pending_actions_.empty() ? TimeUnit(-1) : pending_actions_.front().delay;
	}

private:
	struct Entry {
		TimeUnit delay;
		Action action;
	};

	// Moves the front of the list on by `time`, performing everything that falls due, in list order.
	void advance(TimeUnit time) {
		size_t performed = 0;
		while(performed < pending_actions_.size()) {
			Entry &entry = pending_actions_[performed];
			entry.delay -= time;
			if(entry.delay > TimeUnit(0)) break;
			time = -entry.delay;
			entry.action();
			++performed;
		}
		if(performed)
			pending_actions_.erase(pending_actions_.begin(), pending_actions_.begin() + std::ptrdiff_t(performed));
	}

	Target target_;
	std::vector<Entry> pending_actions_;
};

} // namespace Apple::II
