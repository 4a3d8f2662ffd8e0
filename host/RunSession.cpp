#include "RunSession.hpp"

#include "HeardFromSession.hpp"
#include "HostTypist.hpp"
#include "MediaChoice.hpp"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef VYBRM_HOST_PNG
#include <png.h>
#endif

namespace {

// The rate the harness asks the session for, unless its sample_rate option names another.
constexpr int DefaultSampleRate = 44100;
// The longest run, in frames and in frames of sound, that the harness counts exactly.
constexpr double MostCounted = 9007199254740992.0; // 2^53
// A WAV file's sizes are 32-bit: its data, of four bytes a frame of sound, and the 36 bytes of header
// before it, must fit.
constexpr double MostWavFrames = double((0xffffffffu - 36u) / 4u);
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

std::optional<std::u32string> decode_utf8(const std::string &text) {
	std::u32string out;
	for(size_t index = 0; index < text.size();) {
		const auto lead = uint8_t(text[index]);
		const int length = lead < 0x80             ? 1
		                   : (lead & 0xe0) == 0xc0 ? 2
		                   : (lead & 0xf0) == 0xe0 ? 3
		                   : (lead & 0xf8) == 0xf0 ? 4
		                                           : 0;
		if(!length || index + size_t(length) > text.size()) return std::nullopt;
		char32_t code = length == 1 ? lead : char32_t(lead & (0x7f >> length));
		for(int follower = 1; follower < length; ++follower) {
			const auto byte = uint8_t(text[index + size_t(follower)]);
			if((byte & 0xc0) != 0x80) return std::nullopt;
			code = (code << 6) | (byte & 0x3f);
		}
		// Overlong forms and surrogates are not characters.
		static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
		if(code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
		out += code;
		index += size_t(length);
	}
	return out;
}

namespace {

// Why the media given did not all go into bays, or empty when they did: a file for a named bay must be
// in that bay, and a file given without one in some bay (a folder's files in any).
std::string unplaced_media(const RunOptions &options, const vy_brm::CoreTable &core, const std::string &media_state,
                           const std::string &error) {
	const auto paths = bay_paths(media_state);
	if(!paths) return "the session gave no media state";
	const auto holds = [&](const std::string &bay, const std::string &path) {
		return std::any_of(paths->begin(), paths->end(),
		                   [&](const auto &entry) { return entry.first == bay && entry.second == path; });
	};
	for(const auto &[bay, path] : options.media) {
		if(!holds(bay, path)) return "--media " + bay + "=" + path + ": " + (error.empty() ? "not mounted" : error);
	}
	if(options.initial_media.empty()) return {};
	std::error_code status_error;
	const bool folder = std::filesystem::is_directory(options.initial_media, status_error);
	const bool placed = std::any_of(paths->begin(), paths->end(), [&](const auto &entry) {
		return folder ? !entry.second.empty() : entry.second == options.initial_media;
	});
	if(placed) return {};
	// Of a file that no bay took, the session says why where a bay that lists its extension turned it away.
	if(!folder && !error.empty()) return "--media " + options.initial_media + ": " + error;
	return "--media " + options.initial_media + ": " +
	       (folder ? std::string("no bay of ") + core.display_name + " takes any file of this folder"
	               : std::string("no bay of ") + core.display_name + " takes this file");
}

// The rate the session makes its sound at: the sample_rate option's, when given, else the one the
// harness asks for.
int sample_rate_of(const RunOptions &options) {
	for(const auto &[key, value] : options.options) {
		if(key == "sample_rate") return int(strtol(value.c_str(), nullptr, 10));
	}
	return DefaultSampleRate;
}

bool write_wav(const std::string &path, const std::vector<int16_t> &samples, uint32_t rate) {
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
	put32(rate);
	put32(rate * 4);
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

// The characters of `text` that the instance's machine has no keys for, each named once, quoted and
// with its code point; empty when every one can be typed.
std::string untypable(PluginLibrary &plugin, vy_brm::PluginInstance *instance, const std::u32string &text) {
	std::string refused;
	std::u32string seen;
	for(const char32_t character : text) {
		if(seen.find(character) != std::u32string::npos) continue;
		seen += character;
		if(plugin.host_keys_for_character(instance, uint32_t(character), nullptr, 0) > 0) continue;
		char name[48];
		if(character >= 0x20 && character < 0x7f) {
			snprintf(name, sizeof(name), "'%c' (U+%04X)", char(character), unsigned(character));
		} else {
			snprintf(name, sizeof(name), "U+%04X", unsigned(character));
		}
		refused += std::string(refused.empty() ? "" : ", ") + name;
	}
	return refused;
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
	// The schema has already held the option to the rates a session makes.
	const int sample_rate = sample_rate_of(options);

	// A run as long as asked for, counted exactly, and its sound, if kept, in a WAV file's 32-bit sizes:
	// anything longer cannot be run or written as asked.
	const double frames_asked = options.frames > 0 ? double(options.frames) : std::round(options.seconds * fps);
	const double sound_asked = frames_asked * sample_rate / fps;
	if(frames_asked > MostCounted || sound_asked > MostCounted) {
		if(options.frames > 0) {
			fprintf(stderr, "--frames %ld: more than the harness can count (at most %.0f)\n", options.frames,
			        MostCounted * std::min(1.0, fps / sample_rate));
		} else {
			fprintf(stderr, "--seconds %g: longer than the harness can count (at most %.0f seconds)\n", options.seconds,
			        MostCounted / std::max(fps, double(sample_rate)));
		}
		return 2;
	}
	if(!options.wav_path.empty() && sound_asked > MostWavFrames) {
		fprintf(stderr, "--wav %s: a WAV file holds at most %.0f seconds of sound at %d Hz; this run is %.0f\n",
		        options.wav_path.c_str(), std::floor(MostWavFrames / sample_rate), sample_rate,
		        sound_asked / sample_rate);
		return 2;
	}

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
	host_config.sample_rate = sample_rate;
	HeardFromSession heard;
	const vy_brm::HostCallbacks callbacks = heard.callbacks();

	vy_brm::PluginInstance *const instance = table->create_instance(&host_config, &callbacks);
	if(!instance) {
		fprintf(stderr, "no session could be created for %s\n", config.c_str());
		return 1;
	}
	// A medium the session refused, or found no bay for, is a mistake to hear of before the run, not a run
	// without it.
	if(!options.media.empty() || !options.initial_media.empty()) {
		table->send_string_command(instance, "emu.query.media_state", "");
		if(const std::string problem = unplaced_media(options, *core, heard.media_state, heard.error);
		   !problem.empty()) {
			fprintf(stderr, "%s\n", problem.c_str());
			table->destroy_instance(instance);
			return 2;
		}
	}
	if(table->start(instance) != 0) {
		const char *const error = table->get_last_error(instance);
		fprintf(stderr, "start failed: %s\n", error && *error ? error : "(no reason given)");
		table->destroy_instance(instance);
		return 1;
	}

	// Every character to be typed must have keys on this machine: refused before the run, all named.
	if(const std::string refused = untypable(plugin, instance, options.type_text); !refused.empty()) {
		fprintf(stderr, "--type: %s has no key for %s\n", core->display_name, refused.c_str());
		table->stop(instance);
		table->destroy_instance(instance);
		return 2;
	}

	const long frames_wanted = std::max(1L, long(frames_asked));
	// The host table's read pads a short read with silence and does not say how much it found, so only
	// the frames that have surely arrived are asked for: all that the frames run so far produced (start
	// runs one of its own) but the block still being filled. The sound is drained either way, so that the
	// session runs as a host's would, but kept only when a WAV file is to be written: a long run would
	// otherwise grow by 176 KB per emulated second.
	//
	// The WAV holds the sound of as long as was asked for, from the machine's start: the seconds given, or
	// the frames at the core's frame rate. Start's own frame puts more than the block still being filled
	// ahead of it at any frame rate below 80 Hz, so the last frame run brings the whole of it in.
	const bool keep_audio = !options.wav_path.empty();
	const long audio_asked_for = options.frames > 0 ? std::lround(double(options.frames) * sample_rate / fps)
	                                                : std::lround(options.seconds * sample_rate);
	std::vector<int16_t> audio, block;
	long audio_read = 0;
	const auto read_arrived_audio = [&](uint64_t frames_run) {
		const long produced = long(double(frames_run + 1) * sample_rate / fps);
		const long arrived = produced - SpeakerBlockFrames - FilterSlackFrames;
		if(arrived <= audio_read) return;
		const int wanted = int(arrived - audio_read);
		block.resize(size_t(wanted) * 2);
		table->read_audio(instance, block.data(), 0, wanted);
		if(keep_audio) {
			const long kept = std::clamp(audio_asked_for - audio_read, 0L, long(wanted));
			audio.insert(audio.end(), block.begin(), block.begin() + kept * 2);
		}
		audio_read = arrived;
	};
	vy_brm::HostStatus status{};
	TypingLibrary typing_library;
	typing_library.table = table;
	typing_library.keys_for_character = plugin.host_keys_for_character;
	typing_library.keys_before_character = plugin.host_keys_before_character;
	typing_library.key_release_frames = plugin.key_release_frames;
	typing_library.machine_is_typing = plugin.machine_is_typing;
	HostTypist keys(typing_library, instance, options.type_text, fps);
	heard.set_typist(&keys);
	int stalled = 0;
	uint64_t last_frames = 0;

	while(true) {
		table->get_status(instance, &status);
		if(long(status.frames) >= frames_wanted) break;
		keys.before_frame(long(status.frames));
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
	if(!options.wav_path.empty() && !write_wav(options.wav_path, audio, uint32_t(sample_rate))) {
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

	heard.set_typist(nullptr);
	table->stop(instance);
	table->destroy_instance(instance);
	// A disk the machine wrote to that could not be saved lost what was written: the run failed, whatever
	// else it did. (Stopping writes back what the drives still held, so this is known only now.)
	if(!heard.unsaved.empty()) {
		fprintf(stderr, "a disk was not saved: %s\n", heard.unsaved.c_str());
		result = 1;
	}
	return result;
}
