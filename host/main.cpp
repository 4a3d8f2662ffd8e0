// The host harness: a command-line stand-in for the Android application that loads the plugin.
// It loads libvybrm.so with dlopen, as a host does, and drives it only through its exports.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print_usage(const char *program) {
	fprintf(stdout,
		"usage: %s [--library PATH] [--version]\n"
		"  --library PATH   the plugin to load (default: the one built beside this harness)\n"
		"  --version        print the plugin's runtime version\n",
		program);
}

}  // namespace

int main(int argc, char *argv[]) {
	std::string library_path = VYBRM_DEFAULT_LIBRARY;
	bool want_version = false;

	for(int c = 1; c < argc; c++) {
		const std::string argument = argv[c];
		if(argument == "--library" && c + 1 < argc) {
			library_path = argv[++c];
		} else if(argument == "--version") {
			want_version = true;
		} else if(argument == "--help" || argument == "-h") {
			print_usage(argv[0]);
			return 0;
		} else {
			fprintf(stderr, "unknown argument: %s\n", argument.c_str());
			print_usage(argv[0]);
			return 2;
		}
	}

	void *library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!library) {
		fprintf(stderr, "cannot load %s: %s\n", library_path.c_str(), dlerror());
		return 1;
	}

	if(want_version) {
		using VersionFunction = const char *(*)();
		const auto version = reinterpret_cast<VersionFunction>(dlsym(library, "vy_brm_runtime_version"));
		if(!version) {
			fprintf(stderr, "the plugin has no runtime version export\n");
			dlclose(library);
			return 1;
		}
		fprintf(stdout, "%s\n", version());
	} else {
		print_usage(argv[0]);
	}

	dlclose(library);
	return 0;
}
