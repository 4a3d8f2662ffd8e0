#pragma once

#include "analyser/static/Media.hpp"
#include "analyser/static/Target.hpp"
#include "storage/TargetPlatforms.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Analyser::Static {

// Targets in order of preference: the most confident first.
using TargetList = std::vector<std::unique_ptr<Target>>;

// Why a format that the file's extension names declined the file, where that is for the user to hear (a
// file larger than any disk of the format), and the platforms whose media that format holds.
struct Refusal {
	TargetPlatform::IntType platforms = 0;
	std::string reason;
};
using Refusals = std::vector<Refusal>;

// The reason of the first refusal by a format for any of `platforms`; empty when there is none.
std::string refusal_for(const Refusals &refusals, TargetPlatform::IntType platforms);

// Every medium the file opens as, chosen by its extension, and the platforms those media might be for:
// bits are added to `platforms` (never cleared), and narrowed by media that can tell. Refusals, if asked
// for, are appended to `refusals`: those of formats whose mark the file bears first.
Media GetMediaAndPlatforms(const std::string &file_name, TargetPlatform::IntType &platforms,
                           Refusals *refusals = nullptr);

// The media alone.
Media GetMedia(const std::string &file_name);

// What one look at a file finds: the media it opens as, and the machines, in their configurations, that
// could run it, best guess first. The targets hold the same media objects. Never throws for anything
// about the file itself.
struct Analysis {
	Media media;
	TargetList targets;
	// The platforms the media may be for, as the formats that opened the file tell: a file that is no
	// machine's software (a blank disk) still opens as a medium of the machines that use its format.
	TargetPlatform::IntType platforms = 0;
	// Why formats of the file's extension declined it, where they can say.
	Refusals refusals;
};
Analysis Analyse(const std::string &file_name);

// The same look, in which no one reading of a tape hears more than `tape_pulse_cap` pulses: for a caller
// that looks at many files of unknown content and wants a bound on the work each costs. The media and the
// targets hold the tapes themselves, uncapped.
Analysis Analyse(const std::string &file_name, uint64_t tape_pulse_cap);

// The targets alone.
TargetList GetTargets(const std::string &file_name);

// Orders targets by confidence, most confident first; equals keep their order.
void RankTargets(TargetList &targets);

// The form every machine's analyser takes: the media found, the file's name, the candidate platforms
// and whether they came down to a single one.
using AnalyserFunction = TargetList (*)(const Media &media, const std::string &file_name,
                                        TargetPlatform::IntType potential_platforms, bool is_confident);

} // namespace Analyser::Static
