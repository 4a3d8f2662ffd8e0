/*
 * Describes the Sega console to emulate by model, region and cartridge paging scheme. Analysis and
 * the user's options both write these fields before a machine is made from them.
 */
#pragma once

#include "analyser/static/Target.hpp"

#include <cstdint>

namespace Analyser::Static::Sega {

// Serves the SG-1000 and the Master System alike; only the region is reflected.
struct Target : public Analyser::Static::Target, public Reflection::StructImpl<Target> {
	enum class Model : int32_t { SG1000, MasterSystem, MasterSystem2 };
	enum class Region : int32_t { Japan, USA, Europe, Brazil };
	enum class PagingScheme : int32_t { Sega, Codemasters };

	Model model = Model::MasterSystem;
	// Analysis starts from Japan as well, and moves away from it only when a cartridge's header
	// has the export code.
	Region region = Region::Japan;
	PagingScheme paging_scheme = PagingScheme::Sega;

	Target() : Analyser::Static::Target(Analyser::Machine::MasterSystem) { declare_fields_once(); }

private:
	friend Reflection::StructImpl<Target>;
	void declare_fields(Declarer &declare) {
		declare.declare_field(region, "region");
		// The names stand in enumerator order, Japan being 0, and must change along with the enum.
		Reflection::Enum::declare<Region>("Region", "Japan, USA, Europe, Brazil");
	}
};

} // namespace Analyser::Static::Sega
