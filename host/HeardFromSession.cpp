/*
 * Receives a session's callbacks through static functions that recover their object from
 * `user_data`, print what arrived, then keep the parts the harness needs. Events are also passed
 * on to a typist when one is set.
 */
#include "HeardFromSession.hpp"

#include "HostTypist.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char *DriveActivity = "emu_drive_activity";

} // namespace

vy_brm::HostCallbacks HeardFromSession::callbacks() {
	vy_brm::HostCallbacks callbacks{};
	callbacks.user_data = this;
	callbacks.message = on_message;
	callbacks.event = on_event;
	return callbacks;
}

void HeardFromSession::set_typist(HostTypist *typist) {
	typist_ = typist;
	// An empty string means no activity has been reported yet, so there is nothing to replay.
	if(typist_ && !drive_activity_.empty()) typist_->on_event(DriveActivity, drive_activity_.c_str());
}

void HeardFromSession::on_message(void *user_data, int level, const char *tag, const char *text) {
	fprintf(stderr, "message %d %s: %s\n", level, tag ? tag : "", text ? text : "");
	// Printing comes first, so even messages below level 3 or without a text are logged.
	if(!user_data || level < 3 || !text) return;
	auto &heard = *static_cast<HeardFromSession *>(user_data);
	heard.error = text;
	// The session says so of every disk image it could not write back: what the machine wrote is lost.
	static constexpr std::string_view unsaved = "Couldn't save ";
	// Kept apart from `error`, which the next message of level 3 or more overwrites.
	if(std::string_view(text).substr(0, unsaved.size()) == unsaved) heard.unsaved = text;
}

void HeardFromSession::on_event(void *user_data, const char *topic, const char *json) {
	fprintf(stderr, "event %s %s\n", topic ? topic : "", json ? json : "");
	if(!user_data || !topic || !json) return;
	auto &heard = *static_cast<HeardFromSession *>(user_data);
	if(!strcmp(topic, "emu_media_state")) heard.media_state = json;
	// Stored with or without a typist, so that `set_typist` can replay it.
	if(!strcmp(topic, DriveActivity)) heard.drive_activity_ = json;
	if(heard.typist_) heard.typist_->on_event(topic, json);
}
