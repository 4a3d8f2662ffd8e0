#pragma once

// Runs one session as the Android host does: create an instance, start it, run it frame by frame while
// reading video and audio and sending input, then stop and destroy it.

#include "PluginLibrary.hpp"

#include <optional>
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
	std::u32string type_text;
	bool print_status = false;
};

// The code points of UTF-8 text; nothing when the text is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(const std::string &text);

// The core of that id, or null when the library has none.
const vy_brm::CoreTable *find_core(PluginLibrary &plugin, const std::string &id);
// Every core's id, each after a space.
std::string core_ids(PluginLibrary &plugin);
// Why a core does not take an option's value (an unknown key, or a value outside its schema), or empty.
std::string option_problem(const vy_brm::CoreTable &core, const std::string &key, const std::string &value);

// The process's exit status: 0 when the session ran, non-zero when it could not be created or started
// or an output file could not be written.
int run_session(PluginLibrary &plugin, const RunOptions &options);
