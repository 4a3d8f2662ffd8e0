#include "plugin/SessionSlots.hpp"

#include "plugin/CoreCatalogue.hpp"

// No session can be built yet: creation answers null, so no handle ever reaches the other slots. Each
// of them still answers its failure value for whatever it is given, so a host that calls them with a
// stale or made-up handle gets a clean refusal.

namespace vy_brm {

SessionHandle create_session(const CoreDescriptor &, const CreateParams *, HostServices *) { return nullptr; }

namespace {

int refuse(SessionHandle) { return -1; }
void ignore(SessionHandle) {}

} // namespace

void install_session_slots(CoreTable &table) {
	table.start = refuse;
	table.stop = ignore;
	table.destroy = ignore;
	table.reset = [](SessionHandle, int) { return -1; };
	table.set_paused = [](SessionHandle, bool) {};
	table.set_speed = [](SessionHandle, float) {};
	table.step_frame = refuse;
	table.run_for = [](SessionHandle, double) { return -1; };
	table.get_video_frame = [](SessionHandle, CoreVideoFrame *) { return -1; };
	table.get_audio_format = [](SessionHandle, CoreAudioFormat *) { return -1; };
	table.read_audio = [](SessionHandle, int16_t *, int) { return 0; };
	table.send_input = [](SessionHandle, const CoreInputRecord *) {};
	table.release_all_input = ignore;
	table.mount_media = [](SessionHandle, const char *, const char *, bool) { return -1; };
	table.eject_media = [](SessionHandle, const char *) { return -1; };
	table.set_write_protect = [](SessionHandle, const char *, bool) { return -1; };
	table.list_bays = [](SessionHandle, BayListEntry *, int) { return 0; };
	table.media_state_json = [](SessionHandle, char *, size_t) { return -1; };
	table.set_option = [](SessionHandle, const char *, const char *) { return -1; };
	table.get_option = [](SessionHandle, const char *, char *, size_t) { return -1; };
	table.set_volume = [](SessionHandle, float) {};
	table.set_mute = [](SessionHandle, bool) {};
	table.save_state = [](SessionHandle, const char *) { return -1; };
	table.load_state = [](SessionHandle, const char *) { return -1; };
	table.copy_frame = [](SessionHandle, void *, size_t, int *, int *) { return -1; };
	table.status_json = [](SessionHandle, char *, size_t) { return -1; };
	table.reserved_query = [](SessionHandle, uint64_t *, char *, size_t) { return -1; };
	table.last_error = [](SessionHandle) { return ""; };
}

} // namespace vy_brm
