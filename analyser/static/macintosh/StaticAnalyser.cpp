/*
 * Makes a single Macintosh target that carries all the media, and picks the model from what that
 * media needs.
 */
#include "analyser/static/macintosh/StaticAnalyser.hpp"

#include "analyser/static/macintosh/Target.hpp"
#include "storage/disk/Disk.hpp"

#include <algorithm>

Analyser::Static::TargetList Analyser::Static::Macintosh::GetTargets(const Media &media, const std::string &,
                                                                     TargetPlatform::IntType, bool is_confident) {
	TargetList targets;
	// A confident caller gets a machine even without media; as nothing then calls for a Plus, it
	// is a 512k.
	if(media.disks.empty() && media.mass_storage_devices.empty() && !is_confident) return targets;

	auto target = std::make_unique<Target>();
	target->media = media;

	// Only the Plus reads double-sided disks or has a SCSI port; anything less runs on a 512k.
	const bool needs_plus =
	    !media.mass_storage_devices.empty() || std::any_of(media.disks.begin(), media.disks.end(),
	                                                       [](const auto &disk) { return disk->get_head_count() > 1; });
	// The target starts out as a Plus, so only the lesser model has to be set.
	if(!needs_plus) target->model = Target::Model::Mac512k;

	targets.push_back(std::move(target));
	return targets;
}
