/*
 * Turns the host's input events, numeric commands and string commands into calls through the
 * core's function table on the instance's session. The host_ functions check for a session before
 * reaching the core, and the helpers above them rely on that check. Numeric and string commands
 * meet in the same helpers, so a pause, reset, frame step or query acts alike by either route.
 * Keys go through the instance's set_host_key, while other input is packed into a record and sent
 * directly. Slots in the core's table may be null: reset, mount or set_option then gives -1, while
 * speed and volume are skipped with 0.
 */
#include "plugin/HostCommands.hpp"

#include "plugin/PluginInstance.hpp"
#include "session/JsonText.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vy_brm {

namespace {

// These numbers arrive in HostInputEvent::type, so they are fixed by the host and differ from
// CoreInputKind. There is no 7; such an event falls to the default case and is dropped.
enum HostInputType : uint32_t {
	PointerActionA = 0,
	PointerActionB = 1,
	MouseButtonEvent = 2,
	ValueEvent = 3,
	KeyEvent = 4,
	GamepadButton = 5,
	AxisEvent = 6,
	PointerMove = 8,
	RelativeMouse = 9,
	PointerDrag = 10,
};

// The four resets must stay consecutive and in this order, because host_send_command gets the
// reset kind by subtracting ResetSoft.
enum HostCommand : int {
	ResetSoft = 1001,
	ResetHard = 1002,
	ResetNmi = 1003,
	ResetCtrlAltDel = 1004,
	Pause = 1005,
	Resume = 1006,
	SetSpeed = 1007,
	KeyDown = 1008,
	KeyUp = 1009,
	KeyTap = 1010,
	PostMediaState = 1011,
	PostOptionsSchema = 1012,
	StepFrame = 1013,
};

// Keeps a position within 0 to 1: -0.2 gives 0 and 1.5 gives 1. NaN and both infinities give 0, so
// positive infinity does not become 1.
float clamp_coordinate(float value) {
	if(!std::isfinite(value)) return 0.0f;
	return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// The caller must have checked that send_input is not null. Fields not set here, index among them,
// stay zero through the empty initializer, and the record lives only for the length of the call.
void send(PluginInstance &instance, CoreInputKind kind, int code, bool pressed, float x = 0, float y = 0,
          float value = 0) {
	CoreInputRecord record{};
	record.kind = uint32_t(kind);
	record.code = code;
	record.pressed = pressed ? 1 : 0;
	record.x = x;
	record.y = y;
	record.value = value;
	instance.core->send_input(instance.session, &record);
}

// Carries a position only; a button change needs its own MouseButton record.
void send_pointer(PluginInstance &instance, const HostInputEvent &event) {
	send(instance, CoreInputKind::Pointer, 0, false, clamp_coordinate(event.x), clamp_coordinate(event.y));
}

int post_media_state(PluginInstance &instance) {
	if(!instance.callbacks.event || !instance.core->media_state_json) return 0;
	// Sized to the text, which grows with the paths mounted; asked again should a mount in between
	// have made it longer.
	std::string buffer;
	// The first call only asks for the length, which leaves out the terminator. A length of 40
	// makes a 41-byte buffer, and a second answer of 40 ends the loop. Even length 0 passes
	// through once, since the buffer starts empty. A negative length ends the loop and posts
	// nothing.
	int length = instance.core->media_state_json(instance.session, nullptr, 0);
	while(length >= 0 && size_t(length) >= buffer.size()) {
		buffer.assign(size_t(length) + 1, '\0');
		length = instance.core->media_state_json(instance.session, buffer.data(), buffer.size());
	}
	if(length >= 0) instance.callbacks.event(instance.callbacks.user_data, "emu_media_state", buffer.c_str());
	return 0;
}

int post_options_schema(PluginInstance &instance) {
	if(!instance.callbacks.event || !instance.core->options_schema_json) return 0;
	// The schema belongs to the core, not to a session, so no handle is passed. One call measures
	// and one fills; a length of zero or less posts no event but still returns 0.
	const int length = instance.core->options_schema_json(nullptr, 0);
	if(length <= 0) return 0;
	std::string buffer(size_t(length) + 1, '\0');
	instance.core->options_schema_json(buffer.data(), buffer.size());
	instance.callbacks.event(instance.callbacks.user_data, "emu_options_schema", buffer.c_str());
	return 0;
}

// Stepping implies pausing, and the pause stays in force even when the core has no step_frame and
// the result is -1. The frame counter moves only after a successful step.
int step_frame(PluginInstance &instance) {
	instance.paused = true;
	if(instance.core->set_paused) instance.core->set_paused(instance.session, true);
	if(!instance.core->step_frame) return -1;
	const int result = instance.core->step_frame(instance.session);
	if(result) return result;
	instance.frames.fetch_add(1);
	instance.refresh_display_info(false);
	return 0;
}

// The instance's own flag is set even if the core has no set_paused, and the result is 0 either
// way.
int set_paused(PluginInstance &instance, bool paused) {
	instance.paused = paused;
	if(instance.core->set_paused) instance.core->set_paused(instance.session, paused);
	return 0;
}

int set_option(PluginInstance &instance, const char *key, const char *value) {
	return instance.core->set_option ? instance.core->set_option(instance.session, key, value) : -1;
}

int reset(PluginInstance &instance, int kind) {
	return instance.core->reset ? instance.core->reset(instance.session, kind) : -1;
}

// The state-delete command removes what the path names as POSIX remove does: a file, or a link itself
// (never what it points at), or an empty folder. A path that names nothing is already deleted.
int delete_state(PluginInstance &instance, const char *path) {
	std::string error;
	// errno has meaning only after remove has failed, so it is read on the right of the || and
	// before any other call can change it.
	const bool ok = std::remove(path) == 0 || errno == ENOENT;
	if(!ok) error = strerror(errno);
	instance.post_state_result("delete", path, ok, error.c_str());
	return ok ? 0 : -1;
}

// Takes a pointer to a CoreTable member, so saving and loading share one path for the null check,
// the error text and the posted result. The outcome is posted on success and on failure alike.
int state_operation(PluginInstance &instance, const char *op, int (*CoreTable::*operation)(SessionHandle, const char *),
                    const char *path) {
	const auto call = instance.core->*operation;
	const int result = call ? call(instance.session, path) : -1;
	const char *error = "";
	// last_error is asked only after a nonzero result, and a null answer is replaced by empty text
	// below.
	if(result && instance.core->last_error) error = instance.core->last_error(instance.session);
	instance.post_state_result(op, path, result == 0, error ? error : "");
	return result;
}

} // namespace

// Codes 0 to 18 are taken as control codes and returned as they are, so Android codes in that
// range are not translated. From 19 on, Android's d-pad and gamepad codes are mapped one by one.
int android_key_to_joystick(int code) {
	if(code >= 0 && code <= 18) return code;
	switch(code) {
	case 19:
		return 0;
	case 20:
		return 1;
	case 21:
		return 2;
	case 22:
		return 3;
	case 23:
	case 96:
		return 4;
	case 97:
		return 5;
	case 98:
		return 19;
	case 99:
		return 6;
	case 100:
		return 7;
	case 101:
		return 20;
	case 102:
		return 10;
	case 103:
		return 11;
	case 104:
		return 12;
	case 105:
		return 13;
	case 106:
		return 14;
	case 107:
		return 15;
	case 108:
		return 8;
	case 109:
		return 9;
	case 110:
		return 21;
	default:
		// Codes 200 to 205 become 16 to 21. Controls 19 to 21 can thus be reached two ways: 203
		// and 98 both give 19.
		if(code >= 200 && code <= 205) return code - 184;
		return -1;
	}
}

void host_send_input(PluginInstance *instance, const HostInputEvent *event) {
	// A core without send_input receives no event of any type; key events stop here too.
	if(!instance || !instance->has_session() || !event || !instance->core->send_input) return;
	switch(event->type) {
	case PointerActionA:
	case PointerActionB:
		send_pointer(*instance, *event);
		// The position goes first, so the core has the new place before the button changes. State
		// 1 presses, 0 and 3 release, and other states only move. A code other than 1 or 2 means
		// button 0.
		if(event->state == 0 || event->state == 1 || event->state == 3) {
			const int button = (event->code == 1 || event->code == 2) ? event->code : 0;
			send(*instance, CoreInputKind::MouseButton, button, event->state == 1);
		}
		break;
	case MouseButtonEvent:
		send(*instance, CoreInputKind::MouseButton, event->code, event->state != 0);
		break;
	case ValueEvent:
		send(*instance, CoreInputKind::Value, 0, false, 0, 0, event->value);
		break;
	case KeyEvent:
		instance->set_host_key(int(CoreInputKind::Key), event->code, event->state != 0, false);
		break;
	case GamepadButton: {
		const int control = android_key_to_joystick(event->code);
		if(control >= 0) send(*instance, CoreInputKind::Joystick, control, event->state != 0);
	} break;
	case AxisEvent:
		send(*instance, CoreInputKind::Axis, event->code, false, 0, 0, event->value);
		break;
	case PointerMove:
		send_pointer(*instance, *event);
		break;
	case RelativeMouse:
		// Motion is relative and may be negative, so it is not clamped as pointer positions are.
		send(*instance, CoreInputKind::MouseMotion, 0, false, event->x, event->y);
		break;
	case PointerDrag:
		if(event->state) send_pointer(*instance, *event);
		break;
	default:
		break;
	}
}

void host_release_all_input(PluginInstance *instance) {
	if(!instance) return;
	{
		// The braces end the lock before the core is called. Held keys are cleared even when there
		// is no session.
		std::lock_guard lock(instance->held_keys_lock);
		instance->held_keys.clear();
	}
	if(instance->has_session() && instance->core->release_all_input) {
		instance->core->release_all_input(instance->session);
	}
}

int host_send_command(PluginInstance *instance, int command, int argument) {
	if(!instance || !instance->has_session()) return -1;
	PluginInstance &in = *instance;
	const int key_code = int(CoreInputKind::KeyCode);
	switch(command) {
	case ResetSoft:
	case ResetHard:
	case ResetNmi:
	case ResetCtrlAltDel:
		return reset(in, command - ResetSoft);
	case Pause:
		return set_paused(in, true);
	case Resume:
		return set_paused(in, false);
	case SetSpeed:
		// The argument is a percentage: 150 gives 1.5, and zero or less gives 0.
		if(in.core->set_speed) in.core->set_speed(in.session, argument > 0 ? float(argument) / 100.0f : 0.0f);
		return 0;
	case KeyDown:
		in.set_host_key(key_code, argument, true, false);
		return 0;
	case KeyUp:
		in.set_host_key(key_code, argument, false, false);
		return 0;
	case KeyTap:
		in.set_host_key(key_code, argument, true, true);
		return 0;
	case PostMediaState:
		return post_media_state(in);
	case PostOptionsSchema:
		return post_options_schema(in);
	case StepFrame:
		return step_frame(in);
	default:
		return 0;
	}
}

// A null key is refused, but a null value is read as empty text. Keys that match nothing return 0,
// as unknown numeric commands do.
int host_send_string_command(PluginInstance *instance, const char *key, const char *value) {
	if(!instance || !instance->has_session() || !key) return -1;
	if(!value) value = "";
	PluginInstance &in = *instance;
	const CoreTable &core = *in.core;
	const std::string text(value);

	if(!strcmp(key, "master_volume")) {
		if(core.set_volume) core.set_volume(in.session, strtof(value, nullptr));
		return 0;
	}
	if(!strcmp(key, "mute_audio")) {
		in.mute_audio = parse_bool_text(value);
		if(core.set_mute) core.set_mute(in.session, in.mute_audio);
		return 0;
	}
	if(!strcmp(key, "mute_in_background")) {
		in.mute_in_background = parse_bool_text(value);
		return 0;
	}
	if(!strncmp(key, "emu.option.", 11)) {
		// The prefix is 11 characters long, so "emu.option.overscan" leaves "overscan".
		const char *const option = key + 11;
		const int result = set_option(in, option, value);
		if(!result &&
		   (!strcmp(option, "aspect_mode") || !strcmp(option, "orientation") || !strcmp(option, "overscan"))) {
			in.refresh_display_info(true);
		}
		return result;
	}
	if(!strcmp(key, "emu.media.mount")) {
		std::string bay, path;
		bool read_only = false;
		// Accepts a JSON object or "bay|path" or "bay|ro|path". "a|ro|/x" mounts /x read-only,
		// while "a|/x|y" keeps "/x|y" as the path, since the middle part is neither "ro" nor "1".
		if(value[0] == '{') {
			json_read_string(value, "bay", bay);
			json_read_string(value, "path", path);
			json_read_read_only(value, read_only);
		} else {
			const size_t bar = text.find('|');
			if(bar == std::string::npos) return -1;
			bay = text.substr(0, bar);
			const std::string rest = text.substr(bar + 1);
			const size_t second = rest.find('|');
			const std::string middle = second == std::string::npos ? std::string() : rest.substr(0, second);
			if(second != std::string::npos && (middle == "ro" || middle == "1")) {
				read_only = true;
				path = rest.substr(second + 1);
			} else {
				path = rest;
			}
		}
		if(bay.empty()) return -1;
		return core.mount_media ? core.mount_media(in.session, bay.c_str(), path.c_str(), read_only) : -1;
	}
	if(!strcmp(key, "emu.media.eject")) {
		std::string bay;
		if(value[0] == '{') {
			json_read_string(value, "bay", bay);
		} else {
			bay = text;
		}
		if(bay.empty()) return -1;
		return core.eject_media ? core.eject_media(in.session, bay.c_str()) : -1;
	}
	if(!strcmp(key, "emu.media.write_protect")) {
		std::string bay;
		bool flag = false;
		if(value[0] == '{') {
			json_read_string(value, "bay", bay);
			json_read_read_only(value, flag);
		} else {
			const size_t bar = text.find('|');
			if(bar == std::string::npos) return -1;
			bay = text.substr(0, bar);
			flag = parse_bool_text(text.substr(bar + 1).c_str());
		}
		if(bay.empty()) return -1;
		return core.set_write_protect ? core.set_write_protect(in.session, bay.c_str(), flag) : -1;
	}
	if(!strcmp(key, "emu.state.save")) return state_operation(in, "save", &CoreTable::save_state, value);
	if(!strcmp(key, "emu.state.load")) return state_operation(in, "load", &CoreTable::load_state, value);
	if(!strcmp(key, "emu.state.delete")) return delete_state(in, value);
	if(!strcmp(key, "emu.speed")) {
		// Here the text is the multiplier itself, unlike the percentage in SetSpeed: "1.5" means
		// 1.5.
		if(core.set_speed) core.set_speed(in.session, strtof(value, nullptr));
		return 0;
	}
	if(!strcmp(key, "emu.reset")) {
		// Text other than these three words, empty text included, selects kind 0, the soft reset.
		const int kind = text == "hard" ? 1 : text == "nmi" ? 2 : text == "ctrl_alt_del" ? 3 : 0;
		return reset(in, kind);
	}
	if(!strcmp(key, "emu.display.aspect")) {
		const int result = set_option(in, "aspect_mode", value);
		if(!result) in.refresh_display_info(true);
		return result;
	}
	if(!strcmp(key, "emu.paused")) return set_paused(in, parse_bool_text(value));
	if(!strcmp(key, "emu.step_frame")) return step_frame(in);
	if(!strcmp(key, "emu.system_dir")) return set_option(in, "system_dir", value);
	if(!strcmp(key, "emu.soundfont_path")) return set_option(in, "soundfont_path", value);
	if(!strcmp(key, "emu.key.scancode")) {
		const size_t colon = text.find(':');
		if(colon == std::string::npos) return -1;
		// Base 0 lets the text choose its notation: "0x1c:down" presses 28, and a leading 0 means
		// octal. An action other than tap, 1, down or true releases the key.
		const int code = int(strtol(text.substr(0, colon).c_str(), nullptr, 0));
		const std::string action = text.substr(colon + 1);
		const int key_code = int(CoreInputKind::KeyCode);
		if(action == "tap") {
			in.set_host_key(key_code, code, true, true);
		} else {
			in.set_host_key(key_code, code, action == "1" || action == "down" || action == "true", false);
		}
		return 0;
	}
	if(!strcmp(key, "emu.query.media_state")) return post_media_state(in);
	if(!strcmp(key, "emu.query.options_schema")) return post_options_schema(in);
	return 0;
}

} // namespace vy_brm
