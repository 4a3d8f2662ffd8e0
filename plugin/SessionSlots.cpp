/*
 * Fills a core's table with captureless lambdas that forward host calls to a BRMSession, and makes
 * the session those calls act on. A call passes from the table's slot through one of the two
 * `with` helpers, which check the handle inside the guard, and on to the session method of the
 * same purpose. The slots keep no state of their own, so the handle is all that ties one call to
 * the next. It has to come from create_session and is finished once the destroy slot has run.
 */
#include "plugin/SessionSlots.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/Guard.hpp"
#include "session/BRMSession.hpp"

// Every session slot of every core: each turns its handle back into the session and runs guarded, so
// nothing the session or its machine throws reaches the host.

namespace vy_brm {

SessionHandle create_session(const CoreDescriptor &core, const CreateParams *params, HostServices *services) {
	return BRMSession::create(core, params, services);
}

namespace {

// The cast checks nothing: a null handle stays null and is caught by the callers, but any other
// value is taken to be a live BRMSession.
BRMSession *session_of(SessionHandle handle) { return static_cast<BRMSession *>(handle); }

// Runs `body` on the session, or answers `failure` for a null handle or anything thrown.
template <typename Result, typename Body>
Result with(const char *where, SessionHandle handle, Result failure, Body &&body) {
	// Result is deduced from `failure`, and the lambda names it as its return type so that both
	// arms convert to it. For step_frame, -1 makes it int: a null handle skips the body and gives
	// -1, a live one gives the session's own answer.
	return guarded(where, failure, [&]() -> Result {
		BRMSession *const session = session_of(handle);
		return session ? body(*session) : failure;
	});
}

// Chosen by the three-argument calls, for slots with nothing to return; a null handle makes the
// call do nothing.
template <typename Body> void with(const char *where, SessionHandle handle, Body &&body) {
	guarded(where, [&] {
		if(BRMSession *const session = session_of(handle)) body(*session);
	});
}

} // namespace

void install_session_slots(CoreTable &table) {
	table.start = [](SessionHandle s) {
		return with("start", s, -1, [](BRMSession &session) { return session.start(); });
	};
	table.stop = [](SessionHandle s) { with("stop", s, [](BRMSession &session) { session.stop(); }); };
	// Needs no null test, since deleting a null pointer does nothing. The host's copy of the
	// handle dangles afterwards and must not be passed to any slot again.
	table.destroy = [](SessionHandle s) { guarded("destroy", [&] { delete session_of(s); }); };
	table.reset = [](SessionHandle s, int kind) {
		// Capturing `kind` by reference is sound because the body has finished before the slot
		// returns.
		return with("reset", s, -1, [&](BRMSession &session) { return session.reset(kind); });
	};
	table.set_paused = [](SessionHandle s, bool paused) {
		with("set_paused", s, [&](BRMSession &session) { session.set_paused(paused); });
	};
	table.set_speed = [](SessionHandle s, float speed) {
		with("set_speed", s, [&](BRMSession &session) { session.set_speed(speed); });
	};
	table.step_frame = [](SessionHandle s) {
		return with("step_frame", s, -1, [](BRMSession &session) { return session.step_frame(); });
	};
	table.run_for = [](SessionHandle s, double seconds) {
		return with("run_for", s, -1, [&](BRMSession &session) { return session.run_for(seconds); });
	};
	table.get_video_frame = [](SessionHandle s, CoreVideoFrame *out) {
		// `out` is tested before it is dereferenced to form the reference, so a null one yields -1
		// and the session is not called.
		return with("get_video_frame", s, -1,
		            [&](BRMSession &session) { return out ? session.get_video_frame(*out) : -1; });
	};
	table.get_audio_format = [](SessionHandle s, CoreAudioFormat *out) {
		return with("get_audio_format", s, -1,
		            [&](BRMSession &session) { return out ? session.get_audio_format(*out) : -1; });
	};
	table.read_audio = [](SessionHandle s, int16_t *out, int frames) {
		// Failure is 0 here, not -1, so it reads as no frames delivered. `out` and `frames` reach
		// the session as given.
		return with("read_audio", s, 0, [&](BRMSession &session) { return session.read_audio(out, frames); });
	};
	table.send_input = [](SessionHandle s, const CoreInputRecord *record) {
		with("send_input", s, [&](BRMSession &session) {
			// A null record is dropped without a report, as the slot returns nothing.
			if(record) session.send_input(*record);
		});
	};
	table.release_all_input = [](SessionHandle s) {
		with("release_all_input", s, [](BRMSession &session) { session.release_all_input(); });
	};
	table.mount_media = [](SessionHandle s, const char *bay, const char *path, bool read_only) {
		return with("mount_media", s, -1,
		            [&](BRMSession &session) { return session.mount_media(bay, path, read_only); });
	};
	table.eject_media = [](SessionHandle s, const char *bay) {
		return with("eject_media", s, -1, [&](BRMSession &session) { return session.eject_media(bay); });
	};
	table.set_write_protect = [](SessionHandle s, const char *bay, bool protect) {
		return with("set_write_protect", s, -1,
		            [&](BRMSession &session) { return session.set_write_protect(bay, protect); });
	};
	table.list_bays = [](SessionHandle s, BayListEntry *out, int capacity) {
		// As with read_audio, failure gives 0, so a caller using the result as a count finds no
		// entries to walk.
		return with("list_bays", s, 0, [&](BRMSession &session) { return session.list_bays(out, capacity); });
	};
	table.media_state_json = [](SessionHandle s, char *out, size_t size) {
		return with("media_state_json", s, -1,
		            [&](BRMSession &session) { return session.media_state_json(out, size); });
	};
	table.set_option = [](SessionHandle s, const char *key, const char *value) {
		return with("set_option", s, -1, [&](BRMSession &session) { return session.set_option(key, value); });
	};
	table.get_option = [](SessionHandle s, const char *key, char *out, size_t size) {
		return with("get_option", s, -1, [&](BRMSession &session) { return session.get_option(key, out, size); });
	};
	table.set_volume = [](SessionHandle s, float volume) {
		with("set_volume", s, [&](BRMSession &session) { session.set_volume(volume); });
	};
	table.set_mute = [](SessionHandle s, bool mute) {
		with("set_mute", s, [&](BRMSession &session) { session.set_mute(mute); });
	};
	// The string argument is ignored, and load_state makes the same session call, so the session
	// isn't told which of the two was asked for.
	table.save_state = [](SessionHandle s, const char *) {
		return with("save_state", s, -1, [](BRMSession &session) { return session.save_or_load_state(); });
	};
	table.load_state = [](SessionHandle s, const char *) {
		return with("load_state", s, -1, [](BRMSession &session) { return session.save_or_load_state(); });
	};
	table.copy_frame = [](SessionHandle s, void *destination, size_t length, int *width, int *height) {
		return with("copy_frame", s, -1,
		            [&](BRMSession &session) { return session.copy_frame(destination, length, width, height); });
	};
	table.status_json = [](SessionHandle s, char *out, size_t size) {
		return with("status_json", s, -1, [&](BRMSession &session) { return session.status_json(out, size); });
	};
	// Ignores the handle and calls no session, hence no guard, and it answers 0 even for a null
	// handle. Either output may be null; with `size` 0 the text is left untouched, because even
	// the terminator needs one byte.
	table.reserved_query = [](SessionHandle, uint64_t *value, char *text, size_t size) {
		if(value) *value = 0;
		if(text && size) text[0] = '\0';
		return 0;
	};
	table.last_error = [](SessionHandle s) {
		// The fallback is a string literal, which lives as long as the program. Otherwise the
		// session's own pointer is passed on without copying the text.
		return with("last_error", s, static_cast<const char *>(""),
		            [](BRMSession &session) { return session.last_error(); });
	};
}

} // namespace vy_brm
