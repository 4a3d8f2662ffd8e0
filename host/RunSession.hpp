#pragma once

// Runs one session as the Android host does: create an instance, start it, run it frame by frame while
// reading video and audio and sending input, then stop and destroy it.

#include "PluginLibrary.hpp"

#include <string>
#include <utility>
#include <vector>

struct RunOptions {
	std::string core_id;
	std::string system_dir;
	std::string initial_media;                                // a path given without a bay
	std::vector<std::pair<std::string, std::string>> media;   // bay, path
	std::vector<std::pair<std::string, std::string>> options; // key, value
	double seconds = 0.0;
	long frames = 0;
	std::string png_path;
	std::string wav_path;
	std::string type_text;
	bool print_status = false;
};

// The process's exit status: 0 when the session ran, non-zero when it could not be created or started
// or an output file could not be written.
int run_session(PluginLibrary &plugin, const RunOptions &options);
