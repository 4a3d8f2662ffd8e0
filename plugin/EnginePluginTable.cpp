/*
 * Fills one static table of plain functions through which a host creates and drives plugin
 * instances, and returns its address from vy_android_engine_plugin_v1. choose_core picks the core
 * when media is probed or an instance is created; after that, operations go through the instance.
 * Those that call a slot of instance->core first check the instance, its session and the slot
 * itself, as a core may leave a slot null. destroy_instance ends the session before deleting the
 * instance, which must not be used afterwards.
 */
#include "plugin/EnginePluginTable.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/Guard.hpp"
#include "plugin/HostCommands.hpp"
#include "plugin/PluginInstance.hpp"
#include "session/JsonText.hpp"

#include <cstring>
#include <mutex>
#include <string>

namespace vy_brm {

namespace {

// MARK: - Host table operations. Each runs guarded: an exception becomes the operation's failure value.

int probe_media(const char *path, const char *hints, char *out, size_t size) {
	return guarded("probe_media", -1, [&] {
		// There is no fallback id here, so hints without a core id select the default core, whose
		// probe is bare autodetection.
		const CoreTable &core = choose_core(hints, nullptr);
		return core.probe_json ? core.probe_json(path, hints, out, size) : -1;
	});
}

int get_info_json(const void *, const void *, const void *, char *out, size_t size) {
	// The return value is the length of the text, 2, whether or not there was a buffer to write it
	// to.
	if(out && size) write_text("{}", out, size);
	return 2;
}

PluginInstance *create_instance(const HostConfig *config, const HostCallbacks *callbacks) {
	return guarded("create_instance", static_cast<PluginInstance *>(nullptr), [&]() -> PluginInstance * {
		// Checked before choose_core because both the config text and the fallback id are read
		// from the config.
		if(!config) return nullptr;
		return PluginInstance::create(choose_core(config->config_json, config->fallback_core_id), *config, callbacks);
	});
}

int start(PluginInstance *instance) {
	return guarded("start", -1, [&] { return instance ? instance->start() : -1; });
}

int run(PluginInstance *instance, double seconds) {
	return guarded("run", -1, [&] { return instance ? instance->run(seconds) : -1; });
}

void on_lifecycle(PluginInstance *instance, int event) {
	guarded("on_lifecycle", [&] {
		if(instance) instance->on_lifecycle(event);
	});
}

int answer_zero(PluginInstance *) { return 0; }
void do_nothing(PluginInstance *) {}

void stop(PluginInstance *instance) {
	guarded("stop", [&] {
		if(!instance || !instance->has_session()) return;
		// Cleared even if the core has no stop slot. The session pointer is kept, so
		// destroy_instance can still end the session.
		instance->running = false;
		if(instance->core->stop) instance->core->stop(instance->session);
	});
}

void destroy_instance(PluginInstance *instance) {
	guarded("destroy_instance", [&] {
		if(!instance) return;
		// The session goes first, while the instance still holds the core whose slot ends it; the
		// pointer is then cleared so that nothing run by the delete can reach a destroyed session.
		if(instance->has_session() && instance->core->destroy) instance->core->destroy(instance->session);
		instance->session = nullptr;
		delete instance;
	});
}

int get_video_frame(PluginInstance *instance, HostVideoFrame *out) {
	return guarded("get_video_frame", -1, [&] { return instance && out ? instance->get_video_frame(*out) : -1; });
}

void read_audio(PluginInstance *instance, int16_t *out, int, int frames) {
	guarded("read_audio", [&] {
		// On these early returns the output buffer is left as the caller had it, not filled with
		// silence. The unnamed integer parameter is ignored.
		if(!instance || !instance->has_session() || !out || frames <= 0 || !instance->core->read_audio) return;
		instance->core->read_audio(instance->session, out, frames);
	});
}

void send_input(PluginInstance *instance, const HostInputEvent *event) {
	guarded("send_input", [&] { host_send_input(instance, event); });
}

void release_all_input(PluginInstance *instance) {
	guarded("release_all_input", [&] { host_release_all_input(instance); });
}

int send_command(PluginInstance *instance, int command, int argument) {
	return guarded("send_command", -1, [&] { return host_send_command(instance, command, argument); });
}

int send_string_command(PluginInstance *instance, const char *key, const char *value) {
	return guarded("send_string_command", -1, [&] { return host_send_string_command(instance, key, value); });
}

int reserved_query(PluginInstance *instance, uint64_t *out, char *text_a, size_t size_a, char *text_b, size_t size_b) {
	// The failure value is 0 here, not the -1 of the neighbouring operations.
	return guarded("reserved_query", 0, [&] {
		if(!instance || !instance->has_session() || !instance->core->reserved_query) return 0;
		// text_a only receives an empty string; the core is given text_b alone.
		if(text_a && size_a) text_a[0] = '\0';
		return instance->core->reserved_query(instance->session, out, text_b, size_b);
	});
}

void get_status(PluginInstance *instance, HostStatus *out) {
	guarded("get_status", [&] {
		// Needs no session, so status can be read from an instance that has none.
		if(!instance || !out) return;
		*out = HostStatus{};
		// Set after the reset above, which would overwrite it.
		out->size = sizeof(HostStatus);
		out->running = instance->running ? 1 : 0;
		out->paused = instance->paused ? 1 : 0;
		// Pausing does not alter the state: an instance with both flags set reports running 1,
		// paused 1 and state 8.
		out->state = instance->running ? 8 : 2;
		const auto [width, height] = instance->display_size();
		out->width = width;
		out->height = height;
		out->frames = instance->frames;
	});
}

int get_status_json(PluginInstance *instance, char *out, size_t size) {
	return guarded("get_status_json", -1, [&] {
		if(!instance || !instance->has_session() || !instance->core->status_json) return -1;
		return instance->core->status_json(instance->session, out, size);
	});
}

int copy_frame(PluginInstance *instance, void *destination, size_t length, int *width, int *height) {
	return guarded("copy_frame", -1, [&] {
		if(!instance || !instance->has_session() || !instance->core->copy_frame) return -1;
		return instance->core->copy_frame(instance->session, destination, length, width, height);
	});
}

const char *get_last_error(PluginInstance *instance) {
	// Gives an empty string instead of null in every case, an exception included, so the host can
	// read the result without a check.
	return guarded("get_last_error", "", [&]() -> const char * {
		if(!instance || !instance->has_session() || !instance->core->last_error) return "";
		const char *error = instance->core->last_error(instance->session);
		return error ? error : "";
	});
}

int set_master_volume(PluginInstance *instance, float volume) {
	return guarded("set_master_volume", -1, [&] {
		if(!instance || !instance->has_session()) return -1;
		// A core without a volume slot still counts as success; -1 means no instance, no session
		// or an exception.
		if(instance->core->set_volume) instance->core->set_volume(instance->session, volume);
		return 0;
	});
}

EnginePluginTable table;
std::once_flag table_built;

void build_table() {
	// The id and version in the table are those of the default core, whichever core an instance
	// later runs.
	const CoreTable &core = *default_core();
	table.api_version = 2;
	table.core_id = core.id;
	table.core_version = core.core_version;
	table.word_18 = 1;
	table.word_1c = 1;
	table.probe_media = probe_media;
	table.get_info_json = get_info_json;
	table.create_instance = create_instance;
	table.start = start;
	table.run = run;
	table.on_lifecycle = on_lifecycle;
	// The reserved entries filled with stubs stay callable, so a host that invokes one does not
	// jump through a null pointer.
	table.reserved_50 = answer_zero;
	table.stop = stop;
	table.destroy_instance = destroy_instance;
	table.get_video_frame = get_video_frame;
	table.reserved_70 = answer_zero;
	table.reserved_78 = do_nothing;
	table.reserved_80 = do_nothing;
	table.read_audio = read_audio;
	table.send_input = send_input;
	table.reserved_98 = do_nothing;
	table.release_all_input = release_all_input;
	table.send_command = send_command;
	table.reserved_b0 = answer_zero;
	table.reserved_b8 = answer_zero;
	table.reserved_query = reserved_query;
	table.get_status = get_status;
	table.get_status_json = get_status_json;
	table.copy_frame = copy_frame;
	table.get_last_error = get_last_error;
	table.send_string_command = send_string_command;
	table.set_master_volume = set_master_volume;
}

} // namespace

// An id in the JSON wins over the fallback, and the fallback is used only if the JSON yields none.
// An id that find_core does not know gives the default core directly, without trying the fallback.
const CoreTable &choose_core(const char *json, const char *fallback_core_id) {
	std::string core_id;
	// The result of the read is not examined; an id still empty afterwards means that none was
	// found.
	if(json && *json) json_read_string(json, "core_id", core_id);
	if(core_id.empty() && fallback_core_id && *fallback_core_id) core_id = fallback_core_id;
	// An id that is still empty is valid here, as find_core maps it to the default core.
	const CoreTable *core = find_core(core_id.c_str());
	return core ? *core : *default_core();
}

} // namespace vy_brm

const vy_brm::EnginePluginTable *vy_android_engine_plugin_v1() {
	using namespace vy_brm;
	return guarded("vy_android_engine_plugin_v1", static_cast<const EnginePluginTable *>(nullptr), [] {
		// If build_table throws, the flag stays unset and the caller gets null, so a later call
		// tries again.
		std::call_once(table_built, build_table);
		// The cast gives the lambda the same return type as the failure value and hands the table
		// out as read-only.
		return static_cast<const EnginePluginTable *>(&table);
	});
}
