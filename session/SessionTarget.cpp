#include "session/BRMSession.hpp"

#include "analyser/static/CoreDefinition.hpp"
#include "analyser/static/TargetRules.hpp"
#include "session/SessionMediaSource.hpp"

#include <algorithm>
#include <filesystem>

namespace vy_brm {

namespace {

bool path_exists(const std::string &path) {
	std::error_code error;
	return std::filesystem::exists(path, error) && !error;
}

// The session's options as the target rules read them.
class SessionOptions final : public Analyser::Static::OptionSource {
public:
	SessionOptions(const BRMSession &session, const std::unordered_map<std::string, std::string> &options)
	    : session_(session), options_(options) {}

	bool has_option(const char *key) const override { return session_.has_option(key); }
	bool holds_option(const char *key) const override { return options_.count(key); }
	std::string option_value(const char *key, const char *fallback) const override {
		return session_.option_value(key, fallback);
	}

private:
	const BRMSession &session_;
	const std::unordered_map<std::string, std::string> &options_;
};

} // namespace

std::unique_ptr<Analyser::Static::Target> BRMSession::make_session_target() {
	const Analyser::Static::TargetRules *const rules = descriptor_.target_rules;
	if(!rules || !rules->make_default) return nullptr;

	// A family that vets its media builds only from a first mounted medium that passes.
	const Analyser::Static::MediaChecks &checks = rules->media;
	if(checks.session_needs_medium && checks.passes) {
		const auto mounted =
		    std::find_if(bays_.begin(), bays_.end(), [](const MediaBay &bay) { return !bay.path.empty(); });
		if(mounted == bays_.end()) {
			set_last_error(checks.no_medium ? checks.no_medium : "");
			return nullptr;
		}
		std::string error;
		if(!checks.passes(mounted->path, false, &error)) {
			set_last_error(!error.empty() ? error : checks.invalid_medium ? checks.invalid_medium : "");
			if(services_.message) services_.message(services_.owner, 3, descriptor_.id, last_error_.c_str());
			return nullptr;
		}
	}

	std::vector<std::optional<Analyser::Static::Media>> read(bays_.size());
	auto target = unattached_target(read);
	attach_bay_media(*target, std::move(read));
	return target;
}

std::unique_ptr<Analyser::Static::Target>
BRMSession::unattached_target(std::vector<std::optional<Analyser::Static::Media>> &read, const MediaBay *replaced,
                              const std::string &replacement) const {
	const Analyser::Static::TargetRules &rules = *descriptor_.target_rules;
	const auto path_of = [&](const MediaBay &bay) -> const std::string & {
		return &bay == replaced ? replacement : bay.path;
	};

	// The first mounted file that analysis recognises as software for this core's machine decides the
	// configuration, unless the host set an option saying otherwise.
	// Each file is looked at once: the media found while analysing it are the ones the target is given.
	std::unique_ptr<Analyser::Static::Target> target;
	read.resize(bays_.size());
	for(size_t index = 0; index < bays_.size() && !target; ++index) {
		const MediaBay &bay = bays_[index];
		const std::string &path = path_of(bay);
		if(path.empty() || !path_exists(path)) continue;
		Analyser::Static::Analysis analysis = analyse_session_file(path);
		read[index] = bay_media_of(bay, analysis, descriptor_.machine);
		for(auto &candidate : analysis.targets) {
			if(candidate && candidate->machine == descriptor_.machine) {
				target = std::move(candidate);
				break;
			}
		}
	}
	const bool analysed = bool(target);
	const bool floppy = std::any_of(bays_.begin(), bays_.end(), [&](const MediaBay &bay) {
		return bay.kind == MediaBayKind::Floppy && !path_of(bay).empty();
	});
	if(!target) target = rules.make_default();
	Analyser::Static::apply_options(rules, *target, SessionOptions(*this, options_), analysed, floppy);
	return target;
}

std::string BRMSession::unreadable_because(const MediaBay &bay, const std::string &path) const {
	const Analyser::Static::TargetRules *const rules = descriptor_.target_rules;
	if(!rules || !rules->make_default || !rules->media.unreadable_because) return {};

	// The machine that would be built with the file in the bay: every mounted medium must still be read,
	// as one medium can change what the machine is built with (a disk brings a drive that takes the place
	// of another slot's).
	std::vector<std::optional<Analyser::Static::Media>> read;
	const auto target = unattached_target(read, &bay, path);
	for(const MediaBay &other : bays_) {
		if(&other != &bay && other.path.empty()) continue;
		const char *const reason = rules->media.unreadable_because(*target, other.kind, other.number);
		if(!reason) continue;
		if(&other == &bay) return reason;
		return "then " + other.id + " could not be read: " + reason;
	}
	return {};
}

// The machine gets each bay's medium in that bay's drive (deck, slot), and nothing else: what analysis
// found in a file is kept only as far as the bay the file is in takes it.
void BRMSession::attach_bay_media(Analyser::Static::Target &target,
                                  std::vector<std::optional<Analyser::Static::Media>> read) {
	target.media = collect_bay_media(bays_, descriptor_.machine, std::move(read));
}

} // namespace vy_brm
