#pragma once

// Whether a component currently needs to be clocked: drives, controllers and tape players report a
// preference so that their owners can skip them while idle.
namespace ClockingHint {

enum class Preference {
	// Nothing to run: the component may be skipped entirely.
	None = 0,
	// The component may be run lazily, when accessed.
	JustInTime = 1,
	// The component must be run as time passes.
	RealTime = 2,
};

class Source;

class Observer {
public:
	virtual void clocking_preference_did_change(Source *source, Preference preference) = 0;

protected:
	~Observer() = default;
};

class Source {
public:
	virtual ~Source() = default;

	virtual Preference get_clocking_preference() const = 0;

	void set_clocking_hint_observer(Observer *observer) {
		observer_ = observer;
		notify_clocking_observer();
	}

protected:
	// Passes the current preference to the observer, if any.
	void notify_clocking_observer() {
		if(observer_) observer_->clocking_preference_did_change(this, get_clocking_preference());
	}

private:
	Observer *observer_ = nullptr;
};

} // namespace ClockingHint
