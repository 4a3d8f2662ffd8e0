#pragma once

// Media identification: given a file or a directory, which core should run it, with what confidence, in
// which of the core's bays and as what kind of medium. The answer is a JSON verdict.

#include "analyser/Machines.hpp"
#include "plugin/HostInterface.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vy_brm {

struct CoreDescriptor;

// One way in which a file may be run, as media analysis proposes it.
struct MediaTarget {
	Analyser::Machine machine;
	float confidence;
};
using MediaTargets = std::vector<MediaTarget>;

// Where classification asks which machines could run a file that passed the rejection rules.
using MediaAnalyser = std::function<MediaTargets(const std::filesystem::path &)>;

// The candidate files of a directory tree, appended to out in path order.
void collect_media_files(const std::filesystem::path &directory, std::vector<std::filesystem::path> &out);

// The targets a file may be run as; empty when the file is rejected or nothing recognises it.
MediaTargets classify_media_file(const std::filesystem::path &file);
MediaTargets classify_media_file(const std::filesystem::path &file, const MediaAnalyser &analyse);

// The text media JSON gives a bay kind: "floppy", "hdd", ... and "unknown" for values outside the kinds.
const char *bay_kind_name(MediaBayKind kind);

// Whether the extension is one of a bay's "|"-separated extensions, ignoring ASCII case.
bool extension_in_list(const std::string &extension, const char *list);

// The verdict for a file or directory, as JSON.
std::string autodetect_verdict(const char *path);
std::string autodetect_verdict(const char *path, const MediaAnalyser &analyse);

// One core's probe: the core, its capabilities and the verdict. -1 for a null core.
int core_probe_json(const CoreDescriptor *core, const char *path, const char *hints, char *out, size_t size);

} // namespace vy_brm

VYBRM_EXPORT int vy_brm_autodetect_media(const char *path, char *buffer, size_t size);
