// The host harness: a command-line stand-in for the Android application that loads the plugin.
// It loads libvybrm.so with dlopen, as a host does, and drives it only through its exports.

#include "MediaChoice.hpp"
#include "PluginLibrary.hpp"
#include "RunSession.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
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
	    "    --media [BAY=]PATH      media for a bay, or (without a bay) for the bay the library names; repeatable\n"
	    "    --option KEY=VALUE      an option; repeatable\n"
	    "    --seconds S | --frames N   how long to run (default 1 second)\n"
	    "    --png FILE              the last frame, as PNG\n"
	    "    --wav FILE              the sound of the run, as long as asked for, as 16-bit stereo WAV\n"
	    "    --type TEXT             text to type once the machine runs (and has typed its own load command),\n"
	    "                            each character by the keys that give it on that machine\n"
	    "    --status                print the status JSON and the model asked for at the end\n"
	    "  --media PATH ...  without --core (or with --core brm): run the core that the library identifies\n"
	    "                   the first medium for, as --probe PATH says, and say which on standard error\n"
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
	// The default core is the first core's table that runs media identification: its schema and bays are
	// the first core's, as a session of it without media is that core's.
	const bool is_default_core = core_id == default_core_id(plugin);
	const vy_brm::CoreTable *const core = is_default_core ? plugin.core_at(0) : find_core(plugin, core_id);
	if(is_default_core && core) {
		fprintf(stderr,
		        "%s runs the core that the library identifies the media for (--probe PATH says which); without "
		        "media it is %s, whose schema and bays follow\n",
		        core_id.c_str(), core->id);
	}
	const char *schema = core ? plugin.options_schema_json(core->id) : nullptr;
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
	std::string text;
	const auto verdict = identify_media(plugin, path, &text);
	if(!verdict) {
		fprintf(stderr, "identification failed\n");
		return 1;
	}
	fprintf(stdout, "%s\n", text.c_str());
	// The exit status says whether anything was found, so that scripts can tell without reading JSON.
	std::error_code error;
	if(!std::filesystem::exists(path, error)) {
		fprintf(stderr, "%s: no such file or folder\n", path.c_str());
		return 1;
	}
	if(!verdict->detected && !verdict->reason.empty())
		fprintf(stderr, "%s: %s\n", path.c_str(), verdict->reason.c_str());
	return verdict->detected ? 0 : 1;
}

bool has_bay(const vy_brm::CoreTable &core, const std::string &id) {
	for(uint32_t index = 0; index < core.bay_count; ++index) {
		if(core.bays[index].id && id == core.bays[index].id) return true;
	}
	return false;
}

std::string bay_ids(const vy_brm::CoreTable &core) {
	std::string ids;
	for(uint32_t index = 0; index < core.bay_count; ++index)
		ids += std::string(" ") + (core.bays[index].id ? core.bays[index].id : "");
	return ids;
}

// Runs the session as a host would choose it: with no core named, or the default core, the core is the
// one that the library identifies the first medium for; a medium given without a bay goes to the bay that
// the library names for it on the core that runs. Mistakes a host would refuse (a bay the core does not
// have, a file no core recognises) end the run before it starts, with exit status 2.
int run_chosen_session(PluginLibrary &plugin, RunOptions run) {
	const std::string default_id = default_core_id(plugin);
	std::optional<MediaVerdict> initial_verdict;
	const auto identify = [&](const std::string &path) -> std::optional<MediaVerdict> {
		if(path == run.initial_media && initial_verdict) return initial_verdict;
		auto verdict = identify_media(plugin, path);
		if(!verdict) fprintf(stderr, "identification of %s failed\n", path.c_str());
		if(verdict && path == run.initial_media) initial_verdict = verdict;
		return verdict;
	};

	// A file given without a bay is looked for first, whatever core is to run: identification would only
	// say that nothing takes it.
	std::error_code status_error;
	if(!run.initial_media.empty() && !std::filesystem::exists(run.initial_media, status_error)) {
		fprintf(stderr, "--media %s: no such file or folder\n", run.initial_media.c_str());
		return 2;
	}

	if(run.core_id.empty() || run.core_id == default_id) {
		const std::string chooser = !run.initial_media.empty() ? run.initial_media
		                            : run.media.empty()        ? std::string()
		                                                       : run.media.front().second;
		if(chooser.empty()) {
			// Nothing to choose by: the default core is what the library makes of a session without media.
			const vy_brm::CoreTable *const first = plugin.core_at(0);
			fprintf(stderr, "core: no media to choose one by; %s runs as %s (%s)\n", default_id.c_str(),
			        first ? first->id : "", first ? first->display_name : "");
		} else {
			std::error_code error;
			if(!std::filesystem::exists(chooser, error)) {
				fprintf(stderr, "--media %s: no such file or folder\n", chooser.c_str());
				return 2;
			}
			const auto verdict = identify(chooser);
			if(!verdict) return 1;
			if(!verdict->detected) {
				fprintf(stderr, "--media %s: no core recognises this file%s%s; name the core with --core\n",
				        chooser.c_str(), verdict->reason.empty() ? "" : ": ", verdict->reason.c_str());
				return 2;
			}
			run.core_id = verdict->core_id;
			fprintf(stderr, "core: %s (%s), which the library identified %s for, in bay %s\n", verdict->core_id.c_str(),
			        verdict->display_name.c_str(), chooser.c_str(), verdict->bay.c_str());
		}
	}

	const bool is_default_core = run.core_id.empty() || run.core_id == default_id;
	const vy_brm::CoreTable *const core = is_default_core ? plugin.core_at(0) : find_core(plugin, run.core_id);
	if(!core) {
		fprintf(stderr, "there is no core %s; the cores are:%s\n", run.core_id.c_str(), core_ids(plugin).c_str());
		return 2;
	}
	for(const auto &[bay, path] : run.media) {
		if(!has_bay(*core, bay)) {
			fprintf(stderr, "--media %s=%s: %s has no bay %s; its bays are:%s\n", bay.c_str(), path.c_str(),
			        core->display_name, bay.c_str(), bay_ids(*core).c_str());
			return 2;
		}
	}

	// A file (not a folder, whose files the session places itself) given without a bay goes where the
	// library says it goes on this core, unless another medium was given for that bay.
	std::error_code error;
	if(!run.initial_media.empty() && !is_default_core && !std::filesystem::is_directory(run.initial_media, error)) {
		const auto verdict = identify(run.initial_media);
		if(!verdict) return 1;
		for(const auto &[core_id, bay] : verdict->candidates) {
			if(core_id != core->id || bay.empty()) continue;
			const bool taken = std::any_of(run.media.begin(), run.media.end(),
			                               [&, &bay = bay](const auto &given) { return given.first == bay; });
			if(!taken) {
				run.media.emplace_back(bay, run.initial_media);
				run.initial_media.clear();
			}
			break;
		}
	}
	return run_session(plugin, run);
}

// A count given on the command line: the whole text a number above zero.
std::optional<double> positive_number(const char *text) {
	char *end = nullptr;
	const double value = strtod(text, &end);
	if(end == text || *end || !std::isfinite(value) || value <= 0.0) return std::nullopt;
	return value;
}
std::optional<long> positive_count(const char *text) {
	char *end = nullptr;
	errno = 0;
	const long value = strtol(text, &end, 10);
	if(end == text || *end || errno || value <= 0) return std::nullopt;
	return value;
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
				// A bay holds one medium: one left empty, or given two, is a mistake to hear of, not a run
				// with the bay empty or holding the last.
				if(path.empty()) {
					fprintf(stderr, "--media %s: no file is named for bay %s\n", given.c_str(), bay.c_str());
					return 2;
				}
				const auto same_bay = [&](const auto &entry) { return entry.first == bay; };
				if(const auto earlier = std::find_if(run.media.begin(), run.media.end(), same_bay);
				   earlier != run.media.end()) {
					fprintf(stderr, "--media %s: bay %s is given twice (it already holds %s)\n", given.c_str(),
					        bay.c_str(), earlier->second.c_str());
					return 2;
				}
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
			const auto seconds = positive_number(argv[++c]);
			if(!seconds) {
				fprintf(stderr, "--seconds %s: not a number of seconds above 0\n", argv[c]);
				return 2;
			}
			run.seconds = *seconds;
		} else if(argument == "--frames" && has_value) {
			const auto frames = positive_count(argv[++c]);
			if(!frames) {
				fprintf(stderr, "--frames %s: not a whole number of frames above 0\n", argv[c]);
				return 2;
			}
			run.frames = *frames;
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

	// Media given without a core ask the library to choose it; other options of a run mean nothing without
	// the core to run.
	if(!run_asked && !command && (!run.initial_media.empty() || !run.media.empty())) run_asked = true;
	if(!run_asked && !run_options.empty()) {
		fprintf(stderr,
		        "%s given without --core: name the core to run (--list-cores lists them), or give --media for "
		        "the library to choose it\n",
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

	// How long to run is said one way: the two together would leave one of them unheard.
	if(run.frames > 0 && run.seconds > 0.0) {
		fprintf(stderr, "--seconds and --frames both given: they are two ways of saying how long to run; give one\n");
		return 2;
	}

	if(run_asked && !command) {
		if(run.frames <= 0 && run.seconds <= 0.0) run.seconds = 1.0;
		command = [run](PluginLibrary &plugin) { return run_chosen_session(plugin, run); };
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
