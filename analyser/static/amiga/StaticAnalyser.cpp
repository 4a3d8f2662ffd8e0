/*
 * Offers either no target or a single fixed A500 setup that is handed all the media, without
 * looking inside the disks.
 */
#include "analyser/static/amiga/StaticAnalyser.hpp"

#include "analyser/static/amiga/Target.hpp"

using namespace Analyser::Static;

TargetList Analyser::Static::Amiga::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                               bool is_confident) {
	TargetList targets;
	// Media without a disk gets a target only if is_confident is set.
	if(media.disks.empty() && !is_confident) return targets;

	auto target = std::make_unique<Target>();
	target->chip_ram = Target::ChipRAM::FiveHundredAndTwelveKilobytes;
	target->fast_ram = Target::FastRAM::EightMegabytes;
	target->kickstart = Target::KickstartVersion::KS13_A500;
	target->media = media;
	targets.push_back(std::move(target));
	return targets;
}
