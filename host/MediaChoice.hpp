#pragma once

// What the library says of media, read as a host reads it: the identification verdict (which core and
// bay a file is for) and a session's media state (what each bay holds).

#include "PluginLibrary.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MediaVerdict {
	bool detected = false;
	std::string core_id;
	std::string display_name;
	std::string bay;
	std::string reason; // why nothing was found, where the library can tell
	// Every core that could run the file, best first as the library ranks them, with the bay for each.
	std::vector<std::pair<std::string, std::string>> candidates; // core id, bay
};

// The id of the library's default core, the one that identifies its media, as the host table gives it.
std::string default_core_id(PluginLibrary &plugin);

// The library's verdict on a file or folder, and the verdict as the library wrote it; nothing when the
// library gave none it could read.
std::optional<MediaVerdict> identify_media(PluginLibrary &plugin, const std::string &path, std::string *text = nullptr);

// The path each bay holds, by bay id, from a media-state JSON text; nothing when the text cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> bay_paths(const std::string &media_state);
