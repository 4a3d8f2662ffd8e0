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
		std::lock_guard lock(readers_lock);
		reader = media_reader;
	}
	try {
		return reader ? reader(path) : Analyser::Static::GetMedia(path);
	} catch(...) {
		return {};
	}
}

TargetList get_session_targets(const std::string &path) {
	Testing::TargetReader reader;
	{
		std::lock_guard lock(readers_lock);
		reader = target_reader;
	}
	try {
		return reader ? reader(path) : Analyser::Static::GetTargets(path);
	} catch(...) {
		return {};
	}
}

namespace Testing {

MediaReader install_media_reader(MediaReader reader) {
	std::lock_guard lock(readers_lock);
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
