/*
 * Proposes a single fixed Atari ST setup for media with at least one disk, without looking at what
 * the disks hold.
 */
#include "analyser/static/atarist/StaticAnalyser.hpp"

#include "analyser/static/atarist/Target.hpp"

using namespace Analyser::Static;

TargetList Analyser::Static::AtariST::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                 bool) {
	TargetList targets;
	if(media.disks.empty()) return targets;

	auto target = std::make_unique<Target>();
	target->memory_size = Target::MemorySize::OneMegabyte;
	target->tos_version = Target::TOSVersion::TOS100;
	// Takes all the media, so tapes or cartridges found beside the disks go along.
	target->media = media;
	targets.push_back(std::move(target));
	return targets;
}
