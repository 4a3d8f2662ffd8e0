// The host harness: a command-line stand-in for the Android application that loads the plugin.
// It loads libvybrm.so with dlopen, as a host does, and drives it only through its exports.

#include "PluginLibrary.hpp"
#include "RunSession.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

void print_usage(const char *program) {
	fprintf(
	    stdout,
	    "usage: %s [--library PATH] COMMAND\n"
	    "  --library PATH   the plugin to load (default: the one built beside this harness)\n"
	    "commands:\n"
	    "  --version        print the plugin's runtime version\n"
	    "  --list-cores     list every core: id, name, frame rate, aspect ratio, capability bits\n"
	    "  --schema CORE    print a core's options schema, then its media bays\n"
	    "  --probe PATH     print the media identification verdict for a file or folder; exit 1 when nothing is found\n"
	    "  --core ID        run a session of that core, with any of:\n"
	    "    --system-dir DIR        where the system ROMs are\n"
	    "    --media [BAY=]PATH      media for a bay, or (without a bay) the initial media; repeatable\n"
	    "    --option KEY=VALUE      an option; repeatable\n"
	    "    --seconds S | --frames N   how long to run (default 1 second)\n"
	    "    --png FILE              the last frame, as PNG\n"
	    "    --wav FILE              all audio, as 16-bit stereo WAV\n"
	    "    --type TEXT             text to type once the machine runs (and has typed its own load command),\n"
	    "                            each character by the keys that give it on that machine\n"
	    "    --status                print the status JSON and the model asked for at the end\n"
	    "  events and messages of a running session go to standard error\n",
	    program);
}

// MARK: - Commands. Each returns the process's exit status.

int print_version(PluginLibrary &plugin) {
	fprintf(stdout, "%s\n", plugin.runtime_version());
	return 0;
}

int list_cores(PluginLibrary &plugin) {
	const uint32_t count = plugin.core_count();
	for(uint32_t index = 0; index < count; ++index) {
		const vy_brm::CoreTable *core = plugin.core_at(index);
		if(!core) {
			fprintf(stderr, "core %u is missing\n", index);
			return 1;
		}
		// Hosts learn a core's machine from its name; no export names the machine family itself.
		fprintf(stdout, "%-18s %-26s fps %-6g aspect %-8.5f capabilities 0x%03x  bays %u  roms %u  options %u\n",
		        core->id, core->display_name, core->fps, core->aspect, plugin.core_capabilities(core->id),
		        core->bay_count, core->rom_count, core->option_count);
	}
	return 0;
}

int print_schema(PluginLibrary &plugin, const std::string &core_id) {
	const vy_brm::CoreTable *const core = find_core(plugin, core_id);
	const char *schema = core ? plugin.options_schema_json(core_id.c_str()) : nullptr;
	if(!schema) {
		fprintf(stderr, "there is no core %s; the cores are:%s\n", core_id.c_str(), core_ids(plugin).c_str());
		return 1;
	}
	fprintf(stdout, "%s\n", schema);
	// Then the bays that --media names, one a line: id, label, kind and the extensions each takes.
	static constexpr const char *kinds[] = {"", "floppy", "hdd", "cdrom", "scsi_hdd", "cartridge", "tape", "host_dir"};
	for(uint32_t index = 0; index < core->bay_count; ++index) {
		const vy_brm::MediaBayInfo &bay = core->bays[index];
		const int kind = int(bay.kind);
		fprintf(stdout, "bay %s: %s (%s) %s\n", bay.id ? bay.id : "", bay.label ? bay.label : "",
		        kind > 0 && kind < int(std::size(kinds)) ? kinds[kind] : "unknown",
		        bay.extensions ? bay.extensions : "");
	}
	return 0;
}

int probe(PluginLibrary &plugin, const std::string &path) {
	// Each call identifies the file afresh, so a buffer that fits most verdicts is offered first; only a
	// longer verdict is asked for again, now knowing its length.
	std::vector<char> verdict(16384);
	int length = plugin.autodetect_media(path.c_str(), verdict.data(), verdict.size());
	if(length >= 0 && size_t(length) >= verdict.size()) {
		verdict.resize(size_t(length) + 1);
		length = plugin.autodetect_media(path.c_str(), verdict.data(), verdict.size());
	}
	if(length < 0) {
		fprintf(stderr, "identification failed\n");
		return 1;
	}
	fprintf(stdout, "%s\n", verdict.data());
	// The exit status says whether anything was found, so that scripts can tell without reading JSON.
	std::error_code error;
	if(!std::filesystem::exists(path, error)) {
		fprintf(stderr, "%s: no such file or folder\n", path.c_str());
		return 1;
	}
	return std::string(verdict.data()).find("\"detected\":true") != std::string::npos ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
	std::string library_path = VYBRM_DEFAULT_LIBRARY;
	std::function<int(PluginLibrary &)> command;
	RunOptions run;
	bool run_asked = false;
	std::string run_options; // the run's own options, as given, for the message when --core is missing
	const auto split = [](const std::string &text, std::string &key, std::string &value) {
		const size_t equals = text.find('=');
		if(equals == std::string::npos) return false;
		key = text.substr(0, equals);
		value = text.substr(equals + 1);
		return true;
	};

	for(int c = 1; c < argc; c++) {
		const std::string argument = argv[c];
		const bool has_value = c + 1 < argc;
		static constexpr const char *run_only[] = {"--system-dir", "--media", "--option", "--seconds", "--frames",
		                                           "--png",        "--wav",   "--type",   "--status"};
		if(std::find(std::begin(run_only), std::end(run_only), argument) != std::end(run_only))
			run_options += (run_options.empty() ? "" : ", ") + argument;
		if(argument == "--library" && has_value) {
			library_path = argv[++c];
		} else if(argument == "--version") {
			command = print_version;
		} else if(argument == "--list-cores") {
			command = list_cores;
		} else if(argument == "--schema" && has_value) {
			const std::string core_id = argv[++c];
			command = [core_id](PluginLibrary &plugin) { return print_schema(plugin, core_id); };
		} else if(argument == "--probe" && has_value) {
			const std::string path = argv[++c];
			command = [path](PluginLibrary &plugin) { return probe(plugin, path); };
		} else if(argument == "--core" && has_value) {
			run.core_id = argv[++c];
			run_asked = true;
		} else if(argument == "--system-dir" && has_value) {
			run.system_dir = argv[++c];
		} else if(argument == "--media" && has_value) {
			const std::string given = argv[++c];
			std::string bay, path;
			// A bay id never holds a separator, so PATH=... alone is still a path.
			if(split(given, bay, path) && !bay.empty() && bay.find('/') == std::string::npos) {
				run.media.emplace_back(bay, path);
			} else if(run.initial_media.empty()) {
				run.initial_media = given;
			} else {
				fprintf(stderr, "only one --media may go without a bay\n");
				return 2;
			}
		} else if(argument == "--option" && has_value) {
			std::string key, value;
			if(!split(argv[++c], key, value)) {
				fprintf(stderr, "--option wants KEY=VALUE\n");
				return 2;
			}
			run.options.emplace_back(key, value);
		} else if(argument == "--seconds" && has_value) {
			run.seconds = atof(argv[++c]);
		} else if(argument == "--frames" && has_value) {
			run.frames = atol(argv[++c]);
		} else if(argument == "--png" && has_value) {
			run.png_path = argv[++c];
		} else if(argument == "--wav" && has_value) {
			run.wav_path = argv[++c];
		} else if(argument == "--type" && has_value) {
			const auto text = decode_utf8(argv[++c]);
			if(!text) {
				fprintf(stderr, "--type: the text is not UTF-8\n");
				return 2;
			}
			run.type_text = *text;
		} else if(argument == "--status") {
			run.print_status = true;
		} else if(argument == "--help" || argument == "-h") {
			print_usage(argv[0]);
			return 0;
		} else {
			fprintf(stderr, "unknown or incomplete argument: %s\n", argument.c_str());
			print_usage(argv[0]);
			return 2;
		}
	}

	// Options of a run mean nothing without the core to run.
	if(!run_asked && !run_options.empty()) {
		fprintf(stderr, "%s given without --core: name the core to run (--list-cores lists them)\n",
		        run_options.c_str());
		print_usage(argv[0]);
		return 2;
	}
	if(run_asked && !run.system_dir.empty()) {
		std::error_code error;
		if(!std::filesystem::is_directory(run.system_dir, error)) {
			fprintf(stderr, "--system-dir %s: %s\n", run.system_dir.c_str(),
			        std::filesystem::exists(run.system_dir, error) ? "not a folder" : "no such folder");
			return 2;
		}
	}

	if(run_asked && !command) {
		if(run.frames <= 0 && run.seconds <= 0.0) run.seconds = 1.0;
		command = [run](PluginLibrary &plugin) { return run_session(plugin, run); };
	}
	if(!command) {
		print_usage(argv[0]);
		return 0;
	}

	PluginLibrary plugin;
	std::string error;
	if(!plugin.open(library_path, error)) {
		fprintf(stderr, "%s\n", error.c_str());
		return 1;
	}
	return command(plugin);
}
