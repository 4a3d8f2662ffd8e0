#include "RunSession.hpp"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef VYBRM_HOST_PNG
#include <png.h>
#endif

namespace {

constexpr int SampleRate = 44100;
constexpr int KeyDownCommand = 1008;
constexpr int KeyUpCommand = 1009;
constexpr int KeyTapCommand = 1010;
constexpr int LeftShiftUsage = 0xe1;
// A tapped key is held for two frames; leave two more between keys so each is seen as a new press. A
// shifted key has Shift held from before its press until after its release.
constexpr long FramesPerTypedKey = 4;
constexpr long FramesShiftIsHeld = 3;
// Machines take a moment to start their ROMs before they read the keyboard: typing waits this long.
constexpr double SecondsBeforeTyping = 2.0;
// The library hands out sound in blocks of this many frames; when a run returns, every block it
// completed is waiting to be read, and the block still being filled follows with a later run.
constexpr long SpeakerBlockFrames = 256;
// Output frames the sound filter holds back at the start of a run of samples, and rounding.
constexpr long FilterSlackFrames = 16;

std::string json_string(const std::string &text) {
	std::string out = "\"";
	for(const char c : text) {
		switch(c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if(uint8_t(c) < 0x20) {
				char escaped[8];
				snprintf(escaped, sizeof(escaped), "\\u%04x", c);
				out += escaped;
			} else {
				out += c;
			}
		}
	}
	return out + "\"";
}

std::string json_object(const std::vector<std::pair<std::string, std::string>> &members) {
	std::string out = "{";
	for(const auto &[key, value] : members) {
		if(out.size() > 1) out += ',';
		out += json_string(key) + ":" + json_string(value);
	}
	return out + "}";
}

} // namespace

// The key a person presses on a US PC keyboard for a character, and whether with Shift.
std::optional<TypedKey> key_for(char c) {
	if(c >= 'a' && c <= 'z') return TypedKey{0x04 + (c - 'a'), false};
	if(c >= 'A' && c <= 'Z') return TypedKey{0x04 + (c - 'A'), true};
	if(c >= '1' && c <= '9') return TypedKey{0x1e + (c - '1'), false};
	static constexpr std::pair<char, TypedKey> keys[] = {
	    {'0', {0x27, false}}, {'\n', {0x28, false}}, {'\t', {0x2b, false}}, {' ', {0x2c, false}}, {'-', {0x2d, false}},
	    {'_', {0x2d, true}},  {'=', {0x2e, false}},  {'+', {0x2e, true}},   {'[', {0x2f, false}}, {'{', {0x2f, true}},
	    {']', {0x30, false}}, {'}', {0x30, true}},   {'\\', {0x31, false}}, {'|', {0x31, true}},  {';', {0x33, false}},
	    {':', {0x33, true}},  {'\'', {0x34, false}}, {'"', {0x34, true}},   {'`', {0x35, false}}, {'~', {0x35, true}},
	    {',', {0x36, false}}, {'<', {0x36, true}},   {'.', {0x37, false}},  {'>', {0x37, true}},  {'/', {0x38, false}},
	    {'?', {0x38, true}},  {'!', {0x1e, true}},   {'@', {0x1f, true}},   {'#', {0x20, true}},  {'$', {0x21, true}},
	    {'%', {0x22, true}},  {'^', {0x23, true}},   {'&', {0x24, true}},   {'*', {0x25, true}},  {'(', {0x26, true}},
	    {')', {0x27, true}},
	};
	for(const auto &[character, key] : keys) {
		if(character == c) return key;
	}
	return std::nullopt;
}

namespace {

void on_message(void *, int level, const char *tag, const char *text) {
	fprintf(stderr, "message %d %s: %s\n", level, tag ? tag : "", text ? text : "");
}

void on_event(void *, const char *topic, const char *json) {
	fprintf(stderr, "event %s %s\n", topic ? topic : "", json ? json : "");
}

bool write_wav(const std::string &path, const std::vector<int16_t> &samples) {
	std::ofstream file(path, std::ios::binary);
	if(!file) return false;
	const auto put32 = [&](uint32_t value) {
		const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
		file.write(bytes, 4);
	};
	const auto put16 = [&](uint16_t value) {
		const char bytes[2] = {char(value), char(value >> 8)};
		file.write(bytes, 2);
	};
	const auto data_size = uint32_t(samples.size() * 2);
	file.write("RIFF", 4);
	put32(36 + data_size);
	file.write("WAVEfmt ", 8);
	put32(16);
	put16(1); // PCM
	put16(2);
	put32(SampleRate);
	put32(SampleRate * 4);
	put16(4);
	put16(16);
	file.write("data", 4);
	put32(data_size);
	for(const int16_t sample : samples)
		put16(uint16_t(sample));
	return bool(file);
}

bool write_png(const std::string &path, const vy_brm::HostVideoFrame &frame) {
#ifdef VYBRM_HOST_PNG
	FILE *const file = fopen(path.c_str(), "wb");
	if(!file) return false;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if(!png || !info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(file);
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGBA,
	             PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for(int y = 0; y < frame.height; ++y)
		png_write_row(png, frame.pixels + size_t(y) * size_t(frame.stride));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	return fclose(file) == 0;
#else
	(void)path;
	(void)frame;
	fprintf(stderr, "this harness was built without libpng\n");
	return false;
#endif
}

} // namespace

const vy_brm::CoreTable *find_core(PluginLibrary &plugin, const std::string &id) {
	// The library answers an unknown id with its default core; the harness wants the one named.
	for(uint32_t index = 0; index < plugin.core_count(); ++index) {
		const vy_brm::CoreTable *const core = plugin.core_at(index);
		if(core && core->id && id == core->id) return core;
	}
	return nullptr;
}

std::string core_ids(PluginLibrary &plugin) {
	std::string ids;
	for(uint32_t index = 0; index < plugin.core_count(); ++index) {
		if(const vy_brm::CoreTable *const core = plugin.core_at(index); core && core->id)
			ids += std::string(" ") + core->id;
	}
	return ids;
}

std::string option_problem(const vy_brm::CoreTable &core, const std::string &key, const std::string &value) {
	const vy_brm::OptionInfo *option = nullptr;
	std::string keys;
	for(uint32_t index = 0; index < core.option_count; ++index) {
		if(!core.options[index].key) continue;
		keys += std::string(" ") + core.options[index].key;
		if(key == core.options[index].key) option = &core.options[index];
	}
	if(!option) return std::string("core ") + core.id + " has no such option; its options are:" + keys;

	switch(option->type) {
	case vy_brm::OptionType::Bool: {
		static constexpr const char *texts[] = {"true", "false", "1", "0", "yes", "no", "on", "off"};
		for(const char *text : texts) {
			if(value == text) return {};
		}
		return "not a boolean (true or false)";
	}
	case vy_brm::OptionType::Enum: {
		std::string values;
		for(int32_t index = 0; index < option->choice_count; ++index) {
			if(value == option->choices[index].value) return {};
			values += std::string(" ") + option->choices[index].value;
		}
		return "not one of" + values;
	}
	case vy_brm::OptionType::Int: {
		char *end = nullptr;
		const long number = strtol(value.c_str(), &end, 10);
		if(value.empty() || *end) return "not a whole number";
		if(option->minimum < option->maximum && (number < option->minimum || number > option->maximum)) {
			return "outside " + std::to_string(option->minimum) + ".." + std::to_string(option->maximum);
		}
		return {};
	}
	default:
		return {};
	}
}

int run_session(PluginLibrary &plugin, const RunOptions &options) {
	const vy_brm::EnginePluginTable *const table = plugin.engine_plugin();
	if(!table) {
		fprintf(stderr, "the plugin has no host table\n");
		return 1;
	}
	// "brm", the default core, is the first core's table with media autodetection: the library finds it
	// by that id, and its options and frame rate are the first core's.
	const bool is_default_core = options.core_id.empty() || options.core_id == "brm";
	const vy_brm::CoreTable *const core = is_default_core ? plugin.core_at(0) : find_core(plugin, options.core_id);
	if(!core) {
		fprintf(stderr, "there is no core %s; the cores are:%s\n", options.core_id.c_str(), core_ids(plugin).c_str());
		return 2;
	}
	for(const auto &[key, value] : options.options) {
		const std::string problem = option_problem(*core, key, value);
		if(!problem.empty()) {
			fprintf(stderr, "--option %s=%s: %s\n", key.c_str(), value.c_str(), problem.c_str());
			return 2;
		}
	}
	const double fps = core && core->fps > 1.0 ? core->fps : 60.0;

	std::string config = "{";
	const auto member = [&](const std::string &text) {
		if(config.size() > 1) config += ',';
		config += text;
	};
	if(!options.core_id.empty()) member("\"core_id\":" + json_string(options.core_id));
	if(!options.system_dir.empty()) member("\"system_dir\":" + json_string(options.system_dir));
	if(!options.options.empty()) member("\"options\":" + json_object(options.options));
	if(!options.media.empty()) member("\"media\":" + json_object(options.media));
	config += "}";

	vy_brm::HostConfig host_config{};
	host_config.media_path = options.initial_media.empty() ? nullptr : options.initial_media.c_str();
	host_config.config_json = config.c_str();
	host_config.sample_rate = SampleRate;
	vy_brm::HostCallbacks callbacks{};
	callbacks.message = on_message;
	callbacks.event = on_event;

	vy_brm::PluginInstance *const instance = table->create_instance(&host_config, &callbacks);
	if(!instance) {
		fprintf(stderr, "no session could be created for %s\n", config.c_str());
		return 1;
	}
	if(table->start(instance) != 0) {
		const char *const error = table->get_last_error(instance);
		fprintf(stderr, "start failed: %s\n", error && *error ? error : "(no reason given)");
		table->destroy_instance(instance);
		return 1;
	}

	const long frames_wanted =
	    options.frames > 0 ? options.frames : std::max(1L, long(std::lround(options.seconds * fps)));
	// The host table's read pads a short read with silence and does not say how much it found, so only
	// the frames that have surely arrived are asked for: all that the frames run so far produced (start
	// runs one of its own) but the block still being filled.
	std::vector<int16_t> audio, block;
	long audio_read = 0;
	const auto read_arrived_audio = [&](uint64_t frames_run) {
		const long produced = long(double(frames_run + 1) * SampleRate / fps);
		const long arrived = produced - SpeakerBlockFrames - FilterSlackFrames;
		if(arrived <= audio_read) return;
		const int wanted = int(arrived - audio_read);
		block.resize(size_t(wanted) * 2);
		table->read_audio(instance, block.data(), 0, wanted);
		audio.insert(audio.end(), block.begin(), block.end());
		audio_read = arrived;
	};
	vy_brm::HostStatus status{};
	long typed = 0;
	long shift_release_frame = -1;
	const long typing_start = std::lround(SecondsBeforeTyping * fps);
	int stalled = 0;
	uint64_t last_frames = 0;

	while(true) {
		table->get_status(instance, &status);
		if(long(status.frames) >= frames_wanted) break;
		// Each character has a slot of frames: Shift down (when needed) and the key tapped at its start,
		// Shift up a few frames on, once the tap is over.
		const long frame = long(status.frames);
		if(shift_release_frame >= 0 && frame >= shift_release_frame) {
			table->send_command(instance, KeyUpCommand, LeftShiftUsage);
			shift_release_frame = -1;
		}
		if(typed < long(options.type_text.size()) && shift_release_frame < 0 &&
		   frame >= typing_start + (typed + 1) * FramesPerTypedKey) {
			if(const auto key = key_for(options.type_text[size_t(typed)])) {
				if(key->shift) {
					table->send_command(instance, KeyDownCommand, LeftShiftUsage);
					shift_release_frame = frame + FramesShiftIsHeld;
				}
				table->send_command(instance, KeyTapCommand, key->usage);
			}
			++typed;
		}
		table->run(instance, 1.0 / fps);

		// A session that stops producing frames (its machine gone after a failed rebuild) ends the run.
		table->get_status(instance, &status);
		read_arrived_audio(status.frames);
		stalled = status.frames == last_frames ? stalled + 1 : 0;
		last_frames = status.frames;
		if(stalled > 8) {
			fprintf(stderr, "the session stopped running: %s\n", table->get_last_error(instance));
			break;
		}
	}

	int result = 0;
	if(!options.png_path.empty()) {
		vy_brm::HostVideoFrame frame{};
		if(table->get_video_frame(instance, &frame) != 0 || !frame.pixels || !write_png(options.png_path, frame)) {
			fprintf(stderr, "could not write %s\n", options.png_path.c_str());
			result = 1;
		}
	}
	if(!options.wav_path.empty() && !write_wav(options.wav_path, audio)) {
		fprintf(stderr, "could not write %s\n", options.wav_path.c_str());
		result = 1;
	}
	if(options.print_status) {
		const int length = table->get_status_json(instance, nullptr, 0);
		std::vector<char> text(size_t(std::max(length, 0)) + 1);
		table->get_status_json(instance, text.data(), text.size());
		fprintf(stdout, "%s\n", text.data());
		// The status names the core, not the model; the harness says which model it asked for.
		for(uint32_t index = 0; index < core->option_count; ++index) {
			const vy_brm::OptionInfo &option = core->options[index];
			if(!option.key || strcmp(option.key, "model") != 0) continue;
			const auto given = std::find_if(options.options.begin(), options.options.end(),
			                                [](const auto &entry) { return entry.first == "model"; });
			if(given != options.options.end()) {
				fprintf(stdout, "model: %s (as given)\n", given->second.c_str());
			} else {
				fprintf(stdout, "model: %s (the default, unless the media need another)\n",
				        option.default_value ? option.default_value : "");
			}
		}
		// Out before the library is unloaded: whatever happens at exit, a script reading the status gets it.
		std::fflush(stdout);
	}

	table->stop(instance);
	table->destroy_instance(instance);
	return result;
}
