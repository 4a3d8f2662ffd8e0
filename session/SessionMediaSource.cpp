/*
 * Answers what a file holds from static analysis or from readers that tests install. Both lookups
 * copy the shared readers under the lock, call them after releasing it, and turn an exception into
 * an empty result.
 */
#include "session/SessionMediaSource.hpp"

#include "analyser/static/StaticAnalyser.hpp"
#include "utility/Log.hpp"

#include <exception>
#include <mutex>

namespace vy_brm {

namespace {

std::mutex readers_lock;
Testing::MediaReader media_reader;
Testing::TargetReader target_reader;

} // namespace

Analyser::Static::Media get_session_media(const std::string &path) {
	Testing::MediaReader reader;
	{
		// Held for the copy alone, so a reader may install another without deadlocking on this
		// non-recursive mutex.
		std::lock_guard lock(readers_lock);
		reader = media_reader;
	}
	try {
		return reader ? reader(path) : Analyser::Static::GetMedia(path);
	} catch(...) {
		return {};
	}
}

Analyser::Static::Analysis analyse_session_file(const std::string &path) {
	Testing::MediaReader media;
	Testing::TargetReader targets;
	{
		std::lock_guard lock(readers_lock);
		media = media_reader;
		targets = target_reader;
	}
	try {
		if(!media && !targets) return Analyser::Static::Analyse(path);
		Analyser::Static::Analysis analysis;
		if(media) {
			// A test's media may be for any machine.
			analysis.media = media(path);
			analysis.platforms = ~TargetPlatform::IntType(0);
		} else {
			analysis.media = Analyser::Static::GetMediaAndPlatforms(path, analysis.platforms);
		}
		// With one reader installed, the other half still comes from the analyser.
		analysis.targets = targets ? targets(path) : Analyser::Static::GetTargets(path);
		return analysis;
	} catch(...) {
		// A throw while finding targets also discards media already read.
		return {};
	}
}

namespace Testing {

MediaReader install_media_reader(MediaReader reader) {
	std::lock_guard lock(readers_lock);
	// Leaves the previous reader in the parameter, ready to return.
	std::swap(reader, media_reader);
	return reader;
}

TargetReader install_target_reader(TargetReader reader) {
	std::lock_guard lock(readers_lock);
	std::swap(reader, target_reader);
	return reader;
}

} // namespace Testing

} // namespace vy_brm
