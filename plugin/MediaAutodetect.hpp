#pragma once

// Media identification: given a file or a directory, which core should run it, with what confidence, in
// which of the core's bays and as what kind of medium. The answer is a JSON verdict.

#include "analyser/Machines.hpp"
#include "plugin/HostInterface.hpp"
#include "session/MediaFiles.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vy_brm {

struct CoreDescriptor;

// The kinds of medium a reading of a file holds, as bits of `MediaTarget::held`.
namespace MediumHeld {
constexpr uint8_t Disk = 0x01;
constexpr uint8_t Tape = 0x02;
constexpr uint8_t Cartridge = 0x04;
constexpr uint8_t MassStorage = 0x08;
constexpr uint8_t FileBundle = 0x10;
constexpr uint8_t SavedState = 0x20; // a snapshot: the machine's whole state rather than a medium
} // namespace MediumHeld

// One way in which a file may be run, as media analysis proposes it.
struct MediaTarget {
	Analyser::Machine machine;
	float confidence;
	// What the reading holds, which decides the bay it goes in; none known, and the extension alone does.
	uint8_t held = 0;
};
using MediaTargets = std::vector<MediaTarget>;

// Where classification asks which machines could run a file that passed the rejection rules.
using MediaAnalyser = std::function<MediaTargets(const std::filesystem::path &)>;

// The targets a file may be run as; empty when the file is rejected or nothing recognises it.
MediaTargets classify_media_file(const std::filesystem::path &file);
MediaTargets classify_media_file(const std::filesystem::path &file, const MediaAnalyser &analyse);

// The verdict for a file or directory, as JSON.
std::string autodetect_verdict(const char *path);
std::string autodetect_verdict(const char *path, const MediaAnalyser &analyse);

// One core's probe: the core, its capabilities and the verdict. -1 for a null core.
int core_probe_json(const CoreDescriptor *core, const char *path, const char *hints, char *out, size_t size);

} // namespace vy_brm

VYBRM_EXPORT int vy_brm_autodetect_media(const char *path, char *buffer, size_t size);
