#include "plugin/MediaAutodetect.hpp"

#include "plugin/CoreCatalogue.hpp"
#include "plugin/Guard.hpp"
#include "plugin/MediaAnalysis.hpp"

#include "analyser/static/MediaHeuristics.hpp"
#include "session/JsonText.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

namespace vy_brm {

namespace fs = std::filesystem;

namespace {

constexpr const char *NoMatch = "{\"detected\":false,\"candidates\":[]}";

struct MediaCandidate {
	const CoreDescriptor *core;
	float confidence;
	std::string bay;
	std::string kind;
};

// What a core's family asks of its media, where it asks anything; null otherwise.
const Analyser::Static::MediaChecks *media_checks(const CoreDescriptor *core) {
	if(!core || !core->target_rules) return nullptr;
	return &core->target_rules->media;
}
const Analyser::Static::MediaChecks *media_checks(const CoreDescriptor &core) { return media_checks(&core); }

// MARK: - Classification rules.

struct SizeRange {
	uintmax_t minimum, maximum;
};

enum class Checks {
	Parent,  // the parent is not a package directory
	Content, // the head is neither foreign nor text
	ParentAndContent,
};

struct Rule {
	const char *extensions; // as a bay lists them
	std::optional<SizeRange> size;
	Checks checks;
};

// ".bin" and the extensions that families claim as their own have rules of their own below; extensions
// listed nowhere pass unchecked.
const Rule rules[] = {
    {"rom", SizeRange{4096, 4194304}, Checks::ParentAndContent},
    {"col", SizeRange{4096, 65536}, Checks::ParentAndContent},
    {"ccc|m5", SizeRange{4096, 524288}, Checks::ParentAndContent},
    {"sg", SizeRange{8192, 524288}, Checks::ParentAndContent},
    {"fd", SizeRange{81920, 33554432}, Checks::ParentAndContent},
    {"po|do|80|81|p|o", SizeRange{1, 33554432}, Checks::ParentAndContent},
    {"sms|mx2", SizeRange{4096, 4194304}, Checks::Content},
    {"com|bas", std::nullopt, Checks::Parent},
};

bool size_within(const fs::path &file, SizeRange range) {
	std::error_code error;
	const uintmax_t size = fs::file_size(file, error);
	return !error && size >= range.minimum && size <= range.maximum;
}

bool content_passes(const fs::path &file) {
	const auto head = read_file_head(file);
	return !head.empty() && !has_foreign_signature(head) && !looks_like_text(head);
}

bool passes_rules(const fs::path &file, const std::string &extension) {
	if(extension == "bin") {
		if(!size_within(file, {2048, 4194304})) return false;
		if(is_package_file_name(lower_ascii(file.filename().string()))) return false;
		if(is_package_directory(file.parent_path())) return false;
		const auto head = read_file_head(file);
		return !head.empty() && !looks_like_text(head);
	}
	// A family's own extension is taken only when its file passes the family's check.
	for(const auto &core : catalogue()) {
		const Analyser::Static::MediaChecks *const checks = media_checks(core);
		if(checks && checks->passes && checks->own_extensions && extension_in_list(extension, checks->own_extensions)) {
			return checks->passes(file, false, nullptr);
		}
	}

	for(const auto &rule : rules) {
		if(!extension_in_list(extension, rule.extensions)) continue;
		if(rule.size && !size_within(file, *rule.size)) return false;
		if((rule.checks == Checks::Parent || rule.checks == Checks::ParentAndContent) &&
		   is_package_directory(file.parent_path())) {
			return false;
		}
		if((rule.checks == Checks::Content || rule.checks == Checks::ParentAndContent) && !content_passes(file)) {
			return false;
		}
		return true;
	}
	return true;
}

// MARK: - The bay.

// Whether a bay of this kind takes one of the media a reading holds.
bool bay_takes(MediaBayKind kind, uint8_t held) {
	switch(kind) {
	case MediaBayKind::Floppy:
		return held & MediumHeld::Disk;
	case MediaBayKind::HDD:
	case MediaBayKind::CDROM:
	case MediaBayKind::SCSIHDD:
		return held & MediumHeld::MassStorage;
	case MediaBayKind::Cartridge:
		return held & MediumHeld::Cartridge;
	case MediaBayKind::Tape:
		return held & MediumHeld::Tape;
	case MediaBayKind::HostDirectory:
		return held & MediumHeld::FileBundle;
	}
	return false;
}

// The bay a reading goes in: a bay is one drive, deck or slot, so it is one that takes what the reading
// holds (a hard-disk volume goes to the hard disk, whatever floppy bays share its extension), the first
// of those that lists the extension, else the first of them; null when the core has none. A snapshot is
// no medium of a drive: it, and a reading that says nothing of its media, go to the first bay that lists
// the extension, else to the first bay.
const MediaBayInfo *bay_for(const CoreDescriptor &core, const std::string &extension, uint8_t held) {
	const auto lists = [&](const MediaBayInfo &bay) { return extension_in_list(extension, bay.extensions); };
	const MediaBayInfo *const begin = core.bays, *const end = core.bays + core.bay_count;
	if(begin == end) return nullptr;
	if(!held || (held & MediumHeld::SavedState)) {
		const MediaBayInfo *const listed = std::find_if(begin, end, lists);
		return listed != end ? listed : begin;
	}
	const MediaBayInfo *first = nullptr;
	for(const MediaBayInfo *bay = begin; bay != end; ++bay) {
		if(!bay_takes(bay->kind, held)) continue;
		if(lists(*bay)) return bay;
		if(!first) first = bay;
	}
	return first;
}

// MARK: - The verdict.

void append_candidate_members(std::string &out, const MediaCandidate &candidate) {
	out += "\"core_id\":\"" + json_escape(candidate.core->id) + "\"";
	out += ",\"display_name\":\"" + json_escape(candidate.core->display_name) + "\"";
	out += ",\"confidence\":" + json_number(candidate.confidence);
	out += ",\"media_bay\":\"" + json_escape(candidate.bay) + "\"";
	out += ",\"media_kind\":\"" + json_escape(candidate.kind) + "\"";
}

// Why a file that no core can run is still no use, where a family can tell (a medium of its kind that it
// cannot use) or a format of its extension can (a file larger than any disk of the format). Empty otherwise.
std::string why_unusable(const fs::path &file, const std::string &extension) {
	for(const auto &core : catalogue()) {
		const Analyser::Static::MediaChecks *const checks = media_checks(core);
		if(!checks || !checks->unusable_because) continue;
		const bool listed = std::any_of(core.bays, core.bays + core.bay_count, [&](const MediaBayInfo &bay) {
			return extension_in_list(extension, bay.extensions);
		});
		if(!listed) continue;
		if(std::string reason = checks->unusable_because(file); !reason.empty()) return reason;
	}
	return media_refusal(file);
}

std::string write_verdict(const std::vector<MediaCandidate> &candidates, const MediaCandidate *best,
                          const std::string &matched_file, const std::string &reason) {
	if(!best) {
		if(reason.empty()) return NoMatch;
		return "{\"detected\":false,\"reason\":\"" + json_escape(reason) + "\",\"candidates\":[]}";
	}

	std::string out = "{\"detected\":true,";
	append_candidate_members(out, *best);
	out += ",\"matched_file\":\"" + json_escape(matched_file) + "\"";
	out += ",\"capabilities\":" + std::to_string(best->core->capabilities);
	out += ",\"candidates\":[";
	for(size_t index = 0; index < candidates.size(); ++index) {
		if(index) out += ',';
		out += '{';
		append_candidate_members(out, candidates[index]);
		out += '}';
	}
	out += "]}";
	return out;
}

} // namespace

MediaTargets classify_media_file(const fs::path &file) { return classify_media_file(file, analyse_media_file); }

MediaTargets classify_media_file(const fs::path &file, const MediaAnalyser &analyse) {
	std::error_code error;
	if(!fs::is_regular_file(file, error)) return {};

	const std::string extension = lower_extension(file);
	if(!passes_rules(file, extension)) return {};

	MediaTargets targets = analyse(file);
	if(extension == "bin") {
		// Raw ".bin" dumps are claimed by several analysers on little evidence; the readings of families
		// that can tell (a cartridge's own header, say) stay only when the file itself bears them out.
		std::erase_if(targets, [&](const MediaTarget &target) {
			const Analyser::Static::MediaChecks *const checks = media_checks(core_for_machine(target.machine));
			return checks && checks->checks_raw_dumps && checks->passes && !checks->passes(file, true, nullptr);
		});
	}
	return targets;
}

std::string autodetect_verdict(const char *path) { return autodetect_verdict(path, analyse_media_file); }

std::string autodetect_verdict(const char *path, const MediaAnalyser &analyse) {
	if(!path || !*path) return NoMatch;

	const fs::path given(path);
	fs::path matched = given;
	MediaTargets targets;
	std::error_code error;
	const bool folder = fs::is_directory(given, error);
	if(folder) {
		// The first file with any reading ends the walk, even one that only a machine without a core
		// could run (a PC disk beside the game, say): that folder is taken to be that machine's.
		// Each file costs an analysis, so no more are looked at than a title's folder holds: a folder of
		// thousands of files is a collection, not one title.
		constexpr size_t FilesLookedAt = 256;
		std::vector<fs::path> files;
		collect_media_files(given, files);
		if(files.size() > FilesLookedAt) files.resize(FilesLookedAt);
		for(const auto &file : files) {
			MediaTargets file_targets = classify_media_file(file, analyse);
			if(!file_targets.empty()) {
				matched = file;
				targets = std::move(file_targets);
				break;
			}
		}
	} else {
		targets = classify_media_file(given, analyse);
	}

	const std::string extension = lower_extension(matched);
	std::vector<MediaCandidate> candidates;
	candidates.reserve(targets.size());
	std::optional<size_t> best;
	for(const auto &target : targets) {
		const CoreDescriptor *core = core_for_machine(target.machine);
		if(!core) continue;
		if(std::any_of(candidates.begin(), candidates.end(),
		               [&](const MediaCandidate &candidate) { return !strcmp(candidate.core->id, core->id); })) {
			continue;
		}

		MediaCandidate candidate{core, target.confidence, "", "unknown"};
		if(core->bay_count) {
			// A core with no drive, deck or slot for what the file holds cannot run it from a bay.
			const MediaBayInfo *const bay = bay_for(*core, extension, target.held);
			if(!bay) continue;
			candidate.bay = bay->id ? bay->id : "";
			candidate.kind = bay_kind_name(bay->kind);
		}

		// A family may be less sure of some extensions than analysis is: plain dumps for other machines
		// share them.
		if(const auto *const checks = media_checks(core);
		   checks && checks->capped_extensions && extension_in_list(extension, checks->capped_extensions)) {
			candidate.confidence = std::min(candidate.confidence, checks->confidence_cap);
		}

		candidates.push_back(std::move(candidate));
		if(!best || candidates.back().confidence > candidates[*best].confidence) best = candidates.size() - 1;
	}

	// A lone file that nothing runs may still be recognisably a medium that its machine cannot use.
	const std::string reason =
	    !best && !folder && fs::is_regular_file(given, error) ? why_unusable(given, extension) : "";
	return write_verdict(candidates, best ? &candidates[*best] : nullptr, matched.string(), reason);
}

int core_probe_json(const CoreDescriptor *core, const char *path, const char *, char *out, size_t size) {
	if(!core) return -1;

	// The verdict goes in whole, however long: a cut verdict would make the probe invalid JSON.
	std::string verdict = autodetect_verdict(path);
	if(verdict.empty()) verdict = "{}";

	std::string probe = "{\"core_id\":\"" + json_escape(core->id) + "\"";
	probe += ",\"display_name\":\"" + json_escape(core->display_name) + "\"";
	probe += ",\"capabilities\":" + std::to_string(core->capabilities);
	probe += ",\"autodetect\":" + verdict + "}";
	return write_text(probe, out, size);
}

} // namespace vy_brm

int vy_brm_autodetect_media(const char *path, char *buffer, size_t size) {
	using namespace vy_brm;
	return guarded("vy_brm_autodetect_media", -1, [&] { return write_text(autodetect_verdict(path), buffer, size); });
}
