#include "plugin/MediaAnalysis.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "utility/Log.hpp"

namespace vy_brm {

MediaTargets analyse_media_file(const std::filesystem::path &file) {
	MediaTargets result;
	try {
		// Already ranked, best first; only the machine and the confidence leave here.
		for(const auto &target : Analyser::Static::GetTargets(file.string())) {
			result.push_back(MediaTarget{target->machine, target->confidence});
		}
	} catch(...) {
		// An analyser that trips over a file must not take the host with it; the file is simply unknown.
		static Log::Limiter limiter;
		if(limiter.allow()) Log::warning("Media analysis failed for %s", file.string().c_str());
		result.clear();
	}
	return result;
}

} // namespace vy_brm
