#include "analyser/static/appleiigs/StaticAnalyser.hpp"

#include "analyser/static/appleiigs/Target.hpp"

using namespace Analyser::Static;

TargetList Analyser::Static::AppleIIgs::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                   bool) {
	auto target = std::make_unique<Target>();
	target->model = Target::Model::ROM03;
	target->memory_model = Target::MemoryModel::EightMB;
	target->media = media;

	TargetList targets;
	targets.push_back(std::move(target));
	return targets;
}
