#include "RunSession.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifdef VYBRM_HOST_PNG
#include <png.h>
#endif

namespace {

constexpr int SampleRate = 44100;
constexpr int KeyTapCommand = 1010;
// A tapped key is held for two frames; leave two more between keys so each is seen as a new press.
constexpr long FramesPerTypedKey = 4;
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

// The USB HID usage of a character a keyboard types without Shift, or 0.
int usage_for(char c) {
	if(c >= 'a' && c <= 'z') return 0x04 + (c - 'a');
	if(c >= 'A' && c <= 'Z') return 0x04 + (c - 'A');
	if(c >= '1' && c <= '9') return 0x1e + (c - '1');
	switch(c) {
	case '0':
		return 0x27;
	case '\n':
		return 0x28;
	case ' ':
		return 0x2c;
	case '-':
		return 0x2d;
	case '=':
		return 0x2e;
	case ';':
		return 0x33;
	case '\'':
		return 0x34;
	case ',':
		return 0x36;
	case '.':
		return 0x37;
	case '/':
		return 0x38;
	default:
		return 0;
	}
}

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

int run_session(PluginLibrary &plugin, const RunOptions &options) {
	const vy_brm::EnginePluginTable *const table = plugin.engine_plugin();
	if(!table) {
		fprintf(stderr, "the plugin has no host table\n");
		return 1;
	}
	const vy_brm::CoreTable *const core = plugin.emulator_core(options.core_id.c_str());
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
	const long typing_start = std::lround(SecondsBeforeTyping * fps);
	int stalled = 0;
	uint64_t last_frames = 0;

	while(true) {
		table->get_status(instance, &status);
		if(long(status.frames) >= frames_wanted) break;
		if(typed < long(options.type_text.size()) &&
		   long(status.frames) >= typing_start + (typed + 1) * FramesPerTypedKey) {
			if(const int usage = usage_for(options.type_text[size_t(typed)])) {
				table->send_command(instance, KeyTapCommand, usage);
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
	}

	table->stop(instance);
	table->destroy_instance(instance);
	return result;
}
