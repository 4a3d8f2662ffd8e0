// The host harness: a command-line stand-in for the Android application that loads the plugin.
// It loads libvybrm.so with dlopen, as a host does, and drives it only through its exports.

#include "PluginLibrary.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

void print_usage(const char *program) {
	fprintf(stdout,
	        "usage: %s [--library PATH] COMMAND\n"
	        "  --library PATH   the plugin to load (default: the one built beside this harness)\n"
	        "commands:\n"
	        "  --version        print the plugin's runtime version\n"
	        "  --list-cores     list every core: id, name, frame rate, aspect ratio, capability bits\n"
	        "  --schema CORE    print a core's options schema\n"
	        "  --probe PATH     print the media identification verdict for a file or folder\n",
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
	const char *schema = plugin.options_schema_json(core_id.c_str());
	if(!schema) {
		fprintf(stderr, "no core %s\n", core_id.c_str());
		return 1;
	}
	fprintf(stdout, "%s\n", schema);
	return 0;
}

int probe(PluginLibrary &plugin, const std::string &path) {
	// The first call learns the verdict's length, so the second one gets it whole.
	const int length = plugin.autodetect_media(path.c_str(), nullptr, 0);
	if(length < 0) {
		fprintf(stderr, "identification failed\n");
		return 1;
	}
	std::vector<char> verdict(size_t(length) + 1);
	plugin.autodetect_media(path.c_str(), verdict.data(), verdict.size());
	fprintf(stdout, "%s\n", verdict.data());
	return 0;
}

} // namespace

int main(int argc, char *argv[]) {
	std::string library_path = VYBRM_DEFAULT_LIBRARY;
	std::function<int(PluginLibrary &)> command;

	for(int c = 1; c < argc; c++) {
		const std::string argument = argv[c];
		const bool has_value = c + 1 < argc;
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
		} else if(argument == "--help" || argument == "-h") {
			print_usage(argv[0]);
			return 0;
		} else {
			fprintf(stderr, "unknown or incomplete argument: %s\n", argument.c_str());
			print_usage(argv[0]);
			return 2;
		}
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
