#include "plugin/MediaAnalysis.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "utility/Log.hpp"

namespace vy_brm {

MediaTargets analyse_media_file(const std::filesystem::path &file) {
	MediaTargets result;
	try {
		// Already ranked, best first; only the machine, the confidence and the kinds of medium leave here.
		for(const auto &target : Analyser::Static::GetTargets(file.string())) {
			const Analyser::Static::Media &media = target->media;
			uint8_t held = 0;
			if(!media.disks.empty()) held |= MediumHeld::Disk;
			if(!media.tapes.empty()) held |= MediumHeld::Tape;
			if(!media.cartridges.empty()) held |= MediumHeld::Cartridge;
			if(!media.mass_storage_devices.empty()) held |= MediumHeld::MassStorage;
			if(!media.file_bundles.empty()) held |= MediumHeld::FileBundle;
			if(target->state) held |= MediumHeld::SavedState;
			result.push_back(MediaTarget{target->machine, target->confidence, held});
		}
	} catch(...) {
		// An analyser that trips over a file must not take the host with it; the file is simply unknown.
		static Log::Limiter limiter;
		if(limiter.allow()) Log::warning("Media analysis failed for %s", file.string().c_str());
		result.clear();
	}
	return result;
}

std::string media_refusal(const std::filesystem::path &file) {
	try {
		TargetPlatform::IntType platforms = 0;
		Analyser::Static::Refusals refusals;
		Analyser::Static::GetMediaAndPlatforms(file.string(), platforms, &refusals);
		return Analyser::Static::refusal_for(refusals, ~TargetPlatform::IntType(0));
	} catch(...) {
		return {};
	}
}

} // namespace vy_brm
