/*
 * Turns media with at least one disk into a single PC target that has default settings and carries
 * all of the media; otherwise the list is empty.
 */
#include "analyser/static/pccompatible/StaticAnalyser.hpp"

#include "analyser/static/pccompatible/Target.hpp"

Analyser::Static::TargetList Analyser::Static::PCCompatible::GetTargets(const Media &media, const std::string &,
                                                                        TargetPlatform::IntType, bool) {
	TargetList targets;
	if(media.disks.empty()) return targets;

	auto target = std::make_unique<Target>();
	target->media = media;
	targets.push_back(std::move(target));
	return targets;
}
