#pragma once

#include "analyser/static/Media.hpp"
#include "analyser/static/Target.hpp"
#include "storage/TargetPlatforms.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static {

// Targets in order of preference: the most confident first.
using TargetList = std::vector<std::unique_ptr<Target>>;

// Every medium the file opens as, chosen by its extension, and the platforms those media might be for:
// bits are added to `platforms` (never cleared), and narrowed by media that can tell.
Media GetMediaAndPlatforms(const std::string &file_name, TargetPlatform::IntType &platforms);

// The media alone.
Media GetMedia(const std::string &file_name);

// The machines, in their configurations, that could run the file, best guess first. Never throws for
// anything about the file itself.
TargetList GetTargets(const std::string &file_name);

// Orders targets by confidence, most confident first; equals keep their order.
void RankTargets(TargetList &targets);

// The form every machine's analyser takes: the media found, the file's name, the candidate platforms
// and whether they came down to a single one.
using AnalyserFunction = TargetList (*)(
	const Media &media, const std::string &file_name, TargetPlatform::IntType potential_platforms, bool is_confident);

}  // namespace Analyser::Static
