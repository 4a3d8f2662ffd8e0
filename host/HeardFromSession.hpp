#pragma once

// What a session tells the harness through the host's message and event callbacks, from the moment it is
// created: every message and event is printed on standard error, and what the harness acts on is kept. The
// typist that types --type is made only once the session has started, yet a drive may already be busy by
// then (a machine's drive is built, run and attached while the session starts), and the session says so only
// when the activity changes: a typist handed over here first hears the activity as it stands.

#include "plugin/HostInterface.hpp"

#include <string>

class HostTypist;

class HeardFromSession {
public:
	// The callbacks to create the session with; they reach this object, which must outlive the session.
	vy_brm::HostCallbacks callbacks();

	// Every event from now on also goes to `typist` (none when null), which first hears the drive and tape
	// activity the session last reported.
	void set_typist(HostTypist *typist);

	// The last "emu_drive_activity": which drives and decks the host shows busy.
	const std::string &drive_activity() const { return drive_activity_; }

	std::string media_state; // the last "emu_media_state"
	std::string error;       // the last error message
	std::string unsaved;     // the last disk write-back the session said had failed

private:
	static void on_message(void *user_data, int level, const char *tag, const char *text);
	static void on_event(void *user_data, const char *topic, const char *json);

	std::string drive_activity_;
	HostTypist *typist_ = nullptr;
};
