/*
 * Carries host calls to a core's function table and turns what the core returns into host
 * structures and JSON events. create builds the object and its session, start marks it running,
 * and run advances the frame count that times key releases. set_host_key and run share the held
 * keys under one lock, while the display methods share the last known size and aspect under
 * another. Neither lock is held while the core or the host is called. Each entry of the core's
 * table used here is tested for null first.
 */
#include "plugin/PluginInstance.hpp"

#include "session/JsonText.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vy_brm {

namespace {

// The owner is the instance that create stored in services. The host gets its own user_data back,
// never the instance pointer.
void message_trampoline(void *owner, int level, const char *tag, const char *text) {
	const auto instance = static_cast<PluginInstance *>(owner);
	if(instance && instance->callbacks.message) {
		instance->callbacks.message(instance->callbacks.user_data, level, tag, text);
	}
}

void event_trampoline(void *owner, const char *topic, const char *json) {
	const auto instance = static_cast<PluginInstance *>(owner);
	if(instance && instance->callbacks.event) instance->callbacks.event(instance->callbacks.user_data, topic, json);
}

// The result points into the string, so it holds only while that string lives unchanged.
const char *null_if_empty(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// A change of aspect below this is rounding in the renderer, not a new display.
constexpr double AspectTolerance = 0.001;

} // namespace

// Keeps the address of core, so the table must outlive the instance, but copies the callbacks, so
// the caller's structure need not.
PluginInstance *PluginInstance::create(const CoreTable &core, const HostConfig &config,
                                       const HostCallbacks *callbacks) {
	// These strings must stay alive until create_session returns, because params points into them.
	// A missing key and an empty value both leave a string empty and so reach the core as null.
	std::string system_dir, options, media, aspect_mode;
	if(config.config_json && *config.config_json) {
		json_read_string(config.config_json, "system_dir", system_dir);
		json_read_object(config.config_json, "options", options);
		json_read_object(config.config_json, "media", media);
		json_read_string(config.config_json, "aspect_mode", aspect_mode);
	}

	auto *const instance = new PluginInstance();
	instance->core = &core;
	if(core.aspect > 0.0) instance->aspect = core.aspect;
	if(callbacks) instance->callbacks = *callbacks;
	// Filled in before create_session, which receives its address, and after the callbacks, so a
	// message sent while the session is being created can already reach the host.
	instance->services = {instance, message_trampoline, event_trampoline};
	instance->mute_audio = config.mute != 0;

	CreateParams params{};
	params.size = sizeof(CreateParams);
	params.media_path = config.media_path;
	params.host_text_2 = config.host_text_2;
	params.host_text_3 = config.host_text_3;
	params.system_dir = null_if_empty(system_dir);
	params.shared_rom_base = config.shared_rom_base;
	params.host_text_5 = config.host_text_5;
	params.options_json = null_if_empty(options);
	params.media_json = null_if_empty(media);
	params.sample_rate = int32_t(config.sample_rate);
	params.mute = int32_t(config.mute);

	instance->session = core.create_session ? core.create_session(&params, &instance->services) : nullptr;
	if(!instance->session) {
		delete instance;
		return nullptr;
	}
	// CreateParams has no field for the aspect mode, so it is set as an option once the session
	// exists.
	if(!aspect_mode.empty() && core.set_option) core.set_option(instance->session, "aspect_mode", aspect_mode.c_str());
	return instance;
}

// A non-zero result from the core goes back unchanged and leaves the running and paused flags as
// they were.
int PluginInstance::start() {
	if(!has_session() || !core->start) return -1;
	const int result = core->start(session);
	if(result) return result;
	running = true;
	paused = false;
	// Forced, so the host gets one display event at start even when the size matches the stored
	// one or no usable frame exists yet.
	refresh_display_info(true);
	return 0;
}

int PluginInstance::run(double seconds) {
	if(!has_session()) return -1;
	if(core->run_for) {
		const int ran = core->run_for(session, seconds);
		// A negative count must not be added: converted to unsigned, it would wrap to a huge
		// number and make each waiting key due at once.
		if(ran > 0) frames.fetch_add(uint64_t(ran));
	}

	const uint64_t now = frames.load();
	std::vector<HeldKey> due;
	{
		std::lock_guard lock(held_keys_lock);
		// Takes out the keys whose hold is over. A key pressed at frame 10 with auto_release set
		// stays at frame 11 and is released once the count reaches 12; a key without auto_release
		// stays until the host releases it.
		std::erase_if(held_keys, [&](const HeldKey &key) {
			if(!key.auto_release || now < key.press_frame + MinimumHeldFrames) return false;
			due.push_back(key);
			return true;
		});
	}
	// Sent after the lock is dropped, since a core that led back into set_host_key from here would
	// otherwise deadlock on it.
	for(const auto &key : due)
		send_key(key.kind, key.code, false);
	return 0;
}

int PluginInstance::get_video_frame(HostVideoFrame &out) {
	if(!has_session() || !core->get_video_frame) return -1;
	CoreVideoFrame frame{};
	if(core->get_video_frame(session, &frame)) return -1;

	bool changed = false;
	{
		std::lock_guard lock(display_lock());
		// The first frame counts as a change whatever its size. An aspect change of 0.0005 is
		// ignored and not stored here, so small steps add up against the stored value until they
		// pass the tolerance.
		if(!display_valid || frame.width != width || frame.height != height ||
		   std::abs(frame.aspect - aspect) > AspectTolerance) {
			width = frame.width;
			height = frame.height;
			aspect = frame.aspect;
			display_valid = true;
			changed = true;
		}
	}
	if(changed) post_display_info(frame.width, frame.height, frame.aspect);

	// Only the pixel pointer is handed on; the pixels themselves are not copied here.
	out.pixels = frame.pixels;
	out.width = frame.width;
	out.height = frame.height;
	out.stride = frame.stride;
	out.format = frame.format == 2 ? 2 : 1;
	out.aspect = frame.aspect;
	out.generation = frame.generation;
	out.reserved = frame.reserved[0];
	return 0;
}

// Uses core unchecked, so callers must have tested has_session, as on_lifecycle does. The flag
// changes even when the core has no set_paused.
void PluginInstance::set_paused(bool pause) {
	paused = pause;
	if(core->set_paused) core->set_paused(session, pause);
}

void PluginInstance::set_mute(bool mute) {
	if(core->set_mute) core->set_mute(session, mute);
}

void PluginInstance::on_lifecycle(int event) {
	if(!has_session()) return;
	switch(HostLifecycleEvent(event)) {
	case HostLifecycleEvent::Foreground:
		background = false;
		set_paused(false);
		set_mute(mute_audio);
		break;
	case HostLifecycleEvent::Background:
		background = true;
		set_paused(true);
		if(mute_in_background) set_mute(true);
		break;
	case HostLifecycleEvent::Pause:
		set_paused(true);
		break;
	case HostLifecycleEvent::Resume:
		set_paused(false);
		break;
	case HostLifecycleEvent::Mute:
		// Leaves mute_audio alone, so a later Foreground or RefreshMute goes back to the host's
		// preference.
		set_mute(true);
		break;
	case HostLifecycleEvent::RefreshMute:
		// The host's own mute wins. Without it, a background instance follows mute_in_background
		// and a foreground one is heard.
		set_mute(mute_audio ? true : background ? mute_in_background : false);
		break;
	default:
		break;
	}
}

void PluginInstance::send_key(int kind, int code, bool pressed) {
	if(!core->send_input) return;
	CoreInputRecord record{};
	record.kind = uint32_t(kind);
	record.code = code;
	record.pressed = pressed ? 1 : 0;
	core->send_input(session, &record);
}

// A release that comes too early is put off, not lost. For a key pressed at frame 5, a release at
// frame 6 only marks it, and run sends the release once the count reaches 7; a release at frame 7
// goes out at once.
void PluginInstance::set_host_key(int kind, int code, bool pressed, bool auto_release) {
	if(!has_session()) return;
	const uint64_t now = frames.load();
	{
		std::unique_lock lock(held_keys_lock);
		auto key = std::find_if(held_keys.begin(), held_keys.end(),
		                        [&](const HeldKey &held) { return held.kind == kind && held.code == code; });
		if(pressed) {
			// Pressing a held key again restarts its hold rather than adding a second entry, and
			// the new auto_release replaces a release already put off.
			if(key != held_keys.end()) {
				key->press_frame = now;
				key->auto_release = auto_release;
			} else {
				held_keys.push_back({kind, code, now, auto_release});
			}
		} else if(key != held_keys.end()) {
			if(now < key->press_frame + MinimumHeldFrames) {
				key->auto_release = true;
				return;
			}
			held_keys.erase(key);
		}
	}
	// Reached also by a release of a key that is not in the list, which is still passed to the
	// core.
	send_key(kind, code, pressed);
}

void PluginInstance::refresh_display_info(bool force) {
	if(!has_session() || !core->get_video_frame) return;
	CoreVideoFrame frame{};
	// A frame without a positive width and height is not stored; a forced post then reports the
	// last stored values, at first 640 by 400.
	const bool usable = !core->get_video_frame(session, &frame) && frame.width > 0 && frame.height > 0;
	bool post = force;
	int posted_width = 0, posted_height = 0;
	double posted_aspect = 0.0;
	{
		std::lock_guard lock(display_lock());
		if(usable && display_valid && frame.width == width && frame.height == height) {
			post |= std::abs(frame.aspect - aspect) > AspectTolerance;
			aspect = frame.aspect;
		} else if(usable) {
			width = frame.width;
			height = frame.height;
			aspect = frame.aspect;
			display_valid = true;
			post = true;
		}
		posted_width = width;
		posted_height = height;
		posted_aspect = aspect;
	}
	// Posted outside the lock: the host may ask for the status from inside its callback.
	if(post) post_display_info(posted_width, posted_height, posted_aspect);
}

std::mutex &PluginInstance::display_lock() {
	// One for all instances: the instance's size is fixed, and the lock is held only to copy a few values.
	static std::mutex lock;
	return lock;
}

std::pair<int32_t, int32_t> PluginInstance::display_size() const {
	// Both values are read under one lock, so a width is never paired with the height of another
	// frame.
	std::lock_guard lock(display_lock());
	return {width, height};
}

void PluginInstance::post_display_info(int display_width, int display_height, double display_aspect) {
	if(!callbacks.event) return;
	// JSON has no form for infinity or NaN, so these, like a negative aspect, are posted as 0.
	if(!std::isfinite(display_aspect) || display_aspect < 0.0) display_aspect = 0.0;
	const double fps = core ? core->fps : 60.0;
	const std::string text = "{\"width\":" + std::to_string(display_width) +
	                         ",\"height\":" + std::to_string(display_height) +
	                         ",\"aspect\":" + json_number(display_aspect) + ",\"fps\":" + json_number(fps) + "}";
	// The text is local, so the host must copy what it wants to keep before its callback returns.
	callbacks.event(callbacks.user_data, "emu_display_info", text.c_str());
}

void PluginInstance::post_state_result(const char *op, const char *path, bool ok, const char *error) {
	if(!callbacks.event) return;
	// op goes in unescaped and must be plain text without quotes or backslashes; path and error
	// are escaped. A null in any of the three becomes an empty string.
	const std::string text = std::string("{\"op\":\"") + (op ? op : "") + "\",\"path\":\"" +
	                         json_escape(path ? path : "") + "\",\"ok\":" + (ok ? "true" : "false") + ",\"error\":\"" +
	                         json_escape(error ? error : "") + "\"}";
	callbacks.event(callbacks.user_data, "emu_state_result", text.c_str());
}

} // namespace vy_brm
