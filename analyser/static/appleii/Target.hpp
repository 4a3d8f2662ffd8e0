/*
 * Describes one Apple II configuration: the model, its two optional controllers and the
 * Mockingboard. Constructing it also declares the fields and enum names for reflection, through
 * the private declare_fields that the friend declaration opens to StructImpl.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::AppleII {

struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { II, IIplus, IIe, EnhancedIIe };
	enum class DiskController : int32_t { None, SixteenSector, ThirteenSector };
	enum class SCSIController : int32_t { None, AppleSCSI };

	Model model = Model::IIe;
	DiskController disk_controller = DiskController::None;
	SCSIController scsi_controller = SCSIController::None;
	bool has_mockingboard = true;

	Target() : Analyser::Static::Target(Analyser::Machine::AppleII) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		// These strings repeat the enumerators' names in the order of their declaration, so a new
		// enumerator has to be added in both places.
		Reflection::Enum::declare<Model>("Model", "II, IIplus, IIe, EnhancedIIe");
		Reflection::Enum::declare<DiskController>("DiskController", "None, SixteenSector, ThirteenSector");
		Reflection::Enum::declare<SCSIController>("SCSIController", "None, AppleSCSI");
		declare.declare_field(model, "model");
		declare.declare_field(disk_controller, "disk_controller");
		declare.declare_field(scsi_controller, "scsi_controller");
		declare.declare_field(has_mockingboard, "has_mockingboard");
	}
};

} // namespace Analyser::Static::AppleII
