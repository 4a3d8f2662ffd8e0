/*
 * Builds a single target holding all the media, starting from an IIe with no cards but the
 * Mockingboard and adding controllers as the media call for them. The two tests are independent,
 * so disks and hard-disk volumes together get both cards.
 */
#include "analyser/static/appleii/StaticAnalyser.hpp"

#include "analyser/static/appleii/Target.hpp"

using namespace Analyser::Static;

TargetList Analyser::Static::AppleII::GetTargets(const Media &media, const std::string &, TargetPlatform::IntType,
                                                 bool) {
	auto target = std::make_unique<Target>();
	target->model = Target::Model::IIe;
	target->disk_controller = Target::DiskController::None;
	target->scsi_controller = Target::SCSIController::None;
	target->has_mockingboard = true;
	target->media = media;

	// The sector format isn't examined: any disk gets the 16-sector card.
	if(!media.disks.empty()) target->disk_controller = Target::DiskController::SixteenSector;
	// The SCSI card's driver needs the enhanced IIe's 65C02.
	if(!media.mass_storage_devices.empty()) {
		target->model = Target::Model::EnhancedIIe;
		target->scsi_controller = Target::SCSIController::AppleSCSI;
	}

	TargetList targets;
	targets.push_back(std::move(target));
	return targets;
}
