#include "analyser/static/appleiigs/StaticAnalyser.hpp"

#include "analyser/static/appleiigs/Target.hpp"

using namespace Analyser::Static;

TargetList Analyser::Static::AppleIIgs::GetTargets(const Media &media, const std::string &,
                                                   TargetPlatform::IntType platforms, bool) {
	auto target = std::make_unique<Target>();
	target->model = Target::Model::ROM03;
	target->memory_model = Target::MemoryModel::EightMB;
	target->media = media;
	// A disk in one of the Macintosh's own formats is more likely a Macintosh disk, which the IIgs's drives
	// also read.
	if(platforms & TargetPlatform::Macintosh) target->confidence = 0.4f;

	TargetList targets;
	targets.push_back(std::move(target));
	return targets;
}
