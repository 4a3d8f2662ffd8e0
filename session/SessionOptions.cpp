#include "session/BRMSession.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "reflection/Struct.hpp"
#include "session/JsonText.hpp"

#include <algorithm>
#include <cstring>

namespace vy_brm {

namespace {

constexpr const char *StateUnsupported = "Save states are not supported by this emulation core yet.";

// Options pushed into a machine's options record, each as a field of the same name.
constexpr const char *BoolOptionFields[] = {
    "accelerate_media_loading",     "shorten_machine_startup", "select_visible_area_dynamically",
    "automatic_tape_motor_control", "use_square_pixels",
};

int display_value(const std::string &text) {
	if(text == "svideo") return 1;
	if(text == "composite_colour") return 2;
	if(text == "composite_mono") return 3;
	return 0;
}

} // namespace

int BRMSession::set_option(const char *key, const char *value) {
	if(!key || !value) return -1;
	std::lock_guard lock(lock_);
	if(!strcmp(key, "system_dir")) {
		system_dir_ = value;
		return 0;
	}
	options_[key] = value;
	explicit_options_.insert(key);
	apply_output_parameters();
	if(machine_) {
		const std::string changed(key);
		apply_machine_controls(&changed);
	}
	return 0;
}

void BRMSession::apply_session_options() {
	apply_output_parameters();
	if(!machine_) return;
	apply_machine_controls(nullptr);
}

// Pushes the options into the machine. With `changed_key` null (a new machine) every control is set;
// otherwise the machine's options record is refreshed as a whole but the console switches and the
// tape deck are touched only when their own option changed, so that an unrelated option never
// restarts a tape the user stopped or flips a switch the guest is reading.
void BRMSession::apply_machine_controls(const std::string *changed_key) {
	if(auto *const device = machine_->configurable_device()) {
		if(auto options = device->get_options()) {
			const auto keys = options->all_keys();
			const auto has_field = [&](const char *name) {
				return std::find(keys.begin(), keys.end(), name) != keys.end();
			};
			if(has_field("display") && options_.count("display")) {
				Reflection::set(*options, "display", display_value(option_value("display", "")));
			}
			for(const char *field : BoolOptionFields) {
				if(has_field(field) && options_.count(field)) {
					Reflection::set(*options, field, option_is_true(option_value(field, "")));
				}
			}
			device->set_options(options);
		}
	}

	// The console switches and the tape deck act on the machine itself. Each is set from its option only
	// at a build or when that option changed: pushing every control on every option change would
	// restart a tape the guest's motor control stopped, or undo a switch the user toggled with a key
	// that wrote the same option.
	const auto wanted = [&](const char *key) { return options_.count(key) && (!changed_key || *changed_key == key); };
	if(auto *const console = machine_->console_switches()) {
		using Switch = MachineTypes::ConsoleSwitches::Switch;
		if(wanted("switch_tv_color")) {
			console->set_switch_is_enabled(Switch::Colour, !option_is_true(option_value("switch_tv_color", "")));
		}
		if(wanted("switch_left_difficulty")) {
			console->set_switch_is_enabled(Switch::LeftPlayerDifficulty,
			                               option_value("switch_left_difficulty", "") != "A");
		}
		if(wanted("switch_right_difficulty")) {
			console->set_switch_is_enabled(Switch::RightPlayerDifficulty,
			                               option_value("switch_right_difficulty", "") != "A");
		}
		if(wanted("switch_select"))
			console->set_switch_is_enabled(Switch::Select, option_is_true(option_value("switch_select", "")));
		if(wanted("switch_reset"))
			console->set_switch_is_enabled(Switch::Reset, option_is_true(option_value("switch_reset", "")));
	}
	if(auto *const deck = machine_->tape_deck(); deck && wanted("tape_playing")) {
		deck->set_tape_is_playing(option_is_true(option_value("tape_playing", "")));
	}
}

int BRMSession::get_option(const char *key, char *out, size_t size) {
	if(!key) return -1;
	std::lock_guard lock(lock_);
	const auto found = options_.find(key);
	if(found == options_.end()) return -1;
	return write_text(found->second, out, size);
}

int BRMSession::status_json(char *out, size_t size) {
	std::lock_guard lock(lock_);
	std::string json = "{\"core_id\":\"" + json_escape(descriptor_.id) + "\",\"display_name\":\"" +
	                   json_escape(descriptor_.display_name) + "\",\"renderer\":\"" +
	                   (renderer_ ? renderer_->renderer_name() : "none") +
	                   "\",\"width\":" + std::to_string(frame_width_) + ",\"height\":" + std::to_string(frame_height_) +
	                   ",\"frame_gen\":" + std::to_string(frame_generation_) +
	                   ",\"started\":" + (started_ ? "true" : "false") + ",\"last_error\":\"" +
	                   json_escape(last_error_) + "\",\"missing_roms\":[";
	for(size_t c = 0; c < missing_roms_.size(); ++c) {
		if(c) json += ',';
		json += "\"" + json_escape(missing_roms_[c]) + "\"";
	}
	json += "]}";
	return write_text(json, out, size);
}

int BRMSession::save_or_load_state() {
	std::lock_guard lock(lock_);
	set_last_error(StateUnsupported);
	return -1;
}

void BRMSession::set_last_error(std::string text) {
	last_error_ = std::move(text);
	published_error_.store(std::make_shared<const std::string>(last_error_));
}

// Takes no lock: a host may ask from inside its message callback, which a failing build calls while
// it holds the session lock. The text handed out is the session's own copy, kept until the next call,
// so a build on another thread can change the error meanwhile without moving what the host reads.
const char *BRMSession::last_error() {
	auto current = published_error_.load();
	const char *const text = current->c_str();
	handed_out_error_.store(std::move(current));
	return text;
}

} // namespace vy_brm
